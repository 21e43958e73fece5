/*
 * Turns the accepted lines of a starter plan into live settings and a recipe, inside one closure
 * that the recipe store runs. The closure takes a backup, switches features, edits local copies of
 * the window, audio and input settings line by line, writes the copies back and then creates the
 * recipe. The backup has to come before the first change, because it is what a failed recipe
 * creation restores.
 */
#include "Quendal/Onboarding/Starter.h"

#include "InputCore/InputPresets.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "WindowCore/WindowAction.h"

#include <algorithm>

namespace onboarding {

using quendalkit::Feature;
using quendalkit::StarterAction;

std::optional<Starter::Applied> Starter::apply(const OnboardingShell& shell, const quendalkit::StarterPlan& plan,
                                               const std::set<std::string>& accepted, bool firstSetup,
                                               std::optional<std::string> name) {
    using Kind = StarterAction::Kind;
    auto& recipes = shell.recipes();
    // Filled only at the closure's end, so a refused replacement and a failed recipe creation both
    // return none.
    std::optional<Applied> result;
    const bool ran = recipes.replaceLiveSettings([&] {
        Applied applied;
        // Taken before anything changes: every surface's part, features and display included.
        applied.backup = recipes.snapshot(recipes.surfaceKeys(), true);

        // The pointers keep the plan's order, which decides conflicts below: of two microphone
        // lines the later one wins, and pinned inputs rank in line order.
        std::vector<const quendalkit::StarterLine*> lines;
        for (const auto& line : plan.lines)
            if (accepted.contains(line.id)) lines.push_back(&line);

        std::set<Feature> features;
        for (const auto* line : lines) features.insert(line->feature);
        auto& featureStore = shell.features();
        // The later setup switches off before it switches on, so a feature that is both in the
        // plan's off list and on an accepted line ends up on.
        if (firstSetup) {
            featureStore.setEnabled(features);
        } else {
            for (const auto& off : plan.off) featureStore.setEnabled(off.feature, false);
            for (auto f : features) featureStore.setEnabled(f, true);
        }

        // Starting from the current settings keeps every value that no accepted line touches,
        // since each copy is written back whole.
        auto windowSettings = shell.windowModel().settings.get();
        auto audioSettings = shell.audio().settings();
        auto inputSettings = shell.input().settings.get();
        std::vector<std::string> pins;
        for (const auto* line : lines) {
            const auto& action = line->action;
            switch (action.kind) {
            case Kind::windowLayouts: {
                std::set<windowcore::WindowAction> drawer;
                std::size_t taken = 0;
                for (const auto& n : action.names) {
                    // Only recognised names count towards the limit, but a repeated one counts
                    // again: 16 known names with one repeat fill 15 places.
                    if (taken == maxDrawerActions) break;
                    if (auto a = support::fromRawValue<windowcore::WindowAction>(n)) {
                        drawer.insert(*a);
                        ++taken;
                    }
                }
                windowSettings.drawerActions = std::move(drawer);
                break;
            }
            case Kind::keepAwake: {
                // An existing tone keeps its own values and is only switched on; the defaults are
                // for a new entry.
                auto it = audioSettings.keepAlive.find(action.value);
                if (it != audioSettings.keepAlive.end()) it->second.enabled = true;
                else audioSettings.keepAlive[action.value] = audiocore::KeepAliveSettings{true, -60.0, 40.0, 0.0, 0.5};
                break;
            }
            case Kind::pinInput: pins.push_back(action.value); break;
            case Kind::micSource:
                audioSettings.mic.sourceUID = action.value;
                // After the first setup only the source changes, and the microphone stays on or
                // off as it was.
                if (firstSetup) audioSettings.mic.enabled = true;
                break;
            case Kind::inputPreset:
                // An unknown preset name leaves the input settings as they are.
                if (const auto* preset = inputcore::InputPresets::find(action.value))
                    inputSettings = inputcore::InputPresets::apply(*preset, std::move(inputSettings));
                break;
            case Kind::outputEQ: audioSettings.eq.enabled = true; break;
            // These lines change no setting here; their effect is the feature switched on above.
            case Kind::displayControl:
            case Kind::clipboard: break;
            }
        }
        if (!pins.empty()) {
            // New pins go ahead of the earlier preferences, without repeating them: pins A, B with
            // earlier B, C give A, B, C.
            auto preferred = pins;
            for (const auto& uid : audioSettings.inputPin.preferredUIDs)
                if (std::find(pins.begin(), pins.end(), uid) == pins.end()) preferred.push_back(uid);
            audioSettings.inputPin.enabled = true;
            audioSettings.inputPin.preferredUIDs = std::move(preferred);
        }

        shell.windowModel().settings.set(std::move(windowSettings));
        shell.audio().setSettings(std::move(audioSettings));
        shell.input().settings.set(std::move(inputSettings));

        auto devices = shell.gear();
        if (name) {
            applied.name = *name;
        } else {
            std::vector<std::string> existing;
            for (const auto& r : recipes.recipes()) existing.push_back(r.name);
            applied.name = quendalkit::RecipeWording::uniqueName(plan.name, existing);
        }
        quendalkit::PartKeys includes;
        const auto registered = recipes.surfaceKeys();
        // The recipe includes only those of these parts that are registered, while the backup
        // holds every registered surface.
        for (const char* key : {"features", "windows", "audio", "input", "clipboard"})
            if (registered.contains(key)) includes.insert(key);
        // Must be read before the list is moved into the recipe. With no gear connected the recipe
        // is created as not automatic.
        const bool automatic = !devices.empty();
        const auto recipe = recipes.create(applied.name, plan.symbol, includes, std::move(devices), automatic);
        if (!recipe) {
            // recipes.json could not take the starter recipe: the settings go back as they were,
            // and the store's notice says why.
            (void)recipes.restore(applied.backup);
            return;
        }
        recipes.setNotice(std::nullopt);
        applied.recipeID = recipe->id;
        result = std::move(applied);
    });
    if (!ran) return std::nullopt;
    return result;
}

} // namespace onboarding
