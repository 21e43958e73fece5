// The web listens on loopback, where any local process can reach it: a hostile one, made here
// byte for byte, gets a refusal before it can make the web hold much, and neither idle sockets
// nor peers that send or read slowly can keep anyone else waiting.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "Platform/Network/URLSession.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "WebTestSupport.h"

using namespace webtest;
using platform::network::URLRequest;
using platform::network::URLSession;
using simweb::Web;
using HostileClock = std::chrono::steady_clock;

namespace {

int hostileMillisLeft(HostileClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HostileClock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// A local process speaking to the web's port as it likes: plain TCP, a TLS session when asked,
// then bytes exactly as the test writes them; with a receive buffer of `receiveBuffer` bytes
// when given, so that what it does not read soon waits at the web's end.
class HostileClient {
  public:
    explicit HostileClient(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // A handshake or write the web does not answer fails in time rather than blocking the
        // test, and a write to a connection the web closed is an error, not a signal.
        timeval bound{5, 0};
        if (connected_) {
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        }
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~HostileClient() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }
    HostileClient(const HostileClient&) = delete;
    HostileClient& operator=(const HostileClient&) = delete;

    bool connected() const { return connected_; }

    // The handshake, trusting the web's authority.
    bool handshake(const std::filesystem::path& ca) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr) != 1) return false;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, "norvane.test");
        SSL_set1_host(ssl_, "norvane.test");
        return SSL_connect(ssl_) == 1;
    }

    // Writes every byte; false when the web ended the connection first.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Writes the bytes a piece at a time until the web answers or the connection ends.
    void sendUntilAnswered(std::string_view bytes) {
        while (!bytes.empty() && !readable(0)) {
            const std::size_t piece = std::min<std::size_t>(bytes.size(), 4096);
            if (!send(bytes.substr(0, piece))) return;
            bytes.remove_prefix(piece);
        }
    }

    // Writes the bytes one at a time, `every` seconds apart, until the web answers or ends the
    // connection, or `most` seconds pass.
    void trickle(std::string_view bytes, double every, double most) {
        const auto deadline = HostileClock::now() + std::chrono::milliseconds(static_cast<int>(most * 1000));
        for (; !bytes.empty() && HostileClock::now() < deadline; bytes.remove_prefix(1)) {
            if (!send(bytes.substr(0, 1))) return;
            if (readable(static_cast<int>(every * 1000))) return;
        }
    }

    // The status of the reply that comes within `seconds`; 0 when none came.
    int status(double seconds) {
        const auto deadline = HostileClock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (received_.find("\r\n\r\n") == std::string::npos) {
            if (!readable(hostileMillisLeft(deadline))) return 0;
            char buf[4096];
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) break;
            received_.append(buf, static_cast<std::size_t>(n));
        }
        if (!received_.starts_with("HTTP/1.1 ") || received_.size() < 12) return 0;
        return std::stoi(received_.substr(9, 3));
    }
    // Takes the session's bytes from the socket `bytes` at a time, a piece each `every` seconds
    // (waiting between pieces for the connection's end only), decrypting what comes, until
    // `done(received())` holds, the web ends the connection, or `most` seconds pass. True when
    // the web ended it. From the first call on, the session reads only what this takes.
    template <class Done> bool readSlowly(std::size_t bytes, double every, double most, Done done) {
        if (!taken_) {
            taken_ = BIO_new(BIO_s_mem());
            SSL_set0_rbio(ssl_, taken_);
        }
        const auto deadline = HostileClock::now() + std::chrono::milliseconds(static_cast<int>(most * 1000));
        std::string piece(bytes, '\0');
        while (!done(received_)) {
            if (HostileClock::now() >= deadline) return false;
            pollfd p{fd_, POLLRDHUP, 0};
            ::poll(&p, 1, std::min(static_cast<int>(every * 1000), hostileMillisLeft(deadline)));
            const ssize_t n = ::recv(fd_, piece.data(), piece.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
            if (n > 0) BIO_write(taken_, piece.data(), static_cast<int>(n));
            for (;;) {
                char buf[16384];
                const int got = SSL_read(ssl_, buf, sizeof buf);
                if (got > 0) {
                    received_.append(buf, static_cast<std::size_t>(got));
                    continue;
                }
                if (SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ) return true; // closed, or cut in a record
                break;
            }
        }
        return false;
    }

    const std::string& received() const { return received_; }
    // What came so far is read: the next status is that of a reply still to come.
    void forget() { received_.clear(); }

    // Whether the web ends the connection within `seconds` (what it sends meanwhile is dropped).
    bool endsWithin(double seconds) {
        const auto deadline = HostileClock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        for (;;) {
            if (!readable(hostileMillisLeft(deadline))) return false;
            char buf[4096];
            const long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }

    // Whether the web resets the connection within `seconds`, while nothing more is read here.
    bool resetWithin(double seconds) {
        pollfd p{fd_, POLLRDHUP, 0}; // a reset is reported whatever is asked
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        return error == ECONNRESET;
    }

  private:
    bool readable(int millis) {
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, millis) > 0;
    }

    int fd_ = -1;
    bool connected_ = false;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* taken_ = nullptr; // owned by the session: what readSlowly took from the socket
    std::string received_;
};

class WebHostileTest : public ::testing::Test {
  protected:
    void start(double idleSeconds = Web::Options{}.idleSeconds,
               std::size_t maxConnections = Web::Options{}.maxConnections,
               double requestSeconds = Web::Options{}.requestSeconds) {
        Web::Options options;
        options.idleSeconds = idleSeconds;
        options.maxConnections = maxConnections;
        options.requestSeconds = requestSeconds;
        startWith(options);
    }
    void startWith(Web::Options options) {
        folder = freshFolder("hostile");
        options.folder = folder;
        options.hosts = {"norvane.test"};
        web = std::make_unique<Web>(options);
        std::string error;
        ASSERT_TRUE(web->open(error)) << error;
        venue = std::make_unique<simweb::venue::VenueService>(*web);
        ASSERT_TRUE(web->start(error)) << error;
    }
    void TearDown() override {
        web.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder.parent_path());
    }

    std::unique_ptr<HostileClient> client(bool tls = true, int receiveBuffer = 0) {
        auto c = std::make_unique<HostileClient>(web->port(), receiveBuffer);
        EXPECT_TRUE(c->connected());
        if (tls) {
            EXPECT_TRUE(c->handshake(web->certificates().caCertificate));
        }
        return c;
    }
    // The bytes are answered `status` on their head, and the connection ends without the rest
    // of the body being taken for a request.
    void expectRefusedOnItsHead(const std::string& bytes, int status) {
        auto hostile = client();
        ASSERT_TRUE(hostile->send(bytes));
        EXPECT_EQ(hostile->status(5), status) << hostile->received();
        EXPECT_NE(hostile->received().find("Connection: close"), std::string::npos) << hostile->received();
        EXPECT_TRUE(hostile->endsWithin(5)) << "its unread body is never taken for a request";
    }
    // The app's own way in: the shelf's count, within `seconds`.
    bool countAnswered(double seconds) {
        URLSession::Configuration c;
        c.caFile = web->certificates().caCertificate;
        c.connectTo = web->connectTo();
        c.idleTimeout = seconds;
        URLSession session(c);
        auto reply = await(
            session.data(URLRequest{"GET", "https://norvane.test/api/shelf/count", {}, std::nullopt, std::nullopt}));
        return reply && *reply && (*reply)->status == 200;
    }

    std::filesystem::path folder;
    std::unique_ptr<Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
};

// A chunked body is read whole and a compressed one inflated whole before a length can be
// judged: each is refused on its head, before a byte of its body is read (the rest is never
// sent here, so a web that waits for it gives no answer in time).
TEST_F(WebHostileTest, ABodyOfUnknownLengthOrCompressedIsRefusedBeforeAnyOfItIsRead) {
    start();
    const std::string head =
        "POST /api/shelf/share HTTP/1.1\r\nHost: norvane.test\r\nContent-Type: application/json\r\n";
    const std::string gzipStart("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" + std::string(16384, '{'), 411},
        {"chunked, waiting for 100-continue", head + "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n", 411},
        {"gzip",
         head + "Content-Encoding: gzip\r\nContent-Length: 1000000\r\n\r\n" + gzipStart + std::string(16384, '\0'),
         415},
        {"deflate", head + "Content-Encoding: deflate\r\nContent-Length: 1000000\r\n\r\n" + std::string(16384, '\0'),
         415},
        {"br, waiting for 100-continue",
         head + "Content-Encoding: br\r\nContent-Length: 1000000\r\nExpect: 100-continue\r\n\r\n", 415},
        {"identity, then gzip",
         head + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\n", 415},
        {"no length, read to the end", head + "\r\n" + std::string(16384, '{'), 411},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusedOnItsHead(c.bytes, c.status);
    }
    EXPECT_TRUE(web->requestLog().empty()) << "nothing of them is kept";
    EXPECT_TRUE(countAnswered(5));
}

// A head is read before any limit of the library applies to it: past its bytes or its count of
// headers it is refused as it comes, and the log keeps what it does keep cut short.
TEST_F(WebHostileTest, AHeadPastItsBoundIsRefusedAsItIsReadAndTheLogKeepsHeadersCutShort) {
    start();
    const std::string get = "GET /api/shelf/count HTTP/1.1\r\nHost: norvane.test\r\n";
    const auto headers = [](std::size_t count, std::size_t bytes) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += "X-Pad-" + std::to_string(i) + ": " + std::string(bytes, 'v') + "\r\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"a thousand headers of 8 KB", get + headers(1000, 8000) + "\r\n", 431},
        {"one header past the count", get + headers(Web::maxRequestHeaders, 4) + "\r\n", 431},
        {"one line that never ends", get + "X-Long: " + std::string(1 << 20, 'v'), 431},
        {"the most headers allowed", get + headers(Web::maxRequestHeaders - 1, 4) + "\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hostile = client();
        hostile->sendUntilAnswered(c.bytes);
        EXPECT_EQ(hostile->status(5), c.status) << hostile->received().substr(0, 200);
        if (c.status == 431) {
            EXPECT_TRUE(hostile->endsWithin(5));
        }
    }

    web->clearLog();
    auto hostile = client();
    ASSERT_TRUE(hostile->send(get + headers(50, 500) + "\r\n"));
    EXPECT_EQ(hostile->status(5), 200);
    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headers.size(), Web::loggedHeaders);
    EXPECT_EQ(log[0].headers[0].first, "host");
    for (const auto& [name, value] : log[0].headers) {
        EXPECT_LT(value.size(), Web::loggedHeaderBytes + 40) << name;
    }
    EXPECT_TRUE(log[0].headers[1].second.starts_with(std::string(200, 'v'))) << "a value is cut, not dropped";
}

// Idle sockets each held a worker for 30 s: as many as there are workers kept a request waiting.
TEST_F(WebHostileTest, IdleConnectionsKeepNoRequestWaiting) {
    start();
    const std::size_t idle = std::max<std::size_t>(40, std::thread::hardware_concurrency() + 8);
    std::vector<std::unique_ptr<HostileClient>> sockets;
    // A few in a TLS session that sends nothing, the rest that never begin one.
    for (std::size_t i = 0; i < idle; ++i) sockets.push_back(client(i < 4));
    EXPECT_TRUE(countAnswered(3)) << "answered beside " << idle << " idle connections";
}

// An idle connection ends soon: one that never begins its handshake, one that sends no request,
// one that stops in its head. And when every place is taken, the longest idle makes room.
TEST_F(WebHostileTest, AnIdleConnectionEndsSoonAndTheLongestIdleMakesRoom) {
    start(0.3);
    auto silent = client(false);
    auto noRequest = client();
    auto halfHead = client();
    ASSERT_TRUE(halfHead->send("GET /api/shelf/count HTTP/1.1\r\nHost: norv"));
    EXPECT_TRUE(silent->endsWithin(5)) << "no handshake";
    EXPECT_TRUE(noRequest->endsWithin(5)) << "no request";
    EXPECT_TRUE(halfHead->endsWithin(5)) << "half a head";
    EXPECT_TRUE(countAnswered(5));
    venue.reset();
    web.reset();

    start(60, 4);
    std::vector<std::unique_ptr<HostileClient>> sockets;
    for (int i = 0; i < 4; ++i) sockets.push_back(client(i % 2 == 0));
    EXPECT_TRUE(countAnswered(3));
    std::size_t ended = 0;
    for (auto& s : sockets) ended += s->endsWithin(0.3) ? 1 : 0;
    EXPECT_GE(ended, 1u) << "an idle one was closed to make room";
}

// A declared length past the limit was read and dropped for as long as the peer sent it: it is
// answered on its head, before any of the body is read (only its first bytes are ever sent
// here), and so is a length that is no number. A body of the limit itself is read and routed.
TEST_F(WebHostileTest, ADeclaredLengthPastTheLimitIsRefusedOnItsHead) {
    start();
    const auto post = [](const std::string& length, const std::string& more = "") {
        return "POST /api/shelf/share HTTP/1.1\r\nHost: norvane.test\r\nContent-Type: "
               "application/json\r\nContent-Length: " +
               length + "\r\n" + more + "\r\n" + std::string(100, '{');
    };
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"one byte past the limit", post(std::to_string(Web::maxRequestBody + 1)), 413},
        {"a length of 2^64 - 1, as the library reads -1", post("-1"), 400},
        {"more digits than any length", post(std::string(40, '9')), 413},
        {"past the limit, waiting for 100-continue", post("200000000", "Expect: 100-continue\r\n"), 413},
        {"a length that is no number", post("1e6"), 400},
        {"past the limit, behind a length within it", post("10\r\nContent-Length: 300000"), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusedOnItsHead(c.bytes, c.status);
    }

    auto whole = client();
    ASSERT_TRUE(whole->send("POST /nowhere HTTP/1.1\r\nHost: norvane.test\r\nContent-Length: " +
                            std::to_string(Web::maxRequestBody) + "\r\n\r\n" + std::string(Web::maxRequestBody, ' ')));
    EXPECT_EQ(whole->status(5), 404) << whole->received();
    EXPECT_TRUE(countAnswered(5));
}

// Each read of a body waited 30 s, so a byte now and then held a worker for as long as the peer
// liked. A request still coming when its time is up is answered 408 and its connection ends,
// in its body or in its head (each byte of which comes well within the idle time).
TEST_F(WebHostileTest, ARequestStillComingWhenItsTimeIsUpIsAnswered408) {
    start(5, 64, 0.4);
    const std::string head = "POST /api/shelf/share HTTP/1.1\r\nHost: norvane.test\r\nContent-Length: 200000\r\n\r\n";
    struct Case {
        const char* what;
        std::string sentAtOnce, trickled;
    };
    const Case cases[] = {
        {"a body a byte at a time", head, std::string(200000, ' ')},
        {"a head a byte at a time", "", head + "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto slow = client();
        ASSERT_TRUE(slow->send(c.sentAtOnce));
        slow->trickle(c.trickled, 0.05, 10);
        EXPECT_EQ(slow->status(5), 408) << slow->received();
        EXPECT_NE(slow->received().find("Connection: close"), std::string::npos) << slow->received();
        EXPECT_TRUE(slow->endsWithin(5));
    }
    EXPECT_TRUE(web->requestLog().empty()) << "nothing of them is kept";
    EXPECT_TRUE(countAnswered(5));
}

// A connection in its body counted as busy and was never closed to make room, so as many slow
// bodies as there are places kept every other request out. Now it is idle until its answer
// begins: the shelf is answered while every place is held by a body that has barely begun (each
// is past its head: the web has asked for its body), and one of those makes room.
TEST_F(WebHostileTest, ConnectionsSlowInTheirBodyMakeRoomAsIdleOnesDo) {
    start(60, 4, 60);
    std::vector<std::unique_ptr<HostileClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(client());
        ASSERT_TRUE(
            slow.back()->send("POST /api/shelf/share HTTP/1.1\r\nHost: norvane.test\r\nContent-Length: 200000\r\n"
                              "Expect: 100-continue\r\n\r\n"));
        ASSERT_EQ(slow.back()->status(5), 100) << "its head is read";
        ASSERT_TRUE(slow.back()->send("{"));
    }
    EXPECT_TRUE(countAnswered(3));
    std::size_t ended = 0;
    for (auto& s : slow) ended += s->endsWithin(0.3) ? 1 : 0;
    EXPECT_GE(ended, 1u) << "a slow body was closed to make room";
}

// An answer far larger than any socket's buffers, and the requests for it and for a page of 2 KB,
// sent by peers whose receive buffer is 2 KB.
constexpr int kSmallReceiveBuffer = 2048;
const std::string kHugeRequest = "GET /huge HTTP/1.1\r\nHost: norvane.test\r\n\r\n";
const std::string kPageRequest = "GET /page HTTP/1.1\r\nHost: norvane.test\r\n\r\n";

simweb::WebFault hugeAnswer() {
    simweb::WebFault f;
    f.kind = simweb::WebFault::Kind::oversize;
    return f;
}

// A connection whose answer waited for a peer that had stopped reading counted as busy and was
// never closed to make room, so as many such peers as there are places kept every other request
// out. Now it makes room as an idle one does: the shelf is answered while every place is held by
// an answer its peer stopped reading after its head.
TEST_F(WebHostileTest, ConnectionsWhosePeerStopsReadingMakeRoomAsIdleOnesDo) {
    start(60, 4, 60);
    web->injectFault("norvane.test", "/huge", hugeAnswer(), std::nullopt);
    std::vector<std::unique_ptr<HostileClient>> stopped;
    for (int i = 0; i < 4; ++i) {
        stopped.push_back(client(true, kSmallReceiveBuffer));
        ASSERT_TRUE(stopped.back()->send(kHugeRequest));
        ASSERT_EQ(stopped.back()->status(5), 200) << "its answer has begun";
    }
    EXPECT_TRUE(countAnswered(3));
    std::size_t ended = 0;
    for (auto& s : stopped) ended += s->endsWithin(0.3) ? 1 : 0;
    EXPECT_GE(ended, 1u) << "a stopped reader was closed to make room";
}

// Each write of an answer had 5 s of its own, so a peer taking a little now and then held its
// connection for as long as a long answer lasted. A whole answer now has its time, and its
// bytes' share at the least rate: one read more slowly ends its connection before it is all sent.
TEST_F(WebHostileTest, AnAnswerReadBelowTheLeastRateEndsItsConnection) {
    Web::Options options;
    options.answerSeconds = 0.2;
    options.leastAnswerRate = 8 << 20; // the answer of 8 MiB within 1.2 s
    startWith(options);
    web->injectFault("norvane.test", "/huge", hugeAnswer(), std::nullopt);
    auto slow = client(true, kSmallReceiveBuffer);
    ASSERT_TRUE(slow->send(kHugeRequest));
    // 8 KB every 50 ms: some 160 KB a second.
    EXPECT_TRUE(slow->readSlowly(8192, 0.05, 6, [](const std::string&) { return false; }));
    EXPECT_LT(slow->received().size(), std::size_t{8} << 20) << "it ended before the whole answer";
    EXPECT_TRUE(countAnswered(5));
}

// A connection that ended while its peer had not taken what was written to it left those bytes
// with the system, to be sent for as long as the peer stayed without reading: it is reset, and
// nothing is kept for it.
TEST_F(WebHostileTest, AConnectionEndedBeforeItsPeerTookItsAnswerIsReset) {
    Web::Options options;
    options.answerSeconds = 0.2;
    options.leastAnswerRate = 8 << 20;
    startWith(options);
    web->injectFault("norvane.test", "/huge", hugeAnswer(), std::nullopt);
    auto stopped = client(true, kSmallReceiveBuffer);
    ASSERT_TRUE(stopped->send(kHugeRequest));
    ASSERT_EQ(stopped->status(5), 200) << "its answer has begun";
    EXPECT_TRUE(stopped->resetWithin(5)) << "its answer's time is up and it is reset";
    EXPECT_TRUE(countAnswered(5));
}

// Pipelined requests were each answered in turn however far behind the peer was in taking the
// answers, so 500 in one write kept a connection busy for as long as the peer took to read them.
// Of those that come while an earlier answer is not taken, only so many are answered, the last
// with "Connection: close", and the rest are never taken for requests.
TEST_F(WebHostileTest, RequestsPipelinedBehindAnUntakenAnswerAreBounded) {
    start(60);
    simweb::WebFault page;
    page.status = 200;
    page.body = std::string(2048, 'x');
    web->injectFault("norvane.test", "/page", page, std::nullopt);
    auto slow = client(true, kSmallReceiveBuffer);
    std::string pipelined;
    for (int i = 0; i < 100; ++i) pipelined += kPageRequest;
    ASSERT_TRUE(slow->send(pipelined));
    const auto answers = [](const std::string& got) {
        std::size_t n = 0;
        for (auto at = got.find("HTTP/1.1 200"); at != std::string::npos; at = got.find("HTTP/1.1 200", at + 1)) ++n;
        return n;
    };
    // 2 KB every 20 ms: some 100 KB a second, until every answer came or the connection ends.
    EXPECT_TRUE(slow->readSlowly(2048, 0.02, 8, [&](const std::string& got) { return answers(got) >= 100; }));
    const std::size_t answered = answers(slow->received());
    EXPECT_GE(answered, Web::maxRequestsBehind);
    EXPECT_LT(answered, 100u);
    const auto lastHead = slow->received().rfind("HTTP/1.1 200");
    ASSERT_NE(lastHead, std::string::npos);
    const std::string head = slow->received().substr(lastHead, slow->received().find("\r\n\r\n", lastHead) - lastHead);
    EXPECT_NE(head.find("Connection: close"), std::string::npos) << head;
    EXPECT_EQ(web->requestLog().size(), answered) << "the requests past the last answer are not taken";
    EXPECT_TRUE(countAnswered(5));
}

} // namespace
