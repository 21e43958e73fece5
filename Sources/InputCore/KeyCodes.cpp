/*
 * Finds the key for a character by trying the current layout rather than a fixed table:
 * exactCode() reads the layout data anew on each call and translates key codes until one matches,
 * and code() adds the fallback.
 */
#include "InputCore/KeyCodes.h"

#include "Platform/Keyboard/InputSources.h"
#include "Platform/Keyboard/KeyboardLayout.h"
#include "Support/Unicode.h"

#include <unicode/unistr.h>

namespace inputcore::KeyCodes {

namespace kb = platform::keyboard;

std::optional<std::int64_t> exactCode(std::string_view character, const kb::InputSources& sources) {
    auto source = sources.current();
    if (!source || !source->layoutData || source->layoutData->empty()) return std::nullopt;
    auto layout = kb::KeyboardLayout::read(*source->layoutData);
    if (!layout) return std::nullopt;
    // Both sides of the comparison are lowered, so "C" and "c" find the same key.
    const std::string target = support::unicode::lowercased(character);
    const std::uint32_t keyboardType = sources.keyboardType();
    // Codes rise and the first match returns, which is what makes the lowest code win where two
    // keys type the same character.
    for (std::uint32_t k = 0; k <= 127; ++k) {
        // Reset for each key, so that a dead key tried earlier cannot combine with the next one.
        std::uint32_t deadKeyState = 0;
        auto typed =
            layout->translate(k, kb::kKeyActionDown, kb::kModifierStateCommand, keyboardType, 0, deadKeyState, 4);
        // Only a result of exactly one UTF-16 unit counts; a key that types nothing or several
        // units is passed over.
        if (typed.status != kb::kNoErr || typed.text.size() != 1) continue;
        std::string unit;
        icu::UnicodeString(typed.text.data(), 1).toUTF8String(unit);
        if (support::unicode::lowercased(unit) == target) return static_cast<std::int64_t>(k);
    }
    return std::nullopt;
}

std::int64_t code(std::string_view character, std::int64_t fallback, const kb::InputSources& sources) {
    return exactCode(character, sources).value_or(fallback);
}

} // namespace inputcore::KeyCodes
