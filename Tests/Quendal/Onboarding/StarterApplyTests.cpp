// Applying a starter plan in the app: the shell's real models, recipe store and save bar.
#include "../ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/Starter.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Files.h"
#include "WindowCore/WindowAction.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::StarterAction;
using quendalkit::StarterLine;
using quendalkit::StarterPlan;
using shelltest::ShellFixture;

namespace {

// The detail text and the fit are the same in every line made here, since these tests compare
// neither. Having `on` true does not get a line applied: `Starter::apply` is handed a separate set
// of accepted ids, and EmptyAcceptedSet passes a line that is on yet changes nothing.
StarterLine applyLine(std::string id, Feature feature, StarterAction action, bool on = true) {
    return {std::move(id), feature, "detail", quendalkit::Fit::tested, on, std::move(action)};
}

// The name "Desk" and the symbol "house" are what the recipe made from the plan is expected to
// carry when the caller gives no name. The gear list stays empty; the devices of the recipe come
// from the shell instead.
StarterPlan applyPlan(std::vector<StarterLine> lines, std::vector<StarterPlan::Off> off = {}) {
    return {"Desk", "house", {}, std::move(lines), std::move(off)};
}

// Each test runs against a freshly launched shell and reads results back through the `Shared`
// models, not through what `Starter::apply` reports alone. The helpers cover lookups in the recipe
// store and edits of the audio settings.
struct StarterApply : ShellFixture {
    void SetUp() override {
        configure();
        Shared::launch();
        // Advances the fixture's clock so that work scheduled by the launch has a second to run
        // before a test takes its "before" values.
        rt.advance(runtime::seconds(1));
    }
    // Quitting here rather than in the test bodies means it also happens when a fatal assertion
    // leaves a test early.
    void TearDown() override { Shared::quit(); }

    // Being a set, this folds recipes of equal name into one entry. Tests that expect two recipes
    // with the same name compare the size of the store's list instead.
    std::set<std::string> recipeNames() {
        std::set<std::string> out;
        for (const auto& r : Shared::recipes().recipes()) out.insert(r.name);
        return out;
    }
    // Points at the list's element instead of copying it, so look it up again after each apply or
    // restore. Null means no recipe has that id, which is how the put-back test sees that the
    // recipe is gone.
    const quendalkit::Recipe* recipe(const support::UUID& id) {
        for (const auto& r : Shared::recipes().recipes())
            if (r.id == id) return &r;
        return nullptr;
    }
    // Changes a copy of the current settings and sets it whole, so fields the callback leaves
    // alone keep their values.
    void setAudio(const std::function<void(audiocore::AudioSettings&)>& change) {
        auto s = Shared::audio().settings();
        change(s);
        Shared::audio().setSettings(s);
    }
};

const std::set<Feature> everyFeature{Feature::display, Feature::windows, Feature::clipboard,
                                     Feature::remap,   Feature::audio,   Feature::microphone};

} // namespace

// Accepting no line must still make and activate a recipe and leave the windows, audio and input
// settings alone. What differs between the two modes is the feature set.
TEST_F(StarterApply, EmptyAcceptedSet) {
    for (bool firstSetup : {true, false}) {
        SCOPED_TRACE(firstSetup ? "first setup" : "welcome page");
        // Both passes share one launched shell, so the second needs this reset: the first setup
        // has just turned all features off.
        Shared::features().setEnabled(everyFeature);
        const auto windows = Shared::windowModel().settings.get();
        const auto audio = Shared::audio().settings();
        const auto input = Shared::input().settings.get();
        // Taken before the apply, because the backup is later compared with the state as it was
        // then.
        const auto everyPart = Shared::recipes().snapshot(Shared::recipes().surfaceKeys(), true);
        const auto plan =
            applyPlan({applyLine("windows.layouts", Feature::windows, StarterAction::windowLayouts({"center"}))},
                      {{Feature::display, "No external display is connected."},
                       {Feature::microphone, "No external microphone found."}});
        // The first pass names its recipe "Starter"; the second passes no name and so falls back
        // on the plan's "Desk".
        const auto applied = Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {}, firstSetup,
                                            firstSetup ? std::optional<std::string>("Starter") : std::nullopt);
        ASSERT_TRUE(applied);
        // A first setup keeps only features with an accepted line, here none. The welcome page
        // only takes away the plan's `off` entries: six features less display and microphone
        // leaves four. Windows stays on there although its line was not accepted.
        if (firstSetup) EXPECT_TRUE(Shared::features().enabled().empty());
        else
            EXPECT_EQ(Shared::features().enabled(),
                      (std::set<Feature>{Feature::windows, Feature::clipboard, Feature::remap, Feature::audio}));
        EXPECT_EQ(Shared::windowModel().settings.get(), windows);
        EXPECT_EQ(Shared::audio().settings(), audio);
        EXPECT_EQ(Shared::input().settings.get(), input);
        const auto* made = recipe(applied->recipeID);
        // Fatal, since the checks below dereference the pointer.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->name, applied->name);
        EXPECT_EQ(made->symbol, "house");
        EXPECT_EQ(Shared::recipes().activeID(), applied->recipeID);
        std::set<std::string> parts;
        for (const auto& [key, data] : made->sections) parts.insert(key);
        EXPECT_EQ(parts,
                  (std::set<std::string>{"audio", "clipboard", "features", "input", "windows"})); // never display
        // Every surface's part as it was, the enabled features among them (the display part
        // only once a display is bound).
        EXPECT_EQ(applied->backup, everyPart);
        EXPECT_TRUE(applied->backup.contains("features"));
        EXPECT_FALSE(Shared::recipes().notice());
    }
    // One recipe from each pass: the second apply adds its own and does not replace the first.
    EXPECT_EQ(recipeNames(), (std::set<std::string>{"Starter", "Desk"}));
}

// Starting from display and audio, clipboard is accepted and comes on, audio is listed as off and
// goes, and display stays on although its line was not accepted. That gives display and clipboard.
TEST_F(StarterApply, WelcomePageTurnsOnTheAcceptedFeaturesAndKeepsTheRest) {
    Shared::features().setEnabled({Feature::display, Feature::audio});
    const auto plan = applyPlan({applyLine("clipboard.history", Feature::clipboard, StarterAction::clipboard()),
                                 applyLine("display.control", Feature::display, StarterAction::displayControl())},
                                {{Feature::audio, "reason"}});
    ASSERT_TRUE(Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {"clipboard.history"}, false));
    EXPECT_EQ(Shared::features().enabled(), (std::set<Feature>{Feature::display, Feature::clipboard}));
}

TEST_F(StarterApply, Lines) {
    // These starting values are chosen so each case shows a change: the equalizer and the
    // microphone are off, the pin is off with B ahead of A, and "kept" holds numbers that differ
    // from the defaults.
    setAudio([](audiocore::AudioSettings& s) {
        s.keepAlive["kept"] = {false, -42.0, 55.0, 30.0, 1.5};
        s.inputPin = {false, {"B", "A"}};
        s.mic.enabled = false;
        s.mic.sourceUID.reset();
        s.eq.enabled = false;
    });
    // `check` captures nothing and reads the live models, so it has to run right after its own
    // case's apply.
    struct Case {
        const char* what;
        std::vector<StarterLine> lines;
        bool firstSetup;
        std::function<void()> check;
    };
    // Read after the setup above, so restoring it brings back the prepared values and not those of
    // the launch.
    const auto before = Shared::audio().settings();
    const Case cases[] = {
        {"keep-alive kept, a new one gets the defaults",
         {applyLine("audio.keepAwake.kept", Feature::audio, StarterAction::keepAwake("kept")),
          applyLine("audio.keepAwake.new", Feature::audio, StarterAction::keepAwake("new"))},
         true,
         [] {
             // For "kept" only the enabled flag flips, from {false, -42, 55, 30, 1.5} to {true,
             // -42, 55, 30, 1.5}. "new" has no entry yet and is created with the default numbers.
             const auto s = Shared::audio().settings();
             EXPECT_EQ(s.keepAlive.at("kept"), (audiocore::KeepAliveSettings{true, -42.0, 55.0, 30.0, 1.5}));
             EXPECT_EQ(s.keepAlive.at("new"), (audiocore::KeepAliveSettings{true, -60.0, 40.0, 0.0, 0.5}));
         }},
        {"pin A before B",
         {applyLine("audio.pin", Feature::audio, StarterAction::pinInput("A"))},
         true,
         [] {
             // A is already in the list {B, A}, so it moves to the front rather than appearing
             // twice.
             EXPECT_TRUE(Shared::audio().settings().inputPin.enabled);
             EXPECT_EQ(Shared::audio().settings().inputPin.preferredUIDs, (std::vector<std::string>{"A", "B"}));
         }},
        {"pin C before B, A",
         {applyLine("audio.pin", Feature::audio, StarterAction::pinInput("C"))},
         false,
         [] {
             // C is not in the list, so it is put ahead of {B, A} and both old entries keep their
             // order. The A-first order of the previous case is gone because the audio settings
             // are reset in between.
             EXPECT_TRUE(Shared::audio().settings().inputPin.enabled);
             EXPECT_EQ(Shared::audio().settings().inputPin.preferredUIDs, (std::vector<std::string>{"C", "B", "A"}));
         }},
        {"micSource in the first setup",
         {applyLine("mic.source", Feature::microphone, StarterAction::micSource("usb-mic"))},
         true,
         [] {
             // In a first setup, choosing the source also switches the microphone processing on.
             EXPECT_EQ(Shared::audio().settings().mic.sourceUID, "usb-mic");
             EXPECT_TRUE(Shared::audio().settings().mic.enabled);
         }},
        {"micSource from the welcome page",
         {applyLine("mic.source", Feature::microphone, StarterAction::micSource("usb-mic"))},
         false,
         [] {
             // From the welcome page the source is stored, but the enabled flag stays as the user
             // had it, here false.
             EXPECT_EQ(Shared::audio().settings().mic.sourceUID, "usb-mic");
             EXPECT_FALSE(Shared::audio().settings().mic.enabled);
         }},
        {"the equalizer",
         {applyLine("audio.eq", Feature::audio, StarterAction::outputEQ())},
         true,
         [] { EXPECT_TRUE(Shared::audio().settings().eq.enabled); }},
        {"window layouts: unknown names dropped before the 16 are counted",
         {applyLine("windows.layouts", Feature::windows,
                    StarterAction::windowLayouts({"noSuchAction", "leftHalf", "rightHalf", "topLeft", "topRight",
                                                  "bottomLeft", "bottomRight", "firstThird", "centerThird", "lastThird",
                                                  "firstTwoThirds", "lastTwoThirds", "center", "maximize", "restore",
                                                  "nextDisplay", "previousDisplay", "topHalf"}))},
         true,
         [] {
             // Of the 18 names one is unknown, leaving 17 for 16 places. `previousDisplay` is the
             // 16th known name and stays; `topHalf` is the 17th and falls out. Counting before
             // dropping would have lost `previousDisplay` too.
             const auto drawer = Shared::windowModel().settings.get().drawerActions;
             // Guards the dereferences below; a fatal failure here leaves only the lambda, and the
             // loop goes on to the next case.
             ASSERT_TRUE(drawer);
             EXPECT_EQ(drawer->size(), 16u);
             EXPECT_TRUE(drawer->contains(windowcore::WindowAction::previousDisplay));
             EXPECT_FALSE(drawer->contains(windowcore::WindowAction::topHalf));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the audio settings are put back between cases. Recipes pile up, and the window
        // layout case needs no reset as no other case touches the drawer.
        Shared::audio().setSettings(before);
        // Accepts every line of the case, so a line that has no effect cannot be blamed on a
        // missing id.
        std::set<std::string> ids;
        for (const auto& l : c.lines) ids.insert(l.id);
        ASSERT_TRUE(
            Starter::apply(shell::wiring::onboardingShell(*shellRun), applyPlan(c.lines), ids, c.firstSetup, "Lines"));
        c.check();
    }
}

TEST_F(StarterApply, InputPresetsByID) {
    const auto before = Shared::input().settings.get();
    const auto plan =
        applyPlan({applyLine("input.capsHyper", Feature::remap, StarterAction::inputPreset("caps-hyper")),
                   applyLine("input.nothing", Feature::remap, StarterAction::inputPreset("no-such-preset"))});
    // The apply still succeeds with an unknown preset id; the line is passed over instead of
    // failing the whole plan.
    ASSERT_TRUE(Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {"input.nothing"}, true));
    EXPECT_EQ(Shared::input().settings.get(), before); // an unknown id changes nothing
    ASSERT_TRUE(
        Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {"input.capsHyper", "input.nothing"}, true));
    // The expected value is computed by applying the preset to `before`, which still holds because
    // the first apply left the input settings unchanged.
    const auto* preset = inputcore::InputPresets::find("caps-hyper");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(Shared::input().settings.get(), inputcore::InputPresets::apply(*preset, before));
    // Remap is the only feature with an accepted line, so a first setup leaves just that one on.
    EXPECT_EQ(Shared::features().enabled(), (std::set<Feature>{Feature::remap}));
}

TEST_F(StarterApply, NamesTheRecipeAfterThePlanOrAsGiven) {
    // With "Desk" and "Desk 2" taken, the next free name derived from the plan is "Desk 3".
    Shared::recipes().create("Desk", "house", {"audio"});
    Shared::recipes().create("Desk 2", "house", {"audio"});
    const auto plan = applyPlan({});
    auto applied = Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {}, true);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->name, "Desk 3");
    EXPECT_EQ(recipe(applied->recipeID)->name, "Desk 3");
    applied =
        Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {}, true, "Desk"); // as given, even when taken
    ASSERT_TRUE(applied);
    EXPECT_EQ(recipe(applied->recipeID)->name, "Desk");
    // Two created here plus two applied make four. `recipeNames()` would show three, as "Desk" now
    // occurs twice.
    EXPECT_EQ(Shared::recipes().recipes().size(), 4u);
}

TEST_F(StarterApply, TiesTheRecipeToTheConnectedGear) {
    auto applied = Starter::apply(shell::wiring::onboardingShell(*shellRun), applyPlan({}), {}, true);
    ASSERT_TRUE(applied);
    const auto gear = Shared::gear();
    // Without this, comparing two empty lists below would pass and prove nothing.
    ASSERT_FALSE(gear.empty()); // the demo desk
    EXPECT_EQ(recipe(applied->recipeID)->devices, gear);
    EXPECT_TRUE(recipe(applied->recipeID)->autoApply);

    // Replaces `gear` in a local copy of the shell, so just the second apply sees a desk with
    // nothing connected. Its recipe then has no devices to be recognised by and must not apply
    // itself.
    auto bare = shell::wiring::onboardingShell(*shellRun);
    bare.gear = [] { return std::vector<quendalkit::DeviceSignature>{}; };
    applied = Starter::apply(bare, applyPlan({}), {}, true);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(recipe(applied->recipeID)->devices.empty());
    EXPECT_FALSE(recipe(applied->recipeID)->autoApply);
}

TEST_F(StarterApply, PuttingBackGivesTheSameSettingsAndNoRecipe) {
    Shared::features().setEnabled({Feature::display, Feature::audio});
    const auto features = Shared::features().enabled();
    const auto windows = Shared::windowModel().settings.get();
    const auto audio = Shared::audio().settings();
    const auto input = Shared::input().settings.get();
    const auto recipesBefore = Shared::recipes().recipes().size();

    // A made-up scan, independent of the demo desk, with enough gear that the resulting plan
    // touches audio, windows, input and features together.
    const quendalkit::GearScan scan{
        {"Mac15,6", true, "15.5"},
        {{"Color LCD", 3024, 1964, true, std::nullopt}, {"Strandvik 27Q", 2560, 1440, false, true}},
        {{"BuiltInMicrophoneDevice", "MacBook Pro Microphone", "builtIn", true, false},
         {"usb-mic", "Desk Mic", "usb", true, false},
         {"bt-spk", "Boom Speaker", "bluetooth", false, true}},
        {"MX Master 3S"}};
    const auto plan = quendalkit::StarterRecipes::plan(scan, true);
    std::set<std::string> accepted;
    for (const auto& l : plan.lines) accepted.insert(l.id); // every line, those off by default too
    const auto applied = Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, accepted, true);
    ASSERT_TRUE(applied);
    // These four make sure the apply really changed each model; otherwise the equalities after the
    // restore would hold without anything being put back.
    ASSERT_NE(Shared::audio().settings(), audio);
    ASSERT_NE(Shared::windowModel().settings.get(), windows);
    ASSERT_NE(Shared::input().settings.get(), input);
    ASSERT_NE(Shared::features().enabled(), features);

    // The backup brings the settings back, and the id tells the store which recipe to remove along
    // with them.
    ASSERT_TRUE(Shared::recipes().restoreBeforeTake(applied->backup, applied->recipeID));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::features().enabled(), features);
    EXPECT_EQ(Shared::windowModel().settings.get(), windows);
    EXPECT_EQ(Shared::audio().settings(), audio);
    EXPECT_EQ(Shared::input().settings.get(), input);
    EXPECT_EQ(recipe(applied->recipeID), nullptr);
    EXPECT_EQ(Shared::recipes().recipes().size(), recipesBefore);
    EXPECT_FALSE(Shared::recipes().notice());
}

TEST_F(StarterApply, AReplaceTheSaveBarRefusesChangesNothing) {
    const auto home = *Shared::recipes().create("Home", "house", {"windows"});
    rt.advance(runtime::seconds(1));
    // Makes the rename step of file writes fail, so the edit below cannot be saved into the "Home"
    // recipe.
    support::files::setFaultHook([](std::string_view step) { return step == "rename"; });
    auto edited = Shared::windowModel().settings.get();
    // Leaves the active recipe with an unsaved edit, which is what the apply would have to
    // replace.
    edited.drawerActions = std::set<windowcore::WindowAction>{windowcore::WindowAction::maximize};
    Shared::windowModel().settings.set(edited);
    rt.advance(runtime::seconds(3)); // the save bar tries to write recipes.json and cannot
    ASSERT_TRUE(Shared::saveBar().saveFailed());

    Shared::features().setEnabled(everyFeature);
    const auto audio = Shared::audio().settings();
    const auto plan =
        applyPlan({applyLine("windows.layouts", Feature::windows, StarterAction::windowLayouts({"center"})),
                   applyLine("audio.eq", Feature::audio, StarterAction::outputEQ())});
    // The refusal has to come before any model is touched. A partial apply would show below as a
    // "center" drawer, an enabled equalizer, or features cut down to windows and audio.
    EXPECT_FALSE(
        Starter::apply(shell::wiring::onboardingShell(*shellRun), plan, {"windows.layouts", "audio.eq"}, true));
    // Cleared only after the apply, which needs the failing write in order to be refused.
    support::files::setFaultHook({});
    // The live windows settings still hold the user's unsaved edit, not the plan's layouts and not
    // the state stored with "Home".
    EXPECT_EQ(Shared::windowModel().settings.get(), edited);
    EXPECT_EQ(Shared::audio().settings(), audio);
    EXPECT_EQ(Shared::features().enabled(), everyFeature);
    EXPECT_EQ(recipeNames(), (std::set<std::string>{"Home"}));
    EXPECT_EQ(Shared::recipes().activeID(), home.id);
}
