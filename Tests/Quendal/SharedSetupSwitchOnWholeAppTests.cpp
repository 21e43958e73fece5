// A shared setup of the demo desk's models taken through the running app while the Logitech
// gear is away: its button rules wait on the recipes page, stay waiting while the gear is
// gone, and "Switch on" fits them once it is plugged in again, with the same rule ids in the
// recipe and in its author's version. A stored setup edited past a limit is refused.

#include "DeskDisplaySetup.h"
#include "ShellFixture.h"

#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "Support/JSONValue.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

namespace hd = platform::hid::demo;
namespace q = viewkit::q;

// Three rules, of which only the first (key 57) works without Logitech gear. The two "logi" rules,
// controls 195 and 83, are the ones held back, so the tests below count one rule id while the gear
// is away and three once it is back.
constexpr std::string_view switchOnDeskKeys = R"({
  "enabled": true, "invertMouseWheel": false, "hid": [{"from": "capsLock", "to": "f18"}],
  "rules": [
    {"enabled": true, "trigger": {"type": "key", "code": 57}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "chord", "key": 53, "mods": []}, "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}},
    {"enabled": true, "trigger": {"type": "logi", "control": 195}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "chord", "key": 8, "mods": ["command"]}, "holdMs": 300, "scope": {"mode": "everywhere", "apps": []}},
    {"enabled": true, "trigger": {"type": "logi", "control": 83}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "media", "key": "playPause"}, "holdMs": 300, "scope": {"mode": "everywhere", "apps": []}}]
})";

struct SharedSetupSwitchOnWholeApp : ShellFixture {
    // Launched with the grants the keys page asks for, so only the gear holds a line back.
    void launchGranted() {
        // configure() comes first because it makes the run that Shared::launch() then starts.
        configure();
        Shared::launch();
        using platform::permissions::Grant;
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::postEvent})
            Shared::demoMac().permissions->set(g, platform::permissions::GrantState::granted);
        // Time here is virtual, so the app's start-up work and its answer to the new grants happen
        // only while the clock is advanced.
        rt.advance(runtime::seconds(5));
    }
    // Reads the ids from a recipe's "input" section, the name the fitted recipe uses for what the
    // shared setup calls "keys". A missing section, unreadable JSON or an absent rules array gives
    // an empty list, and a rule without a string id is passed over, so callers check the size as
    // well as comparing lists.
    std::vector<std::string> ruleIDs(const quendalkit::PartMap& sections) {
        std::vector<std::string> out;
        auto it = sections.find("input");
        if (it == sections.end()) return out;
        auto tree = support::json::parse(it->second.view());
        if (!tree || !(*tree)["rules"] || !(*tree)["rules"]->array()) return out;
        for (const auto& r : *(*tree)["rules"]->array())
            if (r["id"] && r["id"]->string()) out.push_back(*r["id"]->string());
        return out;
    }
    // Asks for the gear afresh on each call, so the answer follows a plug or unplug once the clock
    // has been advanced past it.
    bool hasLogitech() {
        const auto gear = shell::Shared::gear();
        return std::any_of(gear.begin(), gear.end(),
                           [](const auto& d) { return d.kind == quendalkit::DeviceSignature::Kind::logitech; });
    }
    // Opens the recipes page on one recipe. The window is shown before mainWindow() is called,
    // since that dereferences the shared window, and the host is settled after the selection so
    // that queries see the chosen recipe's details.
    viewkit::TestHost& details(const quendalkit::UUID& id) {
        Shared::showWindow(AppPage::recipes(), true);
        auto& host = mainWindow().host();
        Shared::nav().setSelectedRecipe(id);
        host.settle();
        return host;
    }
};

} // namespace

TEST_F(SharedSetupSwitchOnWholeApp, LogitechRulesWaitWhileTheGearIsAwayAndSwitchOnOnceItIsBack) {
    launchGranted();
    ASSERT_TRUE(hasLogitech());
    ASSERT_TRUE(Shared::venue().calls().switchOn);

    std::vector<quendalkit::SharedGear> gear;
    // The gear is listed while everything is plugged in, so the setup names the Logitech models
    // even though the Mac that takes it will lack them.
    for (const auto& d : shell::Shared::gear()) gear.emplace_back(d);
    auto keys = support::json::parse(switchOnDeskKeys);
    ASSERT_TRUE(keys);
    const auto setup = quendalkit::SharedSetup::make("Desk", "The demo desk", {"keys"}, gear, {}, {{"keys", *keys}});
    // With the limits met here, the refusal further down can be put down to the absent gear alone.
    ASSERT_TRUE(quendalkit::SharedSetupLimits::check(setup).ok());

    // The Logitech gear goes away before the take.
    auto& world = Shared::demoMac();
    // Both must go: the keyboard is reached through the receiver, while the mouse has its own
    // connection and would still count as Logitech gear.
    hd::unplug(*world.hid, world.logitech->receiver.interfaces);
    hd::unplug(*world.hid, world.logitech->mouse.interfaces);
    rt.advance(runtime::seconds(6));
    ASSERT_FALSE(hasLogitech());

    // Read only after the unplugging has been noticed. An environment taken earlier would still
    // hold the gear, and the fit would leave nothing waiting.
    const auto away = Shared::vennick().receiverEnvironment();
    const auto plan = quendalkit::SharedSetupFit::plan(setup, away);
    auto taken = quendalkit::SharedSetupFit::fit(setup, plan, away, std::string("Mira"), support::Date{});
    // The two button rules wait together as a single line, not one line each.
    ASSERT_EQ(taken.recipe.skipped().size(), 1u);
    const auto line = taken.recipe.skipped()[0];
    EXPECT_EQ(line.id, "keys.logitech");
    const auto stored = Shared::recipes().addTaken(taken.recipe).value();
    // Only the key 57 rule was fitted; the waiting rules are not in the section yet.
    EXPECT_EQ(ruleIDs(stored.sections).size(), 1u);

    // Still away: the line stays waiting and the recipe is as it was.
    auto& host = details(stored.id);
    ASSERT_TRUE(host.exists("WAITING LINES"));
    ASSERT_TRUE(host.exists(line.title));
    auto button = host.findAll(q::button("Switch on"));
    ASSERT_EQ(button.size(), 1u);
    EXPECT_TRUE(button[0].isEnabled());
    button[0].press();
    host.settle();
    EXPECT_TRUE(host.exists("“" + line.title + "” cannot be switched on yet: " + line.reason));
    // Compares the whole recipe, so a failed attempt may not leave even a partial change in the
    // store.
    EXPECT_EQ(Shared::recipes().recipe(stored.id), stored);

    // Plugged in again: "Switch on" fits the button rules, with the same ids in the recipe and
    // in its author's version.
    hd::plugReceiver(*world.hid, {world.logitech->keyboard});
    hd::plugBluetooth(*world.hid, world.logitech->mouse.device);
    rt.advance(runtime::seconds(6));
    ASSERT_TRUE(hasLogitech());
    host.settle();
    host.press(q::button("Switch on"));
    host.settle();
    EXPECT_TRUE(host.exists("Switched on: " + line.title + "."));
    const auto on = Shared::recipes().recipe(stored.id);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->skipped().empty());
    const auto ids = ruleIDs(on->sections);
    // The one rule fitted at the take plus the two button rules switched on now.
    EXPECT_EQ(ids.size(), 3u);
    ASSERT_TRUE(on->authorsOriginal);
    // List equality covers order too. Ids made separately for the recipe and for the author's
    // version would differ here.
    EXPECT_EQ(ruleIDs(on->authorsOriginal->fittedSections), ids);
    EXPECT_FALSE(host.exists("WAITING LINES"));
    Shared::quit();
}

TEST_F(SharedSetupSwitchOnWholeApp, AStoredSetupEditedPastALimitIsRefusedAndTheRecipeKept) {
    launchGranted();

    std::vector<quendalkit::SharedGear> gear;
    for (const auto& d : shell::Shared::gear()) gear.emplace_back(d);
    auto keys = support::json::parse(switchOnDeskKeys);
    ASSERT_TRUE(keys);
    const auto setup = quendalkit::SharedSetup::make("Desk", "The demo desk", {"keys"}, gear, {}, {{"keys", *keys}});
    auto& world = Shared::demoMac();
    hd::unplug(*world.hid, world.logitech->receiver.interfaces);
    hd::unplug(*world.hid, world.logitech->mouse.interfaces);
    rt.advance(runtime::seconds(6));
    const auto away = Shared::vennick().receiverEnvironment();
    // The fit runs on the unedited setup, so the Logitech line waits just as in the test above;
    // the limit is broken only afterwards.
    auto taken = quendalkit::SharedSetupFit::fit(setup, quendalkit::SharedSetupFit::plan(setup, away), away,
                                                 std::nullopt, support::Date{});
    ASSERT_EQ(taken.recipe.skipped().size(), 1u);

    // The stored setup's title edited past its longest.
    auto tree = support::json::parse(taken.recipe.authorsOriginal->setup.view());
    ASSERT_TRUE(tree);
    // The recipe keeps the setup as encoded JSON, so the edit is parse, change, encode again. Only
    // the title changes, to 61 letters, and it is done before addTaken so that the store holds the
    // edited copy.
    tree->object()->set("title", std::string(61, 'D'));
    taken.recipe.authorsOriginal->setup = quendalkit::Data(support::json::encoded(*tree, false));
    const auto stored = Shared::recipes().addTaken(taken.recipe).value();

    hd::plugReceiver(*world.hid, {world.logitech->keyboard});
    hd::plugBluetooth(*world.hid, world.logitech->mouse.device);
    rt.advance(runtime::seconds(6));
    // The gear is back, so absent hardware cannot be what stops the line this time.
    ASSERT_TRUE(hasLogitech());
    auto& host = details(stored.id);
    host.press(q::button("Switch on"));
    host.settle();
    const auto line = stored.skipped()[0];
    // The message repeats the reason stored with the line at the take, the same wording as when
    // the gear is away.
    EXPECT_TRUE(host.exists("“" + line.title + "” cannot be switched on yet: " + line.reason));
    EXPECT_EQ(Shared::recipes().recipe(stored.id), stored);
    Shared::quit();
}

TEST_F(SharedSetupSwitchOnWholeApp, ADisplayLineSwitchedOnStoresItsPresetOnTheMonitorThatCameBack) {
    launchGranted();
    // The values 35 and 61 are looked for again in the stored preset at the end.
    const auto made = shelltest::deskDisplaySetup(R"({"brightness": 35, "contrast": 61})");
    ASSERT_TRUE(made);
    const auto& setup = *made;
    ASSERT_TRUE(quendalkit::SharedSetupLimits::check(setup).ok());

    // The external monitor is unplugged before the take: its line waits.
    const auto taken = shelltest::takeWhileMonitorAway(rt, setup);
    ASSERT_TRUE(taken);
    const auto& [stored, line, spec] = *taken;
    // The display part is all this setup has to fit, and while it waits the recipe gets no display
    // section at all.
    EXPECT_FALSE(stored.sections.contains("display"));
    // Counted before switching on, so the later check proves that exactly one preset was added.
    const auto presetsBefore = Shared::displayModel().presets.get().size();

    // Back: "Switch on" stores the preset on that monitor and names it in the recipe.
    Shared::demoMac().displays->connect(spec);
    rt.advance(runtime::seconds(6));
    auto& host = details(stored.id);
    host.press(q::button("Switch on"));
    host.settle();
    EXPECT_TRUE(host.exists("Switched on: " + line.title + "."));
    const auto on = Shared::recipes().recipe(stored.id);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->skipped().empty());
    ASSERT_TRUE(on->sections.contains("display"));
    auto named = support::json::parse(on->sections.at("display").view());
    ASSERT_TRUE(named && (*named)["preset"] && (*named)["preset"]->string());
    // The recipe's section holds just the preset's name; the brightness and contrast live in the
    // display model's preset, so the name is the link followed below.
    const std::string preset = *(*named)["preset"]->string();
    const auto presets = Shared::displayModel().presets.get();
    ASSERT_EQ(presets.size(), presetsBefore + 1);
    auto it = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.name == preset; });
    ASSERT_NE(it, presets.end());
    EXPECT_EQ(it->values.at("brightness"), 35);
    EXPECT_EQ(it->values.at("contrast"), 61);
    ASSERT_TRUE(on->authorsOriginal);
    // The author's version must name the same preset, or going by it would point at something
    // other than what was stored.
    EXPECT_EQ(on->authorsOriginal->fittedSections.at("display"), on->sections.at("display"));
    // The recipe naming it was saved: nothing holds the preset for a launch to remove.
    EXPECT_FALSE(Shared::vennick().state.get().pendingPresets);
    Shared::quit();
}
