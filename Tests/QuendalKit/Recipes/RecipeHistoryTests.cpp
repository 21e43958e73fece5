// A recipe's one other version (go back, go forward) and the author's original.

#include "QuendalKit/Recipes/RecipeStore.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// The gain tells the versions apart: 1 marks the older audio part and 2 the one in use, so the
// audio surface's appliedParts shows which version reached it.
const Data kOldPart = part(R"({"gain":1})");
const Data kNewPart = part(R"({"gain":2})");

// A recipe holding kNewPart, saved at 300, whose other version holds kOldPart saved at 100.
Recipe withHistory() {
    Recipe r = recipeNamed("Desk", {{"audio", kNewPart}, {"windows", part(R"({"snap":false})")}}, 300);
    // The fields are the parts, when they were saved, when they were replaced, and whether they
    // are newer than the recipe's own. Replaced at 300 equals the recipe's updatedAt, because a
    // save stamps both with the same time.
    r.previous =
        RecipeVersion{{{"audio", kOldPart}, {"windows", part(R"({"snap":"old"})")}}, Date{100}, Date{300}, false};
    return r;
}

} // namespace

// Both kinds of "nothing to do" are covered: a known recipe without an other version and an id the
// store does not hold. Each yields an absent result, which differs from a present but empty
// failure list, the sign of success.
TEST(RecipeHistory, GoingBackWithoutAnOtherVersionDoesNothing) {
    Harness h;
    Recipe plain = recipeNamed("Plain", {{"audio", kNewPart}});
    h.seed({plain}, plain.id);
    std::string before = h.bytes();
    bool asked = false;
    // The assignment's value is the callback's answer, so this both records the question and
    // permits the replacement.
    h.store->beforeReplacingSettings = [&] { return asked = true; };

    EXPECT_FALSE(h.store->canGoBack(plain.id));
    EXPECT_FALSE(h.store->goBack(plain.id)) << "active";
    EXPECT_FALSE(h.store->goBack(UUID::random())) << "unknown";
    EXPECT_FALSE(asked) << "the save bar is not asked when there is nothing to go back to";
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.changes, 0);
}

// Going back is a swap: the recipe's parts and date trade places with the other version's, and
// isNewer flips. Two swaps restore the parts and the date 300, but not replacedAt, which becomes
// the time of the latest swap.
TEST(RecipeHistory, GoingBackTwiceOnAnInactiveRecipeReturnsToTheStart) {
    Harness h;
    Recipe desk = withHistory();
    Recipe other = recipeNamed("Other", {});
    // The recipe in use is another one, with a recognizable baseline, so touching the live
    // settings or the baseline while Desk is swapped would show.
    h.seed({desk, other}, other.id, {{"audio", part("baseline")}});
    ASSERT_TRUE(h.store->canGoBack(desk.id));

    h.advance(10);
    auto first = h.store->goBack(desk.id);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->empty());
    Recipe back = *h.store->recipe(desk.id);
    EXPECT_EQ(back.sections, desk.previous->sections);
    EXPECT_EQ(back.updatedAt.seconds, 100);
    // The clock starts at 1000 and was advanced by 10, hence 1010. The 300 is the date the recipe
    // carried until the swap.
    EXPECT_EQ(back.previous, (RecipeVersion{desk.sections, Date{300}, Date{1010}, true})) << "now the newer one";
    EXPECT_EQ(h.onDisk().recipes.at(0), back);

    h.advance(10);
    auto second = h.store->goBack(desk.id);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->empty());
    Recipe forward = *h.store->recipe(desk.id);
    EXPECT_EQ(forward.sections, desk.sections);
    EXPECT_EQ(forward.updatedAt.seconds, 300);
    EXPECT_EQ(forward.previous, (RecipeVersion{desk.previous->sections, Date{100}, Date{1020}, false}));

    EXPECT_TRUE(h.audio->appliedParts.empty()) << "no surface is touched";
    EXPECT_EQ(h.store->applied(), (PartMap{{"audio", part("baseline")}}));
    EXPECT_EQ(h.store->activeID(), other.id);
    EXPECT_EQ(h.changes, 2);
}

// On the active recipe the swap also reaches the surfaces, inside the replacement guard. One
// surface refuses and the other alters what it is given, so three things can be told apart: the
// parts stored in the recipe, the parts handed over, and the baseline captured afterwards.
TEST(RecipeHistory, GoingBackOnTheActiveRecipeAppliesTheOlderParts) {
    Harness h;
    Recipe desk = withHistory();
    h.seed({desk}, desk.id, desk.sections);
    h.windows->refuses = true;
    // The added space makes the surface's report differ from the part it received, so a baseline
    // merely copied from the recipe would fail the comparison below.
    h.audio->adjust = [](const Data& d) { return part(d.bytes + " "); };
    Strings order;
    h.store->beforeReplacingSettings = [&] {
        order.push_back("before");
        return true;
    };
    h.store->afterReplacingSettings = [&] {
        // The expected entry is plain "after": the replacing flag must already be cleared when
        // this callback runs.
        order.push_back(h.store->isReplacingSettings() ? "after inside" : "after");
    };
    h.audio->onCall = [&](const char* call) {
        // Surfaces report captures through onCall as well, so only the apply calls are recorded.
        if (std::string(call) == "apply") order.push_back(h.store->isReplacingSettings() ? "apply inside" : "apply");
    };

    auto result = h.store->goBack(desk.id);

    ASSERT_TRUE(result);
    // Failures are given as surface titles, not as part keys, and a failed part does not make the
    // result absent.
    EXPECT_EQ(*result, Strings{"Windows"});
    EXPECT_EQ(order, (Strings{"before", "apply inside", "after"}));
    EXPECT_EQ(h.audio->appliedParts, std::vector<Data>{kOldPart});
    EXPECT_EQ(h.store->recipe(desk.id)->sections, desk.previous->sections) << "kept although a part failed";
    // A fresh full capture of the recipe's keys, not the recipe's bytes: the audio surface's
    // own report, and the settings the refusing windows surface kept.
    EXPECT_EQ(h.store->applied(),
              (PartMap{{"audio", part(kOldPart.bytes + " ")}, {"windows", part(R"({"snap":true})")}}));
    EXPECT_EQ(h.onDisk().appliedSections, h.store->applied());
    EXPECT_EQ(h.changes, 1);
}

TEST(RecipeHistory, GoingBackWhileTheSaveBarRefusesChangesNothing) {
    Harness h;
    Recipe desk = withHistory();
    h.seed({desk}, desk.id, desk.sections);
    std::string before = h.bytes();
    h.store->beforeReplacingSettings = [] { return false; };

    // A refusal is a present result holding one message. The next line gets an absent result
    // instead, since a missing original is found before the save bar matters.
    EXPECT_EQ(h.store->goBack(desk.id), Strings{"Could not save the current recipe."});
    EXPECT_EQ(h.store->goToAuthorsOriginal(desk.id), std::nullopt) << "no author's original: absent, not refused";
    EXPECT_EQ(h.store->recipes(), std::vector<Recipe>{desk});
    EXPECT_TRUE(h.audio->appliedParts.empty());
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.changes, 0);
}

// The outer replacement has already asked the save bar and will tell it at the end, so the nested
// goBack must do neither. Both counters therefore stay at 1, while the older audio part is still
// applied.
TEST(RecipeHistory, GoingBackInsideAReplacementRunsDirectly) {
    Harness h;
    Recipe desk = withHistory();
    h.seed({desk}, desk.id, desk.sections);
    int before = 0, after = 0;
    // Counts the question and answers yes, as the incremented count is above zero.
    h.store->beforeReplacingSettings = [&] { return ++before > 0; };
    h.store->afterReplacingSettings = [&] { ++after; };
    std::optional<RecipeStore::Failures> result;
    h.store->replaceLiveSettings([&] { result = h.store->goBack(desk.id); });
    EXPECT_EQ(result, RecipeStore::Failures{});
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(h.audio->appliedParts, std::vector<Data>{kOldPart});
}

TEST(RecipeHistory, AFailedWriteIsRefusedAndChangesNothing) {
    Harness h;
    Recipe desk = withHistory();
    h.seed({desk});
    std::string before = h.bytes();
    {
        // The fault lasts for this block only, so the file and the store are compared after
        // writing is possible again.
        FaultAt fault("rename");
        EXPECT_EQ(h.store->goBack(desk.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
    }
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.store->recipe(desk.id)->sections, desk.sections) << "nothing is said to have gone back";
    EXPECT_EQ(h.store->recipe(desk.id)->previous, desk.previous);
}

// ---------------------------------------------------------------- the author's original

TEST(RecipeHistory, AuthorsOriginalAsTheTableSays) {
    // This gain matches neither the user's 2 nor the earlier version's 1, so the author's audio
    // cannot be mistaken for another part.
    const Data authorAudio = part(R"({"gain":9})");
    struct Case {
        const char* name;
        bool active;
        bool hadVersion;
    } cases[] = {
        {"inactive recipe", false, false},
        {"active recipe", true, false},
        {"a version stored before is dropped", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Recipe taken = recipeNamed("Night shift", {{"audio", kNewPart}, {"windows", part("{}")}}, 300);
        // The fitted parts hold audio only. The windows part is missing from them on purpose, to
        // show that going to the original replaces just the keys it has.
        taken.authorsOriginal =
            AuthorsOriginal{"Night shift", std::nullopt, part("{}"), {{"audio", authorAudio}}, Date{250}};
        if (c.hadVersion) taken.previous = RecipeVersion{{{"audio", kOldPart}}, Date{100}, Date{300}, false};
        Recipe other = recipeNamed("Other", {});
        h.seed({taken, other}, c.active ? taken.id : other.id);
        h.advance(7);
        ASSERT_TRUE(h.store->canGoToAuthorsOriginal(taken.id));

        auto result = h.store->goToAuthorsOriginal(taken.id);

        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
        Recipe after = *h.store->recipe(taken.id);
        EXPECT_EQ(after.sections, (PartMap{{"audio", authorAudio}, {"windows", part("{}")}}))
            << "the author's audio, the recipe's own windows";
        // The user's parts are kept as the newer version, saved at 300 and replaced at 1000 + 7.
        // There is room for one other version, so the kOldPart version of the third case is lost.
        EXPECT_EQ(after.previous, (RecipeVersion{taken.sections, Date{300}, Date{1007}, true}));
        EXPECT_EQ(after.updatedAt.seconds, 250) << "the time it was taken";
        // The surfaces are touched only if the recipe is active; for an inactive one just the
        // stored recipe changes.
        EXPECT_EQ(h.audio->appliedParts, c.active ? std::vector<Data>{authorAudio} : std::vector<Data>{});
        EXPECT_EQ(h.onDisk().recipes.at(0), after);

        // Going back returns to the user's parts and marks the author's version as the older one.
        auto back = h.store->goBack(taken.id);
        ASSERT_TRUE(back);
        Recipe user = *h.store->recipe(taken.id);
        EXPECT_EQ(user.sections, taken.sections);
        EXPECT_EQ(user.updatedAt.seconds, 300);
        EXPECT_EQ(user.previous->sections, after.sections);
        EXPECT_FALSE(user.previous->isNewer);
    }
}

// An original with an empty map of fitted parts counts as none, although its setup part is
// present. Such a recipe, one without an original and an unknown id all give an absent result.
TEST(RecipeHistory, AuthorsOriginalNeedsFittedParts) {
    Harness h;
    Recipe empty = recipeNamed("Empty", {{"audio", kNewPart}});
    empty.authorsOriginal = AuthorsOriginal{"Empty", std::nullopt, part("{}"), {}, Date{250}};
    Recipe plain = recipeNamed("Plain", {{"audio", kNewPart}});
    h.seed({empty, plain}, empty.id);
    for (const Recipe* r : {&empty, &plain}) {
        EXPECT_FALSE(h.store->canGoToAuthorsOriginal(r->id));
        EXPECT_FALSE(h.store->goToAuthorsOriginal(r->id));
    }
    EXPECT_FALSE(h.store->goToAuthorsOriginal(UUID::random()));
    EXPECT_EQ(h.changes, 0);
}

// A second swap would put the author's parts into the other version and lose the user's. The store
// must therefore see that the recipe already holds the original's parts and leave it alone.
TEST(RecipeHistory, AuthorsOriginalTwiceKeepsTheUsersOwnVersion) {
    Harness h;
    const Data authorAudio = part(R"({"gain":9})");
    Recipe taken = recipeNamed("Night shift", {{"audio", kNewPart}}, 300);
    taken.authorsOriginal =
        AuthorsOriginal{"Night shift", std::nullopt, part("{}"), {{"audio", authorAudio}}, Date{250}};
    h.seed({taken}, taken.id);
    ASSERT_TRUE(h.store->goToAuthorsOriginal(taken.id));
    Recipe once = *h.store->recipe(taken.id);
    ASSERT_EQ(once.previous->sections, taken.sections);

    // With the clock moved on, a date written anew by the second call would break the comparison
    // with the first result.
    h.advance(5);
    auto again = h.store->goToAuthorsOriginal(taken.id);

    ASSERT_TRUE(again);
    EXPECT_EQ(*h.store->recipe(taken.id), once) << "already the author's parts: the user's version stays";
    EXPECT_EQ(h.audio->appliedParts.size(), 2u) << "the active recipe's parts are put back all the same";
}
