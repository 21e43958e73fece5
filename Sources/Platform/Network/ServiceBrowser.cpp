/*
 * Simulates service discovery on a local network. The network object holds the announcements and
 * the access grant, and calls its observers at once when either is set. A browser answers such a
 * call by posting a refresh to the main queue, where it reads the current state and reports the
 * full set of matches; a resolver looks up one service and answers once through the same queue.
 * Queued work holds weak pointers, so it does not keep a browser or resolver alive.
 */
#include "Platform/Network/ServiceBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "Runtime/Runtime.h"

namespace platform::network {

std::shared_ptr<LocalNetwork> LocalNetwork::make() { return std::shared_ptr<LocalNetwork>(new LocalNetwork()); }

void LocalNetwork::announce(Announcement a) {
    // A service announced again replaces its old entry, so find() has at most one match.
    std::erase_if(announcements_, [&](const Announcement& old) { return old.service == a.service; });
    announcements_.push_back(std::move(a));
    changed();
}

void LocalNetwork::setAccessGranted(bool granted) {
    granted_ = granted;
    changed();
}

bool LocalNetwork::accessGranted() const { return granted_; }

std::optional<LocalNetwork::Announcement> LocalNetwork::find(const BonjourService& s) const {
    for (const auto& a : announcements_)
        if (a.service == s) return a;
    return std::nullopt;
}

std::vector<LocalNetwork::Announcement> LocalNetwork::announcements() const { return announcements_; }

std::string LocalNetwork::recordIPv4(const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // The record is the raw bytes of a socket address with port 0, so it must be read back as a
    // sockaddr_in and not as text.
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

std::string LocalNetwork::recordIPv6(const std::string& address) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

std::uint64_t LocalNetwork::observe(std::function<void()> changed) {
    // The token returned below is the number stored here; the counter moves on only afterwards.
    observers_.emplace_back(next_, std::move(changed));
    return next_++;
}

void LocalNetwork::unobserve(std::uint64_t token) {
    std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
}

void LocalNetwork::changed() {
    // Works on a copy because a callback may add or remove observers, which would upset a loop
    // over the list itself. One removed during the round is therefore still called.
    auto copy = observers_;
    for (auto& [token, f] : copy) f();
}

std::shared_ptr<ServiceBrowser> ServiceBrowser::make(std::shared_ptr<LocalNetwork> network, std::string type,
                                                     std::string domain) {
    auto b = std::shared_ptr<ServiceBrowser>(new ServiceBrowser());
    b->network_ = std::move(network);
    b->type_ = std::move(type);
    b->domain_ = std::move(domain);
    return b;
}

ServiceBrowser::~ServiceBrowser() {
    if (token_) network_->unobserve(token_);
}

void ServiceBrowser::setResultsHandler(std::function<void(std::vector<BrowseEndpoint>)> handler) {
    results_ = std::move(handler);
}
void ServiceBrowser::setStateHandler(std::function<void(State, int)> handler) { state_ = std::move(handler); }

void ServiceBrowser::start() {
    // Starts once only; a cancelled browser cannot be started again.
    if (started_ || cancelled_) return;
    started_ = true;
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    // The network keeps this callback, so a strong pointer in it would keep the browser alive and
    // its destructor would never unsubscribe it.
    token_ = network_->observe([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    // Reports what is already announced, without waiting for a change.
    refresh();
}

// Reports the grant's state when it changed, and the current result set, on the next turn.
void ServiceBrowser::refresh() {
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    runtime::mainQueue().post([weak] {
        auto self = weak.lock();
        // The browser may have been cancelled or destroyed between the post and this turn.
        if (!self || self->cancelled_) return;
        // The grant and the announcements are read now, not when the change happened, so several
        // quick changes all report the latest state.
        const bool granted = self->network_->accessGranted();
        if (self->lastGranted_ != granted) {
            self->lastGranted_ = granted;
            if (self->state_) self->state_(granted ? State::ready : State::waiting, granted ? 0 : dnsPolicyDenied);
            // The state handler may itself have called cancel().
            if (self->cancelled_) return;
        }
        if (!granted) return;
        std::vector<BrowseEndpoint> endpoints;
        // A service gives one endpoint per interface, so one announced on two interfaces appears
        // twice. The set is reported even when empty.
        for (const auto& a : self->network_->announcements())
            if (a.service.type == self->type_ && a.service.domain == self->domain_)
                for (const auto& i : a.interfaces) endpoints.push_back({a.service, i});
        if (self->results_) self->results_(std::move(endpoints));
    });
}

void ServiceBrowser::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (token_) network_->unobserve(token_);
    token_ = 0;
    // The handler moves into the posted call, so the final cancelled state arrives even if the
    // browser is gone by then. Clearing both handlers also releases whatever they captured.
    auto handler = std::move(state_);
    state_ = nullptr;
    results_ = nullptr;
    if (handler) runtime::mainQueue().post([handler] { handler(State::cancelled, 0); });
}

std::shared_ptr<ServiceResolver> ServiceResolver::make(std::shared_ptr<LocalNetwork> network, BonjourService service) {
    auto r = std::shared_ptr<ServiceResolver>(new ServiceResolver());
    r->network_ = std::move(network);
    r->service_ = std::move(service);
    return r;
}

void ServiceResolver::resolve(double timeout, std::function<void(std::optional<Resolved>)> done) {
    done_ = std::move(done);
    std::weak_ptr<ServiceResolver> weak = weak_from_this();
    const auto answer = [weak](std::optional<Resolved> r) {
        auto self = weak.lock();
        if (!self || !self->done_) return;
        // Taken out before the call so that it runs once, and so that it may start another
        // resolve(). The explicit clear is needed because a moved-from function need not be empty.
        auto d = std::move(self->done_);
        self->done_ = nullptr;
        d(std::move(r));
    };
    // Without access the service counts as not found, and the caller learns of it only through the
    // timeout.
    auto found = network_->accessGranted() ? network_->find(service_) : std::nullopt;
    if (found && found->resolves) {
        Resolved r{found->addressRecords, found->hostName};
        runtime::mainQueue().post([answer, r] { answer(r); });
        return;
    }
    // The timeout is in seconds and may be fractional: 2.5 waits two and a half seconds, then
    // answers with nothing.
    runtime::mainQueue().postAfter(
        std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(timeout)),
        [answer] { answer(std::nullopt); });
}

// An answer already queued finds no handler and does nothing, so the caller hears nothing after
// this.
void ServiceResolver::stop() { done_ = nullptr; }

} // namespace platform::network
