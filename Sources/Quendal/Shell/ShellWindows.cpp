// The shell's windows: the main window and the drawer with the editing visit they hold open,
// the permission guide's stepping aside, and the confirmation alert.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/MainWindowView.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/Runtime.h"
#include "ViewKit/Presenter.h"

namespace shell {

using wiring::note;
using wiring::registerOwnWindow;
using wiring::slot;
using wiring::staysWhenTheQuestionLosesItsWindow;

namespace wiring {

// Whether a window that can show the automatic-switch question is open.
bool switchQuestionHasHost() {
    auto& s = *slot();
    return (s.window && s.window->isVisible()) || (s.drawer && s.drawer->isVisible());
}

// The user closed the window that showed the automatic-switch question: that answers "stay".
// Looked at on the next turn, so that the drawer closing as the main window opens counts as
// a move, not a closing.
void staysWhenTheQuestionLosesItsWindow() {
    runtime::mainQueue().post([] {
        if (!slot() || slot()->quitting || !slot()->recipeStore) return;
        auto& store = *slot()->recipeStore;
        if (store.pendingSwitch() && !switchQuestionHasHost()) store.resolveSwitch(quendalkit::AutoSwitchChoice::stay);
    });
}

} // namespace wiring

namespace {

// The drawer was dismissed: the editing visit ends unless the main window is open.
void endVisitUnlessTheWindowShows() {
    auto* s = slot().get();
    if (!s || !s->backups || (s->window && s->window->isVisible())) return;
    s->backups->endEditingVisit();
}

// Hides the drawer; `toWindow`: the main window opens next, so the visit stays open.
void hideDrawer(bool toWindow) {
    auto& s = *slot();
    const bool wasShown = s.drawer && s.drawer->isVisible();
    if (wasShown) {
        s.drawer->hide();
        Shared::noteLeaving();
        if (!toWindow) endVisitUnlessTheWindowShows();
    }
    if (s.nav) s.nav->setDrawerOpen(false);
    if (wasShown) staysWhenTheQuestionLosesItsWindow();
}

// The app in the Dock and able to own key windows (regular), or in the menu bar only; the
// simulated workspace lists it so.
void setOwnActivationPolicy(bool regular) {
    slot()->regularActivation = regular;
    namespace ws = platform::workspace;
    if (auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(Shared::world().workspace))
        workspace->setActivationPolicy(workspace->ownPID(),
                                       regular ? ws::ActivationPolicy::regular : ws::ActivationPolicy::accessory);
}

} // namespace

std::optional<DrawerWindowReader::Reader::Placement> DrawerWindowReader::Reader::captureOpeningPlacement() {
    if (!drawer_.isVisible()) {
        recorded_.reset();
        return std::nullopt;
    }
    if (!recorded_) {
        const viewkit::Rect f = drawer_.frame();
        recorded_ = Placement{f.maxX(), f.minY(), drawer_.screenName()};
    }
    return recorded_;
}

seams::ShellWindow* Shared::window() { return slot() ? slot()->window.get() : nullptr; }
seams::ShellWindow* Shared::drawer() { return slot() ? slot()->drawer.get() : nullptr; }
seams::WindowSystem* Shared::windowSystem() { return slot() ? slot()->setup.windows : nullptr; }
bool Shared::inPermissionGuide() { return slot() && slot()->guideMode; }
bool Shared::regularActivation() { return slot() && slot()->regularActivation; }

std::optional<viewkit::Rect> Shared::beginPermissionGuide() {
    auto& s = state();
    std::optional<viewkit::Rect> frame;
    bool fromDrawer = false;
    if (s.drawer && s.drawer->isVisible()) {
        frame = s.drawer->frame();
        fromDrawer = true;
    } else if (s.window && s.window->isVisible()) {
        frame = s.window->frame();
    }
    if (!s.guideMode) {
        s.guideReturnsToDrawer = fromDrawer;
        s.guideHidSomething = frame.has_value();
    }
    s.guideMode = true;
    // The visit goes on: the app comes back when the guide ends.
    hideDrawer(true);
    if (s.window) s.window->hide();
    setOwnActivationPolicy(true);
    note("guide: begin");
    return frame;
}

void Shared::endPermissionGuide(bool returnToApp) {
    auto& s = state();
    const bool toDrawer = s.guideReturnsToDrawer, hid = s.guideHidSomething;
    s.guideMode = false;
    s.guideReturnsToDrawer = false;
    s.guideHidSomething = false;
    note(returnToApp ? "guide: end, back to the app" : "guide: end");
    if (!returnToApp) {
        setOwnActivationPolicy(false);
        // Put aside by its close control: what it stepped in front of comes back all the same,
        // where there may be no Dock or window list to find it again.
        if (!hid) return;
    }
    if (toDrawer) openDrawer();
    else showWindow(std::nullopt, true);
}

void Shared::showWindow(std::optional<seams::AppPage> page, bool activate) {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    // While the permission assistant has an open flow, only its window comes forward; otherwise
    // the grants are read again first, so the pages show them as they are now.
    if (auto* made = setupControllerIfMade()) {
        auto& setup = *made;
        if (setup.progress().permissionFlow && !setup.progress().permissionFlow->suspended) {
            if (setup.guide().show) {
                setup.guide().show();
                return;
            }
        } else {
            setup.refreshGrants();
            setup.reconcileSetupGrants();
        }
    }
    // A visit that began in the drawer goes on in the main window.
    backups().beginEditingVisit();
    hideDrawer(true);
    if (!s.window) {
        seams::WindowRequest r;
        r.kind = seams::WindowRequest::Kind::main;
        r.title = seams::AppInfo::name;
        r.size = mainWindowSize();
        r.content = mainWindowContent();
        r.onUserClose = [] {
            if (slot() && slot()->nav) slot()->nav->setWindowOpen(false);
            if (slot()) noteLeaving();
            if (slot() && slot()->backups) slot()->backups->endEditingVisit();
            staysWhenTheQuestionLosesItsWindow();
        };
        s.window = s.setup.windows->makeWindow(std::move(r));
        s.ownWindowID = registerOwnWindow(*s.window);
    }
    // Any page, listed or reached by name only (the welcome page).
    if (page) nav().setPage(*page);
    s.window->show(activate);
    // In front in the window server's list too, as it now stands on the screen.
    if (s.ownWindowID) {
        const DemoMac& mac = Shared::world();
        mac.windowServer->orderFront(mac.workspace->ownPID(), s.ownWindowID);
    }
    nav().setWindowOpen(true);
    // The app became active: pages that read live state on activation (the permissions) follow.
    if (activate) nav().noteActivated();
}

void Shared::confirm(std::string title, std::string message, std::string action, std::function<void()> perform) {
    showWindow(std::nullopt, true);
    seams::ShellWindow* w = window();
    if (!w) return;
    viewkit::AlertRequest r;
    r.messageText = std::move(title);
    r.informativeText = std::move(message);
    r.asSheet = true;
    r.buttons = {viewkit::AlertButton("Cancel"), viewkit::AlertButton::withoutKey(std::move(action))};
    w->presenter().presentAlert(std::move(r), [perform = std::move(perform)](viewkit::AlertResponse response) {
        if (response == viewkit::alertSecondButton && perform) perform();
    });
}

void Shared::openDrawer() {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    if (!s.drawer) {
        seams::WindowRequest r;
        r.kind = seams::WindowRequest::Kind::drawer;
        r.title = seams::AppInfo::name;
        r.size = {MainWindowView::drawerWidth, 560};
        r.content = drawerContent();
        r.onUserClose = [] {
            if (slot() && slot()->nav) slot()->nav->setDrawerOpen(false);
            if (slot()) noteLeaving();
            endVisitUnlessTheWindowShows();
            staysWhenTheQuestionLosesItsWindow();
        };
        s.drawer = s.setup.windows->makeWindow(std::move(r));
        s.reader = std::make_shared<DrawerWindowReader::Reader>(*s.drawer);
    }
    backups().beginEditingVisit();
    s.setup.windows->placeDrawer(*s.drawer);
    s.drawer->show(true);
    nav().setDrawerOpen(true);
}

void Shared::closeDrawer() {
    state();
    hideDrawer(false);
}

void Shared::toggleDrawer() {
    auto& s = state();
    if (s.drawer && s.drawer->isVisible()) closeDrawer();
    else openDrawer();
}

std::weak_ptr<DrawerWindowReader::Reader> Shared::drawerReader() { return state().reader; }

} // namespace shell
