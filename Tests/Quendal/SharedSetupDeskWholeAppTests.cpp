// A shared "Desk" setup of the demo desk's models fitted for this Mac and applied through the
// recipe store of the running app: the built-in speakers play its curve, the external monitor
// shows its brightness over DDC, its key rule acts on the simulated keyboard, and the rule
// whose tap runs a shell command and whose hold opens an address (a tree the checker would
// refuse, handed to the fit anyway) starts no child process, opens nothing and launches no app.

#include "DeskDisplaySetup.h"
#include "DeskSpeakers.h"
#include "ShellFixture.h"

#include "AudioCore/HAL.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Displays/SimulatedMonitor.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/TakeReport.h"
#include "Support/JSONValue.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

namespace pa = platform::audio;
namespace ev = platform::events;

// F5 gives Escape; F6 is the rule pushed past the checker.
constexpr std::uint16_t deskF5 = 96, deskEscape = 53, deskF6 = 97;
constexpr std::int64_t deskBrightness = 35;
constexpr double deskGainDB = 6;

constexpr std::string_view deskKeysPart = R"({
  "enabled": true, "invertMouseWheel": false,
  "rules": [
    {"enabled": true, "trigger": {"type": "key", "code": 96}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "chord", "key": 53, "mods": []}, "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}},
    {"enabled": true, "trigger": {"type": "key", "code": 97}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "shell", "command": "open -a Calculator; touch /tmp/quendal-desk-shell"},
     "hold": {"type": "openURL", "url": "https://example.com/desk"},
     "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}}]
})";

// The ten-band curve with 1 kHz raised.
support::JSONValue deskCurve() {
    support::JSONArray bands;
    const double hz[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (double f : hz)
        bands.push_back(support::JSONObject::fromMembers(
            {{"hz", f}, {"gainDb", f == 1000 ? deskGainDB : 0.0}, {"q", 1.41}, {"kind", "peak"}}));
    return support::JSONObject::fromMembers(
        {{"enabled", true},
         {"curve",
          support::JSONObject::fromMembers({{"enabled", true}, {"preampDb", 0}, {"bands", std::move(bands)}})}});
}

using SharedSetupDeskWholeApp = ShellFixture;

} // namespace

TEST_F(SharedSetupDeskWholeApp,
       TheDeskSetupFittedAndAppliedPlaysItsCurveDimsTheMonitorAndRemapsKeysWithoutRunningAnything) {
    configure();
    auto& world = Shared::demoMac();
    using platform::permissions::Grant;
    for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::postEvent, Grant::systemAudioRecording})
        world.permissions->set(g, platform::permissions::GrantState::granted);
    // The engine's hold device renders as soon as it starts, as a running device does.
    auto* hw = world.audio.get();
    hw->setStartHook([hw](pa::ObjectID device) {
        auto uid = audiocore::HAL::string(device, pa::sel::deviceUID, pa::scope::global, *hw);
        if (uid && uid->starts_with("gg.varn.quendal.eq.hold."))
            hw->runCycles(hw->deviceID(pa::demo::builtInSpeakersUID), 1);
    });
    for (auto f : {quendalkit::Feature::audio, quendalkit::Feature::remap, quendalkit::Feature::display})
        Shared::features().setEnabled(f, true);
    Shared::launch();
    rt.advance(runtime::seconds(5));
    ASSERT_EQ(Shared::input().status.get(), input::InputController::Status::running);
    auto events = std::dynamic_pointer_cast<ev::SimulatedEventSystem>(ev::eventSystem());
    auto runner = std::dynamic_pointer_cast<platform::processes::SimulatedProcessRunner>(world.runner);
    auto workspace = world.workspace;
    ASSERT_TRUE(events && runner && workspace && world.processes);
    auto monitor = world.displays->monitor(platform::displays::demo::externalID);
    ASSERT_TRUE(monitor);

    // What the keyboard's keys give: the key codes delivered past the taps.
    auto press = [&](std::uint16_t code, double heldSeconds) {
        events->takeDelivered();
        for (bool down : {true, false}) {
            auto e = events->createKeyboardEvent(nullptr, code, down);
            ASSERT_TRUE(e);
            events->inject(*e);
            rt.advance(runtime::seconds(down ? heldSeconds : 0.2));
        }
    };
    auto keysDown = [&] {
        std::vector<std::int64_t> out;
        for (const auto& e : events->takeDelivered())
            if (e.type == ev::SystemEventType::keyDown) out.push_back(e.integerField(ev::EventField::keyboardKeycode));
        return out;
    };

    // The factory state: flat sound, the monitor at its own brightness, F5 is F5.
    shelltest::DeskSpeakers speakers{rt, *hw};
    speakers.play(1500);
    const double flat1k = speakers.toneDB(1000);
    ASSERT_GT(flat1k, -40) << "the music player is heard";
    ASSERT_EQ(monitor->value(0x10), 70);
    press(deskF5, 0.05);
    EXPECT_EQ(keysDown(), std::vector<std::int64_t>{deskF5});

    // The setup of the desk's models, with the monitor as the display line's gear.
    const auto [gear, monitorIndex] = shelltest::deskGear();
    ASSERT_TRUE(monitorIndex);
    auto keys = support::json::parse(deskKeysPart);
    ASSERT_TRUE(keys);
    auto display = support::json::parse(R"({"monitor": )" + std::to_string(*monitorIndex) +
                                        R"(, "values": {"brightness": )" + std::to_string(deskBrightness) + "}}");
    ASSERT_TRUE(display);
    const auto setup =
        quendalkit::SharedSetup::make("Desk", "The demo desk", {"audio", "keys", "display"}, gear, {},
                                      {{"audio", support::JSONObject::fromMembers({{"equalizer", deskCurve()}})},
                                       {"keys", *keys},
                                       {"display", *display}});
    EXPECT_FALSE(quendalkit::SharedSetupLimits::check(setup).ok()) << "the checker refuses the shell tap";

    // Fitted on this Mac, its display preset stored, taken into the store and applied.
    const auto env = Shared::vennick().receiverEnvironment();
    const auto runsBefore = runner->calls().size();
    const auto startsBefore = world.processes->starts().size();
    const auto appsBefore = workspace->runningApplications();
    const auto plan = quendalkit::SharedSetupFit::plan(setup, env);
    auto fitted = quendalkit::SharedSetupFit::fit(setup, plan, env, std::string("Mira"), support::Date{});
    // The take report grades the desk's keyboard, a model the venue has tried, as tested.
    const auto report = quendalkit::TakeReport::text("Norvane", quendalkit::GearScan{}, plan, {},
                                                     quendalkit::TakeReport::Outcome::works);
    const auto keyboardAt = report.find("\nMX Keys S: ");
    ASSERT_NE(keyboardAt, std::string::npos) << report;
    const auto keyboardLine = report.substr(keyboardAt + 1, report.find('\n', keyboardAt + 1) - keyboardAt - 1);
    EXPECT_TRUE(keyboardLine.ends_with("(tested)")) << keyboardLine;
    EXPECT_TRUE(fitted.recipe.skipped().empty());
    ASSERT_TRUE(fitted.displayPreset);
    EXPECT_EQ(vennickapp::placeSharedDisplayPreset(fitted, Shared::vennick().takeHooks().addSharedPreset),
              std::nullopt);
    const auto taken = Shared::recipes().addTaken(fitted.recipe).value();
    EXPECT_TRUE(Shared::recipes().apply(taken.id).empty());
    rt.advance(runtime::seconds(3));
    EXPECT_EQ(Shared::recipes().activeID(), taken.id);

    // The speakers play its curve: the 1 kHz tone 6 dB louder.
    EXPECT_TRUE(Shared::audio().settings().eq.enabled);
    speakers.play(1500);
    EXPECT_NEAR(speakers.toneDB(1000) - flat1k, deskGainDB, 0.3);
    // The monitor shows its brightness.
    EXPECT_EQ(monitor->value(0x10), deskBrightness);
    // F5 gives Escape.
    press(deskF5, 0.05);
    EXPECT_EQ(keysDown(), std::vector<std::int64_t>{deskEscape});

    // F6 tapped and held: no shell, no address, no app.
    press(deskF6, 0.05);
    press(deskF6, 0.6);
    rt.advance(runtime::seconds(1));
    const auto runs = runner->calls();
    EXPECT_TRUE(std::none_of(runs.begin() + static_cast<std::ptrdiff_t>(runsBefore), runs.end(), [](const auto& c) {
        return c.launched || c.executable == "/bin/zsh" || c.executable == "/bin/sh";
    }));
    EXPECT_EQ(world.processes->starts().size(), startsBefore);
    const auto apps = workspace->runningApplications();
    EXPECT_EQ(apps.size(), appsBefore.size());
    EXPECT_FALSE(std::filesystem::exists("/tmp/quendal-desk-shell"));
    Shared::quit();
}
