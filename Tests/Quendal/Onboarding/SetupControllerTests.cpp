// The setup controller on the demo desk: the launch, the permission assistant's walk with the
// grants given in the simulated privacy database, skipping and parking, all in virtual time.
// After every action the stored onboarding.json equals the live progress.

#include "../ShellFixture.h"

#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/JSONValue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionFlow;
using quendalkit::PermissionStatus;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
using shelltest::ShellFixture;
namespace pm = platform::permissions;

namespace {

// A reset of the own grant that takes a second and answers as told.
class SlowTestResetter final : public quendalkit::PermissionResetting {
  public:
    bool answer = true;
    int calls = 0;
    runtime::Task<bool> reset(Permission) override {
        ++calls;
        co_await runtime::sleepFor(runtime::seconds(1));
        co_return answer;
    }
};

struct SetupControllerOnDesk : ShellFixture {
    std::shared_ptr<SetupController> setup;
    std::shared_ptr<SlowTestResetter> resetter = std::make_shared<SlowTestResetter>();
    std::string build = "41";
    // What the controller asked of the guide and the shell.
    int guideShown = 0, guideStopped = 0, placedBeside = 0;
    std::vector<std::string> pagesSet, urls;
    std::vector<bool> guideEnded;
    std::vector<Permission> prompts;
    int windowsShown = 0, pasteReads = 0;
    bool pasteAsks = false;
    std::shared_ptr<platform::processes::SimulatedChildProcesses> procs =
        platform::processes::SimulatedChildProcesses::make();
    int quits = 0, leavings = 0;
    bool realProcesses = false; // the desk's own processes: real ones, with the Mac's tools mapped
    long appPid = 4242;

    // The controller's own tests start from an empty data folder, as a first run does.
    SetupControllerOnDesk() { completedSetup = false; }
    void configureDesk(std::map<std::string, std::string> vars = {}) { configure(std::move(vars)); }
    void make() {
        auto s = wiring::setupServices(*shellRun);
        s.build = [this] { return build; };
        s.resetter = resetter;
        s.guide.show = [this] { ++guideShown; };
        s.guide.stop = [this] { ++guideStopped; };
        s.guide.placeBesideSettingsOnce = [this] { ++placedBeside; };
        s.shell.setPage = [this](AppPage p) {
            pagesSet.push_back(p.storageName());
            Shared::nav().setPage(p);
        };
        s.shell.showWindow = [this](std::optional<AppPage>, bool) { ++windowsShown; };
        s.shell.endPermissionGuide = [this](bool back) { guideEnded.push_back(back); };
        s.places.openURL = [this](const std::string& u) { urls.push_back(u); };
        s.places.prompt = [this](Permission p) {
            prompts.push_back(p);
            quendalkit::PermissionRequester::request(p, Shared::demoMac().permissions);
        };
        s.places.pasteAsksOnEachRead = [this] { return pasteAsks; };
        s.places.readPasteboardOnce = [this] { ++pasteReads; };
        if (realProcesses) s.relaunch.processes = Shared::demoMac().processes;
        else s.relaunch.processes = procs;
        s.relaunch.pid = [this] { return appPid; };
        s.relaunch.bundlePath = [] { return std::string("/Applications/Norvane.app"); };
        s.shell.noteLeaving = [this] { ++leavings; };
        s.shell.quit = [this] { ++quits; };
        setup = SetupController::make(std::move(s));
    }
    void store(const SetupProgress& p) {
        quendalkit::JSONStore<SetupProgress> st(dir / "onboarding.json");
        ASSERT_TRUE(st.save(p));
    }
    SetupProgress stored() const {
        return quendalkit::JSONStore<SetupProgress>(dir / "onboarding.json").load(SetupProgress(SetupStep::gear));
    }
    // The file holds exactly what the controller holds.
    void expectSaved() const {
        if (std::filesystem::exists(dir / "onboarding.json")) {
            EXPECT_EQ(stored(), setup->progress());
        }
    }
    void grant(pm::Grant g, pm::GrantState s = pm::GrantState::granted) { Shared::demoMac().permissions->set(g, s); }
    void settle(double seconds = 2) { rt.advance(runtime::seconds(seconds)); }
    // A setup at the permissions step for `features`.
    void atPermissions(std::set<Feature> features) {
        SetupProgress p(SetupStep::permissions);
        p.selected = std::move(features);
        store(p);
        make();
    }
};

PermissionFlow flowAt(Permission p, PermissionFlow::Stage stage, bool suspended, std::string page) {
    PermissionFlow f(p, false, true);
    if (stage != PermissionFlow::Stage::prepare) f.begin();
    if (stage == PermissionFlow::Stage::waiting) f.wait();
    f.suspended = suspended;
    f.returnPage = std::move(page);
    return f;
}

} // namespace

// With nothing stored, the first step follows the debug window, the page asked for, the data
// folder and the "welcomed" default, in that order.
TEST_F(SetupControllerOnDesk, TheInitialStepFollowsTheEnvironmentAndTheWelcomedDefault) {
    struct Case {
        std::map<std::string, std::string> vars;
        bool welcomed;
        SetupStep step;
    };
    const std::string data = "/tmp/quendal-ignored";
    const std::vector<Case> cases{
        {{{"KVT_DEBUG_WINDOW", "1"}}, false, SetupStep::complete},
        {{{"KVT_DEBUG_WINDOW", "1"}, {"QUENDAL_PAGE", "recipes"}}, false, SetupStep::complete},
        {{{"KVT_DEBUG_WINDOW", "1"}, {"QUENDAL_PAGE", "setup"}}, false, SetupStep::gear},
        {{{"KVT_DEBUG_WINDOW", "1"}, {"QUENDAL_PAGE", "setup"}}, true, SetupStep::complete},
        {{{"KVT_DEBUG_WINDOW", "1"}, {"QUENDAL_PAGE", "setup"}, {"QUENDAL_DATA_DIR", data}}, true, SetupStep::gear},
        {{{"KVT_DEBUG_WINDOW", "0"}}, true, SetupStep::complete},
        {{{"QUENDAL_DATA_DIR", data}}, true, SetupStep::gear},
        {{}, false, SetupStep::gear},
        {{}, true, SetupStep::complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        std::filesystem::remove(dir / "onboarding.json");
        defaults->set(SetupController::welcomedKey, support::JSONValue(c.welcomed));
        configureDesk(c.vars);
        make();
        EXPECT_EQ(setup->step(), c.step);
        EXPECT_FALSE(setup->canAutoSwitch()); // auditing until the launch has run
    }
    // A stored progress wins over every rule.
    store(SetupProgress(SetupStep::taste));
    configureDesk({{"KVT_DEBUG_WINDOW", "1"}});
    make();
    EXPECT_EQ(setup->step(), SetupStep::taste);
}

// A stored open flow returns to its page, stops working, opens the guide and skips the check
// after an update; a flow put aside lets that check run.
TEST_F(SetupControllerOnDesk, AStoredOpenFlowOpensTheGuideAndSkipsTheCheckAfterAnUpdate) {
    configureDesk();
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    p.permissionFlow = flowAt(Permission::accessibility, PermissionFlow::Stage::working, false, "recipes");
    store(p);
    make();
    setup->beginLaunch();
    setup->beginLaunch(); // once per run
    EXPECT_EQ(pagesSet, std::vector<std::string>{"recipes"});
    EXPECT_EQ(Shared::nav().page(), AppPage::recipes());
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting);
    EXPECT_EQ(guideShown, 1);
    EXPECT_FALSE(setup->auditing());
    EXPECT_FALSE(setup->canAutoSwitch()); // the open flow holds switching back
    EXPECT_EQ(setup->progress().build, "40");
    expectSaved();

    p.permissionFlow = flowAt(Permission::accessibility, PermissionFlow::Stage::waiting, true, "no-such-page");
    store(p);
    pagesSet.clear();
    make();
    setup->beginLaunch();
    EXPECT_TRUE(pagesSet.empty()); // a page that is not there leaves the navigation alone
    EXPECT_EQ(guideShown, 1);
    EXPECT_TRUE(setup->auditing());
    settle(10);
    EXPECT_FALSE(setup->auditing());
    EXPECT_EQ(setup->progress().build, "41"); // the check stamps the running build
    expectSaved();
}

// The running build "0" is never checked; the same build is not checked twice; before the
// setup is complete every launch forgets the grants proven by test.
TEST_F(SetupControllerOnDesk, BuildZeroIsNeverCheckedAndAnUnfinishedSetupForgetsTestedGrants) {
    configureDesk();
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    store(p);
    build = "0";
    make();
    setup->beginLaunch();
    EXPECT_FALSE(setup->auditing());
    EXPECT_EQ(stored().build, "40");

    build = "40";
    make();
    setup->beginLaunch();
    EXPECT_FALSE(setup->auditing());
    EXPECT_TRUE(setup->canAutoSwitch());

    SetupProgress q(SetupStep::permissions);
    q.grantedByTest = {Permission::systemAudio};
    store(q);
    make();
    EXPECT_EQ(setup->progress().grantedByTest, std::set<Permission>{Permission::systemAudio});
    setup->beginLaunch();
    EXPECT_TRUE(setup->progress().grantedByTest.empty());
    EXPECT_TRUE(stored().grantedByTest.empty());
    EXPECT_FALSE(setup->auditing());
}

// The walk for accessibility: the settings link and the guide beside it, no completion until
// the database holds the grant, then the order-up step and back to the app.
TEST_F(SetupControllerOnDesk, AccessibilityIsAskedInSettingsAndCompletesOnceGranted) {
    configureDesk();
    atPermissions({Feature::windows});
    setup->beginLaunch();
    EXPECT_EQ(setup->grants(), std::vector<Permission>{Permission::accessibility});
    setup->presentPermission(Permission::accessibility, false, true, false);
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::prepare);
    EXPECT_EQ(guideShown, 1);
    setup->continuePermissionAssistant();
    EXPECT_TRUE(setup->working());
    setup->presentPermission(Permission::camera, false, true, true); // dropped while working
    settle();
    EXPECT_FALSE(setup->working());
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::accessibility);
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting);
    EXPECT_EQ(setup->progress().askingAgain, Permission::accessibility);
    EXPECT_EQ(urls, std::vector<std::string>{quendalkit::settingsURL(Permission::accessibility)});
    EXPECT_EQ(placedBeside, 1);
    expectSaved();

    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting);
    grant(pm::Grant::accessibility);
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
    EXPECT_FALSE(setup->progress().askingAgain);
    EXPECT_TRUE(setup->progress().renewedGrants.contains(Permission::accessibility));
    expectSaved();

    setup->finishPermissionAssistant();
    EXPECT_FALSE(setup->progress().permissionFlow);
    EXPECT_EQ(setup->step(), SetupStep::orderUp);
    EXPECT_EQ(guideEnded, std::vector<bool>{true});
    expectSaved();
}

// An unfinished flow is resumed, not replaced; a ready one is replaced; replace true always
// starts afresh.
TEST_F(SetupControllerOnDesk, AnOpenFlowIsResumedAndAReadyOneReplaced) {
    configureDesk();
    SetupProgress p(SetupStep::permissions);
    p.selected = {Feature::windows, Feature::remap};
    p.permissionFlow = flowAt(Permission::accessibility, PermissionFlow::Stage::waiting, true, "features");
    store(p);
    make();
    setup->presentPermission(Permission::inputMonitoring, false, true, false);
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::accessibility);
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting);
    EXPECT_FALSE(setup->progress().permissionFlow->suspended);
    expectSaved();

    setup->presentPermission(Permission::inputMonitoring, true, false, true);
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::inputMonitoring);
    EXPECT_TRUE(setup->progress().permissionFlow->repair);
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::prepare);
    expectSaved();

    grant(pm::Grant::accessibility);
    SetupProgress r = setup->progress();
    r.permissionFlow = flowAt(Permission::accessibility, PermissionFlow::Stage::waiting, false, "features");
    setup->setProgress(r);
    setup->pollPermissionAssistant();
    ASSERT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
    setup->presentPermission(Permission::inputMonitoring, false, true, false);
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::inputMonitoring);
    expectSaved();
}

// Input monitoring asked while not granted stays ungranted after the switch is turned on, until
// a relaunch; the restart is then needed.
TEST_F(SetupControllerOnDesk, InputMonitoringStaysUngrantedUntilTheRelaunch) {
    configureDesk();
    atPermissions({Feature::remap});
    grant(pm::Grant::accessibility);
    setup->presentPermission(Permission::inputMonitoring, false, true, false);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_TRUE(setup->inputRestartRequested());
    EXPECT_EQ(urls, std::vector<std::string>{quendalkit::settingsURL(Permission::inputMonitoring)});
    EXPECT_FALSE(setup->needsPermissionRestart());
    grant(pm::Grant::inputMonitoring);
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->states().at(Permission::inputMonitoring), PermissionStatus::granted);
    EXPECT_FALSE(setup->isGranted(Permission::inputMonitoring));
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting);
    EXPECT_TRUE(setup->needsPermissionRestart());

    // A shell that cannot start leaves the app running with the note; one that starts gets the
    // script unchanged, its name, the pid and the bundle, and the app quits.
    procs->install("/bin/sh", [](const std::vector<std::string>&) {
        return std::shared_ptr<platform::processes::ChildProcess>();
    });
    setup->restartForPermission();
    EXPECT_EQ(setup->note(), std::optional<std::string>(SetupController::relaunchFailedNote));
    EXPECT_EQ(quits, 0);
    procs->install("/bin/sh", [](const std::vector<std::string>&) {
        return platform::processes::simulatedProcess(runtime::seconds(1), 0);
    });
    setup->restartForPermission();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(leavings, 2);
    const std::vector<std::string> args{
        "-c", "while /bin/kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$2\"", "norvane-reopen",
        "4242", "/Applications/Norvane.app"};
    ASSERT_EQ(procs->starts().size(), 2u);
    EXPECT_EQ(procs->starts().back(), (platform::processes::SimulatedChildProcesses::Start{
                                          "/bin/sh", args, platform::processes::Output::inherited}))
        << "the reopened app writes where this one did";

    // The next start (a new controller) resumes the flow, and the grant now counts.
    make();
    setup->beginLaunch();
    EXPECT_EQ(guideShown, 2);
    setup->pollPermissionAssistant();
    EXPECT_TRUE(setup->isGranted(Permission::inputMonitoring));
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
    expectSaved();
}

// The camera's first request is the system prompt; once answered, the settings link.
TEST_F(SetupControllerOnDesk, TheCameraPromptsFirstAndThenOpensSettings) {
    configureDesk();
    atPermissions({Feature::display});
    setup->presentPermission(Permission::camera, false, false, false);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_EQ(prompts, std::vector<Permission>{Permission::camera});
    EXPECT_TRUE(urls.empty());
    // The test desk's simulated user denies the prompt.
    setup->presentPermission(Permission::camera, false, false, true);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(urls, std::vector<std::string>{quendalkit::settingsURL(Permission::camera)});
}

// System audio: the capture starts so the system asks; a grant alone moves to the chime check;
// only a processed peak above 0.0003 completes; a silent chime ends with its note after 8 s.
TEST_F(SetupControllerOnDesk, SystemAudioCompletesOnlyWhenTheChimeIsHeard) {
    configureDesk();
    atPermissions({Feature::audio});
    auto& audio = Shared::audio();
    setup->presentPermission(Permission::systemAudio, false, true, false);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_TRUE(audio.testingEQ);
    EXPECT_TRUE(urls.empty());
    grant(pm::Grant::systemAudioRecording);
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::checkAudio);

    setup->runAssistantAudioCheck();
    EXPECT_TRUE(setup->audioCheckRunning());
    settle(7.9);
    EXPECT_TRUE(setup->audioCheckRunning());
    EXPECT_FALSE(setup->note());
    settle(0.2);
    EXPECT_FALSE(setup->audioCheckRunning());
    EXPECT_EQ(setup->note(), std::optional<std::string>(SetupController::chimeMissedNote));
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::checkAudio);

    setup->runAssistantAudioCheck();
    EXPECT_FALSE(setup->note());
    audio.processedPeak = 0.0003f;
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::checkAudio);
    audio.processedPeak = 0.0004f;
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
    EXPECT_TRUE(setup->progress().grantedByTest.contains(Permission::systemAudio));
    EXPECT_FALSE(setup->audioCheckRunning());
    settle(10);
    EXPECT_FALSE(setup->note()); // the completed check's deadline was cancelled
    expectSaved();
}

// Paste on a system that asks on each read: one read raises the prompt; otherwise settings.
TEST_F(SetupControllerOnDesk, PasteIsAskedByOneReadOrInSettings) {
    configureDesk();
    atPermissions({Feature::clipboard});
    pasteAsks = true;
    setup->presentPermission(Permission::paste, false, true, false);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_EQ(pasteReads, 1);
    EXPECT_TRUE(urls.empty());
    pasteAsks = false;
    setup->presentPermission(Permission::paste, false, true, true);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_EQ(pasteReads, 1);
    EXPECT_EQ(urls, std::vector<std::string>{quendalkit::settingsURL(Permission::paste)});
}

// A repair resets the own grant first; a reset that fails while the grant still reads granted
// leaves the note until the switch reads off, and the note goes then.
TEST_F(SetupControllerOnDesk, ARepairResetsFirstAndAFailedResetWaitsForTheSwitchOff) {
    configureDesk();
    atPermissions({Feature::windows});
    grant(pm::Grant::accessibility);
    resetter->answer = false;
    setup->presentPermission(Permission::accessibility, true, true, true);
    setup->continuePermissionAssistant();
    settle(0.5);
    EXPECT_TRUE(setup->working());
    settle(1);
    EXPECT_FALSE(setup->working());
    EXPECT_EQ(resetter->calls, 1);
    EXPECT_EQ(setup->progress().resetAttempts.at(Permission::accessibility), 1);
    EXPECT_EQ(setup->note(), std::optional<std::string>(SetupController::couldNotClearNote));
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::waiting); // still the old grant
    grant(pm::Grant::accessibility, pm::GrantState::denied);
    setup->pollPermissionAssistant();
    EXPECT_FALSE(setup->waitingForSwitchOff());
    EXPECT_FALSE(setup->note()) << "the old grant is cleared once its switch reads off";
    grant(pm::Grant::accessibility);
    setup->pollPermissionAssistant();
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
    EXPECT_FALSE(setup->note()) << "ready, with nothing left to do";

    // A reset that works clears the note; a paste repair never calls the resetter.
    resetter->answer = true;
    setup->presentPermission(Permission::accessibility, true, true, true);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_FALSE(setup->note());
    EXPECT_EQ(resetter->calls, 2);
    EXPECT_FALSE(setup->canReset(Permission::accessibility)); // two attempts used
    SetupProgress p = setup->progress();
    p.grantedByTest = {Permission::paste};
    setup->setProgress(p);
    setup->presentPermission(Permission::paste, true, true, true);
    setup->continuePermissionAssistant();
    settle();
    EXPECT_EQ(resetter->calls, 2);
    EXPECT_FALSE(setup->progress().grantedByTest.contains(Permission::paste));
    expectSaved();
}

// A flow skipped while its reset runs stays skipped: the request only clears `working`.
TEST_F(SetupControllerOnDesk, AFlowSkippedDuringItsResetDoesNotComeBack) {
    configureDesk();
    atPermissions({Feature::windows, Feature::remap});
    setup->presentPermission(Permission::accessibility, true, true, true);
    setup->continuePermissionAssistant();
    settle(0.5);
    ASSERT_TRUE(setup->working());
    setup->skip(Permission::accessibility);
    EXPECT_FALSE(setup->progress().permissionFlow);
    settle(2);
    EXPECT_FALSE(setup->working());
    EXPECT_FALSE(setup->progress().permissionFlow);
    EXPECT_TRUE(setup->progress().skipped.contains(Permission::accessibility)); // not taken back
    EXPECT_FALSE(setup->progress().askingAgain);
    EXPECT_TRUE(urls.empty()); // nothing opened for a flow that is gone
    expectSaved();
}

// Skipping parks every user of the grant with its earlier grants; parking keeps the finding;
// parked features join the renewal only once setup is complete; resuming them.
TEST_F(SetupControllerOnDesk, SkipParkPrepareAndContinueParked) {
    configureDesk();
    atPermissions({Feature::windows, Feature::remap});
    setup->presentPermission(Permission::camera, false, false, false);
    SetupProgress p = setup->progress();
    p.parked[Feature::remap] = {TasteResult::parked, {Permission::inputMonitoring}, "x"};
    p.askingAgain = Permission::accessibility;
    setup->setProgress(p);
    setup->skip(Permission::accessibility);
    EXPECT_FALSE(setup->progress().permissionFlow); // a flow for another grant goes too
    EXPECT_FALSE(setup->progress().askingAgain);
    EXPECT_EQ(setup->progress().parked.at(Feature::windows),
              (TasteFinding{TasteResult::parked,
                            {Permission::accessibility},
                            "Waiting for Accessibility. Your settings are kept."}));
    EXPECT_EQ(setup->progress().parked.at(Feature::remap),
              (TasteFinding{TasteResult::parked,
                            {Permission::accessibility, Permission::inputMonitoring},
                            "Waiting for Accessibility, Input Monitoring. Your settings are kept."}));
    expectSaved();

    setup->park(Feature::display); // no finding: nothing
    EXPECT_FALSE(setup->progress().parked.contains(Feature::display));
    p = setup->progress();
    p.findings[Feature::display] = {TasteResult::notWorking, {}, "No external display answered a brightness read."};
    setup->setProgress(p);
    setup->park(Feature::display);
    EXPECT_EQ(setup->progress().parked.at(Feature::display).detail,
              "No external display answered a brightness read. Your settings are kept.");
    EXPECT_TRUE(setup->progress().findings.contains(Feature::display));

    const SetupProgress before = setup->progress();
    EXPECT_FALSE(setup->prepareParkedTargets(Permission::accessibility)); // not complete yet
    EXPECT_EQ(setup->progress(), before);

    // Setup complete; windows and remap enabled and parked.
    p = setup->progress();
    p.step = SetupStep::complete;
    setup->setProgress(p);
    Shared::features().setEnabled({Feature::windows, Feature::remap, Feature::display});
    EXPECT_EQ(setup->parkedFeatures(), (std::vector<Feature>{Feature::display, Feature::windows, Feature::remap}));
    EXPECT_FALSE(setup->prepareParkedTargets(Permission::camera));
    EXPECT_TRUE(setup->prepareParkedTargets(Permission::inputMonitoring));
    EXPECT_EQ(setup->progress().renewal, std::set<Feature>{Feature::remap});
    EXPECT_TRUE(setup->progress().renewalStarted);
    EXPECT_TRUE(setup->renewalVisible());
    EXPECT_EQ(setup->grants(), (std::vector<Permission>{Permission::accessibility, Permission::inputMonitoring}));
    expectSaved();

    // The same renewal keeps its state; another one starts over.
    p = setup->progress();
    p.skipped = {Permission::camera};
    setup->setProgress(p);
    setup->continueParked(std::set<Feature>{Feature::remap});
    EXPECT_TRUE(setup->progress().renewalStarted);
    EXPECT_EQ(setup->progress().skipped, std::set<Permission>{Permission::camera});
    EXPECT_EQ(windowsShown, 1);
    setup->continueParked();
    EXPECT_EQ(setup->progress().renewal, (std::set<Feature>{Feature::display, Feature::windows, Feature::remap}));
    EXPECT_FALSE(setup->progress().renewalStarted);
    EXPECT_TRUE(setup->progress().skipped.empty());
    EXPECT_EQ(windowsShown, 2);
    expectSaved();
}

namespace {

// A probe that answers after `delay` with what the table says (works by default), noting each
// feature it was asked about; with `silent` it never answers.
class RecordingTestProbe final : public quendalkit::TasteProbing {
  public:
    std::vector<Feature> asked;
    std::map<Feature, TasteFinding> answers;
    double delay = 1;
    bool silent = false;
    runtime::Task<TasteFinding> tryFeature(Feature feature, quendalkit::TasteMode) override {
        asked.push_back(feature);
        co_await runtime::sleepFor(runtime::seconds(silent ? 3600 : delay));
        auto it = answers.find(feature);
        co_return it == answers.end() ? TasteFinding{TasteResult::works, {}, "fine"} : it->second;
    }
};

struct SetupChecksRun : SetupControllerOnDesk {
    std::shared_ptr<RecordingTestProbe> probe = std::make_shared<RecordingTestProbe>();
    bool keyAndActive = true;
    int gearReads = 0, applies = 0;
    std::vector<std::string> appliedNames;
    void makeWithProbe() {
        auto s = wiring::setupServices(*shellRun);
        s.build = [this] { return build; };
        s.probe = probe;
        s.resetter = resetter;
        s.guide.show = [this] { ++guideShown; };
        s.shell.setPage = [this](AppPage p) { pagesSet.push_back(p.storageName()); };
        s.shell.showWindow = [this](std::optional<AppPage>, bool) { ++windowsShown; };
        s.shell.windowKeyAndAppActive = [this] { return keyAndActive; };
        s.shell.endPermissionGuide = [this](bool back) { guideEnded.push_back(back); };
        s.places.openURL = [this](const std::string& u) { urls.push_back(u); };
        auto read = s.readGear;
        s.readGear = [this, read]() -> runtime::Task<void> {
            ++gearReads;
            co_await runtime::sleepFor(runtime::seconds(0.5));
            if (read) co_await read();
        };
        auto apply = s.applyPlan;
        s.applyPlan = [this, apply](const quendalkit::StarterPlan& plan, const std::set<std::string>& accepted,
                                    const std::string& name) {
            ++applies;
            appliedNames.push_back(name);
            apply(plan, accepted, name);
        };
        setup = SetupController::make(std::move(s));
    }
};

} // namespace

// A known-working, unparked feature is not checked again unless forced; a parked one is.
TEST_F(SetupChecksRun, RunTasteSkipsWorkingFeaturesUnlessForcedAndChecksParkedOnes) {
    configureDesk();
    grant(pm::Grant::accessibility);
    SetupProgress p(SetupStep::taste);
    p.selected = {Feature::display, Feature::windows};
    p.findings[Feature::display] = {TasteResult::works, {}, "ok"};
    p.findings[Feature::windows] = {TasteResult::works, {}, "ok"};
    p.parked[Feature::windows] = {TasteResult::parked, {Permission::accessibility}, "Waiting for Accessibility."};
    store(p);
    makeWithProbe();
    setup->showTaste();
    EXPECT_TRUE(setup->checking());
    EXPECT_EQ(setup->diagnosticTargets(), (std::set<Feature>{Feature::display, Feature::windows}));
    settle(5);
    EXPECT_EQ(probe->asked, std::vector<Feature>{Feature::windows});
    EXPECT_FALSE(setup->checking());
    EXPECT_FALSE(setup->progress().parked.contains(Feature::windows)); // found working: unparked
    expectSaved();

    probe->asked.clear();
    setup->runTaste(true);
    settle(5);
    EXPECT_EQ(probe->asked, (std::vector<Feature>{Feature::display, Feature::windows}));
}

// A cancel mid-check records nothing; a run that was cancelled and overtaken cannot clear the
// newer run's `checking`.
TEST_F(SetupChecksRun, ACancelledOrOvertakenRunWritesNothing) {
    configureDesk();
    SetupProgress p(SetupStep::taste);
    p.selected = {Feature::display};
    store(p);
    makeWithProbe();
    probe->answers[Feature::display] = {TasteResult::notWorking, {}, "No external display answered a brightness read."};
    setup->showTaste();
    settle(0.5);
    EXPECT_EQ(setup->trying(), Feature::display);
    setup->cancelTaste();
    EXPECT_FALSE(setup->checking());
    EXPECT_FALSE(setup->trying());
    settle(5);
    EXPECT_FALSE(setup->progress().findings.contains(Feature::display));

    probe->delay = 2;
    setup->runTaste(true);
    settle(0.5);
    setup->cancelTaste();
    setup->runTaste(true); // the newer run starts while the old check is still in flight
    settle(1.8);           // the old check would have answered by now
    EXPECT_TRUE(setup->checking());
    settle(1);
    EXPECT_FALSE(setup->checking());
    EXPECT_EQ(setup->progress().findings.at(Feature::display).result, TasteResult::notWorking);
    expectSaved();
}

// The check after an update leaves out parked and switched-off features, stops at 6 s, and
// parks what a revoked grant stopped; the renewal then waits a second and a key window.
TEST_F(SetupChecksRun, TheCheckAfterAnUpdateParksWhatARevokedGrantStopped) {
    configureDesk();
    Shared::features().setEnabled(
        {Feature::display, Feature::windows, Feature::clipboard, Feature::remap, Feature::audio, Feature::microphone});
    auto clip = Shared::clipboard().settings();
    clip.enabled = false;
    Shared::clipboard().setSettings(clip);
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    p.parked[Feature::display] = {TasteResult::parked, {Permission::camera}, "Waiting for Camera."};
    store(p);
    grant(pm::Grant::accessibility, pm::GrantState::denied);
    grant(pm::Grant::inputMonitoring);
    makeWithProbe();
    setup->beginLaunch();
    EXPECT_TRUE(setup->auditing());
    settle(5);
    EXPECT_FALSE(setup->auditing());
    // windows and remap are not working for the revoked grant without probing; audio was probed.
    EXPECT_EQ(probe->asked, std::vector<Feature>{Feature::audio});
    EXPECT_EQ(setup->progress().build, "41");
    EXPECT_EQ(setup->progress().renewal, (std::set<Feature>{Feature::windows, Feature::remap}));
    EXPECT_TRUE(setup->progress().parked.contains(Feature::windows));
    EXPECT_TRUE(setup->progress().parked.contains(Feature::remap));
    EXPECT_TRUE(setup->renewalVisible());
    EXPECT_EQ(windowsShown, 1);
    expectSaved();

    // The renewal ignores a click in the first second, and one without a key window.
    keyAndActive = false;
    setup->renew();
    EXPECT_FALSE(setup->progress().renewalStarted);
    keyAndActive = true;
    setup->renew();
    EXPECT_TRUE(setup->progress().renewalStarted);
    EXPECT_EQ(setup->progress().permissionFlow->permission, Permission::accessibility);

    // Once the grant is given again, both features come back and the renewal ends.
    setup->continuePermissionAssistant();
    settle();
    grant(pm::Grant::accessibility);
    setup->pollPermissionAssistant();
    setup->finishPermissionAssistant();
    EXPECT_EQ(guideEnded, std::vector<bool>{true});
    EXPECT_TRUE(setup->progress().renewal.empty());
    EXPECT_FALSE(setup->renewalVisible());
    EXPECT_FALSE(setup->progress().parked.contains(Feature::windows));
    expectSaved();
}

// A renew within a second of the check showing the renewal does nothing.
TEST_F(SetupChecksRun, RenewWithinASecondOfTheCheckIsIgnored) {
    configureDesk();
    Shared::features().setEnabled({Feature::windows});
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    store(p);
    grant(pm::Grant::accessibility, pm::GrantState::denied);
    makeWithProbe();
    setup->beginLaunch();
    rt.advance(runtime::seconds(0.01));
    ASSERT_TRUE(setup->renewalVisible());
    setup->renew();
    EXPECT_FALSE(setup->progress().renewalStarted);
    settle(1.0);
    setup->renew();
    EXPECT_TRUE(setup->progress().renewalStarted);
}

// An update check that does not finish in 6 s is reported incomplete for this build.
TEST_F(SetupChecksRun, TheCheckAfterAnUpdateEndsAtSixSeconds) {
    configureDesk();
    Shared::features().setEnabled({Feature::display});
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    store(p);
    probe->silent = true;
    makeWithProbe();
    setup->beginLaunch();
    settle(5.9);
    EXPECT_TRUE(setup->auditing());
    settle(0.2);
    EXPECT_FALSE(setup->auditing());
    EXPECT_TRUE(setup->updateCheckIncomplete());
    EXPECT_TRUE(setup->canAutoSwitch());
}

// Two quick scans run once; applying twice makes one recipe; a taken name gives the next one;
// finishing stamps the build.
TEST_F(SetupChecksRun, GearAndRecipeSteps) {
    configureDesk();
    store(SetupProgress(SetupStep::gear));
    makeWithProbe();
    setup->scanGear();
    setup->scanGear();
    EXPECT_TRUE(setup->working());
    settle(3);
    EXPECT_FALSE(setup->working());
    EXPECT_EQ(gearReads, 1);
    ASSERT_TRUE(setup->progress().scan);
    const auto plan = quendalkit::StarterRecipes::plan(*setup->progress().scan, true);
    ASSERT_FALSE(plan.lines.empty());
    std::set<std::string> defaults;
    for (const auto& l : plan.lines)
        if (l.on) defaults.insert(l.id);
    EXPECT_EQ(setup->progress().accepted, defaults);
    expectSaved();

    // A name already taken by a recipe: the starter gets the next one.
    Shared::recipes().create(plan.name, "desktopcomputer", {"windows"});
    setup->showRecipe();
    setup->applyRecipe();
    EXPECT_EQ(setup->step(), SetupStep::permissions);
    EXPECT_EQ(setup->progress().recipeName, plan.name + " 2");
    EXPECT_EQ(appliedNames, std::vector<std::string>({plan.name + " 2"}));
    setup->showRecipe();
    setup->applyRecipe();
    EXPECT_EQ(applies, 1);
    std::size_t named = 0;
    for (const auto& r : Shared::recipes().recipes()) named += r.name == plan.name + " 2";
    EXPECT_EQ(named, 1u);
    expectSaved();

    setup->finishSetup(AppPage::recipes());
    EXPECT_EQ(setup->step(), SetupStep::complete);
    EXPECT_EQ(setup->progress().build, "41");
    EXPECT_EQ(pagesSet.back(), "recipes");
    makeWithProbe();
    setup->beginLaunch();
    EXPECT_FALSE(setup->auditing()); // the same build: no check
    expectSaved();
}

namespace {
using SetupSaves = SetupChecksRun;
}

// A whole first run, action by action: after each one the stored file equals the progress the
// controller holds.
TEST_F(SetupSaves, AfterEachActionTheFileEqualsTheLiveProgress) {
    configureDesk();
    store(SetupProgress(SetupStep::gear));
    makeWithProbe();
    const auto same = [this](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(stored(), setup->progress());
    };
    setup->beginLaunch();
    same("launch");
    setup->scanGear();
    settle(3);
    same("scanGear");
    ASSERT_TRUE(setup->progress().scan);
    const auto plan = quendalkit::StarterRecipes::plan(*setup->progress().scan, true);
    ASSERT_FALSE(plan.lines.empty());
    setup->choose(plan.lines.front().id, false);
    same("choose off");
    setup->choose("no-such-line", true);
    same("choose unknown");
    setup->showRecipe();
    same("showRecipe");
    setup->applyRecipe();
    same("applyRecipe");
    setup->presentPermission(Permission::accessibility, false, true, false);
    same("presentPermission");
    setup->continuePermissionAssistant();
    same("continue");
    settle();
    same("request");
    grant(pm::Grant::accessibility);
    setup->pollPermissionAssistant();
    same("poll");
    setup->finishPermissionAssistant();
    same("finishPermissionAssistant");
    setup->skip(Permission::inputMonitoring);
    same("skip");
    setup->showTaste();
    same("showTaste");
    settle(20);
    same("checks done");
    setup->finishTaste();
    same("finishTaste");
    setup->finishSetup(AppPage::recipes());
    same("finishSetup");
    EXPECT_EQ(stored().step, SetupStep::complete);
}

// The driver's flow installs the virtual-microphone driver and shows the installer's message.
TEST_F(SetupControllerOnDesk, TheDriverFlowInstallsTheDriver) {
    configureDesk();
    atPermissions({Feature::microphone});
    auto& audio = Shared::audio();
    ASSERT_FALSE(audio.driverInstalled.get());
    setup->presentPermission(Permission::micDriver, false, true, false);
    setup->continuePermissionAssistant();
    settle(5);
    EXPECT_TRUE(urls.empty());
    EXPECT_TRUE(audio.driverInstalled.get());
    EXPECT_EQ(setup->note(), audio.installMessage.get());
    settle(2);
    setup->pollPermissionAssistant();
    EXPECT_TRUE(setup->isGranted(Permission::micDriver));
    EXPECT_EQ(setup->progress().permissionFlow->stage(), PermissionFlow::Stage::ready);
}

// Remap's own switch off keeps it out of the check after an update: a revoked accessibility
// grant parks window management, never remap.
TEST_F(SetupChecksRun, TheCheckAfterAnUpdateLeavesOutRemapWhileItsSwitchIsOff) {
    configureDesk();
    Shared::features().setEnabled({Feature::windows, Feature::remap});
    auto input = Shared::input().settings.get();
    input.enabled = false;
    Shared::input().settings.set(input);
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    store(p);
    grant(pm::Grant::accessibility, pm::GrantState::denied);
    makeWithProbe();
    setup->beginLaunch();
    settle(5);
    EXPECT_FALSE(setup->auditing());
    EXPECT_EQ(setup->progress().renewal, std::set<Feature>{Feature::windows});
    EXPECT_TRUE(setup->progress().parked.contains(Feature::windows));
    EXPECT_FALSE(setup->progress().parked.contains(Feature::remap));
    EXPECT_FALSE(setup->progress().findings.contains(Feature::remap));
    expectSaved();
}

// A renewal of features kept waiting for a grant that is back meanwhile ends at the first
// click, through the end of the permissions step: no assistant, the features unparked, the
// renewal gone.
TEST_F(SetupChecksRun, RenewWithEveryGrantBackEndsTheRenewalAtOnce) {
    configureDesk();
    Shared::features().setEnabled({Feature::windows});
    SetupProgress p(SetupStep::complete);
    p.build = build;
    p.renewal = {Feature::windows};
    p.parked[Feature::windows] = {TasteResult::parked, {Permission::accessibility}, "Waiting for Accessibility."};
    store(p);
    grant(pm::Grant::accessibility);
    makeWithProbe();
    setup->beginLaunch();
    settle(2);
    ASSERT_EQ(setup->progress().renewal, std::set<Feature>{Feature::windows});
    setup->renew();
    EXPECT_FALSE(setup->progress().permissionFlow);
    EXPECT_EQ(guideShown, 0);
    EXPECT_TRUE(setup->progress().renewal.empty());
    EXPECT_FALSE(setup->progress().renewalStarted);
    EXPECT_FALSE(setup->progress().parked.contains(Feature::windows));
    EXPECT_FALSE(setup->renewalVisible());
    EXPECT_FALSE(setup->tasteStarted());
    expectSaved();
}

// Observers hear each change of the published state, also one made by a task as it ends, and
// nothing from an action that changes nothing.
TEST_F(SetupChecksRun, ObserversHearEveryChangeAndNothingElse) {
    configureDesk();
    Shared::features().setEnabled({Feature::windows});
    SetupProgress p(SetupStep::complete);
    p.build = "40";
    store(p);
    grant(pm::Grant::accessibility, pm::GrantState::denied);
    makeWithProbe();
    int heard = 0;
    auto subscription = setup->objectChanged.connect([&] { ++heard; });
    setup->beginLaunch();
    EXPECT_GT(heard, 0); // the grants read
    const int beforeAudit = heard;
    settle(2);
    EXPECT_GT(heard, beforeAudit); // the audit's findings and `auditing` off
    EXPECT_FALSE(setup->auditing());

    const int before = heard;
    keyAndActive = false;
    setup->renew(); // ignored: nothing changes
    setup->cancelTaste();
    setup->refreshGrants();
    EXPECT_EQ(heard, before);

    setup->skip(Permission::camera);
    EXPECT_GT(heard, before);
    const int afterSkip = heard;
    setup->showTaste();
    EXPECT_TRUE(setup->checking());
    EXPECT_GT(heard, afterSkip);
    const int running = heard;
    settle(3);
    EXPECT_FALSE(setup->checking());
    EXPECT_GT(heard, running); // the run's findings, then `checking` off
}

// The relaunch on this machine: the real /bin/sh runs the script as written and waits for the
// app's process to end; then the Mac's open (our program, which the desk's processes map the
// script's /usr/bin/open to) starts the program of the bundle at the path given, writing its
// output and errors where the app that asked for the relaunch wrote its own.
TEST_F(SetupControllerOnDesk, TheRelaunchWaitsForTheAppThenOpenStartsTheBundle) {
    configureDesk();
    const std::filesystem::path root = Shared::demoMac().root;
    const std::filesystem::path opened = dir / "opened", program = dir / "next-build";
    ASSERT_EQ(::mkfifo(opened.c_str(), 0600), 0);
    std::ofstream(program)
        << "#!/bin/sh\n"
           "if /bin/kill -0 \"$QUENDAL_TEST_WATCHED\" 2>/dev/null; then state=early; else state=after; fi\n"
           "echo \"output of the next run\"\n"
           "echo \"an error of the next run\" >&2\n"
           "echo \"$state $0\" > \"$QUENDAL_TEST_OPENED\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_TRUE(AppBundle::place(root, {"gg.varn.quendal", "/Applications/Norvane.app", "1.0", "42"}, program));

    // The app's process stands in as a sleeper this test ends.
    pid_t app = 0;
    std::vector<char*> argv{const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
    ASSERT_EQ(::posix_spawn(&app, "/bin/sleep", nullptr, nullptr, argv.data(), environ), 0);
    ::setenv("QUENDAL_TEST_WATCHED", std::to_string(app).c_str(), 1);
    ::setenv("QUENDAL_TEST_OPENED", opened.c_str(), 1);
    appPid = app;
    realProcesses = true;
    make();
    // This process writes to a file of the test's while it asks for the relaunch.
    const std::filesystem::path written = dir / "written";
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
    const int into = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    ::dup2(into, STDOUT_FILENO);
    ::dup2(into, STDERR_FILENO);
    ::close(into);
    const bool relaunched = setup->relaunch();
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_TRUE(relaunched);
    EXPECT_EQ(quits, 1);
    const auto starts = Shared::demoMac().processes->starts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), (platform::processes::SimulatedChildProcesses::Start{
                                 "/bin/sh",
                                 {"-c", SetupController::relaunchScript, "norvane-reopen", std::to_string(app),
                                  "/Applications/Norvane.app"},
                                 platform::processes::Output::inherited}));

    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    // Waits for the bundle's program to report (a bound, not a timing: it fails only if it never does).
    const int fd = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string line;
    for (int polls = 0; polls < 600 && line.find('\n') == std::string::npos; ++polls) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ::unsetenv("QUENDAL_TEST_WATCHED");
    ::unsetenv("QUENDAL_TEST_OPENED");
    EXPECT_EQ(line, "after " + (root / "Applications/Norvane.app/Contents/MacOS/Norvane").string() + "\n");
    std::ifstream output(written);
    std::stringstream text;
    text << output.rdbuf();
    EXPECT_EQ(text.str(), "output of the next run\nan error of the next run\n");
}

// A newer build put in place on the Mac's disk is this launch's build at the next start, so the
// check after an update runs; the bundle keeps its program.
TEST_F(SetupChecksRun, ANewerBuildPutInPlaceIsCheckedAtTheNextStart) {
    configureDesk();
    const std::filesystem::path root = Shared::demoMac().root;
    const auto program = dir / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    const auto built = platform::system::installMainBundle(
        platform::system::MainBundle{"gg.varn.quendal", "/Applications/Norvane.app", "1.0", "41"});
    EXPECT_EQ(AppBundle::useOnDisk(root, program).version,
              std::optional<std::string>("41")); // nothing there: the running one is placed
    EXPECT_EQ(AppBundle::placeNewerBuild(root), std::optional<std::string>("42"));
    auto onDisk = AppBundle::read(root, "/Applications/Norvane.app");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->version, std::optional<std::string>("42"));
    EXPECT_EQ(onDisk->shortVersion, std::optional<std::string>("1.0"));
    EXPECT_EQ(std::filesystem::read_symlink(root / "Applications/Norvane.app/Contents/MacOS/Norvane"), program);

    // The launch runs as the bundle it found there.
    build = seams::AppVersion::of(AppBundle::useOnDisk(root, program)).build;
    EXPECT_EQ(build, "42");
    platform::system::installMainBundle(built);

    Shared::features().setEnabled({Feature::windows});
    SetupProgress p(SetupStep::complete);
    p.build = "41";
    store(p);
    grant(pm::Grant::accessibility);
    makeWithProbe();
    setup->beginLaunch();
    EXPECT_TRUE(setup->auditing());
    settle(3);
    EXPECT_EQ(probe->asked, std::vector<Feature>{Feature::windows});
    EXPECT_EQ(setup->progress().build, std::optional<std::string>("42"));
}
