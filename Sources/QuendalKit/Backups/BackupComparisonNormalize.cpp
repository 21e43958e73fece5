// The normalised form of compared values and the sorted union of member names.

#include "QuendalKit/Backups/BackupComparison.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

// The number at `scale` steps per unit, halves away from zero; a zero result is a plain zero so
// that -0.04 and 0.04 normalise alike. Whole numbers held exactly, and values too large to have
// digits at that scale, are already in normal form.
JSONValue roundedNumber(const JSONValue& value, double scale) {
    if (value.isExactInteger()) return value;
    double v = value.number().value_or(0);
    double scaled = v * scale;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return value; // 2^52
    double r = std::round(scaled) / scale;
    if (r == 0) r = 0; // drops the sign of a negative zero
    return JSONValue(r);
}

// Sorts by the compact text of each element, bytes compared as unsigned numbers; each element is
// written once.
void sortCanonically(JSONArray& items) {
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order.emplace_back(support::json::encoded(items[i], false), i);
    // std::string compares through char_traits<char>, which orders bytes as unsigned char.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JSONArray sorted;
    sorted.reserve(items.size());
    for (auto& [text, i] : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// The NFC form of a member name, as UTF-8; the name itself when ICU cannot normalise it.
std::string canonical(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return name;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return name;
    status = U_ZERO_ERROR;
    icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return name;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace

const std::set<std::string, std::less<>>& BackupComparison::unordered() {
    static const std::set<std::string, std::less<>> names{"drawerActions", "disabled",          "devices",
                                                          "layouts",       "keyboardTypes",     "hidMappings",
                                                          "bundleIDs",     "excludedBundleIDs", "bands"};
    return names;
}

const std::vector<std::string>& BackupComparison::defaultDrawerActions() {
    static const std::vector<std::string> actions{"leftHalf",  "rightHalf", "firstThird",  "centerThird",
                                                  "lastThird", "center",    "nextDisplay", "restore"};
    return actions;
}

std::optional<JSONValue> BackupComparison::normalized(const JSONValue* value, Key key) {
    if (!value) return std::nullopt;
    switch (value->kind()) {
    case JSONValue::Kind::object: {
        std::vector<JSONObject::Member> members;
        members.reserve(value->object()->size());
        for (const auto& [name, member] : *value->object())
            members.emplace_back(name, *normalized(&member, std::string_view(name)));
        JSONObject out = JSONObject::fromMembers(std::move(members));
        if (key == "windows" && !out.contains("drawerActions")) {
            JSONValue defaults = JSONValue::strings(defaultDrawerActions());
            out.set("drawerActions", *normalized(&defaults, "drawerActions"));
        }
        return JSONValue(std::move(out));
    }
    case JSONValue::Kind::array: {
        JSONArray items;
        items.reserve(value->array()->size());
        for (const JSONValue& item : *value->array()) items.push_back(*normalized(&item, std::nullopt));
        if (key && unordered().contains(*key)) sortCanonically(items);
        return JSONValue(std::move(items));
    }
    case JSONValue::Kind::number: return roundedNumber(*value, key == "volume" ? 1000.0 : 10.0);
    default: return *value;
    }
}

std::vector<std::string> BackupComparison::keys(const JSONValue* a, const JSONValue* b) {
    std::set<std::string> names;
    for (const JSONValue* side : {a, b})
        if (const JSONObject* o = side ? side->object() : nullptr)
            for (const auto& member : *o) names.insert(member.first);
    // Sorted by the canonical form (UTF-8 bytes are in scalar order); names that normalise
    // alike keep their byte order, so the result never depends on where they came from.
    std::vector<std::pair<std::string, std::string>> sorted;
    sorted.reserve(names.size());
    for (const std::string& n : names) sorted.emplace_back(canonical(n), n);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> out;
    out.reserve(sorted.size());
    for (auto& entry : sorted) out.push_back(std::move(entry.second));
    return out;
}

std::optional<BackupComparison::Change> BackupComparison::words(const JSONValue* now, const JSONValue* after,
                                                                Key kind) const {
    Changes changes = settingChanges(now, after, kind, std::nullopt);
    if (changes.empty()) {
        if (!now) return Change{"Missing", "Added"};
        if (!after) return Change{"Exists", "Removed"};
        return std::nullopt;
    }
    Change joined;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i > 0) {
            joined.now += ", ";
            joined.after += ", ";
        }
        joined.now += changes[i].now;
        joined.after += changes[i].after;
    }
    return joined;
}

JSONValue BackupComparison::selecting(const JSONValue& value, const std::vector<std::string>& names) {
    JSONObject out;
    if (const JSONObject* o = value.object())
        for (const std::string& n : names)
            if (const JSONValue* member = o->find(n)) out.set(n, *member);
    return JSONValue(std::move(out));
}

} // namespace quendalkit
