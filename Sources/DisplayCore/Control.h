#pragma once
// A VCP control (any code 0-255), the value of one read, and the transport kind.

#include "Support/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace displaycore {

struct Control {
    std::uint8_t rawValue = 0;

    constexpr Control() = default;
    constexpr explicit Control(std::uint8_t code) : rawValue(code) {}

    static const Control brightness;
    static const Control contrast;
    static const Control colorPreset;
    static const Control red;
    static const Control green;
    static const Control blue;
    static const Control sharpness;
    static const Control volume;
    static const Control input;

    // brightness, contrast, colorPreset, red, green, blue, sharpness, volume, input.
    static const std::array<Control, 9>& allCases();
    // The controls of all hardware-verified catalogue entries.
    static const std::set<Control>& defaultWritable();
    // The control whose key is `key` exactly, or "vcp" followed by hex digits (either case) of a
    // code that fits 8 bits; absent otherwise.
    static std::optional<Control> from(std::string_view key);

    // The catalogue key, else "vcp%02x".
    std::string key() const;
    // The catalogue label, else "VCP 0x%02X"; also the control's description.
    std::string label() const;
    std::string description() const { return label(); }

    auto operator<=>(const Control&) const = default;
};

inline constexpr Control Control::brightness{0x10};
inline constexpr Control Control::contrast{0x12};
inline constexpr Control Control::colorPreset{0x14};
inline constexpr Control Control::red{0x16};
inline constexpr Control Control::green{0x18};
inline constexpr Control Control::blue{0x1A};
inline constexpr Control Control::sharpness{0x87};
inline constexpr Control Control::volume{0x62};
inline constexpr Control Control::input{0x60};

struct ControlValue {
    std::int64_t current = 0;
    std::int64_t maximum = 0;
    bool operator==(const ControlValue&) const = default;
};

enum class TransportKind { hardware, fake };

} // namespace displaycore

template <> struct std::hash<displaycore::Control> {
    std::size_t operator()(const displaycore::Control& c) const noexcept { return c.rawValue; }
};

template <> struct support::Record<displaycore::Control> {
    using T = displaycore::Control;
    static constexpr auto fields = std::make_tuple(required("rawValue", &T::rawValue));
};

template <> struct support::Record<displaycore::ControlValue> {
    using T = displaycore::ControlValue;
    static constexpr auto fields = std::make_tuple(required("current", &T::current), required("maximum", &T::maximum));
};

template <> struct support::EnumStrings<displaycore::TransportKind> {
    using K = displaycore::TransportKind;
    static constexpr std::array<std::pair<K, std::string_view>, 2> values{
        {{K::hardware, "hardware"}, {K::fake, "fake"}}};
};
