// Taken recipes: adding, replacing, writing one part of an inactive recipe, the
// changed-copy test and undoing a take.

#include "QuendalKit/Recipes/RecipeStore.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// Only the fitted parts matter to these tests. They are compared with a recipe's sections, while
// the setup part is just carried along.
AuthorsOriginal authors(PartMap fitted, double takenAt = 400) {
    return AuthorsOriginal{"Night shift", "someone", part(R"({"setup":1})"), std::move(fitted), Date{takenAt}};
}

// Builds a recipe dated 200 that holds the marks of a take. Passing no original gives an ordinary
// recipe that still has skipped lines, which the whole-recipe comparisons then cover too.
Recipe takenRecipe(PartMap sections, std::optional<AuthorsOriginal> original) {
    Recipe r = recipeNamed("Night shift", std::move(sections), 200);
    r.authorsOriginal = std::move(original);
    r.skippedLines = std::vector<SkippedLine>{{"l1", "input", "Caps Lock to Escape", "No such key here"}};
    return r;
}

// Compares JSON objects without regard to spaces: enough of a normal form for the tests.
Data squeezed(const Data& d) {
    // Every space goes, those inside JSON strings too, so parts compared this way must not differ
    // only by a space in a value.
    std::string out;
    for (char c : d.bytes)
        if (c != ' ') out += c;
    return Data(out);
}

} // namespace

// The store returns the recipe as it stored it, which is what callers should go on with: the dates
// and autoApply differ from the value passed in. The new recipe goes to the end of the list, and
// the active one stays active.
TEST(RecipeStoreTaken, AddTakenStoresACopyWithAutoApplyOffAndFreshDates) {
    Harness h;
    Recipe existing = recipeNamed("Desk", {{"audio", part("{}")}});
    h.seed({existing}, existing.id);
    Recipe taken = takenRecipe({{"audio", part(R"({"gain":4})")}}, authors({{"audio", part(R"({"gain":4})")}}));
    // Switched on so that the store has something to turn off.
    taken.autoApply = true;
    h.advance(5);

    Recipe stored = h.store->addTaken(taken).value();

    EXPECT_FALSE(stored.autoApply);
    EXPECT_EQ(stored.createdAt.seconds, 1005);
    EXPECT_EQ(stored.updatedAt, stored.createdAt);
    // Starting from the given recipe and changing just the three fields the store sets proves that
    // the remaining fields pass through.
    Recipe expected = taken;
    expected.autoApply = false;
    expected.createdAt = expected.updatedAt = Date{1005};
    EXPECT_EQ(stored, expected) << "everything else as given";
    EXPECT_EQ(h.store->recipes(), (std::vector<Recipe>{existing, stored}));
    EXPECT_EQ(h.store->activeID(), existing.id) << "neither applied nor made active";
    EXPECT_TRUE(h.audio->appliedParts.empty());
    EXPECT_EQ(h.onDisk().recipes.back(), stored);
    EXPECT_EQ(h.changes, 1);
}

// Replacing goes by id and swaps the stored recipe for the given one as it is: no fresh date, no
// other version kept. An unknown id or a failed write returns false and leaves the list alone.
TEST(RecipeStoreTaken, ReplaceTakenReplacesTheWholeRecipeAndKeepsTheBaseline) {
    Harness h;
    Recipe taken = takenRecipe({{"audio", part("{}")}}, authors({{"audio", part("{}")}}));
    PartMap baseline{{"audio", part("baseline")}};
    h.seed({taken}, taken.id, baseline);

    Recipe unknown = taken;
    unknown.id = UUID::random();
    std::string before = h.bytes();
    EXPECT_FALSE(h.store->replaceTaken(unknown));
    EXPECT_EQ(h.bytes(), before);

    Recipe replacement = taken;
    replacement.name = "Night shift (fitted again)";
    replacement.sections = {{"windows", part("[]")}};
    // A date older than the recipe's own 200 would be lost if the store stamped the time of the
    // write.
    replacement.updatedAt = Date{77};
    replacement.skippedLines.reset();
    {
        FaultAt fault("rename");
        EXPECT_FALSE(h.store->replaceTaken(replacement));
    }
    EXPECT_EQ(h.store->recipes(), std::vector<Recipe>{taken}) << "nothing published after a failed write";
    EXPECT_EQ(h.changes, 0);

    EXPECT_TRUE(h.store->replaceTaken(replacement));
    EXPECT_EQ(h.store->recipes(), std::vector<Recipe>{replacement}) << "whole and unchanged, dates included";
    // The replacement no longer has an audio part, yet the baseline keeps its audio key. The live
    // settings were not touched, so what they are compared with must not move either.
    EXPECT_EQ(h.store->applied(), baseline) << "the baseline stays, also for the active recipe";
    EXPECT_EQ(h.onDisk().recipes, std::vector<Recipe>{replacement});
    EXPECT_EQ(h.onDisk().appliedSections, baseline);
    EXPECT_EQ(h.changes, 1);
}

// The write is a compare-and-set: it happens only if the recipe is inactive and its part still
// equals the expected value, where absent stands for "no such part". A caller holding an outdated
// value thus cannot overwrite a newer part. Absent data removes the part.
TEST(RecipeStoreTaken, SaveInactiveSectionAsTheTableSays) {
    const Data held = part(R"({"gain":2})");
    const Data other = part(R"({"gain":8})");
    struct Case {
        const char* name;
        bool active;
        bool knownID;
        bool holdsPart;
        std::optional<Data> data;
        std::optional<Data> expected;
        bool result;
        std::optional<Data> partAfter; // the recipe's "audio" afterwards
        bool versionKept;              // the former parts became the other version
    } cases[] = {
        {"the active recipe is never written here", true, true, true, other, held, false, held, false},
        {"no recipe with the id", false, false, true, other, held, false, held, false},
        {"expected absent while the part is held", false, true, true, other, std::nullopt, false, held, false},
        {"expected value no longer held", false, true, true, other, other, false, held, false},
        {"expected absent and absent: the part is added", false, true, false, other, std::nullopt, true, other, true},
        {"absent data with a matching value removes the part", false, true, true, std::nullopt, held, true,
         std::nullopt, true},
        {"data equal to the part: written, versions untouched", false, true, true, held, held, true, held, false},
        {"a new value replaces the part", false, true, true, other, held, true, other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        PartMap sections{{"windows", part("{}")}};
        // Rows without a held part start with windows only, so that expecting an absent part can
        // match.
        if (c.holdsPart) sections["audio"] = held;
        Recipe taken = takenRecipe(sections, authors(sections));
        Recipe desk = recipeNamed("Desk", {});
        h.seed({desk, taken}, c.active ? taken.id : desk.id);
        h.advance(3);

        UUID target = c.knownID ? taken.id : UUID::random();
        EXPECT_EQ(h.store->saveInactiveSection(c.data, "audio", target, c.expected), c.result);

        Recipe after = *h.store->recipe(taken.id);
        auto it = after.sections.find("audio");
        EXPECT_EQ(it == after.sections.end() ? std::nullopt : std::optional<Data>(it->second), c.partAfter);
        EXPECT_EQ(after.sections.at("windows"), part("{}"));
        if (c.versionKept) {
            // The other version holds the parts from before the write, saved at 200 and replaced
            // at 1003, the starting 1000 plus 3. The recipe itself takes the same 1003 as its
            // date.
            EXPECT_EQ(after.previous, (RecipeVersion{sections, Date{200}, Date{1003}, false}));
            EXPECT_EQ(after.updatedAt.seconds, 1003);
        } else {
            EXPECT_FALSE(after.previous);
            EXPECT_EQ(after.updatedAt.seconds, 200);
        }
        // The row with equal data counts as a change as well: it is written and told, though the
        // versions and the date stay.
        EXPECT_EQ(h.changes, c.result ? 1 : 0);
        if (c.result) {
            EXPECT_EQ(h.onDisk().recipes.at(1), after);
        }
    }
}

// The recipe has no audio part and none is expected, so the comparison passes and the failed write
// alone causes the refusal.
TEST(RecipeStoreTaken, SaveInactiveSectionFailsWhenTheFileCannotBeWritten) {
    Harness h;
    Recipe taken = takenRecipe({}, authors({}));
    Recipe desk = recipeNamed("Desk", {});
    h.seed({desk, taken}, desk.id);
    std::string before = h.bytes();
    {
        FaultAt fault("write");
        EXPECT_FALSE(h.store->saveInactiveSection(part("{}"), "audio", taken.id, std::nullopt));
    }
    EXPECT_EQ(h.bytes(), before);
    EXPECT_TRUE(h.store->recipe(taken.id)->sections.empty());
}

// A copy counts as changed when its parts differ from the author's fitted parts. For the active
// recipe, live settings that moved away from the baseline count too. Both sides go through the
// surface's canonical form first; a key without a surface is compared byte by byte.
TEST(RecipeStoreTaken, ChangedTakenCopyComparesCanonicalForms) {
    const Data fitted = part(R"({"gain":4})");
    struct Case {
        const char* name;
        bool hasOriginal;
        PartMap sections;
        PartMap fittedExtra; // fitted parts beside "audio"
        bool active;
        std::optional<Data> liveAudio; // the live settings while active
        bool changed;
    } cases[] = {
        {"no author's original is never changed", false, {{"audio", part("[9]")}}, {}, false, std::nullopt, false},
        {"parts equal to the fitted ones", true, {{"audio", fitted}}, {}, false, std::nullopt, false},
        {"only formatting differs, canonicalized by the surface",
         true,
         {{"audio", part(R"({ "gain": 4 })")}},
         {},
         false,
         std::nullopt,
         false},
        {"a part without a surface differs by any byte",
         true,
         {{"audio", fitted}, {"legacy", part("[1, 2]")}},
         {{"legacy", part("[1,2]")}},
         false,
         std::nullopt,
         true},
        {"a part the author lacks", true, {{"audio", fitted}, {"windows", part("{}")}}, {}, false, std::nullopt, true},
        {"active, live settings as the baseline", true, {{"audio", fitted}}, {}, true, fitted, false},
        {"active, live settings edited since", true, {{"audio", fitted}}, {}, true, part(R"({"gain":5})"), true},
        {"inactive, live settings are not looked at",
         true,
         {{"audio", fitted}},
         {},
         false,
         part(R"({"gain":5})"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.audio->canonicalForm = squeezed;
        PartMap fittedSections = c.fittedExtra;
        // The fitted parts include audio in each row, and fittedExtra adds to that. A row's
        // sections therefore differ from them only where the row says so.
        fittedSections["audio"] = fitted;
        Recipe taken = takenRecipe(c.sections, c.hasOriginal ? std::optional(authors(fittedSections)) : std::nullopt);
        Recipe desk = recipeNamed("Desk", {});
        h.seed({desk, taken}, c.active ? taken.id : desk.id, {{"audio", fitted}});
        // Set after seeding, so the live settings can differ from the baseline while the stored
        // recipe stays equal to the original.
        if (c.liveAudio) h.audio->settings = c.liveAudio;

        EXPECT_EQ(h.store->hasChangedTakenCopy(taken.id), c.changed);
        // A full capture may cost more, so this question must be answered with the live capture or
        // none at all.
        EXPECT_EQ(h.audio->fullCaptures, 0) << "only the cheap capture is used";
    }
    Harness h;
    EXPECT_FALSE(h.store->hasChangedTakenCopy(UUID::random()));
}

// Only keys with a surface are rewritten: audio loses its spaces, while "legacy" is passed on as
// it came instead of being dropped.
TEST(RecipeStoreTaken, CanonicalSnapshotKeepsEveryKey) {
    Harness h;
    h.audio->canonicalForm = squeezed;
    PartMap parts{{"audio", part(R"({ "a": 1 })")}, {"legacy", part("[ 1 ]")}};
    EXPECT_EQ(h.store->canonicalSnapshot(parts), (PartMap{{"audio", part(R"({"a":1})")}, {"legacy", part("[ 1 ]")}}));
    EXPECT_TRUE(h.store->canonicalSnapshot({}).empty());
}

// Undoing restores the earlier settings, removes the taken recipe and then decides whether the
// active recipe still fits. It does if the restored parts equal its stored parts or its baseline.
// Otherwise it is no longer active and is remembered as displaced, which the store can report.
TEST(RecipeStoreTaken, UndoingATakeAsTheTableSays) {
    const Data deskAudio = part(R"({"gain":6})");
    const Data takenAudio = part(R"({"gain":1})");
    struct Case {
        const char* name;
        PartMap restoring; // the settings from before the take
        bool removeActive; // the taken recipe is the active one
        bool windowsRefuses;
        std::optional<std::string> activeAfter; // "desk", or absent
        bool displaced;
        std::optional<std::string> notice;
    } cases[] = {
        {"settings put back equal the active recipe's parts",
         {{"audio", deskAudio}},
         false,
         false,
         "desk",
         false,
         std::nullopt},
        {"settings put back equal its baseline",
         {{"audio", part(R"({"gain":6,"v":2})")}},
         false,
         false,
         "desk",
         false,
         std::nullopt},
        {"settings put back match neither: displaced",
         {{"audio", part(R"({"gain":3})")}},
         false,
         false,
         std::nullopt,
         true,
         std::nullopt},
        {"an empty part map never displaces", {}, false, false, "desk", false, std::nullopt},
        {"removing the active taken recipe leaves none active",
         {{"audio", part(R"({"gain":3})")}},
         true,
         false,
         std::nullopt,
         false,
         std::nullopt},
        {"a surface that fails is named in the notice",
         {{"audio", deskAudio}, {"windows", part("{}")}},
         false,
         true,
         "desk",
         false,
         "Could not put back Windows."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Recipe desk = recipeNamed("Desk", {{"audio", deskAudio}});
        Recipe taken = takenRecipe({{"audio", takenAudio}}, authors({{"audio", takenAudio}}));
        // The baseline differs from the stored part by "v", so a match with the stored parts and a
        // match with the baseline are separate cases.
        PartMap deskBaseline{{"audio", part(R"({"gain":6,"v":2})")}};
        // If the taken recipe is itself active, its removal leaves none active. Nothing is
        // displaced then, since no remaining recipe lost its place.
        if (c.removeActive) h.seed({desk, taken}, taken.id, {{"audio", takenAudio}});
        else h.seed({desk, taken}, desk.id, deskBaseline);
        // The live audio now matches neither Desk's part nor its baseline, so the restore has to
        // change it for the check below to hold.
        h.audio->settings = takenAudio; // the take was tried out
        h.windows->refuses = c.windowsRefuses;
        Strings order;
        h.store->beforeReplacingSettings = [&] {
            order.push_back("before");
            return true;
        };
        h.store->afterReplacingSettings = [&] { order.push_back("after"); };
        // The caller's own work has to run inside the guard, after the save bar has agreed and
        // before the bar is told of the end.
        auto beforeRestore = [&] { order.push_back(h.store->isReplacingSettings() ? "work inside" : "work outside"); };

        EXPECT_TRUE(h.store->restoreBeforeTake(c.restoring, taken.id, beforeRestore));

        EXPECT_EQ(order, (Strings{"before", "work inside", "after"})) << "the guard tells the save bar once";
        EXPECT_FALSE(h.store->recipe(taken.id)) << "the taken recipe is removed";
        if (!c.restoring.empty()) {
            EXPECT_EQ(h.audio->settings, c.restoring.at("audio"));
        }
        EXPECT_EQ(h.store->activeID(), c.activeAfter ? std::optional(desk.id) : std::nullopt);
        EXPECT_EQ(h.store->displacedRecipeID(), c.displaced ? std::optional(desk.id) : std::nullopt);
        // The baseline belongs to the active recipe, so without one it must be empty.
        if (!h.store->activeID()) {
            EXPECT_TRUE(h.store->applied().empty());
        }
        if (c.activeAfter) {
            EXPECT_EQ(h.store->applied(), deskBaseline) << "a recipe that stays keeps its baseline";
        }
        EXPECT_EQ(h.store->notice(), c.notice);
        auto disk = h.onDisk();
        EXPECT_EQ(disk.recipes, std::vector<Recipe>{desk});
        EXPECT_EQ(disk.activeID, h.store->activeID());
        EXPECT_EQ(disk.appliedSections, h.store->applied());
    }
}

// A refusal stops the undo before its first effect: the caller's work does not run, no surface is
// called, and the taken recipe stays for another try.
TEST(RecipeStoreTaken, UndoingATakeIsRefusedWhenTheSaveBarCannotSave) {
    Harness h;
    Recipe desk = recipeNamed("Desk", {{"audio", part("{}")}});
    Recipe taken = takenRecipe({{"audio", part("[]")}}, authors({}));
    h.seed({desk, taken}, desk.id, {{"audio", part("{}")}});
    std::string before = h.bytes();
    h.audio->settings = part("[]");
    h.store->beforeReplacingSettings = [] { return false; };
    bool ran = false;

    EXPECT_FALSE(h.store->restoreBeforeTake({{"audio", part(R"({"gain":3})")}}, taken.id, [&] { ran = true; }));

    EXPECT_FALSE(ran);
    EXPECT_TRUE(h.audio->appliedParts.empty()) << "nothing restored";
    EXPECT_TRUE(h.store->recipe(taken.id)) << "nothing removed";
    EXPECT_EQ(h.store->activeID(), desk.id) << "nothing displaced";
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.changes, 0);
}
