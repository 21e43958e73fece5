#pragma once
// One document holding the exact bytes of every settings file, so all settings can be saved,
// compared and put back together: exported backups ("norvane-backup"), the settings file of
// each restore point, the restore journal and in-memory snapshots. It only encodes, decodes,
// validates and compares; it never touches the disk.

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/Recipe.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

class QuendalBackup {
  public:
    enum class Component {
        recipes,
        presets,
        audio,
        input,
        windows,
        clipboard,
        displayPresets,
        displayLearned,
        saveDraft
    };
    // The order every walk over components takes.
    static constexpr std::array<Component, 9> allComponents{
        Component::recipes,        Component::presets,        Component::audio,
        Component::input,          Component::windows,        Component::clipboard,
        Component::displayPresets, Component::displayLearned, Component::saveDraft};

    static constexpr int currentVersion = 1;
    static constexpr std::string_view fileExtension = "norvane-backup";
    static constexpr std::string_view localKeyID = "local-restore-point";
    // The largest file the app keeps of each component: the bound its store writes under.
    static constexpr std::size_t componentBytes(Component c) {
        namespace bounds = support::storebounds;
        switch (c) {
        case Component::recipes: return bounds::recipesFileBytes;
        case Component::presets: return bounds::presetsFileBytes;
        case Component::input: return bounds::inputFileBytes;
        default: return bounds::settingsFileBytes;
        }
    }
    // A backup file opened from outside is refused above maxOpenedFileBytes before it is read, and
    // any of its components above maxOpenedComponentBytes. They agree with what the app keeps: a
    // component holds one settings file, which its store never writes above componentBytes, and
    // the file holds every component in base64 (each "/" written "\/" at worst) with room for the
    // document around them; so any backup the app exports, it opens again.
    static const std::size_t maxOpenedComponentBytes;
    static const std::size_t maxOpenedFileBytes;

    // Why a document or one of its components cannot be used.
    struct Problem {
        enum class Kind { newerVersion, unreadable, other };
        Kind kind = Kind::unreadable;
        std::int64_t version = 0; // newerVersion: the format found
        std::string message;      // other: the underlying decoding error

        static Problem newer(std::int64_t version) { return {Kind::newerVersion, version, {}}; }
        static Problem unreadable() { return {Kind::unreadable, 0, {}}; }
        static Problem other(std::string why) { return {Kind::other, 0, std::move(why)}; }
        // "Update Norvane to open this file." / "Norvane could not read this backup."
        std::string description() const;
        bool operator==(const Problem&) const = default;
    };
    template <class T> using Result = std::expected<T, Problem>;

    QuendalBackup() = default;
    QuendalBackup(std::string madeWithKeyID, std::string appVersion, Date createdAt,
                  const std::map<Component, Data>& files);

    static std::string_view rawValue(Component c);
    static std::optional<Component> component(std::string_view raw); // exact, letter case counts

    int formatVersion = currentVersion;
    std::string madeWithKeyID;
    std::string appVersion;
    Date createdAt;
    std::map<std::string, Data> files; // component raw value → the file's bytes as they were

    std::optional<Data> operator[](Component c) const;

    // Compact JSON, keys sorted, "/" escaped.
    Result<std::string> encoded() const;
    // A component's bytes above `maxComponentBytes` make the document unreadable.
    static Result<QuendalBackup> decode(std::string_view bytes,
                                        std::size_t maxComponentBytes = std::numeric_limits<std::size_t>::max());

    // The recipes of the recipes component (none without it).
    Result<std::vector<Recipe>> recipeContents() const;
    // How many saved copies of the user the presets component holds.
    Result<std::size_t> presetCount() const;
    // Whether the save-bar draft component reads (absent and null pass).
    Result<void> validateDraft() const;

    // Whether the component holds the same settings in both: both absent, equal bytes, or
    // equal JSON trees (whitespace and member order aside). Never fails.
    bool matches(Component c, const QuendalBackup* other) const;
    bool hasSameSettings(const QuendalBackup& other) const;

    bool operator==(const QuendalBackup&) const = default;
};

inline constexpr std::size_t QuendalBackup::maxOpenedComponentBytes = [] {
    std::size_t most = 0;
    for (Component c : allComponents) most = std::max(most, componentBytes(c));
    return most;
}();
inline constexpr std::size_t QuendalBackup::maxOpenedFileBytes = [] {
    std::size_t total = 64u << 10;
    for (Component c : allComponents) total += support::storebounds::storedPartBytes(componentBytes(c));
    return total;
}();
static_assert(QuendalBackup::maxOpenedComponentBytes >= maxSettingsFileBytes);

} // namespace quendalkit
