// Onboarding's objects work on the Mac they are handed: beside the shell's own simulated Mac a
// second one is built in the same process, and what runs over the second reads and changes
// only the second.

#include "../ShellFixture.h"

#include "AudioCore/CoreAudioSystem.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

using namespace shell;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using quendalkit::TasteFinding;
using quendalkit::TasteMode;
using quendalkit::TasteResult;
namespace pm = platform::permissions;

namespace {

// A Mac of its own: no app running and no window, an empty HID bus, an audio system without
// devices, its own privacy database and tools.
struct SecondMac {
    std::filesystem::path root;
    std::shared_ptr<platform::system::SimulatedSystem> system = platform::system::SimulatedSystem::demo();
    std::shared_ptr<pm::SimulatedPermissions> permissions;
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<platform::accessibility::SimulatedWindowServer> windowServer =
        platform::accessibility::SimulatedWindowServer::make();
    std::shared_ptr<platform::pasteboard::SimulatedPasteboard> pasteboard =
        platform::pasteboard::SimulatedPasteboard::make();
    std::shared_ptr<platform::processes::SimulatedChildProcesses> processes =
        platform::processes::SimulatedChildProcesses::make();
    std::shared_ptr<platform::hid::SimulatedHIDService> hid = platform::hid::SimulatedHIDService::make();
    std::shared_ptr<audiocore::CoreAudioSystem> audio =
        audiocore::CoreAudioSystem::make(std::make_shared<platform::audio::SimulatedAudioHardware>());

    explicit SecondMac(const std::filesystem::path& folder) : root(folder / "Second Mac") {
        std::filesystem::create_directories(root);
        permissions = pm::SimulatedPermissions::open(root, "gg.varn.quendal");
        // Its player starts nothing real.
        processes->install("/usr/bin/afplay", [](const std::vector<std::string>&) { return nullptr; });
        auto d = system->describe();
        d.model = "Mac14,2";
        system->set(d);
    }
    MacServices services() const {
        MacServices mac;
        mac.system = system;
        mac.permissions = permissions;
        mac.workspace = workspace;
        mac.windowServer = windowServer;
        mac.pasteboard = pasteboard;
        mac.childProcesses = processes;
        mac.session = std::make_shared<platform::network::URLSession>(platform::network::URLSession::Configuration{});
        mac.hid = hid;
        return mac;
    }
};

struct OnboardingOnASecondMac : shelltest::ShellFixture {
    std::unique_ptr<SecondMac> second;
    void start() {
        configure();
        Shared::launch();
        rt.advance(runtime::seconds(2));
        second = std::make_unique<SecondMac>(dir);
    }
    TasteFinding tryOn(SetupChecks& checks, Feature f, TasteMode mode) {
        auto out = std::make_shared<std::optional<TasteFinding>>();
        runtime::spawn(rt.main(), checks.tryFeature(f, mode), [out](std::expected<TasteFinding, std::exception_ptr> r) {
            if (r) *out = *r;
        });
        rt.advance(runtime::seconds(10));
        EXPECT_TRUE(*out);
        return out->value_or(TasteFinding{});
    }
};

} // namespace

// The live checks over the second Mac: its window server and workspace (no window of this app
// to move, its own trust), its audio devices (none) and its player, while the shell's Mac has
// a main window, a trusted app, an output and its own player.
TEST_F(OnboardingOnASecondMac, TheLiveChecksReadOnlyTheirMac) {
    start();
    Shared::showWindow(seams::AppPage::features(), true);
    rt.runUntilIdle();
    Shared::demoMac().permissions->set(pm::Grant::accessibility, pm::GrantState::granted);
    second->permissions->set(pm::Grant::accessibility, pm::GrantState::denied);
    second->windowServer->usePrivacyDatabase(second->permissions);
    auto& audio = Shared::audio();
    auto settings = audio.settings();
    settings.eq.enabled = false;
    audio.setSettings(settings);
    const auto firstStarts = Shared::demoMac().processes->starts().size();

    auto checks = SetupChecks::make({nullptr, &audio, nullptr}, second->services(), second->audio);
    struct Case {
        const char* what;
        Feature feature;
        TasteMode mode;
        TasteFinding expected;
    };
    const Case cases[] = {
        {"no window of its own to move",
         Feature::windows,
         TasteMode::setup,
         {TasteResult::notWorking,
          {Permission::accessibility},
          "Norvane could not move its setup window and put it back."}},
        {"its own trust",
         Feature::windows,
         TasteMode::afterUpdate,
         {TasteResult::notWorking, {Permission::accessibility}, "Accessibility is off for Norvane."}},
        {"its own devices",
         Feature::audio,
         TasteMode::setup,
         {TasteResult::notWorking, {}, "No output device answered."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tryOn(*checks, c.feature, c.mode), c.expected);
    }
    checks->playChime();
    ASSERT_EQ(second->processes->starts().size(), 1u);
    EXPECT_EQ(second->processes->starts().front().executable, "/usr/bin/afplay");
    EXPECT_EQ(Shared::demoMac().processes->starts().size(), firstStarts) << "the shell's Mac played nothing";

    // The same checks over the shell's Mac find its window, its trust and its output.
    auto own = SetupChecks::make({nullptr, &audio, nullptr}, wiring::onboardingMac(*shellRun), audio.audioSystem());
    EXPECT_EQ(tryOn(*own, Feature::windows, TasteMode::afterUpdate).result, TasteResult::works);
    EXPECT_EQ(tryOn(*own, Feature::audio, TasteMode::setup).result, TasteResult::works);
}

// The grant reader answers from the second Mac's privacy database and, without an audio model,
// the driver from the second Mac's devices, whatever the shell's Mac says.
TEST_F(OnboardingOnASecondMac, TheGrantReaderReadsOnlyItsMac) {
    start();
    auto& audio = Shared::audio();
    audio.installDriver();
    rt.runUntilIdle();
    Shared::demoMac().permissions->set(pm::Grant::accessibility, pm::GrantState::denied);
    second->permissions->set(pm::Grant::accessibility, pm::GrantState::granted);

    const SetupPermissionChecker onSecond(second->services(), second->audio, nullptr);
    EXPECT_EQ(onSecond.status(Permission::accessibility), PermissionStatus::granted);
    EXPECT_EQ(onSecond.status(Permission::micDriver), PermissionStatus::denied);
    const auto onFirst = wiring::setupPermissionChecker(*shellRun);
    EXPECT_EQ(onFirst->status(Permission::accessibility), PermissionStatus::denied);
    EXPECT_EQ(onFirst->status(Permission::micDriver), PermissionStatus::granted);
    audio.uninstallDriver();
    rt.runUntilIdle();
}

// The gear scan reads the second Mac's model and HID bus; the assistant looks for windows in
// its workspace and window list only.
TEST_F(OnboardingOnASecondMac, TheScanAndTheAssistantSeeOnlyTheirMac) {
    start();
    const auto mac = second->services();
    EXPECT_EQ(GearScanner::current(mac, wiring::onboardingShell(*shellRun)).mac.model, "Mac14,2");
    EXPECT_EQ(GearScanner::current(wiring::onboardingMac(*shellRun), wiring::onboardingShell(*shellRun)).mac.model,
              "Mac15,6");
    EXPECT_TRUE(GearScanner::discoveredLogitechNames(*second->hid).empty());
    EXPECT_FALSE(GearScanner::discoveredLogitechNames(*Shared::demoMac().hid).empty());

    const std::string editor(platform::accessibility::demo::editorBundle);
    EXPECT_FALSE(GrantGuide::frontWindowOf(mac, editor)) << "the editor runs on the shell's Mac only";
    EXPECT_TRUE(GrantGuide::frontWindowOf(wiring::onboardingMac(*shellRun), editor));
}
