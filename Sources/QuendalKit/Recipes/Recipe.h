/*
 * Defines the recipe and the plain value records around it, then maps them to JSON. A Recipe owns
 * its gear signatures, its parts and at most one replaced version; switch decisions and preset
 * edits refer to recipes by id or carry whole copies. Equality is defaulted throughout and covers
 * every field, and the recipe store relies on it to tell whether recipes.json still holds a
 * journal's state. A new field therefore needs an entry in its Record's `fields` too, or it is
 * lost on a save and the comparison no longer holds.
 */
#pragma once
// Recipes: named setups holding one JSON part per recipe surface, the gear they
// belong to and a little history; and the records around them.

#include "Support/Coding.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quendalkit {

using support::Data;
using support::Date;
using support::UUID;

// Part key ("audio", "windows", ...) → the part's raw JSON bytes.
using PartMap = std::map<std::string, Data>;

// An open set of roles kept as text instead of an enum, so a role this build does not know still
// compares and is written back unchanged.
struct DeviceRole {
    std::string rawValue;

    static DeviceRole microphone() { return {"microphone"}; }
    static DeviceRole speaker() { return {"speaker"}; }
    static DeviceRole display() { return {"display"}; }
    static DeviceRole keyboard() { return {"keyboard"}; }
    static DeviceRole mouse() { return {"mouse"}; }
    static DeviceRole other() { return {"other"}; }

    auto operator<=>(const DeviceRole&) const = default;
};

// Two signatures can be the same gear and still be unequal: id() looks at kind and key alone,
// while == also compares name, role and model. A renamed display with an unchanged key keeps its
// identity but fails ==.
struct DeviceSignature {
    enum class Kind { audioOutput, audioInput, display, logitech };

    Kind kind = Kind::audioOutput;
    std::string key;
    std::string name;
    DeviceRole role;
    std::string model;

    // Role and model default from the kind and name.
    static DeviceSignature make(Kind kind, std::string key, std::string name,
                                std::optional<DeviceRole> role = std::nullopt,
                                std::optional<std::string> model = std::nullopt);

    // Identity: kind raw value, ":", key.
    std::string id() const;
    // The symbol the pages draw beside the device: a speaker, a microphone, a screen or a mouse.
    std::string_view symbol() const;

    bool operator==(const DeviceSignature&) const = default;
};

DeviceRole roleOf(DeviceSignature::Kind kind, std::string_view name);

// The parts a recipe held before a save replaced them. When keepOldParts replaces parts last saved
// at 10:00 with new ones at 10:30, savedAt is 10:00, replacedAt is 10:30 and the recipe's own
// updatedAt becomes 10:30.
struct RecipeVersion {
    PartMap sections;
    Date savedAt;
    Date replacedAt;
    bool isNewer = false;
    bool operator==(const RecipeVersion&) const = default;
};

struct AuthorsOriginal {
    std::string title;
    std::optional<std::string> madeBy;
    Data setup;
    PartMap fittedSections;
    Date takenAt;
    bool operator==(const AuthorsOriginal&) const = default;
};

struct SkippedLine {
    std::string id;
    std::string part;
    std::string title;
    std::string reason;
    bool operator==(const SkippedLine&) const = default;
};

struct Recipe {
    UUID id;
    std::string name;
    // This default serves recipes built in code only; the JSON key is required, so a stored recipe
    // without it fails to decode.
    std::string symbol = "fork.knife";
    Date createdAt;
    Date updatedAt;
    std::vector<DeviceSignature> devices;
    // keepOldParts compares these as raw bytes, so the same JSON with other spacing counts as a
    // change.
    PartMap sections;
    bool autoApply = false;
    std::optional<std::string> inputSourceID;
    std::optional<std::string> inputSourceName;
    // A single slot: each replacement by keepOldParts overwrites the version kept before it.
    std::optional<RecipeVersion> previous;
    std::optional<AuthorsOriginal> authorsOriginal;
    std::optional<std::vector<SkippedLine>> skippedLines;

    // A new recipe with a random id, both dates set to `now`, every optional field absent.
    static Recipe make(std::string name, std::string symbol, std::vector<DeviceSignature> devices, PartMap sections,
                       bool autoApply, Date now);

    // Returns a copy and reads an absent list as an empty one, so callers cannot tell the two
    // apart here.
    std::vector<SkippedLine> skipped() const { return skippedLines.value_or(std::vector<SkippedLine>{}); }

    // Each of the recipe's devices lands in exactly one of the two lists; both are empty for a
    // recipe without devices.
    struct GearSplit {
        std::vector<DeviceSignature> present;
        std::vector<DeviceSignature> missing;
    };
    // Matching is by identity (kind and key), never by name.
    GearSplit gear(const std::vector<DeviceSignature>& connected) const;
    std::vector<DeviceSignature> newGear(const std::vector<DeviceSignature>& connected) const;
    bool isComplete(const std::vector<DeviceSignature>& connected) const;

    bool operator==(const Recipe&) const = default;
};

// The names are copies taken when the question arose, so they do not follow a later rename. The id
// has a direction: going from A to B gives "A>B", and the way back gives "B>A".
struct PendingSwitch {
    UUID candidateID;
    std::string candidateName;
    UUID currentID;
    std::string currentName;
    std::vector<std::string> parts; // titles of the parts a switch would overwrite, ascending
    std::string id() const { return currentID.string() + ">" + candidateID.string(); }
    bool operator==(const PendingSwitch&) const = default;
};

struct AutoSwitchDecision {
    struct SwitchNow {
        UUID recipeID;
        bool operator==(const SwitchNow&) const = default;
    };
    struct Ask {
        PendingSwitch pending;
        bool operator==(const Ask&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    // None stands first, so a default-constructed decision means that nothing happens.
    std::variant<None, SwitchNow, Ask> value;
    bool operator==(const AutoSwitchDecision&) const = default;
};

enum class AutoSwitchChoice { saveThenSwitch, switchWithoutSaving, stay };

// Carries two whole recipes, not a difference, so a commit can check the stored recipe against
// `before` and an undo against `after`.
struct PresetRecipeEdit {
    Recipe before;
    Recipe after;
    bool operator==(const PresetRecipeEdit&) const = default;
};

} // namespace quendalkit

// ---- JSON forms: keys equal the field names ----

template <> struct support::EnumStrings<quendalkit::DeviceSignature::Kind> {
    using K = quendalkit::DeviceSignature::Kind;
    // DeviceSignature::id() uses these strings as well as the JSON, so changing one breaks both
    // the decoding of stored devices and their matching. A new enumerator needs an entry and a
    // larger count here, and a case in roleOf and symbol().
    static constexpr std::array<std::pair<K, std::string_view>, 4> values{{
        {K::audioOutput, "audioOutput"},
        {K::audioInput, "audioInput"},
        {K::display, "display"},
        {K::logitech, "logitech"},
    }};
};

// Any text is a role, so roles from newer versions survive a load and a save.
template <> struct support::Codec<quendalkit::DeviceRole> {
    static JSONValue encode(const quendalkit::DeviceRole& r) { return JSONValue(r.rawValue); }
    // Fails only when the value does not decode as a string; the text itself is not checked
    // against the known roles.
    static Decoded<quendalkit::DeviceRole> decode(const JSONValue& j) {
        auto s = Codec<std::string>::decode(j);
        if (!s) return std::unexpected(s.error());
        return quendalkit::DeviceRole{std::move(*s)};
    }
};

template <> struct support::Record<quendalkit::DeviceSignature> {
    using T = quendalkit::DeviceSignature;
    // Kind, key and name must be there, because the identity and both computed fields are derived
    // from them.
    static constexpr auto fields =
        std::make_tuple(required("kind", &T::kind), required("key", &T::key), required("name", &T::name),
                        defaulted("role", &T::role), defaulted("model", &T::model));
    // A missing role or model is computed from the kind and name.
    static void afterDecode(T& s, const JSONObject& o);
};

template <> struct support::Record<quendalkit::RecipeVersion> {
    using T = quendalkit::RecipeVersion;
    static constexpr auto fields =
        std::make_tuple(required("sections", &T::sections), required("savedAt", &T::savedAt),
                        required("replacedAt", &T::replacedAt), required("isNewer", &T::isNewer));
};

// Only `madeBy` may be absent; any other missing key fails the whole recipe that holds this
// record.
template <> struct support::Record<quendalkit::AuthorsOriginal> {
    using T = quendalkit::AuthorsOriginal;
    static constexpr auto fields =
        std::make_tuple(required("title", &T::title), optional("madeBy", &T::madeBy), required("setup", &T::setup),
                        required("fittedSections", &T::fittedSections), required("takenAt", &T::takenAt));
};

template <> struct support::Record<quendalkit::SkippedLine> {
    using T = quendalkit::SkippedLine;
    static constexpr auto fields = std::make_tuple(required("id", &T::id), required("part", &T::part),
                                                   required("title", &T::title), required("reason", &T::reason));
};

template <> struct support::Record<quendalkit::Recipe> {
    using T = quendalkit::Recipe;
    // A missing required key makes that recipe undecodable, and the loader of recipes.json then
    // leaves it out, or sets the whole file aside when no recipe is left. A key added later should
    // be optional or defaulted, so that files written before it still load.
    static constexpr auto fields =
        std::make_tuple(required("id", &T::id), required("name", &T::name), required("symbol", &T::symbol),
                        required("createdAt", &T::createdAt), required("updatedAt", &T::updatedAt),
                        required("devices", &T::devices), required("sections", &T::sections),
                        required("autoApply", &T::autoApply), optional("inputSourceID", &T::inputSourceID),
                        optional("inputSourceName", &T::inputSourceName), optional("previous", &T::previous),
                        optional("authorsOriginal", &T::authorsOriginal), optional("skippedLines", &T::skippedLines));
};

template <> struct support::Record<quendalkit::PresetRecipeEdit> {
    using T = quendalkit::PresetRecipeEdit;
    static constexpr auto fields = std::make_tuple(required("before", &T::before), required("after", &T::after));
};
