/*
 * Sends one venue request over the URL session and folds the outcome into an exchange result. Path
 * and query become an address through the service address, a body brings its content type along,
 * and the coroutine waits for the session. Any HTTP status comes back as a response, so callers
 * must check it themselves. A null session or a failed exchange becomes a transport error.
 */
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"

#include "Platform/Network/URLSession.h"

namespace quendalkit {

using platform::network::URLErrorCode;

URLSessionShelfTransport::URLSessionShelfTransport(ServiceAddress server, double timeout,
                                                   std::shared_ptr<platform::network::URLSession> session)
    : server_(std::move(server)), timeout_(timeout), session_(std::move(session)) {}

runtime::Task<ShelfExchange> URLSessionShelfTransport::send(ShelfRequest request) {
    const auto& session = session_;
    if (!session) co_return std::unexpected(ShelfTransportError{ShelfTransportError::Kind::network, "no URL session"});
    platform::network::URLRequest r;
    r.method = request.method;
    r.url = server_.url(request.path, request.query);
    if (request.body) {
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = std::move(request.body);
    }
    r.idleTimeout = timeout_;
    auto result = co_await session->data(std::move(r));
    if (!result) {
        switch (result.error().code) {
        case URLErrorCode::cancelled:
            co_return std::unexpected(
                ShelfTransportError{ShelfTransportError::Kind::cancelled, result.error().message});
        case URLErrorCode::bodyTooLarge:
            co_return std::unexpected(ShelfTransportError{ShelfTransportError::Kind::tooLarge, result.error().message});
        // Every code other than a cancel and an oversized body reads as no reply, so a newly added
        // code lands here too.
        default:
            co_return std::unexpected(ShelfTransportError{ShelfTransportError::Kind::network, result.error().message});
        }
    }
    co_return ShelfResponse{result->status, std::move(result->body)};
}

} // namespace quendalkit
