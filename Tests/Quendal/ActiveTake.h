#pragma once
// A taken recipe, "Warm desk" from mira's counted take, recorded and made the active recipe in
// the running app: what the tests of the kept-count days start from.

#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"

namespace shelltest {

inline quendalkit::Recipe applyTakenRecipe(runtime::TestRuntime& rt) {
    auto& store = shell::Shared::recipes();
    const auto recipe =
        store.addTaken(quendalkit::Recipe::make("Warm desk", "house", {}, {}, false, quendalkit::Date{500})).value();
    quendalkit::TakeRecord take;
    take.vennickId = "v-1";
    take.title = "Warm desk";
    take.handle = "mira";
    take.version = 1;
    take.recipeID = recipe.id;
    take.counted = true;
    take.takeToken = "t-1";
    shell::Shared::vennick().record(take);
    (void)store.apply(recipe.id);
    rt.runUntilIdle();
    return recipe;
}

} // namespace shelltest
