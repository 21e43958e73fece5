// Making, deleting and every edit of the recipe list, on a recipes.json that cannot be written:
// each is refused with the store's notice, and the list, the active recipe, the baseline and the
// file are as they were, in this run and at the next launch. With room each lands, and the next
// launch has it.
#include <gtest/gtest.h>

#include <cerrno>

#include "../RecipeStoreHarness.h"

using namespace testing_support;

namespace {

// Two recipes, of which Desk is active with its own parts as the baseline, let the edits below hit
// both the recipe in use and one that is not. They are const, so a test always compares with the
// seeded values.
struct ListWrites : ::testing::Test {
    Harness h;
    const Recipe desk = recipeNamed("Desk", {{"audio", part(R"({"gain":1})")}});
    const Recipe sofa = recipeNamed("Sofa", {{"audio", part(R"({"gain":7})")}, {"windows", part(R"({"snap":false})")}});

    void SetUp() override { h.seed({desk, sofa}, desk.id, desk.sections); }

    // What must survive a refused edit, bundled so that one comparison covers it. The file's bytes
    // are compared separately.
    struct State {
        std::vector<Recipe> recipes;
        std::optional<quendalkit::UUID> active;
        PartMap applied;
        bool operator==(const State&) const = default;
    };
    static State stateOf(const RecipeStore& s) { return {s.recipes(), s.activeID(), s.applied()}; }
};

// One row of the table: run performs a single edit and returns whether the store reported success.
struct ListEdit {
    const char* name;
    std::function<bool(RecipeStore&, const Recipe& desk, const Recipe& sofa)> run;
};

// Results of different types are reduced to a bool here. Each edit must really alter the seeded
// list, as the test demands a different state once it lands; moving position 0 to 2, for example,
// turns Desk, Sofa into Sofa, Desk.
const ListEdit kListEdits[] = {
    {"a new recipe",
     [](RecipeStore& s, const Recipe&, const Recipe&) { return s.create("Cellar", "house", {"audio"}).has_value(); }},
    {"renaming",
     [](RecipeStore& s, const Recipe&, const Recipe& sofa) { return s.rename(sofa.id, "Couch", std::string("sofa")); }},
    {"deleting the active recipe",
     [](RecipeStore& s, const Recipe& desk, const Recipe&) { return s.deleteRecipe(desk.id); }},
    {"deleting another recipe",
     [](RecipeStore& s, const Recipe&, const Recipe& sofa) { return s.deleteRecipe(sofa.id); }},
    {"switching automatically",
     [](RecipeStore& s, const Recipe&, const Recipe& sofa) { return s.setAutoApply(sofa.id, true); }},
    {"the gear",
     [](RecipeStore& s, const Recipe&, const Recipe& sofa) {
         return s.setDevices(sofa.id, {quendalkit::DeviceSignature::make(quendalkit::DeviceSignature::Kind::audioOutput,
                                                                         "USBHeadset", "Headset")});
     }},
    {"the typing language",
     [](RecipeStore& s, const Recipe&, const Recipe& sofa) {
         return s.setInputSource(sofa.id, std::string("com.apple.keylayout.German"), std::string("German"));
     }},
    {"the order", [](RecipeStore& s, const Recipe&, const Recipe&) { return s.move({0}, 2); }},
};

} // namespace

// Each edit is refused, checked in memory and after reopening, refused again, and finally let
// through and reopened once more.
TEST_F(ListWrites, EachEditThatCannotBeWrittenIsRefusedWholeAndLandsWithRoom) {
    for (const auto& edit : kListEdits) {
        SCOPED_TRACE(edit.name);
        // Called by hand because one test body runs the whole table, and the previous row's edit
        // has landed by now.
        SetUp();
        const State before = stateOf(*h.store);
        const std::string stored = h.bytes();
        {
            FaultAt full("rename");
            EXPECT_FALSE(edit.run(*h.store, desk, sofa));
        }
        EXPECT_EQ(stateOf(*h.store), before) << "nothing of it is shown";
        EXPECT_EQ(h.store->notice(), std::string(RecipeStore::kCouldNotSave));
        EXPECT_TRUE(h.store->noticeIsFailure());
        EXPECT_EQ(h.bytes(), stored);
        h.open();
        EXPECT_EQ(stateOf(*h.store), before) << "nor at the next launch";

        {
            // The store was just reopened, so it is refused again here; the success that follows
            // then has a refusal's notice to remove.
            FaultAt full("rename");
            EXPECT_FALSE(edit.run(*h.store, desk, sofa));
        }
        EXPECT_TRUE(edit.run(*h.store, desk, sofa));
        EXPECT_NE(h.store->notice(), std::string(RecipeStore::kCouldNotSave)) << "the refusal's words go once it lands";
        const State after = stateOf(*h.store);
        // Guards against an edit that reports success without doing anything.
        EXPECT_NE(after, before);
        h.open();
        EXPECT_EQ(stateOf(*h.store), after) << "the next launch has it";
    }
}

// Unlike a failed write, a file in a newer format does not refuse these edits: they succeed in
// memory without a notice, and the file is left byte for byte alone.
TEST_F(ListWrites, WhileTheFileIsNewerTheEditsLiveInMemoryAndTheFileKeepsItsBytes) {
    h.dir.write("recipes.json", fixture("recipes/newer-v3.json"));
    h.open();
    const Recipe made = *h.store->create("Cellar", "house", {"audio"});
    EXPECT_EQ(h.store->activeID(), made.id);
    EXPECT_TRUE(h.store->rename(made.id, "Cave"));
    EXPECT_EQ(h.store->recipe(made.id)->name, "Cave");
    EXPECT_TRUE(h.store->deleteRecipe(made.id));
    EXPECT_FALSE(h.store->notice());
    EXPECT_EQ(h.bytes(), fixture("recipes/newer-v3.json"));
}

// The refusal's line says why its write failed: a full disk is not blamed on the folder, and the
// words about the recipes file stay for a folder the app may not write to.
TEST_F(ListWrites, ARefusalSaysTheCauseOfTheWriteThatFailed) {
    const struct {
        int code;
        const char* words;
    } rows[] = {
        {ENOSPC, "The disk is full. Make room on it, then try again."},
        {EACCES, "Check that Norvane can write to the recipes file."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words);
        // The hook gives the error code for the "open" step and 0, meaning no fault, for the
        // others, so the write fails with exactly the errno of the row.
        support::files::setFaultCodeHook([&](std::string_view step) { return step == "open" ? row.code : 0; });
        EXPECT_FALSE(h.store->create("Cellar", "house", {"audio"}));
        // An empty hook ends the fault. Left in place, it would also refuse the rename after the
        // loop.
        support::files::setFaultCodeHook({});
        EXPECT_EQ(h.store->notice(), std::string(RecipeStore::kCouldNotSave));
        EXPECT_EQ(h.store->noticeCause(), std::string(row.words));
        EXPECT_EQ(h.store->writeFailureCause(), std::string(row.words));
    }
    // One successful write must clear both the cause shown with the notice and the store's own
    // record of it.
    EXPECT_TRUE(h.store->rename(sofa.id, "Couch"));
    EXPECT_FALSE(h.store->noticeCause()) << "the cause goes with the refusal once a write lands";
    EXPECT_FALSE(h.store->writeFailureCause());
}
