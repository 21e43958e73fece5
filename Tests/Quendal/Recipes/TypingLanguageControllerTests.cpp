// The typing-language controller over the simulated input sources: the listed sources, turning
// one on, switching for a recipe (and when not), the hand-picked source that holds back
// automatic switches, and undoing a take.

#include "InputSources.h"
#include "Quendal/Recipes/TypingLanguageController.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace recipesapp;
using platform::keyboard::InputSource;
using platform::keyboard::SimulatedInputSources;
using quendalkit::Recipe;

namespace {

using recipestest::source;

// U.S. is the starting point of these tests: a new Desk reports it as current before anything is
// picked or applied, so a case that ends on it has left the source alone.
const std::string kUS = "com.apple.keylayout.US";
const std::string kFrench = "com.apple.keylayout.French";
const std::string kGerman = "com.apple.keylayout.German";
const std::string kKana = "com.apple.inputmethod.Kana";
const std::string kPinyin = "com.apple.inputmethod.Pinyin";

// Members are destroyed in reverse order, so the controller goes before the service, the flag and
// the runtime it works with. The controller's callback captures this Desk by address, so a Desk
// must stay where it was built and not be copied or moved.
struct Desk {
    runtime::TestRuntime rt{1000.0};
    std::filesystem::path folder;
    // Each source is a different mix of on, selectable and able to be turned on. German is off but
    // can be turned on, Kana is on but not selectable, Pinyin is off and refuses to be turned on.
    // The last two, one with no ability at all and one with an empty id, must be dropped from the
    // lists.
    std::shared_ptr<SimulatedInputSources> service = std::make_shared<SimulatedInputSources>(
        std::vector<InputSource>{source(kUS, "U.S."), source(kFrench, "French"), source(kGerman, "German", false),
                                 source(kKana, "Kana", true, false), source(kPinyin, "Pinyin", false, true, false),
                                 source("com.apple.nothing", "Nothing", false, false, false), source("", "No id")});
    // Read through the callback, so a test can flip it midway without building a new controller.
    // Applying a recipe does not set it; the test has to.
    bool recipeActive = false;
    std::shared_ptr<TypingLanguageController> controller;

    Desk() {
        // mkdtemp writes the unique name into this buffer, so it must be a writable array and not
        // a pointer to a literal. A folder for each Desk keeps one case's saved rule out of the
        // next.
        char tmpl[] = "/tmp/quendal-typing-XXXXXX";
        folder = ::mkdtemp(tmpl);
        make();
    }
    ~Desk() {
        // The error_code form reports a failed removal instead of throwing, and a throw out of a
        // destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Also called by a test to act out a relaunch: the service and the file path stay the same, so
    // the new controller meets the rule the earlier one saved.
    void make() {
        controller = std::make_shared<TypingLanguageController>(
            service, [this] { return recipeActive; }, folder / "typing-language.json");
        controller->start();
    }
    // Selects on the service, past the controller, which therefore has to take it for a change by
    // hand. The change is only heard once the runtime has run, hence the wait before returning.
    void pick(const std::string& id) { // the user picks a source in the menu bar
        ASSERT_EQ(service->select(id), platform::keyboard::SelectResult::ok);
        rt.runUntilIdle();
    }
    Recipe recipe(std::optional<std::string> sourceID) {
        Recipe r = Recipe::make("Desk", "house", {}, {}, false, quendalkit::Date{1});
        r.inputSourceID = std::move(sourceID);
        return r;
    }
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> names(const std::vector<TypingLanguageController::Source>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.name);
    return out;
}

} // namespace

TEST(TypingLanguage, ListsSelectableOrEnableableSourcesByName) {
    Desk d;
    EXPECT_EQ(names(d.controller->sources()), (std::vector<std::string>{"French", "German", "Kana", "Pinyin", "U.S."}));
    // Kana is on but cannot be selected, so being on is not enough to count as enabled here.
    EXPECT_EQ(names(d.controller->enabled()), (std::vector<std::string>{"French", "U.S."}));
    EXPECT_EQ(d.controller->enabledIDs(), (std::set<std::string>{kFrench, kUS}));
    EXPECT_EQ(d.controller->installedIDs().size(), 5u);
    EXPECT_EQ(d.controller->currentID(), kUS);
}

TEST(TypingLanguage, TurningASourceOn) {
    Desk d;
    EXPECT_FALSE(d.controller->enable(kPinyin)) << "cannot be turned on";
    EXPECT_FALSE(d.controller->enable("com.apple.keylayout.Missing"));
    EXPECT_TRUE(d.controller->enable(kGerman));
    // The runtime has not run since the call, so the refresh cannot come from a notification;
    // enable has to do it itself.
    EXPECT_TRUE(d.controller->enabledIDs().contains(kGerman)) << "refreshed at once";

    // Turned on elsewhere (System Settings): the notification refreshes the list.
    auto sources = d.service->installed();
    // The controller was refused Pinyin above, but a source turned on from outside still has to
    // count.
    for (auto& s : sources)
        if (s.id == kPinyin) s.enabled = true;
    d.service->setSources(sources);
    d.rt.runUntilIdle();
    EXPECT_TRUE(d.controller->installedIDs().contains(kPinyin));
    EXPECT_TRUE(d.controller->enabledIDs().contains(kPinyin));
}

TEST(TypingLanguage, ApplyingARecipeSwitchesOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::optional<std::string> source;
        std::string expectedCurrent;
        std::optional<std::string> note;
        std::optional<std::string> skipped;
    };
    // A note appears only for a real switch, a skipped note only for an installed source that
    // cannot be used. A recipe without a source, one already current and one not installed all
    // stay silent.
    const Case cases[] = {
        {"no typing language", std::nullopt, kUS, std::nullopt, std::nullopt},
        {"already current", kUS, kUS, std::nullopt, std::nullopt},
        {"switches", kFrench, kFrench, "Desk applied · typing in French", std::nullopt},
        {"installed but off", kGerman, kUS, std::nullopt, "German is off. Typing language stayed the same."},
        {"on but not selectable", kKana, kUS, std::nullopt, "Kana is off. Typing language stayed the same."},
        {"not installed", "com.apple.keylayout.Missing", kUS, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        // The flags after the recipe say whether the apply is automatic and whether a recipe was
        // active before it. Both false is a plain apply by hand.
        d.controller->apply(d.recipe(c.source), false, false);
        d.rt.runUntilIdle();
        EXPECT_EQ(d.controller->currentID(), c.expectedCurrent);
        EXPECT_EQ(d.controller->note(), c.note);
        EXPECT_EQ(d.controller->skippedNote(), c.skipped);
        EXPECT_FALSE(d.controller->rule().manualOverride) << "a switch by a recipe is not a change by hand";
    }
}

TEST(TypingLanguage, AHandPickedSourceHoldsBackAutomaticSwitches) {
    Desk d;
    d.recipeActive = true;
    d.controller->apply(d.recipe(kFrench), false, false);
    d.rt.runUntilIdle();
    ASSERT_EQ(d.controller->currentID(), kFrench);
    ASSERT_TRUE(d.controller->note());

    d.pick(kUS);
    EXPECT_TRUE(d.controller->rule().manualOverride);
    EXPECT_FALSE(d.controller->note()) << "the confirmation is gone once the user moved on";

    // Three things together hold the switch back: the override from the pick above, an automatic
    // apply, and a recipe active before it. The next two applies each change one flag, and each
    // goes through.
    d.controller->apply(d.recipe(kFrench), true, true);
    d.rt.runUntilIdle();
    EXPECT_EQ(d.controller->currentID(), kUS) << "an automatic switch after an active recipe is held back";

    d.controller->apply(d.recipe(kFrench), true, false);
    d.rt.runUntilIdle();
    EXPECT_EQ(d.controller->currentID(), kFrench) << "with no recipe active before, it switches";
    EXPECT_FALSE(d.controller->rule().manualOverride);

    d.pick(kUS);
    d.controller->apply(d.recipe(kFrench), false, true);
    d.rt.runUntilIdle();
    EXPECT_EQ(d.controller->currentID(), kFrench) << "an apply by hand switches and ends the override";

    // With no recipe active, a change by hand clears the override.
    d.pick(kUS);
    ASSERT_TRUE(d.controller->rule().manualOverride);
    // Flipping the flag tells the controller nothing; the override is dropped when the next source
    // change arrives and the callback answers false.
    d.recipeActive = false;
    d.pick(kFrench);
    EXPECT_FALSE(d.controller->rule().manualOverride);
}

TEST(TypingLanguage, TheRuleIsKeptAcrossStartsAndAChangeWhileAwayCounts) {
    Desk d;
    d.recipeActive = true;
    d.controller->apply(d.recipe(kFrench), false, false);
    d.rt.runUntilIdle();
    EXPECT_EQ(d.controller->rule().lastSourceID, kFrench);

    // The app quits; the user switches to U.S.; the app starts again with a recipe active.
    d.controller.reset();
    // No controller is listening now, so the change can only be noticed at the next start, by
    // comparing the saved French with the current U.S.
    d.service->select(kUS);
    d.rt.runUntilIdle();
    d.make();
    EXPECT_TRUE(d.controller->rule().manualOverride);
    EXPECT_EQ(d.controller->rule().lastSourceID, kUS);

    // A second start registers nothing more: one selection change, one observation.
    d.controller->start();
    d.pick(kFrench);
    EXPECT_EQ(d.controller->rule().lastSourceID, kFrench);
}

TEST(TypingLanguage, UndoingATakePutsThePreviousSourceBack) {
    {
        Desk d;
        d.controller->apply(d.recipe(kFrench), false, false);
        d.rt.runUntilIdle();
        // Takes the source to return to, then the one the take switched to. It goes back only
        // while the second is still current and the first is on, as the two blocks below show.
        d.controller->undoTake(kUS, kFrench);
        d.rt.runUntilIdle();
        EXPECT_EQ(d.controller->currentID(), kUS);
        EXPECT_EQ(d.controller->rule().lastSourceID, kUS);
        EXPECT_FALSE(d.controller->note());
    }
    {
        Desk d; // the user moved on to a third source
        d.pick(kFrench);
        d.controller->undoTake(kUS, "com.apple.keylayout.Other");
        EXPECT_EQ(d.controller->currentID(), kFrench);
    }
    {
        Desk d; // the source to go back to is off now
        d.pick(kFrench);
        d.controller->undoTake(kGerman, kFrench);
        EXPECT_EQ(d.controller->currentID(), kFrench);
    }
}
