#pragma once
// Unicode keyboard layouts of the simulated Mac: what a hardware key (a virtual key code)
// types under a given layout. A layout travels as its layout data, a small binary table
// ("uchr" data); reading the data may fail, and translating a key goes through the read
// layout the way the platform's key translation does: a key action, the modifier keys held,
// the keyboard type, options, a dead-key state carried between calls and a bounded buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::keyboard {

using LayoutData = std::vector<std::uint8_t>;

// Key actions.
inline constexpr std::uint16_t kKeyActionDown = 0;
inline constexpr std::uint16_t kKeyActionUp = 1;
inline constexpr std::uint16_t kKeyActionAutoKey = 2;
inline constexpr std::uint16_t kKeyActionDisplay = 3;

// Modifier key state bits as translation takes them: the Carbon modifier mask shifted right by 8.
inline constexpr std::uint32_t kModifierStateCommand = 0x01;
inline constexpr std::uint32_t kModifierStateShift = 0x02;
inline constexpr std::uint32_t kModifierStateCapsLock = 0x04;
inline constexpr std::uint32_t kModifierStateOption = 0x08;
inline constexpr std::uint32_t kModifierStateControl = 0x10;

// Translation options: bit 0 turns dead-key processing off.
inline constexpr std::uint32_t kTranslateNoDeadKeysMask = 1;

// Status codes.
inline constexpr std::int32_t kNoErr = 0;
inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kOutputBufferTooSmall = -25340;
inline constexpr std::int32_t kInvalidKeyAction = -25341;

// Keyboard types the simulated Mac reports (ANSI, ISO).
inline constexpr std::uint32_t kKeyboardTypeANSI = 40;
inline constexpr std::uint32_t kKeyboardTypeISO = 41;

// One row of a layout table: what a key types with a set of modifier keys held.
struct KeyOutput {
    std::uint16_t keyCode = 0;
    std::uint8_t modifierState = 0; // only the Shift and Option bits select a row
    bool dead = false;              // a dead key: starts a composition when typed
    std::u16string text;            // at most 8 UTF-16 units
};

// A dead key followed by a base key gives the composed text.
struct Composition {
    char16_t deadKey = 0;
    char16_t base = 0;
    char16_t result = 0;
};

struct TranslateResult {
    std::int32_t status = kNoErr;
    std::u16string text; // empty unless status is kNoErr
};

class KeyboardLayout {
  public:
    // Builds layout data from its rows; rows for the same key and modifiers keep the last.
    static LayoutData encode(std::span<const KeyOutput> rows, std::span<const Composition> compositions = {});
    // Reads layout data; absent when the bytes are not a well-formed layout.
    static std::optional<KeyboardLayout> read(std::span<const std::uint8_t> data);

    // Translates one key event. `deadKeyState` is 0 at the start and is carried between calls
    // of a typing sequence. The display action shows what the key is labelled with and never
    // starts a composition. Caps Lock upper-cases letters; Command and Control are ignored.
    // Keys the layout does not map give kNoErr and no text.
    TranslateResult translate(std::uint32_t keyCode, std::uint16_t keyAction, std::uint32_t modifierState,
                              std::uint32_t keyboardType, std::uint32_t options, std::uint32_t& deadKeyState,
                              std::size_t maxLength) const;

    std::size_t rowCount() const { return rows_.size(); }

  private:
    const KeyOutput* find(std::uint16_t keyCode, std::uint8_t modifierState) const;

    std::vector<KeyOutput> rows_; // sorted by key code, then modifier state
    std::vector<Composition> compositions_;
};

// The layouts the simulated Mac ships with, keyed by the Mac virtual key codes.
LayoutData usLayoutData();      // U.S. (ANSI)
LayoutData frenchLayoutData();  // French (AZERTY)
LayoutData russianLayoutData(); // Russian (not ASCII-capable)

} // namespace platform::keyboard
