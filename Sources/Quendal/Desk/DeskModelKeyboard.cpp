// The simulated desk's keyboard: the on-screen keys and the keyboard they type on, the delivered
// events as the desk words them, and the names of VCP codes.
#include "Quendal/Desk/DeskModel.h"

#include <cstdio>
#include <map>
#include <utility>

#include "InputCore/HIDUtil.h"
#include "InputCore/KeyLabel.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Keyboard/FunctionKeys.h"
#include "Support/Unicode.h"

namespace desk {

namespace ev = platform::events;

namespace {

// Pads to two digits with capital letters, so 10 reads "0x0A". The four characters and the
// terminating zero fit the eight-byte buffer for every byte value.
std::string hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// Tests each bit separately and joins the symbols in this fixed order, so shift with command gives
// "⇧⌘" however the bits were set. With none of these bits set the result is empty, which describe
// relies on to leave out the separator as well.
std::string flagSymbols(std::uint64_t flags) {
    namespace f = ev::EventFlags;
    std::string s;
    if (flags & f::alphaShift) s += "⇪";
    if (flags & f::secondaryFn) s += "fn";
    if (flags & f::control) s += "⌃";
    if (flags & f::alternate) s += "⌥";
    if (flags & f::shift) s += "⇧";
    if (flags & f::command) s += "⌘";
    return s;
}

} // namespace

// ---- keyboard

bool DeskModel::isModifierKey(std::uint16_t code) { return code >= 54 && code <= 63 && code != 57; }

// The USB keyboard is used when it is both chosen and present; otherwise typing falls back to the
// other one. The pointer is borrowed from the member that owns it and can be null, so callers
// check it before use.
ev::SimulatedInputDevices* DeskModel::typingKeyboard() const {
    return typingOnUSBKeyboard_ && usbKeyboard_ ? usbKeyboard_.get() : keyboard_.get();
}

// Hands the typing keyboard the key mapping as it stands now. press and pressControl call this
// before each key goes down, so a mapping changed between two presses already applies to the
// second. Without hidutil_ the list handed over is empty.
void DeskModel::useSystemKeyMapping() {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapping;
    if (hidutil_)
        for (const auto& m : hidutil_->current()) mapping.emplace_back(m.src, m.dst);
    keyReplacements_ = mapping.size();
    keyboard->setUserKeyMapping(mapping);
}

// One click on an on-screen key takes one of three paths: a held key goes up, a modifier or a key
// clicked while holding is on goes down and stays down, and any other key goes down and up at
// once. Clicking shift (56) and then A (0) therefore types A while shift is still held, until
// shift is clicked again.
void DeskModel::press(std::uint16_t code) {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    useSystemKeyMapping();
    // This test comes before the other two because a held modifier would also match the next
    // branch, and its second click would then press it again instead of letting it go.
    if (held_.contains(code)) {
        held_.erase(code);
        keyboard->keyUp(code);
    } else if (isModifierKey(code) || holding_) {
        held_.insert(code);
        keyboard->keyDown(code);
    } else {
        keyboard->keyDown(code);
        keyboard->keyUp(code);
    }
    refresh();
}

// Lets go of every held key on the keyboard in use. The loop runs over a copy, so held_ is already
// empty while the key-up events go out. Without a keyboard nothing changes, and held_ keeps its
// keys.
void DeskModel::releaseAll() {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    const auto held = held_;
    held_.clear();
    for (auto code : held) keyboard->keyUp(code);
    refresh();
}

// Switches typing between the two keyboards. Asking for the current choice succeeds without doing
// anything; switching to USB needs that keyboard present and connected, while switching back needs
// neither.
bool DeskModel::setTypingOnUSBKeyboard(bool on) {
    if (on == typingOnUSBKeyboard_) return true;
    if (on && !(usbKeyboard_ && gearRow(Gear::usbKeyboard).connected)) return false;
    // Held keys must go up before the flag changes, because releaseAll finds its keyboard through
    // typingKeyboard. After the change the key-ups would go to the other keyboard, and the first
    // would be left with its keys down.
    releaseAll();
    typingOnUSBKeyboard_ = on;
    refresh();
    return true;
}

// Changes how later presses behave and leaves held_ alone: keys already down stay down when
// holding is turned off, until they are clicked again or releaseAll runs.
void DeskModel::setHolding(bool on) {
    if (holding_ == on) return;
    holding_ = on;
    objectChanged.emit();
}

// Moves the start mark to the end of the arrivals and deletes none of them. With 40 arrivals so
// far the mark becomes 40, the index the next one will get.
void DeskModel::clearDelivered() {
    if (!services_.events) return;
    deliveredStart_ = services_.events->arrivals().size();
    refresh();
}

// The rows are built on the first call and live until the program ends, so the returned reference
// stays valid. The codes do not follow the order of the keys: G is 5 and H is 4, and the digit 5
// is 23 while 6 is 22.
const std::vector<std::vector<KeyCap>>& DeskModel::keyboardRows() {
    // Mac virtual key codes of the U.S. keyboard, row by row.
    static const std::vector<KeyCap> escapeAndFunctionKeys = [] {
        std::vector<KeyCap> row{{53, "esc"}};
        // Takes codes and names from the platform's function key table, which must hold at least
        // twelve entries.
        for (std::size_t i = 0; i < 12; ++i) {
            const auto& key = platform::keyboard::functionKeys[i];
            row.push_back({key.code, std::string(key.name)});
        }
        return row;
    }();
    // Copies the row built above, so that static has to be initialised before this one.
    static const std::vector<std::vector<KeyCap>> rows = {
        escapeAndFunctionKeys,
        {{50, "`"},
         {18, "1"},
         {19, "2"},
         {20, "3"},
         {21, "4"},
         {23, "5"},
         {22, "6"},
         {26, "7"},
         {28, "8"},
         {25, "9"},
         {29, "0"},
         {27, "-"},
         {24, "="},
         {51, "⌫", 1.5}},
        {{48, "⇥", 1.5},
         {12, "Q"},
         {13, "W"},
         {14, "E"},
         {15, "R"},
         {17, "T"},
         {16, "Y"},
         {32, "U"},
         {34, "I"},
         {31, "O"},
         {35, "P"},
         {33, "["},
         {30, "]"},
         {42, "\\"}},
        {{57, "⇪", 1.75},
         {0, "A"},
         {1, "S"},
         {2, "D"},
         {3, "F"},
         {5, "G"},
         {4, "H"},
         {38, "J"},
         {40, "K"},
         {37, "L"},
         {41, ";"},
         {39, "'"},
         {36, "↩", 1.75}},
        {{56, "⇧", 2.25},
         {6, "Z"},
         {7, "X"},
         {8, "C"},
         {9, "V"},
         {11, "B"},
         {45, "N"},
         {46, "M"},
         {43, ","},
         {47, "."},
         {44, "/"},
         {60, "⇧", 2.25}},
        {{63, "fn"},
         {59, "⌃"},
         {58, "⌥"},
         {55, "⌘", 1.25},
         {49, "space", 5},
         {54, "⌘", 1.25},
         {61, "⌥"},
         {123, "←"},
         {125, "↓"},
         {126, "↑"},
         {124, "→"}},
    };
    return rows;
}

// Words one event as one line. Mouse, scroll, system-defined and unlisted types return straight
// from the switch; key down, key up and flags changed go on below it, where the key or text and
// the modifier symbols are added. A key-down of code 0 with shift held ends in "code 0 · ⇧".
std::string DeskModel::describe(const ev::SystemEvent& e) {
    using T = ev::SystemEventType;
    std::string what;
    switch (e.type) {
    case T::keyDown: what = e.integerField(ev::EventField::keyboardAutorepeat) ? "Key repeat" : "Key down"; break;
    case T::keyUp: what = "Key up"; break;
    case T::flagsChanged: what = "Flags changed"; break;
    case T::leftMouseDown: return "Left button down";
    case T::leftMouseUp: return "Left button up";
    case T::rightMouseDown: return "Right button down";
    case T::rightMouseUp: return "Right button up";
    case T::otherMouseDown:
        return "Button " + std::to_string(e.integerField(ev::EventField::mouseButtonNumber)) + " down";
    case T::otherMouseUp: return "Button " + std::to_string(e.integerField(ev::EventField::mouseButtonNumber)) + " up";
    case T::mouseMoved: return "Pointer moved";
    case T::scrollWheel: return "Scroll " + std::to_string(e.integerField(ev::EventField::scrollDeltaAxis1));
    case T::systemDefined:
        return "System-defined event, subtype " + std::to_string(e.subtype) + ", data " + std::to_string(e.data1);
    default: return "Event of type " + std::to_string(static_cast<std::uint32_t>(e.type));
    }
    const auto code = e.integerField(ev::EventField::keyboardKeycode);
    // A posted event that carries its text types that text, whatever its key.
    std::string line = e.unicodeString.empty()
                           ? what + "  " + inputcore::KeyLabel::name(code) + " · code " + std::to_string(code)
                           : what + "  “" + support::unicode::fromUTF16(e.unicodeString) + "” · text";
    if (auto flags = flagSymbols(e.flags); !flags.empty()) line += " · " + flags;
    return line;
}

// Looks in the table first, then falls back on the number: 0xE5 reads "Maker's code 0xE5" and 0x03
// reads "VCP 0x03". The highest code in the table is 0xDF, so no name there overlaps the makers'
// range.
std::string DeskModel::vcpName(std::uint8_t code) {
    // Names from the MCCS standard for the codes monitors commonly answer.
    static const std::map<std::uint8_t, std::string> names = {
        {0x02, "New control value"},
        {0x04, "Restore factory defaults"},
        {0x05, "Restore brightness and contrast"},
        {0x08, "Restore colour defaults"},
        {0x0C, "Colour temperature"},
        {0x10, "Brightness"},
        {0x12, "Contrast"},
        {0x14, "Colour preset"},
        {0x16, "Red gain"},
        {0x18, "Green gain"},
        {0x1A, "Blue gain"},
        {0x52, "Active control"},
        {0x60, "Input source"},
        {0x62, "Speaker volume"},
        {0x6C, "Red black level"},
        {0x6E, "Green black level"},
        {0x70, "Blue black level"},
        {0x87, "Sharpness"},
        {0x8D, "Audio mute"},
        {0xAC, "Horizontal frequency"},
        {0xAE, "Vertical frequency"},
        {0xB2, "Sub-pixel layout"},
        {0xB6, "Display technology"},
        {0xC0, "Usage time"},
        {0xC6, "Application enable key"},
        {0xC8, "Controller type"},
        {0xC9, "Firmware level"},
        {0xCA, "OSD"},
        {0xCC, "OSD language"},
        {0xD6, "Power mode"},
        {0xDC, "Display mode"},
        {0xDF, "VCP version"},
    };
    if (auto it = names.find(code); it != names.end()) return it->second;
    if (code >= 0xE0) return "Maker's code " + hex2(code);
    return "VCP " + hex2(code);
}

} // namespace desk
