/*
 * Turns key-downs into edits of texts kept per process and window. receive() finds the front
 * application, works out either a piece of text to add or an erase, and applies it to the entry
 * that typingWindow() picks; text() picks its entry by the same route, so it reads what typing
 * would edit at that moment. Workspace, window server, layout and pasteboard are all asked before
 * the lock is taken, which therefore covers only the map of texts.
 */
#include "Platform/Accessibility/AppTyping.h"

#include "Platform/Events/SystemEvent.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Support/Unicode.h"

namespace platform::accessibility {

namespace ev = platform::events;
namespace kb = platform::keyboard;

namespace {

constexpr std::uint16_t kReturn = 36, kTab = 48, kDelete = 51, kEnter = 76, kV = 9;

// Drops the last UTF-8 character.
void dropLastCharacter(std::string& s) {
    // Pops continuation bytes (10xxxxxx) until a byte that is not one has gone too: from 61 C3 A9
    // the A9 goes, then C3 ends the loop and 61 stays.
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) return;
    }
}

// Keeps the last `max` bytes, starting at a character.
void keepTail(std::string& s, std::size_t max) {
    if (s.size() <= max) return;
    // The cut may fall inside a character, so it moves forward past continuation bytes; the result
    // can be a little shorter than `max`, never longer.
    std::size_t from = s.size() - max;
    while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
    s.erase(0, from);
}

// Typed characters only: no control characters (the layout gives some for Escape and the like).
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return !s.empty();
}

} // namespace

AppTyping::AppTyping(std::shared_ptr<workspace::Workspace> workspace, std::shared_ptr<SimulatedWindowServer> windows,
                     std::shared_ptr<pasteboard::SimulatedPasteboard> pasteboard,
                     std::shared_ptr<keyboard::InputSources> inputSources)
    : workspace_(std::move(workspace)), windows_(std::move(windows)), pasteboard_(std::move(pasteboard)),
      inputSources_(std::move(inputSources)) {}

std::optional<std::uint64_t> AppTyping::typingWindow(pid_t pid) const {
    if (!windows_) return std::nullopt;
    if (auto focused = windows_->focusedWindow(pid)) return focused;
    // The list comes front first, so the first match is the application's frontmost listed window.
    for (const auto& w : windows_->windowList({true, true}))
        if (w.ownerPID == pid) return w.number;
    return std::nullopt;
}

void AppTyping::receive(const ev::SystemEvent& event) {
    if (event.type != ev::SystemEventType::keyDown || !workspace_) return;
    const auto front = workspace_->frontmostApplication();
    if (!front) return;
    const auto code = static_cast<std::uint16_t>(event.integerField(ev::EventField::keyboardKeycode));
    namespace f = ev::EventFlags;
    std::string typed;
    bool erase = false;
    if (event.flags & (f::command | f::control)) {
        // Command-V pastes; the V key is found by what it types, so any layout pastes.
        const bool v =
            (inputSources_ && kb::typedCharacters(*inputSources_, code, 0) == "v") || (!inputSources_ && code == kV);
        if (!(event.flags & f::command) || (event.flags & f::control) || !v || !pasteboard_) return;
        // A pasteboard without text gives an empty string, which the check below turns into no
        // edit.
        typed = pasteboard_->textForOtherApp().value_or(std::string());
    } else if (code == kReturn || code == kEnter) {
        typed = "\n";
    } else if (code == kTab) {
        typed = "\t";
    } else if (code == kDelete) {
        erase = true;
    } else if (!event.unicodeString.empty()) {
        // Tested after the special keys, so a Return that carries text still types a line break.
        typed = support::unicode::fromUTF16(event.unicodeString);
    } else if (inputSources_) {
        std::uint32_t state = 0;
        if (event.flags & f::shift) state |= kb::kModifierStateShift;
        if (event.flags & f::alternate) state |= kb::kModifierStateOption;
        if (event.flags & f::alphaShift) state |= kb::kModifierStateCapsLock;
        typed = kb::typedCharacters(*inputSources_, code, state);
        if (!printable(typed)) return;
    }
    if (typed.empty() && !erase) return;
    // Without a window the text is kept under number 0, and text() falls back to the same key.
    const auto window = typingWindow(front->pid).value_or(0);
    std::lock_guard guard(lock_);
    auto& text = texts_[{front->pid, window}];
    if (erase) dropLastCharacter(text);
    else text += typed;
    keepTail(text, maxLength);
}

std::string AppTyping::text(pid_t pid) const {
    const auto window = typingWindow(pid).value_or(0);
    std::lock_guard guard(lock_);
    auto it = texts_.find({pid, window});
    // Looked up with find(), so asking about an untouched window adds no entry.
    return it == texts_.end() ? std::string() : it->second;
}

} // namespace platform::accessibility
