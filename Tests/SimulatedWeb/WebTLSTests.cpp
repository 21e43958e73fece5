/*
 * Runs the shelf client, its URLSession transport and the simulated web against each other over
 * real TLS. The fixture opens a web for one host, attaches the venue service, starts the server,
 * then builds a session that trusts the web's own certificate authority. Tests send requests
 * through a client, a bare transport or the session itself, then check both the answer and the
 * web's request log, which shows what reached the server. Injected faults stand in for bad
 * networks and bad certificates. The last two tests use no fixture and cover body redaction and a
 * stop straight after start.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Platform/Network/URLSession.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Files.h"
#include "WebTestSupport.h"

using namespace quendalkit;
using namespace webtest;
using platform::network::URLErrorCode;
using platform::network::URLRequest;
using platform::network::URLSession;
using simweb::Web;
using simweb::WebFault;
using Kind = WebFault::Kind;

namespace {

class WebTLSTest : public ::testing::Test {
  protected:
    // The order matters: the venue and the redirect route are attached before the server starts,
    // and the session comes last because makeSession reads the certificate path and connection
    // mapping out of the web.
    void SetUp() override {
        folder = freshFolder("tls");
        web = std::make_unique<Web>(Web::Options{folder, {"norvane.test"}, {}});
        std::string error;
        ASSERT_TRUE(web->open(error)) << error;
        venue = std::make_unique<simweb::venue::VenueService>(*web);
        // The redirect points at a path that really answers, so a client that followed it would
        // leave an extra entry in the request log.
        web->mount("norvane.test", "/moved", [](const simweb::WebRequest&) {
            simweb::WebReply r(307, "");
            r.headers.emplace_back("Location", "https://norvane.test/api/shelf/count");
            return r;
        });
        ASSERT_TRUE(web->start(error)) << error;
        session = makeSession(10);
    }
    void TearDown() override {
        session.reset();
        web.reset();
        // The parent folder is removed as well, so freshFolder has to return a folder whose parent
        // nothing else is using.
        std::filesystem::remove_all(folder.parent_path());
    }

    std::shared_ptr<URLSession> makeSession(double idle) {
        URLSession::Configuration c;
        c.caFile = web->certificates().caCertificate;
        // The .test domain is reserved and has no public DNS entry, so this mapping is what lets
        // the session reach the web under the name its certificate must match.
        c.connectTo = web->connectTo();
        c.idleTimeout = idle;
        return std::make_shared<URLSession>(c);
    }
    // The transport has its own timeout besides the session's idle limit, so a test that wants a
    // quick failure lowers both.
    ShelfClient clientOver(std::shared_ptr<URLSession> s, double timeout = 10) {
        return ShelfClient(
            std::make_shared<URLSessionShelfTransport>(*ServiceAddress::parse("https://norvane.test/"), timeout, s));
    }
    // An exception_ptr can only be inspected by rethrowing it. Any other exception type becomes
    // nullopt, which makes a comparison with an expected failure fail instead of letting the
    // exception escape. The pointer must not be null, so callers first assert that the result is a
    // failure.
    std::optional<ShelfFailure> failureOf(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const ShelfFailure& f) {
            return f;
        } catch (...) {
            return std::nullopt;
        }
    }

    std::filesystem::path folder;
    std::unique_ptr<Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
    std::shared_ptr<URLSession> session;
};

TEST_F(WebTLSTest, MakesItsAuthorityOwnerOnlyAndWritesWebJSON) {
    const auto& certs = web->certificates();
    struct stat st {};
    for (const auto& key : {certs.serverKey, certs.strangerKey, certs.otherHostKey}) {
        // The mask drops the file type bits that stat puts in st_mode and leaves only the
        // permissions.
        ASSERT_EQ(::stat(key.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
    ASSERT_EQ(::stat(certs.caCertificate.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto json = support::parseJSON(*support::files::read(web->webJSONFile()));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["port"]->integer(), web->port());
    EXPECT_EQ(*(*json)["ca"]->string(), certs.caCertificate.string());
}

TEST_F(WebTLSTest, SendsGETWithoutContentTypePOSTWithJSONAndNoBareQuestionMark) {
    auto client = clientOver(session);
    // The search text holds the characters that would split or end a query. Encoded, a&b=c+d#e
    // becomes a%26b%3Dc%2Bd%23e, and the nullopt argument adds no parameter at all.
    auto page = await(client.list(ShelfTab::popular, std::nullopt, std::string("a&b=c+d#e")));
    ASSERT_TRUE(page);
    auto count = await(client.count());
    ASSERT_TRUE(count);
    EXPECT_GT(count->count, 0);
    auto kept = await(client.kept("t-unknown", true));
    ASSERT_FALSE(kept);
    EXPECT_EQ(failureOf(kept.error())->kind(), ShelfFailure::Case::unknownTake);

    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), 3u);
    // Names are compared exactly, so callers must ask in lower case. The later check that finds
    // application/json under content-type shows the log uses that spelling, which gives the
    // nullopt checks their meaning.
    auto header = [](const simweb::LoggedRequest& r, const std::string& name) -> std::optional<std::string> {
        for (const auto& [n, v] : r.headers)
            if (n == name) return v;
        return std::nullopt;
    };
    EXPECT_EQ(log[0].target, "/api/shelf?tab=popular&q=a%26b%3Dc%2Bd%23e");
    EXPECT_EQ(log[1].target, "/api/shelf/count");
    EXPECT_EQ(header(log[0], "content-type"), std::nullopt);
    EXPECT_EQ(header(log[0], "accept"), std::nullopt);
    EXPECT_EQ(header(log[0], "user-agent"), std::nullopt);
    EXPECT_EQ(header(log[1], "content-type"), std::nullopt);
    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(header(log[2], "content-type"), "application/json");
    // This compares text, not parsed JSON, so member order and spacing count too.
    EXPECT_EQ(log[2].body, R"({"kept":true,"takeToken":"t-unknown"})");
    // One connection carried all three.
    EXPECT_EQ(session->connectionsOpened(), 1u);
}

TEST_F(WebTLSTest, A409AndA204AreRepliesAndARedirectIsNotFollowed) {
    auto transport =
        std::make_shared<URLSessionShelfTransport>(*ServiceAddress::parse("https://norvane.test/"), 10, session);
    web->injectFault("norvane.test", "/api/shelf/take", WebFault{Kind::status, 409, R"({"error":"x"})", 0});
    auto conflict = await(transport->send(ShelfRequest{"POST", "api/shelf/take", {}, std::string("{}")}));
    // There are two layers to check: the outer result says the task ended without throwing, the
    // inner one says the transport got a reply. An HTTP error status still counts as a reply.
    ASSERT_TRUE(conflict && *conflict);
    EXPECT_EQ(**conflict, (ShelfResponse{409, R"({"error":"x"})"}));
    web->injectFault("norvane.test", "/api/shelf/day", WebFault{Kind::status, 204, "", 0});
    auto empty = await(transport->send(ShelfRequest{"POST", "api/shelf/day", {}, std::string("{}")}));
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, (ShelfResponse{204, ""}));

    // A 307 tells a client to repeat the same method and body at the new address, so following it
    // would send the pass a second time.
    auto moved = await(transport->send(ShelfRequest{"POST", "moved", {}, std::string(R"({"pass":"secret"})")}));
    ASSERT_TRUE(moved && *moved);
    EXPECT_EQ((*moved)->status, 307);
    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), 3u); // the pass went to the first address only
    EXPECT_EQ(log[2].body, R"({"pass":"[redacted]"})");
}

// A transport made with no session reaches nothing, even while the process has a session
// of its own: a run with no web of its own never speaks through another run's.
TEST_F(WebTLSTest, ATransportWithoutASessionAnswersNoURLSessionAndReachesNothing) {
    const auto before = platform::network::sharedSession();
    platform::network::installSharedSession(session);
    auto transport =
        std::make_shared<URLSessionShelfTransport>(*ServiceAddress::parse("https://norvane.test/"), 10, nullptr);
    auto answer = await(transport->send(ShelfRequest{"GET", "api/shelf/count", {}, std::nullopt}));
    // The earlier session is put back before the assertions, because a failed ASSERT returns at
    // once and would leave this test's session installed for the whole process.
    platform::network::installSharedSession(before);
    ASSERT_TRUE(answer);
    // The refusal arrives as an error value in the inner result; the task itself does not throw.
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind, ShelfTransportError::Kind::network);
    EXPECT_EQ(answer->error().detail, "no URL session");
    EXPECT_TRUE(web->requestLog().empty());
}

TEST_F(WebTLSTest, NoReplyIsOfflineAndAnOversizeReplyIsUnreadable) {
    auto quick = makeSession(0.3);
    auto client = clientOver(quick, 0.3);
    const ShelfFailure offline = ShelfFailure::offline("norvane.test");
    // Silence, a dropped connection and both certificate faults must look the same to the caller:
    // offline, naming the host.
    for (Kind k : {Kind::silent, Kind::drop, Kind::wrongAuthority, Kind::wrongHost}) {
        SCOPED_TRACE(static_cast<int>(k));
        // A fresh session for each: a certificate is shown only on a new connection.
        auto s = makeSession(0.3);
        web->injectFault("norvane.test", "/api/shelf/count", WebFault{k, 0, "", 0});
        auto out = await(clientOver(s, 0.3).count());
        ASSERT_FALSE(out);
        EXPECT_EQ(failureOf(out.error()), offline);
        web->clearFaults();
    }
    // A reply slower than the idle limit is none; one within it is a reply.
    web->injectFault("norvane.test", "/api/shelf/count", WebFault{Kind::slow, 0, "", 5});
    auto slow = await(client.count());
    ASSERT_FALSE(slow);
    EXPECT_EQ(failureOf(slow.error()), offline);
    web->clearFaults();
    web->injectFault("norvane.test", "/api/shelf/count", WebFault{Kind::slow, 0, "", 0.05});
    EXPECT_TRUE(await(clientOver(makeSession(5), 5).count()));

    web->injectFault("norvane.test", "/api/shelf", WebFault{Kind::oversize, 0, "", 0});
    auto big = await(client.list(ShelfTab::new_));
    ASSERT_FALSE(big);
    // Bytes did arrive, so this is reported differently from offline.
    EXPECT_EQ(failureOf(big.error()), ShelfFailure::unreadable());
    // The session still works afterwards.
    EXPECT_TRUE(await(client.count()));
}

TEST_F(WebTLSTest, ACancelledTaskEndsItsTransfer) {
    web->injectFault("norvane.test", "/api/shelf/count", WebFault{Kind::silent, 0, "", 0});
    runtime::TaskHandle handle;
    auto future = start(clientOver(session, 60).count(), &handle);
    // Waiting until the server holds the reply ensures the cancel hits a transfer in flight, not
    // one that has yet to begin.
    ASSERT_TRUE(web->awaitHeldReplies(1, 20));
    handle.cancel();
    // The bounded wait turns a cancel that never lands into a failure, where get() alone would
    // block.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto out = future.get();
    ASSERT_FALSE(out);
    // A timeout would also make the future ready, so the exception type is what proves the cancel
    // ended it.
    EXPECT_THROW(std::rethrow_exception(out.error()), runtime::CancelledError);
}

TEST_F(WebTLSTest, OnlyHTTPSIsSpokenAndAnUntrustedSessionIsRefused) {
    // The session is called directly here, so the refusal of plain http is its own and not the
    // transport's.
    auto plain =
        await(session->data(URLRequest{"GET", "http://norvane.test/api/shelf/count", {}, std::nullopt, std::nullopt}));
    ASSERT_TRUE(plain);
    ASSERT_FALSE(*plain);
    EXPECT_EQ(plain->error().code, URLErrorCode::badURL);

    URLSession::Configuration c;
    c.connectTo = web->connectTo(); // the system's authorities only: the web's is unknown there
    // The only authority named here is the stranger's certificate, which did not sign the web's.
    // The connection mapping is the usual one, so the failure comes from trust and not from an
    // unreachable server.
    c.caFile = web->certificates().strangerCertificate;
    URLSession untrusting(c);
    auto refused = await(
        untrusting.data(URLRequest{"GET", "https://norvane.test/api/shelf/count", {}, std::nullopt, std::nullopt}));
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().code, URLErrorCode::secureConnectionFailed);
}

// Any local process can reach the web: a body past the largest any service takes is refused
// before it is kept, and the log keeps the latest requests with their bodies cut short.
TEST_F(WebTLSTest, ABodyPastTheLimitIsRefusedAndTheLogStaysBounded) {
    const std::string url = "https://norvane.test/api/shelf/share";
    auto post = [&](std::string body) {
        return await(session->data(
            URLRequest{"POST", url, {{"Content-Type", "application/json"}}, std::move(body), std::nullopt}));
    };
    // One byte past the limit is the smallest body that must be refused.
    auto big = post(std::string(Web::maxRequestBody + 1, ' '));
    ASSERT_TRUE(big);
    ASSERT_TRUE(*big) << "the refusal is a reply";
    EXPECT_EQ((*big)->status, 413);
    EXPECT_TRUE(web->requestLog().empty()) << "nothing of it is kept";
    // Within the limit the service answers (here: its own limit, with its own body).
    auto over = post(std::string(simweb::venue::kMaxShareBody + 1, ' '));
    ASSERT_TRUE(over && *over);
    EXPECT_EQ((*over)->status, 413);
    EXPECT_EQ((*over)->body, R"({"error":"too_big"})");
    ASSERT_EQ(web->requestLog().size(), 1u);
    EXPECT_LT(web->requestLog()[0].body.size(), Web::loggedBodyBytes + 64) << "a long body is cut in the log";
    EXPECT_TRUE(web->requestLog()[0].body.starts_with(std::string(100, ' ')));

    // In process the same limit holds, and the log keeps only the latest requests.
    simweb::WebRequest r;
    r.method = "POST";
    r.host = "norvane.test";
    r.path = "/api/shelf/day";
    r.body = std::string(Web::maxRequestBody + 1, '{');
    // handle() is called without a connection, so the limit cannot depend on the network layer
    // alone.
    EXPECT_EQ(web->handle(r)->status, 413);
    web->clearLog();
    r.path = "/api/shelf/count";
    r.method = "GET";
    r.body.clear();
    // Numbers run from 0 to logLength + 4. The five oldest, 0 to 4, must drop out, leaving n=5 at
    // the front.
    for (std::size_t i = 0; i < Web::logLength + 5; ++i) {
        r.target = "/api/shelf/count?n=" + std::to_string(i);
        ASSERT_EQ(web->handle(r)->status, 200);
    }
    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), Web::logLength);
    EXPECT_EQ(log.front().target, "/api/shelf/count?n=5");
    EXPECT_EQ(log.back().target, "/api/shelf/count?n=" + std::to_string(Web::logLength + 4));
}

// The credential is left out wherever it sits and however it is spelt.
TEST(WebRedaction, EveryPassMemberIsRedactedWhereverItSits) {
    struct Row {
        const char* body;
        const char* logged;
    };
    const Row rows[] = {
        {R"({"pass":"secret"})", R"({"pass":"[redacted]"})"},
        {R"({"auth":{"pass":"secret"},"id":"x"})", R"({"auth":{"pass":"[redacted]"},"id":"x"})"},
        {R"([{"pass":"secret"},{"other":1}])", R"([{"pass":"[redacted]"},{"other":1}])"},
        {R"({"p\u0061ss":"secret"})", R"({"pass":"[redacted]"})"},
        {R"({"passage":"kept","kept":true})", R"({"passage":"kept","kept":true})"},
        {R"({"id":"no credential here"})", R"({"id":"no credential here"})"},
        {"pass=secret&x=1", "[unreadable body withheld]"},
        {"PASS secret", "[unreadable body withheld]"},
        {"plain text", "plain text"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Web::redacted(row.body), row.logged) << row.body;
        EXPECT_EQ(Web::redacted(row.body).find("secret"), std::string::npos) << row.body;
    }
}

// The server's loop may not have begun when start() returns to a caller that stops at once (a
// test with no request, a quit during launch): the stop must still end it.
TEST(WebStartStop, AStopRightAfterStartEndsTheServer) {
    const auto folder = freshFolder("start-stop");
    // Whether the loop has begun when stop() is called depends on thread timing, so one round
    // could miss the early case; repeating gives it many chances.
    for (int i = 0; i < 40; ++i) {
        Web web(Web::Options{folder, {"norvane.test"}, {}});
        std::string error;
        ASSERT_TRUE(web.start(error)) << error;
        // running() must already be true when start() returns, whether or not the loop has begun.
        ASSERT_TRUE(web.running());
        web.stop();
        EXPECT_FALSE(web.running());
    }
    std::filesystem::remove_all(folder.parent_path());
}

} // namespace
