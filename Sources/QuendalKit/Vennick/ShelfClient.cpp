/*
 * Carries out the shelf service's calls: each builds a request, sends it through the shared
 * transport and turns the reply into a typed result. The public methods only hand their arguments
 * to coroutines that own everything they need. Those with a JSON body pass through postOn, and
 * every call ends in sendOn, the one place where cancellation, transport errors and HTTP status
 * are judged. Callers get the result, or a thrown ShelfFailure or CancelledError.
 */
#include "QuendalKit/Vennick/ShelfClient.h"

#include "Support/Unicode.h"

namespace quendalkit {

using support::JSONObject;
using support::JSONValue;

namespace {

// For types with their own reader: an empty result becomes the same unreadable failure that
// decodeOrFail throws for a body that does not decode.
template <class T> T readOrFail(std::optional<T> v) {
    if (!v) throw ShelfFailure::unreadable();
    return std::move(*v);
}

template <class T> T decodeOrFail(std::string_view body) {
    auto v = support::decodeJSON<T>(body);
    if (!v) throw ShelfFailure::unreadable();
    return std::move(*v);
}

} // namespace

// Builds the part of the body that share and update have in common. The pass, and the handle, id
// or note, are added by the two calls, so a field set here reaches both.
JSONObject ShelfClient::fields(const ShareRequest& r) {
    JSONObject o;
    o.set("title", JSONValue(r.title));
    o.set("line", JSONValue(r.line));
    o.set("parts", JSONValue::strings(r.parts));
    support::JSONArray gear;
    for (const auto& g : r.gear) {
        JSONObject item;
        item.set("role", JSONValue(g.role));
        item.set("model", JSONValue(g.model));
        gear.emplace_back(std::move(item));
    }
    o.set("gear", JSONValue(std::move(gear)));
    JSONObject req;
    req.set("plugins", JSONValue::strings(r.requirements.plugins));
    // A missing minimum is written as an explicit null, unlike the optional fields of the calls
    // below, which are left out.
    req.set("minMacOS", r.requirements.minMacOS ? JSONValue(*r.requirements.minMacOS) : JSONValue(nullptr));
    req.set("permissions", JSONValue::strings(r.requirements.permissions));
    o.set("requirements", JSONValue(std::move(req)));
    // Copied because the next step may remove a key, and the caller's request must stay as it is.
    JSONValue document = r.document;
    // Format version 1 is sent without the typing language, even when the document holds one. A
    // document that is not an object has nothing to erase and passes unchanged.
    if (r.formatVersion == 1)
        if (auto* obj = document.object()) obj->erase("typingLanguage");
    o.set("document", std::move(document));
    o.set("formatVersion", JSONValue(static_cast<long long>(r.formatVersion)));
    return o;
}

// None means the body could not be written as JSON; postOn turns that into a failure before
// anything is sent.
std::optional<std::string> ShelfClient::encodeBody(const JSONObject& body) {
    auto bytes = support::writeJSON(JSONValue(body), {.pretty = false, .escapeSlashes = true});
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

namespace {

using TransportPtr = std::shared_ptr<ShelfTransport>;

// The calls hold their transport by value: a client may be a temporary that is gone before
// the call ends.
runtime::Task<std::string> sendOn(TransportPtr transport_, ShelfRequest request) {
    // Kept as a copy because the request is moved into the transport, and the error mapping at the
    // end still needs the path.
    const std::string path = request.path;
    auto exchange = co_await transport_->send(std::move(request));
    // Asked before the exchange is looked at, so a call cancelled while waiting ends as cancelled
    // even if a good reply or a network error came back.
    if (co_await runtime::isCancelled()) throw runtime::CancelledError{};
    if (!exchange) {
        switch (exchange.error().kind) {
        case ShelfTransportError::Kind::cancelled: throw runtime::CancelledError{};
        // A reply came, and it cannot be read whole: the same as any unreadable answer.
        case ShelfTransportError::Kind::tooLarge: throw ShelfFailure::unreadable();
        case ShelfTransportError::Kind::network: throw ShelfFailure::offline(transport_->host());
        }
    }
    // Any status from 200 to 299 hands back the raw body, which may be empty; the caller decides
    // whether it must be readable. Every other status, a redirect included, becomes a failure made
    // from status, body and path.
    if (exchange->status >= 200 && exchange->status <= 299) co_return std::move(exchange->data);
    throw ShelfErrors::map(exchange->status, exchange->data, path);
}

runtime::Task<std::string> postOn(TransportPtr transport_, std::string path, JSONObject body) {
    auto bytes = ShelfClient::encodeBody(body);
    // Raised locally with the "not sent" wording, since no request has reached the transport at
    // this point.
    if (!bytes) throw ShelfFailure::make(ShelfFailure::Case::badRequest, ShelfErrors::words::notSent);
    ShelfRequest request{"POST", std::move(path), {}, std::move(*bytes)};
    co_return co_await sendOn(transport_, std::move(request));
}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension,
// whereas references could outlive what they point to.
runtime::Task<ShelfPage> listCall(TransportPtr transport_, ShelfTab tab, std::optional<std::string> part,
                                  std::optional<std::string> search, std::optional<std::string> cursor) {
    std::vector<ShelfQueryItem> query{{"tab", std::string(support::rawValue(tab))}};
    if (part) query.push_back({"part", *part});
    if (search) {
        // A search of white space alone is treated as no search: "  desk " sends q as "desk", and
        // "   " sends no q. Part and cursor are passed on exactly as given.
        std::string q = support::unicode::trimmedWhiteSpaceAndNewlines(*search);
        if (!q.empty()) query.push_back({"q", std::move(q)});
    }
    if (cursor) query.push_back({"cursor", *cursor});
    ShelfRequest request{"GET", "api/shelf", std::move(query), std::nullopt};
    auto body = co_await sendOn(transport_, std::move(request));
    // A successful status is not enough: a body that does not decode as a page ends in the
    // unreadable failure.
    co_return decodeOrFail<ShelfPage>(body);
}

runtime::Task<ShelfCount> countCall(TransportPtr transport_) {
    ShelfRequest request{"GET", "api/shelf/count", {}, std::nullopt};
    auto body = co_await sendOn(transport_, std::move(request));
    co_return decodeOrFail<ShelfCount>(body);
}

// The pass goes in the POST body, so it does not become part of the request's path or query,
// although this call only reads an item.
runtime::Task<ShelfItem> itemCall(TransportPtr transport_, std::string pass, std::string id) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    o.set("id", JSONValue(std::move(id)));
    auto body = co_await postOn(transport_, "api/shelf/item", std::move(o));
    co_return readOrFail(ShelfItem::read(body));
}

runtime::Task<TakeReceipt> takeCall(TransportPtr transport_, std::string pass, std::string id, bool counted,
                                    std::optional<std::string> part) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    o.set("id", JSONValue(std::move(id)));
    o.set("counted", JSONValue(counted));
    // Left out altogether when no part was named, so the body differs from one that carries an
    // empty part.
    if (part) o.set("part", JSONValue(std::move(*part)));
    auto body = co_await postOn(transport_, "api/shelf/take", std::move(o));
    co_return readOrFail(TakeReceipt::read(body));
}

// Identified by the take token alone, with no pass. The reply's body is ignored, so any 2xx status
// counts as success; failures still come out of postOn as exceptions.
runtime::Task<> keptCall(TransportPtr transport_, std::string takeToken, bool kept) {
    JSONObject o;
    o.set("takeToken", JSONValue(std::move(takeToken)));
    o.set("kept", JSONValue(kept));
    co_await postOn(transport_, "api/shelf/kept", std::move(o));
}

runtime::Task<> flagCall(TransportPtr transport_, std::string pass, std::string id) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    o.set("id", JSONValue(std::move(id)));
    co_await postOn(transport_, "api/shelf/flag", std::move(o));
}

// The reply is read as a whole list: if readList gives none, the call fails as unreadable instead
// of returning an empty list.
runtime::Task<std::vector<ShelfNotice>> noticesCall(TransportPtr transport_, std::string pass) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    auto body = co_await postOn(transport_, "api/shelf/notices", std::move(o));
    co_return readOrFail(ShelfNotice::readList(body));
}

runtime::Task<ShareOutcome> shareCall(TransportPtr transport_, std::string pass, ShareRequest request) {
    // The shared fields come first and the call's own are set on top. The request stays intact, so
    // its handle can still be read below.
    JSONObject o = ShelfClient::fields(request);
    o.set("pass", JSONValue(std::move(pass)));
    if (request.handle) o.set("handle", JSONValue(*request.handle));
    auto body = co_await postOn(transport_, "api/shelf/share", std::move(o));
    co_return decodeOrFail<ShareOutcome>(body);
}

runtime::Task<ShareOutcome> updateCall(TransportPtr transport_, std::string pass, std::string id,
                                       std::optional<std::string> note, ShareRequest request) {
    // Unlike share, this sends no handle even if the request holds one; the shelf entry is named
    // by its id.
    JSONObject o = ShelfClient::fields(request);
    o.set("pass", JSONValue(std::move(pass)));
    o.set("id", JSONValue(std::move(id)));
    if (note) {
        // A note of only white space is dropped, so the body has either a note with visible text
        // or no note key.
        std::string n = support::unicode::trimmedWhiteSpaceAndNewlines(*note);
        if (!n.empty()) o.set("note", JSONValue(std::move(n)));
    }
    auto body = co_await postOn(transport_, "api/shelf/update", std::move(o));
    co_return decodeOrFail<ShareOutcome>(body);
}

// Like kept and flag, this waits for the status but does not read the reply, so returning without
// an exception is the whole result.
runtime::Task<> takedownCall(TransportPtr transport_, std::string pass, std::string id) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    o.set("id", JSONValue(std::move(id)));
    co_await postOn(transport_, "api/shelf/takedown", std::move(o));
}

runtime::Task<ShelfMine> mineCall(TransportPtr transport_, std::string pass) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    auto body = co_await postOn(transport_, "api/shelf/mine", std::move(o));
    co_return readOrFail(ShelfMine::read(body));
}

runtime::Task<> dayCall(TransportPtr transport_, std::string pass) {
    JSONObject o;
    o.set("pass", JSONValue(std::move(pass)));
    co_await postOn(transport_, "api/shelf/day", std::move(o));
}

} // namespace

// This and the methods below are plain functions, not coroutines: they copy the transport pointer
// into the coroutine they return. Written as coroutines themselves, they would reach transport_
// through this, which dangles once a temporary client is gone.
runtime::Task<ShelfPage> ShelfClient::list(ShelfTab tab, std::optional<std::string> part,
                                           std::optional<std::string> search, std::optional<std::string> cursor) const {
    return listCall(transport_, tab, std::move(part), std::move(search), std::move(cursor));
}

runtime::Task<ShelfCount> ShelfClient::count() const { return countCall(transport_); }

runtime::Task<ShelfItem> ShelfClient::item(std::string pass, std::string id) const {
    return itemCall(transport_, std::move(pass), std::move(id));
}

runtime::Task<TakeReceipt> ShelfClient::take(std::string pass, std::string id, bool counted,
                                             std::optional<std::string> part) const {
    return takeCall(transport_, std::move(pass), std::move(id), counted, std::move(part));
}

runtime::Task<> ShelfClient::kept(std::string takeToken, bool kept) const {
    return keptCall(transport_, std::move(takeToken), kept);
}

runtime::Task<> ShelfClient::flag(std::string pass, std::string id) const {
    return flagCall(transport_, std::move(pass), std::move(id));
}

runtime::Task<std::vector<ShelfNotice>> ShelfClient::notices(std::string pass) const {
    return noticesCall(transport_, std::move(pass));
}

// The request is moved along into the coroutine's own storage, so the caller need not keep it
// alive while the call runs.
runtime::Task<ShareOutcome> ShelfClient::share(std::string pass, ShareRequest request) const {
    return shareCall(transport_, std::move(pass), std::move(request));
}

runtime::Task<ShareOutcome> ShelfClient::update(std::string pass, std::string id, std::optional<std::string> note,
                                                ShareRequest request) const {
    return updateCall(transport_, std::move(pass), std::move(id), std::move(note), std::move(request));
}

runtime::Task<> ShelfClient::takedown(std::string pass, std::string id) const {
    return takedownCall(transport_, std::move(pass), std::move(id));
}

runtime::Task<ShelfMine> ShelfClient::mine(std::string pass) const { return mineCall(transport_, std::move(pass)); }

// Only the pass is sent, and the task carries no value: completion means a 2xx status.
runtime::Task<> ShelfClient::day(std::string pass) const { return dayCall(transport_, std::move(pass)); }

} // namespace quendalkit
