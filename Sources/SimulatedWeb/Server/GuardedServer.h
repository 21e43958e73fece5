#pragma once
// The web's HTTPS server: the library's, with its connections handled here. The library would
// hold a worker for each connection for as long as it lasts, waiting 30 s for each read. Here a
// connection's handshake, each wait for a request and each read of a head are bounded by the
// idle time, and a whole request (head and body) by the request time: a request still coming
// when it ends is answered 408 and its connection ends, so a peer sending a byte now and then
// holds nothing for long. A head is bounded in bytes and headers as it is read (past that it is
// answered 431 and the connection ends). A whole answer must go within the answer time and its
// bytes' share at the least answer rate, else its connection ends, so a peer reading a byte now
// and then holds nothing for long either; and of requests that come while the peer has not yet
// taken an earlier answer (pipelined behind it), only so many are answered in a row, the last
// with "Connection: close". Only so many connections are open at once: the one idle the longest
// closes to make room for a new one (which waits, for its idle time at most, while every one is
// busy), and a connection still sending its request, or whose peer has not taken an earlier
// answer, counts as idle. A connection that ends with bytes its peer has not taken is reset, so
// they are not kept for it. Sockets are non-blocking, so a peer that stops in the middle of a
// TLS record holds nothing past its deadline.
//
// Included only by the server's own files: it brings the library's header.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace simweb {

class GuardedServer;

struct WebConnection {
    GuardedServer* server = nullptr;
    int fd = -1;
    // Not being answered: in its handshake, waiting for a request, still sending one, or ending.
    // An idle connection may be closed to make room.
    bool idle = true;
    // Its peer has not taken an earlier answer (or the one being written waits for it to read):
    // it may be closed to make room as an idle one may.
    bool behind = false;
    // Since when it is idle or behind: of those, the one so the longest makes room first.
    std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
    bool evicted = false;         // closed to make room for a newer one
    bool closeAfterReply = false; // refused before its body was read: the body is left unread
};

class GuardedServer final : public httplib::SSLServer {
  public:
    struct Limits {
        double idleSeconds;
        double requestSeconds; // a request from its first byte to its body's last
        std::size_t maxConnections;
        std::size_t maxHead;           // bytes of a request's line and headers
        std::size_t maxHeaders;        // headers of a request
        double answerSeconds;          // an answer's time, besides its bytes' share at leastAnswerRate
        double leastAnswerRate;        // bytes a second
        std::size_t maxRequestsBehind; // answered in a row while an earlier answer is not taken
    };

    GuardedServer(const std::function<bool(SSL_CTX&)>& setup, Limits limits);

    // The library listens with a queue of 5: connections that come together (a burst of idle
    // sockets, then the app's) would each wait a second for a retry once it is full.
    void widenBacklog();
    // Ends every open connection at once and admits no more: the server is stopping.
    void closeAll();
    // The connection this request came on ends after its reply.
    static void closeAfterReply(const httplib::Request& request);
    // The request has come whole and its answer begins: its connection is busy until it is sent.
    static void beginAnswer(const httplib::Request& request);

    const Limits& limits() const { return limits_; }
    double readSeconds() const;
    void markIdle(WebConnection& c, bool idle);
    void markBehind(WebConnection& c, bool behind);

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool serveConnection(WebConnection& c);
    bool admit(WebConnection& c);
    void leave(WebConnection& c);
    void endLingering(WebConnection& c, SSL* ssl);
    void mark(WebConnection& c, bool idle, bool behind);
    bool evictable(const WebConnection& c) const { return c.idle || c.behind; }

    const Limits limits_;
    std::mutex m_;
    std::condition_variable room_;     // a connection became idle or behind, or left
    std::vector<WebConnection*> open_; // their sockets stay open while listed here
    bool closing_ = false;
};

} // namespace simweb
