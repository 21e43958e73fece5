/*
 * Runs the simulated venue in process and talks to it through the app's own shelf client, mostly
 * with passes taken by a per-device pass source. A test moves the shared time value to get past
 * review delays, answer windows, pass lifetimes and daily bounds. Calls are tasks that finish when
 * the test runtime is drained, and their errors come back as values to be sorted by kind. Some
 * tests go beneath the client with raw requests or database rows, to try what the app itself would
 * not send and to see what is stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Platform/Keychain/Keychain.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "QuendalKit/Vennick/VenuePassSource.h"
#include "Runtime/TestRuntime.h"
#include "SimulatedWeb/Venue/DemoShelf.h"
#include "SimulatedWeb/Venue/InProcessShelfTransport.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Unicode.h"
#include "WebTestSupport.h"

using namespace quendalkit;
using simweb::venue::kDay;
using C = ShelfFailure::Case;

namespace {

// Holds either a call's value or the exception it ended with, so a test can look at a failure
// without a try block of its own.
template <class T> using Outcome = std::expected<T, std::exception_ptr>;

// One device of the venue: its own pass in its own keychain.
struct Device {
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain =
        std::make_shared<platform::keychain::MemoryKeychain>();
    std::unique_ptr<VenuePassSource> passes;
};

class VenueTest : public ::testing::Test {
  protected:
    // The web has to be open before the venue is built on it, and the transport then reaches the
    // venue through that web. The lambda reads now at each call, so changing the member changes
    // the venue's time.
    void SetUp() override {
        folder = webtest::freshFolder("venue");
        web = std::make_unique<simweb::Web>(simweb::Web::Options{folder, {"norvane.test"}, [this] { return now; }});
        std::string error;
        ASSERT_TRUE(web->open(error)) << error;
        venue = std::make_unique<simweb::venue::VenueService>(*web);
        transport =
            std::make_shared<simweb::InProcessShelfTransport>(*web, *ServiceAddress::parse("https://norvane.test/"));
    }
    void TearDown() override {
        web.reset();
        std::filesystem::remove_all(folder.parent_path());
    }

    // Starts the task on the main queue and runs the queue until nothing is left, by which time
    // the callback should have filled out. A task still waiting fails the expectation and is
    // returned as an "unfinished" error, so the caller need not handle an empty result.
    template <class T> Outcome<T> run(runtime::Task<T> task) {
        std::optional<Outcome<T>> out;
        runtime::spawn(rt.main(), std::move(task), [&](Outcome<T> r) { out = std::move(r); });
        rt.runUntilIdle();
        EXPECT_TRUE(out);
        return out ? std::move(*out)
                   : Outcome<T>(std::unexpected(std::make_exception_ptr(std::logic_error("unfinished"))));
    }
    // Gives nothing both for a success and for an exception of another type. Tests that
    // dereference the result directly rely on the call having failed with a ShelfFailure.
    static std::optional<ShelfFailure> failure(const auto& outcome) {
        if (outcome) return std::nullopt;
        try {
            std::rethrow_exception(outcome.error());
        } catch (const ShelfFailure& f) {
            return f;
        } catch (...) {
            return std::nullopt;
        }
    }

    // Builds the pass source at the first use of a number and then keeps it, so device 1 holds on
    // to its pass through a test. References stay valid as more devices come, because std::map
    // does not move its elements.
    Device& device(int n) {
        auto& d = devices[n];
        if (!d.passes) d.passes = std::make_unique<VenuePassSource>(transport, d.keychain, [this] { return now; });
        return d;
    }
    // A call through withPass as device n.
    template <class T> Outcome<T> as(int n, PassBody<T> body) {
        return run(withPass<T>(*device(n).passes, client(), std::move(body)));
    }
    ShelfClient client() { return ShelfClient(transport); }

    // Builds a setup that is within the limits and checks that it is, so a later refusal comes
    // from what the test changed. The brightness makes otherwise equal documents differ.
    static ShareRequest setup(const std::string& title, std::optional<std::string> handle, int brightness = 50) {
        SharedSetup s = SharedSetup::make(title, "A test line", {"display"}, {{"display", "Test Panel 24"}}, {}, {});
        s.settings["display"] =
            *support::parseJSON(R"({"monitor":0,"values":{"brightness":)" + std::to_string(brightness) + "}}");
        EXPECT_TRUE(SharedSetupLimits::check(s).ok());
        return ShareRequest::from(s, std::move(handle));
    }
    Outcome<ShareOutcome> share(int n, ShareRequest r) {
        return as<ShareOutcome>(n, [r](ShelfClient c, std::string pass) { return c.share(std::move(pass), r); });
    }
    // Device 1 shares "Mine" as nova, the venue's check passes, and device 2 takes it: the
    // item's id, empty when any step failed.
    std::string sharedAndTaken() {
        auto shared = share(1, setup("Mine", std::string("nova")));
        if (!shared) return {};
        // Goes one second past the review delay, after which the item has left checking and
        // another device can take it.
        now += simweb::venue::kReviewDelay + 1;
        const std::string id = shared->id;
        if (!as<TakeReceipt>(2, [id](ShelfClient c, std::string pass) { return c.take(std::move(pass), id, true); }))
            return {};
        return id;
    }
    std::vector<std::string> titles(const ShelfPage& page) {
        std::vector<std::string> out;
        for (const auto& c : page.items) out.push_back(c.title);
        return out;
    }

    runtime::TestRuntime rt;
    // Read through lambdas by the web and by each pass source, so the venue and its devices agree
    // on the time.
    double now = 900'000'000; // 2029
    std::filesystem::path folder;
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
    std::shared_ptr<simweb::InProcessShelfTransport> transport;
    std::map<int, Device> devices;
};

TEST_F(VenueTest, TheDemoShelfIsSeededWithinTheLimitsRankedByKeepsAndByDate) {
    const auto& demo = simweb::venue::demoShelf();
    // Ties the demo data to the same limits that real shares meet, so an item added to it that
    // breaks them is named here.
    for (const auto& item : demo.items) EXPECT_TRUE(SharedSetupLimits::check(*item.share["document"]).ok()) << item.id;
    auto count = run(client().count());
    ASSERT_TRUE(count);
    EXPECT_EQ(count->count, static_cast<std::int64_t>(demo.items.size()));
    EXPECT_EQ(count->gearTypes, 7);

    auto popular = run(client().list(ShelfTab::popular));
    ASSERT_TRUE(popular);
    EXPECT_EQ(titles(*popular), (std::vector<std::string>{"Evening desk", "Film night", "Sunset", "Photo edit",
                                                          "Headset desk", "Bright morning", "Clear voice", "Deep focus",
                                                          "Studio rack", "Desk", "Reading corner", "Code all day"}));
    EXPECT_FALSE(popular->next);
    auto fresh = run(client().list(ShelfTab::new_));
    ASSERT_TRUE(fresh);
    // The two lists are ordered differently: "Code all day" is last by keeps but first by date,
    // and "Film night" is last by date.
    EXPECT_EQ(fresh->items.front().title, "Code all day");
    EXPECT_EQ(fresh->items.back().title, "Film night");

    std::map<std::string, std::optional<std::string>> ranks;
    // A cook with several setups appears on several cards. The map keeps one rank for each handle,
    // the one on the last card seen.
    for (const auto& c : popular->items) ranks[c.cook.handle] = c.cook.rank;
    EXPECT_EQ(ranks["mira"], "head chef");  // 321 keeps over three setups
    EXPECT_EQ(ranks["sanne"], "sous chef"); // 210 keeps, but over two
    EXPECT_EQ(ranks["tobek"], "line cook");
    EXPECT_EQ(ranks["lio"], "prep cook");
    EXPECT_EQ(ranks["ansel"], "sous chef"); // 110 keeps over four
    EXPECT_EQ(popular->items.front().cook.kitchenDays, 41);
}

TEST_F(VenueTest, SearchesTitlesHandlesAndGearModelsAndFiltersByPart) {
    struct Case {
        std::optional<std::string> part, q;
        std::vector<std::string> titles;
    };
    // Upper-case "FILM" finds "Film night", so case does not matter in a search. Where part and
    // text are both given, an item has to match both, and no match gives an empty page rather than
    // an error.
    for (const Case& c :
         {Case{std::nullopt, "FILM", {"Film night"}}, Case{std::nullopt, "sanne", {"Film night", "Photo edit"}},
          Case{std::nullopt, "halden", {"Bright morning", "Code all day"}},
          Case{"display", "retina", {"Reading corner"}}, Case{"audio", std::nullopt, {"Headset desk", "Desk"}},
          Case{"microphone", "corvel", {"Headset desk", "Clear voice"}}, Case{"clipboard", std::nullopt, {}},
          Case{std::nullopt, "nothing like it", {}}}) {
        auto page = run(client().list(ShelfTab::popular, c.part, c.q));
        ASSERT_TRUE(page);
        EXPECT_EQ(titles(*page), c.titles) << c.q.value_or("") << " " << c.part.value_or("");
    }
}

TEST_F(VenueTest, ASharePassesCheckingThenTheLimitsAgainAndPagesHoldAHundred) {
    // A cook's first share has to bring a handle. The next line tries "MIRA", which clashes with
    // the seeded "mira" because case is ignored.
    EXPECT_EQ(failure(share(1, setup("No handle", std::nullopt)))->kind(), C::badRequest);
    EXPECT_EQ(failure(share(1, setup("Taken", std::string("MIRA"))))->kind(), C::handleTaken);
    auto first = share(1, setup("First light", std::string("nova")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state, ShelfState::checking);
    EXPECT_EQ(first->handle, "nova");
    EXPECT_EQ(first->version, 1);
    // A second share needs no handle.
    for (int i = 0; i < 104; ++i) ASSERT_TRUE(share(1, setup("More " + std::to_string(i), std::nullopt, i % 100)));
    const auto seeded = static_cast<std::int64_t>(simweb::venue::demoShelf().items.size());
    // All 105 shares are still being checked, so the public count has not moved from the seeded
    // number.
    EXPECT_EQ(run(client().count())->count, seeded);

    now += simweb::venue::kReviewDelay + 1;
    auto page = run(client().list(ShelfTab::new_));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->items.size(), 100u);
    // The cursor is the offset of the next item written as text: 100 items were given, numbered 0
    // to 99.
    ASSERT_EQ(page->next, "100");
    auto second = run(client().list(ShelfTab::new_, std::nullopt, std::nullopt, page->next));
    ASSERT_TRUE(second);
    // With the 12 seeded items the shelf holds 117, so the second page has 17 and no further
    // cursor.
    EXPECT_EQ(static_cast<std::int64_t>(second->items.size()), 105 + seeded - 100);
    EXPECT_FALSE(second->next);

    auto mine = as<ShelfMine>(1, [](ShelfClient c, std::string pass) { return c.mine(std::move(pass)); });
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mine->cook);
    EXPECT_EQ(mine->cook->handle, "nova");
    EXPECT_EQ(mine->cook->rank, "dishwasher");
    // A cook's own list is not cut at the 100 items that a shelf page holds.
    EXPECT_EQ(mine->vennick.size(), 105u);
    EXPECT_EQ(mine->vennick.back().shelfState(), ShelfState::public_);
}

TEST_F(VenueTest, RefusesSetupsOutsideTheLimitsTooBigBodiesAndClosedCooks) {
    ShareRequest bad = setup("Bad", std::string("nova"));
    // Changes the title inside the document and leaves the card's own title alone, so the
    // violation comes from the document.
    bad.document.object()->set("title", support::JSONValue(std::string(500, 'x')));
    auto refused = share(1, bad);
    auto f = failure(refused);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind(), C::refused);
    EXPECT_FALSE(f->violations().empty());
    EXPECT_EQ(f->violations().front().line, "title");

    ShareRequest big = setup("Big", std::string("nova"));
    // A line this long breaks the limit for lines as well, but the expected answer is tooBig, so
    // the size of the body is judged first.
    big.line = std::string(200 * 1024, 'y');
    EXPECT_EQ(failure(share(1, big))->kind(), C::tooBig);

    ASSERT_TRUE(share(1, setup("Fine", std::string("nova"))));
    // Closing applies to the cook. Sharing now fails, while the cook can still read their own list
    // and find the reason in it.
    venue->closeSharing("nova", "Too many reports.");
    EXPECT_EQ(failure(share(1, setup("Again", std::nullopt)))->kind(), C::sharingClosed);
    auto mine = as<ShelfMine>(1, [](ShelfClient c, std::string pass) { return c.mine(std::move(pass)); });
    ASSERT_TRUE(mine && mine->cook && mine->cook->sharingClosed);
    EXPECT_EQ(mine->cook->sharingClosed->reason, "Too many reports.");
}

TEST_F(VenueTest, KeepAnswersHaveAWindowFromDaySevenAndTheFourRefusals) {
    auto take = [&](int n) {
        return as<TakeReceipt>(
            n, [](ShelfClient c, std::string pass) { return c.take(std::move(pass), "vk-demo-code", true); });
    };
    auto receipt = take(1);
    ASSERT_TRUE(receipt);
    EXPECT_TRUE(receipt->counted);
    EXPECT_FALSE(receipt->again);
    ASSERT_TRUE(receipt->takeToken && receipt->askFrom);
    // The window opens seven days after the take, counted from the whole second, so the fraction
    // of now is dropped before adding.
    EXPECT_DOUBLE_EQ(receipt->askFrom->seconds, std::floor(now) + 7 * kDay);
    auto refusal = [&](const std::string& token, bool kept) {
        auto f = failure(run(client().kept(token, kept)));
        return f ? f->refusal() : std::nullopt;
    };
    // Asked at the moment of the take, seven days too soon. The same token is accepted after eight
    // days and then refused once it has been answered.
    EXPECT_EQ(refusal(*receipt->takeToken, true), KeptRefusal::tooEarly);
    now += 8 * kDay;
    EXPECT_TRUE(run(client().kept(*receipt->takeToken, true)));
    EXPECT_EQ(refusal(*receipt->takeToken, true), KeptRefusal::alreadyAnswered);
    auto page = run(client().list(ShelfTab::popular, std::nullopt, std::string("Code all day")));
    // The early and the repeated answers left no trace, so the one accepted answer gives a single
    // keep.
    EXPECT_EQ(page->items.at(0).keeps, 1);

    auto again = take(1);
    ASSERT_TRUE(again);
    // The device has taken this item before. It still gets a receipt with a token, but the take
    // does not count and its keep answer is refused.
    EXPECT_TRUE(again->again);
    EXPECT_FALSE(again->counted);
    EXPECT_EQ(refusal(*again->takeToken, true), KeptRefusal::notCounted);

    // This take is made by another device on day 8, so it is a first take with a window of its
    // own. It has closed 22 days later.
    auto late = take(2);
    now += 22 * kDay;
    EXPECT_EQ(refusal(*late->takeToken, false), KeptRefusal::tooLate);
    EXPECT_EQ(failure(run(client().kept("t-nobody", true)))->kind(), C::unknownTake);
}

TEST_F(VenueTest, TakersHearOfUpdatesAndTakeDowns) {
    const std::string id = sharedAndTaken();
    ASSERT_FALSE(id.empty());

    // The handle sent with an update has no effect, as the reply below still says "nova". The
    // spaces around the note are trimmed, and the notice carries "Brighter now.".
    ShareRequest changed = setup("Mine, brighter", std::string("ignored"), 80);
    auto updated = as<ShareOutcome>(1, [id, changed](ShelfClient c, std::string pass) {
        return c.update(std::move(pass), id, std::string(" Brighter now. "), changed);
    });
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->version, 2);
    EXPECT_EQ(updated->handle, "nova");
    ASSERT_TRUE(as<void>(1, [id](ShelfClient c, std::string pass) { return c.takedown(std::move(pass), id); }));

    auto notices =
        as<std::vector<ShelfNotice>>(2, [](ShelfClient c, std::string pass) { return c.notices(std::move(pass)); });
    ASSERT_TRUE(notices);
    // Device 2 took the item before both changes, so it hears of each, oldest first. Device 1 made
    // the changes and gets no notice of them.
    ASSERT_EQ(notices->size(), 2u);
    EXPECT_EQ((*notices)[0].kind, ShelfNoticeKind::update);
    EXPECT_EQ((*notices)[0].version, 2);
    EXPECT_EQ((*notices)[0].note, "Brighter now.");
    EXPECT_EQ((*notices)[0].vennickId, id);
    EXPECT_EQ((*notices)[1].kind, ShelfNoticeKind::removed);
    auto own =
        as<std::vector<ShelfNotice>>(1, [](ShelfClient c, std::string pass) { return c.notices(std::move(pass)); });
    EXPECT_TRUE(own && own->empty());

    // An item that was taken down answers gone, to its owner's update as well, while an id the
    // venue does not know answers notFound.
    EXPECT_EQ(failure(as<ShelfItem>(2, [id](ShelfClient c, std::string pass) { return c.item(std::move(pass), id); }))
                  ->kind(),
              C::gone);
    EXPECT_EQ(failure(as<ShareOutcome>(1,
                                       [id, changed](ShelfClient c, std::string pass) {
                                           return c.update(std::move(pass), id, std::nullopt, changed);
                                       }))
                  ->kind(),
              C::gone);
    EXPECT_EQ(
        failure(as<ShelfItem>(2, [](ShelfClient c, std::string pass) { return c.item(std::move(pass), "vk-none"); }))
            ->kind(),
        C::notFound);
}

TEST_F(VenueTest, PassesExpireAreRenewedAndRevokedOnesAreReplaced) {
    auto day = [](ShelfClient c, std::string pass) { return c.day(std::move(pass)); };
    ASSERT_TRUE(as<void>(1, day));
    // The first star takes the value out of the outcome, the second the pass out of the optional
    // inside it.
    const std::string first = **run(device(1).passes->current());
    // Stored as a digest only.
    const auto rows = web->database().query("SELECT digest FROM venue_passes");
    for (const auto& r : rows) EXPECT_NE(simweb::WebDatabase::text(r[0]), first);

    // Here the device can tell from its own clock that the pass has run out, so it renews before
    // sending the call.
    now += simweb::venue::kPassLifetime + 1;
    ASSERT_TRUE(as<void>(1, day)); // renewed before it was sent
    const std::string renewed = **run(device(1).passes->current());
    EXPECT_NE(renewed, first);

    // Ends the pass at the venue alone. The device still holds it to be good, sends it and learns
    // otherwise from the reply, which is the path where a call is repeated once.
    venue->expirePass(renewed);
    ASSERT_TRUE(as<void>(1, day)); // 401, renewed once, repeated once
    const std::string third = **run(device(1).passes->current());
    EXPECT_NE(third, renewed);

    venue->revokePass(third);
    // A revoked pass is reported to the caller instead of being renewed unseen. The failed call
    // also makes the device drop it, so the next call starts with a new one.
    auto revoked = as<void>(1, day);
    EXPECT_EQ(failure(revoked)->kind(), C::revoked);
    ASSERT_TRUE(as<void>(1, day)); // forgotten, and a new pass taken
    EXPECT_NE(**run(device(1).passes->current()), third);
}

} // namespace

namespace {

TEST_F(VenueTest, AnItemCanBeServedWithAGivenDocumentAndItsTakesAreLogged) {
    auto popular = run(client().list(ShelfTab::popular));
    ASSERT_TRUE(popular);
    const std::string id = popular->items.front().id;
    // A second item, used to see that serving another document for the first changes that one
    // alone.
    const std::string other = popular->items.back().id;
    const std::string part = popular->items.front().parts.at(0);
    venue->serveDocument(
        id, R"({"formatVersion":1,"title":"Changed","settings":{"display":{"values":{"inputSource":15}}}})");
    auto item = as<ShelfItem>(1, [id](ShelfClient c, std::string pass) { return c.item(std::move(pass), id); });
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->document["title"] && item->document["title"]->string());
    EXPECT_EQ(*item->document["title"]->string(), "Changed");
    // The replaced document breaks the limits and is served all the same, so a client can be tried
    // with content that sharing would have refused.
    EXPECT_FALSE(SharedSetupLimits::check(item->document).ok());
    auto untouched =
        as<ShelfItem>(1, [other](ShelfClient c, std::string pass) { return c.item(std::move(pass), other); });
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(SharedSetupLimits::check(untouched->document).ok());

    EXPECT_TRUE(venue->takesOf(id).empty());
    ASSERT_TRUE(
        as<TakeReceipt>(1, [id](ShelfClient c, std::string pass) { return c.take(std::move(pass), id, true); }));
    // This take is not counted and names a part. The log keeps it beside the counted one, whose
    // part is empty because the whole item was taken.
    ASSERT_TRUE(as<TakeReceipt>(
        2, [id, part](ShelfClient c, std::string pass) { return c.take(std::move(pass), id, false, part); }));
    const auto log = venue->takesOf(id);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].counted);
    EXPECT_EQ(log[0].part, "");
    EXPECT_FALSE(log[1].counted);
    EXPECT_EQ(log[1].part, part);
}

// Loopback lets any local process call the venue: new passes (each a device row kept for good)
// come only so many an hour, and a paging cursor is only the decimal offset the venue gave.
TEST_F(VenueTest, NewPassesAreBoundedPerHourAndACursorIsOnlyDigits) {
    // Sent as a raw request, since the pass source would keep using the pass it has instead of
    // asking for a new one each time.
    simweb::WebRequest pass;
    pass.method = "POST";
    pass.host = "norvane.test";
    pass.path = "/api/pass";
    pass.body = "{}";
    for (std::size_t i = 0; i < simweb::venue::kNewPassesPerWindow; ++i) ASSERT_EQ(web->handle(pass)->status, 200) << i;
    const auto refused = web->handle(pass);
    EXPECT_EQ(refused->status, 429);
    EXPECT_NE(refused->body.find("rate_limited"), std::string::npos) << refused->body;
    // Exactly one window later is enough, without the extra second that other tests add.
    now += simweb::venue::kNewPassWindow;
    EXPECT_EQ(web->handle(pass)->status, 200) << "an hour later passes are given again";

    simweb::WebRequest list;
    list.method = "GET";
    list.host = "norvane.test";
    list.path = "/api/shelf";
    // Signs, spaces, an exponent, hexadecimal, trailing letters and an empty text are refused. So
    // is 18446744073709551615, which is all digits but the largest 64-bit number, too large for an
    // offset here.
    for (const char* cursor : {"-1", "-100", "+100", " 100", "1e3", "0x10", "", "18446744073709551615", "100abc"}) {
        list.rawQuery = std::string("tab=new&cursor=") + cursor;
        // The request is reused, so values parsed from the last query are cleared before the new
        // raw query is handled.
        list.query.clear();
        EXPECT_EQ(web->handle(list)->status, 400) << cursor;
    }
    list.rawQuery = "tab=new&cursor=100";
    list.query.clear();
    // An offset past the end of the 12 seeded items is still a valid cursor and is not an error.
    EXPECT_EQ(web->handle(list)->status, 200);
}

// Each share keeps its document and each take a row for good: one device adds only so many of
// each in a day, while another device is not held back by it.
TEST_F(VenueTest, SharesAndTakesAreBoundedPerDeviceAndDay) {
    auto popular = run(client().list(ShelfTab::popular));
    ASSERT_TRUE(popular);
    const std::string id = popular->items.front().id;
    const auto take = [&](int n) {
        return as<TakeReceipt>(n, [id](ShelfClient c, std::string pass) { return c.take(std::move(pass), id, true); });
    };
    // The same device takes the same item over and over. The repeats use up the day's bound as
    // well, even though just the first is a new take.
    for (std::size_t i = 0; i < simweb::venue::kTakesPerDay; ++i) ASSERT_TRUE(take(1)) << i;
    const auto tooMany = failure(take(1));
    ASSERT_TRUE(tooMany) << "one take past the day's";
    EXPECT_EQ(tooMany->kind(), C::rateLimited);
    EXPECT_TRUE(take(2)) << "another device takes as before";
    // The refused take was not logged: there is the full day of device 1 plus the one take of
    // device 2.
    EXPECT_EQ(venue->takesOf(id).size(), simweb::venue::kTakesPerDay + 1);

    for (std::size_t i = 0; i < simweb::venue::kSharesPerDay; ++i)
        ASSERT_TRUE(
            share(3, setup("Small " + std::to_string(i), i == 0 ? std::optional<std::string>("small") : std::nullopt)))
            << i;
    // A new device is used for the shares, so neither the takes above nor their bound plays a part
    // in this refusal.
    const auto oneMore = failure(share(3, setup("One more", std::nullopt)));
    ASSERT_TRUE(oneMore) << "one share past the day's";
    EXPECT_EQ(oneMore->kind(), C::rateLimited);
    EXPECT_TRUE(share(4, setup("Another cook's", std::string("other"))));

    // Moves the clock past a full day, after which both devices that were held back may go on.
    now += kDay + 1;
    EXPECT_TRUE(take(1)) << "a day later";
    EXPECT_TRUE(share(3, setup("Next day", std::nullopt)));
}

} // namespace

namespace {

// What the card of a share says beside its document, changed one field at a time as a client
// other than the app might send it.
struct VenueCardCase {
    const char* what;
    std::function<void(ShareRequest&)> change;
    std::optional<std::string> refusedLine; // none: accepted
};

// Needed for pieces of several bytes such as an emoji, since the fill constructor of std::string
// repeats a single char.
std::string venueRepeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Gear of `count` entries: the display the setup's settings point at, then speakers.
std::vector<SharedGear> venueGearOf(std::size_t count, const std::string& firstModel = "Test Panel 24") {
    std::vector<SharedGear> gear{{"display", firstModel}};
    for (std::size_t i = 1; i < count; ++i) gear.emplace_back("speakers", "Speaker " + std::to_string(i));
    return gear;
}

} // namespace

// A card is what every shelf list carries: its own title, line, parts and gear are held to the
// limits a setup's are, counted in UTF-16 units, however the document beside them reads.
TEST_F(VenueTest, TheCardsFieldsAreHeldToTheLimitsAtAndPastEachOne) {
    ASSERT_TRUE(share(1, setup("First", std::string("nova"))));
    // The changes touch the card's fields after setup has made the document, so the document stays
    // within the limits throughout. One 😀 is two UTF-16 units and four bytes, so 30 of them make
    // 60 units, which passes, though they take 120 bytes.
    const VenueCardCase cases[] = {
        {"a title of 60 units", [](ShareRequest& r) { r.title = std::string(60, 't'); }, std::nullopt},
        {"a title of 61 units", [](ShareRequest& r) { r.title = std::string(61, 't'); }, "title"},
        {"a title of 30 emoji (60 units)", [](ShareRequest& r) { r.title = venueRepeated("😀", 30); }, std::nullopt},
        {"a title of 31 emoji (62 units)", [](ShareRequest& r) { r.title = venueRepeated("😀", 31); }, "title"},
        {"a title of 150 KB", [](ShareRequest& r) { r.title = std::string(150 * 1024, 't'); }, "title"},
        {"an empty title", [](ShareRequest& r) { r.title.clear(); }, "title"},
        {"a line of 160 units", [](ShareRequest& r) { r.line = std::string(160, 'l'); }, std::nullopt},
        {"a line of 161 units", [](ShareRequest& r) { r.line = std::string(161, 'l'); }, "line"},
        {"20 pieces of gear", [](ShareRequest& r) { r.gear = venueGearOf(20); }, std::nullopt},
        {"21 pieces of gear", [](ShareRequest& r) { r.gear = venueGearOf(21); }, "gear"},
        {"a model of 80 units", [](ShareRequest& r) { r.gear = venueGearOf(1, std::string(80, 'm')); }, std::nullopt},
        {"a model of 81 units", [](ShareRequest& r) { r.gear = venueGearOf(1, std::string(81, 'm')); },
         "gear[0].model"},
        {"a part of 100 KB", [](ShareRequest& r) { r.parts.push_back(std::string(100 * 1024, 'p')); }, "parts[1]"},
    };
    for (const auto& c : cases) {
        ShareRequest r = setup(std::string("Card ") + c.what, std::nullopt);
        c.change(r);
        // The cook got a handle with the first share above, so these need none.
        auto shared = share(1, r);
        if (!c.refusedLine) {
            EXPECT_TRUE(shared) << c.what;
            continue;
        }
        const auto f = failure(shared);
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(f->kind(), C::refused) << c.what;
        const auto& lines = f->violations();
        // Looks for the named line anywhere in the list, so a case still passes if its change
        // breaks a second rule as well.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& v) { return v.line == *c.refusedLine; }))
            << c.what;
    }
    ShareRequest long61 = setup("Long", std::nullopt);
    long61.title = std::string(61, 't');
    const auto refused = failure(share(1, long61));
    ASSERT_TRUE(refused && !refused->violations().empty());
    EXPECT_EQ(refused->violations().front().message, "The title must be 1 to 60 characters (it has 61).");

    // An update's card is held to the same limits.
    auto mine = as<ShelfMine>(1, [](ShelfClient c, std::string pass) { return c.mine(std::move(pass)); });
    ASSERT_TRUE(mine);
    // The first share plus the cases without a refused line. Five of those are in the table, so
    // six cards are expected.
    const std::size_t accepted =
        1 + std::count_if(std::begin(cases), std::end(cases), [](const VenueCardCase& c) { return !c.refusedLine; });
    EXPECT_EQ(mine->vennick.size(), accepted) << "no refused card is stored";
    for (const auto& card : mine->vennick)
        EXPECT_LE(support::unicode::utf16Length(card.title), 60u) << card.title.substr(0, 40);
    ShareRequest longer = setup("First", std::nullopt);
    // Uses an item that is already shared, so the refusal has to come from checking the update's
    // card.
    longer.title = std::string(150 * 1024, 't');
    const std::string id = mine->vennick.back().id;
    const auto updated = failure(as<ShareOutcome>(1, [id, longer](ShelfClient c, std::string pass) {
        return c.update(std::move(pass), id, std::nullopt, longer);
    }));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->kind(), C::refused);
}

// Every update stores a document and notifies each taker: updates count with shares against the
// day's bound, and a note past its 200 units is refused as a share's over-long field is.
TEST_F(VenueTest, UpdatesCountAgainstTheDaysBoundAndANoteIsHeldToItsLimit) {
    const std::string id = sharedAndTaken();
    ASSERT_FALSE(id.empty());
    // Both arguments vary between calls: the note is what is being tested, and the brightness
    // makes the documents differ.
    const auto update = [&](std::optional<std::string> note, int brightness) {
        ShareRequest r = setup("Mine", std::nullopt, brightness);
        return as<ShareOutcome>(
            1, [id, note, r](ShelfClient c, std::string pass) { return c.update(std::move(pass), id, note, r); });
    };

    const std::string hugeNote(150 * 1024, 'n');
    // Each of these has one fault, the note, and is refused for it. They must not use up the day's
    // bound either, or the count further down would not come out.
    for (int i = 0; i < 300; ++i) {
        const auto f = failure(update(hugeNote, 10 + i % 80));
        ASSERT_TRUE(f) << i;
        ASSERT_EQ(f->kind(), C::refused) << i;
        ASSERT_EQ(f->violations().size(), 1u);
        EXPECT_EQ(f->violations()[0].line, "note");
    }
    // 150 times 1024 is 153600, so the message gives the full length that was sent.
    EXPECT_EQ(failure(update(hugeNote, 20))->violations()[0].message,
              "The note must be at most 200 characters (it has 153600).");
    EXPECT_EQ(failure(update(std::string(201, 'n'), 20))->kind(), C::refused);
    // 101 emoji are 202 units and go over, though they are just 101 characters to a reader. A
    // hundred of them fill the 200 exactly.
    EXPECT_EQ(failure(update(venueRepeated("😀", 101), 20))->kind(), C::refused) << "202 units";
    ASSERT_TRUE(update(std::string(200, 'n'), 20)) << "200 units";
    ASSERT_TRUE(update(venueRepeated("😀", 100), 21)) << "100 emoji: 200 units";

    // The share and those two updates are three of the day's.
    std::size_t more = 0;
    while (update("Brighter.", 30 + static_cast<int>(more % 50))) ++more;
    // The loop ends at the first refusal. Had the refused notes been counted, fewer updates than
    // this would have gone through.
    EXPECT_EQ(more, simweb::venue::kSharesPerDay - 3);
    EXPECT_EQ(failure(update("One more.", 90))->kind(), C::rateLimited);
    EXPECT_EQ(failure(share(1, setup("Another", std::nullopt)))->kind(), C::rateLimited)
        << "shares and updates count together";
    // The bound covers a day, so updates are taken again once a full day has passed.
    now += kDay + 1;
    EXPECT_TRUE(update("Next day.", 91));
}

// However many updates a cook sends, a taker's notices reply carries its newest notices within
// a bound, and a table written before notices were bounded still answers within a client's cap.
TEST_F(VenueTest, ANoticesReplyCarriesTheNewestNoticesThatFit) {
    const std::string id = sharedAndTaken();
    ASSERT_FALSE(id.empty());
    // Fifty more than the bound on kept notices, so the oldest have to go. The clock moves one
    // second per update, so the day's bound on shares has to leave room for all of them.
    const std::size_t updates = simweb::venue::kNoticesPerDevice + 50;
    for (std::size_t i = 0; i < updates; ++i) {
        ShareRequest r = setup("Mine", std::nullopt, static_cast<int>(i % 90));
        ASSERT_TRUE(as<ShareOutcome>(1, [id, r](ShelfClient c, std::string pass) {
            return c.update(std::move(pass), id, std::string(200, 'n'), r);
        })) << i;
        now += 1;
    }
    const auto notices = [&] {
        return as<std::vector<ShelfNotice>>(2,
                                            [](ShelfClient c, std::string pass) { return c.notices(std::move(pass)); });
    };
    auto kept = notices();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), simweb::venue::kNoticesPerDevice);
    // Update number k makes version k + 1, so versions run from 2 to updates + 1. With 50 more
    // updates than are kept, versions 2 to 51 are gone and the oldest left is 52.
    EXPECT_EQ(kept->front().version, static_cast<std::int64_t>(updates - simweb::venue::kNoticesPerDevice + 2))
        << "the oldest went";
    EXPECT_EQ(kept->back().version, static_cast<std::int64_t>(updates + 1));
    const auto stored = web->database().query("SELECT COUNT(*) FROM venue_notices");
    // The table itself is cut to the bound, not just the reply. Device 2 is the only taker, so the
    // whole table can be counted.
    EXPECT_EQ(simweb::WebDatabase::integer(stored[0][0]), static_cast<std::int64_t>(simweb::venue::kNoticesPerDevice));

    // Rows of a megabyte each, as an older venue kept them: the reply leaves them out and keeps
    // within its bytes; the notices that fit still come.
    const auto taker = web->database().query("SELECT device FROM venue_notices LIMIT 1");
    // Written straight into the table, past the checks and the trimming that an update goes
    // through. Twelve notes of a megabyte each could not fit the reply.
    for (int i = 0; i < 12; ++i)
        web->database().run("INSERT INTO venue_notices (id, device, kind, item, title, version, note, at, message) "
                            "VALUES (?, ?, 'update', ?, 'Mine', 500, ?, ?, 'nova shared version 500.')",
                            {"n-old-" + std::to_string(i), taker[0][0], id, std::string(1024 * 1024, 'o'), now + i});
    // A raw request is used here because the size of the reply body is what counts, and the client
    // returns notices already read.
    simweb::WebRequest request;
    request.method = "POST";
    request.host = simweb::venue::kHost;
    request.path = "/api/shelf/notices";
    const auto pass = run(device(2).passes->current());
    ASSERT_TRUE(pass && *pass);
    request.body = R"({"pass":")" + **pass + R"("})";
    const auto reply = web->handle(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The 64 bytes on top leave room for what surrounds the notices in the reply.
    EXPECT_LE(reply->body.size(), simweb::venue::kNoticesReplyBytes + 64);
    kept = notices();
    ASSERT_TRUE(kept);
    // Leaving out the rows that are too big must not empty the reply: the ordinary notices still
    // reach the client.
    EXPECT_FALSE(kept->empty());
    for (const auto& n : kept.value()) EXPECT_LE(n.note.size(), 200u);
}

namespace {

// The bytes the web keeps in its folder (the database and its journal).
std::uintmax_t venueFolderBytes(const std::filesystem::path& folder) {
    std::uintmax_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

} // namespace

// Any local process may call the venue with a pass: a take of one part names one of the item's
// own parts, and a take naming anything else is refused with the field named and leaves nothing
// behind, however many come and however long they are.
TEST_F(VenueTest, ATakeNamesOneOfTheItemsPartsOrNoneAndNothingElseIsKept) {
    auto popular = run(client().list(ShelfTab::popular));
    ASSERT_TRUE(popular);
    const ShelfCard& card = popular->items.front();
    const std::string id = card.id;
    // The calls below read card.parts[0], so an item without parts would end the test here.
    ASSERT_FALSE(card.parts.empty());
    std::string elsewhere; // a part of another item that this one lacks
    for (const auto& other : popular->items)
        for (const auto& p : other.parts)
            if (std::find(card.parts.begin(), card.parts.end(), p) == card.parts.end()) elsewhere = p;
    ASSERT_FALSE(elsewhere.empty());

    // Issued directly by the venue and put into raw requests, since no device's pass source is
    // used here.
    const std::string pass = venue->issuePass();
    // With no part the key is left out of the body, which means the whole item. An empty string is
    // sent as a part and is refused.
    const auto take = [&](std::optional<std::string> part) {
        support::JSONObject o;
        o.set("pass", support::JSONValue(pass));
        o.set("id", support::JSONValue(id));
        o.set("counted", support::JSONValue(true));
        if (part) o.set("part", support::JSONValue(*part));
        simweb::WebRequest r;
        r.method = "POST";
        r.host = "norvane.test";
        r.path = "/api/shelf/take";
        r.body = *support::writeJSON(support::JSONValue(std::move(o)), {});
        return *web->handle(r);
    };
    // A proper refusal has status 400, names "part" as the field and carries a message. The body
    // is checked step by step, so a reply that is not a JSON object gives false.
    const auto refusedPart = [](const simweb::WebReply& reply) {
        const auto body = support::parseJSON(reply.body);
        return reply.status == 400 && body && body->object() && (*body)["field"] && (*body)["field"]->string() &&
               *(*body)["field"]->string() == "part" && (*body)["message"];
    };

    // An empty name, another case, a part of some other item, a trailing space and a leading
    // invisible direction mark: a part has to match exactly, with no trimming or folding.
    for (const std::string& part :
         {std::string(), std::string("Display"), elsewhere, card.parts[0] + " ", std::string("\u202E") + card.parts[0]})
        EXPECT_TRUE(refusedPart(take(part))) << "“" << part << "”";
    // Measured before 500 requests of 100 KB each, about 50 MB in all. If the venue stored what it
    // refuses, the folder would grow far beyond the 256 KB allowed below.
    const auto before = venueFolderBytes(folder);
    const std::string longPart(100'000, 'p');
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(refusedPart(take(longPart + std::to_string(i)))) << i;
    EXPECT_TRUE(venue->takesOf(id).empty());
    EXPECT_LT(venueFolderBytes(folder), before + 256 * 1024);

    // The day's takes are still all there for takes of what the item holds.
    EXPECT_EQ(take(card.parts[0]).status, 200);
    EXPECT_EQ(take(std::nullopt).status, 200);
    const auto log = venue->takesOf(id);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].part, card.parts[0]);
    EXPECT_EQ(log[1].part, "");
}

// Every card of a cook shows the handle: the venue holds it to the rule the share flow checks
// (3 to 20 of a to z, digits, "_" and "."), refusing anything else with the field named and
// the flow's own sentence, and keeps the handle as the flow sends it, trimmed and lower-cased.
TEST_F(VenueTest, AHandleIsHeldToTheShareFlowsRule) {
    // The first two hold invisible direction marks and are refused like any other character
    // outside the set. "ab" is one short of 3, and the letters a to u are 21, one past 20. The
    // last is judged after trimming and lower-casing, which leaves 11 characters.
    const struct {
        const char* handle;
        const char* problem; // none: taken as the handle "night.owl_7"
    } cases[] = {
        {"\u202Ekcah", "Use only letters a to z, numbers, dots and underscores."},
        {"kc\u2067ah", "Use only letters a to z, numbers, dots and underscores."},
        {"nö.owl", "Use only letters a to z, numbers, dots and underscores."},
        {"night-owl", "Use only letters a to z, numbers, dots and underscores."},
        {"night owl", "Use only letters a to z, numbers, dots and underscores."},
        {"ab", "A handle has 3 to 20 characters."},
        {"abcdefghijklmnopqrstu", "A handle has 3 to 20 characters."},
        {"\t Night.Owl_7 ", nullptr},
    };
    int n = 1;
    for (const auto& c : cases) {
        // Each case comes from a new device, so it is a first share and the handle is looked at. A
        // device that already had one could share without it.
        const auto outcome = share(n++, setup("Mine", std::string(c.handle)));
        if (!c.problem) {
            ASSERT_TRUE(outcome) << c.handle;
            EXPECT_EQ(outcome->handle, "night.owl_7");
            continue;
        }
        const auto refused = failure(outcome);
        ASSERT_TRUE(refused) << c.handle;
        EXPECT_EQ(refused->kind(), C::badRequest) << c.handle;
        EXPECT_EQ(refused->message(), c.problem) << c.handle;
    }
}
