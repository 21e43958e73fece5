#pragma once
// The live proofs that a feature really works on this Mac: a brightness read of an external
// display, a move of this app's window and back, a word through a private pasteboard, a
// remapped test key, sound through the equalizer, a moving microphone level; the test chime
// the permission assistant plays; the reset of this app's own grant with tccutil; and the
// setup flow's grant reader, which also answers the virtual-microphone driver.
//
// Everything runs on the main queue; blocking platform work runs on a background queue whose
// one result the checks await.

#include "AudioCore/AudioDeviceInfo.h"
#include "Platform/System/MainBundle.h"
#include "Quendal/Onboarding/MacServices.h"
#include "QuendalKit/Onboarding/TasteTest.h"
#include "QuendalKit/PermissionChecking.h"
#include "Runtime/Clock.h"
#include "Runtime/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace displayapp {
class AppModel;
}
namespace audioapp {
class AudioModel;
}
namespace input {
class InputController;
}
namespace platform::processes {
class ChildProcess;
class ChildProcesses;
} // namespace platform::processes
namespace audiocore {
class AudioSystem;
}

namespace seams {
struct ShellEnvironment;
}

namespace onboarding {

class SetupChecks final : public quendalkit::TasteProbing, public std::enable_shared_from_this<SetupChecks> {
  public:
    // The models the checks drive; none where a feature's model is missing (its check fails).
    struct Models {
        displayapp::AppModel* display = nullptr;
        audioapp::AudioModel* audio = nullptr;
        input::InputController* input = nullptr;
    };
    // The checks read the Mac's workspace, window server, grants and tools, and the audio
    // devices of `audioSystem`; each is required.
    static std::shared_ptr<SetupChecks> make(Models models, MacServices mac,
                                             std::shared_ptr<audiocore::AudioSystem> audioSystem);

    static constexpr float soundThreshold = 0.0003f;
    static constexpr const char* testWord = "Norvane";
    static constexpr double windowMove = 16;
    // How often the display check looks whether the display registry has settled.
    static constexpr runtime::Duration displaySettlePoll = runtime::seconds(0.1);

    runtime::Task<quendalkit::TasteFinding> tryFeature(quendalkit::Feature feature,
                                                       quendalkit::TasteMode mode) override;
    // By hand, what last worked: the display's read, the clipboard's private word and the audio
    // path's reading are checked again (light, nothing left behind), as is a finding of the
    // check after an update that checked nothing; the window move, the test key, the
    // microphone's listening and a chime heard get a look, which shows a grant gone off or the
    // chosen microphone gone.
    Recheck recheck(quendalkit::Feature feature, const quendalkit::TasteFinding& last) const override;
    static constexpr const char* chimeHeard = "A short chime went through the equalizer.";

    // The test chime: start (cues the chime 0.45 s later), replay, stop.
    void startChimeTest();
    void playChime();
    void stopChimeTest();
    bool verifiedAudio = false;
    const std::shared_ptr<platform::processes::ChildProcess>& chime() const { return chime_; }

  private:
    SetupChecks(Models models, MacServices mac, std::shared_ptr<audiocore::AudioSystem> audioSystem);
    runtime::Task<quendalkit::TasteFinding> display(quendalkit::TasteMode mode);
    runtime::Task<quendalkit::TasteFinding> windows(quendalkit::TasteMode mode);
    runtime::Task<quendalkit::TasteFinding> clipboard(quendalkit::TasteMode mode);
    runtime::Task<quendalkit::TasteFinding> remap(quendalkit::TasteMode mode);
    runtime::Task<quendalkit::TasteFinding> audio(quendalkit::TasteMode mode);
    runtime::Task<quendalkit::TasteFinding> microphone(quendalkit::TasteMode mode);
    runtime::Task<std::vector<audiocore::AudioDeviceInfo>> fetchDevices();

    Models models_;
    MacServices mac_;
    std::shared_ptr<audiocore::AudioSystem> audioSystem_;
    std::shared_ptr<platform::processes::ChildProcess> chime_;
    runtime::TaskHandle cuedChime_;
};

// Clears this app's own entry for one permission with /usr/bin/tccutil, when the app runs
// from its bundle and the environment allows it: never with QUENDAL_NO_START, and with a data
// folder of QUENDAL_DATA_DIR only for a QA build.
class OwnPermissionResetter final : public quendalkit::PermissionResetting {
  public:
    // `processes`: where tccutil is started; `bundle`: the running app's bundle, read at each
    // reset (both required); `environment`: the run's switches.
    OwnPermissionResetter(std::shared_ptr<platform::processes::ChildProcesses> processes,
                          std::function<platform::system::MainBundle()> bundle,
                          const seams::ShellEnvironment& environment);
    runtime::Task<bool> reset(quendalkit::Permission permission) override;

  private:
    std::shared_ptr<platform::processes::ChildProcesses> processes_;
    std::function<platform::system::MainBundle()> bundle_;
    bool noStart_, dataFolderGiven_;
};

// The live grants, and the virtual-microphone driver from the audio devices.
class SetupPermissionChecker final : public quendalkit::PermissionChecking {
  public:
    // The grants from the Mac's privacy database, system and pasteboard; the driver from the
    // devices `audio` published (on the main queue), else from `audioSystem`. The Mac's three
    // services and `audioSystem` are required; `audio` may be none.
    SetupPermissionChecker(const MacServices& mac, std::shared_ptr<audiocore::AudioSystem> audioSystem,
                           audioapp::AudioModel* audio);
    quendalkit::PermissionStatus status(quendalkit::Permission permission) const override;

  private:
    std::shared_ptr<platform::permissions::Permissions> permissions_;
    std::shared_ptr<platform::system::SystemInfo> system_;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard_;
    std::shared_ptr<audiocore::AudioSystem> audioSystem_;
    audioapp::AudioModel* audio_;
};

} // namespace onboarding
