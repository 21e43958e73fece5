#include "QuendalKit/SharedSetup/SharedSetup.h"

#include "QuendalKit/KnownGear.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"

#include <algorithm>
#include <array>
#include <set>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;

SharedGear::SharedGear(const DeviceSignature& device)
    : role(device.role.rawValue), model(KnownGear::publicName(device.model)) {}

SharedSetup SharedSetup::make(std::string title, std::string line, std::vector<std::string> parts,
                              std::vector<SharedGear> gear, SharedRequirements requirements,
                              std::map<std::string, JSONValue> settings,
                              std::optional<SharedTypingLanguage> typingLanguage) {
    SharedSetup s;
    s.formatVersion = 1;
    s.title = std::move(title);
    s.line = std::move(line);
    s.parts = std::move(parts);
    s.gear = std::move(gear);
    s.requirements = std::move(requirements);
    s.settings = std::move(settings);
    s.typingLanguage = std::move(typingLanguage);
    return s;
}

JSONValue SharedSetup::json() const { return support::json::of(*this).value_or(JSONValue(nullptr)); }

std::string SharedSetup::encoded() const {
    auto tree = support::json::of(*this);
    if (!tree) return {};
    return support::json::encoded(*tree, false);
}

std::optional<SharedSetup> SharedSetup::fromJSON(const JSONValue& tree) {
    // Only what the JSON writer can write is a document: no number that is not finite, no
    // nesting past the reader's depth, no text that is not UTF-8.
    if (!support::writeJSON(tree, {.escapeSlashes = false})) return std::nullopt;
    return support::json::decode<SharedSetup>(tree);
}

// ---- Gear references ----

namespace {

using Mapping = std::function<std::int64_t(std::int64_t)>;

// Members called `name` whose values are gear references, per part; other parts hold none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReferenceMembers{{
    {"audio", "gear"},
    {"microphone", "source"},
    {"display", "monitor"},
}};

// A reference, or a list of them (lists of lists too): every whole number is passed through
// f; anything else, objects included, stays as it is.
JSONValue mapReference(const JSONValue& value, const Mapping& f) {
    if (auto* a = value.array()) {
        JSONArray out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(mapReference(e, f));
        return JSONValue(std::move(out));
    }
    if (value.kind() == JSONValue::Kind::number) {
        if (auto index = wholeNumber(value)) return JSONValue(static_cast<long long>(f(*index)));
    }
    return value;
}

// Walks arrays and objects at any depth; the value of a member called `name` is a reference.
JSONValue mapFields(const JSONValue& value, std::string_view name, const Mapping& f) {
    if (auto* a = value.array()) {
        JSONArray out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(mapFields(e, name, f));
        return JSONValue(std::move(out));
    }
    if (auto* o = value.object()) {
        std::vector<JSONObject::Member> members;
        members.reserve(o->size());
        for (const auto& [key, member] : *o) {
            members.emplace_back(key, key == name ? mapReference(member, f) : mapFields(member, name, f));
        }
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    return value;
}

} // namespace

std::map<std::string, JSONValue> SharedSetup::mappingGearReferences(const Mapping& f) const {
    auto out = settings;
    for (const auto& [part, member] : kReferenceMembers) {
        auto it = out.find(std::string(part));
        if (it != out.end()) it->second = mapFields(it->second, member, f);
    }
    return out;
}

std::vector<std::size_t> SharedSetup::relevantGearIndices() const {
    std::set<std::int64_t> referenced;
    mappingGearReferences([&](std::int64_t i) {
        referenced.insert(i);
        return i;
    });
    const bool keys = std::find(parts.begin(), parts.end(), "keys") != parts.end();
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < gear.size(); ++i) {
        if (referenced.contains(static_cast<std::int64_t>(i))) {
            out.push_back(i);
        } else if (keys) {
            const auto role = ShelfRanking::normalizedRole(gear[i].role);
            if (role == "keyboard" || role == "mouse") out.push_back(i);
        }
    }
    return out;
}

std::vector<SharedGear> SharedSetup::relevantGear() const {
    std::vector<SharedGear> out;
    for (auto i : relevantGearIndices()) out.push_back(gear[i]);
    return out;
}

SharedSetup SharedSetup::narrowedGear() const {
    const auto keep = relevantGearIndices();
    std::map<std::int64_t, std::int64_t> renumbered;
    SharedSetup out = *this;
    out.gear.clear();
    for (std::size_t j = 0; j < keep.size(); ++j) {
        renumbered[static_cast<std::int64_t>(keep[j])] = static_cast<std::int64_t>(j);
        out.gear.push_back(gear[keep[j]]);
    }
    // A reference that named no item keeps its number, for the checker to report.
    out.settings = mappingGearReferences([&](std::int64_t i) {
        auto it = renumbered.find(i);
        return it == renumbered.end() ? i : it->second;
    });
    return out;
}

} // namespace quendalkit
