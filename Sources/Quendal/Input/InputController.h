#pragma once
// The application-side owner of key and mouse remapping. It holds the remapping settings
// (input.json), drives the remap engine, the event poster, the event tap, hidutil key
// replacements and the Logitech hub, and publishes the feature's state for the pages. Every
// assignment of `settings` is saved (unless equal) and, while the shell has the feature
// switched on, applied at once. Main queue only; callbacks from the tap and hub threads are
// moved to the main queue and hold the controller weakly.
//
//     auto input = InputController::make({.file = dataDir / "input.json"});
//     input->setActive(true);             // the shell's feature switch
//     auto s = input->settings.get();
//     s.enabled = false;
//     input->settings.set(s);             // saved; tap, hub and hidutil stop, status off

#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/InputPresets.h"
#include "InputCore/InputSettings.h"
#include "InputCore/RemapEngine.h"
#include "LogitechCore/LogitechHub.h"
#include "QuendalKit/JSONStore.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::accessibility {
class Accessibility;
}
namespace platform::dock {
class Dock;
}
namespace platform::events {
class EventSystem;
}
namespace platform::hid {
class HIDManager;
class HIDService;
} // namespace platform::hid
namespace platform::keyboard {
class InputSources;
}
namespace platform::permissions {
class Permissions;
}
namespace platform::processes {
class ProcessRunner;
}
namespace platform::workspace {
class Workspace;
}
namespace inputcore {
class HIDUtil;
class InputHost;
} // namespace inputcore

namespace input {

class MenuShortcut;

using inputcore::InputSettings;
using inputcore::Rule;

class InputController final : public runtime::ObservableObject, public std::enable_shared_from_this<InputController> {
  public:
    enum class Status { off, running, needsAccessibility, needsInputMonitoring, failed, paused };

    struct ImportReport {
        std::int64_t added = 0;
        std::int64_t hid = 0;
        std::int64_t skipped = 0;
        std::vector<std::string> warnings;
        std::optional<std::string> error; // when present the import failed and the counts are 0
        // Rules and key replacements left out as doing what one already there, or earlier in the
        // file, does.
        std::int64_t duplicates = 0;
        bool operator==(const ImportReport&) const = default;
    };

    struct LogiPress {
        std::string name;
        double time = 0; // seconds since 2001
        bool operator==(const LogiPress&) const = default;
    };

    struct Command {
        std::string id;
        std::string title;
        std::function<void()> run;
    };

    // What the controller works with, all of one simulated Mac: the shell hands over its own.
    // Every service is required (std::invalid_argument naming the one missing), but for the host,
    // which is made over the workspace and grants when left out.
    struct Services {
        std::filesystem::path file;                 // empty: input.json in the data folder
        std::shared_ptr<inputcore::InputHost> host; // none: over `workspace` and `permissions`, opening nothing
        std::shared_ptr<platform::events::EventSystem> events;
        std::shared_ptr<platform::hid::HIDService> hid;
        inputcore::HIDUtil* hidutil = nullptr;
        std::shared_ptr<platform::workspace::Workspace> workspace;
        std::shared_ptr<platform::accessibility::Accessibility> accessibility;
        std::shared_ptr<platform::keyboard::InputSources> inputSources;
        std::shared_ptr<platform::dock::Dock> dock;
        // The grants: the host made here reads them, the panel's Grant asks them.
        std::shared_ptr<platform::permissions::Permissions> permissions;
        // Where shell-command outputs run.
        std::shared_ptr<platform::processes::ProcessRunner> processes;
        // The keyboard's modifier flags held now (event flags); without it, the event system's
        // combined session state.
        std::function<std::uint64_t()> currentModifierFlags;
        // The open panel for a Karabiner-Elements file (the start folder and message given);
        // absent when dismissed. Without it no file can be picked.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& startFolder,
                                                           const std::string& message)>
            chooseFile;
        // Brings the main window forward on its current page.
        std::function<void()> showWindow;
        // The person's home folder, where the open panel starts when it holds no
        // ".config/karabiner" (none: the panel's own first folder, never the process's HOME).
        std::function<std::filesystem::path()> homeFolder;
    };

    static std::shared_ptr<InputController> make(Services services);
    ~InputController() override;
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    // ---- Published state (main queue)
    runtime::Published<std::optional<Rule>> ruleToEdit{this, std::nullopt};
    runtime::Published<InputSettings> settings{this, InputSettings()}; // every set runs the change handling
    // The last write of input.json failed; the page says so until one succeeds. `saveFailure`
    // holds its cause, set before `saveFailed`.
    runtime::Published<bool> saveFailed{this, false};
    // Where the last read of input.json moved the file it could not read; the page says so until
    // the note is put away.
    runtime::Published<std::optional<std::filesystem::path>> setAsideFile{this, std::nullopt};
    runtime::Published<std::optional<support::WriteFailure>> saveFailure{this, std::nullopt};
    runtime::Published<Status> status{this, Status::off};
    runtime::Published<std::vector<logitechcore::LogiDevice>> logiDevices{this, {}};
    runtime::Published<std::optional<std::string>> selfTestResult{this, std::nullopt};
    runtime::Published<bool> learningLogitech{this, false};
    runtime::Published<std::optional<LogiPress>> lastLogiPress{this, std::nullopt};
    runtime::Published<std::optional<ImportReport>> importReport{this, std::nullopt};

    // The command table the shell fills once at start; read by runCommand() and the pages.
    std::vector<Command> commands;

    // ---- Feature switch, settings road
    void setActive(bool on);
    bool isActive() const { return active_; }
    void applySettings();
    void stopAll();
    void reloadAfterBackup();
    void setPaused(bool paused);
    // The quit step: the tap stops, the hub undiverts every control (waiting for the devices
    // up to the hub's stop wait) and the hidutil mapping is put back. Later feature switches
    // find everything stopped and do not touch hidutil again.
    void stopForQuit();
    // Keeps the hub scanning whatever the feature does, with nothing diverted while remapping
    // is off, so that `logiDevices` always lists the Logitech gear connected now (the recipes'
    // gear is read from it). The shell turns it on at start.
    void setListingGear(bool on);
    void runCommand(const std::string& id);

    // ---- Logitech buttons
    void learnLogitech(std::function<void(int)> handler);
    void cancelLearn();
    std::uint64_t learnGeneration() const { return learnGeneration_; }

    // ---- Self-test
    static constexpr const char* testingText = "Testing…";
    static constexpr const char* passedText = "Working: a test key was remapped by Norvane.";
    static constexpr const char* failedText =
        "No remapped test key arrived. Check Input Monitoring and Accessibility in System Settings.";
    static constexpr const char* notRunningText = "Remapping is not running yet. Grant the permissions above first.";
    void selfTest();
    // The onboarding check on a temporary engine and tap; `done` gets the result on the main queue.
    void verifyForSetup(std::function<void(bool)> done);
    // The same as an async function for the setup checks.
    runtime::Task<bool> verifyForSetup();

    // ---- Rule editing, presets, import
    static constexpr const char* importPanelMessage = "Choose karabiner.json, or a rule file exported from Karabiner";
    static constexpr const char* importNothingFoundText = "No Karabiner rules found in that file.";
    static constexpr const char* importUnreadableText = "Could not read that file as Karabiner JSON.";
    static constexpr std::uintmax_t importSizeLimit = 4 * 1024 * 1024;
    static constexpr const char* importTooLargeText =
        "That file is too large to be a Karabiner configuration (over 4 MB). Nothing was imported.";
    void save(const Rule& rule);
    // A recipe's settings: saved first, then set as any assignment is; false (nothing changed)
    // when input.json could not be written.
    bool replaceSettings(InputSettings next);
    void remove(const support::UUID& id); // the rules' "delete"
    void apply(const inputcore::InputPreset& preset);
    void importKarabiner(std::optional<std::filesystem::path> file);

    // ---- Reached by the pages, the quit step, the actions and tests
    inputcore::EventTapRunner& runner();
    inputcore::RemapEngine& engine() { return *engine_; }
    inputcore::EventPoster& poster() { return *poster_; }
    logitechcore::LogitechHub& hub() { return *hub_; }
    const Services& services() const { return services_; }
    MenuShortcut& menuShortcut() { return *menus_; }
    bool isPolling() const { return static_cast<bool>(pollTimer_); }
    const std::filesystem::path& file() const { return store_.url(); }

  private:
    explicit InputController(Services services);
    void init();
    // Publishes how the last write of input.json went.
    void noteSave(const support::WriteResult& saved);
    // Whether the settings leave, after an import, the room every store keeps for them.
    bool fitsAfterImport(const InputSettings& s) const;
    // How many of `incoming`, from the first, an import adds to `base` and still fits.
    std::size_t keptOfImport(const InputSettings& base, const std::vector<Rule>& incoming) const;
    // The note of the rules an import left out for want of room.
    static std::string importBeyondRoomText(std::size_t refused);
    void settingsChanged(const InputSettings& now);
    void startTap();
    void startPolling();
    std::set<std::uint16_t> wantedLogiControls() const;
    void endLearn(std::optional<int> cid);
    void divertAfterLearn();
    void feedLogi(std::uint16_t cid, bool down);
    void devicesChanged(std::vector<logitechcore::LogiDevice> list);
    // Stops the hub, or only undiverts it while it keeps listing the gear.
    void quietHub();
    // Watches the keyboards and mice while remapping runs: when any of them goes away, what the
    // engine holds is let go at its removal notice (its keys' releases never come).
    void watchInputDevices(bool on);
    void inputDeviceRemoved();
    void verifyRemapping(inputcore::EventTapRunner& runner, inputcore::RemapEngine& engine,
                         const std::vector<Rule>& rules, std::function<void(bool)> done);

    Services services_;
    quendalkit::JSONStore<InputSettings> store_;
    std::shared_ptr<inputcore::RemapEngine> engine_;
    std::shared_ptr<inputcore::EventPoster> poster_;
    std::shared_ptr<inputcore::EventTapRunner> runner_;
    runtime::CancelHandle pollTimer_;
    bool active_ = false;
    bool reloadingBackup_ = false;
    bool savedAhead_ = false; // the value being set was saved already
    bool listingGear_ = false;
    bool stoppedForQuit_ = false;
    std::unique_ptr<logitechcore::LogitechHub> hub_;
    std::shared_ptr<platform::hid::HIDManager> inputDevices_;
    std::shared_ptr<runtime::Executor> inputDevicesQueue_;
    std::function<void(int)> learnHandler_;
    std::uint64_t learnGeneration_ = 0;
    std::unique_ptr<MenuShortcut> menus_;
    InputSettings handled_; // the value the change handling last saw
    runtime::Subscription watch_;
};

// Whether a rule's tap or hold output runs a shell command (imported such rules start off).
bool runsShellCommand(const Rule& rule);

} // namespace input
