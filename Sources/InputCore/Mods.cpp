/*
 * Translates modifier sets between event flags, Carbon masks, display symbols and key codes. Each
 * conversion tests the known bits one by one, so bits without a meaning drop out on the way.
 */
#include "InputCore/Mods.h"

namespace inputcore {

namespace {
constexpr std::uint64_t kCGShift = 0x20000;
constexpr std::uint64_t kCGControl = 0x40000;
constexpr std::uint64_t kCGOption = 0x80000;
constexpr std::uint64_t kCGCommand = 0x100000;
constexpr std::uint64_t kCGFn = 0x800000;
} // namespace

Mods Mods::fromCG(std::uint64_t flags) {
    Mods m;
    if (flags & kCGShift) m.insert(shift);
    if (flags & kCGControl) m.insert(control);
    if (flags & kCGOption) m.insert(option);
    if (flags & kCGCommand) m.insert(command);
    if (flags & kCGFn) m.insert(fn);
    return m;
}

// For example, 0x0900 holds 0x0100 and 0x0800 and gives command and option, raw value 12.
Mods Mods::fromCarbon(std::uint32_t carbon) {
    Mods m;
    if (carbon & 0x0100) m.insert(command);
    if (carbon & 0x0200) m.insert(shift);
    if (carbon & 0x0800) m.insert(option);
    if (carbon & 0x1000) m.insert(control);
    return m;
}

// Shift and command, raw value 9, give 0x120000. Going through fromCG() again returns the same set
// less any unknown bits.
std::uint64_t Mods::cgFlags() const {
    std::uint64_t f = 0;
    if (contains(shift)) f |= kCGShift;
    if (contains(control)) f |= kCGControl;
    if (contains(option)) f |= kCGOption;
    if (contains(command)) f |= kCGCommand;
    if (contains(fn)) f |= kCGFn;
    return f;
}

// A set of fn alone gives an empty string.
std::string Mods::symbols() const {
    std::string s;
    if (contains(control)) s += "⌃";
    if (contains(option)) s += "⌥";
    if (contains(shift)) s += "⇧";
    if (contains(command)) s += "⌘";
    return s;
}

namespace ModifierKey {

const std::map<std::int64_t, Mods>& table() {
    static const std::map<std::int64_t, Mods> t{
        {55, Mods::command}, {54, Mods::command}, {56, Mods::shift},   {60, Mods::shift}, {58, Mods::option},
        {61, Mods::option},  {59, Mods::control}, {62, Mods::control}, {63, Mods::fn},
    };
    return t;
}

// Left and right keys give the same modifier, so code() does not undo this: 54 gives command, and
// command gives 55.
std::optional<Mods> mods(std::int64_t keyCode) {
    const auto& t = table();
    if (auto it = t.find(keyCode); it != t.end()) return it->second;
    return std::nullopt;
}

// Compares the whole mask, so an empty set or a combination such as shift with command matches no
// line and ends at 63.
std::int64_t code(Mods m) {
    if (m == Mods::shift) return 56;
    if (m == Mods::control) return 59;
    if (m == Mods::option) return 58;
    if (m == Mods::command) return 55;
    return 63;
}

} // namespace ModifierKey

} // namespace inputcore
