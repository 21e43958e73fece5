// A recipe switch over surfaces whose live settings are files, with a write failing at each
// step, and with a child process killed at each step: the recipes are intact and, from the next
// launch on, the active recipe and the live settings agree (the old switch or the new one, never
// half of each).
#include <gtest/gtest.h>

#include "QuendalKit/JSONStore.h"
#include "../RecipeStoreHarness.h"

using namespace testing_support;
using quendalkit::UUID;

namespace {

struct SwitchJournal : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    TempFolder dir;
    const Recipe desk = recipeNamed("Desk", {{"audio", part(R"({"gain":1})")}, {"windows", part(R"({"gap":2})")}});
    const Recipe sofa = recipeNamed("Sofa", {{"audio", part(R"({"gain":7})")}, {"windows", part(R"({"gap":9})")}});
    std::unique_ptr<RecipeStore> store;

    // "Desk" active, its parts live.
    void seed() {
        auto doc = quendalkit::RecipeFile::empty();
        doc.recipes = {desk, sofa};
        doc.activeID = desk.id;
        doc.appliedSections = desk.sections;
        ASSERT_TRUE(quendalkit::JSONStore<quendalkit::RecipeFile>(dir / "recipes.json").save(doc));
        for (const auto& [key, data] : desk.sections) dir.write(key + ".json", data.bytes);
        std::filesystem::remove(dir / std::string(RecipeStore::kSwitchJournalName));
    }
    // A launch: the store reads recipes.json, the surfaces are registered, a left journal is put back.
    RecipeStore& launch() {
        store = std::make_unique<RecipeStore>(dir / "recipes.json");
        store->registerSurface(std::make_shared<FileSurface>("audio", "Audio", dir / "audio.json"));
        store->registerSurface(std::make_shared<FileSurface>("windows", "Windows", dir / "windows.json"));
        EXPECT_TRUE(store->recoverInterruptedSwitch());
        return *store;
    }
    PartMap live() const {
        return {{"audio", part(dir.read("audio.json"))}, {"windows", part(dir.read("windows.json"))}};
    }
    // The recipes are as they were and the active one is the one the settings show.
    void expectAgreement(const RecipeStore& s) {
        ASSERT_EQ(s.recipes().size(), 2u);
        EXPECT_EQ(s.recipes()[0].sections, desk.sections);
        EXPECT_EQ(s.recipes()[1].sections, sofa.sections);
        ASSERT_TRUE(s.activeID());
        EXPECT_EQ(live(), *s.activeID() == desk.id ? desk.sections : sofa.sections)
            << "the live settings are those of the active recipe";
        EXPECT_FALSE(std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)));
    }
};

}  // namespace

TEST_F(SwitchJournal, AWriteFailingAtAnyStepLeavesTheOldSwitchOrTheNewOneWhole) {
    int refused = 0, partFailed = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        seed();
        auto& s = launch();
        RecipeStore::Failures failed;
        int steps = 0;
        {
            StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            failed = s.apply(sofa.id);
            steps = faults.calls;
        }
        if (failAt > steps) {
            EXPECT_TRUE(failed.empty());
            EXPECT_EQ(s.activeID(), sofa.id);
            expectAgreement(s);
            break;
        }
        PartMap expected = sofa.sections;
        if (failed == RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)}) {
            // The journal or recipes.json could not be written: nothing switched.
            ++refused;
            EXPECT_EQ(s.activeID(), desk.id);
            EXPECT_EQ(s.notice(), std::string(RecipeStore::kRefusedToReplace));
            expected = desk.sections;
        } else if (!failed.empty()) {
            // A part that could not be written is named and keeps its old settings, as any
            // surface that refuses a part does.
            ++partFailed;
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(s.activeID(), sofa.id);
            const std::string key = failed[0] == "Audio" ? "audio" : "windows";
            expected[key] = desk.sections.at(key);
        } else {
            EXPECT_EQ(s.activeID(), sofa.id);
        }
        EXPECT_EQ(live(), expected);
        // The next launch finds what this run left, with no journal.
        const auto active = s.activeID();
        auto& next = launch();
        EXPECT_EQ(next.activeID(), active);
        EXPECT_EQ(live(), expected);
        EXPECT_EQ(next.recipes()[0].sections, desk.sections);
        EXPECT_FALSE(std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)));
    }
    EXPECT_GE(refused, 2) << "the journal and recipes.json each fail once";
    EXPECT_GE(partFailed, 2);
}

TEST_F(SwitchJournal, AChildKilledAtEachStepLeavesWhatTheNextLaunchSetsStraight) {
    int interrupted = 0, rolledBack = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        seed();
        const int status = killedAtStep(killAt, [&] {
            auto& s = launch();
            (void)s.apply(sofa.id);
        });
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            auto& s = launch();
            EXPECT_EQ(s.activeID(), sofa.id);
            expectAgreement(s);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++interrupted;
        if (std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName))) ++rolledBack;
        auto& s = launch();
        expectAgreement(s);
        // Once recovered, a switch runs as usual.
        EXPECT_TRUE(s.apply(sofa.id).empty());
        expectAgreement(s);
        EXPECT_EQ(s.activeID(), sofa.id);
    }
    EXPECT_GE(interrupted, 10);
    EXPECT_GE(rolledBack, 5) << "the switch's steps are each killed once under its journal";
}

TEST_F(SwitchJournal, AJournalThatCannotBeReadIsSetAsideAndTheLaunchGoesOn) {
    seed();
    dir.write(std::string(RecipeStore::kSwitchJournalName), "{not json");
    auto& s = launch();
    EXPECT_EQ(s.activeID(), desk.id);
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)));
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(RecipeStore::kSwitchJournalName) + ".bad")));
}
