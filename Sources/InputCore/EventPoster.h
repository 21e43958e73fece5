#pragma once
// Carries out the remap engine's emits: synthesises key, modifier, mouse-button, media-key and
// typed-text events and posts them at the HID level, and performs the non-event outputs (an
// application command, opening an application or an address, running a command line). Every
// posted event carries the marker QUEN in its user-data field, so the application's own event
// tap lets it through instead of remapping it again.

#include "InputCore/RemapEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::events {
class EventSystem;
struct EventSource;
} // namespace platform::events

namespace platform::processes {
class ProcessRunner;
}

namespace inputcore {

class InputHost;

class EventPoster {
  public:
    // "QUEN" read as a big-endian 32-bit number.
    static constexpr std::int64_t marker = 0x5155454E;
    static constexpr const char* shellPath = "/bin/zsh";

    // Posts into `events` and runs command lines through `processes` (both required). Without a
    // host, applications and addresses are not opened.
    EventPoster(std::shared_ptr<platform::events::EventSystem> events, std::shared_ptr<InputHost> host,
                std::shared_ptr<platform::processes::ProcessRunner> processes);
    ~EventPoster();
    EventPoster(const EventPoster&) = delete;
    EventPoster& operator=(const EventPoster&) = delete;

    // Receives the id of every command emit, on the posting thread; it should hand the id to
    // the main queue. Safe to change while another thread posts.
    void setOnCommand(std::function<void(const std::string& id)> handler);

    // Performs the emits in order on the calling thread. Opening applications and addresses
    // is handed to the main queue.
    void post(const std::vector<Emit>& emits);

    // Whether the event source could be made (events are made without one otherwise).
    bool hasSource() const;

  private:
    struct Visitor;

    std::shared_ptr<platform::events::EventSystem> events_;
    std::shared_ptr<InputHost> host_;
    std::shared_ptr<platform::processes::ProcessRunner> processes_;
    std::unique_ptr<platform::events::EventSource> source_;
    mutable std::mutex commandLock_;
    std::function<void(const std::string&)> onCommand_;
};

// Whether `text` is an address that can be opened: a scheme, then characters allowed in an
// address (no spaces, controls or unescaped delimiters), percent escapes well formed.
bool isOpenableAddress(const std::string& text);

} // namespace inputcore
