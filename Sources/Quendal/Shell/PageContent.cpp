/*
 * Chooses the view for a shell page by switching on the page's kind, the one field of the page it
 * reads. Each call builds a new element, handing it what it needs from `run` through constructor
 * arguments, environment objects or callbacks. The backups and Vennick cases give their views
 * closures that go back to `run` when called, so the view can outlast the call that built it but
 * `run` has to outlive the view.
 */
#include "Quendal/Shell/PageContent.h"

#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioPanel.h"
#include "Quendal/Audio/MicrophonePanel.h"
#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Display/Views.h"
#include "Quendal/Input/InputPanel.h"
#include "Quendal/Onboarding/PermissionsView.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/WelcomeView.h"
#include "Quendal/Recipes/RecipesView.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/FeaturesPage.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Shell/Wiring/VenueWiring.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/VennickPage.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/View.h"

namespace shell {

viewkit::Element pageContent(Run& run, const seams::AppPage& page) {
    switch (page.kind) {
    case seams::AppPage::Kind::features: return viewkit::make<FeaturesPage>();
    case seams::AppPage::Kind::recipes: return viewkit::make<recipesapp::RecipesView>();
    case seams::AppPage::Kind::display:
        return viewkit::make<displayapp::DisplayPanel>(
                   displayapp::DisplayPanel::initialTab(run.environment().displayTab))
            .environmentObject(run.displayModel());
    case seams::AppPage::Kind::remap: return viewkit::make<input::InputPanel>().environmentObject(run.input());
    case seams::AppPage::Kind::clipboard: return viewkit::make<clipboardapp::ClipboardPanel>();
    case seams::AppPage::Kind::audio: return viewkit::make<audioapp::AudioPanel>();
    case seams::AppPage::Kind::microphone:
        return viewkit::make<audioapp::MicrophonePanel>()
            .environmentObject(run.audio())
            .environmentObject(run.features());
    case seams::AppPage::Kind::welcome:
        return viewkit::make<onboarding::WelcomeView>(wiring::onboardingMac(run), wiring::onboardingShell(run));
    case seams::AppPage::Kind::permissions: {
        const auto& system = run.demoMac().system;
        // True when there is no system object to ask, and otherwise from 15.4 on: 15.3 gives
        // false, 15.4 and 16.0 give true. The null test comes first because the version call goes
        // through `system`.
        const bool paste = !system || system->isAtLeast(15, 4);
        return viewkit::make<onboarding::PermissionsView>(run.setupController(), wiring::setupPermissionChecker(run),
                                                          paste)
            .environmentObject(run.features());
    }
    case seams::AppPage::Kind::backups: {
        backupsapp::SavedSettings saved;
        // These three ask the models at each call instead of storing an answer now, so a recipe or
        // preset added while the page is open counts the next time one is called.
        saved.hasRecipes = [&run] { return !run.recipes().recipes().empty(); };
        saved.hasPersonalPresets = [&run] { return run.presets().hasPersonalPresets(); };
        saved.hasDisplayPresets = [&run] { return !run.displayModel().presets.get().empty(); };
        saved.recipes = &run.recipes();
        saved.presets = &run.presets();
        saved.display = &run.displayModel();
        // The return type is spelled out because the two returns, `nullopt` and a `SetAside`,
        // would not deduce to one type.
        saved.recipesSetAside = [&run]() -> std::optional<backupsapp::SavedSettings::SetAside> {
            auto& store = run.recipes();
            const auto kept = store.setAsideNotice();
            if (!kept) return std::nullopt;
            // The inner closure captures the store itself through the local reference, so it still
            // works after this lambda has returned.
            return backupsapp::SavedSettings::SetAside{quendalkit::setAsideSubject(store.loadOutcome()), *kept,
                                                       [&store] { store.dismissSetAsideNotice(); }};
        };
        return viewkit::make<backupsapp::BackupsView>(run.backups(), run.backupUpdates(), std::move(saved))
            .environmentObject(run.connectedGear());
    }
    case seams::AppPage::Kind::vennick: {
        vennickapp::VennickView::Options options;
        options.contact = seams::AppInfo::supportContact;
        // "Share the update" on an own shared setup opens the share sheet on its new version.
        options.shareUpdate = [&run](const quendalkit::Recipe& recipe, const quendalkit::SharedRecord& record) {
            // `shared_from_this` needs the venue to be held by a `shared_ptr` already; on an
            // object without such an owner it throws `std::bad_weak_ptr`.
            auto& venue = run.vennick();
            venue.setSharing(vennickapp::ShareSession::make(venue.shared_from_this(), recipe,
                                                            vennickapp::ShareSession::Mode::update(record),
                                                            std::nullopt, std::nullopt, wiring::shareServices(run)));
        };
        return viewkit::make<vennickapp::VennickView>(run.vennick().shared_from_this(), std::move(options));
    }
    }
    // Reached only when the kind matches no case above; the result is then a default-made element.
    return {};
}

} // namespace shell
