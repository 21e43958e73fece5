#include "QuendalKit/Recipes/RecipeFile.h"

#include "Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace quendalkit {

namespace files = support::files;
namespace fs = std::filesystem;

std::string describe(const RecipeLoadOutcome& o) {
    using K = RecipeLoadOutcome::Kind;
    switch (o.kind) {
    case K::migrated:
        return "migrated from format " + std::to_string(o.version) + " (copy at " + o.location.string() + ")";
    case K::recovered:
        if (o.recipesLeftOut > 0)
            return "recovered (" + std::to_string(o.recipesLeftOut) + " unreadable recipe" +
                   (o.recipesLeftOut == 1 ? "" : "s") + " left out; the file as it was kept at " + o.location.string() +
                   ")";
        return "recovered (unreadable file kept at " + o.location.string() + ")";
    case K::newerFormat: return "written by a newer version (format " + std::to_string(o.version) + "); left untouched";
    case K::fresh: return "fresh (no recipes.json yet)";
    case K::current: return "current";
    case K::migrationBlocked: return "migration blocked (the copy could not be made); the file is left untouched";
    case K::unreadable: return "unreadable; the file is left untouched";
    }
    return "?";
}

std::string setAsideSubject(const RecipeLoadOutcome& o) {
    if (o.recipesLeftOut == 0) return "the recipes file";
    if (o.recipesLeftOut == 1) return "one recipe in the recipes file";
    return std::to_string(o.recipesLeftOut) + " recipes in the recipes file";
}

namespace {

RecipeFileStore::Loaded setAside(const fs::path& file) {
    auto kept = files::setAside(file);
    if (kept) return {RecipeFile::empty(), RecipeLoadOutcome::recovered(*kept)};
    return {RecipeFile::empty(), RecipeLoadOutcome::unreadable()};
}

// The document without the recipes that do not decode, and how many those were; none when the
// rest of the document does not decode either, or when every recipe or none decodes.
std::optional<std::pair<RecipeFile, std::size_t>> withoutUndecodableRecipes(const support::JSONValue& tree) {
    const auto* object = tree.object();
    const auto* listed = object ? object->find("recipes") : nullptr;
    const auto* recipes = listed ? listed->array() : nullptr;
    if (!recipes) return std::nullopt;
    support::JSONArray kept;
    std::size_t dropped = 0;
    for (const auto& recipe : *recipes) {
        if (support::decode<Recipe>(recipe)) kept.push_back(recipe);
        else ++dropped;
    }
    // With none left, nothing is gained over keeping the whole file aside.
    if (dropped == 0 || kept.empty()) return std::nullopt;
    support::JSONObject rest = *object;
    rest.set("recipes", support::JSONValue(std::move(kept)));
    auto decoded = support::decode<RecipeFile>(support::JSONValue(std::move(rest)));
    if (!decoded) return std::nullopt;
    // The active recipe may be among those left out: then none is active.
    if (decoded->activeID && std::none_of(decoded->recipes.begin(), decoded->recipes.end(),
                                          [&](const Recipe& r) { return r.id == *decoded->activeID; }))
        decoded->activeID.reset();
    return std::pair{std::move(*decoded), dropped};
}

// Keeps the file's bytes under its first free ".bad" name, leaving the file in place.
std::optional<fs::path> keepCopyAside(const fs::path& file, std::string_view bytes) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path target = files::firstFreeSibling(file, "bad");
        auto written = files::writeExclusive(target, bytes);
        if (written) return target;
        if (written.error().code != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

fs::path freeCopyName(const fs::path& file, int version) {
    fs::path folder = file.parent_path();
    std::string base = file.stem().string() + ".backup-v" + std::to_string(version);
    fs::path candidate = folder / (base + ".json");
    for (int k = 2; files::exists(candidate); ++k) candidate = folder / (base + "-" + std::to_string(k) + ".json");
    return candidate;
}

} // namespace

RecipeFileStore::Loaded RecipeFileStore::load() const {
    const fs::path& file = store.url();
    if (!files::exists(file)) return {RecipeFile::empty(), RecipeLoadOutcome::fresh()};

    auto bytes = files::read(file);
    if (!bytes) return {RecipeFile::empty(), RecipeLoadOutcome::unreadable()};

    auto tree = support::parseJSON(*bytes);
    if (!tree || !tree->object()) return setAside(file);

    std::optional<int> version;
    if (const auto* v = (*tree)["formatVersion"]) {
        if (auto i = v->integer()) {
            if (*i >= 3) {
                int shown = *i > INT_MAX ? INT_MAX : static_cast<int>(*i);
                return {RecipeFile::empty(), RecipeLoadOutcome::newerFormat(shown)};
            }
            version = static_cast<int>(*i);
        }
    }

    auto decoded = support::decode<RecipeFile>(*tree);
    if (!decoded) {
        // Only some recipes fail: the file as it was is kept aside whole, and the others load and
        // are written back at once, so the next launch finds them without the damaged ones.
        auto rest = withoutUndecodableRecipes(*tree);
        if (!rest) return setAside(file);
        auto kept = keepCopyAside(file, *bytes);
        if (!kept) return {std::move(rest->first), RecipeLoadOutcome::unreadable()};
        rest->first.formatVersion = RecipeFile::kCurrentFormat;
        (void)store.save(rest->first);
        return {std::move(rest->first), RecipeLoadOutcome::recovered(*kept, rest->second)};
    }
    RecipeFile doc = std::move(*decoded);

    if (version && *version > 1) return {std::move(doc), RecipeLoadOutcome::current()};

    // Older format: an exact copy of the bytes must exist and read back equal
    // before the file is rewritten.
    int from = version.value_or(1);
    doc.formatVersion = RecipeFile::kCurrentFormat;
    fs::path copy = freeCopyName(file, from);
    if (!files::writeExclusive(copy, *bytes)) return {std::move(doc), RecipeLoadOutcome::migrationBlocked()};
    auto back = files::read(copy);
    if (!back || *back != *bytes) return {std::move(doc), RecipeLoadOutcome::migrationBlocked()};
    if (!store.save(doc)) return {std::move(doc), RecipeLoadOutcome::migrationBlocked()};
    return {std::move(doc), RecipeLoadOutcome::migrated(from, copy)};
}

} // namespace quendalkit
