// save-draft.json read strictly, and the main-queue scheduler in virtual time.

#include "../TempFolder.h"
#include "QuendalKit/Recipes/RecipeScheduler.h"
#include "QuendalKit/SaveBar/SaveBarDraft.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace quendalkit;

// Checks how a draft store reads and writes one JSON file, and when a scheduler runs its work. The
// draft tests put exact bytes in a temporary folder, load them, and then look at both the returned
// optional and the folder, because a load may also rename the file. Saving is checked on the raw
// text, so key order and omitted keys count. The scheduler test moves a virtual clock by hand, so
// nothing runs until the clock is advanced.
TEST(SaveBarDraft, ReadsNullMissingAndDraftObjects) {
    TempFolder dir;
    SaveBarDraftStore store(dir / "save-draft.json");
    EXPECT_FALSE(store.load(std::nullopt));                // no file
    EXPECT_FALSE(dir.names().contains("save-draft.json")); // reading creates nothing

    dir.write("save-draft.json", "null");
    EXPECT_FALSE(store.load(std::nullopt));

    // The unknown key "other" is ignored and the absent recipeID is accepted, so only "baseline"
    // and "landOnEdit" are needed here. Baseline values travel as base64 text and come back as raw
    // bytes.
    dir.write("save-draft.json", R"({"baseline":{"audio":"e30="},"landOnEdit":false,"other":1})");
    auto draft = store.load(std::nullopt);
    ASSERT_TRUE(draft);
    EXPECT_FALSE(draft->recipeID);
    EXPECT_EQ(draft->baseline.at("audio"), Data(std::string("{}")));

    auto id = UUID::random();
    dir.write("save-draft.json", R"({"baseline":{},"landOnEdit":true,"recipeID":")" + id.string() + "\"}");
    EXPECT_EQ(store.load(std::nullopt)->recipeID, id);
}

TEST(SaveBarDraft, AnUndecodableFileIsSetAside) {
    TempFolder dir;
    SaveBarDraftStore store(dir / "save-draft.json");
    const std::vector<std::string> bad{
        R"({"baseline":{}})",                                   // no "landOnEdit"
        R"({"landOnEdit":false})",                              // no "baseline"
        R"({"baseline":{"audio":3},"landOnEdit":false})",       // not base64 text
        R"({"baseline":{},"landOnEdit":"no"})",                 // wrong type
        R"({"baseline":{},"landOnEdit":false,"recipeID":"x"})", // not a UUID
        "{broken",
        "3",
    };
    // The files set aside pile up in the same folder, so the order of the list decides the names:
    // i = 0 gives ".bad", i = 1 gives ".bad-2" and i = 6 gives ".bad-7".
    for (std::size_t i = 0; i < bad.size(); ++i) {
        dir.write("save-draft.json", bad[i]);
        EXPECT_FALSE(store.load(std::nullopt)) << bad[i];
        EXPECT_FALSE(dir.names().contains("save-draft.json")) << bad[i];
        std::string aside = i == 0 ? "save-draft.json.bad" : "save-draft.json.bad-" + std::to_string(i + 1);
        EXPECT_EQ(dir.read(aside), bad[i]);
    }
}

TEST(SaveBarDraft, EncodesSortedAndPrettyWithoutAnAbsentRecipe) {
    TempFolder dir;
    SaveBarDraftStore store(dir / "save-draft.json");
    ASSERT_TRUE(store.save(SaveBarDraft{std::nullopt, {{"audio", Data(std::string("{}"))}}, true}));
    std::string bytes = dir.read("save-draft.json");
    EXPECT_NE(bytes.find('\n'), std::string::npos);
    EXPECT_LT(bytes.find("\"baseline\""), bytes.find("\"landOnEdit\""));
    // An absent recipe drops its key altogether instead of writing a null.
    EXPECT_EQ(bytes.find("recipeID"), std::string::npos);
    auto id = UUID::random();
    ASSERT_TRUE(store.save(SaveBarDraft{id, {}, false}));
    bytes = dir.read("save-draft.json");
    EXPECT_LT(bytes.find("\"landOnEdit\""), bytes.find("\"recipeID\""));
    EXPECT_NE(bytes.find(id.string()), std::string::npos);
    // Saving no draft keeps the file and writes null, which the first test shows is read back as
    // no draft.
    ASSERT_TRUE(store.save(std::nullopt));
    EXPECT_EQ(dir.read("save-draft.json"), "null");
}

TEST(MainQueueScheduler, RunsLaterOnTheMainQueueUnlessCancelled) {
    runtime::TestRuntime rt;
    MainQueueScheduler scheduler;
    std::vector<std::string> ran;
    auto a = scheduler.schedule(2.0, [&] { ran.push_back("a"); });
    auto b = scheduler.schedule(1.0, [&] { ran.push_back("b"); });
    auto c = scheduler.schedule(3.0, [&] { ran.push_back("c"); });
    // The returned canceller is dropped here, and the work still runs.
    scheduler.schedule(0, [&] { ran.push_back("now"); });
    EXPECT_TRUE(ran.empty()); // even a delay of 0 waits for the current work to return
    c();
    // At 1.99 the delays of 0 and 1.0 are due, but 2.0 is not; the next step reaches 2.01 and
    // releases "a".
    rt.advance(runtime::seconds(1.99));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "b"}));
    rt.advance(runtime::seconds(0.02));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "b", "a"}));
    a(); // after it ran: nothing
    c(); // twice: nothing
    // The clock is now at 7.01, well past the 3.0 of "c", so a count of 3 proves the cancel held.
    rt.advance(runtime::seconds(5));
    EXPECT_EQ(ran.size(), 3u);
}
