#pragma once
// Service announcements on the simulated Mac's local network: what the LAN announces (each
// service seen on one or more interfaces, with the address records and host name it resolves
// to), whether this app may browse it (the local-network grant), a browser reporting result
// sets and states on the main queue, and a resolver for one service. Denied, a browser waits
// with the policy-denied DNS code and sees nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::network {

inline constexpr int dnsPolicyDenied = -65570;

struct BonjourService {
    std::string name, type, domain; // type as "_x._tcp", domain as "local."
    bool operator==(const BonjourService&) const = default;
    auto operator<=>(const BonjourService&) const = default;
};

// One result of a browse: a service endpoint as seen on one interface.
struct BrowseEndpoint {
    BonjourService service;
    std::string interfaceName;
    bool operator==(const BrowseEndpoint&) const = default;
    auto operator<=>(const BrowseEndpoint&) const = default;
};

class LocalNetwork {
  public:
    struct Announcement {
        BonjourService service;
        std::vector<std::string> interfaces = {"en0"};
        std::vector<std::string> addressRecords; // socket-address records, as raw bytes
        std::optional<std::string> hostName;
        bool resolves = true; // false: resolution never answers
    };

    static std::shared_ptr<LocalNetwork> make();

    void announce(Announcement a); // replaces one of the same service
    void setAccessGranted(bool granted);
    bool accessGranted() const;
    std::optional<Announcement> find(const BonjourService& s) const;
    std::vector<Announcement> announcements() const;

    // Socket-address records for numeric addresses (for building announcements).
    static std::string recordIPv4(const std::string& address);
    static std::string recordIPv6(const std::string& address);

    // Called on every change (main queue use only).
    std::uint64_t observe(std::function<void()> changed);
    void unobserve(std::uint64_t token);

  private:
    LocalNetwork() = default;
    void changed();
    std::vector<Announcement> announcements_;
    bool granted_ = true;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
    std::uint64_t next_ = 1;
};

class ServiceBrowser : public std::enable_shared_from_this<ServiceBrowser> {
  public:
    enum class State { setup, ready, waiting, failed, cancelled };

    static std::shared_ptr<ServiceBrowser> make(std::shared_ptr<LocalNetwork> network, std::string type,
                                                std::string domain);
    ~ServiceBrowser();

    void setResultsHandler(std::function<void(std::vector<BrowseEndpoint>)> handler);
    // `dnsError` is 0 when the state carries none.
    void setStateHandler(std::function<void(State, int dnsError)> handler);
    void start();  // reports on later main-queue turns, and again on every change of the LAN
    void cancel(); // reports cancelled; nothing after

  private:
    ServiceBrowser() = default;
    void refresh();
    std::shared_ptr<LocalNetwork> network_;
    std::string type_, domain_;
    std::function<void(std::vector<BrowseEndpoint>)> results_;
    std::function<void(State, int)> state_;
    std::uint64_t token_ = 0;
    bool started_ = false, cancelled_ = false;
    std::optional<bool> lastGranted_;
};

class ServiceResolver : public std::enable_shared_from_this<ServiceResolver> {
  public:
    struct Resolved {
        std::vector<std::string> addressRecords;
        std::optional<std::string> hostName;
    };
    static std::shared_ptr<ServiceResolver> make(std::shared_ptr<LocalNetwork> network, BonjourService service);

    // Answers once on the main queue: the records, or nothing when the service does not
    // resolve within `timeout` seconds (or is not announced, or browsing is denied).
    void resolve(double timeout, std::function<void(std::optional<Resolved>)> done);
    void stop(); // no answer after this

  private:
    ServiceResolver() = default;
    std::shared_ptr<LocalNetwork> network_;
    BonjourService service_;
    std::function<void(std::optional<Resolved>)> done_;
};

} // namespace platform::network
