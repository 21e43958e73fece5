/*
 * Carries out HTTPS requests and file downloads on one worker thread per session, driving
 * libcurl's multi interface. Callers put transfers and cancellations into queues under a mutex and
 * wake the worker, which alone touches the running transfers. A transfer moves from the queue to
 * the running map, fills up through curl's callbacks and leaves through finish, which hands it to
 * its completion. Requests that break the session's rules are answered before they are queued. The
 * coroutine calls wrap the same start and cancel, and one slot holds a session shared by the
 * process.
 */
#include "Platform/Network/URLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Runtime/CancellableAwait.h"

namespace platform::network {

namespace {

using SteadyClock = std::chrono::steady_clock;

void initialiseCurl() {
    // curl's global set-up has to be complete before its other calls, and sessions may be built on
    // several threads at once; later callers wait here until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithHTTPS(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

// The address's host, lower-cased; empty when it has none.
std::string sessionHostOf(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (!u) return host;
    char* h = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
        host = h;
        curl_free(h);
    }
    curl_url_cleanup(u);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

// Sorts curl's errors into the few kinds callers tell apart. A body callback that stops a transfer
// would arrive here as a write error and end as `other`, which is why completed looks at the
// transfer's own flags first.
URLErrorCode codeFor(CURLcode c) {
    switch (c) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLErrorCode::cannotConnect;
    // Connecting is the one step for which curl is given a time limit; stalled transfers are found
    // by run.
    case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return URLErrorCode::secureConnectionFailed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return URLErrorCode::connectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return URLErrorCode::badURL;
    case CURLE_WEIRD_SERVER_REPLY: return URLErrorCode::badServerResponse;
    case CURLE_FILESIZE_EXCEEDED: return URLErrorCode::bodyTooLarge;
    default: return URLErrorCode::other;
    }
}

} // namespace

// m guards `pending`, `cancels` and `stopping`. `config` and `multi` are set before the worker
// starts, so it reads them without the lock.
struct URLSession::Impl {
    // curl holds this object's address as the user pointer of its callbacks, so it sits in a
    // unique_ptr and stays in place while its handle exists.
    struct Transfer {
        std::uint64_t id = 0;
        URLRequest request;
        Completion done;
        // Downloads: the body goes to `fd` (the file at `file`), and `downloadDone` reports.
        DownloadCompletion downloadDone;
        int fd = -1;
        std::filesystem::path file;
        std::int64_t written = 0;
        bool writeFailed = false;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        curl_slist* connectTo = nullptr;
        URLResponse response;
        // In bytes, for memory and file alike; a body of exactly this size passes.
        std::size_t maxBody = 0;
        bool tooLarge = false;
        SteadyClock::duration idle{};
        SteadyClock::time_point lastActivity;
        curl_off_t seenDown = 0, seenUp = 0;
        char errorText[CURL_ERROR_SIZE] = {};
    };

    Configuration config;
    CURLM* multi = nullptr;
    std::thread worker;
    std::mutex m;
    std::deque<std::unique_ptr<Transfer>> pending;
    // Ids for the worker to end. One that matches nothing, such as a transfer already finished, is
    // dropped without notice.
    std::vector<std::uint64_t> cancels;
    bool stopping = false;
    // Ids begin at 1, so 0 matches no transfer.
    std::atomic<std::uint64_t> nextID{1};
    std::atomic<std::size_t> connections{0};
    // Owned by the worker thread.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;

    // Returning anything but the number of bytes offered makes curl abort; the flag set just
    // before tells completed the reason.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        if (t->fd >= 0) {
            // Checked before writing, so the file never grows past the limit. With 90 bytes
            // written, a limit of 100 and a piece of 16, the sum of 106 is over and none of the
            // piece is stored.
            if (static_cast<std::size_t>(t->written) + n > t->maxBody) {
                t->tooLarge = true;
                return 0;
            }
            std::size_t done = 0;
            while (done < n) {
                // A write may take only part of the piece or be interrupted by a signal, so the
                // loop goes on from `done`.
                const ssize_t w = ::write(t->fd, data + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    t->writeFailed = true;
                    return 0;
                }
                done += static_cast<std::size_t>(w);
            }
            t->written += static_cast<std::int64_t>(n);
            t->lastActivity = SteadyClock::now();
            return n;
        }
        if (t->response.body.size() + n > t->maxBody) {
            t->tooLarge = true;
            return 0; // ends the transfer with a write error
        }
        t->response.body.append(data, n);
        t->lastActivity = SteadyClock::now();
        return n;
    }

    // curl passes one header line at a time, line end included. "Content-Type: text/html" is
    // stored as "content-type" and "text/html"; a repeated header becomes a further entry.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        std::string_view line(data, n);
        t->lastActivity = SteadyClock::now();
        if (line.starts_with("HTTP/")) {
            t->response.headers.clear(); // a new reply (after a 100 Continue, say)
            return n;
        }
        const auto colon = line.find(':');
        // The blank line that closes the headers has no colon and is left out here.
        if (colon == std::string_view::npos) return n;
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        t->response.headers.emplace_back(std::move(name), std::string(value));
        return n;
    }

    // curl also calls this when nothing has moved, so the idle clock restarts only when a counter
    // has changed. This is what keeps a long upload alive, since sent bytes do not reach onBody.
    static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(user);
        if (down != t->seenDown || up != t->seenUp) {
            t->seenDown = down;
            t->seenUp = up;
            t->lastActivity = SteadyClock::now();
        }
        return 0;
    }

    // Makes the easy handle; false with `error` set when the request cannot be made.
    bool prepare(Transfer& t, URLError& error) {
        t.easy = curl_easy_init();
        if (!t.easy) {
            error = {URLErrorCode::other, "could not create a transfer"};
            return false;
        }
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A redirect comes back as an ordinary reply, with its 3xx status and Location header.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // The first checks the certificate chain, the second that the certificate names the host
        // asked for.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Clearing the directory matters as much as naming the file: curl's built-in one could
        // otherwise be consulted too.
        if (!config.caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, config.caFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
        // An empty proxy overrides the environment variables curl would otherwise follow, such as
        // https_proxy.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        // Signals concern the whole process, so curl must not use them for its timeouts on this
        // thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connectTimeout * 1000));
        // Lets curl give up as soon as a reply announces too long a body; onBody holds the limit
        // when no length is announced.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Each entry reads host:443:target. The connection goes to the target, while the
        // certificate is still checked against the host in the address.
        for (const auto& [host, target] : config.connectTo)
            t.connectTo = curl_slist_append(t.connectTo, (host + ":443:" + target).c_str());
        if (t.connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connectTo);

        // Only the headers asked for: the stack's own Accept, Expect and form Content-Type go.
        bool hasContentType = false;
        for (const auto& [name, value] : t.request.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower == "content-type") hasContentType = true;
            t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
        }
        // A name with a colon and no value makes curl leave out its own header; one the request
        // set itself is still sent.
        t.headers = curl_slist_append(t.headers, "Accept:");
        t.headers = curl_slist_append(t.headers, "Expect:");
        if (!hasContentType) t.headers = curl_slist_append(t.headers, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

        const std::string& method = t.request.method;
        // GET and HEAD use curl modes of their own. A PUT with a body is a curl POST renamed PUT,
        // a GET with a body a POST renamed GET, and a DELETE without one a renamed plain request.
        if (method == "GET" && !t.request.body) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            // The conditional makes a temporary copy that ends with this block, so it serves for
            // its size only. curl keeps the POSTFIELDS pointer without copying the bytes, hence
            // that pointer goes into t.request.
            const std::string& body = t.request.body ? *t.request.body : std::string();
            if (t.request.body || method == "POST") {
                curl_easy_setopt(e, CURLOPT_POST, 1L);
                // An explicit size lets the body contain zero bytes and gives a POST without a
                // body the length 0.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body ? t.request.body->data() : "");
            }
        }
        // The request's own limit wins over the session's. The clock starts here, so connecting
        // counts towards it but waiting in the queue does not.
        const double idle = t.request.idleTimeout.value_or(config.idleTimeout);
        t.idle = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(idle));
        t.lastActivity = SteadyClock::now();
        return true;
    }

    // The handle goes before the lists it refers to, and the cleared pointers allow a repeated
    // call.
    static void release(Transfer& t) {
        if (t.easy) curl_easy_cleanup(t.easy);
        if (t.headers) curl_slist_free_all(t.headers);
        if (t.connectTo) curl_slist_free_all(t.connectTo);
        t.easy = nullptr;
        t.headers = t.connectTo = nullptr;
    }

    // Ends a running transfer with `result` and hands it to its completion.
    void finish(CURL* easy, std::optional<URLError> failure) {
        // The transfer leaves the map before its completion runs, so a second finish for the same
        // handle finds nothing and no completion is called twice.
        auto it = running.find(easy);
        if (it == running.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        running.erase(it);
        // curl wants a handle taken out of the multi handle before it is cleaned up; its figures
        // can still be read below.
        curl_multi_remove_handle(multi, easy);
        long opened = 0;
        // 0 means that an existing connection was reused.
        if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0)
            connections.fetch_add(static_cast<std::size_t>(opened));
        if (t->downloadDone) {
            URLDownload d;
            if (!failure) {
                char* effective = nullptr;
                // The text belongs to the handle, so it is copied before release frees it.
                curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
                d.finalURL = effective ? effective : t->request.url;
                // -1 stands for a reply that announced no length.
                curl_off_t announced = -1;
                if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) announced = -1;
                d.expectedLength = announced;
                d.status = t->response.status;
                d.length = t->written;
                d.headers = std::move(t->response.headers);
            }
            release(*t);
            return endDownload(*t, failure ? URLDownloadResult(std::unexpected(*failure))
                                           : URLDownloadResult(std::move(d)));
        }
        URLResult result = failure ? URLResult(std::unexpected(*failure)) : URLResult(std::move(t->response));
        release(*t);
        if (t->done) t->done(std::move(result));
    }

    // Closes a download's file (removing it on an error) and reports.
    static void endDownload(Transfer& t, URLDownloadResult result) {
        if (t.fd >= 0) {
            // A late write error may first show at close, so a failure here turns a success into
            // an error and the file is removed as well.
            if (::close(t.fd) != 0 && result)
                result = std::unexpected(
                    URLError{URLErrorCode::other, std::string("closing the file: ") + std::strerror(errno)});
            t.fd = -1;
        }
        // Only transfer errors count here. A reply such as 404 is a result, and its body stays in
        // the file.
        if (!result) {
            std::error_code ec;
            std::filesystem::remove(t.file, ec);
        }
        if (t.downloadDone) t.downloadDone(std::move(result));
    }

    void enqueue(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(m);
            // The worker may have emptied the queue for the last time by now, so a late transfer
            // is reported here, not queued.
            if (stopping) {
                failUnstarted(*t, URLError{URLErrorCode::cancelled, "the session ended"});
                return;
            }
            pending.push_back(std::move(t));
        }
        // The one multi function curl allows from another thread while the worker is using the
        // handle.
        curl_multi_wakeup(multi);
    }

    // Reports a transfer that never ran.
    static void failUnstarted(Transfer& t, const URLError& error) {
        if (t.downloadDone) return endDownload(t, std::unexpected(error));
        if (t.done) t.done(std::unexpected(error));
    }

    void completed(CURL* easy, CURLcode code) {
        auto it = running.find(easy);
        if (it == running.end()) return;
        Transfer& t = *it->second;
        // The whole reply has arrived, whatever its status: a 500 counts as a success here.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (status <= 0) return finish(easy, URLError{URLErrorCode::badServerResponse, "no HTTP status"});
            t.response.status = status;
            return finish(easy, std::nullopt);
        }
        URLErrorCode kind = t.tooLarge      ? URLErrorCode::bodyTooLarge
                            : t.writeFailed ? URLErrorCode::other
                                            : codeFor(code);
        // curl's detailed message for this transfer is preferred to the general one for the code.
        std::string text = t.writeFailed    ? "writing the file failed"
                           : t.errorText[0] ? t.errorText
                                            : curl_easy_strerror(code);
        finish(easy, URLError{kind, std::move(text)});
    }

    // Each turn takes over the queued work, lets curl move data, reports what ended, looks for
    // stalls and waits. The lock covers just the swap, so callers do not wait on the network.
    void run() {
        while (true) {
            std::deque<std::unique_ptr<Transfer>> starting;
            std::vector<std::uint64_t> ending;
            {
                std::lock_guard lock(m);
                if (stopping) break;
                starting.swap(pending);
                // Taken in the same locked step as `pending`: cancel records an id only when it is
                // not in that queue, so a matching transfer is already running or has ended.
                ending.swap(cancels);
            }
            for (auto& t : starting) {
                URLError error;
                if (!prepare(*t, error)) {
                    release(*t);
                    failUnstarted(*t, error);
                    continue;
                }
                // Read before the move below empties `t`.
                CURL* easy = t->easy;
                running.emplace(easy, std::move(t));
                curl_multi_add_handle(multi, easy);
            }
            for (std::uint64_t id : ending) {
                for (auto& [easy, t] : running)
                    if (t->id == id) {
                        finish(easy, URLError{URLErrorCode::cancelled, "cancelled"});
                        // finish has erased the entry the loop stands on, so the loop must not go
                        // on.
                        break;
                    }
            }
            int still = 0;
            curl_multi_perform(multi, &still);
            int left = 0;
            // Both fields are read before completed runs, since removing the handle makes `msg`
            // invalid.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) completed(msg->easy_handle, msg->data.result);
            const auto now = SteadyClock::now();
            // Collected first, as finish erases from the map being walked. With a limit of 30
            // seconds, a transfer quiet for 31 is ended; at exactly 30 it stays.
            std::vector<CURL*> idle;
            for (auto& [easy, t] : running)
                if (now - t->lastActivity > t->idle) idle.push_back(easy);
            for (CURL* easy : idle) finish(easy, URLError{URLErrorCode::timedOut, "no progress within the idle limit"});
            // Returns on network activity or a wakeup. The 20 ms cap keeps the stall check current
            // while transfers run; without any, the wait may last a second.
            curl_multi_poll(multi, nullptr, 0, running.empty() ? 1000 : 20, nullptr);
        }
        // What still runs or waits is reported as cancelled, so its caller is not left without an
        // answer. enqueue adds nothing once `stopping` is set, so the swap below empties the queue
        // for good.
        std::vector<CURL*> all;
        for (auto& [easy, t] : running) all.push_back(easy);
        for (CURL* easy : all) finish(easy, URLError{URLErrorCode::cancelled, "the session ended"});
        std::deque<std::unique_ptr<Transfer>> left;
        {
            std::lock_guard lock(m);
            left.swap(pending);
        }
        for (auto& t : left) failUnstarted(*t, URLError{URLErrorCode::cancelled, "the session ended"});
    }
};

URLSession::URLSession(Configuration config) : impl_(std::make_shared<Impl>()) {
    initialiseCurl();
    impl_->config = std::move(config);
    impl_->multi = curl_multi_init();
    // Started last, since the worker uses `config` and `multi` from its first turn.
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

// The worker takes its handles out of `multi` as it ends, so the cleanup has to follow the join.
// This must run on another thread, as the worker cannot join itself.
URLSession::~URLSession() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    if (impl_->worker.joinable()) impl_->worker.join();
    curl_multi_cleanup(impl_->multi);
}

namespace {

// Why a request cannot go out at all, if it cannot.
std::optional<URLError> sessionRefusal(const URLRequest& request, const URLSession::Configuration& config) {
    if (!startsWithHTTPS(request.url)) return URLError{URLErrorCode::badURL, "only https addresses are allowed"};
    // With a host map, hosts outside it are refused before any network use; an empty map sets no
    // such bound.
    if (!config.connectTo.empty()) {
        const std::string host = sessionHostOf(request.url);
        bool mapped = false;
        for (const auto& [name, target] : config.connectTo) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower == host) mapped = true;
        }
        if (!mapped) return URLError{URLErrorCode::cannotConnect, "the host is not one this session reaches"};
    }
    return std::nullopt;
}

} // namespace

std::uint64_t URLSession::start(URLRequest request, Completion done) {
    const std::uint64_t id = impl_->nextID.fetch_add(1);
    // A refusal is reported on the calling thread before this returns, so the completion may run
    // before the caller knows the id.
    if (auto refusal = sessionRefusal(request, impl_->config)) {
        if (done) done(std::unexpected(*refusal));
        return id;
    }
    auto t = std::make_unique<Impl::Transfer>();
    t->id = id;
    t->request = std::move(request);
    t->done = std::move(done);
    t->maxBody = impl_->config.maxBodyBytes;
    impl_->enqueue(std::move(t));
    return id;
}

std::uint64_t URLSession::startDownload(URLRequest request, std::filesystem::path file, std::int64_t maxBytes,
                                        DownloadCompletion done) {
    const std::uint64_t id = impl_->nextID.fetch_add(1);
    if (auto refusal = sessionRefusal(request, impl_->config)) {
        if (done) done(std::unexpected(*refusal));
        return id;
    }
    // Fails when anything, even a link, already exists at the path. The error is reported directly
    // and not through endDownload, which would remove a file this call did not create.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (done)
            done(std::unexpected(
                URLError{URLErrorCode::other, std::string("creating the file: ") + std::strerror(errno)}));
        return id;
    }
    auto t = std::make_unique<Impl::Transfer>();
    t->id = id;
    t->request = std::move(request);
    t->downloadDone = std::move(done);
    t->fd = fd;
    t->file = std::move(file);
    // A negative limit counts as 0, which admits only an empty body.
    t->maxBody = static_cast<std::size_t>(std::max<std::int64_t>(maxBytes, 0));
    impl_->enqueue(std::move(t));
    return id;
}

void URLSession::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(impl_->m);
        // Not started yet: it never starts.
        for (auto it = impl_->pending.begin(); it != impl_->pending.end(); ++it)
            if ((*it)->id == id) {
                auto t = std::move(*it);
                impl_->pending.erase(it);
                Impl::failUnstarted(*t, URLError{URLErrorCode::cancelled, "cancelled"});
                return;
            }
        // The worker ends it on its next turn; if the transfer completes first, its result is
        // reported instead.
        impl_->cancels.push_back(id);
    }
    curl_multi_wakeup(impl_->multi);
}

runtime::Task<URLResult> URLSession::data(URLRequest request) {
    auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
    // `request` lives in the coroutine's frame, so the reference holds while it is suspended. The
    // bare `this` means the session must outlive the task.
    auto start = [this, id, &request](std::function<void(URLResult)> resume) {
        id->store(this->start(std::move(request), std::move(resume)));
    };
    auto stop = [this, id] { cancel(id->load()); };
    auto awaiter = runtime::awaitCancellable<URLResult>(start, stop);
    co_return co_await awaiter;
}

runtime::Task<URLDownloadResult> URLSession::download(URLRequest request, std::filesystem::path file,
                                                      std::int64_t maxBytes) {
    auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The path moves into the transfer, which needs it later to remove the file after an error.
    auto start = [this, id, &request, &file, maxBytes](std::function<void(URLDownloadResult)> resume) {
        id->store(startDownload(std::move(request), std::move(file), maxBytes, std::move(resume)));
    };
    auto stop = [this, id] { cancel(id->load()); };
    auto awaiter = runtime::awaitCancellable<URLDownloadResult>(start, stop);
    co_return co_await awaiter;
}

// Needs no lock, because the configuration does not change after construction.
const URLSession::Configuration& URLSession::configuration() const { return impl_->config; }
std::size_t URLSession::connectionsOpened() const { return impl_->connections.load(); }

namespace {
std::mutex gSharedLock;
// Callers hold gSharedLock for as long as they use the reference.
std::shared_ptr<URLSession>& sharedSlot() {
    static std::shared_ptr<URLSession> s;
    return s;
}
} // namespace

std::shared_ptr<URLSession> sharedSession() {
    // The returned copy keeps the session alive even if another is installed meanwhile; it is null
    // when none is.
    std::lock_guard lock(gSharedLock);
    return sharedSlot();
}

void installSharedSession(std::shared_ptr<URLSession> session) {
    // Declared outside the locked block, so an old session dies after the unlock. Its destructor
    // joins the worker, and a completion calling sharedSession there would otherwise wait for this
    // very lock.
    std::shared_ptr<URLSession> previous;
    {
        std::lock_guard lock(gSharedLock);
        previous = std::exchange(sharedSlot(), std::move(session));
    }
}

} // namespace platform::network
