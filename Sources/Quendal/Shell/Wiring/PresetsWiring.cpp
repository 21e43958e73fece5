// The saved copies, and the models the recipe pages' section reuse and saved-copy surfaces work over.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Shell/FeatureSurfaces.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"

namespace shell {

quendalkit::PresetLibrary& Run::presets() { return *made(Stage::presets).presets; }

// Needs the recipe store in `s` already. The library gets it as a plain pointer, so the store has
// to outlive the library.
void Run::makePresets(State& s) {
    s.presets = std::make_unique<quendalkit::PresetLibrary>(s.dataDir / "presets.json", s.recipeStore.get(),
                                                            quendalkit::PresetLibrary::Clock{},
                                                            quendalkit::RecipeWording::Locale::of(*s.world->system));
}

// Built anew on each call. The recipe store is borrowed by address, so the result must not be used
// after the run has gone.
recipesapp::ReuseModels Run::reuseModels() {
    recipesapp::ReuseModels m;
    m.recipes = &recipes();
    m.locale = quendalkit::RecipeWording::Locale::of(*demoMac().system);
    m.audio = audioAccess(audio());
    m.display = displayAccess(displayModel());
    return m;
}

// Covers audio, windows, clipboard and input; the display has no part here, unlike in reuseModels.
recipesapp::PresetModels Run::presetModels() {
    recipesapp::PresetModels m;
    m.audio = audioAccess(audio());
    m.windows = windowsRecipeSurface(windowModel());
    m.clipboard = clipboard().recipeSurface();
    // input() gives a reference, so the surface gets a weak handle taken from it, which does not
    // keep the controller alive.
    m.input = inputRecipeSurface(input().weak_from_this());
    return m;
}

} // namespace shell
