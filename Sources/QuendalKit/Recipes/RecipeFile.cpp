#include "QuendalKit/Recipes/RecipeFile.h"

#include "Support/Files.h"

#include <climits>

namespace quendalkit {

namespace files = support::files;
namespace fs = std::filesystem;

std::string describe(const RecipeLoadOutcome& o) {
    using K = RecipeLoadOutcome::Kind;
    switch (o.kind) {
    case K::migrated:
        return "migrated from format " + std::to_string(o.version) + " (copy at " + o.location.string() + ")";
    case K::recovered: return "recovered (unreadable file kept at " + o.location.string() + ")";
    case K::newerFormat: return "written by a newer version (format " + std::to_string(o.version) + "); left untouched";
    case K::fresh: return "fresh (no recipes.json yet)";
    case K::current: return "current";
    case K::migrationBlocked: return "migration blocked (the copy could not be made); the file is left untouched";
    case K::unreadable: return "unreadable; the file is left untouched";
    }
    return "?";
}

namespace {

RecipeFileStore::Loaded setAside(const fs::path& file) {
    auto kept = files::setAside(file);
    if (kept) return {RecipeFile::empty(), RecipeLoadOutcome::recovered(*kept)};
    return {RecipeFile::empty(), RecipeLoadOutcome::unreadable()};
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
    if (!decoded) return setAside(file);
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
