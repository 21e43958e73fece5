#pragma once
// The display model: the application-side owner of external-display control. It builds the DDC
// stack (transport, connection generation, diagnostics log, controller, registry, preset and
// learned-code stores), follows every registry snapshot, probes each external display once per
// connection generation with a brightness read, chooses the display to control (automatically
// when the choice is clear, from the remembered last display when several answer, otherwise by
// the user), binds it as the target of every read and write, and offers reads and verified
// writes, saved copies and checkpoints, learning of unknown codes, camera auto-match, test
// patterns and the diagnostics export. All of it lives on the main queue.

#include "DisplayCore/DiagnosticsLog.h"
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/DisplayRegistry.h"
#include "DisplayCore/FakeTransport.h"
#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/PresetStore.h"
#include "Platform/Camera/CaptureDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Displays/DisplayService.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Display/CameraSource.h"
#include "Quendal/Display/DisplayWindows.h"
#include "QuendalKit/Recipes/DisplayCheckpoint.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/Coding.h"
#include "Support/Files.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace displayapp {

inline constexpr std::string_view kLastDisplayKey = "gg.varn.norvane.lastDisplay";

// The save bar as the display model uses it when a saved copy is re-captured.
class SaveBar {
  public:
    virtual ~SaveBar() = default;
    // Notes a change and runs `write`; none back: false, nothing shown. Otherwise shows "Saved to
    // preset <name>" with an Undo that runs the returned action, and returns true.
    virtual bool savePreset(const std::string& name, bool expires, std::function<std::function<bool()>()> write) = 0;
    virtual void setProblem(std::string message) = 0;
};

class AppModel final : public runtime::ObservableObject, public std::enable_shared_from_this<AppModel> {
  public:
    enum class Reach { checking, responds, silent };

    struct ControlState {
        enum class Kind { value, failed, unknown };
        Kind kind = Kind::unknown;
        displaycore::ControlValue value; // value
        std::string failure;             // failed: the failure's description
        static ControlState of(displaycore::ControlValue v) { return {Kind::value, v, {}}; }
        static ControlState failedWith(std::string text) { return {Kind::failed, {}, std::move(text)}; }
        bool operator==(const ControlState&) const = default;
    };

    // The current control values of the bound display with its identity ("display" recipe part).
    using DisplayCheckpoint = quendalkit::DisplayCheckpoint;

    struct Setup {
        bool useFake = false; // the development transport (the shell: KVT_FAKE=1)
        // The displays: reconfiguration and power notices for the registry, screens for the
        // patches. In hardware mode the DDC layer reaches the display world installed with
        // platform::displays::installDisplays.
        std::shared_ptr<platform::displays::DisplayService> displays;
        std::shared_ptr<platform::camera::CaptureDevices> cameras;
        std::shared_ptr<platform::defaults::UserDefaults> defaults;
        // The Mac's system, whose version the diagnostics export names (none: the demo Mac's).
        std::shared_ptr<const platform::system::SystemInfo> system;
        std::filesystem::path displayFolder;     // empty: the display data folder
        std::shared_ptr<DisplayWindows> windows; // none: the simulated windows over `displays`
        // Brings the main window forward without changing its page and activates the app.
        std::function<void()> showWindow;
        // The modal risky-value alert: message, informative text; true when "Switch" ended it.
        std::function<bool(const std::string& message, const std::string& informative)> confirmSwitch;
        // The save panel of the diagnostics export: the suggested name in, the chosen file out.
        std::function<std::optional<std::filesystem::path>(const std::string& suggestedName)> chooseExportFile;
        // Writes the export to the chosen file (the shell notes the write, so that the next
        // launch removes what a killed one leaves there); none: written as it is.
        std::function<support::files::FileResult<>(const std::filesystem::path&, std::string_view)> writeExport;
        // Replaces the transport useFake picks (tests).
        std::shared_ptr<displaycore::DDCTransport> transport;
    };

    static std::shared_ptr<AppModel> create(Setup setup);
    // The development transport with its two fake displays.
    static std::shared_ptr<displaycore::FakeTransport> fakeTransport();

    // ---- stored parts
    const std::shared_ptr<displaycore::DisplayRegistry>& registry() const { return registry_; }
    const std::shared_ptr<displaycore::DisplayController>& controller() const { return controller_; }
    displaycore::PresetStore& store() { return *store_; }
    displaycore::LearnedStore& learnedStore() { return *learnedStore_; }
    const std::shared_ptr<CameraSource>& camera() const { return camera_; }
    const std::shared_ptr<displaycore::DDCTransport>& transport() const { return transport_; }

    // ---- published state
    runtime::Published<std::optional<std::string>> selectedUUID{this, std::nullopt};
    runtime::Published<std::optional<displaycore::DisplayTarget>> target{this, std::nullopt};
    runtime::Published<std::map<displaycore::Control, ControlState>> states{this, {}};
    runtime::Published<std::map<displaycore::Control, double>> drafts{this, {}};
    runtime::Published<std::map<displaycore::Control, displaycore::WriteOutcome>> lastOutcomes{this, {}};
    // Per control, where the display stayed when its last write, a step, asked past the end of
    // what it takes (its highest or lowest value): the row says so in place of an unconfirmed
    // write. Cleared by the control's next write.
    runtime::Published<std::map<displaycore::Control, std::int64_t>> stayedAtEnd{this, {}};
    runtime::Published<std::string> status{this, "Looking for external displays…"};
    runtime::Published<bool> busy{this, false};
    runtime::Published<std::vector<displaycore::Preset>> presets{this, {}};
    runtime::Published<std::optional<std::string>> presetError{this, std::nullopt};
    runtime::Published<std::optional<support::UUID>> lastSavedCopyID{this, std::nullopt};
    runtime::Published<std::optional<std::string>> lastPresetName{this, std::nullopt};
    runtime::Published<std::map<std::string, Reach>> reach{this, {}};
    runtime::Published<std::optional<displaycore::ApplyReport>> lastReport{this, std::nullopt};
    runtime::Published<std::optional<std::vector<displaycore::FieldResult>>> lastRestore{this, std::nullopt};
    runtime::Published<std::vector<displaycore::LearnedSetting>> learned{this, {}};
    runtime::Published<bool> matching{this, false};
    runtime::Published<std::vector<std::string>> matchLog{this, {}};
    runtime::Published<bool> previewing{this, false};
    runtime::Published<std::optional<int>> scanProgress{this, std::nullopt};
    runtime::Published<std::optional<displaycore::ScanResult>> fullScan{this, std::nullopt};
    runtime::Published<std::optional<displaycore::ScanResult>> beforeScan{this, std::nullopt};
    runtime::Published<std::optional<std::vector<displaycore::ScanDiffItem>>> diff{this, std::nullopt};

    // ---- derived
    std::optional<displaycore::DisplayDescriptor> selected() const;
    bool controlsEnabled() const;
    std::optional<displaycore::ControlValue> value(displaycore::Control control) const;
    std::vector<displaycore::DisplayDescriptor> externals() const;
    std::set<std::string> unreachableDisplayKeys() const;
    static std::string displayKey(const displaycore::DisplayDescriptor& display);
    std::uint64_t reachGeneration() const { return reachGeneration_; }

    // ---- selection
    void select(std::optional<std::string> uuid);

    // ---- reads and commits
    std::vector<displaycore::Control> readList() const;
    runtime::Task<void> readAll();
    runtime::Task<void> refreshStates();
    void commit(displaycore::Control control, std::int64_t value);
    // A slider's commit (a drag let go, a key's step): written as commit() writes it, and when
    // the display stays where it was (the value lies between two it settles on), written again
    // in the same direction, twice as far each time up to the end of the range, until the display
    // moves. So every value the display takes is reached by steps both ways. A display that
    // stayed put all the way to the end shows where its own end is: later steps past it are not
    // written.
    void commitStep(displaycore::Control control, std::int64_t value);
    // What a slider steps by: what the bound display was seen to move in for this control, else
    // the catalogue's step for it, else 1.
    std::int64_t stepOf(displaycore::Control control) const;
    // Waits until the writes committed so far have reached the display (their readback and the
    // states they set follow on the main queue): the app's quit path, before it ends.
    void finishWrites();
    bool confirmRisky(displaycore::Control control, std::int64_t value);

    // ---- saved copies, shared presets, checkpoints
    void loadPresets();
    void reloadAfterBackup();
    std::vector<displaycore::Preset> presetsForSelected() const;
    void savePreset(std::string name, std::string notes);
    void replaceSavedCopy(displaycore::Preset preset, std::shared_ptr<SaveBar> bar);
    // Notes of a preset a shared setup stored.
    static constexpr std::string_view sharedNotes = "From a shared setup";
    // Stores a shared setup's preset for the display with that key, under the id given; the
    // name used, none when no such display is connected or it could not be saved.
    std::optional<std::string> addSharedPreset(const std::string& name, const std::string& displayKey,
                                               const std::map<std::string, std::int64_t>& values,
                                               const support::UUID& id = support::UUID::random());
    // Removes the preset of that name for the connected display with that key; true once it is
    // gone (false also while that display is not connected).
    bool removeSharedPreset(const std::string& named, const std::string& displayKey);
    // Removes the preset with that id, for whichever display; true once it is gone.
    bool removePreset(const support::UUID& id);
    // The saved copies tab's Delete: removes the preset and lists what the file holds now; a
    // removal that could not be written is said in presetError (until the next listing).
    void deletePreset(const displaycore::Preset& preset);
    // The end of a sentence telling why presets.json or learned.json was not written.
    static std::string notWritten(const displaycore::StoreError& error, std::string_view file);
    bool applyPreset(displaycore::Preset preset, std::optional<std::string> selectedName);
    void restoreLast();
    DisplayCheckpoint displayCheckpoint() const;
    bool restoreDisplayCheckpoint(const DisplayCheckpoint& checkpoint);

    // ---- learning
    void runFullScan();
    void takeBefore();
    void compare();
    void saveLearned(const displaycore::ScanDiffItem& item, const std::string& name);
    void forget(const displaycore::LearnedSetting& setting);

    // ---- auto-match, patterns, diagnostics
    bool canAutoMatch() const;
    void togglePreview();
    void startMatch();
    // Cancels the running auto-match (what the Escape monitor calls); nothing when none runs.
    void cancelMatch();
    void openPatterns();
    // The match tab's "Close patterns": closes whatever pattern windows are open.
    void closePatterns() { windows_->closePatterns(); }
    DisplayWindows& windows() { return *windows_; }
    void exportDiagnostics(bool redacted);
    static displaycore::MatchConfig matchConfig();
    bool hasEscapeMonitor() const { return escMonitor_ != nullptr; }

  private:
    // Whether `lastReport` is the camera match's, whose log tells what Undo did.
    bool reportOfMatch_ = false;
    explicit AppModel(Setup setup);
    void subscribe();
    // After the list is read again: a "Saved" status line whose copy is gone goes too.
    void dropSavedLineOfGoneCopy();
    void snapshotChanged(const displaycore::DisplayController::Snapshot& snapshot);
    void probeDisplays(const displaycore::DisplayController::Snapshot& snapshot);
    runtime::Task<void> probeRun(std::vector<displaycore::DisplayDescriptor> candidates,
                                 displaycore::DisplayController::Snapshot snapshot);
    void autoSelect();
    void bind(const displaycore::DisplayDescriptor& display);
    void clearBinding();
    void rebuildWritable();
    void setReach(const std::string& uuid, Reach r);
    void setState(displaycore::Control c, ControlState s);
    void setDraft(displaycore::Control c, double v);
    // `busy` is held by counted holders; it clears when the last one lets go.
    void hold();
    void release();
    void spawnMain(runtime::Task<void> task);

    runtime::Task<void> commitTask(displaycore::Control control, displaycore::DisplayTarget target,
                                   runtime::Task<displaycore::DDCResult<displaycore::WriteOutcome>> written);
    // The further writes of commitStep after its first.
    runtime::Task<displaycore::DDCResult<displaycore::WriteOutcome>>
    stepOn(displaycore::Control control, displaycore::DisplayTarget target, std::int64_t keyStep,
           runtime::Task<displaycore::DDCResult<displaycore::WriteOutcome>> first);
    runtime::Task<void> savePresetTask(std::string name, std::string notes, displaycore::DisplayTarget target);
    runtime::Task<void> replaceTask(displaycore::Preset preset, std::shared_ptr<SaveBar> bar,
                                    displaycore::DisplayTarget target);
    runtime::Task<void> applyTask(displaycore::Preset preset, displaycore::DisplayTarget target);
    runtime::Task<void> restoreTask(displaycore::ApplyReport report);
    runtime::Task<void> fullScanTask(displaycore::DisplayTarget target);
    runtime::Task<void> takeBeforeTask(displaycore::DisplayTarget target, std::vector<std::uint8_t> codes);
    runtime::Task<void> compareTask(displaycore::DisplayTarget target, displaycore::ScanResult before);
    runtime::Task<void> previewTask();
    runtime::Task<void> matchRun(displaycore::DisplayTarget target,
                                 std::shared_ptr<displaycore::PatchPresenter> patches);

    Setup setup_;
    std::shared_ptr<displaycore::DDCTransport> transport_;
    std::shared_ptr<displaycore::DisplayRegistry> registry_;
    std::shared_ptr<displaycore::DisplayController> controller_;
    std::unique_ptr<displaycore::PresetStore> store_;
    std::unique_ptr<displaycore::LearnedStore> learnedStore_;
    std::shared_ptr<DisplayWindows> windows_;
    std::vector<runtime::Subscription> bag_;
    // Per control, what the bound display was seen to move in by a step; forgotten when another
    // display is bound.
    std::map<displaycore::Control, std::int64_t> observedSteps_;
    // Per control, the highest and the lowest value the bound display was seen to take where it
    // stays below (above) the range it reports; forgotten with the steps.
    std::map<displaycore::Control, std::int64_t> observedTops_, observedBottoms_;
    // The end a step of commitStep found, for commitTask to show with its outcome.
    std::map<displaycore::Control, std::int64_t> foundEnds_;
    std::optional<displaycore::DisplayIdentity> observedFor_;
    std::uint64_t reachGeneration_ = ~std::uint64_t{0};
    bool probing_ = false;
    int busyHolders_ = 0;
    std::shared_ptr<CameraSource> camera_;
    runtime::TaskHandle matchTask_;
    std::unique_ptr<KeyMonitorToken> escMonitor_;
    // The copy the status line says was saved, with that line: it goes with the copy.
    std::optional<std::pair<support::UUID, std::string>> savedLine_;
};

} // namespace displayapp
