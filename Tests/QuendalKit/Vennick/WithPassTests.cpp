/*
 * Tests how a venue call gets its pass and what happens when the venue turns that pass down. The
 * first half drives withPass with a scripted source and a recording transport, and checks the
 * passes sent, the renewals and the refusals reported. The second half runs VenuePassSource
 * against an in-process venue and an in-memory keychain, on a clock that the test moves. Tasks
 * make progress only while the test runtime is run, so results are read after that.
 */
#include <gtest/gtest.h>

#include <set>

#include "Platform/Keychain/Keychain.h"
#include "QuendalKit/Vennick/PassSource.h"
#include "QuendalKit/Vennick/VenuePassSource.h"
#include "VennickTestSupport.h"

using namespace quendalkit;
using namespace vennicktest;
using C = ShelfFailure::Case;

namespace {

// Passes handed out in order; renew() moves to the next one.
struct ScriptedPasses final : PassSource {
    // An empty entry stands for a source that has no pass at that point.
    std::vector<std::optional<std::string>> passes;
    std::size_t at = 0;
    int renewals = 0;
    std::vector<std::string> forgotten;

    runtime::Task<std::optional<std::string>> current() override {
        // Past the end there is no pass either. Reading does not advance the position, so asking
        // twice without a renewal gives the same pass.
        co_return at < passes.size() ? passes[at] : std::nullopt;
    }
    runtime::Task<> renew() override {
        ++renewals;
        // Moves on even when no pass follows, which is how a renewal that yields nothing is played
        // out.
        ++at;
        co_return;
    }
    // Records the message but leaves the position alone, so a row sees exactly what withPass
    // reported.
    void forget(const std::string& message) override { forgotten.push_back(message); }
};

struct PassRow {
    const char* name;
    std::vector<std::optional<std::string>> passes;
    // If more calls are made than there are answers, the transport replies 200, so an extra call
    // shows up in passesSent and not as a failure.
    std::vector<std::pair<int, std::string>> replies; // the venue's answers to the day call, in order
    std::optional<C> expected;                        // none: success
    std::string message;
    std::vector<std::string> passesSent;
    int renewals;
    std::vector<std::string> forgotten;
};

// Only a 401 leads to a renewal, and only once: the answer to the second call is final. With p1
// and p2 and two 401s, both passes are sent, renewals is 1 and the caller gets passExpired.
TEST(WithPassTest, RenewsOnceOnExpiryForgetsRefusedPassesAndPassesEverythingElseOn) {
    namespace w = ShelfErrors::words;
    // A refused pass is forgotten when the first call is refused, but not when the refusal follows
    // a renewal. The venue's own message is passed on when it sends one, such as "Withdrawn.";
    // otherwise the fixed words are used.
    const std::vector<PassRow> rows = {
        {"success", {"p1"}, {{200, "{}"}}, std::nullopt, "", {"p1"}, 0, {}},
        {"no pass", {std::nullopt}, {}, C::invalidPass, PassWords::none, {}, 0, {}},
        {"expired, renewed", {"p1", "p2"}, {{401, ""}, {200, "{}"}}, std::nullopt, "", {"p1", "p2"}, 1, {}},
        {"expired twice",
         {"p1", "p2"},
         {{401, ""}, {401, R"({"message":"Still old."})"}},
         C::passExpired,
         "Still old.",
         {"p1", "p2"},
         1,
         {}},
        {"expired, none after",
         {"p1", std::nullopt},
         {{401, ""}},
         C::invalidPass,
         PassWords::noneAfterRenewal,
         {"p1"},
         1,
         {}},
        {"expired, then revoked",
         {"p1", "p2"},
         {{401, ""}, {403, R"({"error":"revoked"})"}},
         C::revoked,
         w::invalidPass,
         {"p1", "p2"},
         1,
         {}},
        {"expired, then invalid",
         {"p1", "p2"},
         {{401, ""}, {400, R"({"error":"invalid_pass"})"}},
         C::invalidPass,
         w::invalidPass,
         {"p1", "p2"},
         1,
         {}},
        {"revoked",
         {"p1"},
         {{403, R"({"error":"revoked","message":"Withdrawn."})"}},
         C::revoked,
         "Withdrawn.",
         {"p1"},
         0,
         {"Withdrawn."}},
        {"invalid",
         {"p1"},
         {{400, R"({"error":"invalid_pass"})"}},
         C::invalidPass,
         w::invalidPass,
         {"p1"},
         0,
         {w::invalidPass}},
        {"rate limited", {"p1"}, {{429, ""}}, C::rateLimited, w::rateLimited, {"p1"}, 0, {}},
        {"unavailable", {"p1"}, {{503, ""}}, C::unavailable, w::unavailable, {"p1"}, 0, {}},
        {"not found", {"p1"}, {{404, ""}}, C::notFound, w::notFound, {"p1"}, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runtime::TestRuntime rt;
        auto transport = std::make_shared<RecordingTransport>();
        for (const auto& [status, body] : row.replies) transport->reply(status, body);
        ScriptedPasses source;
        source.passes = row.passes;
        // The source is inspected after the run, so withPass has to work on this object and not on
        // a copy.
        auto out = run(rt, withPass<void>(source, ShelfClient(transport),
                                          [](ShelfClient c, std::string pass) { return c.day(std::move(pass)); }));
        if (row.expected) {
            auto f = failureOf(out);
            // Also fails when the task ended with some other exception, since failureOf gives none
            // for those.
            ASSERT_TRUE(f);
            EXPECT_EQ(f->kind(), *row.expected);
            EXPECT_EQ(f->message(), row.message);
        } else {
            EXPECT_TRUE(out);
        }
        std::vector<std::string> sent;
        // Reads the pass out of each request body, which shows what reached the venue and not
        // merely what the source offered. With no pass, nothing is sent and the list stays empty.
        for (const auto& r : transport->sent) sent.push_back((*support::parseJSON(*r.body))["pass"]->string()->c_str());
        EXPECT_EQ(sent, row.passesSent);
        EXPECT_EQ(source.renewals, row.renewals);
        EXPECT_EQ(source.forgotten, row.forgotten);
    }
}

TEST(WithPassTest, OfflineIsNotRetriedAndACancelledCallerIsNotRenewed) {
    runtime::TestRuntime rt;
    auto transport = std::make_shared<RecordingTransport>();
    ScriptedPasses source;
    source.passes = {"p1", "p2"};
    transport->fail(ShelfTransportError::Kind::network);
    auto body = [](ShelfClient c, std::string pass) { return c.mine(std::move(pass)); };
    auto offline = run(rt, withPass<ShelfMine>(source, ShelfClient(transport), body));
    EXPECT_EQ(failureOf(offline)->kind(), C::offline);
    // p2 was available, so a single request shows that neither a retry nor a renewal was tried.
    EXPECT_EQ(transport->sent.size(), 1u);

    // This answer would normally lead to a renewal, and p2 is there to renew to, so the zero at
    // the end is due to the cancellation.
    transport->reply(401, "");
    std::optional<Outcome<ShelfMine>> out;
    // Spawned directly because run() keeps no handle to cancel. The callback writes to out, which
    // must therefore outlive the run below.
    auto handle = runtime::spawn(rt.main(), withPass<ShelfMine>(source, ShelfClient(transport), body),
                                 [&](Outcome<ShelfMine> r) { out = std::move(r); });
    // Comes before the queue is run; afterwards the task would already have ended.
    handle.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(out);
    EXPECT_TRUE(cancelled(*out));
    EXPECT_EQ(source.renewals, 0);
}

// The venue's pass routes, answered in process.
struct PassVenue final : ShelfTransport {
    // Numbers the new passes from 1. Renewals do not raise it, so the number in a pass tells how
    // many times a new one was asked for.
    int issued = 0;
    std::vector<ShelfRequest> sent;
    std::set<std::string> refused; // passes "api/pass/renew" refuses
    bool down = false;
    runtime::Task<ShelfExchange> send(ShelfRequest r) override {
        // Recorded before the check for down, so failed calls are counted as well.
        sent.push_back(r);
        if (down) co_return ShelfResponse{503, ""};
        if (r.path == "api/pass") {
            ++issued;
            // The first pass lasts 30 days, later ones a year.
            const std::string expires = issued == 1 ? "2001-01-31T00:00:00Z" : "2002-01-01T00:00:00Z";
            co_return ShelfResponse{200, R"({"pass":"pass-)" + std::to_string(issued) + R"(","expiresAt":")" + expires +
                                             "\"}"};
        }
        // Any path other than "api/pass" is handled as a renewal, so the body must carry the old
        // pass.
        const auto tree = support::parseJSON(*r.body);
        const std::string* old = (*tree)["pass"]->string();
        if (refused.contains(*old)) co_return ShelfResponse{403, R"({"error":"revoked"})"};
        // The new name keeps the old one in it, which lets the test tell a renewed pass from a
        // newly issued one.
        co_return ShelfResponse{200, R"({"pass":")" + *old + R"(-renewed","expiresAt":"2001-03-01T00:00:00Z"})"};
    }
    std::string host() const override { return "norvane.test"; }
};

TEST(VenuePassSourceTest, GetsKeepsRenewsAndForgetsThePassInTheKeychain) {
    runtime::TestRuntime rt;
    auto venue = std::make_shared<PassVenue>();
    auto keychain = std::make_shared<platform::keychain::MemoryKeychain>();
    double now = 0;
    // The clock reads now by reference, so assigning to now moves the source's time without
    // rebuilding it.
    VenuePassSource source(venue, keychain, [&] { return now; });

    EXPECT_EQ(*run(rt, source.current()), "pass-1");
    EXPECT_EQ(*run(rt, source.current()), "pass-1");
    // Two reads but one request: the second was answered from the kept pass.
    EXPECT_EQ(venue->sent.size(), 1u);
    EXPECT_EQ(venue->sent[0].body, "{}");
    EXPECT_NE(keychain->read(VenuePassSource::kService, VenuePassSource::kAccount)->find("pass-1"), std::string::npos);

    // Past its expiry (30 days after 2001-01-01) the pass is renewed before it is handed out.
    now = 31 * 86400.0;
    // Day 31 is past the 30-day expiry. The renewed pass lasts until 2001-03-01, day 59, so later
    // reads at this time need no further renewal.
    EXPECT_EQ(*run(rt, source.current()), "pass-1-renewed");
    EXPECT_EQ(venue->sent.back().path, "api/pass/renew");
    EXPECT_EQ(venue->sent.back().body, R"({"pass":"pass-1"})");

    // A pass the venue refuses to renew is replaced; one it cannot renew now is kept.
    venue->down = true;
    // A 503 does not make renew() fail; the pass in hand stays in use.
    ASSERT_TRUE(run(rt, source.renew()));
    EXPECT_EQ(*run(rt, source.current()), "pass-1-renewed");
    venue->down = false;
    venue->refused.insert("pass-1-renewed");
    ASSERT_TRUE(run(rt, source.renew()));
    // The refusal leads to a request for a new pass, the second one issued, and not to an error
    // for the caller.
    EXPECT_EQ(*run(rt, source.current()), "pass-2");

    source.forget("Withdrawn.");
    EXPECT_FALSE(keychain->read(VenuePassSource::kService, VenuePassSource::kAccount));
    // A third pass is issued, so forgetting clears whatever the source would otherwise have
    // reused, not just the keychain entry.
    EXPECT_EQ(*run(rt, source.current()), "pass-3");
}

} // namespace
