/*
 * Gathers a setup's content into one JSON object and hashes the written text. The setup overload
 * ends in the value overload, so both share one writer and one hash. Settings and parts are copied
 * directly, the other two members come from the setup's own encoding.
 */
#include "QuendalKit/Vennick/ShareDigest.h"

#include "Support/Coding.h"
#include "Support/FNV1a.h"

namespace quendalkit::ShareDigest {

std::string of(const SharedSetup& setup) {
    support::JSONObject settings;
    for (const auto& [key, value] : setup.settings) settings.set(key, value);
    support::JSONArray parts;
    for (const auto& p : setup.parts) parts.push_back(JSONValue(p));
    // Gear and requirements as the setup's own encoding writes them.
    const std::optional<JSONValue> own = support::json::of(setup);
    // Gives null both when the setup could not be encoded and when the encoding lacks the key.
    auto member = [&](std::string_view key) {
        const JSONValue* v = own && own->object() ? own->object()->find(key) : nullptr;
        return v ? *v : JSONValue(nullptr);
    };
    support::JSONObject digest;
    digest.set("settings", JSONValue(std::move(settings)));
    digest.set("parts", JSONValue(std::move(parts)));
    digest.set("gear", member("gear"));
    digest.set("requirements", member("requirements"));
    return of(JSONValue(std::move(digest)));
}

std::string of(const JSONValue& value) {
    // These bytes are the hash input: other writer options could change the digest of unchanged
    // content.
    auto bytes = support::writeJSON(value, {.pretty = false, .escapeSlashes = false});
    return support::lowerHex(bytes ? support::fnv1a64(*bytes) : support::kFNV1a64OffsetBasis);
}

} // namespace quendalkit::ShareDigest
