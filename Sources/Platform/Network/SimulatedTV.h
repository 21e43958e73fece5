#pragma once
// The demo desk's Android TV: its debugging service on port 5555 of an IPv4 loopback address
// of its own in 127.0.0.0/8 (picked free at start, so parallel tests never collide), the name
// and address it has on the simulated LAN (which the LAN's name table maps to that loopback
// address, see LANNames.h), the
// question it shows when a computer asks to debug it ("Allow", "Always allow", "Don't allow"),
// its network-debugging switch, the companion app installed on it, and faults to inject.
// Our adb stand-in speaks to it (TVWire.h); the desk window drives it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::network {

class SimulatedTV {
  public:
    enum class Fault { none, silent, offline, refuseInstall };
    enum class Answer { allow, alwaysAllow, dontAllow };

    struct State {
        std::string name;
        std::string address;                         // the loopback address it listens on
        std::string hostName;                        // on the LAN: "living-room-tv.local"
        std::string lanAddress;                      // on the LAN, as its network settings show it
        bool debugging = true;                       // network (USB) debugging switched on
        std::optional<std::string> question;         // the computer's key fingerprint while the question shows
        std::optional<std::string> installedVersion; // the companion app's version, once installed
        Fault fault = Fault::none;
        bool operator==(const State&) const = default;
    };

    // Starts listening; nothing when no loopback address could be bound. Its host name is made
    // from `name` ("Living Room TV" is "living-room-tv.local").
    static std::shared_ptr<SimulatedTV> start(std::string name = "Living Room TV",
                                              std::string lanAddress = "192.168.1.37");
    ~SimulatedTV();
    SimulatedTV(const SimulatedTV&) = delete;
    SimulatedTV& operator=(const SimulatedTV&) = delete;

    State state() const;
    std::string address() const;
    // Switching debugging off closes the port (connections are refused) and forgets the
    // computers allowed once; "Always allow" ones stay allowed.
    void setDebugging(bool on);
    // Answers the question showing (nothing when none shows).
    void answer(Answer answer);
    void setFault(Fault fault);
    // Called after every change, on the TV's own threads or the caller's.
    void setOnChange(std::function<void()> onChange);
    // Ends every connection and closes the port for good.
    void stop();

    struct Impl;

  private:
    explicit SimulatedTV(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::network
