#pragma once
// The library of saved copies as a plain value: the presets the user saved per control (a
// saved-copy key such as "audio.eq"), the user's changes to built-in presets, which preset is
// in use at each location (control and optional device), and presets.json, the document that
// holds them. PresetLibrary owns the file; everything here is pure.

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Support/StoreBounds.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quendalkit {

// One preset the user saved.
struct SavedPreset {
    UUID id = UUID::random();
    std::string name;
    Date date;
    Data data;

    // A new preset with a fresh id, saved at `now`.
    static SavedPreset make(std::string name, Data data, Date now);
    bool operator==(const SavedPreset&) const = default;
};

// A built-in preset, supplied by the caller each time and never stored.
struct FactoryPreset {
    std::string id; // stable across runs
    std::string name;
    Data data;
    bool operator==(const FactoryPreset&) const = default;
};

// Which preset, saved (by UUID) or built-in (by its id).
struct PresetID {
    std::variant<UUID, std::string> value;

    static PresetID personal(UUID id) { return {id}; }
    static PresetID factory(std::string id) { return {std::move(id)}; }
    bool isFactory() const { return value.index() == 1; }
    const UUID* personalID() const { return std::get_if<UUID>(&value); }
    const std::string* factoryID() const { return std::get_if<std::string>(&value); }
    auto operator<=>(const PresetID&) const = default;
    bool operator==(const PresetID&) const = default;
};

// Where a preset is selected: a control and, for per-device sections, a device id.
struct PresetLocation {
    std::string control;
    std::optional<std::string> device;

    PresetLocation() = default;
    explicit PresetLocation(std::string control, std::optional<std::string> device = std::nullopt)
        : control(std::move(control)), device(std::move(device)) {}
    auto operator<=>(const PresetLocation&) const = default;
    bool operator==(const PresetLocation&) const = default;
};

// One row of a preset menu.
struct PresetEntry {
    PresetID id;
    std::string name;
    Data data;
    bool changed = false; // a built-in whose name or data the user overrode

    bool isFactory() const { return id.isFactory(); }
    bool operator==(const PresetEntry&) const = default;
};

// The menu of one location.
struct PresetGroups {
    std::optional<PresetEntry> inUse;
    bool edited = false;              // the live settings no longer match the entry in use
    std::vector<PresetEntry> yours;   // saved presets, by name
    std::vector<PresetEntry> builtIn; // shown built-ins, in the supplier's order
    std::vector<PresetEntry> hidden;  // hidden built-ins, in the supplier's order

    std::vector<PresetEntry> selectableYours() const;
    std::vector<PresetEntry> selectableBuiltIn() const;
    bool operator==(const PresetGroups&) const = default;
};

struct PresetCatalog {
    // The user's change to a built-in.
    struct Override {
        std::optional<std::string> name;
        std::optional<Data> data;
        bool hidden = false;
        bool operator==(const Override&) const = default;
    };
    // The stored state of one preset, taken around an edit so it can be undone: the whole
    // saved preset, or a built-in's override (none when it has none).
    using Record = std::variant<SavedPreset, std::optional<Override>>;

    std::map<std::string, std::vector<SavedPreset>> yours;
    std::map<std::string, std::map<std::string, Override>> overrides;
    std::map<PresetLocation, PresetID> selections;

    using Matches = std::function<bool(const Data& live, const Data& preset)>;
    // Saved presets in the order of sortedYours for `locale`.
    PresetGroups groups(const PresetLocation& location, const std::vector<FactoryPreset>& factory,
                        const std::optional<Data>& live, const Matches& matches,
                        const RecipeWording::Locale& locale) const;
    // The control's saved presets sorted by name (stable, as `locale` orders names, letter case
    // ignored).
    std::vector<SavedPreset> sortedYours(const std::string& control, const RecipeWording::Locale& locale) const;

    // Adds a saved preset, or with `replacing` takes the place and id of the first one of the
    // same name (canonically equivalent text; no case folding).
    SavedPreset save(std::string name, Data data, const std::string& control, bool replacing, Date now);
    std::optional<Record> record(const PresetID& id, const std::string& control) const;
    void restore(const Record& record, const PresetID& id, const std::string& control);
    void restoreFactory(const std::string& id, const std::string& control);
    void setHidden(bool hidden, const std::string& id, const std::string& control);
    void remove(const UUID& id, const std::string& control);
    // Drops every selection of `id` under the control, on any device.
    void forget(const PresetID& id, const std::string& control);

    bool operator==(const PresetCatalog&) const = default;
};

// presets.json: the catalog and, between the two writes of an edit that also changes a
// recipe, the catalog from before and that recipe change.
struct PresetFile {
    // presets.json's bound: the saved copies, and a pending change's catalog and recipe.
    static constexpr std::size_t maxStoredBytes = support::storebounds::presetsFileBytes;
    struct Pending {
        PresetCatalog previous;
        PresetRecipeEdit recipe;
        bool operator==(const Pending&) const = default;
    };
    PresetCatalog catalog;
    std::optional<Pending> pending;
    bool operator==(const PresetFile&) const = default;
};

} // namespace quendalkit

// ---- JSON forms ----

template <> struct support::Record<quendalkit::SavedPreset> {
    using T = quendalkit::SavedPreset;
    static constexpr auto fields = std::make_tuple(required("id", &T::id), required("name", &T::name),
                                                   required("date", &T::date), required("data", &T::data));
};

template <> struct support::Record<quendalkit::PresetCatalog::Override> {
    using T = quendalkit::PresetCatalog::Override;
    static constexpr auto fields =
        std::make_tuple(optional("name", &T::name), optional("data", &T::data), required("hidden", &T::hidden));
};

template <> struct support::Record<quendalkit::PresetLocation> {
    using T = quendalkit::PresetLocation;
    static constexpr auto fields = std::make_tuple(required("control", &T::control), optional("device", &T::device));
};

// {"personal":{"_0":"UUID"}} or {"factory":{"_0":"id"}}: exactly one of the two.
template <> struct support::Codec<quendalkit::PresetID> {
    static JSONValue encode(const quendalkit::PresetID& id);
    static Decoded<quendalkit::PresetID> decode(const JSONValue& j);
};

// The selections are a flat array: location, preset id, location, preset id, ...
template <> struct support::Codec<quendalkit::PresetCatalog> {
    static JSONValue encode(const quendalkit::PresetCatalog& c);
    static Decoded<quendalkit::PresetCatalog> decode(const JSONValue& j);
};

template <> struct support::Record<quendalkit::PresetFile::Pending> {
    using T = quendalkit::PresetFile::Pending;
    static constexpr auto fields = std::make_tuple(required("previous", &T::previous), required("recipe", &T::recipe));
};

// Also reads the older form: a plain object of control → saved presets, with no "catalog".
template <> struct support::Codec<quendalkit::PresetFile> {
    static JSONValue encode(const quendalkit::PresetFile& f);
    static Decoded<quendalkit::PresetFile> decode(const JSONValue& j);
};
