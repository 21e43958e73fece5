/*
 * Encodes keyboard layouts to a compact binary table, reads such tables back with strict checks,
 * and translates key events through them. The built-in layouts start as key lists, gain the shared
 * keypad keys and go through the same encoder, so they have the same form as any other layout
 * data. Encoding sorts the rows by key code and modifier state, reading refuses any other order,
 * and lookup relies on it to bisect. Translation itself holds no state: a pending dead key lives
 * in the caller's variable between calls.
 */
#include "Platform/Keyboard/KeyboardLayout.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace platform::keyboard {

// Layout data: "uchr", version (u16), row count (u16), composition count (u16), then each row
// as key code (u16), modifier state (u8), flags (u8, bit 0: dead key), length (u8, 1 to 8) and
// that many UTF-16 units (u16 each), then each composition as three u16 (dead key, base,
// result). Numbers are little-endian; nothing may follow the last composition.

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'u', 'c', 'h', 'r'};
constexpr std::uint16_t kVersion = 1;
// 0x02 | 0x08 = 0x0A. Applied both when rows are encoded and when a key is looked up, so Command
// with Shift (0x03) finds the Shift row (0x02).
constexpr std::uint8_t kRowSelectMask = kModifierStateShift | kModifierStateOption;
constexpr std::size_t kMaxRowLength = 8;

// Low byte first: 0x1234 is written as 34 12, the order Reader::u16 expects.
void put16(LayoutData& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A bounds-checked cursor over the bytes. A read that would pass the end returns false and leaves
// both the position and the output untouched. The span does not own the data, so the bytes must
// outlive the reader.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
    bool u8(std::uint8_t& v) {
        if (pos_ + 1 > d_.size()) return false;
        v = d_[pos_++];
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (pos_ + 2 > d_.size()) return false;
        v = static_cast<std::uint16_t>(d_[pos_] | (d_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool atEnd() const { return pos_ == d_.size(); }

  private:
    std::span<const std::uint8_t> d_;
    std::size_t pos_ = 0;
};

// The one ordering shared by encode, read and find: (14, 0) comes before (14, 2), which comes
// before (15, 0). The text and the dead flag play no part, so two rows with equal key and
// modifiers count as the same row.
bool rowLess(const KeyOutput& a, const KeyOutput& b) {
    return std::tie(a.keyCode, a.modifierState) < std::tie(b.keyCode, b.modifierState);
}

} // namespace

// Brings the rows into the form that read accepts, inserting each at its sorted place, and then
// writes the header, the rows and the compositions. Compositions keep the order they are given in,
// and translate takes the first one that matches.
LayoutData KeyboardLayout::encode(std::span<const KeyOutput> rows, std::span<const Composition> compositions) {
    std::vector<KeyOutput> sorted;
    for (const auto& r : rows) {
        KeyOutput row = r;
        // Masked before the search, so rows that differ only in ignored bits, such as 0x02 and
        // 0x03, fall together and the later one wins.
        row.modifierState &= kRowSelectMask;
        // An empty text is skipped because read refuses a length of 0. Skipping it does not remove
        // an earlier row for the same key.
        if (row.text.empty()) continue;
        if (row.text.size() > kMaxRowLength) row.text.resize(kMaxRowLength);
        // The dead-key state carries a single UTF-16 unit, and read refuses a dead row of any
        // other length.
        if (row.dead) row.text.resize(1);
        auto at = std::lower_bound(sorted.begin(), sorted.end(), row, rowLess);
        // lower_bound gives the first row that is not less; if the new row is not less than that
        // one either, their keys are equal and it is replaced.
        if (at != sorted.end() && !rowLess(row, *at)) *at = row;
        else sorted.insert(at, row);
    }
    LayoutData out(kMagic.begin(), kMagic.end());
    put16(out, kVersion);
    put16(out, static_cast<std::uint16_t>(sorted.size()));
    put16(out, static_cast<std::uint16_t>(compositions.size()));
    for (const auto& r : sorted) {
        put16(out, r.keyCode);
        out.push_back(r.modifierState);
        out.push_back(r.dead ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(r.text.size()));
        for (char16_t u : r.text) put16(out, static_cast<std::uint16_t>(u));
    }
    for (const auto& c : compositions) {
        put16(out, c.deadKey);
        put16(out, c.base);
        put16(out, c.result);
    }
    return out;
}

// Gives a layout only if every check passes, so translate can rely on sorted rows with 1 to 8
// units and dead rows with exactly one. The size is tested before the magic is compared, since the
// comparison reads four bytes.
std::optional<KeyboardLayout> KeyboardLayout::read(std::span<const std::uint8_t> data) {
    if (data.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), data.begin())) return std::nullopt;
    Reader in(data.subspan(kMagic.size()));
    std::uint16_t version = 0, rowCount = 0, compositionCount = 0;
    if (!in.u16(version) || version != kVersion || !in.u16(rowCount) || !in.u16(compositionCount)) return std::nullopt;
    KeyboardLayout layout;
    layout.rows_.reserve(rowCount);
    for (std::uint16_t i = 0; i < rowCount; ++i) {
        KeyOutput row;
        std::uint8_t flags = 0, length = 0;
        if (!in.u16(row.keyCode) || !in.u8(row.modifierState) || !in.u8(flags) || !in.u8(length)) return std::nullopt;
        // A row with any other modifier bit could never be found, because translate masks those
        // bits off before the lookup.
        if ((row.modifierState & ~kRowSelectMask) != 0 || (flags & ~1u) != 0) return std::nullopt;
        if (length == 0 || length > kMaxRowLength) return std::nullopt;
        row.dead = (flags & 1) != 0;
        if (row.dead && length != 1) return std::nullopt;
        for (std::uint8_t k = 0; k < length; ++k) {
            std::uint16_t unit = 0;
            if (!in.u16(unit)) return std::nullopt;
            row.text.push_back(static_cast<char16_t>(unit));
        }
        // Rows must be sorted and unique so lookups can bisect.
        if (!layout.rows_.empty() && !rowLess(layout.rows_.back(), row)) return std::nullopt;
        layout.rows_.push_back(std::move(row));
    }
    for (std::uint16_t i = 0; i < compositionCount; ++i) {
        std::uint16_t d = 0, b = 0, r = 0;
        if (!in.u16(d) || !in.u16(b) || !in.u16(r)) return std::nullopt;
        layout.compositions_.push_back({static_cast<char16_t>(d), static_cast<char16_t>(b), static_cast<char16_t>(r)});
    }
    // Bytes left over mean that the counts and the contents disagree.
    if (!in.atEnd()) return std::nullopt;
    return layout;
}

// Bisects for the exact key and modifier state, with no fallback to the plain row when a modified
// one is missing. The pointer refers into rows_ and is valid only while the layout exists
// unchanged.
const KeyOutput* KeyboardLayout::find(std::uint16_t keyCode, std::uint8_t modifierState) const {
    KeyOutput probe;
    probe.keyCode = keyCode;
    probe.modifierState = modifierState;
    auto at = std::lower_bound(rows_.begin(), rows_.end(), probe, rowLess);
    if (at == rows_.end() || rowLess(probe, *at)) return nullptr;
    return &*at;
}

// The key action is settled first, then a pending dead key, then the plain row. With the French
// layout, key 33 down gives no text and sets deadKeyState to '^'; key 14 down then finds the
// composition of '^' and 'e', gives "ê" and sets the state back to 0.
TranslateResult KeyboardLayout::translate(std::uint32_t keyCode, std::uint16_t keyAction, std::uint32_t modifierState,
                                          std::uint32_t keyboardType, std::uint32_t options,
                                          std::uint32_t& deadKeyState, std::size_t maxLength) const {
    (void)keyboardType; // the simulated layouts type the same on every keyboard
    // Display (3) is the highest action, so this one comparison refuses all unknown values.
    if (keyAction > kKeyActionDisplay) return {kInvalidKeyAction, {}};
    // Checked before the cast to 16 bits below, which would otherwise turn 0x1000E into key 14.
    if (keyCode > 0xFFFF) return {kParamErr, {}};
    const KeyOutput* row =
        find(static_cast<std::uint16_t>(keyCode), static_cast<std::uint8_t>(modifierState & kRowSelectMask));

    // Text that is too long is refused whole and never cut, so the result carries no text with an
    // error status.
    auto give = [&](std::u16string text) -> TranslateResult {
        if (text.size() > maxLength) return {kOutputBufferTooSmall, {}};
        return {kNoErr, std::move(text)};
    };

    // Answered before the dead-key state is looked at, so asking for a label in the middle of a
    // composition does not disturb it. A dead key shows its mark.
    if (keyAction == kKeyActionDisplay) return give(row ? row->text : std::u16string());
    // Releasing a key leaves the state alone; otherwise letting go of the dead key would cancel
    // the composition it had just started.
    if (keyAction == kKeyActionUp) return {kNoErr, {}};

    if (deadKeyState != 0) {
        const char16_t pending = static_cast<char16_t>(deadKeyState);
        // A key without a row ends the composition and gives the mark alone.
        if (!row) {
            deadKeyState = 0;
            return give(std::u16string(1, pending));
        }
        // The same dead key twice gives its mark once: '^' and '^' type "^".
        if (row->dead && row->text[0] == pending) {
            deadKeyState = 0;
            return give(std::u16string(1, pending));
        }
        if (row->text.size() == 1) {
            for (const auto& c : compositions_) {
                if (c.deadKey == pending && c.base == row->text[0]) {
                    auto result = give(std::u16string(1, c.result));
                    // The state is cleared only when the text fitted, so the caller can repeat the
                    // call with a larger limit and still get the composed character.
                    if (result.status == kNoErr) deadKeyState = 0;
                    return result;
                }
            }
        }
        // No composition matches, so the mark and the new text come out together: '^' then 'x'
        // gives "^x". A different dead key also lands here and does not start a composition of its
        // own: '^' then '¨' gives "^¨".
        auto result = give(std::u16string(1, pending) + row->text);
        if (result.status == kNoErr) deadKeyState = 0;
        return result;
    }
    if (!row) return {kNoErr, {}};
    // With the option set, a dead key falls through and gives its mark as ordinary text.
    if (row->dead && (options & kTranslateNoDeadKeysMask) == 0) {
        deadKeyState = row->text[0];
        return {kNoErr, {}};
    }
    return give(row->text);
}

// ---- The built-in layouts ----

namespace {

// One key of a built-in layout with its plain and Shift texts, each with its own dead flag, as
// French key 42 is dead only without Shift. The views point at string literals, so they stay
// valid.
struct Key {
    std::uint16_t code;
    std::u16string_view plain;
    std::u16string_view shifted;
    bool deadPlain = false;
    bool deadShifted = false;
};

// Makes up to two rows for each key, one plain and one with Shift; an empty text makes no row. No
// Option rows are made, so on the built-in layouts a key held with Option finds nothing.
LayoutData build(std::span<const Key> keys, std::span<const Composition> compositions = {}) {
    std::vector<KeyOutput> rows;
    for (const auto& k : keys) {
        if (!k.plain.empty()) rows.push_back({k.code, 0, k.deadPlain, std::u16string(k.plain)});
        if (!k.shifted.empty())
            rows.push_back(
                {k.code, static_cast<std::uint8_t>(kModifierStateShift), k.deadShifted, std::u16string(k.shifted)});
    }
    return KeyboardLayout::encode(rows, compositions);
}

// The keypad types the same on every layout here.
constexpr Key kKeypad[] = {
    {65, u".", u"."}, {67, u"*", u"*"}, {69, u"+", u"+"}, {75, u"/", u"/"}, {78, u"-", u"-"}, {81, u"=", u"="},
    {82, u"0", u"0"}, {83, u"1", u"1"}, {84, u"2", u"2"}, {85, u"3", u"3"}, {86, u"4", u"4"}, {87, u"5", u"5"},
    {88, u"6", u"6"}, {89, u"7", u"7"}, {91, u"8", u"8"}, {92, u"9", u"9"},
};

// Appending at the end is enough because encode sorts the rows. The keypad codes run from 65 to 92
// and the layouts' own keys stop at 50, so neither replaces the other.
LayoutData withKeypad(std::vector<Key> keys, std::span<const Composition> compositions = {}) {
    keys.insert(keys.end(), std::begin(kKeypad), std::end(kKeypad));
    return build(keys, compositions);
}

} // namespace

// Key 10 has no entry here, so it translates to no text with kNoErr, whereas the French layout
// types "@" with it.
LayoutData usLayoutData() {
    return withKeypad({
        {0, u"a", u"A"},  {1, u"s", u"S"},   {2, u"d", u"D"},  {3, u"f", u"F"},  {4, u"h", u"H"},   {5, u"g", u"G"},
        {6, u"z", u"Z"},  {7, u"x", u"X"},   {8, u"c", u"C"},  {9, u"v", u"V"},  {11, u"b", u"B"},  {12, u"q", u"Q"},
        {13, u"w", u"W"}, {14, u"e", u"E"},  {15, u"r", u"R"}, {16, u"y", u"Y"}, {17, u"t", u"T"},  {18, u"1", u"!"},
        {19, u"2", u"@"}, {20, u"3", u"#"},  {21, u"4", u"$"}, {22, u"6", u"^"}, {23, u"5", u"%"},  {24, u"=", u"+"},
        {25, u"9", u"("}, {26, u"7", u"&"},  {27, u"-", u"_"}, {28, u"8", u"*"}, {29, u"0", u")"},  {30, u"]", u"}"},
        {31, u"o", u"O"}, {32, u"u", u"U"},  {33, u"[", u"{"}, {34, u"i", u"I"}, {35, u"p", u"P"},  {37, u"l", u"L"},
        {38, u"j", u"J"}, {39, u"'", u"\""}, {40, u"k", u"K"}, {41, u";", u":"}, {42, u"\\", u"|"}, {43, u",", u"<"},
        {44, u"/", u"?"}, {45, u"n", u"N"},  {46, u"m", u"M"}, {47, u".", u">"}, {49, u" ", u" "},  {50, u"`", u"~"},
    });
}

// Key 33 is dead both ways, '^' plain and '¨' with Shift, and key 42 is dead for '`' without
// Shift. Each composition must use the same unit as the dead row's text, because translate
// compares the two directly.
LayoutData frenchLayoutData() {
    // Circumflex and diaeresis are dead keys; a space after one gives the mark itself.
    static constexpr Composition compositions[] = {
        {u'^', u'a', u'â'}, {u'^', u'e', u'ê'}, {u'^', u'i', u'î'}, {u'^', u'o', u'ô'}, {u'^', u'u', u'û'},
        {u'^', u'A', u'Â'}, {u'^', u'E', u'Ê'}, {u'^', u'I', u'Î'}, {u'^', u'O', u'Ô'}, {u'^', u'U', u'Û'},
        {u'^', u' ', u'^'}, {u'¨', u'a', u'ä'}, {u'¨', u'e', u'ë'}, {u'¨', u'i', u'ï'}, {u'¨', u'o', u'ö'},
        {u'¨', u'u', u'ü'}, {u'¨', u'y', u'ÿ'}, {u'¨', u'A', u'Ä'}, {u'¨', u'E', u'Ë'}, {u'¨', u'I', u'Ï'},
        {u'¨', u'O', u'Ö'}, {u'¨', u'U', u'Ü'}, {u'¨', u' ', u'¨'}, {u'`', u'a', u'à'}, {u'`', u'e', u'è'},
        {u'`', u'u', u'ù'}, {u'`', u' ', u'`'},
    };
    return withKeypad(
        {
            {0, u"q", u"Q"},   {1, u"s", u"S"},
            {2, u"d", u"D"},   {3, u"f", u"F"},
            {4, u"h", u"H"},   {5, u"g", u"G"},
            {6, u"w", u"W"},   {7, u"x", u"X"},
            {8, u"c", u"C"},   {9, u"v", u"V"},
            {10, u"@", u"#"},  {11, u"b", u"B"},
            {12, u"a", u"A"},  {13, u"z", u"Z"},
            {14, u"e", u"E"},  {15, u"r", u"R"},
            {16, u"y", u"Y"},  {17, u"t", u"T"},
            {18, u"&", u"1"},  {19, u"é", u"2"},
            {20, u"\"", u"3"}, {21, u"'", u"4"},
            {22, u"§", u"6"},  {23, u"(", u"5"},
            {24, u"-", u"_"},  {25, u"ç", u"9"},
            {26, u"è", u"7"},  {27, u")", u"°"},
            {28, u"!", u"8"},  {29, u"à", u"0"},
            {30, u"$", u"*"},  {31, u"o", u"O"},
            {32, u"u", u"U"},  {33, u"^", u"¨", true, true},
            {34, u"i", u"I"},  {35, u"p", u"P"},
            {37, u"l", u"L"},  {38, u"j", u"J"},
            {39, u"ù", u"%"},  {40, u"k", u"K"},
            {41, u"m", u"M"},  {42, u"`", u"£", true, false},
            {43, u";", u"."},  {44, u"=", u"+"},
            {45, u"n", u"N"},  {46, u",", u"?"},
            {47, u":", u"/"},  {49, u" ", u" "},
            {50, u"<", u">"},
        },
        compositions);
}

// Has no dead keys and passes no compositions, so translating with it never sets deadKeyState and
// each key press stands alone.
LayoutData russianLayoutData() {
    return withKeypad({
        {0, u"ф", u"Ф"},   {1, u"ы", u"Ы"},  {2, u"в", u"В"},  {3, u"а", u"А"},  {4, u"р", u"Р"},  {5, u"п", u"П"},
        {6, u"я", u"Я"},   {7, u"ч", u"Ч"},  {8, u"с", u"С"},  {9, u"м", u"М"},  {11, u"и", u"И"}, {12, u"й", u"Й"},
        {13, u"ц", u"Ц"},  {14, u"у", u"У"}, {15, u"к", u"К"}, {16, u"н", u"Н"}, {17, u"е", u"Е"}, {18, u"1", u"!"},
        {19, u"2", u"\""}, {20, u"3", u"№"}, {21, u"4", u"%"}, {22, u"6", u","}, {23, u"5", u":"}, {24, u"=", u"+"},
        {25, u"9", u"("},  {26, u"7", u"."}, {27, u"-", u"_"}, {28, u"8", u";"}, {29, u"0", u")"}, {30, u"ъ", u"Ъ"},
        {31, u"щ", u"Щ"},  {32, u"г", u"Г"}, {33, u"х", u"Х"}, {34, u"ш", u"Ш"}, {35, u"з", u"З"}, {37, u"д", u"Д"},
        {38, u"о", u"О"},  {39, u"э", u"Э"}, {40, u"л", u"Л"}, {41, u"ж", u"Ж"}, {42, u"ё", u"Ё"}, {43, u"б", u"Б"},
        {44, u"/", u"?"},  {45, u"т", u"Т"}, {46, u"ь", u"Ь"}, {47, u"ю", u"Ю"}, {49, u" ", u" "}, {50, u"]", u"["},
    });
}

} // namespace platform::keyboard
