// recipes.json on any bytes: record decoding round-trips, and the careful loader (run on the
// bytes as a file in a scratch folder) ends in one of its outcomes without throwing.

#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "QuendalKit/Recipes/RecipeFile.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& recipesScratch() { return fuzz::scratchFolder("recipes"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    fuzz::recordRoundTrip<quendalkit::RecipeFile>(bytes);

    const fs::path folder = recipesScratch();
    const fs::path file = folder / "recipes.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    quendalkit::RecipeFileStore store(file);
    auto loaded = store.load();
    fuzz::check(!quendalkit::describe(loaded.outcome).empty(), "every outcome is described");
    if (loaded.outcome.kind == quendalkit::RecipeLoadOutcome::Kind::current ||
        loaded.outcome.kind == quendalkit::RecipeLoadOutcome::Kind::migrated) {
        // What was loaded (and, when migrated, written) loads again as the same document.
        auto again = store.load();
        if (loaded.outcome.kind == quendalkit::RecipeLoadOutcome::Kind::migrated)
            fuzz::check(again.outcome.kind == quendalkit::RecipeLoadOutcome::Kind::current,
                        "a migrated file loads as current");
        if (again.outcome.kind == quendalkit::RecipeLoadOutcome::Kind::current)
            fuzz::check(again.file == loaded.file, "a loaded file loads again equal");
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
    return 0;
}
