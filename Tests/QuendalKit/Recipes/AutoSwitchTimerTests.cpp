// Automatic switching by connected gear: the candidate, the decision, the question and
// its answers, the ranking, and the 4.0 s gear timer in virtual time.

#include "QuendalKit/Recipes/AutoSwitchTimer.h"
#include "QuendalKit/Recipes/RecipeStore.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;
using Strings = std::vector<std::string>;
using Kind = DeviceSignature::Kind;

namespace {

// The second argument identifies the device and the third is its display name. The timer test
// renames the headset and expects it to count as the same gear.
DeviceSignature headset() { return DeviceSignature::make(Kind::audioOutput, "USB-HEADSET", "Studio Headset"); }
DeviceSignature monitor() { return DeviceSignature::make(Kind::display, "EDID-1", "Wide Monitor"); }
DeviceSignature mouse() { return DeviceSignature::make(Kind::logitech, "MX Master 3S", "MX Master 3S"); }
// Left out of the connected gear in every test, so a recipe listing the speakers is incomplete.
DeviceSignature speakers() { return DeviceSignature::make(Kind::audioOutput, "USB-SPEAKERS", "Desk Speakers"); }

// The default part is audio with gain 3, while the fake audio surface starts at gain 1. A recipe
// made with the defaults therefore collides with an unsaved "audio" part, which is what brings up
// the question.
Recipe geared(std::string name, std::vector<DeviceSignature> devices, bool autoApply = true,
              PartMap sections = {{"audio", part(R"({"gain":3})")}}) {
    Recipe r = recipeNamed(std::move(name), std::move(sections));
    r.devices = std::move(devices);
    r.autoApply = autoApply;
    return r;
}

// Gives nothing for Ask as well as for None, so comparing the result with a recipe id fails unless
// the decision is to switch at once.
std::optional<UUID> switchTarget(const AutoSwitchDecision& d) {
    if (auto* now = std::get_if<AutoSwitchDecision::SwitchNow>(&d.value)) return now->recipeID;
    return std::nullopt;
}

// The pointer leads into the decision passed in and is valid no longer than that decision. Calls
// on a temporary may test it for null but must not keep it.
const PendingSwitch* question(const AutoSwitchDecision& d) {
    auto* ask = std::get_if<AutoSwitchDecision::Ask>(&d.value);
    return ask ? &ask->pending : nullptr;
}

// Tells None apart from Ask, which switchTarget cannot do as both give it no id.
bool isNone(const AutoSwitchDecision& d) { return std::holds_alternative<AutoSwitchDecision::None>(d.value); }

} // namespace

// ---------------------------------------------------------------- the candidate

TEST(AutoSwitch, CandidateAsTheTableSays) {
    const std::vector<DeviceSignature> all{headset(), monitor(), mouse()};
    struct Case {
        const char* name;
        std::vector<Recipe> recipes;
        int active;    // index of the active recipe, -1 for none
        int candidate; // index of the candidate, -1 for none
    } cases[] = {
        {"the most devices wins wherever it stands",
         {geared("Two", {headset(), monitor()}), geared("Three", {headset(), monitor(), mouse()})},
         -1,
         1},
        {"equal counts: the earlier one",
         {geared("A", {headset(), monitor()}), geared("B", {monitor(), mouse()})},
         -1,
         0},
        {"the best is already active: none, though another is complete",
         {geared("Two", {headset(), monitor()}), geared("Three", {headset(), monitor(), mouse()})},
         1,
         -1},
        {"a smaller complete recipe is active: the best one",
         {geared("One", {mouse()}), geared("Two", {headset(), mouse()})},
         0,
         1},
        {"auto-apply without devices is never a candidate", {geared("Empty", {})}, -1, -1},
        {"complete but auto-apply off", {geared("Manual", {headset()}, false)}, -1, -1},
        {"some gear missing", {geared("Speakers", {headset(), speakers()})}, -1, -1},
        {"an active id naming no recipe counts as none", {geared("One", {mouse()})}, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case has its own folder and store, so no active recipe or
        // question carries over.
        Harness h;
        std::optional<UUID> activeID;
        // An index past the end stands for an id that names no recipe: with one recipe and active
        // 9, a random UUID is seeded and the recipe at index 0 is still expected.
        if (c.active >= 0) activeID = c.active < int(c.recipes.size()) ? c.recipes[c.active].id : UUID::random();
        h.seed(c.recipes, activeID);
        auto candidate = h.store->autoApplyCandidate(all);
        if (c.candidate < 0) {
            EXPECT_FALSE(candidate);
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the candidate.
            ASSERT_TRUE(candidate);
            EXPECT_EQ(candidate->id, c.recipes[c.candidate].id);
        }
    }
}

// ---------------------------------------------------------------- the decision and acting on it

TEST(AutoSwitch, DecisionAsTheTableSays) {
    // The headset alone completes Studio. Couch has no devices and auto-apply off, so it cannot be
    // the candidate itself.
    const std::vector<DeviceSignature> connected{headset()};
    struct Case {
        const char* name;
        bool active;
        PartKeys unadded;             // what the save bar's hook answers
        PartKeys startup;             // the parts it protects since start-up
        PartMap currentSections;      // the recipe being left
        PartMap candidateSections;    // the candidate
        // An absent list means no question at all, which an empty list could not tell apart from a
        // question without titles.
        std::optional<Strings> asked; // absent: switch now
    } cases[] = {
        {"no active recipe: at once", false, {"audio"}, {}, {}, {{"audio", part("{}")}}, std::nullopt},
        {"nothing unsaved: at once", true, {}, {}, {}, {{"audio", part("{}")}}, std::nullopt},
        {"unsaved only in parts the candidate lacks", true, {"input"}, {}, {}, {{"audio", part("{}")}}, std::nullopt},
        {"unsaved in parts the current recipe holds go with it",
         true,
         {"audio"},
         {},
         {{"audio", part("{}")}},
         {{"audio", part("{}")}},
         std::nullopt},
        {"two parts the candidate holds, titles sorted",
         true,
         {"windows", "audio"},
         {},
         {},
         {{"audio", part("{}")}, {"windows", part("{}")}},
         Strings{"Audio", "Windows"}},
        {"a key without a surface is Other settings",
         true,
         {"tv"},
         {},
         {},
         {{"tv", part("{}")}, {"audio", part("{}")}},
         Strings{"Other settings"}},
        {"start-up parts count even when the current recipe holds them",
         true,
         {},
         {"input"},
         {{"input", part("{}")}},
         {{"input", part("{}")}},
         Strings{"Keys and mouse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Recipe current = geared("Couch", {}, false, c.currentSections);
        Recipe candidate = geared("Studio", {headset()}, true, c.candidateSections);
        // Seeding comes before the hooks are set, since seed opens a new store and hooks set on
        // the old one would be lost with it.
        h.seed({current, candidate}, c.active ? std::optional(current.id) : std::nullopt);
        h.store->unaddedParts = [&] { return c.unadded; };
        h.store->protectedStartupParts = [&] { return c.startup; };
        std::string before = h.bytes();

        // The expected titles come from the unsaved parts the current recipe lacks, plus the
        // start-up parts whether it holds them or not, cut down to the parts the candidate holds.
        // With "windows" and "audio" unsaved, an empty Couch and both parts in Studio, that gives
        // Audio and Windows. With "audio" held by Couch too, nothing is left and the switch is
        // immediate.
        AutoSwitchDecision d = h.store->autoSwitchDecision(connected);

        EXPECT_EQ(h.bytes(), before) << "deciding changes nothing";
        // Asking for the decision must not raise the question either; that is left to
        // considerAutoSwitch.
        EXPECT_FALSE(h.store->pendingSwitch());
        if (!c.asked) {
            EXPECT_EQ(switchTarget(d), candidate.id);
        } else {
            ASSERT_TRUE(question(d));
            EXPECT_EQ(*question(d), (PendingSwitch{candidate.id, "Studio", current.id, "Couch", *c.asked}));
            // The id puts the recipe being left first, although the value above lists the
            // candidate first.
            EXPECT_EQ(question(d)->id(), current.id.string() + ">" + candidate.id.string());
        }
    }
}

// One store goes through all the steps in turn, and each step starts from the question and active
// recipe the one before left behind.
TEST(AutoSwitch, ConsideringActsOnTheDecision) {
    Harness h;
    // Couch holds only "windows", so an unsaved "audio" part would not go with it, and Studio's
    // default audio part would overwrite it.
    Recipe couch = geared("Couch", {}, false, {{"windows", part("{}")}});
    Recipe studio = geared("Studio", {headset()});
    h.seed({couch, studio}, couch.id);
    // The hook reads this set by reference, so clearing it later changes the store's answer
    // without setting the hook again.
    PartKeys unadded{"audio"};
    h.store->unaddedParts = [&] { return unadded; };
    int published = 0;
    auto sub = h.store->subscribePendingSwitch([&](const auto&) { ++published; });

    // An unsaved part the studio recipe would overwrite: a question, published every time.
    EXPECT_TRUE(question(h.store->considerAutoSwitch({headset()})));
    EXPECT_TRUE(question(h.store->considerAutoSwitch({headset()})));
    // One publication for each call makes 2, so an unchanged question is not held back as a
    // duplicate, and subscribing adds none of its own.
    EXPECT_EQ(published, 2);
    ASSERT_TRUE(h.store->pendingSwitch());
    EXPECT_EQ(h.store->activeID(), couch.id);

    // The gear goes away: no candidate, the question is cleared.
    EXPECT_TRUE(isNone(h.store->considerAutoSwitch({})));
    EXPECT_FALSE(h.store->pendingSwitch());

    // Nothing unsaved any more: the switch happens at once, as an automatic apply.
    unadded.clear();
    // A notice has to be standing before the switch, or its absence afterwards would prove
    // nothing.
    h.store->setNotice("Applied “Couch”");
    bool automatic = false;
    // The flag starts false, so finding it true shows both that the hook ran and that the apply
    // was marked automatic.
    h.store->onApplyRecipe = [&](const Recipe&, bool a, bool) { automatic = a; };
    EXPECT_EQ(switchTarget(h.store->considerAutoSwitch({headset()})), studio.id);
    EXPECT_EQ(h.store->activeID(), studio.id);
    EXPECT_TRUE(automatic);
    EXPECT_FALSE(h.store->notice()) << "an automatic apply without failures clears the notice";
    // Read back from the file by a separate file store, so this checks that the switch was saved
    // and not just held in memory.
    EXPECT_EQ(h.onDisk().activeID, studio.id);

    // Now it is active: nothing more to do.
    EXPECT_TRUE(isNone(h.store->considerAutoSwitch({headset()})));
}

// ---------------------------------------------------------------- answering the question

TEST(AutoSwitch, AnswersAsTheTableSays) {
    struct Case {
        const char* name;
        AutoSwitchChoice choice;
        // Three states: true and false are what the save hook answers, and absent leaves the hook
        // unset.
        std::optional<bool> addPartsAnswer; // absent: no hook
        // Runs between the question and its answer, to make the question out of date before it is
        // resolved.
        std::function<void(Harness&, const Recipe& couch, const Recipe& studio)> meanwhile;
        bool switched;
        int addCalls;
    } cases[] = {
        {"stay", AutoSwitchChoice::stay, true, {}, false, 0},
        {"switch without saving", AutoSwitchChoice::switchWithoutSaving, true, {}, true, 0},
        {"save, then switch", AutoSwitchChoice::saveThenSwitch, true, {}, true, 1},
        {"save fails: stay", AutoSwitchChoice::saveThenSwitch, false, {}, false, 1},
        {"no save hook: stay", AutoSwitchChoice::saveThenSwitch, std::nullopt, {}, false, 0},
        {"the active recipe changed meanwhile", AutoSwitchChoice::switchWithoutSaving, true,
         [](Harness& h, const Recipe&, const Recipe&) { h.store->create("Third", "star", {}); }, false, 0},
        {"the candidate was deleted", AutoSwitchChoice::saveThenSwitch, true,
         [](Harness& h, const Recipe&, const Recipe& studio) {
             // The question is copied before the deletion and put back after it, so resolveSwitch
             // meets a candidate id that names no recipe. The case expects no save call although
             // the choice is to save first, so the candidate has to be checked before anything is
             // saved.
             auto keep = h.store->pendingSwitch();
             h.store->deleteRecipe(studio.id);
             RecipeStoreTestAccess::setPendingSwitch(*h.store, keep); // as if the question outlived it
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Recipe couch = geared("Couch", {}, false, {{"windows", part("{}")}});
        Recipe studio = geared("Studio", {headset()}, true, {{"audio", part(R"({"gain":3})")}});
        h.seed({couch, studio}, couch.id);
        h.store->unaddedParts = [] { return PartKeys{"audio"}; };
        std::vector<PartKeys> added;
        // The hook dereferences the optional answer, so it is set only when there is one.
        if (c.addPartsAnswer)
            h.store->addParts = [&](const PartKeys& keys) {
                added.push_back(keys);
                return *c.addPartsAnswer;
            };
        ASSERT_TRUE(question(h.store->considerAutoSwitch({headset()})));
        if (c.meanwhile) c.meanwhile(h, couch, studio);
        // Taken after the step above, because creating "Third" changes the active recipe. An
        // outdated question must leave that new one active, not bring Couch back.
        auto activeBefore = h.store->activeID();

        h.store->resolveSwitch(c.choice);

        EXPECT_FALSE(h.store->pendingSwitch()) << "the question goes whatever the answer";
        EXPECT_EQ(h.store->activeID(), c.switched ? std::optional(studio.id) : activeBefore);
        EXPECT_EQ(added.size(), std::size_t(c.addCalls));
        if (c.addCalls) {
            // The save is asked for exactly the unsaved part the question was about.
            EXPECT_EQ(added.front(), PartKeys{"audio"});
        }
    }
    // No question: nothing happens.
    Harness h;
    // This harness was not seeded, so recipes.json does not exist yet; answering without a
    // question must not create it.
    h.store->resolveSwitch(AutoSwitchChoice::switchWithoutSaving);
    EXPECT_FALSE(h.written());
}

// ---------------------------------------------------------------- ranking

TEST(AutoSwitch, RankingOrdersByGearMatch) {
    // The list order is mixed on purpose: the best match stands last and the zeros lie around
    // Half, so an unsorted or unstable result shows. Auto-apply plays no part, as the one recipe
    // with it on ends up last.
    Harness h;
    Recipe none1 = geared("No gear here", {speakers()}, false);
    // A recipe without devices ranks with the zeros, not as a complete match.
    Recipe bare = geared("No devices", {}, false);
    Recipe half = geared("Half", {headset(), speakers()}, false);
    Recipe none2 = geared("Also no gear here", {speakers()}, true);
    Recipe complete = geared("Complete", {headset(), monitor()}, false);
    h.seed({none1, bare, half, none2, complete});

    std::vector<Recipe> ranked = h.store->ranked({headset(), monitor()});

    std::vector<std::string> names;
    for (const auto& r : ranked) names.push_back(r.name);
    EXPECT_EQ(names, (Strings{"Complete", "Half", "No gear here", "No devices", "Also no gear here"}))
        << "2, then 0.5, then the zeros in list order";
}

// ---------------------------------------------------------------- the gear timer

TEST(AutoSwitchTimer, LooksEveryFourSecondsAndSwitchesWhenTheGearChanges) {
    Harness h;
    Recipe couch = geared("Couch", {}, false, {{"windows", part("{}")}});
    Recipe studio = geared("Studio", {headset(), monitor()});
    h.seed({couch, studio}, couch.id);
    // The timer's callback reads this list by reference, so each change below is seen at the next
    // look and not before.
    std::vector<DeviceSignature> connected{headset()};
    int looks = 0;
    // The timer is made after seeding, because seed replaces the store it refers to. Being
    // declared after the harness, it is also destroyed before the store and the runtime.
    AutoSwitchTimer timer(*h.store, [&] {
        ++looks;
        return connected;
    });
    timer.start(h.rt.main());
    EXPECT_TRUE(timer.isRunning());

    h.rt.advance(runtime::seconds(3.9));
    EXPECT_EQ(looks, 0) << "the first look is 4.0 s after the start";
    // 3.9 s and 0.1 s add up to the 4.0 s period, so this is the first look; the later ones fall
    // at 8.0 s, 12.0 s and so on.
    h.rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(h.store->activeID(), couch.id) << "the studio's monitor is missing";

    connected.push_back(monitor());
    h.rt.advance(runtime::seconds(4.0));
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(h.store->activeID(), studio.id) << "plugging in the monitor completes the studio";

    // The user picks the couch by hand: with the gear unchanged the timer leaves it alone.
    h.store->apply(couch.id);
    h.rt.advance(runtime::seconds(40));
    // 40 s hold ten periods, and 2 + 10 = 12. The looks go on; it is the unchanged gear that keeps
    // them from switching back to Studio.
    EXPECT_EQ(looks, 12);
    EXPECT_EQ(h.store->activeID(), couch.id);

    // A device seen under a new name is the same gear.
    connected[0].name = "Studio Headset (2)";
    h.rt.advance(runtime::seconds(4));
    EXPECT_EQ(h.store->activeID(), couch.id);

    // Unplugged and plugged in again: the gear changed twice, and the studio returns.
    connected.pop_back();
    // A look must fall while the monitor is gone. Without this step the timer would find the same
    // gear as before and leave Couch active.
    h.rt.advance(runtime::seconds(4));
    connected.push_back(monitor());
    h.rt.advance(runtime::seconds(4));
    EXPECT_EQ(h.store->activeID(), studio.id);

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    // Counted after the stop; the 20 s that follow would otherwise bring five more looks.
    int stoppedAt = looks;
    h.rt.advance(runtime::seconds(20));
    EXPECT_EQ(looks, stoppedAt);
}

// A closed gate puts every look off, without a look at the gear; once it opens, gear that
// changed meanwhile switches on the next tick.
TEST(AutoSwitchTimer, AClosedGatePutsOffEveryLookUntilItOpens) {
    Harness h;
    Recipe couch = geared("Couch", {}, false, {{"windows", part("{}")}});
    Recipe studio = geared("Studio", {headset()});
    h.seed({couch, studio}, couch.id);
    int looks = 0;
    AutoSwitchTimer timer(*h.store, [&] {
        ++looks;
        return std::vector<DeviceSignature>{headset()};
    });
    bool open = false;
    timer.setGate([&] { return open; });
    timer.start(h.rt.main());
    // Three ticks pass with the gate closed. They must not record the headset as known gear, or
    // the first look after opening would find nothing changed and not switch.
    h.rt.advance(runtime::seconds(12));
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(h.store->activeID(), couch.id);
    open = true;
    h.rt.advance(runtime::seconds(4));
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(h.store->activeID(), studio.id);
}

TEST(AutoSwitchTimer, AQuestionAnsweredStayIsNotAskedAgainUntilTheGearChanges) {
    Harness h;
    Recipe couch = geared("Couch", {}, false, {{"windows", part("{}")}});
    Recipe studio = geared("Studio", {headset()});
    h.seed({couch, studio}, couch.id);
    // The part stays unsaved throughout, so the question would return at each look if the timer
    // did not compare the gear first.
    h.store->unaddedParts = [] { return PartKeys{"audio"}; };
    std::vector<DeviceSignature> connected{headset()};
    AutoSwitchTimer timer(*h.store, [&] { return connected; });
    timer.start(h.rt.main());

    h.rt.advance(runtime::seconds(4));
    ASSERT_TRUE(h.store->pendingSwitch());
    EXPECT_EQ(h.store->pendingSwitch()->parts, Strings{"Audio"});
    h.store->resolveSwitch(AutoSwitchChoice::stay);
    // Five more looks with the headset alone, the gear the answer was given for.
    h.rt.advance(runtime::seconds(20));
    EXPECT_FALSE(h.store->pendingSwitch()) << "the same gear does not ask again";

    // No recipe lists the mouse. A change in the connected gear is enough for a new decision, and
    // Studio is still its candidate.
    connected.push_back(mouse());
    h.rt.advance(runtime::seconds(4));
    EXPECT_TRUE(h.store->pendingSwitch()) << "new gear: the question may come back";
}

TEST(AutoSwitchTimer, ALookDuringTheStoresOwnWorkIsPutOff) {
    Harness h;
    Recipe studio = geared("Studio", {headset()});
    h.seed({studio});
    AutoSwitchTimer timer(*h.store, [] { return std::vector<DeviceSignature>{headset()}; });
    // The tick is called directly, inside the store's own work. It answers with no decision and
    // must not remember the gear, since the tick after it has to see the headset as new.
    h.store->replaceLiveSettings([&] { EXPECT_FALSE(timer.tick()) << "put off"; });
    EXPECT_FALSE(h.store->activeID());
    auto decision = timer.tick();
    ASSERT_TRUE(decision);
    EXPECT_EQ(switchTarget(*decision), studio.id);
    // An empty answer also means unchanged gear, so a caller cannot tell this from a look that was
    // put off.
    EXPECT_FALSE(timer.tick()) << "the same gear again";
}

TEST(AutoSwitchTimer, DestroyingTheTimerEndsItsWork) {
    Harness h;
    int looks = 0;
    {
        // The inner scope ends the timer without a call to stop, so the destructor alone has to
        // cancel the work.
        AutoSwitchTimer timer(*h.store, [&] {
            ++looks;
            return std::vector<DeviceSignature>{};
        });
        timer.start(h.rt.main());
        h.rt.advance(runtime::seconds(4));
        EXPECT_EQ(looks, 1);
    }
    h.rt.advance(runtime::seconds(40));
    EXPECT_EQ(looks, 1);
    // An unchanged count would also fit a callback that still runs without looking; an empty queue
    // shows that nothing is left scheduled.
    EXPECT_EQ(h.rt.pendingCount(), 0u);
}
