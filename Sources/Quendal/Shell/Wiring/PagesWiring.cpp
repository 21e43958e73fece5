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

namespace wiring {

// What the feature pages ask of the shell, handed to them in their environment. Each hook only
// forwards to the shell's routines.
seams::ShellActions shellActions(Run& run) {
    // The hooks capture the run by reference, so pages must not call them after the run has gone.
    // They look up the window, navigation and controllers at the time of the call, which lets them
    // be built before a main window exists.
    seams::ShellActions actions;
    actions.showWindow = [&run](std::optional<std::string> page) {
        // Pages name their target as text. A missing name and one that the lookup does not know
        // both reach showWindow as no page, and the window is still shown.
        run.showWindow(page ? seams::AppPage::named(*page) : std::nullopt, true);
    };
    actions.mainPresenter = [&run]() -> viewkit::Presenter* {
        seams::ShellWindow* w = run.window();
        // Null while there is no main window, so a page must test the result each time and not
        // keep it.
        return w ? &w->presenter() : nullptr;
    };
    actions.confirm = [&run](std::string title, std::string message, std::string action,
                             std::function<void()> perform) {
        run.confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
    };
    // A sheet already up is brought forward and kept, as every opener of one does.
    actions.presentSheet = [&run](viewkit::Element content) {
        run.showWindow(std::nullopt, true);
        // With a sheet already up, the new content is dropped and the caller is not told. The
        // window was shown first so that the existing sheet comes into view.
        if (run.nav().userSheet()) return;
        // A fresh random id makes each sheet distinct, even when the same content is presented
        // twice.
        run.nav().setUserSheet(seams::WindowNav::UserSheet{support::UUID::random(), std::move(content)});
    };
    actions.newRecipe = [&run] { run.newRecipe(); };
    actions.openURL = [&run](const std::string& url) { run.openURL(url); };
    // A grant asked for from a feature's page, not a repair: the features parked on it go on
    // once it is given.
    actions.presentPermission = [&run](quendalkit::Permission permission) {
        auto& setup = run.setupController();
        // This must come before the presentation, because its answer is passed on as one of the
        // arguments there.
        const bool track = setup.prepareParkedTargets(permission);
        setup.presentPermission(permission, false, track, false);
    };
    // One chooser of applications for every page: the Mac's open panel over its Applications
    // folder, as a sheet on the main window.
    actions.chooseApp = [&run](std::function<void(std::optional<std::string>)> done) {
        // The sheet needs a main window to sit on, so the window is asked for before the test
        // below.
        run.showWindow(std::nullopt, true);
        if (!run.window() || run.nav().userSheet()) {
            // Here the caller does get an answer: no window, or a sheet already up, counts as
            // nothing chosen. That answer arrives before chooseApp returns, so callers must be
            // ready for `done` to run inside their own call.
            if (done) done(std::nullopt);
            return;
        }
        // `done` is handed over to the chooser, which is from then on the one to answer. It may be
        // empty; only the early exit above tests for that.
        run.nav().setUserSheet(seams::WindowNav::UserSheet{
            support::UUID::random(), viewkit::make<controls::AppChooser>(run.demoMac().workspace, std::move(done))});
    };
    return seams::completeShellActions(std::move(actions));
}

controls::ShortcutRecording* shortcutRecording(Run& run) {
    // Tested before made(), so asking after the run has ended gives null and does not try to make
    // the stage. The pointer returned is borrowed from the run's state.
    if (!run.live()) return nullptr;
    return run.made(Stage::shortcutRecording).shortcutRecording.get();
}

} // namespace wiring

namespace {

// What a share of one live section reads of this Mac when it starts.
vennickapp::ShareSession::Live liveSection(Run& run) {
    // Nothing is read while this is built; each hook reads the Mac at the moment the share calls
    // it, so the share gets the values of that time.
    vennickapp::ShareSession::Live live;
    live.gear = [&run] { return run.gear(); };
    live.snapshot = [&run](const std::set<std::string>& keys) { return run.recipes().snapshot(keys, true); };
    live.displayCheckpoint = [&run]() -> std::optional<quendalkit::SharedDisplaySource> {
        auto* st = run.live();
        // Looks at the state's model directly, so a share never makes the display model just to
        // describe it. An ended run, no model or no identified display all give no display source.
        if (!st || !st->model) return std::nullopt;
        const auto checkpoint = st->model->displayCheckpoint();
        if (!checkpoint.identity) return std::nullopt;
        // Of the display's identity only the product name goes into the share, together with the
        // control values.
        return quendalkit::SharedDisplaySource{checkpoint.identity->productName, checkpoint.values};
    };
    return live;
}

// The shared objects and actions every page finds in its environment.
viewkit::Element withPageEnvironment(Run& run, viewkit::Element root) {
    // The clipboard pages have a confirm key of their own. It forwards to the same Run::confirm as
    // the shell action does, so both routes ask in the same way.
    clipboardapp::ConfirmAction confirm = [&run](std::string title, std::string message, std::string action,
                                                 std::function<void()> perform) {
        run.confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
    };
    // The accessors called directly in this chain make their objects when these are not made yet,
    // so building a window's content brings up the recipe store, the save bar and the saved
    // copies, among others. What is named inside a lambda waits until a page calls it.
    return std::move(root)
        .environmentObject(run.features())
        .environmentObject(run.nav())
        .environmentObject(run.updates())
        .environmentObject(run.recipes())
        .environmentObject(run.saveBar())
        .environmentObject(run.typingLanguage())
        .environmentObject(run.venue())
        .environment(recipesapp::browseShelfKey,
                     std::function<void(std::optional<recipesapp::SharedSection>)>(
                         [&run](std::optional<recipesapp::SharedSection> section) { run.vennick().browse(section); }))
        .environmentObject(run.clipboard())
        .environmentObject(run.windowModel())
        .environmentObject(run.presets())
        .environmentObject(run.displayModel())
        .environment(seams::sectionControlsKey, seams::SectionControlsBuilder([&run](std::string id) {
                         // The reuse models are gathered anew each time a page builds its
                         // controls, so no set of them is kept between builds.
                         return recipesapp::sectionControls(id, run.reuseModels());
                     }))
        .environment(seams::shareButtonKey, seams::ShareButtonBuilder([&run](std::string section) -> viewkit::Element {
                         // Pages name a section as text, so it is compared with each shareable
                         // section's raw value. Text equal to rawValue(SharedSection::keys), for
                         // instance, fails on audio and microphone, matches on the third pass and
                         // gives the keys button. A new shareable section needs an entry in this
                         // list to get a button.
                         for (auto s : {recipesapp::SharedSection::audio, recipesapp::SharedSection::microphone,
                                        recipesapp::SharedSection::keys, recipesapp::SharedSection::windows,
                                        recipesapp::SharedSection::clipboard, recipesapp::SharedSection::display})
                             if (recipesapp::rawValue(s) == section)
                                 return viewkit::make<recipesapp::ShareSectionButton>(s);
                         // Text that matches no listed section gives an empty element, so a page
                         // can ask for a button without checking first.
                         return viewkit::Empty();
                     }))
        .environmentObject(run.audio())
        .environment(recipesapp::shareSectionKey,
                     std::function<void(recipesapp::SharedSection, const recipesapp::ShareMode&)>(
                         [&run](recipesapp::SharedSection section, const recipesapp::ShareMode& mode) {
                             // shared_from_this() gives the session shared ownership of the
                             // controller, and needs the controller to be held by a shared_ptr
                             // already. The live hooks and the share services are built anew for
                             // each share.
                             auto& venue = run.vennick();
                             vennickapp::ShareSession::startSharing(section, venue.shared_from_this(),
                                                                    shareModeOf(mode), liveSection(run),
                                                                    wiring::shareServices(run));
                         }))
        .environment(vennickapp::cookinLabelKey,
                     vennickapp::CookinLabelBuilder([&run](std::optional<std::string> detail) {
                         return viewkit::Element(recipesapp::CookinLabel(std::move(detail)));
                     }))
        .environment(clipboardapp::confirmKey, confirm)
        .environment(seams::shellActionsKey, seams::PageShellActions(wiring::shellActions(run)))
        .environment(seams::localeKey, quendalkit::RecipeWording::Locale::of(*run.demoMac().system))
        .environment(seams::appVersionKey, run.state("the app's version").appVersion)
        .environment(controls::shortcutRecordingKey, wiring::shortcutRecording(run))
        .environment(recipesapp::gearKey, recipesapp::GearReader([&run] { return run.gear(); }));
}

} // namespace

// The main window and the drawer both take their navigation from here, so the selected page and an
// open sheet are one state for the two of them.
seams::WindowNav& Run::nav() { return *made(Stage::nav).nav; }

viewkit::Size Run::mainWindowSize() {
    const auto& env = environment();
    // A size given in the environment wins and is used as it stands, with no limits applied here;
    // otherwise the window is 900 by 660.
    return env.windowSize ? *env.windowSize : viewkit::Size{900, 660};
}

viewkit::Element Run::mainWindowContent() {
    return withPageEnvironment(*this, viewkit::make<MainWindowView>(*this, false));
}

// Same view and same environment as the main window's, told apart only by the flag, so a change
// made in one is seen by the other through the shared objects.
viewkit::Element Run::drawerContent() { return withPageEnvironment(*this, viewkit::make<MainWindowView>(*this, true)); }

} // namespace shell
