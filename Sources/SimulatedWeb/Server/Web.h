#pragma once
// The simulated web: one HTTPS server on 127.0.0.1 for every outside service the app reaches.
// Services mount handlers by host name and path prefix; each keeps its tables in the one SQLite
// file. The server makes its authority and certificates at first start (Simulated Web in the
// data folder) and writes web.json with its port and authority, for curl and for the app.
//
// It listens on loopback, where any local process can reach it. A request body declared past
// maxRequestBody is refused with 413 before any of it is read; a body whose length is not given
// up front (chunked, or sent without a length) is refused with 411, and a compressed one with
// 415, likewise. A head (request line and headers) past maxRequestHead bytes or
// maxRequestHeaders headers is refused with 431 as it is read. A whole request, head and body,
// must come within `requestSeconds` of its first byte (the largest body at some 50 KiB/s at
// the least), else it is answered 408; each refusal ends its connection. A whole answer must go
// within `answerSeconds` of its first byte and its bytes' share at `leastAnswerRate`, else its
// connection ends; and of requests that come while the peer has not yet taken an earlier answer
// (pipelined behind it), maxRequestsBehind are answered in a row, the last with "Connection:
// close". A connection may stay idle (in its handshake, before a request, or while it sends its
// head) for `idleSeconds` at most, and only `maxConnections` are open at once: past that the
// one idle the longest makes room, a connection still sending its request, or whose peer has
// not taken an earlier answer, counting as idle, so neither idle sockets nor slow requests nor
// slow readers can hold every worker. The request log keeps only the last logLength
// requests, each body cut to loggedBodyBytes and its first loggedHeaders headers cut to
// loggedHeaderBytes.
//
// The test control (in process only, never reachable over the network): a request log with the
// credential redacted, and faults per route: the next N replies, or all until cleared, get a
// status with a body, a slow or silent reply, an oversize body, a dropped connection, or a
// certificate of another authority or for another host. The handlers can also be called in
// process, for tests in virtual time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedWeb/Server/WebCertificates.h"
#include "SimulatedWeb/Server/WebDatabase.h"

namespace simweb {

struct WebRequest {
    std::string method;
    std::string host;                                         // without a port
    std::string path;                                         // decoded, with its leading "/"
    std::string rawQuery;                                     // as sent, without "?"
    std::string target;                                       // the request line's target, as sent
    std::vector<std::pair<std::string, std::string>> query;   // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;

    const std::string* header(std::string_view lowerName) const;
    std::optional<std::string> queryValue(std::string_view name) const;
};

struct WebReply {
    WebReply() = default;
    WebReply(int status, std::string body, std::string contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

using WebHandler = std::function<WebReply(const WebRequest&)>;

struct WebFault {
    enum class Kind { status, slow, silent, oversize, drop, wrongAuthority, wrongHost };
    Kind kind = Kind::status;
    int status = 500; // `status`: the status sent
    std::string body; // `status`: the body sent
    double delay = 0; // `slow`: seconds before the reply
};

struct LoggedRequest {
    double at = 0; // the web's clock, seconds since 2001
    std::string method, host, path, rawQuery, target;
    std::vector<std::pair<std::string, std::string>> headers; // the first loggedHeaders, values cut
    std::string body; // every "pass" member replaced by "[redacted]"; cut to loggedBodyBytes
    int status = 0;   // 0: no reply was sent
};

class Web {
  public:
    struct Options {
        std::filesystem::path folder;       // "…/Simulated Web"
        std::vector<std::string> hosts;     // served names: "norvane.test", …
        std::function<double()> now;        // seconds since 2001; the system clock when empty
        double idleSeconds = 5;             // a connection's handshake, wait for a request, head
        double requestSeconds = 5;          // a request from its first byte to its body's last
        double answerSeconds = 5;           // an answer, besides its bytes' share at leastAnswerRate
        double leastAnswerRate = 64 * 1024; // bytes a second
        std::size_t maxConnections = 64;    // open at once
    };

    // The largest request body any service takes (a venue share, 160 KiB), with room to spare
    // so that a service's own limit answers first.
    static constexpr std::size_t maxRequestBody = 256 * 1024;
    // A request's line and headers: the app sends half a dozen short ones.
    static constexpr std::size_t maxRequestHead = 32 * 1024;
    static constexpr std::size_t maxRequestHeaders = 64;
    // Requests answered in a row while the peer has not taken an earlier answer: a client that
    // waits for each answer never meets the bound.
    static constexpr std::size_t maxRequestsBehind = 8;
    static constexpr std::size_t logLength = 1000;        // requests the log keeps, the latest
    static constexpr std::size_t loggedBodyBytes = 4096;  // of each body, the rest cut
    static constexpr std::size_t loggedHeaders = 32;      // of each request's headers, the first
    static constexpr std::size_t loggedHeaderBytes = 256; // of each header's value, the rest cut

    explicit Web(Options options);
    ~Web(); // stops the server
    Web(const Web&) = delete;
    Web& operator=(const Web&) = delete;

    // Makes the folder (0700), certificates and database. False with `error` when it cannot.
    bool open(std::string& error);
    WebDatabase& database();
    double now() const;
    const std::vector<std::string>& hosts() const;

    // Handlers: the longest prefix mounted for the request's host answers; none: 404.
    void mount(const std::string& host, const std::string& prefix, WebHandler handler);

    // In process: the reply, faults applied; none when the fault gives no reply at all.
    std::optional<WebReply> handle(const WebRequest& request);

    // Listens on a free loopback port and writes web.json. False with `error` when it cannot.
    bool start(std::string& error);
    void stop(); // ends silent replies at once; idempotent
    bool running() const;
    int port() const;
    const CertificateFiles& certificates() const;
    std::filesystem::path webJSONFile() const;
    // host → "127.0.0.1:port", the connect-to map for clients.
    std::map<std::string, std::string> connectTo() const;

    // ---- Test control ----
    // Faults for the host's requests whose path starts with `pathPrefix` (certificate faults
    // match by host alone: the certificate is chosen before the path is known). `count` replies
    // get it; none: every reply until cleared.
    void injectFault(const std::string& host, const std::string& pathPrefix, WebFault fault,
                     std::optional<int> count = 1);
    void clearFaults();
    std::vector<LoggedRequest> requestLog() const;
    // Waits (up to `seconds`) until `count` replies are held back by a silent fault; false when
    // they were not in time.
    bool awaitHeldReplies(std::size_t count, double seconds) const;
    void clearLog();

    // The credential left out of a request body for the log: every member named "pass", at any
    // depth; a body that is not JSON and holds the word is withheld whole.
    static std::string redacted(const std::string& body);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace simweb
