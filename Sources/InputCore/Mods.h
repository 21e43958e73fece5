#pragma once
// Modifier keys: the set of modifiers held with an event (Mods), and the modifier key codes
// of a Mac keyboard (ModifierKey).

#include "Support/Coding.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace inputcore {

// A bit set held as one signed 64-bit mask. Bits without a meaning are kept and carried
// along, never shown and never turned into event flags.
struct Mods {
    std::int64_t rawValue = 0;

    constexpr Mods() = default;
    constexpr explicit Mods(std::int64_t raw) : rawValue(raw) {}
    constexpr Mods(std::initializer_list<Mods> members) {
        for (Mods m : members) rawValue |= m.rawValue;
    }

    static const Mods shift, control, option, command, fn, main, hyper;

    // From event flags: shift 0x20000, control 0x40000, option 0x80000, command 0x100000,
    // secondary fn 0x800000; every other flag is ignored.
    static Mods fromCG(std::uint64_t flags);
    // From a Carbon modifier mask: cmdKey 0x100, shiftKey 0x200, optionKey 0x800, controlKey
    // 0x1000; nothing gives fn.
    static Mods fromCarbon(std::uint32_t carbon);
    // The event flags of the five known bits.
    std::uint64_t cgFlags() const;
    // "⌃⌥⇧⌘" for those held, in that order; fn and unknown bits never appear.
    std::string symbols() const;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(Mods m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool isSubset(Mods of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isSuperset(Mods of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(Mods with) const { return (rawValue & with.rawValue) == 0; }
    constexpr Mods unioned(Mods o) const { return Mods(rawValue | o.rawValue); }
    constexpr Mods intersection(Mods o) const { return Mods(rawValue & o.rawValue); }
    constexpr Mods symmetricDifference(Mods o) const { return Mods(rawValue ^ o.rawValue); }
    constexpr Mods subtracting(Mods o) const { return Mods(rawValue & ~o.rawValue); }
    constexpr void insert(Mods m) { rawValue |= m.rawValue; }
    constexpr void remove(Mods m) { rawValue &= ~m.rawValue; }

    constexpr Mods operator|(Mods o) const { return unioned(o); }
    constexpr Mods operator&(Mods o) const { return intersection(o); }
    constexpr Mods operator-(Mods o) const { return subtracting(o); }
    constexpr Mods& operator|=(Mods o) {
        insert(o);
        return *this;
    }
    constexpr bool operator==(const Mods&) const = default;
};

inline constexpr Mods Mods::shift{1};
inline constexpr Mods Mods::control{2};
inline constexpr Mods Mods::option{4};
inline constexpr Mods Mods::command{8};
inline constexpr Mods Mods::fn{16};
inline constexpr Mods Mods::main{15};
inline constexpr Mods Mods::hyper{15};

namespace ModifierKey {

inline constexpr std::int64_t capsLock = 57;

// Key code → modifier, nine entries: both command (55, 54), shift (56, 60), option (58, 61)
// and control (59, 62) keys, and fn (63).
const std::map<std::int64_t, Mods>& table();
std::optional<Mods> mods(std::int64_t keyCode);
// The left-hand key of a single main modifier; 63 (fn) for anything else.
std::int64_t code(Mods m);

} // namespace ModifierKey

} // namespace inputcore

template <> struct std::hash<inputcore::Mods> {
    std::size_t operator()(const inputcore::Mods& m) const noexcept { return std::hash<std::int64_t>{}(m.rawValue); }
};

// JSON: the raw value as an integer; any integer reads and is kept as it is.
template <> struct support::Codec<inputcore::Mods> {
    static JSONValue encode(const inputcore::Mods& m) { return Codec<std::int64_t>::encode(m.rawValue); }
    static Decoded<inputcore::Mods> decode(const JSONValue& j) {
        auto raw = Codec<std::int64_t>::decode(j);
        if (!raw) return std::unexpected(raw.error());
        return inputcore::Mods(*raw);
    }
};
