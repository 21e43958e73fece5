#pragma once
// recipes.json: the document holding every recipe, and its careful loader.

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/Recipe.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {

// Legacy record: read so older files decode; nothing uses it.
struct LeftOnStove {
    UUID recipeID;
    std::vector<std::string> parts;
    Date changedAt;
    bool landed = false;
    bool operator==(const LeftOnStove&) const = default;
};

struct RecipeFile {
    static constexpr int kCurrentFormat = 2;
    // recipes.json's bound: hundreds of recipes, some with the largest parts the app takes in.
    static constexpr std::size_t maxStoredBytes = support::storebounds::recipesFileBytes;

    std::optional<int> formatVersion;
    std::vector<Recipe> recipes;
    std::optional<UUID> activeID;
    PartMap appliedSections; // the live parts as last applied to or saved from the active recipe
    // Counts the store's writes of the file (absent in files written before it was kept): a switch
    // journal names the count of the file it was written beside, so a journal left behind by a
    // later write is known to be older than the file even when the file's state returned to it.
    std::optional<std::int64_t> sequence;
    std::optional<Date> changedAt;    // legacy
    std::optional<LeftOnStove> stove; // legacy

    static RecipeFile empty() {
        RecipeFile f;
        f.formatVersion = kCurrentFormat;
        return f;
    }
    bool operator==(const RecipeFile&) const = default;
};

struct RecipeLoadOutcome {
    enum class Kind { migrated, recovered, newerFormat, fresh, current, migrationBlocked, unreadable };

    Kind kind = Kind::fresh;
    int version = 0;                // migrated: the old version; newerFormat: the file's version
    std::filesystem::path location; // migrated: the verified copy; recovered: where the file was moved
    // recovered: how many recipes did not decode and were left out while the others loaded (none:
    // the whole file was moved aside); the file as it was is kept at `location`.
    std::size_t recipesLeftOut = 0;

    static RecipeLoadOutcome migrated(int from, std::filesystem::path backup) {
        return {Kind::migrated, from, std::move(backup)};
    }
    static RecipeLoadOutcome recovered(std::filesystem::path kept, std::size_t recipesLeftOut = 0) {
        return {Kind::recovered, 0, std::move(kept), recipesLeftOut};
    }
    static RecipeLoadOutcome newerFormat(int version) { return {Kind::newerFormat, version, {}}; }
    static RecipeLoadOutcome fresh() { return {Kind::fresh, 0, {}}; }
    static RecipeLoadOutcome current() { return {Kind::current, 0, {}}; }
    static RecipeLoadOutcome migrationBlocked() { return {Kind::migrationBlocked, 0, {}}; }
    static RecipeLoadOutcome unreadable() { return {Kind::unreadable, 0, {}}; }

    // Whether the recipe store may write recipes.json until the file is loaded again.
    bool allowsWrites() const {
        return kind != Kind::newerFormat && kind != Kind::migrationBlocked && kind != Kind::unreadable;
    }
    bool operator==(const RecipeLoadOutcome&) const = default;
};

std::string describe(const RecipeLoadOutcome& outcome);
// What a `recovered` load could not read, as the person is told of it: "the recipes file", or
// "one recipe in the recipes file" when only some were left out.
std::string setAsideSubject(const RecipeLoadOutcome& outcome);

struct RecipeFileStore {
    JSONStore<RecipeFile> store;

    explicit RecipeFileStore(std::filesystem::path url) : store(std::move(url)) {}

    struct Loaded {
        RecipeFile file;
        RecipeLoadOutcome outcome;
    };
    // Loads once: a newer file is left alone, an unreadable one set aside, an older
    // one copied, the copy verified, then rewritten in the current format.
    Loaded load() const;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::LeftOnStove> {
    using T = quendalkit::LeftOnStove;
    static constexpr auto fields =
        std::make_tuple(required("recipeID", &T::recipeID), required("parts", &T::parts),
                        required("changedAt", &T::changedAt), required("landed", &T::landed));
};

template <> struct support::Record<quendalkit::RecipeFile> {
    using T = quendalkit::RecipeFile;
    static constexpr auto fields = std::make_tuple(
        optional("formatVersion", &T::formatVersion), required("recipes", &T::recipes),
        optional("activeID", &T::activeID), required("appliedSections", &T::appliedSections),
        optional("changedAt", &T::changedAt), optional("stove", &T::stove), optional("sequence", &T::sequence));
};
