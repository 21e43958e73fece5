#pragma once
// The simulated web beside the demo desk: started on a free loopback port before the shell's
// start-up steps, in "Simulated Web" in the data folder, with the sharing venue and the
// fit-report service on it; the app's URL session is installed to trust its authority and
// reach its hosts there. Stopped at quit, leaving no thread behind.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace simweb {
class Web;
namespace fit {
class FitService;
}
namespace vendor {
class VendorService;
}
namespace venue {
class VenueService;
}
} // namespace simweb

namespace platform::network {
class URLSession;
}

namespace shell {

class WebDesk {
  public:
    WebDesk();
    ~WebDesk(); // stop()
    WebDesk(const WebDesk&) = delete;
    WebDesk& operator=(const WebDesk&) = delete;

    static constexpr const char* tvVersion = "1.4.0"; // the companion TV app's current release

    // False with `error` when the web cannot start (the app then runs without its services).
    // With the simulated Mac's disk, the tools vendor's host serves our adb signed by its vendor.
    // The TV release's package is named at the services' base address (`serviceURL` when given).
    bool start(const std::filesystem::path& dataDirectory, std::string& error,
               const std::filesystem::path& macRoot = {}, const std::optional<std::string>& serviceURL = std::nullopt);
    // Removes the app's URL session (ending its transfers and thread) and stops the server.
    void stop();
    simweb::Web* web() const;
    // The app's URL session to the web (none before start and after stop).
    std::shared_ptr<platform::network::URLSession> session() const;
    simweb::venue::VenueService* venue() const;    // the sharing venue (the desk plays its other people)
    simweb::fit::FitService* fit() const;          // the fit-report service (tests read what it kept)
    simweb::vendor::VendorService* vendor() const; // the tools vendor (the desk sets its faults)
    // The web that runs now, none when none does.
    static WebDesk* running();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace shell
