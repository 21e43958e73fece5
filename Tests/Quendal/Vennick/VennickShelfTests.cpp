// Shelf loads, pages, ranking and the kind filter, and opening shared-setup files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <utility>

#include "../../QuendalKit/SharedSetup/SetupTrees.h"
#include "Support/JSONValue.h"
#include "VennickHarness.h"

namespace {

using namespace vennickharness;
using BrowseTab = VennickController::BrowseTab;

// Ids and parts are pasted in unescaped, so an id must need no JSON escaping and parts must
// already be the text of a JSON array. The title follows from the id: "c-7" gives "Card c-7".
std::string cardJSON(const std::string& id, const std::string& parts = R"(["audio"])") {
    return R"({"id":")" + id + R"(","title":"Card )" + id + R"(","parts":)" + parts + R"(,"cook":{"handle":"mira"}})";
}

// Returns the first value under the name. An absent parameter gives nullopt, which a caller can
// tell apart from one sent with an empty value.
std::optional<std::string> queryValue(const ShelfRequest& r, const std::string& name) {
    for (const auto& q : r.query)
        if (q.name == name) return q.value;
    return std::nullopt;
}

// A venue of `total` cards in pages of `per`, the cursor being the index of the page's first card.
ScriptedVenue::Reply pagedShelf(const ShelfRequest& r, int total, int per, double delay = 0) {
    // A request without a cursor starts at card 0. std::stoi throws on text that is not a number,
    // so this venue only works with cursors it gave out itself.
    const int from = std::stoi(queryValue(r, "cursor").value_or("0"));
    std::string items;
    // The upper bound is clamped to the total, so the last page may be short: with 150 cards in
    // pages of 100, cursor 100 gives c-100 to c-149.
    for (int i = from; i < std::min(total, from + per); ++i)
        items += (items.empty() ? "" : ",") + cardJSON("c-" + std::to_string(i));
    // The "next" key is left out altogether once a page reaches the total. With 1200 cards by 100,
    // the page from 400 gives "500", while the page from 1100 gives none because 1200 < 1200 is
    // false.
    std::string next = from + per < total ? R"(,"next":")" + std::to_string(from + per) + R"(")" : "";
    return ok(R"({"items":[)" + items + "]" + next + "}", delay);
}

struct ShelfFixture : ::testing::Test {
    Harness h;
    std::vector<ShelfRequest> lists() const { return h.venue->to("api/shelf"); }
};

TEST_F(ShelfFixture, ForYourGearCollectsFiveHundredCardsAndKeepsTheSixthCursor) {
    h.venue->answer = [](const ShelfRequest& r) { return pagedShelf(r, 1200, 100); };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.loadShelf()));
    // Pages of 100 starting at 0, 100, 200, 300 and 400 make 500 cards in five requests. The fifth
    // page's cursor, "500", is left unused for loadMore although the venue has 700 more cards.
    EXPECT_EQ(lists().size(), 5u);
    EXPECT_EQ(venue.cards.get().size(), 500u);
    EXPECT_EQ(venue.nextCursor.get(), "500");
    EXPECT_TRUE(venue.loadedOnce.get());
    EXPECT_FALSE(venue.loading.get());
    // loadMore spends the kept cursor on a single page and appends it, so c-500 to c-599 follow
    // the cards already there and the last one is c-599.
    ASSERT_TRUE(h.run(venue.loadMore()));
    EXPECT_EQ(lists().size(), 6u);
    EXPECT_EQ(queryValue(lists().back(), "cursor"), "500");
    EXPECT_EQ(venue.cards.get().size(), 600u);
    EXPECT_EQ(venue.cards.get().back().id, "c-599");
    EXPECT_EQ(venue.nextCursor.get(), "600");
}

// A venue whose paging never ends (empty pages that still give a cursor, or the same cursor
// again) stops a For-your-gear load with what it gathered, in virtual time, a page a second.
TEST_F(ShelfFixture, ForYourGearStopsWhenAPageAddsNoCardOrACursorRepeats) {
    // The page function receives the zero-based number of the request; the two counts are what the
    // load must have asked for and gathered by the time it stops.
    struct Case {
        const char* what;
        std::function<ScriptedVenue::Reply(int page)> page;
        std::size_t requests, cards;
    };
    const std::vector<Case> cases = {
        {"empty pages with new cursors",
         [](int n) {
             // Only page 0 has cards. Page 1 is empty yet offers the unseen cursor "p2", so the
             // cursor alone would not end the load; the page adding no card does, after two
             // requests and three cards.
             const std::string items = n == 0 ? cardJSON("a") + "," + cardJSON("b") + "," + cardJSON("c") : "";
             return ok(R"({"items":[)" + items + R"(],"next":"p)" + std::to_string(n + 1) + R"("})", 1);
         },
         2, 3},
        {"the same cursor again",
         [](int n) { return ok(R"({"items":[)" + cardJSON("c-" + std::to_string(n)) + R"(],"next":"same"})", 1); }, 2,
         2},
        {"a cursor from two pages back",
         [](int n) {
             // The cursors run p0, p1, p0. The third differs from the one just before it, so
             // comparing neighbours would loop for good; the load has to remember every cursor it
             // has seen to stop at three requests.
             return ok(R"({"items":[)" + cardJSON("c-" + std::to_string(n)) + R"(],"next":"p)" + std::to_string(n % 2) +
                           R"("})",
                       1);
         },
         3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own harness, so the request count and the controller's state start
        // from nothing.
        Harness fresh;
        int page = 0;
        fresh.venue->answer = [&](const ShelfRequest&) { return c.page(page++); };
        auto& venue = fresh.make();
        // The longest case takes three seconds at a page a second, far less than the 30 given
        // here, so a load that never stops fails the assertion.
        ASSERT_TRUE(fresh.run(venue.loadShelf(), 30));
        EXPECT_EQ(fresh.venue->to("api/shelf").size(), c.requests);
        EXPECT_EQ(venue.cards.get().size(), c.cards) << "what was gathered is shown";
        // The repeating or fruitless cursor is dropped with the stop, which leaves loadMore
        // nothing to follow back into the same loop. Stopping this way is not reported as a
        // failure either.
        EXPECT_EQ(venue.nextCursor.get(), std::nullopt);
        EXPECT_FALSE(venue.loading.get());
        EXPECT_FALSE(venue.shelfFailure.get());
    }
}

// A load that a newer one replaced asks for no further page.
TEST_F(ShelfFixture, AReplacedForYourGearLoadFetchesNoMorePages) {
    bool newerAsks = false; // the next request is the newer load's
    int page = 0;
    h.venue->answer = [&](const ShelfRequest&) {
        ++page;
        // The exchange clears the flag as it reads it, so exactly one request gets the "newer"
        // card, with no cursor to go on from. Any later request from the older load would fall
        // through to the endless pages and show up in the count.
        if (std::exchange(newerAsks, false)) return ok(R"({"items":[)" + cardJSON("newer") + "]}", 1);
        // Every one of these pages has a new card and a new cursor, so neither an empty page nor a
        // repeated cursor can be what ends the older load.
        return ok(R"({"items":[)" + cardJSON("c-" + std::to_string(page)) + R"(],"next":"p)" + std::to_string(page) +
                      R"("})",
                  1);
    };
    auto& venue = h.make();
    bool olderDone = false;
    runtime::spawn(h.rt.main(), venue.loadShelf(), [&](auto) { olderDone = true; });
    // At 2.5 seconds two pages have been answered and the third request is already out. The flag
    // is set only after this, or that third request would take the reply meant for the newer load.
    h.advance(2.5);
    newerAsks = true;
    ASSERT_TRUE(h.run(venue.loadShelf(), 10));
    h.advance(5);
    EXPECT_TRUE(olderDone);
    const std::size_t asked = lists().size();
    // At a page a second, a loader still running would ask many more times in this span.
    h.advance(30);
    EXPECT_EQ(lists().size(), asked) << "the older load stopped";
    // Three requests from the older load and one from the newer make four, so the bound leaves
    // room for one more.
    EXPECT_LE(asked, 5u);
    ASSERT_EQ(venue.cards.get().size(), 1u);
    EXPECT_EQ(venue.cards.get()[0].id, "newer");
}

TEST_F(ShelfFixture, PopularLoadsOnePageAndItsCursorDrivesTheNext) {
    h.venue->answer = [](const ShelfRequest& r) { return pagedShelf(r, 1200, 100); };
    auto& venue = h.make();
    venue.tab.set(BrowseTab::popular);
    ASSERT_TRUE(h.run(venue.loadShelf()));
    // The same 1200-card venue that gives For your gear five pages is asked once here, and the
    // cursor "100" is kept for loadMore.
    EXPECT_EQ(lists().size(), 1u);
    EXPECT_EQ(queryValue(lists()[0], "tab"), "popular");
    EXPECT_EQ(venue.cards.get().size(), 100u);
    EXPECT_EQ(venue.nextCursor.get(), "100");
    // The enumerator ends in an underscore because new is a C++ keyword; the query carries plain
    // "new".
    venue.tab.set(BrowseTab::new_);
    ASSERT_TRUE(h.run(venue.loadShelf()));
    EXPECT_EQ(queryValue(lists().back(), "tab"), "new");
}

TEST_F(ShelfFixture, LoadMoreAsksWithTheSearchOfTheLastLoad) {
    h.venue->answer = [](const ShelfRequest& r) { return pagedShelf(r, 300, 100); };
    auto& venue = h.make();
    venue.tab.set(BrowseTab::popular);
    venue.search.set("eq");
    ASSERT_TRUE(h.run(venue.loadShelf()));
    // The search text changes with no load in between. The kept cursor belongs to the results for
    // "eq", so sending it with "eqx" would join pages of two different searches.
    venue.search.set("eqx");
    ASSERT_TRUE(h.run(venue.loadMore()));
    ASSERT_EQ(lists().size(), 2u);
    EXPECT_EQ(queryValue(lists()[1], "q"), "eq");
    EXPECT_EQ(queryValue(lists()[1], "cursor"), "100");
}

TEST_F(ShelfFixture, TheOlderOfTwoLoadsAnsweringLastIsDropped) {
    int calls = 0;
    h.venue->answer = [&](const ShelfRequest&) {
        ++calls;
        // The delays turn the order round: the first request is answered after 5 seconds, the
        // second after 1.
        return calls == 1 ? ok(R"({"items":[)" + cardJSON("old") + "]}", 5)
                          : ok(R"({"items":[)" + cardJSON("new") + "]}", 1);
    };
    auto& venue = h.make();
    bool firstDone = false;
    runtime::spawn(h.rt.main(), venue.loadShelf(), [&](auto) { firstDone = true; });
    // Lets the first load send its request before the second load starts; the reply is chosen by
    // call number, so "old" must go to the older load.
    h.rt.runUntilIdle();
    runtime::spawn(h.rt.main(), venue.loadShelf());
    // After 2 seconds only the newer load has its answer. The next advance brings the total to 7,
    // past the older reply at 5, which must then leave the cards alone while its load still
    // finishes.
    h.advance(2);
    ASSERT_EQ(venue.cards.get().size(), 1u);
    EXPECT_EQ(venue.cards.get()[0].id, "new");
    h.advance(5);
    EXPECT_TRUE(firstDone);
    ASSERT_EQ(venue.cards.get().size(), 1u);
    EXPECT_EQ(venue.cards.get()[0].id, "new");
    EXPECT_FALSE(venue.loading.get());
}

TEST_F(ShelfFixture, AVenueFailureClearsTheCardsAndAnotherErrorKeepsThem) {
    enum class Next { cards, failure, otherError } next = Next::cards;
    h.venue->answer = [&](const ShelfRequest& r) -> ScriptedVenue::Reply {
        if (next == Next::failure) return status(503, R"({"error":"down","message":"The shelf is resting."})");
        // An exception thrown while answering is an error that did not come from the venue as a
        // reply; the controller reports it as offline.
        if (next == Next::otherError) throw std::runtime_error("socket gone");
        return pagedShelf(r, 3, 100);
    };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.loadShelf()));
    ASSERT_EQ(venue.cards.get().size(), 3u);

    // This error comes before the 503 on purpose: the three cards must still be there to show that
    // they are kept, and the 503 then clears them. In both cases the load itself completes and the
    // error is left in shelfFailure.
    next = Next::otherError;
    ASSERT_TRUE(h.run(venue.loadShelf()));
    EXPECT_EQ(venue.cards.get().size(), 3u);
    EXPECT_EQ(venue.nextCursor.get(), std::nullopt);
    ASSERT_TRUE(venue.shelfFailure.get());
    EXPECT_EQ(venue.shelfFailure.get()->kind(), ShelfFailure::Case::offline);

    next = Next::failure;
    ASSERT_TRUE(h.run(venue.loadShelf()));
    EXPECT_TRUE(venue.cards.get().empty());
    ASSERT_TRUE(venue.shelfFailure.get());
    EXPECT_NE(venue.shelfFailure.get()->kind(), ShelfFailure::Case::offline);
    EXPECT_TRUE(venue.loadedOnce.get());
    EXPECT_FALSE(venue.loading.get());
}

TEST_F(ShelfFixture, ACancelledLoadKeepsTheCardsAndVoidsItsPages) {
    // Captured by reference, so the first load is answered at once and the one started after the
    // change to 5 is slow enough to cancel midway.
    double delay = 0;
    h.venue->answer = [&](const ShelfRequest& r) { return pagedShelf(r, 150, 100, delay); };
    auto& venue = h.make();
    venue.tab.set(BrowseTab::popular);
    ASSERT_TRUE(h.run(venue.loadShelf()));
    ASSERT_EQ(venue.cards.get().size(), 100u);

    Harness fresh; // a controller that never loaded, to see loadedOnce stay false
    fresh.venue->answer = [](const ShelfRequest& r) { return pagedShelf(r, 150, 100, 5); };
    auto& other = fresh.make();
    auto job = runtime::spawn(fresh.rt.main(), other.loadShelf());
    // One second into a 5-second reply the request is still out, so the cancel lands in the middle
    // of the load.
    fresh.advance(1);
    EXPECT_TRUE(other.loading.get());
    job.cancel();
    // Runs well past the time the reply was due, so a late answer that still filled the cards or
    // set loadedOnce would be noticed.
    fresh.advance(10);
    EXPECT_FALSE(other.loading.get());
    EXPECT_FALSE(other.loadedOnce.get());
    EXPECT_TRUE(other.cards.get().empty());

    delay = 5;
    venue.search.set("x");
    auto second = runtime::spawn(h.rt.main(), venue.loadShelf());
    h.advance(1);
    second.cancel();
    h.advance(10);
    EXPECT_FALSE(venue.loading.get());
    // The cancelled search for "x" leaves the 100 cards of the earlier load on show, and
    // loadedOnce stays true from that load.
    EXPECT_EQ(venue.cards.get().size(), 100u);
    EXPECT_TRUE(venue.loadedOnce.get());
}

TEST_F(ShelfFixture, TheKindFilterAndTheTabDecideTheRanking) {
    h.venue->answer = [](const ShelfRequest&) {
        return ok(R"({"items":[)" + cardJSON("eq", R"(["audio"])") + "," + cardJSON("mic-1", R"(["microphone"])") +
                  "," + cardJSON("whole", R"(["audio","microphone"])") + "," + cardJSON("mic-2", R"(["microphone"])") +
                  "]}");
    };
    auto& venue = h.make();
    venue.tab.set(BrowseTab::new_);
    ASSERT_TRUE(h.run(venue.loadShelf()));
    // The card "whole" lists microphone too, but with audio beside it, and is left out: only the
    // two cards made of the microphone part alone fit. They keep the venue's order, and "others"
    // stays empty.
    venue.kind.set(ShelfKind::microphone);
    auto ranked = venue.ranked();
    ASSERT_EQ(ranked.fitting.size(), 2u);
    EXPECT_EQ(ranked.fitting[0].id(), "mic-1");
    EXPECT_EQ(ranked.fitting[1].id(), "mic-2");
    EXPECT_TRUE(ranked.others.empty());
    venue.kind.set(ShelfKind::everything);
    EXPECT_EQ(venue.ranked().fitting.size(), 4u);
    // The ranking is kept per load: new cards or a new tab rank again.
    venue.tab.set(BrowseTab::forGear);
    // Only the sum is checked: how the four cards divide between the two lists is left open, but
    // none may be lost or counted twice.
    EXPECT_EQ(venue.ranked().fitting.size() + venue.ranked().others.size(), 4u);
    // The cards are replaced directly, without a load, and a ranking kept from the previous four
    // must not be returned.
    venue.cards.set({});
    EXPECT_TRUE(venue.ranked().fitting.empty());
    EXPECT_TRUE(venue.ranked().others.empty());
}

TEST_F(ShelfFixture, BrowsingASectionOpensTheShelfOnItsKind) {
    auto& venue = h.make();
    struct Case {
        std::optional<SharedSection> section;
        ShelfKind kind;
    };
    // Display has no kind of its own here and opens on everything, just as browsing without a
    // section does.
    for (const auto& c : std::vector<Case>{{SharedSection::audio, ShelfKind::equalizer},
                                           {SharedSection::microphone, ShelfKind::microphone},
                                           {SharedSection::keys, ShelfKind::keysAndMouse},
                                           {SharedSection::windows, ShelfKind::windows},
                                           {SharedSection::clipboard, ShelfKind::clipboard},
                                           {SharedSection::display, ShelfKind::everything},
                                           {std::nullopt, ShelfKind::everything}}) {
        // No case expects recipes or the mine route, so a value left over from the previous round
        // cannot pass for one that browse set.
        venue.kind.set(ShelfKind::recipes);
        venue.route.set(VennickController::Route::mine);
        venue.browse(c.section);
        EXPECT_EQ(venue.kind.get(), c.kind);
        EXPECT_EQ(venue.route.get(), VennickController::Route::shelf);
    }
    // One showing for each of the seven cases. With the drawer open, the next browse is counted by
    // drawerShown instead, and the venue count stays at 7.
    EXPECT_EQ(h.venueShown, 7);
    h.drawerOpen = true;
    venue.browse(SharedSection::windows);
    EXPECT_EQ(h.venueShown, 7);
    EXPECT_EQ(h.drawerShown, 1);
    EXPECT_TRUE(h.venue->sent.empty());
}

// ---- Files ----

struct FileFixture : ::testing::Test {
    // The harness makes the controller and hands out a reference, so the pointer below is only
    // borrowed and is set again for each test in SetUp.
    Harness h;
    VennickController* venue = nullptr;

    void SetUp() override { venue = &h.make(); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        h.dir.write(name, bytes);
        return h.dir / name;
    }
    // Wraps a setup as the file format does. Version 1 is the one that opens; a test passes 2 to
    // look like a file from a newer app.
    std::string envelope(const support::JSONValue& setup, std::int64_t fileVersion = 1) {
        support::JSONObject o;
        o.set("fileVersion", support::JSONValue(static_cast<long long>(fileVersion)));
        o.set("madeBy", support::JSONValue("Mira"));
        o.set("setup", setup);
        return support::json::encoded(support::JSONValue(std::move(o)), false);
    }
    // Dereferences without a check, so a test should first assert that fileProblem is set.
    const VennickController::FileProblem& problem() const { return *venue->fileProblem.get(); }
};

TEST_F(FileFixture, UnreadableFilesAreExplainedWithoutBlocking) {
    const auto fifo = h.dir / "pipe.norvane-setup";
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // for good and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(h.dir / "folder.norvane-setup");
    // Four ways to be unreadable: a pipe, a folder, a missing file and a device that never reaches
    // its end. All give the same wording, and none counts as tampered or leaves a take behind.
    for (const auto& path :
         {fifo, h.dir / "folder.norvane-setup", h.dir / "gone.norvane-setup", std::filesystem::path("/dev/zero")}) {
        venue->openFile(path);
        ASSERT_TRUE(venue->fileProblem.get()) << path;
        EXPECT_EQ(problem().name, path.filename().string());
        EXPECT_EQ(problem().title, "This file was not opened");
        EXPECT_EQ(problem().why, "This file could not be read.");
        EXPECT_TRUE(problem().violations.empty());
        EXPECT_FALSE(problem().tampered);
        EXPECT_FALSE(venue->take.get());
    }
    // Each failed open still brings the venue up, since that is where the problem is explained.
    EXPECT_EQ(h.venueShown, 4);
}

TEST_F(FileFixture, AFileOneBytePastTheLimitIsTooBig) {
    // 66,561 is 65 × 1024 + 1, so 66,560 bytes is the most a file may have. The content is only
    // spaces, which is not JSON either, yet the size is the reason given.
    venue->openFile(write("big.norvane-setup", std::string(66'561, ' ')));
    ASSERT_TRUE(venue->fileProblem.get());
    EXPECT_EQ(problem().why, "This file is too big to be a shared setup.");
    EXPECT_EQ(problem().title, "This file was not opened");
    EXPECT_TRUE(problem().violations.empty());
    // A far bigger one is read no further than that and says the same.
    venue->openFile(write("huge.norvane-setup", std::string(4'000'000, ' ')));
    EXPECT_EQ(problem().why, "This file is too big to be a shared setup.");
    EXPECT_EQ(problem().name, "huge.norvane-setup");
}

TEST_F(FileFixture, NewerAndMalformedFilesSayWhy) {
    // The setup inside is the one that opens elsewhere under version 1, so the version number
    // alone decides this message.
    venue->openFile(write("newer.norvane-setup", envelope(soundSetup(), 2)));
    EXPECT_EQ(problem().why, "This file was made with a newer Norvane. Update Norvane to open it.");
    venue->openFile(write("text.norvane-setup", "not json"));
    EXPECT_EQ(problem().why, "This file is not a shared setup that Norvane can read.");
}

TEST_F(FileFixture, AHandChangedFileListsEveryViolation) {
    // Two separate edits give two entries in the list below, so checking goes on after the first
    // violation. Unlike an unreadable file, this one is marked as tampered.
    auto setup = soundSetupWith("settings.display.values.inputSource", support::JSONValue(15));
    setup = edited(setup, "settings.display.monitor", support::JSONValue("first"));
    venue->openFile(write("changed.norvane-setup", envelope(setup)));
    ASSERT_TRUE(venue->fileProblem.get());
    EXPECT_TRUE(problem().tampered);
    EXPECT_EQ(problem().why,
              "It asks for things a setup cannot do. Norvane never writes values like these, so the file "
              "was changed by hand.");
    EXPECT_EQ(problem().violations,
              (std::vector<std::string>{
                  "Norvane couldn’t read some of these settings.",
                  "Display: “inputSource” cannot be shared. Shared setups carry only brightness, contrast, color and "
                  "sharpness: never input switching, manufacturer codes or codes learned by scanning."}));
}

TEST_F(FileFixture, AValidFileOpensATakeOfItsSetup) {
    h.mac.macOS = "14.5.1";
    // An old problem and the mine route are put in place first, so the checks below show that
    // opening a valid file clears the one and leaves the other.
    venue->fileProblem.set(VennickController::FileProblem{});
    venue->route.set(VennickController::Route::mine);
    venue->openFile(write("Evening desk.norvane-setup", envelope(soundSetup())));
    EXPECT_FALSE(venue->fileProblem.get());
    ASSERT_TRUE(venue->take.get());
    // The source is a variant, and get_if gives null for any other alternative, hence the
    // assertion before the fields are read.
    const auto* file = std::get_if<vennickapp::TakeSession::FromFile>(&venue->take.get()->source());
    ASSERT_TRUE(file);
    ASSERT_TRUE(venue->take.get()->setup.get());
    EXPECT_EQ(venue->take.get()->setup.get()->title, "Evening desk");
    EXPECT_EQ(file->madeBy, "Mira");
    EXPECT_EQ(file->name, "Evening desk.norvane-setup");
    EXPECT_EQ(venue->route.get(), VennickController::Route::shelf);
    // The take's environment keeps major and minor only: "14.5.1" becomes "14.5".
    EXPECT_EQ(venue->take.get()->env.get().macOS, "14.5");
    EXPECT_EQ(venue->take.get()->stage.get(), vennickapp::TakeSession::Stage::detail());
    EXPECT_EQ(h.venueShown, 1);
}

} // namespace
