#pragma once
// Sends a fit report (or any report body, such as the take flow's) to the service: a POST to
// "api/fit" under the service's base address, with "Content-Type: application/json" and no
// other header or credential, over the app's URL session. Only a 2xx answer counts as sent; a
// 3xx is an answer like any other and is not followed. Nothing is retried.

#include "QuendalKit/Vennick/ServiceAddress.h"
#include "Runtime/Task.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::network {
class URLSession;
}

namespace onboarding {

class FitSender {
  public:
    // No data for this long ends the request.
    static constexpr double idleTimeout = 8;

    // Sends through `session` (required).
    FitSender(quendalkit::ServiceAddress server, double timeout,
              std::shared_ptr<platform::network::URLSession> session);

    // True when the service answered with a status from 200 to 299; false for any other
    // status and when no answer came (no network, time-out, cancelled).
    runtime::Task<bool> post(std::string data) const;

    // To the app's configured service address, through `session`. Main queue.
    static runtime::Task<bool> send(std::optional<std::string> serviceURL,
                                    std::shared_ptr<platform::network::URLSession> session, std::string data);

    // The request's address: the base address with "api/fit" appended.
    std::string url() const;

  private:
    quendalkit::ServiceAddress server_;
    double timeout_;
    std::shared_ptr<platform::network::URLSession> session_;
};

} // namespace onboarding
