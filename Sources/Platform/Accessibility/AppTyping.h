#pragma once
// What the simulated Mac's other applications do with the keys that reach them: each window
// holds a text, as a document window does, and a key-down that reaches the front application
// edits the text of its focused window (its front window when none has the focus):
// - a key types what it types under the selected keyboard layout with Shift, Option and Caps
//   Lock as held, or the text a posted event carries; Return and keypad Enter type a line
//   break, Tab a tab;
// - Delete takes the last character back;
// - Command-V pastes the pasteboard's text; other Command and Control chords, Escape, the
//   arrows and the function keys change nothing.
// Key-ups and modifier changes change nothing. Thread-safe.
//
//     typing->receive(event);           // as the event system hands over what reached the front app
//     typing->text(quillpadPID);        // "Hello\n"

#include "Platform/Accessibility/SimulatedWindowServer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::events {
class SystemEvent;
}
namespace platform::keyboard {
class InputSources;
}
namespace platform::pasteboard {
class SimulatedPasteboard;
}
namespace platform::workspace {
class Workspace;
}

namespace platform::accessibility {

class AppTyping {
  public:
    AppTyping(std::shared_ptr<workspace::Workspace> workspace, std::shared_ptr<SimulatedWindowServer> windows,
              std::shared_ptr<pasteboard::SimulatedPasteboard> pasteboard,
              std::shared_ptr<keyboard::InputSources> inputSources);

    // A keyboard event that reached the front application.
    void receive(const events::SystemEvent& event);
    // The text of the window that typing into the application edits now; empty before anything
    // was typed into it.
    std::string text(pid_t pid) const;

    // A window keeps the last 4000 bytes typed into it, cut at a character.
    static constexpr std::size_t maxLength = 4000;

  private:
    std::optional<std::uint64_t> typingWindow(pid_t pid) const;

    std::shared_ptr<workspace::Workspace> workspace_;
    std::shared_ptr<SimulatedWindowServer> windows_;
    std::shared_ptr<pasteboard::SimulatedPasteboard> pasteboard_;
    std::shared_ptr<keyboard::InputSources> inputSources_;
    mutable std::mutex lock_;
    std::map<std::pair<pid_t, std::uint64_t>, std::string> texts_;
};

} // namespace platform::accessibility
