/*
 * Carries the JSON tree's lookups, exact number conversions, reader and writer. Reading goes
 * through one simdjson parser per thread, retries once with oversized integers rewritten if a
 * number is refused, then copies the result into a tree that owns its data. Writing walks the tree
 * recursively into a string grown ahead of the bytes it takes, and checks UTF-8 once at the end.
 * Both directions use the same depth limit, and object members stay sorted by key, which the
 * binary searches rely on.
 */
#include "Support/JSONValue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <simdjson.h>

namespace support {

namespace {
// Must give the same order as the < on keys in fromMembers, or the binary searches would miss
// members.
bool keyLess(const JSONObject::Member& a, std::string_view b) { return std::string_view(a.first) < b; }
} // namespace

JSONObject JSONObject::fromMembers(std::vector<Member> members) {
    JSONObject out;
    // Most objects arrive in order already (everything this writer wrote): adopt them as they are.
    bool ordered = true;
    // Strictly less, so a repeated key also counts as out of order and reaches the merge below.
    // Zero or one member skips the loop and is adopted.
    for (std::size_t i = 1; i < members.size() && ordered; ++i) ordered = members[i - 1].first < members[i].first;
    if (ordered) {
        out.members_ = std::move(members);
        return out;
    }
    auto less = [](const Member& a, const Member& b) { return a.first < b.first; };
    if (members.size() <= 24) {
        // Objects built in code are small: a stable insertion sort by moves, with no buffer.
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (!less(members[i], members[i - 1])) continue;
            Member m = std::move(members[i]);
            std::size_t j = i;
            // The strict comparison stops at an equal key, so duplicates stay in arrival order;
            // the merge below needs that to find the last one.
            for (; j > 0 && less(m, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
            members[j] = std::move(m);
        }
    } else {
        std::stable_sort(members.begin(), members.end(), less);
    }
    // Keep the last of equal keys, as a streaming reader would.
    out.members_.reserve(members.size());
    for (auto& m : members) {
        if (!out.members_.empty() && out.members_.back().first == m.first) {
            // Equal keys are neighbours after the sort: b:1, a:2, b:3 becomes a:2, b:1, b:3, and
            // here 3 replaces 1.
            out.members_.back().second = std::move(m.second);
        } else {
            out.members_.push_back(std::move(m));
        }
    }
    return out;
}

const JSONValue* JSONObject::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
    if (it != members_.end() && it->first == key) return &it->second;
    return nullptr;
}

JSONValue* JSONObject::find(std::string_view key) {
    return const_cast<JSONValue*>(static_cast<const JSONObject*>(this)->find(key));
}

void JSONObject::set(std::string key, JSONValue value) {
    // Finds the first key not less than the new one: either the match to replace or the place
    // where inserting keeps the order. An insertion shifts or reallocates members, so pointers
    // from an earlier find may no longer hold.
    auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), keyLess);
    if (it != members_.end() && it->first == key) {
        it->second = std::move(value);
    } else {
        members_.insert(it, Member(std::move(key), std::move(value)));
    }
}

bool JSONObject::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
    if (it == members_.end() || it->first != key) return false;
    members_.erase(it);
    return true;
}

std::optional<std::int64_t> JSONValue::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    auto* d = std::get_if<double>(&v_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    // Past 2^53 - 1 a double may already be a rounded neighbour: 9007199254740993 stored as a
    // double is 9007199254740992. Held integers returned above without this limit.
    if (std::fabs(*d) > 9007199254740991.0) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::optional<std::int64_t> JSONValue::exactInt64() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    // The constructors use unsigned storage only above INT64_MAX, so such a value cannot fit.
    if (std::get_if<std::uint64_t>(&v_)) return std::nullopt;
    auto* d = std::get_if<double>(&v_);
    // [-2^63, 2^63): every whole double in it converts exactly.
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    // 2^63 itself is one past INT64_MAX and casting it would be undefined, hence >=; -2^63 does
    // fit.
    if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::optional<std::uint64_t> JSONValue::exactUInt64() const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        if (*i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(*i);
    }
    auto* d = std::get_if<double>(&v_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    if (*d < 0 || *d >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(*d);
}

namespace {
// The exact value of a whole number held any way, or absent for a double that
// is not whole or lies outside what 128 bits hold.
std::optional<__int128> wide(const std::variant<std::nullptr_t, bool, double, std::string, JSONArray, JSONObject,
                                                std::int64_t, std::uint64_t>& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<__int128>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<__int128>(*u);
    auto* d = std::get_if<double>(&v);
    // The bound lies just under 2^127, about 1.7014e38, so the cast is defined. A double refused
    // for its size could not equal a 64-bit integer anyway.
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) >= 1.7e38) return std::nullopt;
    return static_cast<__int128>(*d);
}
} // namespace

bool JSONValue::operator==(const JSONValue& other) const {
    if (kind() == Kind::number && other.kind() == Kind::number) {
        if (!isExactInteger() && !other.isExactInteger()) return std::get<double>(v_) == std::get<double>(other.v_);
        // At least one side is a held integer. Comparing as doubles would call 9007199254740993
        // equal to 9007199254740992.0, while 128 bits hold the signed and unsigned ranges exactly.
        // A fractional or infinite double is absent here and so unequal.
        auto a = wide(v_), b = wide(other.v_);
        return a && b && *a == *b;
    }
    // Different kinds hold different alternatives and never match, so true is not 1. Arrays and
    // objects come back to this operator for their elements.
    return v_ == other.v_;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    if (auto* o = object()) return o->find(key);
    return nullptr;
}

JSONValue JSONValue::strings(const std::vector<std::string>& texts) {
    JSONArray a;
    a.reserve(texts.size());
    for (auto& t : texts) a.emplace_back(t);
    return JSONValue(std::move(a));
}

// ---- Reading ----

namespace {

// Copies an element and everything under it into owned values, because simdjson elements point
// into the parser's buffers, which the next parse on this thread reuses. The recursion is as deep
// as the document, which the parser has already held to its depth limit.
JSONValue convert(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::ARRAY: {
        simdjson::dom::array arr = e.get_array().value_unsafe();
        JSONArray out;
        out.reserve(arr.size());
        for (simdjson::dom::element child : arr) out.push_back(convert(child));
        return JSONValue(std::move(out));
    }
    case element_type::OBJECT: {
        simdjson::dom::object obj = e.get_object().value_unsafe();
        std::vector<JSONObject::Member> members;
        members.reserve(obj.size());
        for (auto field : obj) members.emplace_back(field.key, convert(field.value));
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    case element_type::INT64: return JSONValue(static_cast<long long>(e.get_int64().value_unsafe()));
    case element_type::UINT64: return JSONValue(static_cast<unsigned long long>(e.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return JSONValue(e.get_double().value_unsafe());
    case element_type::STRING: return JSONValue(std::string(e.get_string().value_unsafe()));
    case element_type::BOOL: return JSONValue(e.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return JSONValue(nullptr);
    }
    return JSONValue(nullptr);
}

simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    thread_local bool ready = false;
    if (!ready) {
        // Capacity grows on demand; the depth bound is what keeps deep input harmless.
        auto err = parser.allocate(64 * 1024, kMaxJSONDepth);
        (void)err;
        ready = true;
    }
    return parser;
}

// The parser refuses integers beyond 64 bits, where JSON readers in general
// read them as the nearest double. Returns the text with every such integer
// outside strings given a ".0" (so it is read as a double), or nothing when
// there is none.
std::optional<std::string> widenBigIntegers(std::string_view s) {
    std::string out;
    bool changed = false;
    std::size_t copied = 0, i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '"') {
            // Steps over a string so digits inside it stay as they are; a backslash skips the next
            // character, so an escaped quote does not end it. An unterminated string just runs to
            // the end and is left for the parser to reject.
            for (++i; i < n; ++i) {
                if (s[i] == '\\') ++i;
                else if (s[i] == '"') break;
            }
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t digits = 0;
            bool whole = true;
            for (; i < n; ++i) {
                char d = s[i];
                if (d >= '0' && d <= '9') ++digits;
                else if (d == '.' || d == 'e' || d == 'E') whole = false;
                else if (d != '-' && d != '+') break;
            }
            // 19 digits may still fit in 64 bits; the parser takes those itself.
            if (whole && digits >= 19) {
                // Copies the text since the last change, then the suffix: 123456789012345678901234
                // becomes 123456789012345678901234.0. Nothing is copied until a first such number
                // turns up.
                out.append(s.data() + copied, i - copied);
                out.append(".0");
                copied = i;
                changed = true;
            }
        } else {
            ++i;
        }
    }
    if (!changed) return std::nullopt;
    out.append(s.data() + copied, n - copied);
    return out;
}

} // namespace

std::expected<JSONValue, JSONError> parseJSON(std::string_view bytes, ParseOptions options) {
    // An empty view may have no storage at all; the parser copies from its start even then.
    if (bytes.data() == nullptr) bytes = std::string_view("", 0);
    auto& parser = threadParser();
    if (bytes.size() > parser.capacity()) {
        if (auto err = parser.allocate(bytes.size(), kMaxJSONDepth)) {
            return std::unexpected(JSONError{std::string("cannot read JSON: ") + simdjson::error_message(err)});
        }
    }
    simdjson::dom::element root;
    // The last argument lets simdjson copy the input into a padded buffer when needed: it reads
    // some bytes past the end, and a caller's view promises no such space.
    auto err = parser.parse(bytes.data(), bytes.size(), true).get(root);
    if (err == simdjson::NUMBER_ERROR) {
        // The rescan is paid for only after a number was refused. The widened text may go away
        // after the second parse, since the parser keeps its own copy of the strings that root
        // refers to.
        if (auto widened = widenBigIntegers(bytes)) {
            if (widened->size() > parser.capacity() && parser.allocate(widened->size(), kMaxJSONDepth)) {
                return std::unexpected(JSONError{"cannot read JSON: out of memory"});
            }
            err = parser.parse(widened->data(), widened->size(), true).get(root);
        }
    }
    if (err) {
        if (err == simdjson::DEPTH_ERROR) return std::unexpected(JSONError{"JSON is nested too deeply"});
        return std::unexpected(JSONError{std::string("not valid JSON: ") + simdjson::error_message(err)});
    }
    auto type = root.type();
    if (!options.allowFragments && type != simdjson::dom::element_type::ARRAY &&
        type != simdjson::dom::element_type::OBJECT) {
        return std::unexpected(JSONError{"the top level of the JSON is not an object or an array"});
    }
    return convert(root);
}

// ---- Writing ----

namespace {

// Writes a number held as a double: a whole number below 1e15 in magnitude as an integer, any
// other finite number in shortest round-trip form (numbers held as integers are written with all
// their digits). `p` needs room for 32 characters.
char* writeNumber(char* p, double value) {
    // 5.0 comes out as 5, while 1e15 takes the other path and comes out as 1e+15. The bound also
    // keeps the cast well inside long long.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        return std::to_chars(p, p + 32, static_cast<long long>(value)).ptr;
    }
    return std::to_chars(p, p + 32, value).ptr;
}

// What each byte needs inside a string: 0 nothing, 1 an escape, 2 an escape when slashes are escaped.
constexpr std::array<unsigned char, 256> kEscapeClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    t['/'] = 2;
    return t;
}();

// Writes straight into the output's buffer, growing it geometrically; every
// write is preceded by a `room` call covering it.
struct Writer {
    // Borrowed, so it must outlive the writer. Its size runs ahead of the text until finish trims
    // it; meanwhile only cur tells how much is written.
    std::string& out;
    WriteOptions options;
    const char* failure = nullptr;
    char* cur = nullptr;
    char* lim = nullptr;

    void room(std::size_t n) {
        if (static_cast<std::size_t>(lim - cur) < n) grow(n);
    }
    [[gnu::noinline]] void grow(std::size_t n) {
        // The offset is taken first because the resize may move the buffer and leave cur dangling.
        // Doubling keeps the total copying linear, and the second term covers large requests and
        // the empty start: 10 bytes asked of an empty string give 1034.
        std::size_t used = static_cast<std::size_t>(cur - out.data());
        out.resize(std::max(out.size() * 2, used + n + 1024));
        cur = out.data() + used;
        lim = out.data() + out.size();
    }
    void put(char c) { *cur++ = c; }
    void put(const char* s, std::size_t n) {
        std::memcpy(cur, s, n);
        cur += n;
    }
    void finish() { out.resize(static_cast<std::size_t>(cur - out.data())); }

    void string(std::string_view s) {
        const bool slashes = options.escapeSlashes;
        const char* p = s.data();
        const char* end = p + s.size();
        const char* run = p;
        room(s.size() + 2); // enough unless something needs escaping
        put('"');
        while (p < end) {
            // Skips eight bytes at once when none needs an escape; memcpy allows for an unaligned
            // p. A word with a hit, and the last seven bytes or fewer, go through the table byte
            // by byte.
            if (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (!mayNeedEscape(word, slashes)) {
                    p += 8;
                    continue;
                }
            }
            unsigned char c = static_cast<unsigned char>(*p);
            unsigned char cls = kEscapeClass[c];
            if (cls == 0 || (cls == 2 && !slashes)) {
                ++p;
                continue;
            }
            put(run, static_cast<std::size_t>(p - run));
            room(6 + static_cast<std::size_t>(end - p) + 1);
            escape(c);
            run = ++p;
        }
        put(run, static_cast<std::size_t>(end - run));
        put('"');
    }

    // Whether any of eight bytes is a control character, '"', '\\' or (when escaped) '/'.
    static bool mayNeedEscape(std::uint64_t w, bool slashes) {
        // Tests eight bytes in one step. Subtracting 0x20 sets the top bit of a smaller byte, as
        // 0x1f - 0x20 gives 0xff, and & ~w drops bytes from 0x80 up, so multi-byte UTF-8 passes. A
        // borrow may mark the next byte as well, but it starts only at a real hit, so the yes or
        // no is exact.
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto hasByte = [&](unsigned char c) {
            std::uint64_t x = w ^ (ones * c);
            return (x - ones) & ~x & highs;
        };
        std::uint64_t hit = ((w - ones * 0x20) & ~w & highs) | hasByte('"') | hasByte('\\');
        if (slashes) hit |= hasByte('/');
        return hit != 0;
    }

    void escape(unsigned char c) {
        put('\\');
        switch (c) {
        case '"': put('"'); return;
        case '\\': put('\\'); return;
        case '/': put('/'); return;
        case '\b': put('b'); return;
        case '\f': put('f'); return;
        case '\n': put('n'); return;
        case '\r': put('r'); return;
        case '\t': put('t'); return;
        default: {
            static const char* hex = "0123456789abcdef";
            const char u[5] = {'u', '0', '0', hex[c >> 4], hex[c & 15]};
            put(u, 5);
        }
        }
    }

    void newline(int depth) {
        std::size_t n = static_cast<std::size_t>(depth) * 2;
        room(n + 1);
        put('\n');
        std::memset(cur, ' ', n);
        cur += n;
    }

    void value(const JSONValue& v, int depth) {
        if (failure) return;
        // The reader takes at most kMaxJSONDepth levels, the top level being 1:
        // write nothing it could not read back.
        if (depth >= kMaxJSONDepth) {
            failure = "JSON is nested too deeply";
            return;
        }
        switch (v.kind()) {
        case JSONValue::Kind::null:
            room(4);
            put("null", 4);
            return;
        case JSONValue::Kind::boolean:
            room(5);
            if (*v.boolean()) put("true", 4);
            else put("false", 5);
            return;
        case JSONValue::Kind::number: {
            // An integer above INT64_MAX is absent from exactInt64 and falls to the unsigned
            // branch. The isExactInteger test keeps doubles out of both: 1e16 held as a double
            // goes to writeNumber and comes out as 1e+16.
            if (auto i = v.isExactInteger() ? v.exactInt64() : std::nullopt) {
                room(32);
                cur = std::to_chars(cur, cur + 32, *i).ptr;
                return;
            }
            if (auto u = v.isExactInteger() ? v.exactUInt64() : std::nullopt) {
                room(32);
                cur = std::to_chars(cur, cur + 32, *u).ptr;
                return;
            }
            double d = *v.number();
            // JSON has no form for NaN or infinity, which to_chars would spell out as words.
            if (!std::isfinite(d)) {
                failure = "a number is not finite";
                return;
            }
            room(32);
            cur = writeNumber(cur, d);
            return;
        }
        case JSONValue::Kind::string: string(*v.string()); return;
        case JSONValue::Kind::array: {
            const auto& a = *v.array();
            // Covers both brackets of an empty array; a filled one asks again for its closing
            // bracket, since its elements use up the room.
            room(2);
            put('[');
            if (a.empty()) {
                put(']');
                return;
            }
            bool first = true;
            for (const auto& e : a) {
                if (!first) {
                    room(1);
                    put(',');
                }
                first = false;
                if (options.pretty) newline(depth + 1);
                value(e, depth + 1);
            }
            if (options.pretty) newline(depth);
            room(1);
            put(']');
            return;
        }
        case JSONValue::Kind::object: {
            const auto& o = *v.object();
            room(2);
            put('{');
            if (o.empty()) {
                put('}');
                return;
            }
            bool first = true;
            for (const auto& [k, e] : o) {
                if (!first) {
                    room(1);
                    put(',');
                }
                first = false;
                if (options.pretty) newline(depth + 1);
                string(k);
                room(3);
                if (options.pretty) put(" : ", 3);
                else put(':');
                value(e, depth + 1);
            }
            if (options.pretty) newline(depth);
            room(1);
            put('}');
            return;
        }
        }
    }
};

} // namespace

std::expected<std::string, JSONError> writeJSON(const JSONValue& value, WriteOptions options) {
    std::string out;
    Writer w{out, options};
    w.cur = w.lim = out.data();
    w.value(value, 0);
    w.finish();
    if (w.failure) return std::unexpected(JSONError{w.failure});
    // Strings were copied byte for byte, so a malformed key or text is caught here, in one pass
    // over the trimmed output.
    if (!simdjson::validate_utf8(out.data(), out.size())) {
        return std::unexpected(JSONError{"a text is not valid UTF-8"});
    }
    return out;
}

namespace json {

std::optional<JSONValue> parse(std::string_view bytes) {
    auto v = parseJSON(bytes);
    if (!v) return std::nullopt;
    return std::move(*v);
}

std::string encoded(const JSONValue& value, bool pretty) {
    auto out = writeJSON(value, WriteOptions{.pretty = pretty, .escapeSlashes = false});
    // An empty result can only mean failure, as any value that is written takes at least one
    // character.
    return out ? std::move(*out) : std::string();
}

} // namespace json

} // namespace support
