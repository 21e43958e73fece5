#pragma once
// The application's owner of the audio feature: holds the audio settings record (audio.json),
// decides what reaches which engine and in which order, and publishes the engines' reports,
// the devices and the driver's state for the pages. Main queue only.
//
// Every change of `settings` goes through setSettings(): an equal record only notifies; any
// other is saved (coalesced, see flushSettings()), then either applied in full (input pin, keep-alive, output engine,
// microphone engine, in that order) or, when only the per-app mix changed, handed to the
// output engine alone when its levels differ. Output and microphone engine calls are queued on
// the control queue "gg.varn.quendal.audio.control" in the order they are made.

#include "AudioCore/AudioDeviceInfo.h"
#include "AudioCore/AudioSettings.h"
#include "AudioCore/AudioSystem.h"
#include "AudioCore/PluginSlot.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioEngines.h"
#include "Quendal/Audio/DriverInstaller.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/TasteTest.h"
#include "QuendalKit/Permission.h"
#include "QuendalKit/PermissionChecking.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/WriteFailure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace audiocore {
class PluginEditorHost;
}

namespace platform::workspace {
class Workspace;
}
namespace platform::audiounits {
class ComponentRegistry;
}

namespace audioapp {

enum class PluginTarget { mic, output };

class AudioModel : public runtime::ObservableObject, public std::enable_shared_from_this<AudioModel> {
  public:
    static constexpr std::string_view controlQueueLabel = "gg.varn.quendal.audio.control";
    static constexpr std::string_view deviceQueueLabel = "gg.varn.quendal.audio.devices";
    static constexpr double grantWatchSeconds = 1.0;
    static constexpr std::string_view unknownDeviceName = "Audio device";
    // A change is written at once when the file was last written longer ago than this; changes
    // that follow quicker (a slider dragged at pointer rate) are written together at its end.
    static constexpr double saveCoalesceSeconds = 0.25;

    struct Services {
        std::shared_ptr<audiocore::AudioSystem> system;
        // The data folder, where the store "audio" keeps audio.json; empty: the app's data folder.
        std::filesystem::path dataDirectory;
        // Another store in its place (tests).
        std::optional<quendalkit::JSONStore<audiocore::AudioSettings>> store;
        AudioEngines engines;
        // The privacy database the grants are read from and asked of (required).
        std::shared_ptr<platform::permissions::Permissions> permissions;
        // The apps on the Mac's disk, for the mixer's rows of apps that are not running (none:
        // such rows show no app tile).
        std::shared_ptr<platform::workspace::Workspace> workspace;
        // The Audio Unit components installed on the Mac, which the effect pickers list (none:
        // the pickers list none).
        std::shared_ptr<platform::audiounits::ComponentRegistry> audioUnits;
        DriverInstaller::Environment driver;
        // Where device reads run; none: a serial queue of the model's own.
        std::shared_ptr<runtime::Executor> deviceReads;
    };

    struct MicLevels {
        float input = 0, output = 0;
        bool operator==(const MicLevels&) const = default;
    };

    // Builds the model and installs the engines' callbacks; loads settings, applies nothing.
    static std::shared_ptr<AudioModel> make(Services services);
    ~AudioModel() override;

    // ---- the settings road ----
    const audiocore::AudioSettings& settings() const { return settings_.get(); }
    void setSettings(audiocore::AudioSettings next);
    // A recipe's settings: written to audio.json first, then taken on as setSettings does;
    // false (nothing changed) when the file could not be written.
    bool replaceSettings(audiocore::AudioSettings next);
    // Writes a change still waiting to be saved now (drag end, quit, before the settings
    // files are read as a whole). Nothing when none waits.
    void flushSettings();
    bool saveWaiting() const { return saveWaiting_; }
    runtime::Published<audiocore::AudioSettings>& settingsPublished() { return settings_; }

    void setActive(bool audio, bool mic);
    void applySettings();
    void stopEQ();
    // At quit: stops every engine (the output and microphone engines after the calls queued to
    // them before) and waits, at most `limit` in all, until those calls have run and the output
    // and microphone engines' own queues are idle. False when the limit passed first.
    bool stopEnginesAndWait(runtime::Duration limit);
    void reloadAfterBackup(bool preservePermission);
    bool audioActive() const { return audioActive_; }
    // The audio system the model reads its devices from (any thread may ask it).
    const std::shared_ptr<audiocore::AudioSystem>& audioSystem() const { return system_; }
    bool micActive() const { return micActive_; }

    // Read and written by the setup checks; each change of a flag is followed by applySettings().
    bool testingEQ = false;
    bool testingMic = false;
    float processedPeak = 0;
    float latestMicSignal = 0;

    // ---- published state ----
    runtime::Published<std::vector<audiocore::AudioDeviceInfo>> devices{this, {}};
    runtime::Published<std::optional<std::string>> defaultInputUID{this, std::nullopt};
    runtime::Published<std::optional<PinnerEngine::Status>> pinStatus{this, std::nullopt};
    runtime::Published<std::map<std::string, KeepAliveControl::DeviceStatus>> keepAliveStatus{this, {}};
    runtime::Published<OutputEngine::State> eqState{this, OutputEngine::State::off()};
    runtime::Published<float> eqLevel{this, 0};
    // The peak of what the output engine played after the mix and processing (mute and volume
    // included), as it last metered it; the page's output meter shows it.
    runtime::Published<float> eqOutputLevel{this, 0};
    runtime::Published<std::vector<MixApp>> mixApps{this, {}};
    runtime::Published<std::set<std::string>> mixFailures{this, {}};
    runtime::Published<std::optional<std::string>> defaultOutputUID{this, std::nullopt};
    runtime::Published<MicControl::State> micState{this, MicControl::State::off()};
    runtime::Published<MicLevels> micLevels{this, {}};
    runtime::Published<bool> driverInstalled{this, false};
    // The last write of audio.json failed; the page says so until one succeeds. `saveFailure`
    // holds its cause, set before `saveFailed`.
    runtime::Published<bool> saveFailed{this, false};
    // Where the last read of audio.json moved the file it could not read; the page says so until
    // the note is put away.
    runtime::Published<std::optional<std::filesystem::path>> setAsideFile{this, std::nullopt};
    runtime::Published<std::optional<support::WriteFailure>> saveFailure{this, std::nullopt};
    runtime::Published<std::optional<std::string>> installMessage{this, std::nullopt};
    runtime::Published<std::map<support::UUID, audiocore::PluginStatus>> pluginStatus{this, {}};

    void updateMixApps(const std::vector<MixApp>& apps);
    audiocore::MixSettings withLiveMixNames(audiocore::MixSettings mix) const;
    // One rack's report: it replaces the statuses of that chain's slots.
    void mergePluginStatus(PluginTarget from, const std::map<support::UUID, audiocore::PluginStatus>& report);

    // ---- devices ----
    std::vector<audiocore::AudioDeviceInfo> inputDevices() const;
    std::vector<audiocore::AudioDeviceInfo> outputDevices() const;
    bool micLoaded() const;
    std::optional<std::string> pinnedUID() const;
    std::optional<std::string> eqDeviceUID() const;
    audiocore::EQProfile eqProfile() const;
    void setEQProfile(const audiocore::EQProfile& profile);

    void startDevices();
    void refreshDevices();
    // Reads the devices and the defaults off the main queue and publishes them, unless a read
    // started later has already published.
    runtime::Task<void> readDevices();
    void updatePin();
    void setPinned(const std::optional<std::string>& uid);
    audiocore::KeepAliveSettings keepAliveSettings(const std::string& uid) const;
    std::string name(const std::string& uid) const;
    void enableMic(bool on);
    // Stops the engine holding that grant, after the work queued before; returns once stopped.
    runtime::Task<void> stopForPermissionReset(quendalkit::Permission permission);

    // ---- plugin slots ----
    std::vector<audiocore::PluginSlot> plugins(PluginTarget target) const;
    void addPlugin(const audiocore::PluginInfo& info, PluginTarget target);
    void removePlugin(const support::UUID& id, PluginTarget target);
    void movePlugin(const support::UUID& id, PluginTarget target, int offset);
    void setPluginEnabled(const support::UUID& id, PluginTarget target, bool enabled);
    void setPluginInProcess(const support::UUID& id, PluginTarget target, bool inProcess);
    // Copies the live state of every effect into its slot, where the slot still holds the state
    // the unit was in line with; a slot that holds another since keeps it, and its unit takes it.
    void syncPluginStates();
    // Saves captured live states into the target's slots that still hold the state each was
    // made over.
    void takeCapturedStates(PluginTarget target, const audiocore::CapturedPluginStates& captured);
    void openPluginEditor(const support::UUID& id, PluginTarget target);
    // Closes the editor windows of both racks (at quit, once their edits are synced).
    void closePluginEditors();
    // Where both racks open their editor windows.
    void setEditorHost(std::shared_ptr<audiocore::PluginEditorHost> host);

    // ---- the virtual-microphone driver ----
    void installDriver();
    void uninstallDriver();

    // For tests and diagnostics.
    bool eqRunning() const { return eqRunning_; }
    bool micRunning() const { return micRunning_; }
    bool grantWatchActive() const { return grantWatch_.wasMissing; }
    bool grantTimerScheduled() const { return static_cast<bool>(grantTimer_); }
    const AudioEngines& engines() const { return engines_; }
    const std::shared_ptr<platform::workspace::Workspace>& workspace() const { return workspace_; }
    const std::shared_ptr<platform::audiounits::ComponentRegistry>& audioUnits() const { return audioUnits_; }

  private:
    struct Tag {};

  public:
    AudioModel(Tag, Services services);

  private:
    void installCallbacks();
    // Publishes how the last write of audio.json went.
    void noteSave(const support::WriteResult& saved);
    void settingsChanged(const audiocore::AudioSettings& previous);
    void applyEQ(const audiocore::OutputEQSettings& eq, const audiocore::MixSettings& mix);
    void applyMic(const audiocore::MicSettings& mic);
    void stopMic();
    void watchForAudioGrant();
    void grantTick();
    void cancelGrantTimer();
    void setPlugins(PluginTarget target, std::vector<audiocore::PluginSlot> slots);
    std::shared_ptr<audiocore::PluginRack> rack(PluginTarget target) const;
    quendalkit::PermissionStatus permissionStatus(quendalkit::Permission p) const;
    // Runs `work` on the main queue if the model still exists then.
    template <class F> void onMain(F&& work);
    void saveSoon();

    std::shared_ptr<audiocore::AudioSystem> system_;
    quendalkit::JSONStore<audiocore::AudioSettings> store_;
    AudioEngines engines_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::shared_ptr<platform::audiounits::ComponentRegistry> audioUnits_;
    std::shared_ptr<platform::permissions::Permissions> permissions_;
    // The microphone and system-audio grants, read live on every use.
    quendalkit::LivePermissionChecker grants_;
    DriverInstaller::Environment driver_;
    std::shared_ptr<runtime::Executor> deviceReads_;

    runtime::Published<audiocore::AudioSettings> settings_{this, {}};
    audiocore::CancelAction cancelObserve_;
    bool audioActive_ = false;
    bool micActive_ = false;
    bool reloadingBackup_ = false;
    bool eqRunning_ = true;
    bool micRunning_ = true;
    std::shared_ptr<runtime::Executor> engineControl_;
    quendalkit::LateGrantWatch grantWatch_;
    runtime::CancelHandle grantTimer_;
    std::uint64_t readsStarted_ = 0;
    std::uint64_t newestPublished_ = 0;
    bool saveWaiting_ = false;
    bool savedAhead_ = false;          // the settings being set were written already
    runtime::CancelHandle saveWindow_; // while set, a write happened less than saveCoalesceSeconds ago
};

} // namespace audioapp
