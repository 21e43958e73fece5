/*
 * Translates Qt key and mouse events into the app's KeyEvent, and virtual key codes back into Qt
 * keys. One table serves both directions: macKeyCode and qtKeyOf each build a map from it on first
 * use. keyboardEvent handles releases itself and hands presses and modifier changes to appEvent,
 * which builds ordinary presses through appKeyDown. otherMouseEvent shares only the flag mapping
 * with the rest.
 */
#include "ViewKitQt/KeyMapping.h"

#include "Platform/Events/EventSystem.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <unordered_map>
#include <utility>
#include <vector>

namespace viewkitqt {

using namespace viewkit;
using platform::events::SystemEventType;

namespace {

// Letters, digits and punctuation of the ANSI layout, then the named keys; a key's unshifted Qt
// key comes before its shifted one.
const std::vector<std::pair<int, std::uint16_t>>& keyTable() {
    // An ordered list rather than a map, because qtKeyOf depends on which row of a code comes
    // first.
    static const std::vector<std::pair<int, std::uint16_t>> table = {
        {Qt::Key_A, 0},
        {Qt::Key_S, 1},
        {Qt::Key_D, 2},
        {Qt::Key_F, 3},
        {Qt::Key_H, 4},
        {Qt::Key_G, 5},
        {Qt::Key_Z, 6},
        {Qt::Key_X, 7},
        {Qt::Key_C, 8},
        {Qt::Key_V, 9},
        {Qt::Key_B, 11},
        {Qt::Key_Q, 12},
        {Qt::Key_W, 13},
        {Qt::Key_E, 14},
        {Qt::Key_R, 15},
        {Qt::Key_Y, 16},
        {Qt::Key_T, 17},
        {Qt::Key_1, 18},
        {Qt::Key_Exclam, 18},
        {Qt::Key_2, 19},
        {Qt::Key_At, 19},
        {Qt::Key_3, 20},
        {Qt::Key_NumberSign, 20},
        {Qt::Key_4, 21},
        {Qt::Key_Dollar, 21},
        {Qt::Key_6, 22},
        {Qt::Key_AsciiCircum, 22},
        {Qt::Key_5, 23},
        {Qt::Key_Percent, 23},
        {Qt::Key_Equal, 24},
        {Qt::Key_Plus, 24},
        {Qt::Key_9, 25},
        {Qt::Key_ParenLeft, 25},
        {Qt::Key_7, 26},
        {Qt::Key_Ampersand, 26},
        {Qt::Key_Minus, 27},
        {Qt::Key_Underscore, 27},
        {Qt::Key_8, 28},
        {Qt::Key_Asterisk, 28},
        {Qt::Key_0, 29},
        {Qt::Key_ParenRight, 29},
        {Qt::Key_BracketRight, 30},
        {Qt::Key_BraceRight, 30},
        {Qt::Key_O, 31},
        {Qt::Key_U, 32},
        {Qt::Key_BracketLeft, 33},
        {Qt::Key_BraceLeft, 33},
        {Qt::Key_I, 34},
        {Qt::Key_P, 35},
        {Qt::Key_L, 37},
        {Qt::Key_J, 38},
        {Qt::Key_Apostrophe, 39},
        {Qt::Key_QuoteDbl, 39},
        {Qt::Key_K, 40},
        {Qt::Key_Semicolon, 41},
        {Qt::Key_Colon, 41},
        {Qt::Key_Backslash, 42},
        {Qt::Key_Bar, 42},
        {Qt::Key_Comma, 43},
        {Qt::Key_Less, 43},
        {Qt::Key_Slash, 44},
        {Qt::Key_Question, 44},
        {Qt::Key_N, 45},
        {Qt::Key_M, 46},
        {Qt::Key_Period, 47},
        {Qt::Key_Greater, 47},
        {Qt::Key_QuoteLeft, 50},
        {Qt::Key_AsciiTilde, 50},
        {Qt::Key_Return, keycode::returnKey},
        {Qt::Key_Tab, keycode::tab},
        {Qt::Key_Backtab, keycode::tab},
        {Qt::Key_Space, keycode::space},
        {Qt::Key_Backspace, keycode::deleteKey},
        {Qt::Key_Escape, keycode::escape},
        {Qt::Key_Meta, keycode::control},
        {Qt::Key_Control, keycode::command},
        {Qt::Key_Shift, keycode::shift},
        {Qt::Key_CapsLock, keycode::capsLock},
        {Qt::Key_Alt, keycode::option},
        {Qt::Key_AltGr, keycode::rightOption},
        {Qt::Key_Enter, keycode::keypadEnter},
        {Qt::Key_Delete, keycode::forwardDelete},
        {Qt::Key_Left, keycode::leftArrow},
        {Qt::Key_Right, keycode::rightArrow},
        {Qt::Key_Down, keycode::downArrow},
        {Qt::Key_Up, keycode::upArrow},
        {Qt::Key_Home, 115},
        {Qt::Key_PageUp, 116},
        {Qt::Key_End, 119},
        {Qt::Key_PageDown, 121},
        {Qt::Key_F1, 122},
        {Qt::Key_F2, 120},
        {Qt::Key_F3, 99},
        {Qt::Key_F4, 118},
        {Qt::Key_F5, 96},
        {Qt::Key_F6, 97},
        {Qt::Key_F7, 98},
        {Qt::Key_F8, 100},
        {Qt::Key_F9, 101},
        {Qt::Key_F10, 109},
        {Qt::Key_F11, 103},
        {Qt::Key_F12, 111},
    };
    return table;
}

} // namespace

std::optional<std::uint16_t> macKeyCode(int k) {
    static const std::unordered_map<int, std::uint16_t> table(keyTable().begin(), keyTable().end());
    auto it = table.find(k);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<int> qtKeyOf(std::uint16_t code, std::uint64_t flags) {
    // The table alone would answer Key_Tab, whose row precedes Key_Backtab's, so Shift-Tab is
    // settled before the lookup.
    if (code == keycode::tab && (flags & keyflag::shift)) return Qt::Key_Backtab;
    static const std::unordered_map<std::uint16_t, int> table = [] {
        std::unordered_map<std::uint16_t, int> t;
        // emplace ignores a code already in the map: 18 is stored with Key_1, and the later
        // Key_Exclam row changes nothing. Plain assignment would keep the shifted key instead.
        for (const auto& [key, mac] : keyTable()) t.emplace(mac, key); // the first, unshifted, stays
        return t;
    }();
    auto it = table.find(code);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::uint64_t macFlags(int m) {
    const auto mods = Qt::KeyboardModifiers(m);
    std::uint64_t f = 0;
    if (mods & Qt::ShiftModifier) f |= keyflag::shift;
    if (mods & Qt::ControlModifier) f |= keyflag::command;
    if (mods & Qt::MetaModifier) f |= keyflag::control;
    if (mods & Qt::AltModifier) f |= keyflag::option;
    return f;
}

// Alt and AltGr share one flag though keyTable gives them separate codes. A key accepted here
// needs a row in keyTable, because appEvent dereferences its code without testing it.
std::optional<std::uint64_t> modifierFlagOf(int k) {
    switch (k) {
    case Qt::Key_Shift: return keyflag::shift;
    case Qt::Key_Control: return keyflag::command;
    case Qt::Key_Meta: return keyflag::control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return keyflag::option;
    default: return std::nullopt;
    }
}

namespace {
// Looks at the key before the text, so Ctrl+C, whose text may be the control character 0x03, still
// gives "c": Key_C is two past Key_A, and 'a' + 2 is 'c'.
std::string unmodifiedCharacters(int key, const std::string& text) {
    // Letters as typed without modifiers: lower case; other keys keep their text.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, char('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, char('0' + (key - Qt::Key_0)));
    // Control characters go on to the switch, which chooses by key: Backspace gives 0x7F even when
    // its text is 0x08. Without the cast, the first byte of a non-ASCII UTF-8 character would be
    // negative where char is signed, and be taken for a control character.
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20) return text;
    switch (key) {
    case Qt::Key_Return: return "\r";
    case Qt::Key_Enter: return "\x03";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "\t";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Backspace: return "\x7f";
    case Qt::Key_Space: return " ";
    default: return text;
    }
}
} // namespace

KeyEvent appKeyDown(int qtKey, int qtModifiers, const std::string& text) {
    KeyEvent e;
    e.type = SystemEventType::keyDown;
    // 0xFFFF marks a key with no row in the table. The event is still made, so its text is kept;
    // appEvent and keyboardEvent both test for this value.
    e.keyCode = macKeyCode(qtKey).value_or(0xFFFF);
    e.modifierFlags = macFlags(qtModifiers & ~int(Qt::KeypadModifier));
    // Tab and Backtab share one code, so this flag is what lets qtKeyOf turn the event back into
    // Backtab, even when Qt's modifiers leave Shift out.
    if (qtKey == Qt::Key_Backtab) e.modifierFlags |= keyflag::shift;
    e.characters = text.empty() ? unmodifiedCharacters(qtKey, text) : text;
    e.charactersIgnoringModifiers = unmodifiedCharacters(qtKey, text);
    return e;
}

std::optional<KeyEvent> appEvent(const QKeyEvent& q) {
    const int key = q.key();
    if (auto flag = modifierFlagOf(key)) {
        KeyEvent e;
        e.type = SystemEventType::flagsChanged;
        e.keyCode = *macKeyCode(key);
        std::uint64_t flags = macFlags(int(q.modifiers()));
        // Qt's modifiers may not reflect the key that is changing, so the event type decides its
        // bit: pressing Shift with no modifiers reported still gives the shift flag.
        if (q.type() == QEvent::KeyPress) flags |= *flag;
        else flags &= ~*flag;
        e.modifierFlags = flags;
        return e;
    }
    if (q.type() != QEvent::KeyPress) return std::nullopt;
    KeyEvent e = appKeyDown(key, int(q.modifiers()), q.text().toStdString());
    e.isRepeat = q.isAutoRepeat();
    // The keys typed into our windows are the simulated Mac's keyboard: the window-server event
    // underneath carries its keyboard type, as the system's own events do.
    if (e.keyCode != 0xFFFF)
        if (auto system = platform::events::eventSystem())
            if (auto under = system->createKeyboardEvent(nullptr, e.keyCode, true)) {
                // Both layers carry the same flags. With no event system, or when creation fails,
                // the key event goes out without this part.
                under->flags = e.modifierFlags;
                e.systemEvent = std::move(*under);
            }
    return e;
}

std::optional<KeyEvent> keyboardEvent(const QKeyEvent& q) {
    if (modifierFlagOf(q.key())) return appEvent(q);
    if (q.type() == QEvent::KeyPress) {
        auto e = appEvent(q);
        // KeyRouter then skips the keyboard path for this key and carries on with appEvent, which
        // does accept it.
        if (e && e->keyCode == 0xFFFF) return std::nullopt;
        return e;
    }
    // A held key thus comes out as one key-down, its repeats and a single key-up.
    if (q.type() != QEvent::KeyRelease || q.isAutoRepeat()) return std::nullopt;
    auto code = macKeyCode(q.key());
    if (!code) return std::nullopt;
    KeyEvent e;
    e.type = SystemEventType::keyUp;
    e.keyCode = *code;
    e.modifierFlags = macFlags(int(q.modifiers() & ~Qt::KeypadModifier));
    e.charactersIgnoringModifiers = unmodifiedCharacters(q.key(), q.text().toStdString());
    e.characters = q.text().isEmpty() ? e.charactersIgnoringModifiers : q.text().toStdString();
    return e;
}

// The event type is not looked at, so callers must pass presses only, as KeyRouter does.
std::optional<KeyEvent> otherMouseEvent(const QMouseEvent& q) {
    std::int64_t number = 0;
    switch (q.button()) {
    case Qt::MiddleButton: number = 2; break;
    case Qt::BackButton: number = 3; break;
    case Qt::ForwardButton: number = 4; break;
    case Qt::ExtraButton3: number = 5; break;
    case Qt::ExtraButton4: number = 6; break;
    default: return std::nullopt;
    }
    KeyEvent e;
    e.type = SystemEventType::otherMouseDown;
    e.buttonNumber = number;
    e.modifierFlags = macFlags(int(q.modifiers()));
    return e;
}

} // namespace viewkitqt
