#pragma once
// The simulated web's handlers as a venue transport, with no network between: for tests that
// run the client in virtual time. Faults apply as over the network; those that leave no reply
// (silent, dropped, a bad certificate) fail as a network error.

#include <memory>

#include "QuendalKit/Vennick/ServiceAddress.h"
#include "QuendalKit/Vennick/ShelfTransport.h"
#include "SimulatedWeb/Server/Web.h"

namespace simweb {

class InProcessShelfTransport final : public quendalkit::ShelfTransport {
  public:
    InProcessShelfTransport(Web& web, quendalkit::ServiceAddress server) : web_(web), server_(std::move(server)) {}

    runtime::Task<quendalkit::ShelfExchange> send(quendalkit::ShelfRequest request) override;
    std::string host() const override { return server_.host; }

  private:
    Web& web_;
    quendalkit::ServiceAddress server_;
};

} // namespace simweb
