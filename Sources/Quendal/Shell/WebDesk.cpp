/*
 * Runs a local web server that stands in for the app's online services and points the app's shared
 * URL session at it. start() opens the server, builds the services on it, mounts the TV release
 * and begins serving. After that the session is made from the server's CA certificate and
 * connection map and installed as the shared one. stop() takes the session away first, then stops
 * the server and drops the services, and the destructor calls it. A static pointer names the desk
 * that started last, until that desk stops.
 */
#include "Quendal/Shell/WebDesk.h"

#include "Platform/Network/URLSession.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/TVDesk.h"
#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "QuendalKit/Vennick/ServiceAddress.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Vendor/VendorService.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Digest.h"
#include "Support/JSONValue.h"

namespace shell {

namespace {

// The companion TV app's current release on the service host: the document and its package.
void mountTVRelease(simweb::Web& web, const std::optional<std::string>& serviceURL) {
    const std::string version = WebDesk::tvVersion;
    const std::string file = "norvane-tv-" + version + ".apk";
    const std::string package = "PK\x03\x04 norvane-tv\nversionName=" + version + "\n" + std::string(48 * 1024, 'n');
    std::string base = quendalkit::ServiceAddress::configuredText(serviceURL, seams::AppInfo::serviceURL);
    if (!base.ends_with('/')) base += '/';
    // The digest and size are taken from the very string served below, so a change to the package
    // carries into the document by itself.
    const std::string latest = support::json::encoded(
        support::JSONValue(support::JSONObject::fromMembers({
            {"product", support::JSONValue("norvane-tv")},
            {"versionName", support::JSONValue(version)},
            {"url", support::JSONValue(base + "tv/" + file)},
            {"sha256", support::JSONValue(support::hexDigest(support::DigestAlgorithm::sha256, package))},
            {"size", support::JSONValue(static_cast<long long>(package.size()))},
        })),
        false);
    // Both handlers hold their text by value, because they are called after this function's locals
    // are gone.
    web.mount(simweb::venue::kHost, "/tv/latest.json",
              [latest](const simweb::WebRequest&) { return simweb::WebReply(200, latest); });
    web.mount(simweb::venue::kHost, "/tv/" + file, [package](const simweb::WebRequest&) {
        return simweb::WebReply(200, package, "application/vnd.android.package-archive");
    });
}

} // namespace

struct WebDesk::Impl {
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
    std::unique_ptr<simweb::fit::FitService> fit;
    std::unique_ptr<simweb::vendor::VendorService> vendor;
    std::shared_ptr<platform::network::URLSession> session;
};

WebDesk::WebDesk() : impl_(std::make_unique<Impl>()) {}
WebDesk::~WebDesk() { stop(); }

namespace {
WebDesk*& runningWebDesk() {
    static WebDesk* running = nullptr;
    return running;
}
} // namespace

WebDesk* WebDesk::running() { return runningWebDesk(); }

bool WebDesk::start(const std::filesystem::path& dataDirectory, std::string& error,
                    const std::filesystem::path& macRoot, const std::optional<std::string>& serviceURL) {
    // A set impl_->web means started: a second call succeeds at once and ignores its arguments.
    if (impl_->web) return true;
    // The web stays in a local until everything has worked, so a failed start leaves impl_->web
    // null and start() can be tried again.
    auto web = std::make_unique<simweb::Web>(
        simweb::Web::Options{dataDirectory / "Simulated Web", {simweb::venue::kHost, seams::AppInfo::toolsHost}, {}});
    if (!web->open(error)) return false;
    try {
        impl_->venue = std::make_unique<simweb::venue::VenueService>(*web);
        impl_->fit = std::make_unique<simweb::fit::FitService>(*web);
        mountTVRelease(*web, serviceURL);
        platform::security::CodeSigningFiles signing;
        // The vendor service is optional. With no Mac disk, or when signing fails, the start goes
        // on without it, the reason in `why` is dropped and vendor() stays null.
        if (std::string why; !macRoot.empty() && TVDesk::signing(macRoot, signing, why))
            impl_->vendor = std::make_unique<simweb::vendor::VendorService>(
                *web,
                simweb::vendor::VendorService::Options{TVDesk::adbTool(), signing.vendor, seams::AppInfo::toolsHost});
    } catch (const std::exception& e) {
        error = std::string("the services' tables: ") + e.what();
        // The services were built on the local web, so they go before the return destroys it.
        impl_->venue.reset();
        impl_->fit.reset();
        impl_->vendor.reset();
        return false;
    }
    if (!web->start(error)) {
        impl_->venue.reset();
        impl_->fit.reset();
        impl_->vendor.reset();
        return false;
    }
    platform::network::URLSession::Configuration config;
    config.caFile = web->certificates().caCertificate;
    config.connectTo = web->connectTo();
    impl_->session = std::make_shared<platform::network::URLSession>(config);
    platform::network::installSharedSession(impl_->session);
    impl_->web = std::move(web);
    runningWebDesk() = this;
    return true;
}

void WebDesk::stop() {
    // Another desk may have started since, and its entry must stay. The shared session below is
    // compared for the same reason.
    if (runningWebDesk() == this) runningWebDesk() = nullptr;
    if (impl_->session) {
        if (platform::network::sharedSession() == impl_->session) platform::network::installSharedSession(nullptr);
        impl_->session.reset();
    }
    // The server stops while the services still exist, and the web is destroyed after them. On a
    // desk that never started, or has already stopped, these steps do nothing.
    if (impl_->web) impl_->web->stop();
    impl_->venue.reset();
    impl_->fit.reset();
    impl_->vendor.reset();
    impl_->web.reset();
}

simweb::Web* WebDesk::web() const { return impl_->web.get(); }
std::shared_ptr<platform::network::URLSession> WebDesk::session() const { return impl_->session; }
simweb::venue::VenueService* WebDesk::venue() const { return impl_->venue.get(); }
simweb::fit::FitService* WebDesk::fit() const { return impl_->fit.get(); }
simweb::vendor::VendorService* WebDesk::vendor() const { return impl_->vendor.get(); }

} // namespace shell
