#include "Quendal/Shell/WebDesk.h"

#include "Platform/Network/URLSession.h"
#include "QuendalKit/Vennick/ServiceAddress.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "SimulatedWeb/Venue/VenueService.h"

namespace shell {

struct WebDesk::Impl {
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
    std::unique_ptr<simweb::fit::FitService> fit;
    std::shared_ptr<platform::network::URLSession> session;
};

WebDesk::WebDesk() : impl_(std::make_unique<Impl>()) {}
WebDesk::~WebDesk() { stop(); }

bool WebDesk::start(const std::filesystem::path& dataDirectory, std::string& error) {
    if (impl_->web) return true;
    auto web = std::make_unique<simweb::Web>(simweb::Web::Options{dataDirectory / "Simulated Web", {simweb::venue::kHost}, {}});
    if (!web->open(error)) return false;
    try {
        impl_->venue = std::make_unique<simweb::venue::VenueService>(*web);
        impl_->fit = std::make_unique<simweb::fit::FitService>(*web);
    } catch (const std::exception& e) {
        error = std::string("the services' tables: ") + e.what();
        impl_->venue.reset();
        return false;
    }
    if (!web->start(error)) {
        impl_->venue.reset();
        impl_->fit.reset();
        return false;
    }
    platform::network::URLSession::Configuration config;
    config.caFile = web->certificates().caCertificate;
    config.connectTo = web->connectTo();
    impl_->session = std::make_shared<platform::network::URLSession>(config);
    platform::network::installSharedSession(impl_->session);
    impl_->web = std::move(web);
    return true;
}

void WebDesk::stop() {
    if (impl_->session) {
        if (platform::network::sharedSession() == impl_->session) platform::network::installSharedSession(nullptr);
        impl_->session.reset();
    }
    if (impl_->web) impl_->web->stop();
    impl_->venue.reset();
    impl_->fit.reset();
    impl_->web.reset();
}

simweb::Web* WebDesk::web() const { return impl_->web.get(); }
simweb::fit::FitService* WebDesk::fit() const { return impl_->fit.get(); }

}  // namespace shell
