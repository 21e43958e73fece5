/*
 * Turns a shelf request into the web request a server would receive, lets the web's handlers
 * answer it directly, and maps a missing or oversized reply to a transport error.
 */
#include "SimulatedWeb/Venue/InProcessShelfTransport.h"

namespace simweb {

runtime::Task<quendalkit::ShelfExchange> InProcessShelfTransport::send(quendalkit::ShelfRequest request) {
    // The address as the network transport would build it, split again as the server sees it.
    const std::string url = server_.url(request.path, request.query);
    // The search starts after the 8 characters of the scheme, so the slash found begins the path,
    // not the host.
    const std::string afterHost = url.substr(url.find('/', std::string("https://").size()));
    WebRequest r;
    r.method = request.method;
    r.host = server_.host;
    const auto q = afterHost.find('?');
    r.path = afterHost.substr(0, q);
    if (q != std::string::npos) r.rawQuery = afterHost.substr(q + 1);
    if (request.body) {
        r.headers.emplace_back("content-type", "application/json");
        r.body = std::move(*request.body);
    }
    auto reply = web_.handle(r);
    if (!reply)
        co_return std::unexpected(
            quendalkit::ShelfTransportError{quendalkit::ShelfTransportError::Kind::network, "no reply"});
    // The cap is 8 MiB, 8,388,608 bytes; a body of exactly that size passes.
    if (reply->body.size() > (8u << 20))
        co_return std::unexpected(
            quendalkit::ShelfTransportError{quendalkit::ShelfTransportError::Kind::tooLarge, "over the cap"});
    co_return quendalkit::ShelfResponse{reply->status, std::move(reply->body)};
}

} // namespace simweb
