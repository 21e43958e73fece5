/*
 * Works on UTF-8 text through ICU: case folding, trimming, escaping of hidden characters,
 * direction isolates, splitting into characters, shortening and name ordering. Whole-string
 * operations convert to UTF-16, while the scanning ones step through the bytes with nextCodePoint
 * and copy slices of the input, so bytes that are not valid UTF-8 pass through trimming unchanged.
 * revealed and restored are a pair that share isHidden, and shortened relies on graphemes for
 * where it may cut. Where ICU cannot supply break rules or a collator, simpler code point or byte
 * rules take over.
 */
#include "Support/Unicode.h"

#include <unicode/locid.h>

#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace support::unicode {

namespace {
icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
} // namespace

// Full case folding can change lengths, so "STRASSE" is found in "straße", whose ß folds to ss.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    icu::UnicodeString t = fromUTF8(text), p = fromUTF8(part);
    t.foldCase();
    p.foldCase();
    return t.indexOf(p) >= 0;
}

std::string caseFolded(std::string_view text) {
    icu::UnicodeString t = fromUTF8(text);
    t.foldCase();
    std::string out;
    t.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString t = fromUTF8(text);
    // The root locale's rules, whatever the process locale: identifiers compared in lower case
    // must not change meaning under, say, a Turkish locale ("LIFT" stays "lift").
    t.toLower(icu::Locale::getRoot());
    std::string out;
    t.toUTF8String(out);
    return out;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString t = fromUTF8(text);
    t.toUpper(icu::Locale::getRoot());
    std::string out;
    t.toUTF8String(out);
    return out;
}

// Vertical tab and U+0085 are not white space here, because both are control characters; the
// no-break space U+00A0 is, as a space separator. trimmedWhiteSpaceAndNewlines takes off all of
// these.
bool isWhiteSpace(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    if (c < 0x80) return c == ' '; // the one space separator below U+0080, without asking the library
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = 0;
    bool seen = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        // Reading moves offset on, so start and offset bracket the code point just read. An
        // ill-formed byte reads as U+FFFD, which is no space, and so is kept.
        if (isWhiteSpace(nextCodePoint(text, offset))) continue;
        if (!seen) begin = start;
        seen = true;
        end = offset;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string trimmedWhiteSpaceAndNewlines(std::string_view text) {
    // Matched as UTF-8 sequences at either end: no decoding needed.
    static constexpr std::string_view kSpaces[] = {" ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085",
                                                   "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                   "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                                   "\u2029", "\u202F", "\u205F", "\u3000"};
    // Passes repeat until one removes nothing, since taking off one space can expose another that
    // stands earlier in the table. With "\n hi" the first pass removes the newline, the second the
    // space, and the third changes nothing.
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (auto s : kSpaces) {
            if (text.starts_with(s)) {
                text.remove_prefix(s.size());
                changed = true;
            }
            if (text.ends_with(s)) {
                text.remove_suffix(s.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

std::string trimmedASCII(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    // Most text starts and ends in ASCII: spaces and tabs come off those ends byte by byte, and an
    // ASCII byte is always a code point of its own, so only text whose ends are not ASCII needs
    // the full scan.
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    if (first == last) return std::string();
    if (static_cast<unsigned char>(text[first]) < 0x80 && static_cast<unsigned char>(text[last - 1]) < 0x80)
        return std::string(text.substr(first, last - first));
    // Newlines are not removed, but wider space separators such as U+3000 are, which is why the
    // byte loops above are not enough.
    auto isSpace = [](char32_t c) {
        if (c < 0x80) return c == ' ' || c == '\t';
        return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    };
    std::size_t begin = 0, end = 0;
    bool seen = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (isSpace(nextCodePoint(text, offset))) continue;
        if (!seen) begin = start;
        seen = true;
        end = offset;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    icu::UnicodeString fa = fromUTF8(a), fb = fromUTF8(b);
    fa.foldCase();
    fb.foldCase();
    return fa == fb;
}

// Needs offset below the text's size. Each call moves offset on by at least one byte, ill-formed
// input included, which is what lets the loops over it end. A bad sequence comes back as U+FFFD,
// so a caller that must tell it from a real U+FFFD has to look at the bytes.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

// Whether a code point draws nothing or changes how the text around it is drawn.
bool isHidden(char32_t c) {
    if (c < 0x20 || c == 0x7f) return true;
    if (c < 0x80) return false;
    const auto u = static_cast<UChar32>(c);
    switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return true;
    default: break;
    }
    // Catches what the categories miss, for example the variation selector U+FE0F, which is
    // classed as a mark.
    return u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(u, UCHAR_BIDI_CONTROL);
}

// Digits are produced lowest first into buffer, then copied out backwards. Value 10 with two
// digits stores 'A' and '0' and appends "0A". Eight places hold any 32-bit value, so minimumDigits
// must not exceed 8.
void appendHex(std::string& out, std::uint32_t value, int minimumDigits) {
    static const char digits[] = "0123456789ABCDEF";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[value & 15];
        value >>= 4;
    } while (value != 0 || n < minimumDigits);
    while (n > 0) out += buffer[--n];
}

} // namespace

std::string revealed(std::string_view text, RevealOptions options) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = nextCodePoint(text, i);
        const std::string_view bytes = text.substr(start, i - start);
        // nextCodePoint gives U+FFFD both for bad bytes and for the real character, and only the
        // latter is spelled EF BF BD. Bad bytes are written one by one, so a lone 0xFF shows as
        // "\xFF".
        if (c == U'\uFFFD' && bytes != "\xEF\xBF\xBD") {
            for (unsigned char b : bytes) {
                out += "\\x";
                appendHex(out, b, 2);
            }
            continue;
        }
        const bool kept =
            (options.keepsLines && (c == '\n' || c == '\t')) || (c == '\\' ? !options.escapesBackslash : !isHidden(c));
        if (kept) {
            out.append(bytes);
            continue;
        }
        out += "\\u{";
        appendHex(out, static_cast<std::uint32_t>(c), 1);
        out += '}';
    }
    return out;
}

std::string restored(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size();) {
        if (shown.compare(i, 3, "\\u{") == 0) {
            const std::size_t close = shown.find('}', i + 3);
            const std::string_view digits =
                close == std::string_view::npos ? std::string_view() : shown.substr(i + 3, close - i - 3);
            std::uint32_t value = 0;
            bool written = !digits.empty() && digits.size() <= 6 && (digits.size() == 1 || digits.front() != '0');
            for (char d : digits) {
                if (!written) break;
                if (d >= '0' && d <= '9') value = value * 16 + std::uint32_t(d - '0');
                else if (d >= 'A' && d <= 'F') value = value * 16 + std::uint32_t(d - 'A' + 10);
                else written = false;
            }
            // Only a character that revealed would have escaped: a surrogate or a value past the
            // last code point is no character at all.
            const auto c = static_cast<char32_t>(value);
            if (written && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && c != '\\' && isHidden(c)) {
                appendUTF8(out, c);
                i = close + 1;
                continue;
            }
        }
        out += shown[i];
        ++i;
    }
    return out;
}

namespace {

enum class Direction { plain, embedding, override_, pop, isolate, popIsolate, lineEnd };

// U+2028 does not count as a line end here: its bidi class is white space, and a paragraph, the
// reach of direction controls, runs on across it.
Direction directionRole(char32_t c) {
    switch (c) {
    case 0x202A:
    case 0x202B: return Direction::embedding;
    case 0x202D:
    case 0x202E: return Direction::override_;
    case 0x202C: return Direction::pop;
    case 0x2066:
    case 0x2067:
    case 0x2068: return Direction::isolate;
    case 0x2069: return Direction::popIsolate;
    default: break;
    }
    return u_charDirection(static_cast<UChar32>(c)) == U_BLOCK_SEPARATOR ? Direction::lineEnd : Direction::plain;
}

bool leansRightToLeft(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER: return true;
    default: return false;
    }
}

} // namespace

// Works in two passes. The first matches direction controls with their closers and marks the ones
// to drop: overrides, closers without an opener, and openers left unclosed. The second writes the
// kept code points line by line and wraps a line that holds right-to-left text or a kept control
// in U+2068 and U+2069. Dropping the unbalanced ones first matters, because a stray closer could
// end the wrapping isolate early and a stray opener could swallow its end.
std::string isolated(std::string_view text) {
    struct CodePoint {
        std::size_t start, end;
        Direction role;
        bool kept = true;
    };
    std::vector<CodePoint> points;
    bool anyDirection = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = nextCodePoint(text, i);
        const Direction role = directionRole(c);
        anyDirection = anyDirection || role != Direction::plain || leansRightToLeft(c);
        points.push_back({start, i, role});
    }
    if (!anyDirection) return std::string(text);

    // Openers not yet closed, innermost last, as indices into `points`.
    std::vector<std::size_t> open;
    auto dropOpen = [&](std::size_t from) {
        for (std::size_t k = from; k < open.size(); ++k) points[open[k]].kept = false;
        open.resize(from);
    };
    for (std::size_t k = 0; k < points.size(); ++k) {
        CodePoint& p = points[k];
        switch (p.role) {
        case Direction::plain: break;
        // Dropped itself, but still pushed, so that its own pop is matched to it and dropped with
        // it instead of closing some outer embedding.
        case Direction::override_: p.kept = false; [[fallthrough]];
        case Direction::embedding:
        case Direction::isolate: open.push_back(k); break;
        case Direction::pop:
            // Ends the innermost embedding or override, never past an open isolate.
            if (!open.empty() && points[open.back()].role != Direction::isolate) {
                p.kept = points[open.back()].kept;
                open.pop_back();
            } else {
                p.kept = false;
            }
            break;
        // Looks outwards for the nearest open isolate. For U+2066 U+202A U+2069, open holds 0 and
        // 1 and at stops at 1: the embedding is dropped, then the isolate is closed, keeping both
        // its ends.
        case Direction::popIsolate: {
            std::size_t at = open.size();
            while (at > 0 && points[open[at - 1]].role != Direction::isolate) --at;
            if (at == 0) {
                p.kept = false;
                break;
            }
            dropOpen(at); // what the isolate still held open ends unclosed
            open.pop_back();
            break;
        }
        case Direction::lineEnd: dropOpen(0); break;
        }
    }
    dropOpen(0);

    std::string out;
    out.reserve(text.size() + 6);
    std::string line;
    bool leans = false;
    // Each line gets its own pair of marks, since an isolate ends with its paragraph; the
    // separator itself is written outside the pair.
    auto endLine = [&] {
        if (leans) out += "\u2068" + line + "\u2069";
        else out += line;
        line.clear();
        leans = false;
    };
    for (const CodePoint& p : points) {
        if (!p.kept) continue;
        const std::string_view bytes = text.substr(p.start, p.end - p.start);
        if (p.role == Direction::lineEnd) {
            endLine();
            out.append(bytes);
            continue;
        }
        std::size_t at = 0;
        leans = leans || p.role != Direction::plain || leansRightToLeft(nextCodePoint(bytes, at));
        line.append(bytes);
    }
    endLine();
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString t = fromUTF8(text);
    if (U_FAILURE(status)) return static_cast<std::size_t>(t.countChar32());
    it->setText(t);
    std::size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++n;
    return n;
}

// The views point into the caller's bytes, so they are valid only as long as text's storage is.
// Joined in order they give back the whole text, which shortened uses to turn their sizes into a
// byte offset.
std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    // Over the UTF-8 bytes themselves, so the boundaries are byte offsets into the text.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
        int32_t start = it->first();
        for (int32_t end = it->next(); U_SUCCESS(status) && end != icu::BreakIterator::DONE; end = it->next()) {
            out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            start = end;
        }
    }
    utext_close(ut);
    if (out.empty() || U_FAILURE(status)) {
        // No break rules: one character per code point.
        out.clear();
        for (std::size_t offset = 0; offset < text.size();) {
            const std::size_t start = offset;
            nextCodePoint(text, offset);
            out.push_back(text.substr(start, offset - start));
        }
    }
    return out;
}

bool isNumeric(std::string_view character) {
    if (character.empty()) return false;
    std::size_t offset = 0;
    const char32_t first = nextCodePoint(character, offset);
    return u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t utf16Length(std::string_view text) { return static_cast<std::size_t>(fromUTF8(text).length()); }

// The bound counts UTF-16 units, the ellipsis included. "hello world" with a bound of 7 leaves
// room for 6: "hello " is kept, its trailing space goes, and the result is "hello…".
std::string shortened(std::string_view text, std::size_t maxUnits) {
    // How far the bound reaches: past it by one code point, or the whole text when it fits.
    std::size_t units = 0, offset = 0;
    while (offset < text.size() && units <= maxUnits) units += nextCodePoint(text, offset) > 0xFFFF ? 2 : 1;
    if (units <= maxUnits) return std::string(text);
    if (maxUnits == 0) return {};
    // Characters are judged within that much only: the code point past the bound is enough to
    // tell whether the characters before it end where they seem to. The one it belongs to is
    // never kept, since it reaches past the bound.
    const std::size_t room = maxUnits - 1; // "…" takes one unit
    std::size_t kept = 0, keptUnits = 0;
    for (std::string_view character : graphemes(text.substr(0, offset))) {
        const std::size_t n = utf16Length(character);
        if (keptUnits + n > room) break;
        keptUnits += n;
        kept += character.size();
    }
    const std::string_view head = text.substr(0, kept);
    std::size_t end = 0;
    for (std::size_t at = 0; at < head.size();)
        if (!isWhiteSpace(nextCodePoint(head, at))) end = at;
    return std::string(head.substr(0, end)) + "\u2026";
}

std::string fromUTF16(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// The lead byte carries the length and the top bits, and each later byte six more: U+20AC becomes
// E2 82 AC. Surrogates and values past U+10FFFF are not checked for, so callers must rule them out
// first, as restored does.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Composing both sides lets "é" as one code point equal "e" followed by U+0301. The normalizer
// belongs to ICU and must not be deleted.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return false;
    icu::UnicodeString na = nfc->normalize(fromUTF8(a), status);
    icu::UnicodeString nb = nfc->normalize(fromUTF8(b), status);
    return U_SUCCESS(status) && na == nb;
}

struct NameOrder::Collator {
    std::unique_ptr<icu::Collator> collator;
};

NameOrder::NameOrder(const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(localeIdentifier.c_str()), status));
    // Returning early leaves collator_ unset, and operator() then compares plain bytes.
    if (U_FAILURE(status) || !c) return;
    c->setStrength(icu::Collator::SECONDARY); // letter case ignored
    // Runs of digits compare by value, so "Amp 2" sorts before "Amp 10".
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator_ = std::make_shared<Collator>(Collator{std::move(c)});
}

// With a collator, names that differ only in case come out as neither before the other, so a
// sorted container using this order treats "Lead" and "lead" as one key.
bool NameOrder::operator()(std::string_view a, std::string_view b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    return collator_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                            status) == UCOL_LESS;
}

} // namespace support::unicode
