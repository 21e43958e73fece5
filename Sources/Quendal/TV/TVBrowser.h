#pragma once
// Finds TVs announcing themselves on the local network, notices when browsing is denied, and
// turns the services seen into announcements with numeric addresses (IPv4 first, each family
// in text order, then the host name). Main queue only.

#include <memory>
#include <set>
#include <vector>

#include "Platform/Network/ServiceBrowser.h"
#include "QuendalKit/TV/TVAddress.h"
#include "Runtime/Published.h"

namespace tv {

class TVBrowser : public runtime::ObservableObject, public std::enable_shared_from_this<TVBrowser> {
  public:
    static constexpr const char* serviceType = "_androidtvremote2._tcp";
    static constexpr const char* serviceDomain = "local.";
    static constexpr double resolveLimit = 2;         // seconds
    static constexpr std::size_t smallestRecord = 16; // bytes of a socket address

    static std::shared_ptr<TVBrowser> make(std::shared_ptr<platform::network::LocalNetwork> network);

    runtime::Published<bool> accessDenied{this, false};

    void start(); // unless a browse is held
    void stop();  // ends the browse and empties the endpoints; accessDenied stays
    bool browsing() const { return static_cast<bool>(browser_); }
    const std::set<platform::network::BrowseEndpoint>& endpoints() const { return endpoints_; }

    // Resolves the services among the current endpoints (each once, whatever the interfaces),
    // in the order their resolutions end. Never fails.
    runtime::Task<std::vector<quendalkit::TVAnnouncement>> announcements();

    // The addresses of one resolution, in the order to try them.
    static std::vector<quendalkit::TVAddress> addressesOf(const std::vector<std::string>& records,
                                                          const std::optional<std::string>& hostName);

  private:
    explicit TVBrowser(std::shared_ptr<platform::network::LocalNetwork> network) : network_(std::move(network)) {}
    std::shared_ptr<platform::network::LocalNetwork> network_;
    std::shared_ptr<platform::network::ServiceBrowser> browser_;
    std::set<platform::network::BrowseEndpoint> endpoints_;
};

} // namespace tv
