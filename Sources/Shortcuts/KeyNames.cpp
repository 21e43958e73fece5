/*
 * Finds a key's display name by trying sources in turn. A fixed table comes first; then the
 * current ASCII-capable layout is asked what the key types, and ICU upper-cases that text and
 * converts it to UTF-8. A failure anywhere on the layout path gives an absent value, and name()
 * then falls back to the key's number.
 */
#include "Shortcuts/KeyNames.h"

#include "Platform/Keyboard/FunctionKeys.h"
#include "Platform/Keyboard/InputSources.h"

#include <string>
#include <unicode/ustring.h>
#include <unordered_map>

namespace shortcuts::KeyNames {

namespace {

const std::unordered_map<std::uint32_t, std::string_view>& specialKeys() {
    // Built once, on first use; C++ makes the first use thread-safe.
    static const std::unordered_map<std::uint32_t, std::string_view> table = [] {
        std::unordered_map<std::uint32_t, std::string_view> t{
            {123, "←"}, {124, "→"}, {126, "↑"}, {125, "↓"}, {36, "↩"},  {48, "⇥"}, {49, "Space"}, {51, "⌫"}, {117, "⌦"},
            {53, "⎋"},  {115, "↖"}, {119, "↘"}, {116, "⇞"}, {121, "⇟"}, {57, "⇪"}, {63, "fn"},    {76, "⌤"},
        };
        // emplace leaves an existing code alone, so a name listed above wins over a function key
        // with the same code.
        for (const auto& key : platform::keyboard::functionKeys) t.emplace(key.code, key.name);
        return t;
    }();
    return table;
}

// Upper case with the root locale's mapping, so the user's language (Turkish dotted i, say)
// never changes a key's name. Lone surrogates become U+FFFD.
std::optional<std::string> upperUTF8(const std::u16string& units) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* src = reinterpret_cast<const UChar*>(units.data());
    const auto srcLength = static_cast<int32_t>(units.size());
    // Measures only: with no buffer ICU returns the length needed and reports an overflow, which
    // is expected here. The length can differ from the source, as "ß" becomes "SS".
    int32_t needed = u_strToUpper(nullptr, 0, src, srcLength, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string upper(static_cast<std::size_t>(needed), u'\0');
    // ICU functions do nothing when the status passed in is already a failure, so the overflow
    // must be cleared before the real call.
    status = U_ZERO_ERROR;
    u_strToUpper(reinterpret_cast<UChar*>(upper.data()), needed, src, srcLength, "", &status);
    // Filling the buffer exactly, with no room for a terminator, is a warning in ICU and not a
    // failure.
    if (U_FAILURE(status)) return std::nullopt;

    status = U_ZERO_ERROR;
    int32_t bytes = 0;
    // Measured and then filled again, now in bytes: "É" is one UTF-16 unit but two bytes of UTF-8.
    u_strToUTF8WithSub(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(upper.data()), needed, 0xFFFD, nullptr,
                       &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), bytes, nullptr, reinterpret_cast<const UChar*>(upper.data()), needed, 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<std::string> layoutName(std::uint32_t keyCode, const platform::keyboard::InputSources& sources) {
    namespace kb = platform::keyboard;
    auto source = sources.currentASCIICapableLayout();
    if (!source || !source->layoutData) return std::nullopt;
    auto layout = kb::KeyboardLayout::read(*source->layoutData);
    if (!layout) return std::nullopt;
    if (keyCode > 65535) return std::nullopt;
    // Starts at zero on each call, so a name does not depend on the keys asked about before.
    std::uint32_t deadKeyState = 0;
    auto result = layout->translate(keyCode, kb::kKeyActionDisplay, 0, sources.keyboardType(), 0, deadKeyState, 4);
    if (result.status != kb::kNoErr || result.text.empty()) return std::nullopt;
    return upperUTF8(result.text);
}

} // namespace

std::string_view specialName(std::uint32_t keyCode) {
    const auto& table = specialKeys();
    auto it = table.find(keyCode);
    return it == table.end() ? std::string_view() : it->second;
}

std::size_t specialCount() { return specialKeys().size(); }

std::string name(std::uint32_t keyCode, const platform::keyboard::InputSources& sources) {
    // Asked first, so no layout can rename a special key.
    if (auto special = specialName(keyCode); !special.empty()) return std::string(special);
    if (auto fromLayout = layoutName(keyCode, sources)) return *fromLayout;
    // Code 70000, for one, is beyond what layoutName() accepts, so unless the table has it the
    // result is "Key 70000".
    return "Key " + std::to_string(keyCode);
}

} // namespace shortcuts::KeyNames
