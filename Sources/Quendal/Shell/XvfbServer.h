#pragma once
// A virtual X display for a machine without one: starts `Xvfb` on a free display number,
// waits until it accepts clients and stops it (and waits for it) when destroyed.

#include <string>
#include <sys/types.h>

namespace shell {

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server with one screen of the size given; on success `display()` is its name
    // (":99") and DISPLAY is set to it.
    bool start(std::string* error, int width = 1440, int height = 900);
    void stop();
    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

    // True when no display is set and Qt was not told which platform to use.
    static bool needed();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace shell
