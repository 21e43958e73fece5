#pragma once
// The built-in knowledge of the controls the engine offers by name, and of the VCP codes it
// never writes. Built once on first use, read-only afterwards, safe from any thread.

#include "DisplayCore/Control.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace displaycore {

struct Choice {
    std::int64_t value = 0;
    std::string label;
    auto operator<=>(const Choice&) const = default;
};

// A slider, or a list of choices in display order.
struct SettingKind {
    std::optional<std::vector<Choice>> choices; // absent: slider

    static SettingKind slider() { return {}; }
    static SettingKind choice(std::vector<Choice> list) { return SettingKind{std::move(list)}; }
    bool isSlider() const { return !choices.has_value(); }
    bool operator==(const SettingKind&) const = default;
};

struct SettingSpec {
    Control control;
    std::string key;
    std::string label;
    std::string group;
    SettingKind kind;
    std::optional<std::string> note;
    bool inPreset = false;
    bool needsConfirm = false;
    bool hardwareVerified = false;
    bool quantized = false;
    // What the control is known to move in on the displays it was verified on (a quantized
    // control's steps); 1 for the others.
    std::int64_t step = 1;
    bool operator==(const SettingSpec&) const = default;
};

struct ClosedRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    constexpr bool contains(std::int64_t v) const { return v >= lower && v <= upper; }
};

namespace Catalog {
const std::vector<SettingSpec>& known();
const SettingSpec* spec(Control control);
const std::set<std::uint8_t>& denied();
inline constexpr std::int64_t customTone = 5;
inline constexpr ClosedRange tonePresetRange{1, 4};
} // namespace Catalog

} // namespace displaycore
