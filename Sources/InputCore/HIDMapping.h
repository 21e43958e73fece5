#pragma once
// One key replacement below the event level, applied through hidutil: HID usages written as
// usage page × 2^32 + usage (keyboard keys are on page 7).
//
// JSON: {"src": n, "dst": n}, both required, non-negative integers.

#include "Support/Coding.h"

#include <cstdint>
#include <functional>

namespace inputcore {

// The HID usage of a key on the keyboard page (7).
constexpr std::uint64_t keyboardUsage(std::uint32_t usage) { return (std::uint64_t{7} << 32) | usage; }

struct HIDMapping {
    std::uint64_t src = 0;
    std::uint64_t dst = 0;

    static constexpr std::uint64_t capsLock = keyboardUsage(0x39);     // 30064771129
    static constexpr std::uint64_t f18 = keyboardUsage(0x6D);          // 30064771181
    static constexpr std::uint64_t f19 = keyboardUsage(0x6E);          // 30064771182
    static constexpr std::uint64_t rightCommand = keyboardUsage(0xE7); // 30064771303
    static constexpr std::uint64_t rightOption = keyboardUsage(0xE6);  // 30064771302

    constexpr bool operator==(const HIDMapping&) const = default;
};

} // namespace inputcore

template <> struct std::hash<inputcore::HIDMapping> {
    std::size_t operator()(const inputcore::HIDMapping& m) const noexcept {
        std::size_t h = std::hash<std::uint64_t>{}(m.src);
        h ^= std::hash<std::uint64_t>{}(m.dst) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

template <> struct support::Record<inputcore::HIDMapping> {
    using T = inputcore::HIDMapping;
    static constexpr auto fields = std::make_tuple(required("src", &T::src), required("dst", &T::dst));
};
