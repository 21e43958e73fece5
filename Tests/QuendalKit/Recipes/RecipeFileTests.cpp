/*
 * Loads recipes.json through RecipeFileStore in a temporary folder and checks three things
 * together: the reported outcome, the recipes that came through, and the files left in the folder.
 * A table runs the load over fixtures in good, damaged, older and newer formats, and further tests
 * save through the inner JSON store and load again. The failure tests set a fault hook around a
 * single load. That hook stays set until it is cleared, so they clear it directly after the load.
 */
#include "QuendalKit/Recipes/RecipeFile.h"

#include "../TempFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using K = RecipeLoadOutcome::Kind;

namespace {
// The folder is declared before the store because the store's path is built from it.
struct Loaded {
    TempFolder dir;
    RecipeFileStore::Loaded result{RecipeFile::empty(), RecipeLoadOutcome::fresh()};
    RecipeFileStore store{dir / "recipes.json"};
};
} // namespace

TEST(RecipeFile, EveryLoadOutcomeLeavesTheFilesAsExpected) {
    struct Case {
        const char* fixtureName; // nullptr: no file
        // Names already taken before the load. A kept file must then get a number:
        // recipes.json.bad becomes recipes.json.bad-2, while a backup has it before the extension,
        // as in recipes.backup-v1-2.json.
        std::vector<std::string> existing;
        K kind;
        // The version the outcome reports, not that of the loaded file: a migrated v1 file gives 1
        // here although its content is then at version 2.
        int version;
        std::string location;        // file name the outcome points at
        // Compared with the complete listing, so a leftover temporary file fails the row too.
        std::set<std::string> after; // names in the folder after the load
        // Also false where recipes.json was absent from the start or has been moved aside.
        bool fileUnchanged;          // recipes.json still holds the fixture's bytes
        std::size_t recipes;
    } cases[] = {
        {nullptr, {}, K::fresh, 0, "", {}, false, 0},
        {"current.json", {}, K::current, 0, "", {"recipes.json"}, true, 1},
        {"empty.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        {"bare-number.json",
         {"recipes.json.bad"},
         K::recovered,
         0,
         "recipes.json.bad-2",
         {"recipes.json.bad", "recipes.json.bad-2"},
         false,
         0},
        {"top-level-list.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        {"truncated.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        {"newer-v3.json", {}, K::newerFormat, 3, "", {"recipes.json"}, true, 0},
        {"missing-name.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        // Only one of two recipes does not decode: the file as it was is kept aside, the other
        // recipe loads and is written back.
        {"one-recipe-missing-name.json",
         {},
         K::recovered,
         0,
         "recipes.json.bad",
         {"recipes.json", "recipes.json.bad"},
         false,
         1},
        {"text-version.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        {"no-applied-sections.json", {}, K::recovered, 0, "recipes.json.bad", {"recipes.json.bad"}, false, 0},
        {"v1-no-version.json",
         {},
         K::migrated,
         1,
         "recipes.backup-v1.json",
         {"recipes.json", "recipes.backup-v1.json"},
         false,
         1},
        {"v1-no-version.json",
         {"recipes.backup-v1.json"},
         K::migrated,
         1,
         "recipes.backup-v1-2.json",
         {"recipes.json", "recipes.backup-v1.json", "recipes.backup-v1-2.json"},
         false,
         1},
        {"v0.json", {}, K::migrated, 0, "recipes.backup-v0.json", {"recipes.json", "recipes.backup-v0.json"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixtureName ? c.fixtureName : "(no file)");
        Loaded t;
        std::string bytes = c.fixtureName ? fixture(std::string("recipes/") + c.fixtureName) : "";
        if (c.fixtureName) t.dir.write("recipes.json", bytes);
        // The marker text lets the end of the loop show that earlier kept files were not
        // overwritten.
        for (auto& name : c.existing) t.dir.write(name, "earlier");
        auto loaded = t.store.load();
        EXPECT_EQ(loaded.outcome.kind, c.kind) << describe(loaded.outcome);
        EXPECT_EQ(loaded.outcome.version, c.version);
        EXPECT_EQ(loaded.outcome.location.filename().string(), c.location);
        // Checked apart from the file name, because a path ending in a separator has an empty file
        // name without being empty itself.
        EXPECT_EQ(loaded.outcome.location.empty(), c.location.empty());
        EXPECT_EQ(t.dir.names(), c.after);
        if (c.fileUnchanged) {
            EXPECT_EQ(t.dir.read("recipes.json"), bytes);
        }
        EXPECT_EQ(loaded.file.recipes.size(), c.recipes);
        // Nothing of the fixture is lost: whatever is not loaded sits in a kept file.
        if (c.kind == K::recovered) {
            EXPECT_EQ(t.dir.read(c.location), bytes);
        }
        if (c.kind == K::migrated) {
            EXPECT_EQ(t.dir.read(c.location), bytes);
            EXPECT_EQ(loaded.file.formatVersion, 2);
        }
        for (auto& name : c.existing) EXPECT_EQ(t.dir.read(name), "earlier");
        // Among the outcomes in this table, only a newer format forbids writing; a recovered file
        // may be written again because its bytes were kept aside.
        EXPECT_EQ(loaded.outcome.allowsWrites(), c.kind != K::newerFormat);
    }
}

TEST(RecipeFile, MigrationRewritesInTheCurrentFormatAndKeepsLegacyMembers) {
    Loaded t;
    t.dir.write("recipes.json", fixture("recipes/v1-no-version.json"));
    auto loaded = t.store.load();
    ASSERT_EQ(loaded.outcome.kind, K::migrated);
    ASSERT_TRUE(loaded.file.stove);
    // A second store on the same path must find a current file, which shows that the migration
    // reached the disk and does not run twice.
    auto reread = RecipeFileStore(t.dir / "recipes.json").load();
    EXPECT_EQ(reread.outcome.kind, K::current);
    EXPECT_EQ(reread.file, loaded.file);
    EXPECT_NE(t.dir.read("recipes.json").find("\"stove\""), std::string::npos);
    EXPECT_NE(t.dir.read("recipes.json").find("\"formatVersion\" : 2"), std::string::npos);
    // The recipe store's saves drop the legacy members.
    RecipeFile plain = reread.file;
    plain.stove.reset();
    plain.changedAt.reset();
    // Saves through the inner JSON store, so the file holds just what this object contains.
    ASSERT_TRUE(t.store.store.save(plain));
    // Searches without quotes, so the word may not appear anywhere in the text, whether as a name
    // or a value.
    EXPECT_EQ(t.dir.read("recipes.json").find("stove"), std::string::npos);
}

// The fixture's own layout is not compared. The first save sets the text, and loading and saving
// that again must reproduce it byte for byte.
TEST(RecipeFile, ACurrentFileReadsAndWritesBackByteIdentical) {
    Loaded t;
    t.dir.write("recipes.json", fixture("recipes/current.json"));
    auto first = t.store.load();
    ASSERT_EQ(first.outcome.kind, K::current);
    ASSERT_TRUE(t.store.store.save(first.file));
    std::string written = t.dir.read("recipes.json");
    auto second = t.store.load();
    ASSERT_EQ(second.file, first.file);
    ASSERT_TRUE(t.store.store.save(second.file));
    EXPECT_EQ(t.dir.read("recipes.json"), written);
    const auto& r = second.file.recipes.at(0);
    EXPECT_EQ(r.devices.at(0).model, "Speakers");
    // Shows that fractions of a second survive two saves. A half has an exact binary form, so
    // plain equality works.
    EXPECT_EQ(r.createdAt.seconds, 700000000.5);
}

TEST(RecipeFile, MigrationThatCannotWriteItsCopyIsBlocked) {
    Loaded t;
    std::string bytes = fixture("recipes/v1-no-version.json");
    t.dir.write("recipes.json", bytes);
    // Fails the "open" step, which stops the backup from being written. Reading is not affected:
    // the recipe still loads below.
    support::files::setFaultHook([](std::string_view step) { return step == "open"; });
    auto loaded = t.store.load();
    support::files::setFaultHook({});
    EXPECT_EQ(loaded.outcome.kind, K::migrationBlocked);
    EXPECT_FALSE(loaded.outcome.allowsWrites());
    EXPECT_EQ(loaded.file.recipes.size(), 1u);
    // The recipes are migrated in memory even though the disk stays at the old format, so they can
    // be shown while writing is barred.
    EXPECT_EQ(loaded.file.formatVersion, 2);
    // Without a backup the original must not be rewritten, as it is the only copy of the old
    // content.
    EXPECT_EQ(t.dir.read("recipes.json"), bytes);
    EXPECT_EQ(t.dir.names(), std::set<std::string>{"recipes.json"});
}

TEST(RecipeFile, MigrationWhoseRewriteFailsKeepsTheFileAndTheCopy) {
    Loaded t;
    std::string bytes = fixture("recipes/v1-no-version.json");
    t.dir.write("recipes.json", bytes);
    // The backup does not depend on the "rename" step, but replacing recipes.json does. The load
    // therefore gets as far as the copy and stops at the rewrite, leaving the same bytes under
    // both names.
    support::files::setFaultHook([](std::string_view step) { return step == "rename"; });
    auto loaded = t.store.load();
    support::files::setFaultHook({});
    EXPECT_EQ(loaded.outcome.kind, K::migrationBlocked);
    EXPECT_EQ(t.dir.read("recipes.json"), bytes);
    EXPECT_EQ(t.dir.read("recipes.backup-v1.json"), bytes);
}

TEST(RecipeFile, AFileThatCannotBeReadOrMovedIsLeftAlone) {
    Loaded t;
    // A directory under the file's name exists but cannot be read as a file.
    std::filesystem::create_directory(t.dir / "recipes.json");
    auto loaded = t.store.load();
    EXPECT_EQ(loaded.outcome.kind, K::unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(t.dir / "recipes.json"));

    Loaded u;
    u.dir.write("recipes.json", "{broken");
    // Damaged content would normally be moved aside. Both "rename" and "link" are made to fail so
    // that neither way of moving it works.
    support::files::setFaultHook([](std::string_view step) { return step == "rename" || step == "link"; });
    auto stuck = u.store.load();
    support::files::setFaultHook({});
    EXPECT_EQ(stuck.outcome.kind, K::unreadable);
    // The broken text stays where it was, since nothing else holds it.
    EXPECT_EQ(u.dir.read("recipes.json"), "{broken");
}
