/*
 * Keeps the set of TV services now announced on the local network and turns it into names with
 * addresses on request. start() opens a browse whose handlers replace endpoints_ and set
 * accessDenied; stop() ends it and empties the set. announcements() resolves each distinct service
 * once and finishes when all have answered, a service that fails or is cancelled answering with no
 * addresses.
 */
#include "Quendal/TV/TVBrowser.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "Runtime/CancellableAwait.h"
#include "Runtime/Runtime.h"

namespace tv {

using platform::network::BonjourService;
using platform::network::ServiceBrowser;
using platform::network::ServiceResolver;
using quendalkit::TVAddress;
using quendalkit::TVAnnouncement;

std::shared_ptr<TVBrowser> TVBrowser::make(std::shared_ptr<platform::network::LocalNetwork> network) {
    return std::shared_ptr<TVBrowser>(new TVBrowser(std::move(network)));
}

void TVBrowser::start() {
    if (browser_) return;
    auto browse = ServiceBrowser::make(network_, serviceType, serviceDomain);
    std::weak_ptr<TVBrowser> weak = weak_from_this();
    std::weak_ptr<ServiceBrowser> weakBrowse = browse;
    browse->setResultsHandler([weak, weakBrowse](std::vector<platform::network::BrowseEndpoint> results) {
        auto self = weak.lock();
        // Drops calls from a browse that has been stopped or replaced. The null check on browser_
        // matters: with both browses gone, two null pointers would compare equal.
        if (!self || !self->browser_ || self->browser_ != weakBrowse.lock()) return;
        self->endpoints_ = std::set<platform::network::BrowseEndpoint>(results.begin(), results.end());
    });
    browse->setStateHandler([weak, weakBrowse](ServiceBrowser::State state, int dnsError) {
        auto self = weak.lock();
        if (!self || !self->browser_ || self->browser_ != weakBrowse.lock()) return;
        const bool denied = dnsError == platform::network::dnsPolicyDenied;
        switch (state) {
        case ServiceBrowser::State::ready: self->accessDenied.setIfChanged(false); break;
        case ServiceBrowser::State::waiting:
            if (denied) self->accessDenied.setIfChanged(true);
            break;
        case ServiceBrowser::State::failed:
            if (denied) self->accessDenied.setIfChanged(true); // kept: start() does nothing until stop()
            else self->stop();
            break;
        default: break;
        }
    });
    // Stored before browse->start(), because the handlers ignore any browse that isn't browser_,
    // and a call made during start() would be lost.
    browser_ = browse;
    browse->start();
}

void TVBrowser::stop() {
    if (browser_) browser_->cancel();
    browser_.reset();
    endpoints_.clear();
}

std::vector<TVAddress> TVBrowser::addressesOf(const std::vector<std::string>& records,
                                              const std::optional<std::string>& hostName) {
    std::vector<TVAddress> kept;
    for (const auto& record : records) {
        if (record.size() < smallestRecord) continue;
        sockaddr_storage storage{};
        // Copying into sockaddr_storage gives the bytes the alignment a socket address needs, and
        // the cap keeps an overlong record from running past it.
        const std::size_t n = std::min(record.size(), sizeof storage);
        std::memcpy(&storage, record.data(), n);
        char host[1025] = {};
        // NI_NUMERICHOST yields the address in digits, with no name lookup.
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(n), host, sizeof host,
                          nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        if (auto address = TVAddress::parse(host)) kept.push_back(*address);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TVAddress& a, const TVAddress& b) {
        const bool a6 = a.host().find(':') != std::string::npos, b6 = b.host().find(':') != std::string::npos;
        if (a6 != b6) return !a6;
        return a.host() < b.host();
    });
    if (hostName)
        if (auto named = TVAddress::parse(*hostName);
            named && std::find(kept.begin(), kept.end(), *named) == kept.end())
            kept.push_back(*named);
    return kept;
}

namespace {

// The resolutions of one announcements() call, answered in the order they end.
struct TVResolutions {
    std::vector<BonjourService> services;
    std::vector<std::shared_ptr<ServiceResolver>> resolvers;
    std::vector<bool> answered;
    std::vector<TVAnnouncement> done;
    std::function<void(std::vector<TVAnnouncement>)> resume;

    void answer(std::size_t i, std::vector<TVAddress> addresses) {
        // Each service counts once. The flag is set before the resolver is stopped, so a second
        // answer for the same service, from a callback or cancelAll(), does nothing.
        if (answered[i] || !resume) return;
        answered[i] = true;
        resolvers[i]->stop();
        done.push_back({services[i].name + "@" + services[i].domain, services[i].name, std::move(addresses)});
        if (done.size() == services.size()) {
            // Cleared before the call, so the waiting coroutine is resumed once even if the call
            // leads back here.
            auto r = std::move(resume);
            resume = nullptr;
            r(std::move(done));
        }
    }
    void cancelAll() {
        for (std::size_t i = 0; i < services.size(); ++i) answer(i, {});
    }
};

runtime::Task<std::vector<TVAnnouncement>> resolveAll(std::shared_ptr<platform::network::LocalNetwork> network,
                                                      std::vector<BonjourService> services) {
    // With no services nothing would ever call answer(), and the await below would not end.
    if (services.empty()) co_return std::vector<TVAnnouncement>{};
    if (co_await runtime::isCancelled()) {
        std::vector<TVAnnouncement> none;
        for (const auto& s : services) none.push_back({s.name + "@" + s.domain, s.name, {}});
        co_return none;
    }
    auto state = std::make_shared<TVResolutions>();
    state->services = std::move(services);
    state->answered.assign(state->services.size(), false);
    auto start = [state, network](std::function<void(std::vector<TVAnnouncement>)> resume) {
        state->resume = std::move(resume);
        // All resolvers exist before the first resolve(), so an answer that comes at once finds
        // its own resolver to stop.
        for (const auto& s : state->services) state->resolvers.push_back(ServiceResolver::make(network, s));
        for (std::size_t i = 0; i < state->services.size(); ++i) {
            // The state owns the resolvers, so a strong pointer in their callbacks could keep both
            // alive in a cycle.
            std::weak_ptr<TVResolutions> weak = state;
            state->resolvers[i]->resolve(TVBrowser::resolveLimit, [weak,
                                                                   i](std::optional<ServiceResolver::Resolved> r) {
                auto self = weak.lock();
                if (!self) return;
                self->answer(i, r ? TVBrowser::addressesOf(r->addressRecords, r->hostName) : std::vector<TVAddress>{});
            });
        }
    };
    auto stop = [weak = std::weak_ptr<TVResolutions>(state)] {
        // Cancelling is posted to the main queue rather than done inside the stop call. Services
        // already resolved keep their addresses; the rest answer empty.
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->cancelAll();
        });
    };
    auto awaiter = runtime::awaitCancellable<std::vector<TVAnnouncement>>(start, stop);
    co_return co_await awaiter;
}

} // namespace

runtime::Task<std::vector<TVAnnouncement>> TVBrowser::announcements() {
    std::vector<BonjourService> services;
    // Endpoints can differ yet carry the same service, which would otherwise be announced twice
    // under one id. The list is gathered at the call, so later changes to endpoints_ don't affect
    // it.
    for (const auto& e : endpoints_)
        if (std::find(services.begin(), services.end(), e.service) == services.end()) services.push_back(e.service);
    return resolveAll(network_, std::move(services));
}

} // namespace tv
