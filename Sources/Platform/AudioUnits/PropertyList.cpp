/*
 * Converts between PlistValue trees and binary or XML property lists, using libplist for the
 * formats themselves. Writing builds a library tree with toNode() and serialises it. Reading first
 * scans the raw bytes against the limits, since the library builds its whole tree before
 * fromNode() can check anything, and then copies that tree out under the same limits. A failure at
 * any level gives an empty result, never a partial value.
 */
#include "Platform/AudioUnits/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::audiounits {

// Integers widen to double, so those beyond 2^53 may lose their last digits. A boolean is not
// taken as a number.
std::optional<double> PlistValue::number() const {
    if (auto* d = std::get_if<double>(&value)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::nullopt;
}

// Reals are not rounded: a stored 3.0 gives nothing here, although number() accepts it.
std::optional<std::int64_t> PlistValue::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&value)) return *i;
    return std::nullopt;
}

namespace {

// Freeing a root frees its children too, so only the root of a tree may be held by an Owned.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Owned = std::unique_ptr<void, PlistFree>;

// Reports trouble through ok and still returns a complete tree, so that the caller has one root to
// free. The caller must check ok before it uses the tree.
plist_t toNode(const PlistValue& v, bool& ok) {
    struct Visitor {
        bool& ok;
        plist_t operator()(bool b) const { return plist_new_bool(b); }
        // A negative number travels as its 64-bit pattern, −1 as 2^64 − 1, and the cast in
        // fromNode() turns that pattern back into −1.
        plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<std::uint64_t>(i)); }
        plist_t operator()(double d) const {
            // Infinities and NaN make the whole write fail.
            if (!std::isfinite(d)) ok = false;
            return plist_new_real(d);
        }
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(const PlistData& d) const { return plist_new_data(d.bytes.data(), d.bytes.size()); }
        plist_t operator()(const PlistArray& a) const {
            plist_t n = plist_new_array();
            // The array takes ownership of the appended node, as the dictionary below does of its
            // items, so neither is freed here.
            for (const auto& e : a) plist_array_append_item(n, toNode(e, ok));
            return n;
        }
        plist_t operator()(const PlistDictionary& d) const {
            plist_t n = plist_new_dict();
            for (const auto& [k, e] : d) plist_dict_set_item(n, k.c_str(), toNode(e, ok));
            return n;
        }
    };
    return std::visit(Visitor{ok}, v.value);
}

// Reads a big-endian unsigned number of `size` bytes at `at`; false when out of bounds.
bool readBE(std::string_view b, std::size_t at, std::size_t size, std::uint64_t& out) {
    // Testing at against the size first keeps the subtraction from wrapping. The bytes 01 02 read
    // as 258.
    if (size == 0 || size > 8 || at > b.size() || b.size() - at < size) return false;
    out = 0;
    for (std::size_t i = 0; i < size; ++i) out = (out << 8) | static_cast<unsigned char>(b[at + i]);
    return true;
}

// Walks a binary property list's object graph without recursion and checks its depth and
// size before the library builds a tree from it (a hostile file could nest deep enough to
// exhaust the stack, or share objects so that the tree grows without bound).
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its extra bytes must all be present: a three-byte lead with only two
        // bytes left is refused.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs each length, indexed by the number of extra bytes. C0
        // 80 decodes to 0, which is below 0x80, and is refused as overlong.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Finds the root through the 32-byte trailer, then visits objects with a stack of its own. Visited
// objects are not remembered: one referenced twice counts twice, just as it would appear twice in
// the tree, and a cycle ends at the depth or value limit.
bool binaryWithinLimits(std::string_view b, const PlistLimits& limits) {
    if (b.size() < 8 + 32) return false;
    const std::size_t t = b.size() - 32;
    // The trailer gives the byte widths of an offset table entry and of an object reference; the
    // object count, the root's index and the table's position follow.
    const std::size_t offsetSize = static_cast<unsigned char>(b[t + 6]);
    const std::size_t refSize = static_cast<unsigned char>(b[t + 7]);
    std::uint64_t count = 0, top = 0, table = 0;
    if (!readBE(b, t + 8, 8, count) || !readBE(b, t + 16, 8, top) || !readBE(b, t + 24, 8, table)) return false;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (count == 0 || count > limits.maxValues || top >= count) return false;
    // Dividing the room before the trailer by the entry size avoids a product that could overflow.
    if (table > t || (t - table) / offsetSize < count) return false;

    auto offsetOf = [&](std::uint64_t object, std::uint64_t& off) {
        // Objects must lie before the offset table, so the marker byte at off is sure to be inside
        // the buffer.
        return readBE(b, table + object * offsetSize, offsetSize, off) && off < table;
    };
    struct Item {
        std::uint64_t object;
        int depth;
    };
    std::vector<Item> stack{{top, 0}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (++visited > limits.maxValues) return false;
        std::uint64_t off = 0;
        if (!offsetOf(item.object, off)) return false;
        const unsigned marker = static_cast<unsigned char>(b[off]);
        // The high half of the marker is the object's type, the low half a short length. Types
        // other than text and containers have no children to follow.
        const unsigned kind = marker >> 4;
        const bool text = kind == 0x5 || kind == 0x6; // ASCII or UTF-16 strings (dictionary keys too)
        if (!text && kind != 0xA && kind != 0xC && kind != 0xD) continue;
        std::uint64_t n = marker & 0x0F;
        std::size_t at = off + 1;
        // A low half of 0x0F means that the length follows as an integer object. DF 10 14 is a
        // dictionary of 20 pairs: the second byte says one byte follows, and 0x14 is 20.
        if (n == 0x0F) {
            if (at >= b.size()) return false;
            const unsigned intMarker = static_cast<unsigned char>(b[at]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
            const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
            if (!readBE(b, at + 1, size, n)) return false;
            at += 1 + size;
        }
        if (text) {
            // A string holding a NUL character is refused here: the property-list library stops
            // the process on one (it checks its strings against their C length).
            const std::uint64_t unit = kind == 0x6 ? 2 : 1;
            // With n held to the buffer size first, n * unit cannot overflow.
            if (n > b.size() || at > b.size() || n * unit > b.size() - at) return false;
            for (std::uint64_t i = 0; i < n; ++i) {
                bool zero = true;
                // A UTF-16 unit is NUL only when both of its bytes are zero; the letter A, 00 41,
                // passes.
                for (std::uint64_t k = 0; k < unit; ++k) zero = zero && b[at + i * unit + k] == '\0';
                if (zero) return false;
            }
            continue;
        }
        if (item.depth + 1 > limits.maxDepth) return false;
        // A dictionary stores all its key references and then as many value references, so both
        // kinds are walked.
        const std::uint64_t refs = kind == 0xD ? n * 2 : n;
        if (refs > limits.maxValues) return false;
        for (std::uint64_t i = 0; i < refs; ++i) {
            std::uint64_t child = 0;
            if (!readBE(b, at + i * refSize, refSize, child) || child >= count) return false;
            stack.push_back({child, item.depth + 1});
            // Checked at each push as well as at each visit, so the pending list cannot outgrow
            // the limit while wide containers are unpacked.
            if (stack.size() > limits.maxValues) return false;
        }
    }
    return true;
}

// XML: the nesting of container tags, counted over the text. Comments and character data
// could hide tags from the count, and entity declarations could expand, so a document holding
// any of them is refused. So is one holding a NUL byte: XML allows no NUL character anywhere,
// and the property-list library stops the process on a key or string that holds one.
bool xmlWithinLimits(std::string_view x, const PlistLimits& limits) {
    if (x.find('\0') != std::string_view::npos) return false;
    if (x.find("<!--") != std::string_view::npos || x.find("<![CDATA[") != std::string_view::npos ||
        x.find("<!ENTITY") != std::string_view::npos)
        return false;
    int depth = 0;
    std::size_t tags = 0;
    for (std::size_t i = x.find('<'); i != std::string_view::npos; i = x.find('<', i + 1)) {
        auto rest = x.substr(i);
        auto opens = [&](std::string_view name) {
            // The character after the name must end it, so a longer tag name that merely begins
            // with the same letters is not counted.
            return rest.starts_with(name) && rest.size() > name.size() &&
                   (rest[name.size()] == '>' || rest[name.size()] == ' ');
        };
        // Doubled because an element normally has an opening and a closing tag.
        if (++tags > limits.maxValues * 2) return false;
        if (opens("<array") || opens("<dict")) {
            auto close = rest.find('>');
            if (close == std::string_view::npos) return false;
            // A self-closing container holds nothing and has no closing tag to lower the depth
            // again.
            if (rest[close - 1] == '/') continue;
            if (++depth > limits.maxDepth) return false;
        } else if (rest.starts_with("</array>") || rest.starts_with("</dict>")) {
            --depth;
        }
    }
    return true;
}

// Copies a library node and all below it. The counter is shared by the whole recursion, so the
// limit is on the total, not on each container; the root has depth 0.
std::optional<PlistValue> fromNode(plist_t node, int depth, std::size_t& values, const PlistLimits& limits) {
    if (!node || depth > limits.maxDepth || ++values > limits.maxValues) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PlistValue(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        // The library hands over an allocated copy, which is freed once its text is in the string.
        std::string out = s ? s : "";
        free(s);
        if (!isUTF8(out)) return std::nullopt; // text only: it must save and read back as it is
        return PlistValue(std::move(out));
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &d, &n);
        // Built from the reported length, so zero bytes inside the data survive.
        PlistData out{std::string(d ? d : "", d ? n : 0)};
        free(d);
        return PlistValue(std::move(out));
    }
    case PLIST_ARRAY: {
        PlistArray a;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto e = fromNode(plist_array_get_item(node, i), depth + 1, values, limits);
            if (!e) return std::nullopt;
            a.push_back(std::move(*e));
        }
        return PlistValue(std::move(a));
    }
    case PLIST_DICT: {
        PlistDictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // A null value marks the end of the dictionary.
            if (!val) {
                free(key);
                break;
            }
            auto e = fromNode(val, depth + 1, values, limits);
            std::string k = key ? key : "";
            free(key);
            // The key is already freed at this point; the iterator is ours to free as well, on
            // this early way out and after the loop.
            if (!e || !isUTF8(k)) {
                free(it);
                return std::nullopt;
            }
            // If a key comes up twice, the later value replaces the earlier one.
            d.insert_or_assign(std::move(k), std::move(*e));
        }
        free(it);
        return PlistValue(std::move(d));
    }
    default: // dates and unique ids have no place in an effect's state here
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> writeBinaryPlist(const PlistValue& root) {
    bool ok = true;
    Owned node(toNode(root, ok));
    if (!ok) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &out, &length);
    // No buffer means that serialising failed. Otherwise the bytes are copied out and the
    // library's buffer goes back through its own release function.
    if (!out) return std::nullopt;
    std::string bytes(out, length);
    plist_to_bin_free(out);
    return bytes;
}

std::optional<std::string> writeXMLPlist(const PlistValue& root) {
    bool ok = true;
    Owned node(toNode(root, ok));
    if (!ok) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &out, &length);
    if (!out) return std::nullopt;
    std::string bytes(out, length);
    plist_to_xml_free(out);
    return bytes;
}

// The order matters: size first, then the scan of the raw bytes, and only then the parser.
// maxBytes must stay below 2^32, because the length is passed on as 32 bits.
std::optional<PlistValue> readPlist(std::string_view bytes, const PlistLimits& limits) {
    if (bytes.empty() || bytes.size() > limits.maxBytes) return std::nullopt;
    // Input without this signature is treated as XML.
    const bool binary = bytes.size() >= 8 && bytes.substr(0, 8) == "bplist00";
    if (binary ? !binaryWithinLimits(bytes, limits) : !xmlWithinLimits(bytes, limits)) return std::nullopt;
    plist_t raw = nullptr;
    if (binary) plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    else plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    // Owned from here on, so each return below frees the tree. fromNode() copies what it reads, so
    // the result does not depend on it.
    Owned node(raw);
    if (!node) return std::nullopt;
    std::size_t values = 0;
    return fromNode(node.get(), 0, values, limits);
}

} // namespace platform::audiounits
