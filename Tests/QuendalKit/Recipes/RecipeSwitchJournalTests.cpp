// A recipe switch over surfaces whose live settings are files, with a write failing at each
// step, and with a child process killed at each step: the recipes are intact and, from the next
// launch on, the active recipe and the live settings agree (the old switch or the new one, never
// half of each).
#include <gtest/gtest.h>

#include "../RecipeStoreHarness.h"
#include "QuendalKit/JSONStore.h"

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

} // namespace

TEST_F(SwitchJournal, AWriteFailingAtAnyStepLeavesTheOldSwitchOrTheNewOneWhole) {
    int refused = 0;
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
            // The journal, a part or recipes.json could not be written: nothing switched.
            ++refused;
            EXPECT_EQ(s.activeID(), desk.id);
            EXPECT_EQ(s.notice(), std::string(RecipeStore::kRefusedToReplace));
            EXPECT_TRUE(s.noticeIsFailure());
            EXPECT_FALSE(s.isUnsettled()) << "one failed step: the way back was written";
            expected = desk.sections;
        } else {
            EXPECT_TRUE(failed.empty()) << "a part that was not saved never goes on named alone";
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
    EXPECT_GE(refused, 4) << "the journal, each part and recipes.json each fail once";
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

// ---- A way back that cannot be written, and a journal older than the file ----

namespace {

// A part file whose write is followed by something: the disk filling up, a copy of the journal.
struct WatchedSurface : FileSurface {
    using FileSurface::FileSurface;
    std::function<void()> afterWrite;
    bool applyRecipeData(const Data& data) override {
        const bool ok = FileSurface::applyRecipeData(data);
        if (ok && afterWrite) afterWrite();
        return ok;
    }
};

struct FullDisk : SwitchJournal {
    std::shared_ptr<WatchedSurface> audio, windows;
    bool full = false;
    // Every write fails while the disk is full, as on a data folder with no room left.
    FaultAt disk{[this](std::string_view step) { return full && (step == "open" || step == "write"); }};

    RecipeStore& launchWatched() {
        store = std::make_unique<RecipeStore>(dir / "recipes.json");
        audio = std::make_shared<WatchedSurface>("audio", "Audio", dir / "audio.json");
        windows = std::make_shared<WatchedSurface>("windows", "Windows", dir / "windows.json");
        store->registerSurface(audio);
        store->registerSurface(windows);
        EXPECT_TRUE(store->recoverInterruptedSwitch());
        return *store;
    }
    bool journalLeft() const { return std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)); }
    // The switch to Sofa goes through; what comes back is a copy of its journal as it stood on the
    // way (after audio.json), as a kill at the right moment would leave it.
    std::string switchToSofaCopyingTheJournal(RecipeStore& s) {
        std::string journal;
        audio->afterWrite = [&] { journal = dir.read(std::string(RecipeStore::kSwitchJournalName)); };
        EXPECT_TRUE(s.apply(sofa.id).empty());
        audio->afterWrite = nullptr;
        EXPECT_FALSE(journal.empty());
        return journal;
    }
    // Sofa's audio is written, then the disk is full: its windows cannot be written, and
    // neither can Desk's audio going back.
    void switchOntoAFullDisk(RecipeStore& s) {
        audio->afterWrite = [this] { full = true; };
        EXPECT_EQ(s.apply(sofa.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
        audio->afterWrite = nullptr;
        EXPECT_TRUE(s.isUnsettled());
        EXPECT_TRUE(journalLeft()) << "kept for the next launch";
        EXPECT_EQ(s.activeID(), desk.id);
        EXPECT_EQ(live().at("audio"), sofa.sections.at("audio")) << "the part that could not go back";
        EXPECT_EQ(live().at("windows"), desk.sections.at("windows"));
    }
};

} // namespace

TEST_F(FullDisk, AWayBackThatCannotBeWrittenRefusesEveryWriteUntilItLands) {
    seed();
    auto& s = launchWatched();
    switchOntoAFullDisk(s);
    const std::string stored = dir.read("recipes.json");
    // Nothing goes on top of it, and each refusal says so with the store's message.
    EXPECT_EQ(s.apply(sofa.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
    EXPECT_FALSE(s.saveSections(desk.sections, desk.sections, false));
    s.setNotice(std::nullopt);
    EXPECT_FALSE(s.setAutoApply(desk.id, true));
    EXPECT_EQ(s.notice(), std::string(RecipeStore::kCouldNotSave));
    EXPECT_TRUE(s.noticeIsFailure());
    EXPECT_FALSE(s.recipe(desk.id)->autoApply);
    EXPECT_EQ(dir.read("recipes.json"), stored);
    EXPECT_TRUE(s.isUnsettled());
    EXPECT_EQ(s.unsettledParts(), (PartMap{{"audio", desk.sections.at("audio")}})) << "to go back to Desk's own";

    // Room again: the next write puts Desk's audio back first, then goes on, and the journal goes.
    full = false;
    EXPECT_TRUE(s.setAutoApply(desk.id, true));
    EXPECT_FALSE(s.isUnsettled());
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(live(), desk.sections);
    auto& next = launch();
    EXPECT_EQ(next.activeID(), desk.id);
    EXPECT_TRUE(next.recipes()[0].autoApply) << "the write that settled it reached the file";
    expectAgreement(next);
}

TEST_F(FullDisk, APartChangedAfterAWayBackFailedStillGoesBackToTheStoresOwnValue) {
    seed();
    auto& s = launchWatched();
    switchOntoAFullDisk(s);
    // Sofa's audio is still live, and something of it is changed: still Sofa's settings, not Desk's.
    full = false;
    dir.write("audio.json", R"({"compressor":true,"gain":7})");
    EXPECT_TRUE(s.settlePending());
    EXPECT_EQ(live(), desk.sections);
    EXPECT_FALSE(journalLeft());
    auto& next = launch();
    expectAgreement(next);
    EXPECT_EQ(next.activeID(), desk.id);
}

TEST_F(FullDisk, TryingAgainWhileTheDiskIsFullLeavesTheWayBackWaitingAndSaysSoAgain) {
    seed();
    auto& s = launchWatched();
    switchOntoAFullDisk(s);
    int told = 0;
    s.afterReplacingSettings = [&] { ++told; };
    const auto failures = s.writeFailures();
    EXPECT_FALSE(s.settlePending());
    EXPECT_TRUE(s.isUnsettled());
    EXPECT_TRUE(s.writesFailing());
    EXPECT_GT(s.writeFailures(), failures);
    EXPECT_EQ(told, 1) << "the save bar measures again from what is live";
    full = false;
    EXPECT_TRUE(s.settlePending());
    EXPECT_FALSE(s.writesFailing());
    EXPECT_EQ(live(), desk.sections);
}

TEST_F(FullDisk, AJournalOlderThanRecipesJsonIsDroppedAtLaunchWithoutPuttingAnythingBack) {
    seed();
    auto& s = launchWatched();
    // The journal comes back beside a recipes.json that has moved past it (as a kill right after
    // the closing write leaves it).
    dir.write(std::string(RecipeStore::kSwitchJournalName), switchToSofaCopyingTheJournal(s));
    auto& next = launch();
    EXPECT_EQ(next.activeID(), sofa.id);
    EXPECT_EQ(live(), sofa.sections) << "the finished switch stays";
    EXPECT_FALSE(journalLeft());
}

// ---- The two ways back of a recipe, killed at each step ----

TEST_F(SwitchJournal, AChildKilledAtEachStepOfTheTwoWaysBackLeavesOneVersionLiveAndStored) {
    // Desk holds an earlier version and the author's original, each with its own parts.
    const PartMap earlier{{"audio", part(R"({"gain":3})")}, {"windows", part(R"({"gap":4})")}};
    const PartMap authors{{"audio", part(R"({"gain":5})")}, {"windows", part(R"({"gap":6})")}};
    Recipe withHistory = desk;
    withHistory.previous = quendalkit::RecipeVersion{earlier, quendalkit::Date{400}, quendalkit::Date{450}, false};
    withHistory.authorsOriginal =
        quendalkit::AuthorsOriginal{"Desk", std::string("mira"), part("{}"), authors, quendalkit::Date{300}};
    const struct {
        const char* way;
        std::function<std::optional<RecipeStore::Failures>(RecipeStore&)> run;
        PartMap after;
    } ways[] = {
        {"the version before the last save", [&](RecipeStore& s) { return s.goBack(desk.id); }, earlier},
        {"the author's original", [&](RecipeStore& s) { return s.goToAuthorsOriginal(desk.id); }, authors},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        int killed = 0;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(killAt);
            seed();
            auto doc = quendalkit::RecipeFile::empty();
            doc.recipes = {withHistory, sofa};
            doc.activeID = desk.id;
            doc.appliedSections = desk.sections;
            ASSERT_TRUE(quendalkit::JSONStore<quendalkit::RecipeFile>(dir / "recipes.json").save(doc));
            const int status = killedAtStep(killAt, [&] {
                auto& s = launch();
                (void)way.run(s);
            });
            auto& s = launch();
            ASSERT_TRUE(s.activeID());
            EXPECT_EQ(*s.activeID(), desk.id);
            const auto now = s.recipe(desk.id);
            ASSERT_TRUE(now);
            // Either version, whole: the live settings are the ones the recipe holds.
            EXPECT_TRUE(now->sections == desk.sections || now->sections == way.after)
                << now->sections.at("audio").bytes;
            EXPECT_EQ(live(), now->sections);
            EXPECT_EQ(s.applied(), now->sections);
            EXPECT_FALSE(std::filesystem::exists(dir / std::string(RecipeStore::kSwitchJournalName)));
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(now->sections, way.after);
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            ++killed;
        }
        EXPECT_GE(killed, 10);
    }
}

TEST_F(FullDisk, AWayBackThatCannotBeWrittenIsRefusedWholeAndSaysSo) {
    seed();
    auto doc = quendalkit::RecipeFile::empty();
    Recipe withHistory = desk;
    withHistory.previous =
        quendalkit::RecipeVersion{sofa.sections, quendalkit::Date{400}, quendalkit::Date{450}, false};
    doc.recipes = {withHistory, sofa};
    doc.activeID = desk.id;
    doc.appliedSections = desk.sections;
    ASSERT_TRUE(quendalkit::JSONStore<quendalkit::RecipeFile>(dir / "recipes.json").save(doc));
    auto& s = launchWatched();
    // recipes.json cannot take the closing write once both parts are on: the parts go back and
    // the store says why.
    int writes = 0;
    bool failed = false;
    audio->afterWrite = windows->afterWrite = [&] { ++writes; };
    {
        FaultAt recipesFull([&](std::string_view step) {
            if (writes != 2 || failed || step != "rename") return false;
            return failed = true;
        });
        EXPECT_EQ(s.goBack(desk.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.recipe(desk.id)->sections, desk.sections);
    EXPECT_EQ(s.recipe(desk.id)->previous, withHistory.previous);
    EXPECT_EQ(live(), desk.sections);
    EXPECT_FALSE(s.isUnsettled());
    EXPECT_FALSE(journalLeft());
}

// ---- A change whose own work fails, and journals that cannot be deleted ----

TEST_F(SwitchJournal, AChangeWhoseWorkAnswersThatItFailedGoesBackWhole) {
    seed();
    auto& s = launch();
    const auto before = s.recipes();
    // The work puts Sofa's audio on and writes it into Desk, then finds it cannot go on.
    EXPECT_FALSE(s.journaledChange({"audio"}, [&] {
        EXPECT_TRUE(s.restore({{"audio", sofa.sections.at("audio")}}).empty());
        PartMap parts = desk.sections;
        parts["audio"] = sofa.sections.at("audio");
        EXPECT_TRUE(s.saveSections(parts, parts, false));
        return false;
    }));
    EXPECT_EQ(live(), desk.sections) << "the part is as it was";
    EXPECT_EQ(s.recipes(), before);
    EXPECT_EQ(s.applied(), desk.sections);
    expectAgreement(launch());
}

TEST_F(FullDisk, AJournalLeftBesideAFileThatCameBackToItsStateIsNotPutBack) {
    seed();
    auto& s = launchWatched();
    // The journal comes back after the switch back to Desk, whose state equals the journal's again.
    const std::string journal = switchToSofaCopyingTheJournal(s);
    ASSERT_TRUE(s.apply(desk.id).empty());
    // A live change the recipe does not hold yet (one the save bar has not saved).
    dir.write("windows.json", R"({"gap":5})");
    dir.write(std::string(RecipeStore::kSwitchJournalName), journal);
    auto& next = launch();
    EXPECT_EQ(next.activeID(), desk.id);
    EXPECT_EQ(dir.read("windows.json"), R"({"gap":5})") << "nothing from before the switch came back over it";
    EXPECT_FALSE(journalLeft());
}

TEST_F(FullDisk, AJournalThatCannotBeDeletedAfterGoingBackIsLeftOlderThanTheFile) {
    seed();
    auto& s = launchWatched();
    // recipes.json cannot take the switch's closing write, once; the journal can never be deleted.
    int renames = 0;
    bool refusedOnce = false;
    support::files::setFaultCodeHook([&](std::string_view step) {
        if (step == "remove") return -1;
        if (step == "rename" && ++renames == 4 && !refusedOnce) {
            refusedOnce = true;
            return -1;
        }
        return 0;
    });
    EXPECT_EQ(s.apply(sofa.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
    support::files::setFaultCodeHook({});
    ASSERT_TRUE(refusedOnce) << "the journal, audio.json, windows.json, then recipes.json";
    EXPECT_FALSE(s.isUnsettled());
    EXPECT_EQ(live(), desk.sections);
    ASSERT_TRUE(journalLeft());
    // A live change the recipe does not hold yet; the next launch keeps it.
    dir.write("windows.json", R"({"gap":5})");
    auto& next = launch();
    EXPECT_EQ(next.activeID(), desk.id);
    EXPECT_EQ(dir.read("windows.json"), R"({"gap":5})");
    EXPECT_FALSE(journalLeft());
}
