#pragma once
// Lets rules use the buttons of Logitech mice and keyboards. On its own serial queue
// ("gg.varn.quendal.logi") the hub finds HID++ devices every 5 seconds, learns each device's
// name, protocol version and controls, diverts the controls the application asks for, and
// reports presses and releases of diverted controls and changes of the device list through two
// callbacks, both called on the hub's queue (the owner moves the work to its own queue).
//
//   hub.onDevices = [](const std::vector<LogiDevice>& list) { ... };
//   hub.onButton = [](const std::string& device, std::uint16_t cid, bool down) { ... };
//   hub.start();
//   hub.setDiverted({0x00C3, 0x00C4});
//   hub.stopAndWait();   // releases every control it diverted, closes its channels
//
// Everything the hub diverts it releases again when it stops; a press it reported is always
// followed by a release, also when the device goes away or the hub stops while it is held.

#include "LogitechCore/HubTiming.h"
#include "LogitechCore/Reprog.h"
#include "Platform/HID/HIDService.h"
#include "Runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace logitechcore {

// One connected Logitech device as the hub reports it.
struct LogiDevice {
    std::string id;                        // product ID of its interface, ":", device index (both decimal)
    std::string name;                      // read from the device, or "Logitech device"
    std::string protocolVersion;           // the ping reply's two version bytes in decimal, joined by "."
    std::vector<Reprog::Control> controls; // in table order
    bool operator==(const LogiDevice&) const = default;
};

class LogitechHub {
  public:
    using DevicesCallback = std::function<void(const std::vector<LogiDevice>&)>;
    using ButtonCallback = std::function<void(const std::string& device, std::uint16_t cid, bool down)>;

    static constexpr const char* queueLabel = "gg.varn.quendal.logi";
    static constexpr const char* defaultName = "Logitech device";

    // An idle hub (no queue yet) over `hid` (required).
    explicit LogitechHub(std::shared_ptr<platform::hid::HIDService> hid);
    // Stops the hub if it runs; its stop work still finishes on the hub's queue.
    ~LogitechHub();
    LogitechHub(const LogitechHub&) = delete;
    LogitechHub& operator=(const LogitechHub&) = delete;

    // Set before start(); a running hub keeps the ones it started with.
    DevicesCallback onDevices; // the device list, sorted by id, whenever the set of ids changes
    ButtonCallback onButton;

    bool isRunning() const;
    // Starts scanning (the first scan 0.1 s later, then every 5 s); nothing when running. A hub
    // restarted before its last stop finished waits for that stop work before it scans.
    void start();
    // Stops: releases every diverted control, closes the channels. Returns at once; `stopped`
    // is called (on the hub's queue) when the stop work is done. On a hub that is not running
    // `stopped` is called at once.
    void stop(std::function<void()> stopped = {});
    // stop(), then waits at most `limit` for the stop work; whether it finished. For callers
    // on another thread (quitting). Under the test runtime the wait runs the hub's queue in
    // virtual time; on the hub's own queue it does not wait.
    bool stopAndWait(runtime::Duration limit = HubTiming::stopWait);
    // Replaces the set of control IDs to divert on every device and brings the devices in line
    // on the hub's queue; returns at once. A hub that is not running only keeps the set.
    void setDiverted(std::set<std::uint16_t> cids);
    std::set<std::uint16_t> wanted() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace logitechcore
