// What the pages find: the shared objects and actions of their environment, among them the
// shell's actions, their navigation, and the two windows' root views.
#include "Quendal/Shell/Wiring/PagesWiring.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "Quendal/Shell/Wiring/VenueWiring.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Controls/AppChooser.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Recipes/CookinIndicator.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/RecipesView.h"
#include "Quendal/Recipes/SectionControls.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/SectionControlsSeam.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/MainWindowView.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/TakeFlowSteps.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "ViewKit/View.h"

namespace shell {

using wiring::shareModeOf;
using wiring::slot;

namespace wiring {

// What the feature pages ask of the shell, handed to them in their environment. Each hook only
// forwards to the shell's routines.
seams::ShellActions shellActions() {
    seams::ShellActions actions;
    actions.showWindow = [](std::optional<std::string> page) {
        Shared::showWindow(page ? seams::AppPage::named(*page) : std::nullopt, true);
    };
    actions.mainPresenter = []() -> viewkit::Presenter* {
        seams::ShellWindow* w = Shared::window();
        return w ? &w->presenter() : nullptr;
    };
    actions.confirm = [](std::string title, std::string message, std::string action, std::function<void()> perform) {
        Shared::confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
    };
    actions.presentSheet = [](viewkit::Element content) {
        Shared::showWindow(std::nullopt, true);
        Shared::nav().setUserSheet(seams::WindowNav::UserSheet{support::UUID::random(), std::move(content)});
    };
    actions.newRecipe = [] { Shared::newRecipe(); };
    actions.openURL = [](const std::string& url) { Shared::openURL(url); };
    // A grant asked for from a feature's page, not a repair: the features parked on it go on
    // once it is given.
    actions.presentPermission = [](quendalkit::Permission permission) {
        auto& setup = Shared::setupController();
        const bool track = setup.prepareParkedTargets(permission);
        setup.presentPermission(permission, false, track, false);
    };
    // One chooser of applications for every page: the Mac's open panel over its Applications
    // folder, as a sheet on the main window.
    actions.chooseApp = [](std::function<void(std::optional<std::string>)> done) {
        Shared::showWindow(std::nullopt, true);
        if (!Shared::window()) {
            if (done) done(std::nullopt);
            return;
        }
        Shared::nav().setUserSheet(seams::WindowNav::UserSheet{
            support::UUID::random(), viewkit::make<controls::AppChooser>(Shared::world().workspace, std::move(done))});
    };
    return seams::completeShellActions(std::move(actions));
}

controls::ShortcutRecording* shortcutRecording() {
    if (!slot()) return nullptr;
    return made(Stage::shortcutRecording).shortcutRecording.get();
}

} // namespace wiring

namespace {

// What a share of one live section reads of this Mac when it starts.
vennickapp::ShareSession::Live liveSection() {
    vennickapp::ShareSession::Live live;
    live.gear = [] { return Shared::gear(); };
    live.snapshot = [](const std::set<std::string>& keys) { return Shared::recipes().snapshot(keys, true); };
    live.displayCheckpoint = []() -> std::optional<quendalkit::SharedDisplaySource> {
        if (!slot() || !slot()->model) return std::nullopt;
        const auto checkpoint = slot()->model->displayCheckpoint();
        if (!checkpoint.identity) return std::nullopt;
        return quendalkit::SharedDisplaySource{checkpoint.identity->productName, checkpoint.values};
    };
    return live;
}

// The shared objects and actions every page finds in its environment.
viewkit::Element withPageEnvironment(viewkit::Element root) {
    clipboardapp::ConfirmAction confirm = [](std::string title, std::string message, std::string action,
                                             std::function<void()> perform) {
        Shared::confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
    };
    return std::move(root)
        .environmentObject(Shared::features())
        .environmentObject(Shared::nav())
        .environmentObject(Shared::updates())
        .environmentObject(Shared::recipes())
        .environmentObject(Shared::saveBar())
        .environmentObject(Shared::typingLanguage())
        .environmentObject(Shared::venue())
        .environment(recipesapp::browseShelfKey,
                     std::function<void(std::optional<recipesapp::SharedSection>)>(
                         [](std::optional<recipesapp::SharedSection> section) { Shared::vennick().browse(section); }))
        .environmentObject(Shared::clipboard())
        .environmentObject(Shared::windowModel())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::model())
        .environment(seams::sectionControlsKey, seams::SectionControlsBuilder([](std::string id) {
                         return recipesapp::sectionControls(id, Shared::reuseModels());
                     }))
        .environment(seams::shareButtonKey, seams::ShareButtonBuilder([](std::string section) -> viewkit::Element {
                         for (auto s : {recipesapp::SharedSection::audio, recipesapp::SharedSection::microphone,
                                        recipesapp::SharedSection::keys, recipesapp::SharedSection::windows,
                                        recipesapp::SharedSection::clipboard, recipesapp::SharedSection::display})
                             if (recipesapp::rawValue(s) == section)
                                 return viewkit::make<recipesapp::ShareSectionButton>(s);
                         return viewkit::Empty();
                     }))
        .environmentObject(Shared::audio())
        .environment(recipesapp::shareSectionKey,
                     std::function<void(recipesapp::SharedSection, const recipesapp::ShareMode&)>(
                         [](recipesapp::SharedSection section, const recipesapp::ShareMode& mode) {
                             auto& venue = Shared::vennick();
                             vennickapp::ShareSession::startSharing(section, venue.shared_from_this(),
                                                                    shareModeOf(mode), liveSection(),
                                                                    wiring::shareServices());
                         }))
        .environment(vennickapp::cookinLabelKey, vennickapp::CookinLabelBuilder([](std::optional<std::string> detail) {
                         return viewkit::Element(recipesapp::CookinLabel(std::move(detail)));
                     }))
        .environment(clipboardapp::confirmKey, confirm)
        .environment(seams::shellActionsKey, seams::PageShellActions(wiring::shellActions()))
        .environment(seams::localeKey, quendalkit::RecipeWording::Locale::of(*Shared::world().system))
        .environment(seams::appVersionKey, wiring::running("the app's version").appVersion)
        .environment(controls::shortcutRecordingKey, wiring::shortcutRecording())
        .environment(recipesapp::gearKey, recipesapp::GearReader([] { return Shared::gear(); }));
}

} // namespace

seams::WindowNav& Shared::nav() { return *wiring::made(Stage::nav).nav; }

viewkit::Size Shared::mainWindowSize() {
    const auto& env = environment();
    return env.windowSize ? *env.windowSize : viewkit::Size{900, 660};
}

viewkit::Element Shared::mainWindowContent() { return withPageEnvironment(viewkit::make<MainWindowView>(false)); }

viewkit::Element Shared::drawerContent() { return withPageEnvironment(viewkit::make<MainWindowView>(true)); }

} // namespace shell
