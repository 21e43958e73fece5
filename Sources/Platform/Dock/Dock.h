#pragma once
// The Dock of the simulated Mac, reached the way the platform offers it: a notification
// function looked up at run time in a system library, which may be missing on a given system.
// The simulated Dock takes the notifications it knows ("com.apple.expose.awake",
// "com.apple.expose.front.awake", "com.apple.showdesktop.awake") and records them.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dock {

// The looked-up function: a notification name and a flag word; returns 0 when taken.
using NotificationFunction = std::function<int(std::string_view name, int flags)>;

class Dock {
  public:
    virtual ~Dock() = default;
    // Opens the library (lazily, once) and looks the function up; empty when the library does
    // not open or the symbol is not found.
    virtual NotificationFunction lookupNotificationFunction() = 0;
};

class SimulatedDock final : public Dock, public std::enable_shared_from_this<SimulatedDock> {
  public:
    static std::shared_ptr<SimulatedDock> make();
    NotificationFunction lookupNotificationFunction() override;

    // Whether the system has the function (a newer system may have dropped it).
    void setAvailable(bool available);
    // The notifications taken, in order, and the number of look-ups.
    std::vector<std::string> received() const;
    std::size_t lookups() const;

  private:
    SimulatedDock() = default;
    mutable std::mutex lock_;
    bool available_ = true;
    std::vector<std::string> received_;
    std::size_t lookups_ = 0;
};

// The process's Dock (a simulated one unless another was installed).
std::shared_ptr<Dock> sharedDock();
// Installs `dock` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<Dock> installSharedDock(std::shared_ptr<Dock> dock);

} // namespace platform::dock
