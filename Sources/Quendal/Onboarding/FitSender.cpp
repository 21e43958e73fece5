/*
 * Posts a JSON body to the service and reduces the outcome to true or false. The static entry
 * point resolves the address and checks the session first, then builds a short-lived sender and
 * waits for its post, so either one missing ends in false without a request.
 */
#include "Quendal/Onboarding/FitSender.h"

#include "Platform/Network/URLSession.h"
#include "Quendal/Seams/AppInfo.h"
#include "Support/Required.h"

namespace onboarding {

FitSender::FitSender(quendalkit::ServiceAddress server, double timeout,
                     std::shared_ptr<platform::network::URLSession> session)
    : server_(std::move(server)), timeout_(timeout),
      session_(support::requireService(std::move(session), "FitSender", "URL session")) {}

std::string FitSender::url() const { return server_.url("api/fit", {}); }

runtime::Task<bool> FitSender::post(std::string data) const {
    platform::network::URLRequest request;
    request.method = "POST";
    request.url = url();
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(data);
    request.idleTimeout = timeout_;
    auto result = co_await session_->data(std::move(request));
    // The result is tested before its status is read, since there may be no answer at all. A 204
    // gives true, a 304 or a 500 gives false.
    co_return result && result->status >= 200 && result->status <= 299;
}

runtime::Task<bool> FitSender::send(std::optional<std::string> serviceURL,
                                    std::shared_ptr<platform::network::URLSession> session, std::string data) {
    // The address was checked at launch; one that cannot be formed sends nothing.
    auto server = quendalkit::ServiceAddress::parse(
        quendalkit::ServiceAddress::configuredText(serviceURL, seams::AppInfo::serviceURL));
    if (!server) co_return false;
    // Without a session (the outside services did not start) nothing can be sent.
    if (!session) co_return false;
    // The sender lives in this coroutine's frame and post() reads its members, so the post must be
    // awaited here; handing its task back unawaited would leave it with a destroyed sender.
    const FitSender sender(*server, idleTimeout, std::move(session));
    co_return co_await sender.post(std::move(data));
}

} // namespace onboarding
