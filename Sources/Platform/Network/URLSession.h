#pragma once
// The app's one URL session: HTTPS requests over libcurl's multi interface, carried by one
// worker thread. Only https is spoken and the peer is always verified, against the authorities
// the session is given (the simulated web's own on the demo desk); host names can be sent to a
// loopback port through a connect-to map. Redirects are never followed (a 3xx is a reply like
// any other), and there are no cookies, caches or proxies. Each transfer has a connect limit and
// an idle limit (no progress for that long ends it), no limit on its total duration, and a cap
// on the reply body. Connections are kept and reused between requests. A session given a
// connect-to map dials the hosts in it only: any other host is refused before connecting.
// Downloads write the body to a new owner-only file and stop at their byte limit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Task.h"

namespace platform::network {

struct URLRequest {
    std::string method = "GET";
    std::string url;                                          // absolute https address
    std::vector<std::pair<std::string, std::string>> headers; // set exactly as given
    std::optional<std::string> body;                          // sent as is; absent: no body
    std::optional<double> idleTimeout;                        // seconds; absent: the session's
};

struct URLResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // as received, names lower-cased
    std::string body;
};

// Why no HTTP reply came.
enum class URLErrorCode {
    cancelled,              // the caller cancelled the request
    badURL,                 // not an absolute https address
    cannotConnect,          // refused, unreachable, name not found
    timedOut,               // connecting or waiting took longer than the limits
    secureConnectionFailed, // the certificate was not trusted or names another host
    connectionLost,         // the connection ended before the reply was whole
    badServerResponse,      // what came is not HTTP
    bodyTooLarge,           // the reply body is over the session's cap
    other,
};

struct URLError {
    URLErrorCode code = URLErrorCode::other;
    std::string message; // for diagnostics; never shown as is
    bool operator==(const URLError& o) const { return code == o.code; }
};

using URLResult = std::expected<URLResponse, URLError>;

// A URLError as an exception, for callers that throw what the transport reports.
class URLFailure : public std::runtime_error {
  public:
    explicit URLFailure(URLError e) : std::runtime_error(e.message), error(std::move(e)) {}
    URLError error;
};

// A finished download: the reply's head; the body is in the file.
struct URLDownload {
    std::string finalURL; // the address the reply came from
    long status = 0;
    std::int64_t expectedLength = -1;                         // the announced Content-Length; -1 when none
    std::int64_t length = 0;                                  // bytes written to the file
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
};

using URLDownloadResult = std::expected<URLDownload, URLError>;

class URLSession {
  public:
    struct Configuration {
        // The only authorities trusted (PEM). Empty: the system's.
        std::filesystem::path caFile;
        // Host → "127.0.0.1:port": where to connect for that host on port 443.
        std::map<std::string, std::string> connectTo;
        double connectTimeout = 10;
        double idleTimeout = 10;
        std::size_t maxBodyBytes = 8u << 20; // 8 MiB
    };

    explicit URLSession(Configuration config);
    ~URLSession(); // ends every transfer (their completions report `cancelled`) and the thread
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    using Completion = std::function<void(URLResult)>;
    // Starts a transfer; `done` is called once, on the session's thread (or inline for a bad
    // address). Returns the transfer's id, for cancel().
    std::uint64_t start(URLRequest request, Completion done);
    // Ends a transfer early; its completion reports `cancelled`. Unknown or finished ids are ignored.
    void cancel(std::uint64_t id);
    // The transfer as a task: cancelling the awaiting task ends the transfer.
    runtime::Task<URLResult> data(URLRequest request);

    using DownloadCompletion = std::function<void(URLDownloadResult)>;
    // Downloads into `file`, created here (it must not exist yet; owner-only, links not
    // followed). A body, or an announced length, past `maxBytes` ends the transfer with
    // `bodyTooLarge`. On any error the file is removed; on a reply (whatever its status) the
    // caller owns it. `done` is called once, as for start().
    std::uint64_t startDownload(URLRequest request, std::filesystem::path file, std::int64_t maxBytes,
                                DownloadCompletion done);
    runtime::Task<URLDownloadResult> download(URLRequest request, std::filesystem::path file, std::int64_t maxBytes);

    const Configuration& configuration() const;
    std::size_t connectionsOpened() const; // connections made so far (for reuse checks)

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The process-wide shared session the app's transports use; none until installed.
std::shared_ptr<URLSession> sharedSession();
void installSharedSession(std::shared_ptr<URLSession> session);

} // namespace platform::network
