#include "Support/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <simdjson.h>

namespace support {

namespace {
bool keyLess(const JSONObject::Member& a, std::string_view b) { return std::string_view(a.first) < b; }
} // namespace

JSONObject JSONObject::fromMembers(std::vector<Member> members) {
    JSONObject out;
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    // Keep the last of equal keys, as a streaming reader would.
    out.members_.reserve(members.size());
    for (auto& m : members) {
        if (!out.members_.empty() && out.members_.back().first == m.first) {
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

std::optional<bool> JSONValue::boolean() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::integer() const {
    auto* d = std::get_if<double>(&v_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    if (std::fabs(*d) > 9007199254740991.0) return std::nullopt;
    return static_cast<std::int64_t>(*d);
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
        bool sorted = true;
        for (auto field : obj) {
            if (!members.empty() && !(std::string_view(members.back().first) < field.key)) sorted = false;
            members.emplace_back(std::string(field.key), convert(field.value));
        }
        if (sorted) {
            JSONObject o;
            // Already in order with unique keys: adopt without re-sorting.
            for (auto& m : members) o.set(std::move(m.first), std::move(m.second));
            return JSONValue(std::move(o));
        }
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    case element_type::INT64: return JSONValue(static_cast<double>(e.get_int64().value_unsafe()));
    case element_type::UINT64: return JSONValue(static_cast<double>(e.get_uint64().value_unsafe()));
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
    auto& parser = threadParser();
    if (bytes.size() > parser.capacity()) {
        if (auto err = parser.allocate(bytes.size(), kMaxJSONDepth)) {
            return std::unexpected(JSONError{std::string("cannot read JSON: ") + simdjson::error_message(err)});
        }
    }
    simdjson::dom::element root;
    auto err = parser.parse(bytes.data(), bytes.size(), true).get(root);
    if (err == simdjson::NUMBER_ERROR) {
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

void appendJSONNumber(std::string& out, double value) {
    char buf[64];
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, r.ptr);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

struct Writer {
    std::string& out;
    WriteOptions options;
    const char* failure = nullptr;

    void string(std::string_view s) {
        out.push_back('"');
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            const char* esc = nullptr;
            char ubuf[7];
            if (c < 0x20) {
                switch (c) {
                case '\b': esc = "\\b"; break;
                case '\f': esc = "\\f"; break;
                case '\n': esc = "\\n"; break;
                case '\r': esc = "\\r"; break;
                case '\t': esc = "\\t"; break;
                default: {
                    static const char* hex = "0123456789abcdef";
                    ubuf[0] = '\\'; ubuf[1] = 'u'; ubuf[2] = '0'; ubuf[3] = '0';
                    ubuf[4] = hex[c >> 4]; ubuf[5] = hex[c & 15]; ubuf[6] = 0;
                    esc = ubuf;
                }
                }
            } else if (c == '"') {
                esc = "\\\"";
            } else if (c == '\\') {
                esc = "\\\\";
            } else if (c == '/' && options.escapeSlashes) {
                esc = "\\/";
            }
            if (esc) {
                out.append(s.data() + start, i - start);
                out.append(esc);
                start = i + 1;
            }
        }
        out.append(s.data() + start, s.size() - start);
        out.push_back('"');
    }

    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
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
        case JSONValue::Kind::null: out.append("null"); return;
        case JSONValue::Kind::boolean: out.append(*v.boolean() ? "true" : "false"); return;
        case JSONValue::Kind::number: {
            double d = *v.number();
            if (!std::isfinite(d)) {
                failure = "a number is not finite";
                return;
            }
            appendJSONNumber(out, d);
            return;
        }
        case JSONValue::Kind::string: string(*v.string()); return;
        case JSONValue::Kind::array: {
            const auto& a = *v.array();
            out.push_back('[');
            if (a.empty()) {
                out.push_back(']');
                return;
            }
            bool first = true;
            for (const auto& e : a) {
                if (!first) out.push_back(',');
                first = false;
                if (options.pretty) newline(depth + 1);
                value(e, depth + 1);
            }
            if (options.pretty) newline(depth);
            out.push_back(']');
            return;
        }
        case JSONValue::Kind::object: {
            const auto& o = *v.object();
            out.push_back('{');
            if (o.empty()) {
                out.push_back('}');
                return;
            }
            bool first = true;
            for (const auto& [k, e] : o) {
                if (!first) out.push_back(',');
                first = false;
                if (options.pretty) newline(depth + 1);
                string(k);
                out.append(options.pretty ? " : " : ":");
                value(e, depth + 1);
            }
            if (options.pretty) newline(depth);
            out.push_back('}');
            return;
        }
        }
    }
};

} // namespace

std::expected<std::string, JSONError> writeJSON(const JSONValue& value, WriteOptions options) {
    std::string out;
    Writer w{out, options};
    w.value(value, 0);
    if (w.failure) return std::unexpected(JSONError{w.failure});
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
    return out ? std::move(*out) : std::string();
}

} // namespace json

} // namespace support
