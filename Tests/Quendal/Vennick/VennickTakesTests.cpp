// Takes, kept answers and notices; own shared setups and this Mac as the export reads it.
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/ShareDigest.h"
#include "VennickHarness.h"

namespace {

using namespace vennickharness;

// Seconds in a day, the unit that Date counts in here.
constexpr double kDay = 86400;

// Only the id, the kind and the item differ between notices. The vennickId is what ties a notice
// to the take record of the same item, so it has to match the one given to takeOf.
ShelfNotice noticeOf(std::string id, ShelfNoticeKind kind, std::string vennickId) {
    ShelfNotice n;
    n.id = std::move(id);
    n.kind = kind;
    n.vennickId = std::move(vennickId);
    n.title = "Warm desk";
    n.version = 2;
    n.at = "2026-05-01T10:00:00Z";
    n.message = "A newer version is on the shelf.";
    return n;
}

struct TakesFixture : ::testing::Test {
    Harness h;
};

TEST_F(TakesFixture, RecordMergesASecondTakeOfTheSameItem) {
    auto recipe = recipeNamed("Warm desk");
    h.seedRecipes({recipe});
    auto& venue = h.make();
    auto first = takeOf("v-1", recipe.id, 3);
    // These are the settings from before the first take. The merge must hold on to them, since
    // they are what putBack needs in order to return this Mac to its earlier state.
    first.before = {{"audio", Data(std::string(R"({"gain":1})"))}};
    first.beforeParts = {"audio"};
    venue.record(first);
    // The second take has the same item but a lower version and another recipe. The merged record
    // keeps version 3 and the first recipe, which is still in the store, and takes only the title
    // from the newer one.
    auto second = takeOf("v-1", UUID::random(), 2);
    second.title = "Warm desk, again";
    venue.record(second);

    const auto& takes = venue.state.get().takes;
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].version, 3);
    EXPECT_EQ(takes[0].before, first.before);
    EXPECT_EQ(takes[0].beforeParts, first.beforeParts);
    EXPECT_EQ(takes[0].title, "Warm desk, again");
    EXPECT_EQ(takes[0].recipeID, recipe.id);
    // The milestone counts every take, so it reaches 2 although the two were merged into one
    // record.
    EXPECT_EQ(venue.state.get().milestones->takes, 2);
    EXPECT_EQ(h.onDisk().takes, takes);
}

TEST_F(TakesFixture, RecordTakesTheNewRecipeWhenTheStoredOneIsGone) {
    auto& venue = h.make();
    // No recipes are seeded, so this random id names nothing in the store. That is what lets the
    // second take replace the link, where the test above keeps it.
    venue.record(takeOf("v-1", UUID::random()));
    const auto fresh = UUID::random();
    venue.record(takeOf("v-1", fresh));
    EXPECT_EQ(venue.state.get().takes[0].recipeID, fresh);
}

TEST_F(TakesFixture, PutBackIsRefusedOrReturnsTheSettingsFromBefore) {
    auto recipe = recipeNamed("Warm desk");
    h.seedRecipes({recipe}, recipe.id);
    VennickState s;
    auto t = takeOf("v-1", recipe.id);
    t.before = {{"audio", Data(std::string(R"({"gain":1})"))}};
    s.takes = {t};
    s.notices = {StoredNotice{noticeOf("n-1", ShelfNoticeKind::removed, "v-1"), Date{1}}};
    h.seedState(s);
    auto& venue = h.make();
    venue.recomputeNotices();
    ASSERT_EQ(venue.notices.get().size(), 1u);
    // A copy, not a reference: the second putBack empties the list that this notice comes from.
    const auto notice = venue.notices.get()[0];

    // Answering false refuses the replacement. The hook must be asked before anything is touched,
    // because afterwards the notice, the take and the recipe all have to be just as they were,
    // with no message shown.
    h.recipes->beforeReplacingSettings = [] { return false; };
    venue.putBack(notice);
    EXPECT_EQ(venue.notices.get().size(), 1u);
    EXPECT_EQ(venue.state.get().takes[0], t);
    EXPECT_FALSE(h.recipes->notice());
    EXPECT_TRUE(h.recipes->recipe(recipe.id));

    h.recipes->beforeReplacingSettings = [] { return true; };
    venue.putBack(notice);
    EXPECT_TRUE(venue.notices.get().empty());
    EXPECT_TRUE(venue.state.get().notices.empty());
    EXPECT_EQ(h.recipes->notice(), "Put back: Warm desk is off this Mac.");
    EXPECT_FALSE(h.recipes->recipe(recipe.id));
    // The take record outlives the put-back, but without its recipe link and its earlier settings,
    // so nothing is left in it to put back a second time.
    ASSERT_EQ(venue.state.get().takes.size(), 1u);
    EXPECT_FALSE(venue.state.get().takes[0].recipeID);
    EXPECT_TRUE(venue.state.get().takes[0].before.empty());
    EXPECT_EQ(h.onDisk().takes, venue.state.get().takes);
}

TEST_F(TakesFixture, SeeingAnUpdateOpensItsTakeOrDropsTheNoticeWhenTheRecipeIsGone) {
    auto recipe = recipeNamed("Warm desk");
    h.seedRecipes({recipe});
    VennickState s;
    // The recipe of v-1 is in the store, while v-2 points to a random id that is not. That is the
    // only difference that matters between the two updates.
    s.takes = {takeOf("v-1", recipe.id), takeOf("v-2", UUID::random())};
    s.notices = {StoredNotice{noticeOf("n-1", ShelfNoticeKind::update, "v-1"), Date{1}},
                 StoredNotice{noticeOf("n-2", ShelfNoticeKind::update, "v-2"), Date{1}}};
    h.seedState(s);
    auto& venue = h.make();
    venue.route.set(VennickController::Route::mine);

    // With its recipe gone there is nothing to update, so this notice is dropped from the state
    // and from disk and no take opens. The call still succeeds.
    ASSERT_TRUE(h.run(venue.seeUpdate(s.notices[1].notice)));
    EXPECT_FALSE(venue.take.get());
    ASSERT_EQ(venue.state.get().notices.size(), 1u);
    EXPECT_EQ(venue.state.get().notices[0].notice.id, "n-1");
    EXPECT_EQ(h.onDisk().notices.size(), 1u);

    ASSERT_TRUE(h.run(venue.seeUpdate(s.notices[0].notice)));
    ASSERT_TRUE(venue.take.get());
    const auto* updating = std::get_if<vennickapp::TakeSession::Updating>(&venue.take.get()->source());
    ASSERT_TRUE(updating);
    EXPECT_EQ(updating->record.vennickId, "v-1");
    EXPECT_EQ(updating->notice.id, "n-1");
    // The update's item was asked for under the take record's id.
    ASSERT_EQ(h.venue->to("api/shelf/item").size(), 1u);
    EXPECT_NE(h.venue->to("api/shelf/item")[0].body->find("\"id\":\"v-1\""), std::string::npos);
    EXPECT_EQ(venue.route.get(), VennickController::Route::shelf);
    EXPECT_EQ(h.venueShown, 1);
    // Opening the update does not use up its notice; n-1 stays in the state.
    EXPECT_EQ(venue.state.get().notices.size(), 1u);
}

TEST_F(TakesFixture, RefreshedNoticesAreMergedAndShown) {
    auto recipe = recipeNamed("Warm desk");
    h.seedRecipes({recipe});
    VennickState s;
    s.takes = {takeOf("v-1", recipe.id)};
    h.seedState(s);
    h.venue->answer = [](const ShelfRequest& r) {
        // The whole body is compared, so the request may carry the pass and nothing more, such as
        // a list of what was taken.
        EXPECT_EQ(r.body, R"({"pass":"pass-1"})");
        return ok(R"({"notices":[{"id":"n-1","kind":"update","vennickId":"v-1","title":"Warm desk","version":2,)"
                  R"("note":"","at":"2026-05-01T10:00:00Z","message":"Newer"}]})");
    };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.refreshNotices()));
    ASSERT_EQ(venue.notices.get().size(), 1u);
    EXPECT_EQ(venue.notices.get()[0].id, "n-1");
    EXPECT_EQ(h.onDisk().notices.size(), 1u);
    // The time of receipt comes from this Mac's clock, not from the "at" field the venue sent.
    EXPECT_EQ(h.onDisk().notices[0].receivedAt, h.now());

    // Offline, the refresh still completes without an error and the notice gathered before stays
    // on show.
    h.venue->offline = true;
    ASSERT_TRUE(h.run(venue.refreshNotices()));
    EXPECT_EQ(venue.notices.get().size(), 1u);
}

// ---- Kept answers ----

struct KeepsFixture : ::testing::Test {
    Harness h;

    // A counted take of `id` whose answer window is open now.
    TakeRecord dueTake(std::string id) {
        // The window runs from a day before now to a day after. The take also needs to be counted
        // and to have a token; the token holds the id, so the venue below can tell the answers
        // apart.
        auto t = takeOf(id, std::nullopt);
        t.counted = true;
        t.takeToken = "tok-" + id;
        t.askFrom = Date{h.now().seconds - kDay};
        t.askUntil = Date{h.now().seconds + kDay};
        return t;
    }
    // A request may have no body, so that is checked before the text is searched.
    static bool carries(const ShelfRequest& r, const std::string& text) {
        return r.body && r.body->find(text) != std::string::npos;
    }
};

TEST_F(KeepsFixture, EachAnswerIsSettledByItsOutcomeAndSavedBeforeTheNext) {
    VennickState s;
    s.count = CountChoice::yes;
    // The checks below go by index, and answers are sent in this order, so each id names the
    // outcome at its place.
    s.takes = {dueTake("ok"), dueTake("unknown"), dueTake("busy"), dueTake("offline")};
    h.seedState(s);
    h.venue->answer = [](const ShelfRequest& r) -> ScriptedVenue::Reply {
        // The 2-second delay leaves a gap after the first answer in which the test can look at the
        // disk. An unknown take is final: it counts as answered and loses its token, while the 503
        // and the network error below keep theirs for another try.
        if (carries(r, "tok-unknown")) return {ShelfResponse{404, R"({"error":"unknown_take"})"}, 2};
        if (carries(r, "tok-busy")) return status(503, R"({"error":"busy"})");
        if (carries(r, "tok-offline"))
            return {std::unexpected(ShelfTransportError{ShelfTransportError::Kind::network, "down"}), 0};
        return ok("{}");
    };
    auto& venue = h.make();
    // Spawned rather than run to its end, so that the state can be read midway.
    runtime::spawn(h.rt.main(), venue.answerKeeps());
    h.advance(1);
    // The first answer is stored while the second is still on its way.
    auto stored = h.onDisk().takes;
    EXPECT_FALSE(stored[0].takeToken);
    EXPECT_TRUE(stored[0].answered);
    EXPECT_TRUE(stored[1].takeToken);
    h.advance(5);

    ASSERT_EQ(h.venue->to("api/shelf/kept").size(), 4u);
    // Kept answers go out without the pass that a notice refresh sends.
    EXPECT_FALSE(h.venue->to("api/shelf/kept")[0].body->contains("pass"));
    const auto& takes = venue.state.get().takes;
    EXPECT_TRUE(takes[1].answered);
    EXPECT_FALSE(takes[1].takeToken);
    EXPECT_FALSE(takes[2].answered);
    EXPECT_EQ(takes[2].takeToken, "tok-busy");
    EXPECT_FALSE(takes[3].answered);
    EXPECT_EQ(takes[3].takeToken, "tok-offline");
    EXPECT_EQ(h.onDisk().takes, takes);
}

TEST_F(KeepsFixture, NoAnswerIsSentUnlessThisMacMayCountButWindowsStillLapse) {
    for (auto choice : {CountChoice::no, CountChoice::unasked}) {
        // Each choice gets its own harness, so both takes are built on that harness's clock
        // instead of with dueTake, which reads the fixture's.
        Harness local;
        VennickState s;
        s.count = choice;
        auto open = takeOf("open", std::nullopt);
        open.counted = true;
        open.takeToken = "tok-open";
        open.askFrom = Date{local.now().seconds - kDay};
        open.askUntil = Date{local.now().seconds + kDay};
        // Differs from the open take only in its names and in a window that ended a minute ago.
        auto lapsed = open;
        lapsed.vennickId = "lapsed";
        lapsed.takeToken = "tok-lapsed";
        lapsed.askUntil = Date{local.now().seconds - 60};
        s.takes = {open, lapsed};
        local.seedState(s);
        auto& venue = local.make();
        ASSERT_TRUE(local.run(venue.answerKeeps()));
        EXPECT_TRUE(local.venue->sent.empty());
        const auto& takes = venue.state.get().takes;
        // The open take is left exactly as it was, token included, and no verdict is formed, so it
        // can still be answered if counting is allowed while its window lasts.
        EXPECT_EQ(takes[0].takeToken, "tok-open");
        EXPECT_FALSE(takes[0].verdict);
        EXPECT_FALSE(takes[0].answered);
        // Lapsing needs no request and no permission to count: the expired token is dropped even
        // though nothing was sent.
        EXPECT_FALSE(takes[1].takeToken);
    }
}

// ---- Own shared setups ----

struct MineFixture : ::testing::Test {
    Harness h;
};

TEST_F(MineFixture, RefreshMineMergesTheItemsAndTheCook) {
    VennickState s;
    auto known = sharedOf("known", "checking");
    // The digest exists only on this Mac and the venue's reply has none, so the merge must update
    // the title, state and version and leave it in place.
    known.digest = "abc";
    s.shared = {known};
    // A stored reason for closed sharing, put here to show that this refresh, whose reply names
    // the cook, clears it.
    s.sharingClosedReason = "Too many reports.";
    h.seedState(s);
    h.venue->answer = [](const ShelfRequest&) {
        return ok(
            R"({"cook":{"handle":"mira","keeps":3},"vennick":[)"
            R"({"id":"known","title":"Renamed","cook":{"handle":"mira"},"version":4,"state":"public"},)"
            R"({"id":"new","title":"Fresh","parts":["windows"],"cook":{"handle":"mira"},"version":1,"updatedAt":"soon"}]})");
    };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.refreshMine()));
    EXPECT_FALSE(venue.mineLoading.get());
    EXPECT_FALSE(venue.mineFailure.get());
    ASSERT_TRUE(venue.mine.get());
    const auto& shared = venue.state.get().shared;
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].title, "Renamed");
    EXPECT_EQ(shared[0].state, "public");
    EXPECT_EQ(shared[0].version, 4);
    EXPECT_EQ(shared[0].digest, "abc");
    EXPECT_EQ(shared[1].vennickId, "new");
    // The new item came without a state and with a date that cannot be read, so it falls back to
    // "public" and to the present time.
    EXPECT_EQ(shared[1].state, "public");
    // An item first seen through the venue has no digest, as nothing was exported here. An empty
    // one keeps isNewerThanShared at false for it.
    EXPECT_EQ(shared[1].digest, "");
    EXPECT_EQ(shared[1].parts, std::vector<std::string>{"windows"});
    EXPECT_EQ(shared[1].sharedAt, h.now());
    EXPECT_FALSE(shared[1].recipeID);
    EXPECT_EQ(venue.state.get().handle, "mira");
    EXPECT_FALSE(venue.state.get().sharingClosedReason);
    EXPECT_FALSE(venue.sharingClosedReason());
    EXPECT_EQ(h.onDisk().shared, shared);
}

TEST_F(MineFixture, AFailedRefreshKeepsTheLastItems) {
    h.venue->answer = [](const ShelfRequest&) { return ok(R"({"vennick":[]})"); };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.refreshMine()));
    ASSERT_TRUE(venue.mine.get());
    h.venue->answer = [](const ShelfRequest&) { return status(503, R"({"error":"busy"})"); };
    // The run succeeds although the venue fails: the refresh keeps its error in mineFailure,
    // unlike takeDown, which hands it to the caller.
    ASSERT_TRUE(h.run(venue.refreshMine()));
    EXPECT_TRUE(venue.mine.get());
    ASSERT_TRUE(venue.mineFailure.get());
    EXPECT_EQ(venue.mineFailure.get()->kind(), ShelfFailure::Case::unavailable);
    EXPECT_FALSE(venue.mineLoading.get());
}

TEST_F(MineFixture, AFailedTakeDownChangesNothing) {
    VennickState s;
    s.shared = {sharedOf("mine-1")};
    h.seedState(s);
    h.venue->answer = [](const ShelfRequest& r) {
        // Only the take-down fails. The list of own items would still be answered, so the absence
        // of such a request below shows that no refresh follows a failure.
        return r.path == "api/shelf/takedown" ? status(404, R"({"error":"not_found"})") : ok(R"({"vennick":[]})");
    };
    auto& venue = h.make();
    auto out = h.run(venue.takeDown("mine-1"));
    ASSERT_FALSE(out);
    // The error arrives as an exception_ptr, so it has to be rethrown before its type can be
    // checked.
    EXPECT_THROW(std::rethrow_exception(out.error()), ShelfFailure);
    EXPECT_EQ(venue.state.get().shared[0].state, "public");
    EXPECT_TRUE(h.venue->to("api/shelf/mine").empty());

    h.venue->answer = [](const ShelfRequest&) { return ok(R"({"vennick":[]})"); };
    ASSERT_TRUE(h.run(venue.takeDown("mine-1")));
    // The refresh after the take-down returns an empty list, yet the record is kept and marked
    // "removed" rather than deleted.
    EXPECT_EQ(venue.state.get().shared[0].state, "removed");
    EXPECT_EQ(h.onDisk().shared[0].state, "removed");
    EXPECT_EQ(h.venue->to("api/shelf/mine").size(), 1u);
}

TEST_F(MineFixture, DisplaySourcesKeepTheFirstPresetOfAName) {
    h.presets = {{"Desk", "Strandvik 27Q", {{"brightness", 70}}},
                 {"Desk", "Other", {{"brightness", 10}}},
                 {"Night", "Strandvik 27Q", {{"brightness", 20}}}};
    auto& venue = h.make();
    auto sources = venue.displaySources();
    ASSERT_EQ(sources.size(), 2u);
    // operator[] would add an empty entry for a missing name, which is why the size is asserted
    // first. The later "Desk" with brightness 10 is ignored, its model as well as its value.
    EXPECT_EQ(sources["Desk"].model, "Strandvik 27Q");
    EXPECT_EQ(sources["Desk"].values, (std::map<std::string, std::int64_t>{{"brightness", 70}}));
}

TEST_F(MineFixture, AChangedDisplayPresetMakesASharedRecipeNewer) {
    // The recipe holds only the preset's name. The brightness lives in the preset, so changing it
    // leaves the recipe's own data untouched.
    auto recipe =
        Recipe::make("Desk", "house", {}, {{"display", Data(std::string(R"({"preset":"Desk"})"))}}, false, Date{500});
    h.seedRecipes({recipe});
    h.presets = {{"Desk", "Strandvik 27Q", {{"brightness", 70}}}};
    auto& venue = h.make();
    // The digest has to come from an export with the same parts and display sources that the
    // controller would use; otherwise the record would look changed from the start.
    auto shared = quendalkit::SharedSetupExport::exportRecipe(
        "My desk", "A shared setup.", recipe, std::set<std::string>{"display"}, venue.displaySources(), false);
    ASSERT_TRUE(shared.setup);
    auto record = sharedOf("mine-1");
    record.recipeID = recipe.id;
    record.parts = {"display"};
    record.digest = ShareDigest::of(*shared.setup);

    EXPECT_FALSE(venue.isNewerThanShared(record));
    // Asked again with nothing changed, the answer must be the same. The change of 70 to 40 after
    // it must then be noticed, even if an earlier result was kept.
    EXPECT_FALSE(venue.isNewerThanShared(record));
    h.presets[0].values["brightness"] = 40;
    EXPECT_TRUE(venue.isNewerThanShared(record));

    // The preset has already changed, so the plain record counts as newer. Each copy differs from
    // it in one field, and that field alone must turn the answer to false.
    auto removed = record;
    removed.state = "removed";
    auto undigested = record;
    undigested.digest.clear();
    auto gone = record;
    gone.recipeID = UUID::random();
    for (const auto& r : {removed, undigested, gone}) EXPECT_FALSE(venue.isNewerThanShared(r));
}

} // namespace
