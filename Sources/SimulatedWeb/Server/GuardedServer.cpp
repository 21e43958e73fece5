#include "SimulatedWeb/Server/GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <thread>

namespace simweb {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::duration secondsOf(double seconds) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

SteadyClock::time_point deadlineIn(double seconds) { return SteadyClock::now() + secondsOf(seconds); }

// Bytes written to the socket that its peer has not taken yet: on loopback, what waits for room
// in the peer's receive buffer, that is for the peer to read.
int untakenBytes(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQNSD, &n) == 0 ? n : 0;
}

// Waits until the socket is ready for `events` (or closed) or the deadline passes; false when it
// passed or the wait failed.
bool awaitSocket(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// One TLS step (a handshake, read or write), waiting as the session asks until the deadline:
// its result when positive, 0 when the peer closed the session, -1 otherwise. `waitsToWrite`
// is called before each wait for room to write.
template <class Step, class Wait = void (*)()>
int tlsStep(
    SSL* ssl, int fd, SteadyClock::time_point deadline, Step step, Wait waitsToWrite = [] {}) {
    for (;;) {
        ERR_clear_error();
        const int n = step();
        if (n > 0) return n;
        switch (SSL_get_error(ssl, n)) {
        case SSL_ERROR_WANT_READ:
            if (!awaitSocket(fd, POLLIN, deadline)) return -1;
            break;
        case SSL_ERROR_WANT_WRITE:
            waitsToWrite();
            if (!awaitSocket(fd, POLLOUT, deadline)) return -1;
            break;
        case SSL_ERROR_ZERO_RETURN: return 0;
        default: return -1;
        }
    }
}

int tlsLength(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

void socketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// Workers started as connections come, up to `most`, and kept for the next ones: a server that
// is started and stopped often (every test) starts only the few it uses.
class GrowingPool final : public httplib::TaskQueue {
  public:
    explicit GrowingPool(std::size_t most) : most_(most) {}

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(m_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < most_) threads_.emplace_back([this] { work(); });
        else cv_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

  private:
    void work() {
        std::unique_lock lock(m_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t most_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// A connection's TLS session as the library reads and writes it, with the head of each request
// counted as it comes and the whole request timed: past the head's bound the request is answered
// 431 here, past the request's time 408, and the connection ends. An answer is what is written
// after the request's last read: it is timed from its first byte, and a write still waiting
// for the peer when the answer's time is up fails, which ends the connection.
class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(GuardedServer& server, WebConnection& connection, SSL* ssl)
        : server_(server), c_(connection), ssl_(ssl) {}

    // A new request begins: its head is counted and its time runs afresh.
    void beginRequest() {
        headBytes_ = headLines_ = 0;
        window_ = 0;
        headDone_ = false;
        requestDeadline_ = deadlineIn(server_.limits().requestSeconds);
    }

    bool is_readable() const override { return SSL_pending(ssl_) > 0 || awaitSocket(c_.fd, POLLIN, readDeadline()); }
    bool is_writable() const override { return !refused_ && awaitSocket(c_.fd, POLLOUT, answerDeadline()); }

    ssize_t read(char* ptr, size_t size) override {
        if (refused_) return -1;
        if (size == 0) return 0;
        answering_ = false;
        // Of a head, never more than one byte past its bound.
        if (!headDone_) size = std::min(size, server_.limits().maxHead + 1 - headBytes_);
        const int n = tlsStep(ssl_, c_.fd, readDeadline(), [&] { return SSL_read(ssl_, ptr, tlsLength(size)); });
        if (n < 0 && SteadyClock::now() >= requestDeadline_) {
            refuse("408 Request Timeout", R"({"error":"request_too_slow"})");
            return -1;
        }
        if (n <= 0 || headDone_) return n;
        for (int i = 0; i < n && !headDone_; ++i) {
            ++headBytes_;
            if (ptr[i] == '\n') ++headLines_;
            // The head ends with an empty line: "\r\n" right after a line's end.
            window_ = ((window_ << 8) | static_cast<unsigned char>(ptr[i])) & 0xffffff;
            if (window_ == 0x0a0d0a) headDone_ = true;
        }
        // The request line and at most maxHeaders headers.
        if (!headDone_ && (headBytes_ > server_.limits().maxHead || headLines_ > server_.limits().maxHeaders + 1)) {
            refuse("431 Request Header Fields Too Large", R"({"error":"headers_too_large"})");
            return -1;
        }
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (refused_) return -1;
        if (size == 0) return 0;
        if (!answering_) {
            answering_ = true;
            answerStart_ = SteadyClock::now();
            answerBytes_ = 0;
        }
        answerBytes_ += size;
        // A write that waits for room waits for the peer to read: meanwhile the connection may
        // make room as an idle one does.
        return tlsStep(
            ssl_, c_.fd, answerDeadline(), [&] { return SSL_write(ssl_, ptr, tlsLength(size)); },
            [&] { server_.markBehind(c_, true); });
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddress(c_.fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddress(c_.fd, false, ip, port); }
    socket_t socket() const override { return c_.fd; }

  private:
    // From the answer's first byte: the answer's time, and its bytes so far at the least rate.
    SteadyClock::time_point answerDeadline() const {
        const auto& l = server_.limits();
        if (!answering_) return deadlineIn(l.answerSeconds);
        return answerStart_ +
               secondsOf(l.answerSeconds + static_cast<double>(answerBytes_) / std::max(l.leastAnswerRate, 1.0));
    }

    // A read waits the idle time in a head and the library's read time in a body, and never past
    // the request's end.
    SteadyClock::time_point readDeadline() const {
        const double seconds = headDone_ ? server_.readSeconds() : server_.limits().idleSeconds;
        return std::min(deadlineIn(seconds), requestDeadline_);
    }

    // Answers the request here, with `status` and a JSON body, and takes no more of it.
    void refuse(const char* status, std::string_view body) {
        const std::string reply =
            std::string("HTTP/1.1 ") + status +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(body);
        write(reply.data(), reply.size());
        refused_ = true;
        c_.closeAfterReply = true;
    }

    GuardedServer& server_;
    WebConnection& c_;
    SSL* ssl_;
    std::size_t headBytes_ = 0, headLines_ = 0;
    std::uint32_t window_ = 0; // the last three bytes of the head
    bool headDone_ = false;
    SteadyClock::time_point requestDeadline_ = SteadyClock::time_point::max();
    bool answering_ = false; // written since the last read
    SteadyClock::time_point answerStart_;
    std::size_t answerBytes_ = 0;
    bool refused_ = false;
};

} // namespace

GuardedServer::GuardedServer(const std::function<bool(SSL_CTX&)>& setup, Limits limits)
    : httplib::SSLServer(setup), limits_(limits) {
    // A worker for every connection that may be open, and a few for those that come to make
    // room or to be turned away.
    new_task_queue = [workers = std::max<std::size_t>(limits_.maxConnections, 1) + 4] {
        return new GrowingPool(workers);
    };
}

void GuardedServer::widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

void GuardedServer::closeAll() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
        for (WebConnection* c : open_) ::shutdown(c->fd, SHUT_RDWR);
    }
    room_.notify_all();
}

void GuardedServer::closeAfterReply(const httplib::Request& request) {
    if (!request.ssl) return;
    if (auto* c = static_cast<WebConnection*>(SSL_get_app_data(request.ssl))) c->closeAfterReply = true;
}

void GuardedServer::beginAnswer(const httplib::Request& request) {
    if (!request.ssl) return;
    if (auto* c = static_cast<WebConnection*>(SSL_get_app_data(request.ssl)); c && c->server)
        c->server->markIdle(*c, false);
}

double GuardedServer::readSeconds() const {
    return static_cast<double>(read_timeout_sec_) + static_cast<double>(read_timeout_usec_) / 1e6;
}

// Only the connection's own worker changes its marks, so it reads them without the lock.
void GuardedServer::markIdle(WebConnection& c, bool idle) { mark(c, idle, c.behind); }
void GuardedServer::markBehind(WebConnection& c, bool behind) { mark(c, c.idle, behind); }

void GuardedServer::mark(WebConnection& c, bool idle, bool behind) {
    bool madeRoom = false;
    {
        std::lock_guard lock(m_);
        const bool was = evictable(c);
        c.idle = idle;
        c.behind = behind;
        madeRoom = !was && evictable(c);
        if (madeRoom) c.idleSince = SteadyClock::now();
    }
    if (madeRoom) room_.notify_all();
}

bool GuardedServer::admit(WebConnection& c) {
    std::unique_lock lock(m_);
    const std::size_t most = std::max<std::size_t>(limits_.maxConnections, 1);
    // While every place is busy with a request, the newcomer waits (as an idle connection may)
    // for one to end or to become idle.
    const auto room = [&] {
        return closing_ || open_.size() < most ||
               std::any_of(open_.begin(), open_.end(), [this](auto* o) { return evictable(*o); });
    };
    room_.wait_until(lock, deadlineIn(limits_.idleSeconds), room);
    if (closing_) return false;
    if (open_.size() >= most) {
        auto oldest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (evictable(**it) && (oldest == open_.end() || (*it)->idleSince < (*oldest)->idleSince)) oldest = it;
        if (oldest == open_.end()) return false; // every one is still busy with a request
        (*oldest)->evicted = true;
        ::shutdown((*oldest)->fd, SHUT_RDWR); // its own worker sees the end and closes it
        open_.erase(oldest);
    }
    open_.push_back(&c);
    return true;
}

void GuardedServer::leave(WebConnection& c) {
    {
        std::lock_guard lock(m_);
        if (!c.evicted) open_.erase(std::find(open_.begin(), open_.end(), &c));
    }
    room_.notify_all();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    WebConnection c;
    c.server = this;
    c.fd = sock;
    bool served = false;
    if (admit(c)) {
        served = serveConnection(c);
        leave(c);
    }
    // What its peer has not taken is dropped with the connection, not left for the system to
    // keep sending to a peer that does not read.
    if (untakenBytes(sock) > 0) {
        const linger reset{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool GuardedServer::serveConnection(WebConnection& c) {
    const int flags = ::fcntl(c.fd, F_GETFL);
    if (flags < 0 || ::fcntl(c.fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    std::unique_ptr<SSL, decltype(&SSL_free)> session(SSL_new(ssl_context()), &SSL_free);
    SSL* ssl = session.get();
    if (!ssl || SSL_set_fd(ssl, c.fd) != 1) return false;
    SSL_set_app_data(ssl, &c);
    if (tlsStep(ssl, c.fd, deadlineIn(limits_.idleSeconds), [ssl] { return SSL_accept(ssl); }) <= 0) return false;
    GuardedStream stream(*this, c, ssl);
    bool ok = true;
    std::size_t behind = 0; // requests in a row that came while the peer had not taken an answer
    for (std::size_t n = 0; n < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++n) {
        if (SSL_pending(ssl) <= 0 && !awaitSocket(c.fd, POLLIN, deadlineIn(limits_.idleSeconds))) break;
        const bool untaken = untakenBytes(c.fd) > 0;
        markBehind(c, untaken);
        behind = untaken ? behind + 1 : 0;
        const bool last = n + 1 == keep_alive_max_count_ || behind >= limits_.maxRequestsBehind;
        stream.beginRequest();
        bool closed = false;
        ok = process_request(stream, last, closed, [ssl](httplib::Request& r) { r.ssl = ssl; });
        markIdle(c, true);
        // A refusal, or the last answer a peer that does not take its answers gets: what it
        // still sends is not taken for a request.
        if (c.closeAfterReply || (ok && behind >= limits_.maxRequestsBehind)) {
            endLingering(c, ssl);
            return ok;
        }
        if (!ok || closed) break;
    }
    // The close is announced, without waiting for the peer's.
    ERR_clear_error();
    if (ok) SSL_shutdown(ssl);
    return ok;
}

// A connection ended while its peer may still be sending (a request refused before all of it was
// read, or requests pipelined past the last one answered): a socket closed with bytes unread is
// reset, which can take the last answer with it before the peer reads it. So the close is
// announced and, for a short time only, what still comes is read and dropped, until the peer
// closes too.
void GuardedServer::endLingering(WebConnection& c, SSL* ssl) {
    constexpr double lingerSeconds = 1;
    constexpr std::size_t lingerBytes = 1 << 20;
    ERR_clear_error();
    SSL_shutdown(ssl);
    ::shutdown(c.fd, SHUT_WR);
    const auto deadline = deadlineIn(std::min(lingerSeconds, limits_.idleSeconds));
    char dropped[16384];
    for (std::size_t total = 0; total < lingerBytes && awaitSocket(c.fd, POLLIN, deadline);) {
        const ssize_t n = ::recv(c.fd, dropped, sizeof dropped, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        if (n > 0) total += static_cast<std::size_t>(n);
    }
}

} // namespace simweb
