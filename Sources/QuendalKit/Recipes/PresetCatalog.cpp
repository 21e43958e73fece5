/*
 * Keeps saved presets, changes to factory presets and the selection for each location, and turns
 * them into the groups a menu shows. The groups method lays the overrides over the factory list
 * without altering the catalogue. The editing methods work on the stored maps, and hiding or
 * removing a preset also drops the selections that point to it. A record taken before an edit can
 * be handed to restore to put that preset back. The codecs at the end read and write the catalogue
 * as JSON.
 */
#include "QuendalKit/Recipes/PresetCatalog.h"

#include "QuendalKit/Recipes/RecipeWording.h"
#include "Support/Unicode.h"

#include <algorithm>

namespace quendalkit {

SavedPreset SavedPreset::make(std::string name, Data data, Date now) {
    return SavedPreset{UUID::random(), std::move(name), now, std::move(data)};
}

namespace {

std::vector<PresetEntry> without(const std::vector<PresetEntry>& list, const std::optional<PresetEntry>& inUse) {
    if (!inUse) return list;
    std::vector<PresetEntry> out;
    for (const auto& e : list)
        if (e.id != inUse->id) out.push_back(e);
    return out;
}

} // namespace

std::vector<PresetEntry> PresetGroups::selectableYours() const { return without(yours, inUse); }
std::vector<PresetEntry> PresetGroups::selectableBuiltIn() const { return without(builtIn, inUse); }

std::vector<SavedPreset> PresetCatalog::sortedYours(const std::string& control,
                                                    const RecipeWording::Locale& locale) const {
    auto it = yours.find(control);
    if (it == yours.end()) return {};
    // A copy is sorted, so the stored order stays as it was; the stable sort below keeps presets
    // whose names compare equal in that order.
    std::vector<SavedPreset> list = it->second;
    support::unicode::NameOrder order(locale.identifier);
    std::stable_sort(list.begin(), list.end(),
                     [&](const SavedPreset& a, const SavedPreset& b) { return order(a.name, b.name); });
    return list;
}

PresetGroups PresetCatalog::groups(const PresetLocation& location, const std::vector<FactoryPreset>& factory,
                                   const std::optional<Data>& live, const Matches& matches,
                                   const RecipeWording::Locale& locale) const {
    PresetGroups out;
    for (const auto& p : sortedYours(location.control, locale))
        out.yours.push_back(PresetEntry{PresetID::personal(p.id), p.name, p.data, false});

    const std::map<std::string, Override>* controlOverrides = nullptr;
    if (auto it = overrides.find(location.control); it != overrides.end()) controlOverrides = &it->second;
    for (const auto& builtIn : factory) {
        PresetEntry entry{PresetID::factory(builtIn.id), builtIn.name, builtIn.data, false};
        const Override* o = nullptr;
        if (controlOverrides)
            if (auto it = controlOverrides->find(builtIn.id); it != controlOverrides->end()) o = &it->second;
        // Without an override the factory preset is shown as supplied, with changed left false.
        if (!o) {
            out.builtIn.push_back(std::move(entry));
            continue;
        }
        // Name and data are replaced independently: an override with only a name keeps the factory
        // data, yet counts as changed. One that only hides does not.
        if (o->name) entry.name = *o->name;
        if (o->data) entry.data = *o->data;
        entry.changed = o->name.has_value() || o->data.has_value();
        (o->hidden ? out.hidden : out.builtIn).push_back(std::move(entry));
    }

    if (auto sel = selections.find(location); sel != selections.end()) {
        // Hidden entries are not searched, so a hidden preset is never in use. A selection whose
        // preset is gone leaves inUse empty.
        for (const auto* list : {&out.yours, &out.builtIn}) {
            auto hit =
                std::find_if(list->begin(), list->end(), [&](const PresetEntry& e) { return e.id == sel->second; });
            if (hit != list->end()) {
                out.inUse = *hit;
                break;
            }
        }
    }
    // Edited needs a preset in use, a live value and a comparison function; if one is absent the
    // answer is false, not a guess.
    out.edited = out.inUse && live && matches && !matches(*live, out.inUse->data);
    return out;
}

SavedPreset PresetCatalog::save(std::string name, Data data, const std::string& control, bool replacing, Date now) {
    SavedPreset preset = SavedPreset::make(std::move(name), std::move(data), now);
    auto& list = yours[control];
    if (replacing) {
        for (auto& existing : list) {
            // Canonical equality treats "é" written as one code point or as e plus a combining
            // accent as the same name.
            if (support::unicode::canonicallyEqual(existing.name, preset.name)) {
                // Keeping the old id lets existing selections still find the preset; its name,
                // data and date become the new ones.
                preset.id = existing.id;
                existing = preset;
                return preset;
            }
        }
    }
    // Reached when not replacing or when no name matched, so without replacing two presets may
    // share a name.
    list.push_back(preset);
    return preset;
}

std::optional<PresetCatalog::Record> PresetCatalog::record(const PresetID& id, const std::string& control) const {
    if (const auto* builtIn = id.factoryID()) {
        std::optional<Override> o;
        if (auto c = overrides.find(control); c != overrides.end())
            if (auto it = c->second.find(*builtIn); it != c->second.end()) o = it->second;
        // For a factory id there is always a record: an empty inner optional means "no override",
        // whereas an absent result means the personal preset was not found.
        return Record(o);
    }
    auto c = yours.find(control);
    if (c == yours.end()) return std::nullopt;
    for (const auto& p : c->second)
        if (p.id == *id.personalID()) return Record(p);
    return std::nullopt;
}

void PresetCatalog::restore(const Record& record, const PresetID& id, const std::string& control) {
    // The kind of record and the kind of id must agree; a mismatch changes nothing.
    if (const auto* preset = std::get_if<SavedPreset>(&record); preset && id.personalID()) {
        auto c = yours.find(control);
        if (c == yours.end()) return;
        for (auto& p : c->second) {
            if (p.id == *id.personalID()) {
                p = *preset;
                return;
            }
        }
        // A personal preset that has since been removed is not added again; only one still in the
        // list is overwritten.
        return;
    }
    const auto* o = std::get_if<std::optional<Override>>(&record);
    if (!o || !id.factoryID()) return;
    auto& inner = overrides[control];
    // A recorded "no override" erases the present one, which returns the preset to its factory
    // form.
    if (*o) inner[*id.factoryID()] = **o;
    else inner.erase(*id.factoryID());
}

void PresetCatalog::restoreFactory(const std::string& id, const std::string& control) {
    auto c = overrides.find(control);
    if (c == overrides.end()) return;
    auto it = c->second.find(id);
    if (it == c->second.end()) return;
    // Only name and data go back to the factory's; a hidden preset stays hidden, which takes an
    // override to remember.
    if (it->second.hidden) it->second = Override{std::nullopt, std::nullopt, true};
    else c->second.erase(it);
}

void PresetCatalog::setHidden(bool hidden, const std::string& id, const std::string& control) {
    auto& inner = overrides[control];
    Override o;
    // Starting from the existing override keeps a changed name or data through hiding and showing
    // again.
    if (auto it = inner.find(id); it != inner.end()) o = it->second;
    o.hidden = hidden;
    inner[id] = o;
    // Otherwise a stale selection would put the preset back in use as soon as it was shown again.
    if (hidden) forget(PresetID::factory(id), control);
}

void PresetCatalog::remove(const UUID& id, const std::string& control) {
    if (auto c = yours.find(control); c != yours.end())
        std::erase_if(c->second, [&](const SavedPreset& p) { return p.id == id; });
    forget(PresetID::personal(id), control);
}

void PresetCatalog::forget(const PresetID& id, const std::string& control) {
    // One control may be selected in several locations, so the match is on the control and preset
    // alone.
    std::erase_if(selections, [&](const auto& s) { return s.first.control == control && s.second == id; });
}

} // namespace quendalkit

// ---- JSON forms ----

namespace support {

using quendalkit::PresetCatalog;
using quendalkit::PresetFile;
using quendalkit::PresetID;
using quendalkit::PresetLocation;
using quendalkit::SavedPreset;

JSONValue Codec<PresetID>::encode(const PresetID& id) {
    JSONObject payload;
    if (const auto* uuid = id.personalID()) {
        payload.set("_0", Codec<UUID>::encode(*uuid));
        return taggedCase("personal", std::move(payload));
    }
    payload.set("_0", JSONValue(*id.factoryID()));
    return taggedCase("factory", std::move(payload));
}

Decoded<PresetID> Codec<PresetID>::decode(const JSONValue& j) {
    auto tagged = readTaggedCase(j);
    if (!tagged) return std::unexpected(tagged.error());
    if (tagged->name == "personal") {
        auto id = decodeMember<UUID>(*tagged->payload, "_0");
        if (!id) return std::unexpected(id.error().within("personal"));
        return PresetID::personal(*id);
    }
    if (tagged->name == "factory") {
        auto id = decodeMember<std::string>(*tagged->payload, "_0");
        if (!id) return std::unexpected(id.error().within("factory"));
        return PresetID::factory(std::move(*id));
    }
    // An unknown kind is an error, which also fails the catalogue that contains it.
    return decodeFailure("unknown preset kind \"" + tagged->name + "\"");
}

JSONValue Codec<PresetCatalog>::encode(const PresetCatalog& c) {
    // Locations and presets alternate in one flat list, so two selections make four elements:
    // location, id, location, id.
    JSONArray selections;
    selections.reserve(c.selections.size() * 2);
    for (const auto& [location, id] : c.selections) {
        selections.push_back(support::encode(location));
        selections.push_back(support::encode(id));
    }
    JSONObject o;
    o.set("yours", support::encode(c.yours));
    o.set("overrides", support::encode(c.overrides));
    o.set("selections", JSONValue(std::move(selections)));
    return JSONValue(std::move(o));
}

Decoded<PresetCatalog> Codec<PresetCatalog>::decode(const JSONValue& j) {
    auto* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    PresetCatalog out;
    auto yours = decodeMember<std::map<std::string, std::vector<SavedPreset>>>(*o, "yours");
    if (!yours) return std::unexpected(yours.error());
    out.yours = std::move(*yours);
    auto overrides =
        decodeMember<std::map<std::string, std::map<std::string, PresetCatalog::Override>>>(*o, "overrides");
    if (!overrides) return std::unexpected(overrides.error());
    out.overrides = std::move(*overrides);
    auto selections = decodeMember<JSONValue>(*o, "selections");
    if (!selections) return std::unexpected(selections.error());
    const JSONArray* flat = selections->array();
    if (!flat) return std::unexpected(DecodeError{"selections", "expected a list"});
    if (flat->size() % 2 != 0)
        return std::unexpected(DecodeError{"selections", "expected pairs of location and preset"});
    for (std::size_t i = 0; i < flat->size(); i += 2) {
        auto location = support::decode<PresetLocation>((*flat)[i]);
        // The error carries the position in the flat list: for the second pair i is 2, so a bad
        // location is reported at 2 and a bad id at 3.
        if (!location) return std::unexpected(location.error().at(i).within("selections"));
        auto id = support::decode<PresetID>((*flat)[i + 1]);
        if (!id) return std::unexpected(id.error().at(i + 1).within("selections"));
        // If a location occurs twice, the later pair wins.
        out.selections[std::move(*location)] = std::move(*id);
    }
    return out;
}

JSONValue Codec<PresetFile>::encode(const PresetFile& f) {
    JSONObject o;
    o.set("catalog", support::encode(f.catalog));
    if (f.pending) o.set("pending", support::encode(*f.pending));
    return JSONValue(std::move(o));
}

Decoded<PresetFile> Codec<PresetFile>::decode(const JSONValue& j) {
    auto* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    auto catalog = decodeMember<PresetCatalog>(*o, "catalog");
    if (!catalog) {
        // The library of an earlier version: control → saved presets, nothing else.
        auto older = support::decode<std::map<std::string, std::vector<SavedPreset>>>(j);
        // When neither form fits, the error reported is that of the current form, not of the older
        // one.
        if (!older) return std::unexpected(catalog.error());
        PresetFile file;
        file.catalog.yours = std::move(*older);
        return file;
    }
    PresetFile file;
    file.catalog = std::move(*catalog);
    auto pending = decodeOptionalMember<PresetFile::Pending>(*o, "pending");
    // An unreadable pending part fails the whole file instead of being silently dropped.
    if (!pending) return std::unexpected(pending.error());
    file.pending = std::move(*pending);
    return file;
}

} // namespace support
