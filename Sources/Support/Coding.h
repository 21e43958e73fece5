#pragma once
// Record coding: every stored record states, next to its definition, each
// field's JSON key and what a missing key means:
//
//   struct Band { double frequency = 1000; bool enabled = true; std::optional<std::string> note; };
//   template <> struct support::Record<Band> {
//       static constexpr auto fields = std::make_tuple(
//           support::required("frequency", &Band::frequency),   // missing: decoding fails
//           support::defaulted("enabled", &Band::enabled),      // missing: the member's default
//           support::optional("note", &Band::note));            // missing: absent; absent: not written
//   };
//
// A record may also declare `static void afterDecode(T&, const JSONObject&)` to fill
// computed fields, and `static std::optional<std::string> validate(const T&)` to refuse
// values its fields alone cannot. Enumerations with text raw values declare
// EnumStrings<E>. Dates are seconds since 2001, Data is base64, UUIDs upper-case text.

#include "Support/Data.h"
#include "Support/Date.h"
#include "Support/JSONValue.h"
#include "Support/UUID.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace support {

struct DecodeError {
    std::string path;    // where: "recipes[2].devices[0].kind"
    std::string message; // why: "missing key"

    std::string describe() const { return path.empty() ? message : path + ": " + message; }
    DecodeError within(std::string_view key) const;
    DecodeError at(std::size_t index) const;
};

template <class T> using Decoded = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> decodeFailure(std::string message) {
    return std::unexpected(DecodeError{{}, std::move(message)});
}

// Specialise for a type: static JSONValue encode(const T&); static Decoded<T> decode(const JSONValue&).
template <class T> struct Codec;

template <class T> JSONValue encode(const T& value) { return Codec<T>::encode(value); }
template <class T> Decoded<T> decode(const JSONValue& json) { return Codec<T>::decode(json); }

// Bytes of a record: settings files use pretty output, recipe parts compact; both sort keys.
template <class T> std::expected<std::string, JSONError> encodeJSON(const T& value, WriteOptions options = {}) {
    return writeJSON(encode(value), options);
}
template <class T> Decoded<T> decodeJSON(std::string_view bytes, ParseOptions options = {}) {
    auto tree = parseJSON(bytes, options);
    if (!tree) return decodeFailure(tree.error().message);
    return decode<T>(*tree);
}

std::string_view kindName(const JSONValue& v);

// ---- Scalars ----

template <> struct Codec<bool> {
    static JSONValue encode(bool b) { return JSONValue(b); }
    static Decoded<bool> decode(const JSONValue& j) {
        if (auto b = j.boolean()) return *b;
        return decodeFailure(std::string("expected a boolean, found ") + std::string(kindName(j)));
    }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
    // Held as an exact integer, so every 64-bit value is written and read back unchanged.
    static JSONValue encode(T v) {
        if constexpr (std::is_signed_v<T>) return JSONValue(static_cast<long long>(v));
        else return JSONValue(static_cast<unsigned long long>(v));
    }
    static Decoded<T> decode(const JSONValue& j) {
        auto d = j.number();
        if (!d) return decodeFailure(std::string("expected a whole number, found ") + std::string(kindName(j)));
        if (!j.isExactInteger() && (!std::isfinite(*d) || std::trunc(*d) != *d)) {
            return decodeFailure("expected a whole number");
        }
        if constexpr (std::is_signed_v<T>) {
            auto i = j.exactInt64();
            if (!i || *i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                *i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                return decodeFailure("number out of range");
            }
            return static_cast<T>(*i);
        } else {
            auto u = j.exactUInt64();
            if (!u || *u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return decodeFailure("number out of range");
            }
            return static_cast<T>(*u);
        }
    }
};

template <> struct Codec<double> {
    static JSONValue encode(double v) { return JSONValue(v); }
    // A non-finite value (which no JSON text holds, but a tree built in memory
    // may) is refused: it could never be written back.
    static Decoded<double> decode(const JSONValue& j) {
        if (auto d = j.number()) {
            if (!std::isfinite(*d)) return decodeFailure("number is not finite");
            return *d;
        }
        return decodeFailure(std::string("expected a number, found ") + std::string(kindName(j)));
    }
};

// Floats are written in their own shortest form (0.1f as 0.1, not 0.10000000149011612).
template <> struct Codec<float> {
    static JSONValue encode(float v);
    static Decoded<float> decode(const JSONValue& j) {
        auto d = Codec<double>::decode(j);
        if (!d) return std::unexpected(d.error());
        // Beyond the float range the value would become infinite and never save again.
        if (std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
            return decodeFailure("number out of range");
        }
        return static_cast<float>(*d);
    }
};

template <> struct Codec<std::string> {
    static JSONValue encode(const std::string& s) { return JSONValue(s); }
    static Decoded<std::string> decode(const JSONValue& j) {
        if (auto* s = j.string()) return *s;
        return decodeFailure(std::string("expected a text, found ") + std::string(kindName(j)));
    }
};

template <> struct Codec<Data> {
    static JSONValue encode(const Data& d);
    static Decoded<Data> decode(const JSONValue& j);
};

template <> struct Codec<Date> {
    static JSONValue encode(const Date& d) { return JSONValue(d.seconds); }
    static Decoded<Date> decode(const JSONValue& j) {
        auto d = Codec<double>::decode(j);
        if (!d) return std::unexpected(d.error());
        return Date{*d};
    }
};

template <> struct Codec<UUID> {
    static JSONValue encode(const UUID& u) { return JSONValue(u.string()); }
    static Decoded<UUID> decode(const JSONValue& j);
};

template <> struct Codec<JSONValue> {
    static JSONValue encode(const JSONValue& v) { return v; }
    static Decoded<JSONValue> decode(const JSONValue& j) { return j; }
};

// ---- Containers ----

template <class T> struct Codec<std::optional<T>> {
    static JSONValue encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : JSONValue(nullptr); }
    static Decoded<std::optional<T>> decode(const JSONValue& j) {
        if (j.isNull()) return std::optional<T>();
        auto v = Codec<T>::decode(j);
        if (!v) return std::unexpected(v.error());
        return std::optional<T>(std::move(*v));
    }
};

template <class T> struct Codec<std::vector<T>> {
    static JSONValue encode(const std::vector<T>& v) {
        JSONArray a;
        a.reserve(v.size());
        for (const auto& e : v) a.push_back(Codec<T>::encode(e));
        return JSONValue(std::move(a));
    }
    static Decoded<std::vector<T>> decode(const JSONValue& j) {
        auto* a = j.array();
        if (!a) return decodeFailure(std::string("expected a list, found ") + std::string(kindName(j)));
        std::vector<T> out;
        out.reserve(a->size());
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto e = Codec<T>::decode((*a)[i]);
            if (!e) return std::unexpected(e.error().at(i));
            out.push_back(std::move(*e));
        }
        return out;
    }
};

template <class T> struct Codec<std::set<T>> {
    static JSONValue encode(const std::set<T>& v) {
        JSONArray a;
        for (const auto& e : v) a.push_back(Codec<T>::encode(e));
        return JSONValue(std::move(a));
    }
    static Decoded<std::set<T>> decode(const JSONValue& j) {
        auto list = Codec<std::vector<T>>::decode(j);
        if (!list) return std::unexpected(list.error());
        return std::set<T>(list->begin(), list->end());
    }
};

template <class T> struct Codec<std::map<std::string, T>> {
    static JSONValue encode(const std::map<std::string, T>& m) {
        std::vector<JSONObject::Member> members;
        members.reserve(m.size());
        for (const auto& [k, v] : m) members.emplace_back(k, Codec<T>::encode(v));
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    static Decoded<std::map<std::string, T>> decode(const JSONValue& j) {
        auto* o = j.object();
        if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
        std::map<std::string, T> out;
        for (const auto& [k, v] : *o) {
            auto e = Codec<T>::decode(v);
            if (!e) return std::unexpected(e.error().within(k));
            out.emplace_hint(out.end(), k, std::move(*e));
        }
        return out;
    }
};

// ---- Enumerations with text raw values ----

// Specialise: static constexpr std::array<std::pair<E, std::string_view>, N> values{{{E::a, "a"}, ...}};
template <class E> struct EnumStrings;

template <class E>
concept HasEnumStrings = requires {
    EnumStrings<E>::values;
};

template <HasEnumStrings E> constexpr std::string_view rawValue(E e) {
    for (const auto& [v, s] : EnumStrings<E>::values)
        if (v == e) return s;
    return {};
}

template <HasEnumStrings E> constexpr std::optional<E> fromRawValue(std::string_view s) {
    for (const auto& [v, t] : EnumStrings<E>::values)
        if (t == s) return v;
    return std::nullopt;
}

template <HasEnumStrings E> struct Codec<E> {
    static JSONValue encode(E e) { return JSONValue(std::string(rawValue(e))); }
    static Decoded<E> decode(const JSONValue& j) {
        auto* s = j.string();
        if (!s) return decodeFailure(std::string("expected a text, found ") + std::string(kindName(j)));
        if (auto e = fromRawValue<E>(*s)) return *e;
        return decodeFailure("unknown value \"" + *s + "\"");
    }
};

// ---- Records ----

enum class Missing {
    required,   // a missing key (or null) fails decoding
    useDefault, // a missing key or null keeps the member's default; a wrong type fails
    absent,     // optional member: missing or null reads as absent, absent is not written
    lenient,    // missing, null or unreadable keeps the member's default
};

template <class T, class M> struct Field {
    std::string_view key;
    M T::*member;
    Missing rule;
};

template <class T, class M> constexpr Field<T, M> required(std::string_view key, M T::*m) {
    return {key, m, Missing::required};
}
template <class T, class M> constexpr Field<T, M> defaulted(std::string_view key, M T::*m) {
    return {key, m, Missing::useDefault};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*m) {
    return {key, m, Missing::absent};
}
template <class T, class M> constexpr Field<T, M> lenient(std::string_view key, M T::*m) {
    return {key, m, Missing::lenient};
}

template <class T> struct Record;

template <class T>
concept IsRecord = requires {
    Record<T>::fields;
};

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T, class M>
void encodeField(const T& value, const Field<T, M>& f, std::vector<JSONObject::Member>& out) {
    const M& m = value.*(f.member);
    if constexpr (IsOptional<M>::value) {
        if (f.rule == Missing::absent && !m) return;
    }
    out.emplace_back(std::string(f.key), Codec<M>::encode(m));
}

template <class T, class M>
bool decodeField(T& value, const Field<T, M>& f, const JSONObject& o, std::optional<DecodeError>& error) {
    const JSONValue* j = o.find(f.key);
    if (!j || j->isNull()) {
        if constexpr (std::is_same_v<M, JSONValue>) {
            // A required tree holds whatever value stands there, null included.
            if (j && f.rule == Missing::required) {
                value.*(f.member) = JSONValue(nullptr);
                return true;
            }
        }
        if (f.rule == Missing::required && !(j && IsOptional<M>::value)) {
            error = DecodeError{std::string(f.key), j ? "expected a value, found null" : "missing key"};
            return false;
        }
        if constexpr (IsOptional<M>::value) {
            if (f.rule == Missing::absent) value.*(f.member) = std::nullopt;
        }
        return true;
    }
    auto d = Codec<M>::decode(*j);
    if (!d) {
        if (f.rule == Missing::lenient) return true;
        error = d.error().within(f.key);
        return false;
    }
    value.*(f.member) = std::move(*d);
    return true;
}
} // namespace detail

template <IsRecord T> struct Codec<T> {
    static JSONValue encode(const T& value) {
        std::vector<JSONObject::Member> members;
        std::apply([&](const auto&... f) { (detail::encodeField(value, f, members), ...); }, Record<T>::fields);
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    static Decoded<T> decode(const JSONValue& j) {
        auto* o = j.object();
        if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
        T out{};
        std::optional<DecodeError> error;
        std::apply([&](const auto&... f) { (detail::decodeField(out, f, *o, error) && ...); }, Record<T>::fields);
        if (error) return std::unexpected(std::move(*error));
        if constexpr (requires(T & t) { Record<T>::afterDecode(t, *o); }) Record<T>::afterDecode(out, *o);
        if constexpr (requires(const T& t) { Record<T>::validate(t); }) {
            if (auto why = Record<T>::validate(out)) return decodeFailure(*why);
        }
        return out;
    }
};

// ---- Helpers for hand-written codecs ----

// Reads a member: missing (or null) fails; a tree member reads null as a null tree.
template <class M> Decoded<M> decodeMember(const JSONObject& o, std::string_view key) {
    const JSONValue* j = o.find(key);
    if constexpr (std::is_same_v<M, JSONValue>) {
        if (j) return *j;
    }
    if (!j || j->isNull())
        return std::unexpected(DecodeError{std::string(key), j ? "expected a value, found null" : "missing key"});
    auto d = Codec<M>::decode(*j);
    if (!d) return std::unexpected(d.error().within(key));
    return d;
}

// Reads a member that may be missing (or null).
template <class M> Decoded<std::optional<M>> decodeOptionalMember(const JSONObject& o, std::string_view key) {
    const JSONValue* j = o.find(key);
    if (!j || j->isNull()) return std::optional<M>();
    auto d = Codec<M>::decode(*j);
    if (!d) return std::unexpected(d.error().within(key));
    return std::optional<M>(std::move(*d));
}

// Enumerations with payloads are written as {"caseName": {"_0": payload, ...}}.
JSONValue taggedCase(std::string_view name, JSONObject payload = {});
struct TaggedCase {
    std::string name;
    const JSONObject* payload; // the members "_0", "_1", ... or named ones
};
Decoded<TaggedCase> readTaggedCase(const JSONValue& j);

} // namespace support

namespace support::json {
// A record as a tree (sorted keys); absent when it does not encode to an object
// or a list, or holds a value that cannot be written (a non-finite number).
template <class T> std::optional<JSONValue> of(const T& record) {
    JSONValue tree = encode(record);
    if (tree.kind() != JSONValue::Kind::object && tree.kind() != JSONValue::Kind::array) return std::nullopt;
    if (!writeJSON(tree)) return std::nullopt;
    return tree;
}
// A tree read as a record; absent when it does not fit.
template <class T> std::optional<T> decode(const JSONValue& tree) {
    auto v = support::decode<T>(tree);
    if (!v) return std::nullopt;
    return std::move(*v);
}
} // namespace support::json
