/*
 * Runs a small HTTPS server on loopback that plays several web hosts at once, hands their requests
 * to mounted handlers, and can be told to misbehave on purpose. A request passes the body checks,
 * is turned into a WebRequest, may take an armed fault, goes to the handler with the longest
 * matching prefix, and is logged with passwords replaced. handle() walks the same faults, routes
 * and log without a socket, so both ways share one state, kept in Impl under separate locks for
 * routes, handlers, faults and the log. open() has to succeed before the database is used, and
 * start() calls it itself; stop() wakes the waiting replies before it joins the listener.
 */
#include <httplib.h>

#include "SimulatedWeb/Server/Web.h"

#include "SimulatedWeb/Server/GuardedServer.h"

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Runtime/Clock.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"

namespace simweb {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The value of one hex digit in either case, or -1 for another character, which percentDecoded
// takes as "not an escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a query name or value; "+" is a plus sign, as RFC 3986 has it.
std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs both its digits inside the text, so "%4" at the end or "%zz" stays as it
        // was written. "%2F" gives 2 * 16 + 15 = 47, which is "/".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits before it decodes, so an escaped "&" or "=" stays part of its name or value. "a=1&b"
// gives ("a", "1") and ("b", ""); "a=b=c" splits at the first "=" into "a" and "b=c". Order and
// repeated names are kept, and an empty item, as in "a=1&&b=2", gives a pair of empty strings.
std::vector<std::pair<std::string, std::string>> parsedQuery(std::string_view raw) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        std::string_view item = raw.substr(0, amp);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) out.emplace_back(percentDecoded(item), std::string());
        else out.emplace_back(percentDecoded(item.substr(0, eq)), percentDecoded(item.substr(eq + 1)));
        // Without another "&" the item was the last one; remove_prefix with npos + 1 would wrap to
        // 0 and the loop would never end.
        if (amp == std::string_view::npos) break;
        raw.remove_prefix(amp + 1);
    }
    return out;
}

// 8 * 1,048,576 + 1 = 8,388,609 bytes, for the oversize fault.
constexpr std::size_t kOversizeBytes = (8u << 20) + 1; // one byte over the app's cap

// The tree with every member named "pass", at any depth, replaced; `changed` when one was.
support::JSONValue withoutPass(const support::JSONValue& v, bool& changed) {
    if (const auto* a = v.array()) {
        support::JSONArray out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(withoutPass(e, changed));
        return support::JSONValue(std::move(out));
    }
    if (const auto* o = v.object()) {
        std::vector<support::JSONObject::Member> members;
        members.reserve(o->size());
        for (const auto& [key, value] : *o) {
            // The key has to match exactly, case included. Its value is replaced whatever its
            // type, so an object or array under "pass" goes as a whole and is not walked.
            if (key == "pass") {
                changed = true;
                members.emplace_back(key, support::JSONValue("[redacted]"));
            } else {
                members.emplace_back(key, withoutPass(value, changed));
            }
        }
        return support::JSONValue(support::JSONObject::fromMembers(std::move(members)));
    }
    return v;
}

// A text for the log: the first `keep` bytes of it, and how much was cut.
std::string loggedText(std::string text, std::size_t keep) {
    if (text.size() <= keep) return text;
    // Counted before the resize, which loses the old size. Ten bytes with a `keep` of 4 become the
    // first four and "[6 more bytes not kept]", so the result may be longer than `keep` by that
    // note.
    const std::size_t cut = text.size() - keep;
    text.resize(keep);
    return text + "[" + std::to_string(cut) + " more bytes not kept]";
}

// Bounds both how many headers an entry holds and how long each name and value may be. Headers
// past the count are left out without a note.
std::vector<std::pair<std::string, std::string>>
headersForLog(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < headers.size() && i < Web::loggedHeaders; ++i)
        out.emplace_back(loggedText(headers[i].first, Web::loggedHeaderBytes),
                         loggedText(headers[i].second, Web::loggedHeaderBytes));
    return out;
}

WebReply bodyTooLarge() { return WebReply{413, R"({"error":"too_big"})"}; }

// A body whose size is not known before it is read (chunked, or sent with no length) or that
// would be inflated (any content coding) could pass the limit before it is counted, and one whose
// declared length passes it would be read only to be dropped: each is refused before any of it
// is read. No client of ours sends one.
std::optional<WebReply> bodyRefusal(const httplib::Request& req) {
    // Comes before the length checks, so a request with both headers is answered 411 whatever its
    // length says.
    if (req.has_header("Transfer-Encoding")) return WebReply{411, R"({"error":"length_required"})"};
    for (std::size_t i = 0, n = req.get_header_value_count("Content-Encoding"); i < n; ++i)
        if (lower(req.get_header_value("Content-Encoding", i)) != "identity")
            return WebReply{415, R"({"error":"encoded_body"})"};
    // A length as the library reads it ("-1" as the largest number there is) could be any size:
    // only decimal digits are taken.
    for (std::size_t i = 0, n = req.get_header_value_count("Content-Length"); i < n; ++i) {
        // A repeated header is checked value by value, so a good first length does not hide a bad
        // second one.
        const std::string value = req.get_header_value("Content-Length", i);
        if (value.empty() ||
            !std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
            return WebReply{400, R"({"error":"bad_length"})"};
        // Leading zeros are dropped so that the digit count below measures the number itself:
        // "00012" becomes "12", and a value of zeros alone, where nothing else is found, becomes
        // "0".
        const auto digits = value.find_first_not_of('0');
        const std::string_view number =
            digits == std::string::npos ? std::string_view("0") : std::string_view(value).substr(digits);
        // The digit count is tested first: 15 digits always fit an unsigned long long, so stoull
        // cannot throw out of range, and anything longer is refused without being converted.
        if (number.size() > 15 || std::stoull(std::string(number)) > Web::maxRequestBody) return bodyTooLarge();
    }
    // The methods whose body the library reads, up to the end of the connection when no length is given.
    const bool readsBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "PRI";
    // Reached only when the lengths given were good. A GET without a length passes, as no body is
    // read for it.
    if (readsBody && !req.has_header("Content-Length")) return WebReply{411, R"({"error":"length_required"})"};
    return std::nullopt;
}

} // namespace

// Compares byte for byte, so the name must be passed in lower case, as requestOf stores them. The
// first match wins. The pointer leads into this request's own headers and is good only while they
// are unchanged; null means there is no such header.
const std::string* WebRequest::header(std::string_view lowerName) const {
    for (const auto& [n, v] : headers)
        if (n == lowerName) return &v;
    return nullptr;
}

// The first value of that name. "?b" gives an empty string, while a name that does not occur gives
// nullopt, so the two can be told apart.
std::optional<std::string> WebRequest::queryValue(std::string_view name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

// The state shared by the server's workers, the listener and the callers of Web. Each mutex guards
// the fields declared beside it, and the code here never takes one of them while it holds another,
// except where a handler running under serviceM does so itself.
struct Web::Impl {
    struct Route {
        std::string host, prefix;
        WebHandler handler;
    };
    struct ArmedFault {
        std::string host, prefix;
        WebFault fault;
        // How many more requests it may hit; without a value it stays armed until the faults are
        // cleared.
        std::optional<int> remaining;
    };

    Options options;
    CertificateFiles certs;
    std::unique_ptr<WebDatabase> db;
    runtime::SystemClock systemClock;

    mutable std::mutex routesM;
    std::vector<Route> routes;
    std::mutex serviceM; // one handler at a time: the services share the database

    // Guards the armed faults and also the generation, `stopping` and `held`, since the waits on
    // faultCV test those under it.
    mutable std::mutex faultM;
    std::vector<ArmedFault> faults;
    std::uint64_t faultGeneration = 0; // moves on every clear: silent replies end
    mutable std::condition_variable faultCV;
    bool stopping = false;
    std::size_t held = 0; // replies a silent fault holds back now

    mutable std::mutex logM;
    std::deque<LoggedRequest> log; // the latest logLength

    // Set only while the web runs: running() and start() go by whether it is null.
    std::unique_ptr<GuardedServer> server;
    std::thread listener;
    int port = 0;
    // Contexts with the deliberately wrong certificates, which onServerName swaps in during a
    // handshake.
    SSL_CTX* strangerCtx = nullptr;
    SSL_CTX* otherHostCtx = nullptr;

    double now() const { return options.now ? options.now() : systemClock.now(); }

    // The first armed fault for the request (certificate faults only when `certificates`).
    std::optional<WebFault> takeFault(const std::string& host, const std::string& path, bool certificates) {
        std::lock_guard lock(faultM);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const bool cert =
                it->fault.kind == WebFault::Kind::wrongAuthority || it->fault.kind == WebFault::Kind::wrongHost;
            if (cert != certificates || it->host != host) continue;
            // A certificate fault ignores its prefix, because no path is known yet during the
            // handshake.
            if (!cert && !path.starts_with(it->prefix)) continue;
            // Copied out first, because the erase below would destroy the entry it came from.
            WebFault f = it->fault;
            // With a count of 2 the first request leaves 1 and the second leaves 0, which removes
            // the fault after its second use.
            if (it->remaining && --*it->remaining <= 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Adds one entry, with a status of 0 where no normal answer was given: a handshake fault, a
    // reply held back, or a connection dropped.
    void record(const WebRequest& r, int status) {
        LoggedRequest entry;
        entry.at = now();
        entry.method = r.method;
        entry.host = r.host;
        entry.path = r.path;
        entry.rawQuery = r.rawQuery;
        entry.target = r.target;
        entry.headers = headersForLog(r.headers);
        // Redacted before it is cut: a body cut first would mostly no longer parse, and its
        // members could not be told apart.
        entry.body = loggedText(redacted(r.body), loggedBodyBytes);
        entry.status = status;
        // Locked only now, so that the clock and the parsing of a large body do not hold up other
        // requests' entries.
        std::lock_guard lock(logM);
        log.push_back(std::move(entry));
        while (log.size() > logLength) log.pop_front();
    }

    WebReply dispatch(const WebRequest& r) {
        // Also bounds the requests that come through handle(), which do not pass bodyRefusal.
        if (r.body.size() > maxRequestBody) return bodyTooLarge();
        // The handler is copied out so that routesM is free again while it runs, and mounting a
        // route need not wait for a slow handler.
        WebHandler handler;
        {
            std::lock_guard lock(routesM);
            // The longest matching prefix wins: for "/api/fit", a route at "/api/fit" beats one at
            // "/api" whatever the order of mounting. Of equal prefixes the first mounted stays,
            // and the test for no handler yet lets an empty prefix, of length 0, match as a last
            // resort.
            std::size_t best = 0;
            for (const auto& route : routes)
                if (route.host == r.host && r.path.starts_with(route.prefix) &&
                    (!handler || route.prefix.size() > best)) {
                    handler = route.handler;
                    best = route.prefix.size();
                }
        }
        if (!handler) return WebReply{404, R"({"error":"no_route"})"};
        // Held for the whole call and not recursive, so a handler must not call back into handle()
        // on the same web: it would wait for itself.
        std::lock_guard lock(serviceM);
        try {
            return handler(r);
        } catch (const std::exception&) {
            // An exception ends here as a plain 500; its text is not passed to the client.
            return WebReply{500, R"({"error":"server"})"};
        }
    }

    // Waits until `seconds` pass, the faults are cleared or the server stops; true when the
    // full time passed.
    bool wait(double seconds) {
        std::unique_lock lock(faultM);
        // Taken under the lock, so a clear that comes after this point changes the number and ends
        // the wait, while earlier clears do not count. The predicate also covers a stop that was
        // already under way.
        const auto generation = faultGeneration;
        return !faultCV.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return stopping || faultGeneration != generation; });
    }

    // Called by OpenSSL during the handshake with the host name the client asks for. It lets an
    // armed certificate fault put another context, and so another certificate, in place before one
    // is sent; with no name or no fault the handshake goes on as usual.
    static int onServerName(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        if (!name) return SSL_TLSEXT_ERR_OK;
        auto fault = self->takeFault(lower(name), "", true);
        if (!fault) return SSL_TLSEXT_ERR_OK;
        SSL_CTX* other = fault->kind == WebFault::Kind::wrongAuthority ? self->strangerCtx : self->otherHostCtx;
        if (other) SSL_set_SSL_CTX(ssl, other);
        // The entry is logged under the method "TLS" with no path, since a client that rejects the
        // certificate sends no HTTP request that could be logged.
        WebRequest r;
        r.method = "TLS";
        r.host = lower(name);
        self->record(r, 0);
        return SSL_TLSEXT_ERR_OK;
    }

    static void harden(SSL_CTX* ctx) {
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // No resumed sessions: every connection shows its certificate, so certificate faults bite.
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
        // TLS 1.3 sends its tickets after the handshake and, with the option above alone, would
        // still send stateful ones; a count of zero stops those too.
        SSL_CTX_set_num_tickets(ctx, 0);
    }

    // Builds a server context from PEM files, or gives null when either cannot be loaded. The
    // caller owns the result.
    static SSL_CTX* contextFor(const std::filesystem::path& cert, const std::filesystem::path& key) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx) return nullptr;
        harden(ctx);
        // The certificate goes in first, so that loading the key also checks that the two belong
        // together.
        if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            return nullptr;
        }
        return ctx;
    }

    // Turns the library's request into the form handlers see, with host and header names in lower
    // case so that later comparisons can be exact.
    WebRequest requestOf(const httplib::Request& req) {
        WebRequest r;
        r.method = req.method;
        std::string host = req.get_header_value("Host");
        // Drops a port, so "norvane.test:443" matches a route mounted for "norvane.test". A
        // bracketed IPv6 address is left whole, because its own colons would be taken for the
        // port's.
        if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
            host.resize(colon);
        r.host = lower(host);
        r.path = req.path;
        r.target = req.target;
        // Taken from the raw target and parsed here, not from the library's parameters, so that
        // "+" keeps the meaning percentDecoded gives it.
        if (auto q = req.target.find('?'); q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
        r.query = parsedQuery(r.rawQuery);
        // Those four names are added by the library to carry the socket's addresses; they are left
        // out so that handlers and the log do not take them for headers the client sent.
        for (const auto& [n, v] : req.headers)
            if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT")
                r.headers.emplace_back(lower(n), v);
        r.body = req.body;
        return r;
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        // Comes first, so that from here on the connection counts as busy and is not closed to
        // make room for another while a handler works on it.
        GuardedServer::beginAnswer(req);
        const WebRequest r = requestOf(req);
        auto fault = takeFault(r.host, r.path, false);
        // Sends and logs a reply. The entry is made after the handler has run, so the log follows
        // the order of answers here, not of arrivals.
        auto send = [&](const WebReply& reply) {
            res.status = reply.status;
            for (const auto& [n, v] : reply.headers) res.set_header(n, v);
            // An empty 204 gets neither a body nor a content type; any other status gets its
            // content set even when it is empty.
            if (!reply.body.empty() || reply.status != 204) res.set_content(reply.body, reply.contentType);
            record(r, reply.status);
        };
        if (!fault) return send(dispatch(r));
        switch (fault->kind) {
        case WebFault::Kind::status: return send(WebReply{fault->status, fault->body});
        // The result of wait() is not looked at: clearing the faults or stopping cuts the delay
        // short, and the request is still dispatched.
        case WebFault::Kind::slow: wait(fault->delay); return send(dispatch(r));
        case WebFault::Kind::silent: {
            // Logged as it arrives: a reply held back past a test's clearLog must not turn
            // up in the log of what came after it.
            record(r, 0);
            {
                // Raised under faultM and announced just after, so that awaitHeldReplies sees the
                // new count when it wakes.
                std::lock_guard lock(faultM);
                ++held;
            }
            faultCV.notify_all();
            // Holds the worker for up to ten minutes, or until the faults are cleared or the web
            // stops; then the 503 below goes out, with no second log entry.
            wait(600);
            {
                std::lock_guard lock(faultM);
                --held;
            }
            res.status = 503;
            return;
        }
        case WebFault::Kind::oversize:
            // Logged before the body goes out, so the entry is there even if the client gives up
            // part way.
            record(r, 200);
            res.status = 200;
            res.set_content_provider(
                kOversizeBytes, "application/json",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    static const std::string chunk(64 * 1024, ' ');
                    // Never past the promised length: 8,388,609 bytes are 128 chunks of 65,536 and
                    // one last byte. The chunk is static, so the large body is never held in
                    // memory.
                    const std::size_t n = std::min({length, chunk.size(), kOversizeBytes - offset});
                    sink.write(chunk.data(), n);
                    return true;
                });
            return;
        case WebFault::Kind::drop:
            // Logged as 0 although a 200 status line goes out, because the answer never becomes
            // whole.
            record(r, 0);
            res.status = 200;
            // The status line goes out, then the connection ends before the promised body.
            res.set_content_provider(1000, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        // takeFault was asked for no certificate faults above, so these two do not arrive here;
        // they complete the switch.
        case WebFault::Kind::wrongAuthority:
        case WebFault::Kind::wrongHost: return send(dispatch(r));
        }
    }
};

Web::Web(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

// stop() comes first: until the listener and its workers have ended, a handshake may still read
// these two contexts.
Web::~Web() {
    stop();
    if (impl_->strangerCtx) SSL_CTX_free(impl_->strangerCtx);
    if (impl_->otherHostCtx) SSL_CTX_free(impl_->otherHostCtx);
}

// Prepares the folder, the certificates and the database, and does nothing once the database is
// open. `db` is set last, so after a failure the whole sequence can be tried again.
bool Web::open(std::string& error) {
    if (impl_->db) return true;
    // Open to the owner alone, as it holds private keys and the database. The chmod after it also
    // narrows a folder that already existed with wider rights.
    auto made = support::files::createDirectories(impl_->options.folder, 0700);
    if (!made) {
        error = "cannot make " + impl_->options.folder.string() + ": " + made.error().message;
        return false;
    }
    ::chmod(impl_->options.folder.c_str(), 0700);
    if (!ensureCertificates(impl_->options.folder, impl_->options.hosts, impl_->certs, error)) return false;
    impl_->db = WebDatabase::open(impl_->options.folder / "web.sqlite", error);
    if (!impl_->db) return false;
    ::chmod((impl_->options.folder / "web.sqlite").c_str(), 0600);
    return true;
}

// Needs an open() that succeeded: before that there is no database to refer to.
WebDatabase& Web::database() { return *impl_->db; }
double Web::now() const { return impl_->now(); }
const std::vector<std::string>& Web::hosts() const { return impl_->options.hosts; }

// The host is stored in lower case because requests arrive with theirs lowered. Mounting the same
// host and prefix again does not replace the first handler, which dispatch keeps on a tie.
void Web::mount(const std::string& host, const std::string& prefix, WebHandler handler) {
    std::lock_guard lock(impl_->routesM);
    impl_->routes.push_back({lower(host), prefix, std::move(handler)});
}

// Answers a request in the caller's thread, with no socket or TLS. Nullopt stands for an exchange
// that gives no whole reply: a certificate fault, a silent one or a drop.
std::optional<WebReply> Web::handle(const WebRequest& request) {
    WebRequest r = request;
    r.host = lower(r.host);
    // A query the caller already filled in is kept; the raw one is parsed only when it is missing.
    if (r.query.empty() && !r.rawQuery.empty()) r.query = parsedQuery(r.rawQuery);
    // Asked first, as in a real handshake, so a certificate fault is used up before any fault on
    // the path.
    if (impl_->takeFault(r.host, r.path, true)) {
        impl_->record(r, 0);
        return std::nullopt;
    }
    auto fault = impl_->takeFault(r.host, r.path, false);
    WebReply reply;
    // A slow fault is used up but causes no delay here.
    if (!fault || fault->kind == WebFault::Kind::slow) {
        reply = impl_->dispatch(r);
    } else if (fault->kind == WebFault::Kind::status) {
        reply = WebReply{fault->status, fault->body};
    } else if (fault->kind == WebFault::Kind::oversize) {
        reply = WebReply{200, std::string(kOversizeBytes, ' ')};
    } else {
        impl_->record(r, 0);
        return std::nullopt;
    }
    impl_->record(r, reply.status);
    return reply;
}

bool Web::start(std::string& error) {
    if (impl_->server) return true;
    if (!open(error)) return false;
    Impl* impl = impl_.get();
    impl->strangerCtx = Impl::contextFor(impl->certs.strangerCertificate, impl->certs.strangerKey);
    impl->otherHostCtx = Impl::contextFor(impl->certs.otherHostCertificate, impl->certs.otherHostKey);
    // Filled by position, so the values must stay in the order in which GuardedServer::Limits
    // declares its fields.
    const GuardedServer::Limits limits{
        impl->options.idleSeconds, impl->options.requestSeconds, impl->options.maxConnections,  maxRequestHead,
        maxRequestHeaders,         impl->options.answerSeconds,  impl->options.leastAnswerRate, maxRequestsBehind};
    auto server = std::make_unique<GuardedServer>(
        [impl](SSL_CTX& ctx) {
            // A false from this setup leaves the server invalid, which is_valid() reports below.
            Impl::harden(&ctx);
            if (SSL_CTX_use_certificate_chain_file(&ctx, impl->certs.serverCertificate.c_str()) != 1) return false;
            if (SSL_CTX_use_PrivateKey_file(&ctx, impl->certs.serverKey.c_str(), SSL_FILETYPE_PEM) != 1) return false;
            SSL_CTX_set_tlsext_servername_callback(&ctx, &Impl::onServerName);
            SSL_CTX_set_tlsext_servername_arg(&ctx, impl);
            return true;
        },
        limits);
    if (!server->is_valid()) {
        error = "the server's certificate could not be loaded";
        return false;
    }
    // Headers and body go out in separate writes: without this each reply waits for the
    // peer's delayed acknowledgement (some 40 ms).
    server->set_tcp_nodelay(true);
    // High enough that a connection normally ends by its idle time rather than by a count of
    // requests.
    server->set_keep_alive_max_count(100000);
    server->set_read_timeout(30, 0); // each read of a body; a head's reads wait the idle time
    // A longer body is refused with 413 on its declared length, before any of it is read; this
    // is the library's own bound behind that.
    server->set_payload_max_length(maxRequestBody);
    // A body whose length is not given, passes the limit or would be inflated is refused before
    // it is read, on the request's 100-continue if it asks for one, and its connection is closed.
    const auto refuse = [](const httplib::Request& req, httplib::Response& res) {
        auto refusal = bodyRefusal(req);
        if (!refusal) return false;
        // The body stays unread on the connection, and without this its bytes would be taken for
        // the next request.
        GuardedServer::closeAfterReply(req);
        res.status = refusal->status;
        res.set_header("Connection", "close");
        res.set_content(refusal->body, refusal->contentType);
        return true;
    };
    // 100 tells the client to send its body; a refusal's status goes out instead, so the body need
    // not be sent at all. Requests that do not ask first meet the same check in the handler below.
    server->set_expect_100_continue_handler(
        [refuse](const httplib::Request& req, httplib::Response& res) { return refuse(req, res) ? res.status : 100; });
    server->set_pre_routing_handler([refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                                : httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
    // The library's patterns take any path, and dispatch chooses among the mounted prefixes.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    {
        // An earlier stop() leaves this set, and with it each wait() would return at once.
        std::lock_guard lock(impl->faultM);
        impl->stopping = false;
    }
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        error = "no loopback port could be bound";
        return false;
    }
    // Comes after the bind, since it calls listen() again on the socket the bind made.
    server->widenBacklog();
    impl->port = port;
    impl->server = std::move(server);
    // Shared with the thread, which sets it when its loop ends and may do so after start() has
    // returned.
    auto listening = std::make_shared<std::atomic<bool>>(false);
    impl->listener = std::thread([s = impl->server.get(), listening] {
        s->listen_after_bind();
        listening->store(true); // ended (or never began): nothing left to wait for
    });
    // The server's stop() only acts once its loop runs: a stop in between would be lost and the
    // listener never end. So start() returns once the loop has begun.
    while (!impl->server->is_running() && !listening->load()) std::this_thread::yield();

    support::JSONObject json;
    json.set("port", support::JSONValue(port));
    json.set("ca", support::JSONValue(impl->certs.caCertificate.string()));
    json.set("hosts", support::JSONValue::strings(impl->options.hosts));
    auto bytes = support::writeJSON(support::JSONValue(std::move(json)), {.pretty = true, .escapeSlashes = false});
    // Written only once the server is listening, so the port in the file is one that already
    // answers. If the write fails, the server is stopped again.
    if (!bytes || !support::files::writeAtomic(webJSONFile(), *bytes + "\n", 0644)) {
        error = "could not write " + webJSONFile().string();
        stop();
        return false;
    }
    return true;
}

// The order matters: the flag and the notice first release replies held in wait(), then the
// connections are shut, and only then is the listener joined. Otherwise a worker in a silent fault
// could hold up the join for minutes. The server goes last, as the listener uses it by plain
// pointer. Calling it when nothing runs does no harm.
void Web::stop() {
    {
        std::lock_guard lock(impl_->faultM);
        impl_->stopping = true;
    }
    impl_->faultCV.notify_all();
    if (impl_->server) {
        impl_->server->closeAll();
        impl_->server->stop();
    }
    if (impl_->listener.joinable()) impl_->listener.join();
    impl_->server.reset();
    impl_->port = 0;
}

bool Web::running() const { return impl_->server != nullptr; }
int Web::port() const { return impl_->port; }
const CertificateFiles& Web::certificates() const { return impl_->certs; }
std::filesystem::path Web::webJSONFile() const { return impl_->options.folder / "web.json"; }

// Maps each host name to the loopback address and the current port, which is 0 while the web is
// not running.
std::map<std::string, std::string> Web::connectTo() const {
    std::map<std::string, std::string> out;
    for (const auto& h : impl_->options.hosts) out[h] = "127.0.0.1:" + std::to_string(impl_->port);
    return out;
}

void Web::injectFault(const std::string& host, const std::string& pathPrefix, WebFault fault,
                      std::optional<int> count) {
    // A count of zero or less arms nothing; without a count the fault stays until clearFaults().
    if (count && *count <= 0) return;
    std::lock_guard lock(impl_->faultM);
    // Faults are tried in the order they were armed, so one without a count keeps a later one for
    // the same host and prefix from being reached.
    impl_->faults.push_back({lower(host), pathPrefix, std::move(fault), count});
}

void Web::clearFaults() {
    {
        std::lock_guard lock(impl_->faultM);
        impl_->faults.clear();
        // Emptying the list does not touch replies already waiting on a fault; the new generation
        // is what ends their wait().
        ++impl_->faultGeneration;
    }
    impl_->faultCV.notify_all();
}

std::vector<LoggedRequest> Web::requestLog() const {
    std::lock_guard lock(impl_->logM);
    return {impl_->log.begin(), impl_->log.end()};
}

// True as soon as `count` replies are held at the same moment, false when the time runs out first.
// Replies that have been released no longer count.
bool Web::awaitHeldReplies(std::size_t count, double seconds) const {
    std::unique_lock lock(impl_->faultM);
    return impl_->faultCV.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return impl_->held >= count; });
}

void Web::clearLog() {
    std::lock_guard lock(impl_->logM);
    impl_->log.clear();
}

std::string Web::redacted(const std::string& body) {
    if (body.empty()) return body;
    // Read whatever its spelling ("p\u0061ss" is "pass" too) and wherever the member sits.
    auto tree = support::parseJSON(body, {.allowFragments = true});
    if (!tree) {
        // Text that does not parse cannot be cleaned member by member, so it is withheld whole if
        // "pass" occurs in it in any case, even inside a longer word.
        std::string lowered = lower(body);
        return lowered.find("pass") == std::string::npos ? body : std::string("[unreadable body withheld]");
    }
    bool changed = false;
    auto clean = withoutPass(*tree, changed);
    // Without a replacement the original bytes are returned, not a rewritten tree, so the log
    // keeps the spacing and spelling as sent.
    if (!changed) return body;
    auto out = support::writeJSON(clean, {.escapeSlashes = false});
    return out ? *out : std::string("[unreadable body withheld]");
}

} // namespace simweb
