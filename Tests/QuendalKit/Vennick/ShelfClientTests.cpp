/*
 * Runs the shelf client against a transport that records each request and answers with a prepared
 * reply or failure. A test usually sets the reply, runs one client call to its end on the test
 * runtime, then checks the recorded request, the decoded result or the mapped failure. Requests
 * are compared as exact text, because key order, escaping and the difference between an absent key
 * and null are all part of the format. How forgiving the reading is depends on the call: some drop
 * a bad entry, others fail the whole reply. Service addresses and date parsing are tested here on
 * their own.
 */
#include <gtest/gtest.h>

#include "QuendalKit/Vennick/ServiceAddress.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "VennickTestSupport.h"

using namespace quendalkit;
using namespace vennicktest;
using C = ShelfFailure::Case;

namespace {

// Members are initialised in the order they are declared, so transport must stay above client,
// which is built from it.
struct ClientTest : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    ShelfClient client{transport};

    // Valid only after a request has been sent, as back() on an empty container is undefined.
    const ShelfRequest& last() { return transport->sent.back(); }
};

// The least a card needs: id, title and a cook with a handle. Everything else has a default.
constexpr const char* kCard = R"({"id":"vk-1","title":"Evening","cook":{"handle":"mira"}})";

// The client hands over path and query in plain form. Joining them to a base address here shows
// what the percent encoding makes of them.
std::string fullURL(const ShelfRequest& r) {
    return ServiceAddress::parse("https://norvane.test/")->url(r.path, r.query);
}

TEST_F(ClientTest, ListSendsItsQueryInOrderTrimmedAndEncoded) {
    transport->reply(200, R"({"items":[]})");
    // An empty part is still sent, as "part=", whereas the search text is trimmed at both ends and
    // keeps its inner space.
    ASSERT_TRUE(run(rt, client.list(ShelfTab::popular, "", std::string(" \t a&b=c+d#e é\n "), std::string("100/x"))));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().path, "api/shelf");
    EXPECT_FALSE(last().body);
    EXPECT_EQ(last().query, (std::vector<ShelfQueryItem>{
                                {"tab", "popular"}, {"part", ""}, {"q", "a&b=c+d#e é"}, {"cursor", "100/x"}}));
    // Characters with a meaning in a query must be encoded inside a value: a bare & would start a
    // new item, and a bare + is read as a space by many servers. The é becomes its two UTF-8
    // bytes, C3 and A9.
    EXPECT_EQ(fullURL(last()),
              "https://norvane.test/api/shelf?tab=popular&part=&q=a%26b%3Dc%2Bd%23e%20%C3%A9&cursor=100%2Fx");

    transport->reply(200, R"({"items":[]})");
    // The no-break space counts as blank too, so nothing is left of the search text and q is
    // dropped altogether. A part of nullopt is dropped likewise.
    ASSERT_TRUE(run(rt, client.list(ShelfTab::new_, std::nullopt, std::string(" \n\u00A0 "))));
    EXPECT_EQ(last().query, (std::vector<ShelfQueryItem>{{"tab", "new"}}));

    transport->reply(200, R"({"count":8,"gearTypes":5})");
    EXPECT_EQ(*run(rt, client.count()), (ShelfCount{8, 5}));
    EXPECT_EQ(last().path, "api/shelf/count");
    EXPECT_TRUE(last().query.empty());
    EXPECT_EQ(fullURL(last()), "https://norvane.test/api/shelf/count");
}

TEST(ServiceAddressTest, KeepsTheBasePathAndRefusesAnythingButAbsoluteHTTPS) {
    auto a = ServiceAddress::parse("https://Example.test:8443/venue");
    ASSERT_TRUE(a);
    // The host is lowercased, the port is kept, and a slash is put between the base path and the
    // call's path.
    EXPECT_EQ(a->url("api/shelf/count", {}), "https://example.test:8443/venue/api/shelf/count");
    // An item without a value is written as its bare name, with no equals sign, unlike the empty
    // part above.
    EXPECT_EQ(a->url("api/shelf", {{"flag", std::nullopt}}), "https://example.test:8443/venue/api/shelf?flag");
    // Besides wrong schemes and missing hosts, this refuses user names, queries and fragments, and
    // ports outside 1 to 65535.
    for (const char* bad : {"http://norvane.test/", "norvane.test", "/api", "https://", "https:///x",
                            "https://a@b.test/", "https://norvane.test/?x=1", "https://norvane.test/#f",
                            "https://norvane.test:0/", "https://norvane.test:99999/", "ftp://norvane.test/", ""})
        EXPECT_FALSE(ServiceAddress::parse(bad)) << bad;
}

TEST_F(ClientTest, PostBodiesAreCompactSortedAndEscapeSlashes) {
    ASSERT_TRUE(run(rt, client.day("p/1")));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().path, "api/shelf/day");
    EXPECT_TRUE(last().query.empty());
    // In the raw string the backslash is literal: the body holds \/ for each slash. The comparison
    // is of whole text, so key order and spacing count.
    EXPECT_EQ(last().body, R"({"pass":"p\/1"})");

    ASSERT_TRUE(run(rt, client.kept("t-1", true)));
    // The take token stands alone here; no pass is sent with a kept answer.
    EXPECT_EQ(last().body, R"({"kept":true,"takeToken":"t-1"})");

    transport->reply(200, "{}");
    // With a part given, the key lands between id and pass in sorted order. The next call gives
    // none, and the key is missing rather than null.
    ASSERT_TRUE(run(rt, client.take("p", "vk-1", false, std::string("audio"))));
    EXPECT_EQ(last().body, R"({"counted":false,"id":"vk-1","part":"audio","pass":"p"})");
    transport->reply(200, "{}");
    ASSERT_TRUE(run(rt, client.take("p", "vk-1", true)));
    EXPECT_EQ(last().body, R"({"counted":true,"id":"vk-1","pass":"p"})");

    for (auto* path : {"api/shelf/flag", "api/shelf/takedown"}) {
        auto task = std::string(path) == "api/shelf/flag" ? client.flag("p", "vk-2") : client.takedown("p", "vk-2");
        ASSERT_TRUE(run(rt, std::move(task)));
        EXPECT_EQ(last().path, path);
        EXPECT_EQ(last().body, R"({"id":"vk-2","pass":"p"})");
    }
}

// Both formats carry a typing language in the document, so whether it is sent depends on the
// format alone. The version is written twice, inside the document and beside it.
ShareRequest requestWith(std::int64_t format) {
    ShareRequest r;
    r.handle = "mira";
    r.title = "Evening";
    r.line = "Calm";
    r.parts = {"display"};
    r.gear = {{"display", "A/B 27"}};
    r.requirements = {{}, std::nullopt, {"camera"}};
    r.document =
        support::JSONObject::fromMembers({{"formatVersion", support::JSONValue(static_cast<long long>(format))},
                                          {"title", support::JSONValue("Evening")},
                                          {"typingLanguage", support::JSONValue("de")}});
    r.formatVersion = format;
    return r;
}

TEST_F(ClientTest, ShareSendsTheFieldsThePassAndTheHandleDroppingTypingLanguageAtFormatOneOnly) {
    transport->reply(200, R"({"id":"vk-9","state":"checking","version":1,"handle":"mira"})");
    auto outcome = run(rt, client.share("p", requestWith(1)));
    ASSERT_TRUE(outcome);
    // The reply has no key for the fourth value, which reads as nullopt instead of failing.
    EXPECT_EQ(*outcome, (ShareOutcome{"vk-9", ShelfState::checking, 1, std::nullopt, "mira"}));
    EXPECT_EQ(last().path, "api/shelf/share");
    // The absent minimum system version is written as null, unlike an absent part in a take, which
    // loses its key. The title stays both in the document and at the top level; only
    // typingLanguage is gone from the document.
    EXPECT_EQ(
        last().body,
        R"({"document":{"formatVersion":1,"title":"Evening"},"formatVersion":1,"gear":[{"model":"A\/B 27","role":"display"}],)"
        R"("handle":"mira","line":"Calm","parts":["display"],"pass":"p",)"
        R"("requirements":{"minMacOS":null,"permissions":["camera"],"plugins":[]},"title":"Evening"})");

    transport->reply(200, R"({"id":"vk-9","state":"checking","version":1,"handle":"mira"})");
    ASSERT_TRUE(run(rt, client.share("p", requestWith(2))));
    auto sent = support::parseJSON(*last().body);
    // At format 2 the same document goes out with its typing language intact.
    EXPECT_EQ(*(*sent)["document"]->object()->find("typingLanguage"), support::JSONValue("de"));
}

TEST_F(ClientTest, UpdateNeverSendsTheHandleAndOnlyANoteWithText) {
    const char* outcome = R"({"id":"vk-9","state":"checking","version":2,"handle":"mira"})";
    struct Case {
        std::optional<std::string> note;
        std::optional<std::string> sent;
    };
    // A note is trimmed first and left out if nothing remains, so missing, blank and empty notes
    // give the same body. "  New light.\n" is sent as "New light.".
    for (const Case& c :
         {Case{std::nullopt, std::nullopt}, Case{std::string(" \n\t "), std::nullopt},
          Case{std::string(""), std::nullopt}, Case{std::string("  New light.\n"), std::string("New light.")}}) {
        transport->reply(200, outcome);
        ASSERT_TRUE(run(rt, client.update("p", "vk-9", c.note, requestWith(1))));
        auto body = support::parseJSON(*last().body);
        EXPECT_EQ(last().path, "api/shelf/update");
        // The request built above does hold a handle, so its absence here shows that update drops
        // it.
        EXPECT_FALSE(body->object()->contains("handle"));
        EXPECT_EQ(*(*body)["id"], support::JSONValue("vk-9"));
        if (c.sent) EXPECT_EQ(*(*body)["note"], support::JSONValue(*c.sent));
        else EXPECT_FALSE(body->object()->contains("note"));
    }
}

TEST_F(ClientTest, ACardReadsWithItsDefaultsAndABadCardFailsAPageButNotMine) {
    transport->reply(200, std::string(R"({"items":[)") + kCard + "]}");
    auto page = run(rt, client.list(ShelfTab::popular));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->items.size(), 1u);
    const ShelfCard& card = page->items[0];
    EXPECT_EQ(card.line, "");
    EXPECT_TRUE(card.parts.empty());
    EXPECT_TRUE(card.gear.empty());
    EXPECT_EQ(card.requirements, SharedRequirements{});
    EXPECT_EQ(card.keeps, 0);
    EXPECT_EQ(card.version, 1);
    EXPECT_EQ(card.createdAt, "");
    EXPECT_EQ(card.cook, (ShelfCook{"mira", std::nullopt, 0, 0, std::nullopt}));
    EXPECT_FALSE(page->next);

    // Three ways to be incomplete: a count written as text, a missing cook, and a null version.
    // Only the last is accepted, since null is treated like an absent key.
    const char* bad = R"({"id":"vk-2","title":"T","cook":{"handle":"x"},"keeps":"3"})";
    const char* noCook = R"({"id":"vk-3","title":"T"})";
    const char* nullVersion = R"({"id":"vk-4","title":"T","cook":{"handle":"x"},"version":null,"state":"Public"})";
    transport->reply(200, std::string(R"({"items":[)") + kCard + "," + bad + "]}");
    // A page is all or nothing: one bad card beside a good one makes the whole reply unreadable.
    EXPECT_EQ(failureOf(run(rt, client.list(ShelfTab::popular))), ShelfFailure::unreadable());

    // The user's own list is read entry by entry. Of four cards the two bad ones are skipped,
    // leaving vk-1 and vk-4, and a cook that cannot be read becomes no cook.
    transport->reply(200, std::string(R"({"cook":{"handle":"me","keeps":"many"},"vennick":[)") + kCard + "," + bad +
                              "," + noCook + "," + nullVersion + "]}");
    auto mine = run(rt, client.mine("p"));
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->cook);
    ASSERT_EQ(mine->vennick.size(), 2u);
    EXPECT_EQ(mine->vennick[0].id, "vk-1");
    EXPECT_EQ(mine->vennick[1].version, 1);
    // The state text is kept as sent, while the typed lookup is exact and finds nothing for the
    // capital P.
    EXPECT_EQ(mine->vennick[1].state, "Public");
    EXPECT_EQ(mine->vennick[1].shelfState(), std::nullopt);

    // A missing list, or one of the wrong type, gives an empty result, but the reply itself must
    // be an object: the array below fails.
    for (const char* body : {"{}", R"({"cook":null,"vennick":{}})"}) {
        transport->reply(200, body);
        auto m = run(rt, client.mine("p"));
        ASSERT_TRUE(m) << body;
        EXPECT_EQ(*m, ShelfMine{}) << body;
    }
    transport->reply(200, "[]");
    EXPECT_EQ(failureOf(run(rt, client.mine("p"))), ShelfFailure::unreadable());
}

TEST_F(ClientTest, AnItemReadsItsDocumentAndAWholeFormatVersionOnly) {
    struct Case {
        const char* format; // the member as written, or "" for none
        std::int64_t expected;
    };
    // Only a whole number up to 9007199254740991, which is 2^53 - 1, is taken; one more falls back
    // to 1. Beyond that point a double can no longer tell neighbouring integers apart. Fractions,
    // text, null and booleans also give 1 without failing the item.
    for (const Case& c :
         {Case{"", 1}, Case{R"(,"formatVersion":2)", 2}, Case{R"(,"formatVersion":2.5)", 1},
          Case{R"(,"formatVersion":"2")", 1}, Case{R"(,"formatVersion":null)", 1}, Case{R"(,"formatVersion":true)", 1},
          Case{R"(,"formatVersion":9007199254740991)", 9007199254740991},
          Case{R"(,"formatVersion":9007199254740992)", 1}}) {
        transport->reply(200, std::string(R"({"id":"vk-1","title":"E","cook":{"handle":"m"},"document":{"a":1})") +
                                  c.format + "}");
        auto item = run(rt, client.item("p", "vk-1"));
        ASSERT_TRUE(item) << c.format;
        EXPECT_EQ(item->formatVersion, c.expected) << c.format;
        EXPECT_EQ(item->id(), "vk-1");
        EXPECT_EQ(item->document, support::JSONValue(support::JSONObject::fromMembers({{"a", support::JSONValue(1)}})));
    }
    EXPECT_EQ(last().body, R"({"id":"vk-1","pass":"p"})");
    // A null document is a value and is read as JSON null. A card with no document key at all, as
    // in the loop below, is unreadable.
    transport->reply(200, R"({"id":"vk-1","title":"E","cook":{"handle":"m"},"document":null})");
    auto nullDocument = run(rt, client.item("p", "vk-1"));
    ASSERT_TRUE(nullDocument);
    EXPECT_TRUE(nullDocument->document.isNull());
    for (const char* body : {kCard, "[]", "{}", R"({"document":{}})"}) {
        transport->reply(200, body);
        EXPECT_EQ(failureOf(run(rt, client.item("p", "vk-1"))), ShelfFailure::unreadable()) << body;
    }
}

TEST_F(ClientTest, ATakeReceiptReadsEveryKeyAsOptional) {
    transport->reply(200, "{}");
    auto empty = run(rt, client.take("p", "vk-1", true));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TakeReceipt{});

    // A date that does not parse leaves its field empty and the rest of the receipt stands.
    transport->reply(200, R"({"again":true,"counted":true,"takeToken":"t-1","askFrom":"2026-12-24T10:00:00.250Z",)"
                          R"("askUntil":"2027-01-07T10:00:00"})");
    auto full = run(rt, client.take("p", "vk-1", true));
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->again);
    EXPECT_TRUE(full->counted);
    EXPECT_EQ(full->takeToken, "t-1");
    ASSERT_TRUE(full->askFrom);
    EXPECT_EQ(*full->askFrom, *ShelfDates::parse("2026-12-24T10:00:00.250Z"));
    EXPECT_FALSE(full->askUntil); // no time zone

    // A wrong type is treated more strictly than bad date text: a string for counted, or a number
    // for askFrom, fails the whole receipt.
    transport->reply(200, R"({"counted":"yes"})");
    EXPECT_EQ(failureOf(run(rt, client.take("p", "vk-1", true))), ShelfFailure::unreadable());
    transport->reply(200, R"({"askFrom":5})");
    EXPECT_EQ(failureOf(run(rt, client.take("p", "vk-1", true))), ShelfFailure::unreadable());
}

TEST_F(ClientTest, NoticesNeedTheirListAndEveryNoticeWhole) {
    const std::string notice =
        R"({"id":"n1","kind":"update","vennickId":"vk-1","title":"E","version":2,"note":"","at":"x","message":"m"})";
    transport->reply(200, R"({"notices":[)" + notice + "]}");
    auto list = run(rt, client.notices("p"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].kind, ShelfNoticeKind::update);
    EXPECT_EQ((*list)[0].vennickId, "vk-1");

    // An empty list is a normal answer; a missing list, tested below, is not.
    transport->reply(200, R"({"notices":[]})");
    auto none = run(rt, client.notices("p"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    std::string updated = notice;
    // The search includes the quotes, so the 8 characters replaced are exactly the kind's value
    // with its quotes.
    updated.replace(updated.find("\"update\""), 8, "\"updated\"");
    // One unknown kind fails the list although the notice beside it is good, unlike the user's own
    // cards, where a bad entry is skipped.
    for (const std::string& body : {std::string("{}"), R"({"notices":[)" + notice + "," + updated + "]}"}) {
        transport->reply(200, body);
        EXPECT_EQ(failureOf(run(rt, client.notices("p"))), ShelfFailure::unreadable()) << body;
    }
}

TEST_F(ClientTest, RepliesOutsideTheSuccessRangeMapAndUnreadableSuccessesReadAsStatus200) {
    // A share outcome needs a state it knows, so the capital C makes it unreadable, whereas a card
    // keeps an unknown state as text.
    transport->reply(200, R"({"id":"vk-9","state":"Checking","version":1,"handle":"m"})");
    EXPECT_EQ(failureOf(run(rt, client.share("p", requestWith(1)))), ShelfFailure::unreadable());
    // The reply was a 201, yet the failure is the common unreadable one, which always carries
    // status 200.
    transport->reply(201, "not json");
    EXPECT_EQ(failureOf(run(rt, client.count())), ShelfFailure::unreadable());
    // The refusal depends on the path as well as the code, so this also shows that the client
    // passes its own path to the mapping.
    transport->reply(409, R"({"error":"too_early"})");
    EXPECT_EQ(failureOf(run(rt, client.kept("t", true))),
              ShelfFailure::keptRefused(KeptRefusal::tooEarly, ShelfErrors::words::keptRefused));
    transport->reply(404, "");
    EXPECT_EQ(failureOf(run(rt, client.item("p", "x")))->kind(), C::notFound);
    // Calls that read nothing take any success.
    for (int status : {200, 201, 204, 299}) {
        transport->reply(status, status == 204 ? "" : "<html>");
        EXPECT_TRUE(run(rt, client.day("p"))) << status;
    }
    // 300 is the first status past the success range, so even a call that ignores its reply fails.
    transport->reply(300, "");
    EXPECT_EQ(failureOf(run(rt, client.day("p")))->kind(), C::other);
}

TEST_F(ClientTest, TransportFailuresAreOfflineCancellationOrUnreadable) {
    // Each transport error takes its own way out: network trouble becomes offline, a reply that is
    // too large becomes unreadable, and a cancellation stays a cancellation instead of turning
    // into a shelf failure.
    transport->fail(ShelfTransportError::Kind::network);
    EXPECT_EQ(failureOf(run(rt, client.count())), ShelfFailure::offline("norvane.test"));
    transport->fail(ShelfTransportError::Kind::tooLarge);
    EXPECT_EQ(failureOf(run(rt, client.list(ShelfTab::popular))), ShelfFailure::unreadable());
    transport->fail(ShelfTransportError::Kind::cancelled);
    EXPECT_TRUE(cancelled(run(rt, client.count())));

    // A cancelled caller ends with a plain cancellation even when a reply came.
    std::optional<Outcome<ShelfCount>> out;
    // Without the cancellation this 500 would be mapped to unavailable, so the result shows which
    // of the two wins.
    transport->reply(500, "");
    auto handle = runtime::spawn(rt.main(), client.count(), [&](Outcome<ShelfCount> r) { out = std::move(r); });
    // Must come before runUntilIdle, which would otherwise carry the call to its end. The optional
    // shows that the callback still runs once cancelled.
    handle.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(out);
    EXPECT_TRUE(cancelled(*out));
}

TEST(ShelfDatesTest, ReadsTheInternetFormWithAndWithoutAFraction) {
    auto plain = ShelfDates::parse("2026-12-17T11:30:00Z");
    auto fraction = ShelfDates::parse("2026-12-17T11:30:00.375Z");
    auto offset = ShelfDates::parse("2026-12-17T13:30:00+02:00");
    ASSERT_TRUE(plain && fraction && offset);
    EXPECT_DOUBLE_EQ(fraction->seconds - plain->seconds, 0.375);
    // 13:30 at two hours ahead of UTC is 11:30 UTC, so both texts name the same instant.
    EXPECT_EQ(*offset, *plain);
    // The stored seconds are used above only for a difference; the absolute value is pinned
    // through unix(), counted from 1970.
    EXPECT_DOUBLE_EQ(plain->unix(), 1797507000.0);
    // The whole text must match: a time zone is required, a dot needs digits after it, nothing may
    // follow the Z, and a day that does not exist, such as 30 February, is refused.
    for (const char* none : {"2026-12-17", "2026-12-17T11:30:00", "", "2026-12-17 11:30:00Z", "2026-02-30T00:00:00Z",
                             "2026-12-17T11:30:00.Z", "2026-12-17T11:30:00Zjunk"})
        EXPECT_FALSE(ShelfDates::parse(none)) << none;
}

} // namespace
