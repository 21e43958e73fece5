// Quendal: resolves the data folder and loads the recipes.

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/RecipeFile.h"

#include <cstdio>

int main() {
    using namespace quendalkit;
    auto folder = dataDirectory();
    RecipeFileStore recipes(folder / "recipes.json");
    auto loaded = recipes.load();
    std::printf("Quendal data folder: %s\n", folder.c_str());
    std::printf("recipes.json: %s\n", describe(loaded.outcome).c_str());
    std::printf("recipes: %zu\n", loaded.file.recipes.size());
    for (const auto& r : loaded.file.recipes) {
        bool active = loaded.file.activeID && *loaded.file.activeID == r.id;
        std::printf("  %s %s (%zu parts)\n", active ? "*" : "-", r.name.c_str(), r.sections.size());
    }
    return 0;
}
