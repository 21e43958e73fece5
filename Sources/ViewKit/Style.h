#pragma once
// Control styles, roles, sizes and keyboard shortcuts, and the button-style interface.

#include <cstdint>
#include <memory>
#include <string>

namespace viewkit {

class Element;

enum class ButtonRole : std::uint8_t { none, cancel, destructive };
enum class ControlSize : std::uint8_t { mini, small, regular, large };
enum class ToggleStyle : std::uint8_t { automatic, switchStyle, checkbox, button };
enum class PickerStyle : std::uint8_t { automatic, menu, segmented, radioGroup, inline_ };
enum class TextFieldStyle : std::uint8_t { automatic, plain, roundedBorder, squareBorder };
enum class MenuStyle : std::uint8_t { automatic, borderlessButton, button };
enum class ProgressStyle : std::uint8_t { automatic, circular, linear };
enum class DisclosureStyle : std::uint8_t { automatic, row };
enum class TextAlignment : std::uint8_t { leading, center, trailing };
enum class TruncationMode : std::uint8_t { tail, head, middle };
enum class TextCase : std::uint8_t { none, uppercase, lowercase };
enum class BuiltinButtonStyle : std::uint8_t { automatic, plain, borderless, bordered, borderedProminent, link };

const char* buttonRoleName(ButtonRole r);
const char* controlSizeName(ControlSize s);
const char* builtinButtonStyleName(BuiltinButtonStyle s);

// Modifier keys of a keyboard shortcut.
enum class KeyModifiers : std::uint8_t { none = 0, command = 1, shift = 2, option = 4, control = 8 };
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

// The key that triggers a button: "\r" is Return, "\x1b" is Escape, otherwise a character.
struct KeyboardShortcut {
    std::string key;
    KeyModifiers modifiers = KeyModifiers::none;
    static KeyboardShortcut defaultAction() { return {"\r", KeyModifiers::none}; }  // Return
    static KeyboardShortcut cancelAction() { return {"\x1b", KeyModifiers::none}; } // Escape
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};
inline constexpr const char* returnKey = "\r";
inline constexpr const char* escapeKey = "\x1b";

// A button's label and state as handed to a custom button style.
struct ButtonStyleConfiguration;

// A custom button look. `makeBody` builds what the button shows around its label; it is called
// again whenever the pressed or enabled state changes.
class ButtonStyle {
  public:
    virtual ~ButtonStyle() = default;
    virtual Element makeBody(const ButtonStyleConfiguration& configuration) const = 0;
    // A short name that tells two styles apart in dumps and diffs ("BrandButtonStyle(primary)").
    virtual std::string describe() const = 0;
};

} // namespace viewkit
