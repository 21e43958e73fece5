/*
 * Holds the parts of the record codecs that need no template: error paths, the float, data and
 * UUID codecs, and the one-key object form of enumerations with payloads. A decoding error starts
 * at the value that failed and gains a path step at each enclosing level on its way out.
 */
#include "Support/Coding.h"

#include "Support/Base64.h"

#include <charconv>
#include <cstdlib>

namespace support {

// Puts the key in front of the path so far, with a dot unless an index follows: "[0].kind" within
// "devices" becomes "devices[0].kind".
DecodeError DecodeError::within(std::string_view key) const {
    DecodeError e{std::string(key), message};
    if (!path.empty()) {
        if (path.front() != '[') e.path.push_back('.');
        e.path += path;
    }
    return e;
}

DecodeError DecodeError::at(std::size_t index) const {
    DecodeError e{"[" + std::to_string(index) + "]", message};
    if (!path.empty()) {
        if (path.front() != '[') e.path.push_back('.');
        e.path += path;
    }
    return e;
}

// The names carry their article because callers place them straight after "found".
std::string_view kindName(const JSONValue& v) {
    switch (v.kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::boolean: return "a boolean";
    case JSONValue::Kind::number: return "a number";
    case JSONValue::Kind::string: return "a text";
    case JSONValue::Kind::array: return "a list";
    case JSONValue::Kind::object: return "an object";
    }
    return "?";
}

JSONValue Codec<float>::encode(float v) {
    if (!std::isfinite(v)) return JSONValue(static_cast<double>(v));
    char buf[32];
    // The shortest text that reads back as this float is parsed again as a double, so 0.1f becomes
    // the double 0.1. Non-finite values skip this and are left for the writer to refuse.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return JSONValue(std::strtod(buf, nullptr));
}

JSONValue Codec<Data>::encode(const Data& d) { return JSONValue(base64::encode(d.bytes)); }

Decoded<Data> Codec<Data>::decode(const JSONValue& j) {
    auto* s = j.string();
    if (!s) return decodeFailure(std::string("expected base64 text, found ") + std::string(kindName(j)));
    auto bytes = base64::decode(*s);
    if (!bytes) return decodeFailure("not valid base64");
    return Data(std::move(*bytes));
}

Decoded<UUID> Codec<UUID>::decode(const JSONValue& j) {
    auto* s = j.string();
    if (!s) return decodeFailure(std::string("expected a UUID text, found ") + std::string(kindName(j)));
    if (auto u = UUID::parse(*s)) return *u;
    return decodeFailure("not a UUID: \"" + *s + "\"");
}

// An empty payload still gives an object, {"name": {}}, which readTaggedCase accepts.
JSONValue taggedCase(std::string_view name, JSONObject payload) {
    JSONObject o;
    o.set(std::string(name), JSONValue(std::move(payload)));
    return JSONValue(std::move(o));
}

Decoded<TaggedCase> readTaggedCase(const JSONValue& j) {
    auto* o = j.object();
    if (!o || o->size() != 1) return decodeFailure("expected an object with exactly one case");
    const auto& [name, payload] = *o->begin();
    auto* p = payload.object();
    if (!p) return decodeFailure("the payload of case \"" + name + "\" is not an object");
    // The result points at the payload instead of copying it, so the tree passed in must outlive
    // it.
    return TaggedCase{name, p};
}

} // namespace support
