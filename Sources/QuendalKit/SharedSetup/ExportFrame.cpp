/*
 * Turns a recipe into a setup that can be shared, together with a report of what was dropped or
 * changed. A Builder first reduces the recipe's devices to a gear list without duplicates, then
 * build parses the stored sections and fills settings part by part. exportRecipe reads the gear,
 * requirements and settings only after build has run, wraps them with an optional typing language,
 * and checks the result against the limits. The JSON readers near the top return a fallback when a
 * key is missing or holds another type.
 */
#include "QuendalKit/KnownGear.h"
#include "QuendalKit/SharedSetup/ExportBuilder.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <algorithm>

namespace quendalkit {

// Counts below 2 give the bare text; "Rule" with a count of 3 gives "Rule (3)".
std::string SharedSetupRemoval::summary() const {
    if (count < 2) return what;
    return what + " (" + std::to_string(count) + ")";
}

namespace exportdetail {

namespace {
const JSONValue& emptyObjectValue() {
    static const JSONValue empty{JSONObject{}};
    return empty;
}
const JSONArray& emptyArrayValue() {
    static const JSONArray empty;
    return empty;
}
// Has to produce the same text as a recipe device's id(): the constructor stores gear indexes
// under id(), and device() looks them up under this key.
std::string deviceID(DeviceSignature::Kind kind, const std::string& key) {
    return std::string(support::rawValue(kind)) + ":" + key;
}
} // namespace

double numberOr(const JSONValue& object, std::string_view key, double fallback) {
    const JSONValue* v = object[key];
    if (!v) return fallback;
    return v->number().value_or(fallback);
}

bool boolOr(const JSONValue& object, std::string_view key, bool fallback) {
    const JSONValue* v = object[key];
    if (!v) return fallback;
    return v->boolean().value_or(fallback);
}

const std::string* textOf(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object[key];
    return v ? v->string() : nullptr;
}

// The reference points into `object` or at the shared empty array, so it must not outlive
// `object`.
const JSONArray& itemsOf(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object[key];
    if (v && v->array()) return *v->array();
    return emptyArrayValue();
}

const JSONValue& objectOf(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object[key];
    if (v && v->object()) return *v;
    return emptyObjectValue();
}

const JSONObject& membersOf(const JSONValue& object, std::string_view key) { return *objectOf(object, key).object(); }

Builder::Builder(const Recipe& recipe, const std::map<std::string, SharedDisplaySource>& display)
    : recipe(recipe), display(display) {
    for (const auto& d : recipe.devices) {
        SharedGear item(d.role.rawValue, KnownGear::publicName(d.model));
        // Devices whose role and public model name make equal items share one gear entry: two such
        // mice at the start give one item, and both ids map to index 0.
        auto found = std::find(gear.begin(), gear.end(), item);
        // Taken before push_back, which can invalidate `found`. When nothing matched, this
        // distance is the old size, which becomes the new item's index.
        std::int64_t index = found - gear.begin();
        if (found == gear.end()) gear.push_back(std::move(item));
        deviceIndex[d.id()] = index;
    }
}

std::optional<std::int64_t> Builder::device(DeviceSignature::Kind kind, const std::string& key) const {
    for (const auto& d : recipe.devices) {
        if (d.kind != kind || d.key != key) continue;
        auto found = deviceIndex.find(deviceID(kind, key));
        if (found == deviceIndex.end()) return std::nullopt;
        return found->second;
    }
    return std::nullopt;
}

// Notes with the same part and text add up in one entry: counts of 1 and 2 leave a single entry
// with 3.
void Builder::note(const std::string& part, std::string_view what, std::int64_t count) {
    for (auto& r : removed) {
        if (r.part == part && r.what == what) {
            r.count += count;
            return;
        }
    }
    removed.push_back(SharedSetupRemoval{part, std::string(what), count});
}

void Builder::build(const std::set<std::string>& wanted) {
    auto section = [&](const std::string& key) -> std::optional<JSONValue> {
        auto found = recipe.sections.find(key);
        if (found == recipe.sections.end()) return std::nullopt;
        // A section that does not parse is handled like a missing one, so its part gets no
        // settings.
        return support::json::parse(found->second.view());
    };
    auto wants = [&](const char* part) { return wanted.contains(part); };
    // Both parts come from the one "audio" section, parsed once. Without a "mic" object,
    // microphone still runs, on an empty object.
    if (wants("audio") || wants("microphone")) {
        if (auto audioSection = section("audio")) {
            if (wants("audio")) settings["audio"] = audio(*audioSection);
            if (wants("microphone")) settings["microphone"] = microphone(objectOf(*audioSection, "mic"));
        }
    }
    if (wants("windows"))
        if (auto s = section("windows")) settings["windows"] = windows(*s);
    if (wants("keys"))
        if (auto s = section("input")) settings["keys"] = keys(*s);
    if (wants("clipboard"))
        if (auto s = section("clipboard")) settings["clipboard"] = clipboard(*s);
    // displayPart may give none; then settings gets no "display" key and exportRecipe does not
    // list the part.
    if (wants("display"))
        if (auto s = section("display"))
            if (auto part = displayPart(*s)) settings["display"] = std::move(*part);
}

SharedRequirements Builder::requirements() const {
    SharedRequirements r;
    r.plugins = plugins;
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(r.plugins.begin(), r.plugins.end());
    r.plugins.erase(std::unique(r.plugins.begin(), r.plugins.end()), r.plugins.end());
    r.minMacOS = minMacOS;
    // Walks the table rather than `needs`, so permissions come out in table order and a need
    // outside the table is dropped.
    for (auto p : SharedSetupTable::permissions)
        if (needs.contains(std::string(p))) r.permissions.emplace_back(p);
    return r;
}

} // namespace exportdetail

namespace SharedSetupExport {

// Wording only, not a filter: exportRecipe does not consult it when deciding what to keep.
const std::array<std::string_view, 16> alwaysLeftOut{
    "Clipboard history and snippets",
    "Any text a key rule would type",
    "The list of apps the clipboard ignores",
    "Your app volumes. The list of apps you use is personal.",
    "Serial numbers",
    "Display IDs, audio device IDs and any other identifier of your devices",
    "The names you gave your devices (only the model name is kept)",
    "File paths and anything in your home folder",
    "Plugin files and plugin settings (plugins are named, never included)",
    "Web addresses",
    "Shell commands",
    "Rules that open apps",
    "Rule names",
    "Your saved presets",
    "Equalizer curves and key rules for gear outside the recipe",
    "The names of your display presets and their notes",
};

SharedSetupExportResult exportRecipe(const std::string& title, const std::string& line, const Recipe& recipe,
                                     const std::optional<std::set<std::string>>& parts,
                                     const std::map<std::string, SharedDisplaySource>& display,
                                     bool includeTypingLanguage) {
    exportdetail::Builder builder(recipe, display);
    std::set<std::string> wanted;
    // No `parts` means the whole table, while an empty set asks for no settings at all.
    if (parts) wanted = *parts;
    else
        for (auto p : SharedSetupTable::parts) wanted.emplace(p);
    builder.build(wanted);

    std::optional<SharedTypingLanguage> language;
    if (includeTypingLanguage && recipe.inputSourceID)
        language = SharedTypingLanguage{*recipe.inputSourceID, recipe.inputSourceName.value_or(*recipe.inputSourceID)};

    // Lists what the builder produced, not what was wanted, in table order. This has to happen
    // before settings is moved into the setup.
    std::vector<std::string> listed;
    for (auto p : SharedSetupTable::parts)
        if (builder.settings.contains(std::string(p))) listed.emplace_back(p);

    auto setup = SharedSetup::make(title, line, std::move(listed), builder.gear, builder.requirements(),
                                   std::move(builder.settings), std::move(language))
                     .narrowedGear();
    auto report = SharedSetupLimits::check(setup);

    SharedSetupExportResult result;
    // A setup that breaks a limit is withheld, but the violations, removals and adjustments are
    // still returned. The violations are copied before `report` is moved away.
    if (report.ok()) result.setup = std::move(setup);
    result.violations = report.violations;
    result.removed = std::move(builder.removed);
    result.adjusted = std::move(builder.adjusted);
    result.report = std::move(report);
    return result;
}

} // namespace SharedSetupExport

} // namespace quendalkit
