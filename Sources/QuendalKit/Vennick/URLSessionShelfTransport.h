#pragma once
// The real venue transport: each request over the app's URL session, with the per-request idle
// limit. A body sets "Content-Type: application/json"; no other header is set.

#include <memory>

#include "QuendalKit/Vennick/ServiceAddress.h"
#include "QuendalKit/Vennick/ShelfTransport.h"

namespace platform::network {
class URLSession;
}

namespace quendalkit {

class URLSessionShelfTransport final : public ShelfTransport {
  public:
    // `session`: the session its requests go through; null (a run with no web): each send
    // answers a network error, "no URL session".
    URLSessionShelfTransport(ServiceAddress server, double timeout,
                             std::shared_ptr<platform::network::URLSession> session);

    runtime::Task<ShelfExchange> send(ShelfRequest request) override;
    std::string host() const override { return server_.host; }
    const ServiceAddress& server() const { return server_; }

  private:
    ServiceAddress server_;
    double timeout_;
    std::shared_ptr<platform::network::URLSession> session_;
};

} // namespace quendalkit
