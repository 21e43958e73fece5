// The setup checks for real on the demo desk: each probe drives the shell's own models and the
// simulated Mac, in virtual time.

#include "../ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "AudioCore/HAL.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Processes/SimulatedTCCUtil.h"
#include "Platform/System/MainBundle.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

#include <cstdlib>
#include <thread>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::TasteFinding;
using quendalkit::TasteMode;
using quendalkit::TasteResult;
using shelltest::ShellFixture;
namespace pm = platform::permissions;
namespace ax = platform::accessibility;

namespace {

struct SetupChecksOnDesk : ShellFixture {
    std::shared_ptr<SetupChecks> checks;
    void start() {
        configure();
        Shared::launch();
        rt.advance(runtime::seconds(2));
        checks = Shared::setupChecks();
    }
    void grant(std::initializer_list<pm::Grant> grants) {
        for (pm::Grant g : grants) Shared::demoMac().permissions->set(g, pm::GrantState::granted);
    }
    TasteFinding run(Feature f, TasteMode mode, double seconds = 10) {
        auto out = std::make_shared<std::optional<TasteFinding>>();
        runtime::spawn(rt.main(), checks->tryFeature(f, mode),
                       [out](std::expected<TasteFinding, std::exception_ptr> r) {
                           if (r) *out = *r;
                       });
        rt.advance(runtime::seconds(seconds));
        EXPECT_TRUE(*out);
        return out->value_or(TasteFinding{});
    }
};

TasteFinding found(TasteResult r, std::string detail, std::set<Permission> grants = {}) {
    return {r, std::move(grants), std::move(detail)};
}

} // namespace

// The Strandvik 27Q answers a brightness read over DDC; once it stops answering, the check
// says so in each mode.
TEST_F(SetupChecksOnDesk, DisplayAnswersABrightnessRead) {
    start();
    EXPECT_EQ(run(Feature::display, TasteMode::setup),
              found(TasteResult::works, "The external display answered a brightness read."));
    Shared::demoMac().displays->vanish(platform::displays::demo::externalID);
    EXPECT_EQ(run(Feature::display, TasteMode::setup),
              found(TasteResult::notWorking, "No external display answered a brightness read."));
    EXPECT_EQ(run(Feature::display, TasteMode::afterUpdate),
              found(TasteResult::needsCheck, "Could not check the external display after the update."));
}

// The main window moves 16 points and back: rightward in the open, leftward at the right edge
// of its screen; a window that stays put fails; after an update only the trust is asked.
TEST_F(SetupChecksOnDesk, MainWindowMovesAndComesBack) {
    start();
    Shared::showWindow(AppPage::features(), true);
    auto& window = mainWindow();
    auto server = Shared::demoMac().windowServer;
    const auto visible = server->screenSpecs().at(0).visibleFrame;
    auto movesSeen = [&] {
        std::vector<double> xs;
        for (const auto& w : server->writes())
            if (w.attribute == ax::attribute::position) xs.push_back(std::get<ax::Point>(w.value).x);
        server->clearWrites();
        return xs;
    };
    const TasteFinding blocked =
        found(TasteResult::notWorking, "Norvane could not move its setup window and put it back.",
              {Permission::accessibility});
    EXPECT_EQ(run(Feature::windows, TasteMode::setup), blocked); // not trusted yet
    EXPECT_EQ(run(Feature::windows, TasteMode::afterUpdate),
              found(TasteResult::notWorking, "Accessibility is off for Norvane.", {Permission::accessibility}));
    grant({pm::Grant::accessibility});
    server->clearWrites();

    struct Row {
        double x;
        bool stuck;
        std::vector<double> moves;
        TasteResult result;
    };
    const double nearRight = visible.maxX() - 380 - 10;
    for (const Row& r : {Row{visible.x + 100, false, {visible.x + 116, visible.x + 100}, TasteResult::works},
                         Row{nearRight, false, {nearRight - 16, nearRight}, TasteResult::works},
                         Row{visible.x + 100, true, {visible.x + 116, visible.x + 100}, TasteResult::notWorking}}) {
        window.frame_ = viewkit::Rect{{r.x, visible.y + 40}, {380, 520}};
        window.stuck_ = r.stuck;
        EXPECT_EQ(run(Feature::windows, TasteMode::setup).result, r.result) << r.x;
        EXPECT_EQ(movesSeen(), r.moves) << r.x;
        EXPECT_EQ(window.frame_.origin.x, r.x);
    }
    window.stuck_ = false;
    EXPECT_EQ(run(Feature::windows, TasteMode::setup),
              found(TasteResult::works, "Norvane moved this window and put it back."));
    EXPECT_EQ(run(Feature::windows, TasteMode::afterUpdate),
              found(TasteResult::works, "Accessibility is on for Norvane."));
}

// The word goes through a pasteboard of its own, released afterwards; the Mac's general
// pasteboard keeps what the user copied. After an update nothing is touched.
TEST_F(SetupChecksOnDesk, ClipboardWordOnANamedPasteboard) {
    start();
    auto general = Shared::demoMac().pasteboard;
    general->clearContents();
    general->setData("user's copy", "public.utf8-plain-text");
    const auto count = general->changeCount();
    const auto named = platform::pasteboard::namedPasteboardCount();
    EXPECT_EQ(run(Feature::clipboard, TasteMode::setup),
              found(TasteResult::works, "Norvane copied a word and read it back."));
    EXPECT_EQ(general->data("public.utf8-plain-text"), "user's copy");
    EXPECT_EQ(general->changeCount(), count);
    EXPECT_EQ(platform::pasteboard::namedPasteboardCount(), named);
    EXPECT_EQ(run(Feature::clipboard, TasteMode::afterUpdate), found(TasteResult::works, "Clipboard history is on."));
}

// The remapped test key goes through with every grant, and names the grant to blame without.
TEST_F(SetupChecksOnDesk, RemappedTestKey) {
    start();
    EXPECT_EQ(run(Feature::remap, TasteMode::setup),
              found(TasteResult::notWorking, "No remapped test key arrived.", {Permission::accessibility}));
    grant({pm::Grant::accessibility, pm::Grant::inputMonitoring, pm::Grant::postEvent});
    EXPECT_EQ(run(Feature::remap, TasteMode::setup),
              found(TasteResult::works, "A test key went through the remapper."));
}

// With the equalizer off the check looks at the routing.
TEST_F(SetupChecksOnDesk, RoutingAsATable) {
    start();
    auto& audio = Shared::audio();
    struct Row {
        const char* what;
        std::function<void(audiocore::AudioSettings&)> change;
        TasteFinding expected;
    };
    const std::vector<Row> rows = {
        {"nothing configured", [](audiocore::AudioSettings&) {},
         found(TasteResult::works, "The current output answered.")},
        {"pinned to a missing device",
         [](audiocore::AudioSettings& s) {
             s.inputPin.enabled = true;
             s.inputPin.preferredUIDs = {"USB:Gone:0"};
         },
         found(TasteResult::notWorking, "The device selected for audio routing did not answer.")},
        {"pinned to the USB headset",
         [](audiocore::AudioSettings& s) {
             s.inputPin.enabled = true;
             s.inputPin.preferredUIDs = {"USB:Gone:0", std::string(platform::audio::demo::usbHeadsetUID)};
         },
         found(TasteResult::works, "The device selected for audio routing answered.")},
        {"keep-alive on for the speakers",
         [](audiocore::AudioSettings& s) {
             s.keepAlive[std::string(platform::audio::demo::builtInSpeakersUID)].enabled = true;
         },
         found(TasteResult::works, "The device selected for audio routing answered.")},
        {"keep-alive on for a missing output",
         [](audiocore::AudioSettings& s) { s.keepAlive["HDMI:Gone:0"].enabled = true; },
         found(TasteResult::notWorking, "The device selected for audio routing did not answer.")},
    };
    for (const Row& r : rows) {
        audiocore::AudioSettings s = audio.settings();
        s.eq.enabled = false;
        s.inputPin = {};
        s.keepAlive.clear();
        r.change(s);
        audio.setSettings(s);
        rt.advance(runtime::seconds(1));
        EXPECT_EQ(run(Feature::audio, TasteMode::setup), r.expected) << r.what;
        EXPECT_EQ(run(Feature::audio, TasteMode::afterUpdate), r.expected) << r.what;
    }
    // Equalizer on: no chime heard yet needs a check naming the grant.
    audiocore::AudioSettings s = audio.settings();
    s.eq.enabled = true;
    s.eq.permissionVerified = false;
    audio.setSettings(s);
    EXPECT_EQ(
        run(Feature::audio, TasteMode::setup),
        found(TasteResult::needsCheck, "Play a chime to confirm System Audio Recording.", {Permission::systemAudio}));
    EXPECT_EQ(run(Feature::audio, TasteMode::afterUpdate),
              found(TasteResult::needsCheck, "Play something to confirm the equalizer."));
    checks->verifiedAudio = true;
    EXPECT_EQ(run(Feature::audio, TasteMode::setup),
              found(TasteResult::works, "A short chime went through the equalizer."));
}

// The microphone check: no source, a source that is gone, and after an update a present one.
TEST_F(SetupChecksOnDesk, MicrophoneSource) {
    start();
    auto& audio = Shared::audio();
    const TasteFinding absent = found(TasteResult::notWorking, "The selected microphone did not answer.");
    auto withSource = [&](std::optional<std::string> uid) {
        audiocore::AudioSettings s = audio.settings();
        s.mic.sourceUID = std::move(uid);
        audio.setSettings(s);
    };
    withSource(std::nullopt);
    EXPECT_EQ(run(Feature::microphone, TasteMode::setup), absent);
    EXPECT_EQ(run(Feature::microphone, TasteMode::afterUpdate), absent);
    withSource("USB:Gone:0");
    EXPECT_EQ(run(Feature::microphone, TasteMode::setup), absent);
    withSource(std::string(platform::audio::demo::usbHeadsetUID));
    EXPECT_EQ(run(Feature::microphone, TasteMode::afterUpdate),
              found(TasteResult::works, "The microphone grant, source and Norvane Mic are available."));
}

// In setup mode the check listens to the selected microphone through the mic chain: the USB
// headset's voice moves the level; with the headset silent the check says no sound arrived.
TEST_F(SetupChecksOnDesk, TheHeadsetsLevelMovesInSetupMode) {
    namespace pa = platform::audio;
    start();
    auto& audio = Shared::audio();
    auto* hw = Shared::demoMac().audio.get();
    grant({pm::Grant::microphone});
    audio.installDriver();
    rt.runUntilIdle();
    audiocore::AudioSettings s = audio.settings();
    s.mic.sourceUID = std::string(pa::demo::usbHeadsetUID);
    audio.setSettings(s);
    rt.runUntilIdle();
    const auto headset = hw->deviceID(pa::demo::usbHeadsetUID);
    ASSERT_NE(headset, pa::kUnknownObject);
    // The check with the headset's cycles running as its hardware would, one buffer at a time.
    auto listen = [&] {
        auto out = std::make_shared<std::optional<TasteFinding>>();
        runtime::spawn(rt.main(), checks->tryFeature(Feature::microphone, TasteMode::setup),
                       [out](std::expected<TasteFinding, std::exception_ptr> r) {
                           if (r) *out = *r;
                       });
        const double step = 512.0 / 48000.0 * 1000.0;
        for (double t = 0; t < 8000 && !*out; t += step) {
            rt.advance(runtime::milliseconds(step));
            hw->runCycles(headset, 1);
        }
        EXPECT_TRUE(*out);
        return out->value_or(TasteFinding{});
    };
    EXPECT_EQ(listen(), found(TasteResult::works, "The microphone level moved."));
    EXPECT_FALSE(audio.testingMic) << "the mic goes back to its own settings";
    EXPECT_GT(audio.latestMicSignal, SetupChecks::soundThreshold);

    ASSERT_TRUE(hw->setInputSignal(headset, nullptr));
    EXPECT_EQ(listen(),
              found(TasteResult::notWorking, "No sound reached Norvane Mic. Speak into the selected mic and try again.",
                    {Permission::microphone}));
    EXPECT_LE(audio.latestMicSignal, SetupChecks::soundThreshold);
    audio.uninstallDriver();
    rt.runUntilIdle();
}

// The test chime: cued 0.45 s after the start, played by afplay for a second, not replayed
// while it plays, and stopped with the test.
TEST_F(SetupChecksOnDesk, ChimePlaysThroughAfplay) {
    start();
    auto& audio = Shared::audio();
    checks->verifiedAudio = true;
    checks->startChimeTest();
    EXPECT_FALSE(checks->verifiedAudio);
    EXPECT_TRUE(audio.testingEQ);
    rt.advance(runtime::seconds(0.44));
    EXPECT_FALSE(checks->chime());
    rt.advance(runtime::seconds(0.01));
    auto first = checks->chime();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isRunning());
    checks->playChime();
    EXPECT_EQ(checks->chime(), first);
    rt.advance(runtime::seconds(1));
    EXPECT_FALSE(first->isRunning());
    EXPECT_EQ(first->exitStatus(), 0);
    checks->playChime();
    EXPECT_NE(checks->chime(), first);
    auto second = checks->chime();
    checks->stopChimeTest();
    EXPECT_FALSE(second->isRunning());
    EXPECT_FALSE(checks->chime());
    EXPECT_FALSE(audio.testingEQ);
    const auto starts = Shared::demoMac().processes->starts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), (platform::processes::SimulatedChildProcesses::Start{
                                 "/usr/bin/afplay", {"-v", "0.2", "/System/Library/Sounds/Glass.aiff"}}));
}

namespace {

// Runs "tccutil" as a real command of this machine, keeping the handle.
struct RealTool final : platform::processes::ChildProcesses {
    std::vector<std::string> command;
    std::shared_ptr<platform::processes::ChildProcess> last;
    std::shared_ptr<platform::processes::ChildProcess> start(const std::string&, const std::vector<std::string>&,
                                                             platform::processes::Output) override {
        std::vector<std::string> args(command.begin() + 1, command.end());
        last = platform::processes::RealChildProcesses().start(command.front(), args);
        return last;
    }
};

// Waits, in real time and at most `limit`, for a real process to end; false when it still runs.
bool realToolEndsWithin(platform::processes::ChildProcess& process, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (process.isRunning()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

// Each guard runs nothing; tccutil clears only its own entry; real tools exit 0 and 1; a tool
// still running after 200 polls is ended and the reset fails. The bundle and the switches are
// the ones the resetter is handed, whatever the process's.
TEST_F(SetupChecksOnDesk, OwnPermissionResetter) {
    start();
    auto& world = Shared::demoMac();
    platform::system::MainBundle qa = platform::system::MainBundle::built();
    qa.identifier = "gg.varn.quendal.qa.onboarding";
    platform::system::MainBundle running = qa;
    auto bundle = [&running] { return running; };
    auto reset = [&](Permission p, std::map<std::string, std::string> vars = {}) {
        auto out = std::make_shared<std::optional<bool>>();
        runtime::spawn(rt.main(), OwnPermissionResetter(world.processes, bundle, shelltest::envFrom(vars)).reset(p),
                       [out](std::expected<bool, std::exception_ptr> r) {
                           if (r) *out = *r;
                       });
        rt.advance(runtime::seconds(1));
        EXPECT_TRUE(*out);
        return out->value_or(true);
    };
    world.permissions->set(pm::Grant::camera, pm::GrantState::denied);
    world.permissions->set(pm::Grant::microphone, pm::GrantState::denied);
    const std::size_t startsBefore = world.processes->starts().size();
    EXPECT_FALSE(reset(Permission::camera, {{"QUENDAL_NO_START", "1"}}));
    EXPECT_FALSE(reset(Permission::paste));
    EXPECT_FALSE(reset(Permission::micDriver));
    {
        running.identifier.reset();
        EXPECT_FALSE(reset(Permission::camera));
        running = qa;
        running.path = "/usr/local/bin/norvane";
        EXPECT_FALSE(reset(Permission::camera));
        running = platform::system::MainBundle::built(); // not a QA build
        EXPECT_FALSE(reset(Permission::camera, {{"QUENDAL_DATA_DIR", dir.string()}}));
        running = qa;
    }
    EXPECT_EQ(world.processes->starts().size(), startsBefore); // no guard ran anything
    EXPECT_EQ(world.permissions->state(pm::Grant::camera), pm::GrantState::denied);

    // The simulated tccutil, on a database of the QA bundle.
    auto qaDB = pm::SimulatedPermissions::open(world.root, *qa.identifier);
    qaDB->set(pm::Grant::camera, pm::GrantState::denied);
    qaDB->set(pm::Grant::microphone, pm::GrantState::denied);
    world.processes->install("/usr/bin/tccutil", platform::processes::tccutilProgram(qaDB));
    EXPECT_TRUE(reset(Permission::camera, {{"QUENDAL_DATA_DIR", dir.string()}}));
    EXPECT_EQ(world.processes->starts().back(), (platform::processes::SimulatedChildProcesses::Start{
                                                    "/usr/bin/tccutil", {"reset", "Camera", *qa.identifier}}));
    EXPECT_EQ(qaDB->state(pm::Grant::camera), pm::GrantState::notDetermined);
    EXPECT_EQ(qaDB->state(pm::Grant::microphone), pm::GrantState::denied);

    // Real tools in its place.
    auto tool = std::make_shared<RealTool>();
    // Virtual time runs the polls. A tool that ends by itself is given the (real) time it needs
    // before the first poll, so how fast this machine runs it does not matter.
    auto realReset = [&](std::vector<std::string> command, bool endsByItself) {
        tool->command = std::move(command);
        tool->last.reset();
        auto out = std::make_shared<std::optional<bool>>();
        runtime::spawn(rt.main(),
                       OwnPermissionResetter(tool, bundle, seams::ShellEnvironment{}).reset(Permission::camera),
                       [out](std::expected<bool, std::exception_ptr> r) {
                           if (r) *out = *r;
                       });
        rt.runUntilIdle(); // started on the background queue
        if (endsByItself && tool->last) {
            EXPECT_TRUE(realToolEndsWithin(*tool->last, std::chrono::seconds(60)))
                << tool->command.front() << " still runs after a minute";
        }
        for (int i = 0; i < 400 && !*out; ++i) rt.advance(runtime::milliseconds(50));
        EXPECT_TRUE(*out);
        return out->value_or(true);
    };
    EXPECT_TRUE(realReset({"/bin/sh", "-c", "exit 0"}, true));
    EXPECT_FALSE(realReset({"/bin/sh", "-c", "exit 1"}, true));
    EXPECT_FALSE(realReset({"/bin/sleep", "60"}, false));
    ASSERT_TRUE(tool->last);
    EXPECT_TRUE(realToolEndsWithin(*tool->last, std::chrono::seconds(60))) << "the reset did not end /bin/sleep";
    EXPECT_FALSE(realReset({"/nonexistent/tccutil"}, true));
}

// The setup checker: the driver from the audio devices, never undetermined.
TEST_F(SetupChecksOnDesk, DriverStatusFromTheDevices) {
    start();
    auto& audio = Shared::audio();
    SetupPermissionChecker checker(wiring::onboardingMac(*shellRun), audio.audioSystem(), &audio);
    EXPECT_EQ(checker.status(Permission::micDriver), quendalkit::PermissionStatus::denied);
    audio.installDriver();
    rt.runUntilIdle();
    EXPECT_EQ(checker.status(Permission::micDriver), quendalkit::PermissionStatus::granted);
    EXPECT_EQ(checker.status(Permission::accessibility), quendalkit::PermissionStatus::denied);
    audio.uninstallDriver();
    rt.runUntilIdle();
}

// The chime through the equalizer's tap: the processed peak rises above the threshold only
// while the system audio recording grant is on. The desk's other apps are silenced first.
TEST_F(SetupChecksOnDesk, ChimeLiftsTheProcessedPeakOnlyWithTheGrant) {
    namespace pa = platform::audio;
    configure();
    auto& world = Shared::demoMac();
    auto* hw = world.audio.get();
    hw->setStartHook([hw](pa::ObjectID device) {
        auto uid = audiocore::HAL::string(device, pa::sel::deviceUID, pa::scope::global, *hw);
        if (uid && uid->starts_with("gg.varn.quendal.eq.hold."))
            hw->runCycles(hw->deviceID(pa::demo::builtInSpeakersUID), 1);
    });
    Shared::launch();
    rt.advance(runtime::seconds(1));
    for (auto p : hw->processObjects()) hw->setProcessRunningOutput(p, false);
    checks = Shared::setupChecks();
    auto& audio = Shared::audio();
    const auto speakers = hw->deviceID(pa::demo::builtInSpeakersUID);
    auto play = [&](double ms) {
        const double step = 512.0 / 48000.0 * 1000.0;
        for (double t = 0; t + 1e-9 < ms; t += step) {
            rt.advance(runtime::milliseconds(std::min(step, ms - t)));
            hw->runCycles(speakers, 1);
        }
    };
    for (bool granted : {false, true}) {
        world.permissions->set(pm::Grant::systemAudioRecording,
                               granted ? pm::GrantState::granted : pm::GrantState::denied);
        checks->startChimeTest();
        play(1600);
        rt.runUntilIdle();
        if (granted) EXPECT_GT(audio.processedPeak, SetupChecks::soundThreshold);
        else EXPECT_LE(audio.processedPeak, SetupChecks::soundThreshold);
        checks->stopChimeTest();
        rt.advance(runtime::seconds(1));
    }
    Shared::quit();
}
