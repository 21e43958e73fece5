// The recipe store over every feature's settings, the typing language, the new-recipe sheet and
// the recipes' start-up (the save bar, the presets, the venue, the gear and the automatic switch).
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Recipes/NewRecipeSheet.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/FeatureSurfaces.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/AutoSwitchTimer.h"
#include "QuendalKit/Recipes/FeaturesSurface.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/Runtime.h"
#include "ViewKit/View.h"

namespace shell {

namespace {

constexpr std::string_view kSwitchNotRecovered =
    "Could not put back every setting from before the last recipe switch. Norvane tries again with the next save.";

} // namespace

const std::optional<quendalkit::RecipeFileStore::Loaded>& Run::recipesLoad() { return state().recipes; }

quendalkit::RecipeStore& Run::recipes() { return *made(Stage::recipeStore).recipeStore; }

void Run::makeRecipeStore(State& s) {
    s.recipeStore = std::make_unique<quendalkit::RecipeStore>(s.dataDir / "recipes.json");
    // Each model's surface, in the order audio, windows, clipboard, input, features, display.
    s.recipeStore->registerSurface(audioRecipeSurface(s.audio));
    s.recipeStore->registerSurface(s.windowModel);
    s.recipeStore->registerSurface(s.clipboard->recipeSurface());
    s.recipeStore->registerSurface(inputRecipeSurface(s.input));
    // The feature store outlives the recipe store (made before it), so the surface borrows it.
    std::shared_ptr<quendalkit::FeatureStore> borrowed(s.features.get(), [this](quendalkit::FeatureStore*) {});
    s.recipeStore->registerSurface(std::make_shared<quendalkit::FeaturesSurface>(std::move(borrowed)));
    s.recipeStore->registerSurface(displayRecipeSurface(s.model));
    s.recipeStore->onApplyRecipe = [this](const quendalkit::Recipe& r, bool automatic, bool hadActiveRecipe) {
        typingLanguage().apply(r, automatic, hadActiveRecipe);
    };
}

recipesapp::TypingLanguageController& Run::typingLanguage() { return *made(Stage::typingLanguage).typingLanguage; }

void Run::makeTypingLanguage(State& s) {
    s.typingLanguage = std::make_shared<recipesapp::TypingLanguageController>(
        s.world->inputSources, [this] { return recipes().activeID().has_value(); }, s.dataDir / "typing-language.json",
        quendalkit::RecipeWording::Locale::of(*s.world->system));
    s.typingLanguage->start();
}

// What is connected: the audio model's devices, the display registry's displays and the Logitech
// devices the input controller's hub sees; none before the recipes have started.
std::vector<quendalkit::DeviceSignature> Run::gear() {
    if (!state_ || !state_->recipes) return {};
    auto& st = *state_;
    quendalkit::GearSources sources;
    if (st.audio) sources.audioDevices = st.audio->devices.get();
    if (st.model && st.model->registry()) sources.displays = st.model->registry()->displays.get();
    if (st.input)
        for (const auto& d : st.input->logiDevices.get()) sources.logitechNames.push_back(d.name);
    sources.demoMode = st.env.demo;
    return quendalkit::Gear::from(sources);
}

void Run::newRecipe() {
    // A sheet up on the main window (a half-typed new recipe among them) is brought forward,
    // never replaced: what the person typed there stays.
    if (nav().userSheet()) {
        showWindow(std::nullopt, true);
        return;
    }
    nav().setSelectedRecipe(std::nullopt);
    showWindow(seams::AppPage::recipes(), true);
    // Pending edits go into the active recipe first; the display part starts on when a display
    // preset was applied by name.
    seams::WindowNav::UserSheet sheet{support::UUID::random(), viewkit::make<recipesapp::NewRecipeSheet>(
                                                                   gear(), [this] { return saveBar().flush(); },
                                                                   displayModel().lastPresetName.get())};
    nav().setUserSheet(std::move(sheet));
}

void Run::startRecipes() {
    auto& s = state();
    // The feature models and the recipe store over their surfaces are made here, if not made
    // yet (audio, windows, input, display, clipboard, then the store), then the typing-language
    // switching, the save bar, the saved copies and the venue, and the 4.0 s gear timer starts.
    // The recipe store reads recipes.json, once: a file it set aside or migrated is not read
    // again, and what the load found is the store's.
    auto& store = recipes();
    // A recipe switch the last run did not finish is put back before anything reads the
    // settings or the active recipe. When a part cannot be saved the store stays unsettled (the
    // save bar shows those parts as not put back) and the recipes page says so.
    if (!store.recoverInterruptedSwitch()) store.setNotice(std::string(kSwitchNotRecovered), true);
    auto file = quendalkit::RecipeFile::empty();
    file.recipes = store.recipes();
    file.activeID = store.activeID();
    file.appliedSections = store.applied();
    s.recipes = quendalkit::RecipeFileStore::Loaded{std::move(file), store.loadOutcome()};
    // The typing language, the save bar and the saved copies, after the recipe store: loading
    // presets.json finishes or rolls back an edit of a saved copy left half done across the two
    // files.
    made(Stage::presets);
    watchSettings();
    // The sharing venue: its state, client and daily job.
    vennick().start();
    // Presets a take or a put-back stored or kept on the way, which nothing names any more.
    vennick().clearLeftPresets();
    if (!s.env.noStart) {
        s.autoSwitch = std::make_unique<quendalkit::AutoSwitchTimer>(recipes(), [this] { return gear(); });
        // No automatic switch while the setup, a check after an update, an open permission
        // flow or the optional checks are under way.
        s.autoSwitch->setGate([this] { return state_ && !state_->quitting && setupController().canAutoSwitch(); });
        s.autoSwitch->start(runtime::mainQueue());
    }
    // Each feature's engine, unless one was set before (tests put their own in place).
    wiring::registerFeatureEngines(*this, s);
    // An automatic-switch question with no window open to show it opens the main window.
    s.switchWatch = recipes().subscribePendingSwitch([this](const std::optional<quendalkit::PendingSwitch>& question) {
        if (!question) return;
        // A turn later the run may be gone: the work holds it weakly.
        runtime::mainQueue().post([weak = weak_from_this()] {
            const auto run = weak.lock();
            auto* st = run ? run->live() : nullptr;
            if (!st || st->quitting || !st->recipeStore) return;
            if (st->recipeStore->pendingSwitch() && !wiring::switchQuestionHasHost(*run))
                run->showWindow(std::nullopt, true);
        });
    });
    note("recipes.load");
}

} // namespace shell
