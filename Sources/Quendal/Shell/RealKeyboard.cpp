/*
 * Replays each key typed into a window on a simulated keyboard and compares what comes back with
 * what went in. type() has catchUp() align the modifiers, sends the key, then drains the inbox
 * that the keyboard's sink fills. A single matching arrival lets the window keep its own event;
 * otherwise keyWindowEvent() turns the arrivals into replacements. catchUp() empties the inbox, so
 * it has to run before the key goes in.
 */
#include "Quendal/Shell/RealKeyboard.h"

#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Keyboard/InputSources.h"
#include "Support/Unicode.h"

namespace shell {

namespace ev = platform::events;
namespace kb = platform::keyboard;

// What reached the key window while one key went in. Filled on the delivering thread; the key's
// injection returns only once everything it caused has been delivered.
struct RealKeyboard::Inbox {
    std::mutex lock;
    std::vector<ev::SystemEvent> events;

    void add(const ev::SystemEvent& e) {
        std::lock_guard guard(lock);
        events.push_back(e);
    }
    std::vector<ev::SystemEvent> take() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
};

namespace {

// Each modifier's flag and its left and right keys.
struct ModifierKeys {
    std::uint64_t flag;
    std::uint16_t left, right;
};
constexpr ModifierKeys kModifiers[] = {
    {ev::EventFlags::shift, 56, 60},
    {ev::EventFlags::control, 59, 62},
    {ev::EventFlags::alternate, 58, 61},
    {ev::EventFlags::command, 55, 54},
};
// Caps Lock is not among these, so it is neither caught up with nor compared in type().
constexpr std::uint64_t kMainFlags =
    ev::EventFlags::shift | ev::EventFlags::control | ev::EventFlags::alternate | ev::EventFlags::command;

std::uint64_t flagOfModifierKey(std::uint16_t code) {
    for (const auto& m : kModifiers)
        if (code == m.left || code == m.right) return m.flag;
    return 0;
}

} // namespace

RealKeyboard::RealKeyboard(std::shared_ptr<ev::SimulatedEventSystem> events, std::shared_ptr<kb::InputSources> sources)
    : sources_(std::move(sources)), inbox_(std::make_shared<Inbox>()),
      keyboard_(std::make_unique<ev::SimulatedInputDevices>(std::move(events))) {
    // The sink holds the inbox weakly: an event delivered after the inbox has gone is dropped.
    keyboard_->sendTo([inbox = std::weak_ptr(inbox_)](const ev::SystemEvent& e) {
        if (auto in = inbox.lock()) in->add(e);
    });
}

RealKeyboard::~RealKeyboard() = default;

void RealKeyboard::catchUp(std::uint64_t wanted) {
    for (const auto& m : kModifiers) {
        const std::uint64_t held = keyboard_->flags();
        // Sides don't count here: with right Shift held and Shift wanted, nothing is sent.
        if (((held & m.flag) != 0) == ((wanted & m.flag) != 0)) continue;
        if (wanted & m.flag) {
            // `wanted` carries no side, so the left key stands for either.
            keyboard_->keyDown(m.left);
            continue;
        }
        // Both sides may be down, so each one held is released.
        for (std::uint16_t code : {m.left, m.right})
            if (held & ev::SimulatedInputDevices::deviceBit(code)) keyboard_->keyUp(code);
    }
    inbox_->take(); // the window saw these already, or had no keys then
}

viewkit::KeyPassage RealKeyboard::type(const viewkit::KeyEvent& typed) {
    using T = ev::SystemEventType;
    // A modifier's press already carries its own flag. Left in, catchUp() would press Shift itself
    // and then discard the event the window should get.
    const std::uint64_t own = typed.type == T::flagsChanged ? flagOfModifierKey(typed.keyCode) : 0;
    catchUp(typed.modifierFlags & kMainFlags & ~own);
    switch (typed.type) {
    case T::keyDown: keyboard_->keyDown(typed.keyCode, typed.isRepeat); break;
    case T::keyUp: keyboard_->keyUp(typed.keyCode); break;
    case T::flagsChanged:
        if (!own) return {};
        // A flags change has no direction of its own; the modifier's flag being set means it went
        // down.
        if (typed.modifierFlags & own) keyboard_->keyDown(typed.keyCode);
        else keyboard_->keyUp(typed.keyCode);
        break;
    default: return {};
    }
    const auto arrived = inbox_->take();
    if (arrived.size() == 1) {
        const ev::SystemEvent& e = arrived.front();
        const bool same = e.type == typed.type && e.integerField(ev::EventField::keyboardKeycode) == typed.keyCode &&
                          (e.flags & kMainFlags) == (typed.modifierFlags & kMainFlags);
        if (same) return {};
    }
    // With no arrivals `instead` stays empty, so the window gets nothing; with several it gets
    // them in order of arrival.
    viewkit::KeyPassage passage;
    passage.asTyped = false;
    for (const auto& e : arrived) passage.instead.push_back(keyWindowEvent(e, *sources_));
    return passage;
}

viewkit::KeyEvent RealKeyboard::keyWindowEvent(const ev::SystemEvent& e, const kb::InputSources& sources) {
    ev::AppEvent a;
    a.type = e.type;
    a.keyCode = static_cast<std::uint16_t>(e.integerField(ev::EventField::keyboardKeycode));
    a.modifierFlags = e.flags;
    a.isRepeat = e.integerField(ev::EventField::keyboardAutorepeat) != 0;
    a.systemEvent = e;
    std::string special;
    switch (a.keyCode) {
    case 36: special = "\r"; break;
    case 76: special = "\x03"; break;
    case 48: special = "\t"; break;
    case 53: special = "\x1b"; break;
    case 51: special = "\x7f"; break;
    case 49: special = " "; break;
    default: break;
    }
    // Shift counts for both strings, Option and Caps Lock only for `characters`: Shift+Option
    // looks up Shift alone first, then both.
    const std::uint32_t shift = (e.flags & ev::EventFlags::shift) ? kb::kModifierStateShift : 0;
    std::uint32_t state = shift;
    if (e.flags & ev::EventFlags::alternate) state |= kb::kModifierStateOption;
    if (e.flags & ev::EventFlags::alphaShift) state |= kb::kModifierStateCapsLock;
    a.charactersIgnoringModifiers = !special.empty() ? special : kb::typedCharacters(sources, a.keyCode, shift);
    // Text carried by the event wins over the fixed characters and the layout, but leaves
    // charactersIgnoringModifiers as the key code gave it.
    a.characters = !e.unicodeString.empty() ? support::unicode::fromUTF16(e.unicodeString)
                   : !special.empty()       ? special
                                            : kb::typedCharacters(sources, a.keyCode, state);
    return a;
}

} // namespace shell
