/*
 * Hands out the venue pass, fetching or renewing it when the keychain has no current one. The
 * keychain entry is the state the methods share: replies are written to it, and the pass is read
 * back from it. A refused renewal falls through to asking for a new pass, while an outage leaves
 * the old entry in place. Cancellation leaves as an exception instead of counting as a missing
 * reply.
 */
#include "QuendalKit/Vennick/VenuePassSource.h"

#include "Support/Coding.h"

namespace quendalkit {

using support::JSONObject;
using support::JSONValue;

VenuePassSource::VenuePassSource(std::shared_ptr<ShelfTransport> transport,
                                 std::shared_ptr<platform::keychain::Keychain> keychain, std::function<double()> now)
    : transport_(std::move(transport)), keychain_(std::move(keychain)), now_(std::move(now)) {}

// An entry that is not a JSON object, has an empty pass or lacks a numeric expiry counts as none,
// so the callers go on to ask for a new pass.
std::optional<VenuePassSource::Stored> VenuePassSource::stored() const {
    auto secret = keychain_->read(kService, kAccount);
    if (!secret) return std::nullopt;
    auto tree = support::parseJSON(*secret);
    if (!tree || !tree->object()) return std::nullopt;
    const JSONValue* pass = (*tree)["pass"];
    const JSONValue* expires = (*tree)["expiresAt"];
    if (!pass || !pass->string() || pass->string()->empty() || !expires || !expires->number()) return std::nullopt;
    return Stored{*pass->string(), *expires->number()};
}

// Returns false before touching the keychain when the reply has no usable pass, so an earlier
// entry survives a bad reply. The reply's expiry is date text, but the entry holds it as seconds,
// the form stored() requires.
bool VenuePassSource::store(const std::string& replyBody) {
    auto tree = support::parseJSON(replyBody);
    if (!tree || !tree->object()) return false;
    const JSONValue* pass = (*tree)["pass"];
    const JSONValue* expires = (*tree)["expiresAt"];
    if (!pass || !pass->string() || pass->string()->empty()) return false;
    std::optional<support::Date> at;
    if (expires && expires->string()) at = ShelfDates::parse(*expires->string());
    JSONObject o;
    o.set("pass", *pass);
    // Without a readable expiry the venue is asked again in a day.
    o.set("expiresAt", JSONValue(at ? at->seconds : now_() + 86400));
    auto bytes = support::writeJSON(JSONValue(std::move(o)));
    return bytes && keychain_->write(kService, kAccount, *bytes);
}

runtime::Task<std::optional<ShelfResponse>> VenuePassSource::ask(std::string path, std::string body) {
    ShelfRequest request{"POST", std::move(path), {}, std::move(body)};
    auto exchange = co_await transport_->send(std::move(request));
    // Checked before the exchange is looked at: a cancelled send would otherwise pass for an
    // outage, and a reply that still arrived would be stored for a task that has ended.
    if (co_await runtime::isCancelled()) throw runtime::CancelledError{};
    if (!exchange) co_return std::nullopt;
    co_return std::move(*exchange);
}

namespace {
bool succeeded(const std::optional<ShelfResponse>& r) { return r && r->status >= 200 && r->status <= 299; }
} // namespace

runtime::Task<std::optional<std::string>> VenuePassSource::current() {
    auto s = stored();
    // The comparison is strict, so a pass expiring exactly now is renewed.
    if (s && s->expiresAt > now_()) co_return s->pass;
    if (s) {
        co_await renew();
    } else if (auto reply = co_await ask("api/pass", "{}"); succeeded(reply)) {
        store(reply->data);
    }
    // Read again because renewal may have replaced the entry, kept it or failed. The expiry is not
    // compared a second time: after an outage the old pass is handed out even though its time has
    // passed.
    auto fresh = stored();
    if (!fresh) co_return std::nullopt;
    co_return fresh->pass;
}

// Tries to renew the stored pass whatever its expiry. With nothing stored, or a body that cannot
// be encoded, it goes straight to asking for a new pass.
runtime::Task<> VenuePassSource::renew() {
    auto s = stored();
    if (s) {
        JSONObject o;
        o.set("pass", JSONValue(s->pass));
        auto bytes = ShelfClient::encodeBody(o);
        if (bytes) {
            auto reply = co_await ask("api/pass/renew", std::move(*bytes));
            // A 200 whose body cannot be stored is not a refusal either: it returns below with the
            // old entry kept.
            if (succeeded(reply) && store(reply->data)) co_return;
            // Only a pass the venue refuses outright is replaced: a new pass is a new device to
            // the venue, so an outage must not cost the cook record.
            if (!reply || (reply->status != 400 && reply->status != 403)) co_return;
        }
    }
    // The old entry is overwritten only by a usable reply; if this request fails too, it stays.
    if (auto reply = co_await ask("api/pass", "{}"); succeeded(reply)) store(reply->data);
}

// The message plays no part. With the entry gone, the next current() asks for a new pass instead
// of renewing.
void VenuePassSource::forget(const std::string&) { keychain_->remove(kService, kAccount); }

} // namespace quendalkit
