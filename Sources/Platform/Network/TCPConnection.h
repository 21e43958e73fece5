#pragma once
// A TCP connection as the simulated Mac's network offers it: made for a host and a port,
// started, and reporting its states on the main queue. The simulated Mac's network is loopback
// and the simulated LAN: a loopback host (127.0.0.0/8, ::1, "localhost") is dialled at once, a
// host the LAN's name table maps is dialled at its loopback address, anything else is never
// dialled and fails. A refused connection waits (as the platform's does, to try again when the
// network changes) until it is cancelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::network {

class LANNames;

class TCPConnection : public std::enable_shared_from_this<TCPConnection> {
  public:
    enum class State { setup, preparing, waiting, ready, failed, cancelled };

    // `lan`: the names and addresses the simulated LAN maps; none: loopback only.
    static std::shared_ptr<TCPConnection> make(std::string host, std::uint16_t port,
                                               std::shared_ptr<const LANNames> lan = nullptr);
    ~TCPConnection();
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    // Called on the main queue with each new state; none: states go unreported.
    void setStateHandler(std::function<void(State)> handler);
    // Dials (once); the outcome arrives through the handler on a later main-queue turn.
    void start();
    // Closes it; reports cancelled unless it already ended.
    void cancel();
    State state() const { return state_; }
    const std::string& host() const { return host_; }

    // Whether `host` is on loopback.
    static bool isLoopback(const std::string& host);
    // Connections dialled so far in this process (for never-dialled checks).
    static std::uint64_t dialled();

  private:
    TCPConnection(std::string host, std::uint16_t port, std::shared_ptr<const LANNames> lan)
        : host_(std::move(host)), port_(port), lan_(std::move(lan)) {}
    void report(State s);

    std::string host_;
    std::uint16_t port_ = 0;
    std::shared_ptr<const LANNames> lan_;
    int fd_ = -1;
    bool started_ = false;
    bool cancelRequested_ = false;
    State state_ = State::setup;
    std::function<void(State)> handler_;
};

} // namespace platform::network
