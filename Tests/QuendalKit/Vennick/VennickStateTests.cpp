/*
 * Checks how the saved state survives the trip between JSON text and VennickState, and how its
 * records are looked up. Some tests go through JSONStore and real files in a temporary folder,
 * others call the decoder and encoder directly. Reading is strict about types, required keys and
 * known values, but lenient about nulls and unknown keys. A file that cannot be read is renamed
 * and the caller's default is used. The last test works in memory and covers lookups by id and
 * recipe, and the one-time setup of milestones.
 */
#include <gtest/gtest.h>

#include "../TempFolder.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Vennick/VennickState.h"

using namespace quendalkit;

namespace {

// The same id is written in kFullFile, which lets the decoding test compare against this constant.
// The parse result is dereferenced unchecked, so the literal must stay a valid UUID.
const UUID kStateRecipe = *UUID::parse("6F1C2A90-3B4D-4E5F-8A7B-1C2D3E4F5A6B");

// Only the id and the recipe vary. Two calls with equal arguments give equal records, which the
// duplicate lookup below relies on.
TakeRecord stateTake(std::string id, std::optional<UUID> recipe) {
    TakeRecord t;
    t.vennickId = std::move(id);
    t.title = "Night desk";
    t.handle = "ann";
    t.version = 3;
    t.recipeID = recipe;
    t.takenAt = Date{800000000.5};
    t.counted = true;
    t.takeToken = "tok";
    t.before = {{"audio", Data(std::string("{}"))}};
    t.beforeParts = {"audio"};
    return t;
}

// The arguments are positional, so the order must follow SharedRecord's fields. The recipe is the
// same each time, which leaves the state to decide which record a recipe lookup returns. The state
// is plain text and can hold a spelling that matches no known state.
SharedRecord stateShared(std::string id, std::string state) {
    return SharedRecord{std::move(id), kStateRecipe, "Desk", std::move(state), 2, {"audio"}, "abc", Date{1.0}};
}

// A whole file with every optional key present.
const char* kFullFile = R"({
  "formatVersion": 1, "count": "yes",
  "takes": [{"vennickId": "v1", "title": "T", "handle": "h", "version": 2,
             "recipeID": "6F1C2A90-3B4D-4E5F-8A7B-1C2D3E4F5A6B", "takenAt": 10.25, "counted": true,
             "takeToken": "tok", "askFrom": 20, "askUntil": 30, "activeDays": ["2026-01-01"], "verdict": true,
             "answered": false, "before": {"audio": "e30="}, "beforeParts": ["audio"]}],
  "shared": [{"vennickId": "s1", "title": "S", "state": "checking", "version": 1, "parts": ["keys"],
              "digest": "cbf29ce484222325", "sharedAt": 5}],
  "notices": [{"notice": {"id": "n1", "kind": "removed", "vennickId": "v1", "title": "T", "version": 2,
               "note": "", "at": "2026-01-01T00:00:00Z", "message": "gone"}, "receivedAt": 40}],
  "handle": "ann", "lastDayCall": "2026-01-02", "lastDaily": 50.5, "sharingClosedReason": "spam",
  "milestones": {"takes": 1, "shares": 0, "highestRank": 2, "keeps": 4, "hasCookBaseline": true,
                 "queued": [{"kind": {"rank": {"_0": 2}}, "rank": 2, "pickles": 1},
                            {"kind": {"firstTake": {"title": "T", "inRecipes": true}}, "pickles": 1}]}
})";

} // namespace

TEST(VennickState, DefaultFileHasTheRequiredKeysOnly) {
    TempFolder dir;
    JSONStore<VennickState> store(dir / "vennick.json");
    // Nothing has been written to the folder yet, so load has to hand back the fallback.
    VennickState state = store.load(VennickState{});
    EXPECT_EQ(state, VennickState{});
    ASSERT_TRUE(store.save(state));
    // Compared as exact text, which fixes the sorted keys, the two-space indent, the space before
    // each colon and the missing final newline. Unset optionals such as handle must leave no key
    // behind.
    EXPECT_EQ(dir.read("vennick.json"),
              "{\n  \"count\" : \"unasked\",\n  \"formatVersion\" : 1,\n  \"notices\" : [],\n  \"shared\" : [],\n  "
              "\"takes\" : []\n}");
}

TEST(VennickState, FullFileReadsAndWritesBackTheSameState) {
    auto state = support::decodeJSON<VennickState>(kFullFile);
    // Stops here on failure and prints the decoder's reason, since the lines below dereference the
    // state.
    ASSERT_TRUE(state) << state.error().describe();
    EXPECT_EQ(state->count, CountChoice::yes);
    ASSERT_EQ(state->takes.size(), 1u);
    EXPECT_EQ(state->takes[0].recipeID, kStateRecipe);
    // Bytes are stored as encoded text: "e30=" in the file has to read back as the two characters
    // {}.
    EXPECT_EQ(state->takes[0].before.at("audio"), (Data(std::string("{}"))));
    EXPECT_EQ(state->takes[0].askUntil, Date{30});
    EXPECT_EQ(state->notices.at(0).notice.kind, ShelfNoticeKind::removed);
    ASSERT_TRUE(state->milestones);
    // Ranks are stored as numbers, and 2 in the file is prepCook.
    EXPECT_EQ(state->milestones->highestRank, CookRank::prepCook);
    EXPECT_EQ(state->milestones->queued.at(1).kind, VennickMilestone::Kind::firstTake("T", true));
    // The second queued entry has no "rank" key, which must read as none and not as a default
    // rank.
    EXPECT_EQ(state->milestones->queued.at(1).rank, std::nullopt);
    auto bytes = support::encodeJSON(*state, {.pretty = true});
    ASSERT_TRUE(bytes);
    // The comparison is between states and not texts, because the encoder's key order and spacing
    // differ from kFullFile.
    EXPECT_EQ(support::decodeJSON<VennickState>(*bytes).value(), *state);
}

TEST(VennickState, NullOptionalsReadAsAbsentAndExtraKeysAreDropped) {
    TempFolder dir;
    dir.write("vennick.json", R"({"formatVersion": 1, "count": "no", "shared": [], "notices": [],
        "handle": null, "lastDayCall": null, "lastDaily": null, "sharingClosedReason": null, "milestones": null,
        "future": {"x": 1},
        "takes": [{"vennickId": "v1", "title": "T", "handle": "h", "version": 2, "recipeID": null, "takenAt": 1,
                   "counted": false, "takeToken": null, "askFrom": null, "askUntil": null, "activeDays": [],
                   "verdict": null, "answered": true, "before": {}, "beforeParts": [], "extra": 5}]})");
    JSONStore<VennickState> store(dir / "vennick.json");
    VennickState fallback;
    // Marks the fallback. The file has "handle": null, so a handle of "fallback" after loading
    // would mean that the fallback was returned or mixed into the file's values.
    fallback.handle = "fallback";
    VennickState state = store.load(fallback);
    EXPECT_EQ(state.count, CountChoice::no);
    EXPECT_EQ(state.handle, std::nullopt);
    EXPECT_EQ(state.milestones, std::nullopt);
    ASSERT_EQ(state.takes.size(), 1u);
    EXPECT_EQ(state.takes[0].recipeID, std::nullopt);
    EXPECT_EQ(state.takes[0].verdict, std::nullopt);
    // Saving writes what was decoded and not the original text, so nulls and the unknown keys
    // "future" and "extra" disappear from the file.
    ASSERT_TRUE(store.save(state));
    const std::string saved = dir.read("vennick.json");
    for (const char* gone :
         {"null", "future", "extra", "recipeID", "verdict", "milestones", "lastDaily", "sharingClosedReason"})
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
}

TEST(VennickState, UndecodableFilesAreSetAsideAndTheDefaultLoads) {
    // The rows include a count in the wrong case, numbers written as text, a take without
    // activeDays and a rank of 6. One bad record is enough to reject the whole file.
    const std::vector<std::string> bad = {
        R"({"formatVersion": 1, "count": "YES", "takes": [], "shared": [], "notices": []})",
        R"({"formatVersion": "1", "count": "yes", "takes": [], "shared": [], "notices": []})",
        R"({"formatVersion": 1, "count": "yes", "takes": [{"vennickId": "v1", "title": "T", "handle": "h",
            "version": 2, "takenAt": 1, "counted": false, "answered": true, "before": {}, "beforeParts": []}],
            "shared": [], "notices": []})",
        R"({"formatVersion": 1, "count": "yes", "takes": [], "shared": [{"vennickId": "s", "title": "S",
            "state": "public", "version": "2", "parts": [], "digest": "d", "sharedAt": 1}], "notices": []})",
        R"({"formatVersion": 1, "count": "yes", "takes": [], "shared": [], "notices": [],
            "milestones": {"takes": 0, "shares": 0, "keeps": 0, "hasCookBaseline": false,
                           "queued": [{"kind": {"rank": {"_0": 6}}, "pickles": 0}]}})",
    };
    for (const auto& bytes : bad) {
        // A new folder for each row, so that the set-aside file gets the suffix -2 each time.
        TempFolder dir;
        dir.write("vennick.json", bytes);
        // Takes the first set-aside name in advance. The store must pick the next free one,
        // leaving the older copy as it was.
        dir.write("vennick.json.bad", "older");
        JSONStore<VennickState> store(dir / "vennick.json");
        EXPECT_EQ(store.load(VennickState{}), VennickState{}) << bytes;
        EXPECT_EQ(dir.read("vennick.json.bad"), "older");
        EXPECT_EQ(dir.read("vennick.json.bad-2"), bytes);
        // The bad file is moved, not copied, so a later save cannot overwrite the only copy of its
        // bytes.
        EXPECT_FALSE(std::filesystem::exists(dir / "vennick.json"));
    }
}

// A kind is an object with one key naming the case, whose value is an object too, even when the
// case carries nothing. An unnamed value sits under "_0".
TEST(VennickMilestoneKind, JSONFormsExactly) {
    auto text = [](const VennickMilestone::Kind& k) { return support::encodeJSON(k).value(); };
    EXPECT_EQ(text(VennickMilestone::Kind::rankCard(CookRank::lineCook)), R"({"rank":{"_0":3}})");
    EXPECT_EQ(text(VennickMilestone::Kind::plain(VennickMilestone::Kind::Case::pickle)), R"({"pickle":{}})");
    // Also fixes two encoder habits: inRecipes comes before title because keys are sorted, and the
    // slash is escaped.
    EXPECT_EQ(text(VennickMilestone::Kind::firstTake("A/B", false)),
              R"({"firstTake":{"inRecipes":false,"title":"A\/B"}})");

    using K = VennickMilestone::Kind;
    // None marks text that must be refused. Exactly one known key has to be present: "pickle"
    // beside "other" reads, "rank" beside "pickle" does not. Unknown keys inside the value are
    // ignored, but a missing field, a wrong type or rank 0 fails.
    const std::vector<std::pair<std::string, std::optional<K>>> reads = {
        {R"({"rank":{"_0":3}})", K::rankCard(CookRank::lineCook)},
        {R"({"pickle":{}, "other": 1})", K::plain(K::Case::pickle)},
        {R"({"tenTakes":{"ignored": true}})", K::plain(K::Case::tenTakes)},
        {R"({"rank":{"_0":3}, "pickle":{}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"other":{}})", std::nullopt},
        {R"({"rank":{}})", std::nullopt},
        {R"({"rank":{"_0":0}})", std::nullopt},
        {R"({"rank":{"_0":"3"}})", std::nullopt},
        {R"({"firstTake":{"title":"x"}})", std::nullopt},
        {R"({"pickle":true})", std::nullopt},
    };
    for (const auto& [bytes, want] : reads) {
        auto got = support::decodeJSON<K>(bytes);
        EXPECT_EQ(got.has_value(), want.has_value()) << bytes;
        // The check above already reports a mismatch; this guard keeps the comparison from
        // dereferencing an empty result.
        if (got && want) {
            EXPECT_EQ(*got, *want) << bytes;
        }
    }
}

TEST(VennickState, LookupsAndMilestonePreparation) {
    VennickState state;
    state.takes = {stateTake("v1", std::nullopt), stateTake("v2", kStateRecipe), stateTake("v2", kStateRecipe)};
    state.takes[2].title = "second";
    state.shared = {stateShared("s1", "removed"), stateShared("s2", "checking"), stateShared("s3", "Public")};
    // Compares addresses, so it shows which of the two "v2" records is returned: the first.
    EXPECT_EQ(state.take("v2"), &state.takes[1]);
    EXPECT_EQ(state.take("v9"), nullptr);
    EXPECT_EQ(state.takeForRecipe(kStateRecipe), &state.takes[1]);
    // s1 has the same recipe and comes first, but it is removed and must be passed over.
    EXPECT_EQ(state.sharedRecordForRecipe(kStateRecipe)->vennickId, "s2");
    // s3 is "Public" with a capital, and the match is exact, so it does not count.
    EXPECT_FALSE(state.hasPublicSetup());
    EXPECT_FALSE(state.shared[2].isPublic());
    state.shared[1].state = "public";
    EXPECT_TRUE(state.hasPublicSetup());

    state.prepareMilestones();
    ASSERT_TRUE(state.milestones);
    // The first call starts from what is already there: three takes, the duplicate included, and
    // three shared records, the removed one included.
    EXPECT_EQ(*state.milestones, MilestoneProgress::starting(3, 3));
    EXPECT_FALSE(state.milestones->hasCookBaseline);
    state.takes.push_back(stateTake("v4", std::nullopt));
    state.prepareMilestones();
    // There are four takes now, but progress that already exists is left alone, so the count stays
    // at 3.
    EXPECT_EQ(state.milestones->takes, 3);
}
