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

using wiring::registerOwnWindow;
using wiring::staysWhenTheQuestionLosesItsWindow;

namespace wiring {

// Whether a window that can show the automatic-switch question is open.
bool switchQuestionHasHost(Run& run) {
    auto& s = run.state();
    return (s.window && s.window->isVisible()) || (s.drawer && s.drawer->isVisible());
}

// The user closed the window that showed the automatic-switch question: that answers "stay".
// Looked at on the next turn, so that the drawer closing as the main window opens counts as
// a move, not a closing.
void staysWhenTheQuestionLosesItsWindow(Run& run) {
    runtime::mainQueue().post([weak = run.weak_from_this()] {
        const auto run = weak.lock();
        auto* st = run ? run->live() : nullptr;
        if (!st || st->quitting || !st->recipeStore) return;
        auto& store = *st->recipeStore;
        if (store.pendingSwitch() && !switchQuestionHasHost(*run))
            store.resolveSwitch(quendalkit::AutoSwitchChoice::stay);
    });
}

} // namespace wiring

namespace {

// The drawer was dismissed: the editing visit ends unless the main window is open.
void endVisitUnlessTheWindowShows(Run& run) {
    auto* s = run.live();
    if (!s || !s->backups || (s->window && s->window->isVisible())) return;
    s->backups->endEditingVisit();
}

// Hides the drawer; `toWindow`: the main window opens next, so the visit stays open.
void hideDrawer(Run& run, bool toWindow) {
    auto& s = run.state();
    const bool wasShown = s.drawer && s.drawer->isVisible();
    if (wasShown) {
        s.drawer->hide();
        run.noteLeaving();
        if (!toWindow) endVisitUnlessTheWindowShows(run);
    }
    if (s.nav) s.nav->setDrawerOpen(false);
    if (wasShown) staysWhenTheQuestionLosesItsWindow(run);
}

// The app in the Dock and able to own key windows (regular), or in the menu bar only; the
// simulated workspace lists it so.
void setOwnActivationPolicy(Run& run, bool regular) {
    run.state().regularActivation = regular;
    namespace ws = platform::workspace;
    if (auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(run.demoMac().workspace))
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

seams::ShellWindow* Run::window() { return state_ ? state_->window.get() : nullptr; }
seams::ShellWindow* Run::drawer() { return state_ ? state_->drawer.get() : nullptr; }
seams::WindowSystem* Run::windowSystem() { return state_ ? state_->setup.windows : nullptr; }
bool Run::inPermissionGuide() { return state_ && state_->guideMode; }
bool Run::regularActivation() { return state_ && state_->regularActivation; }

std::optional<viewkit::Rect> Run::beginPermissionGuide() {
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
    hideDrawer(*this, true);
    if (s.window) s.window->hide();
    setOwnActivationPolicy(*this, true);
    note("guide: begin");
    return frame;
}

void Run::endPermissionGuide(bool returnToApp) {
    auto& s = state();
    const bool toDrawer = s.guideReturnsToDrawer, hid = s.guideHidSomething;
    s.guideMode = false;
    s.guideReturnsToDrawer = false;
    s.guideHidSomething = false;
    note(returnToApp ? "guide: end, back to the app" : "guide: end");
    if (!returnToApp) {
        setOwnActivationPolicy(*this, false);
        // Put aside by its close control: what it stepped in front of comes back all the same,
        // where there may be no Dock or window list to find it again.
        if (!hid) return;
    }
    if (toDrawer) openDrawer();
    else showWindow(std::nullopt, true);
}

void Run::showWindow(std::optional<seams::AppPage> page, bool activate) {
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
    hideDrawer(*this, true);
    if (!s.window) {
        seams::WindowRequest r;
        r.kind = seams::WindowRequest::Kind::main;
        r.title = seams::AppInfo::name;
        r.size = mainWindowSize();
        r.content = mainWindowContent();
        r.onUserClose = [this] {
            if (state_ && state_->nav) state_->nav->setWindowOpen(false);
            if (state_) noteLeaving();
            if (state_ && state_->backups) state_->backups->endEditingVisit();
            staysWhenTheQuestionLosesItsWindow(*this);
        };
        s.window = s.setup.windows->makeWindow(std::move(r));
        s.ownWindowID = registerOwnWindow(*this, *s.window);
    }
    // Any page, listed or reached by name only (the welcome page).
    if (page) nav().setPage(*page);
    s.window->show(activate);
    // In front in the window server's list too, as it now stands on the screen.
    if (s.ownWindowID) {
        const DemoMac& mac = demoMac();
        mac.windowServer->orderFront(mac.workspace->ownPID(), s.ownWindowID);
    }
    nav().setWindowOpen(true);
    // The app became active: pages that read live state on activation (the permissions) follow.
    if (activate) nav().noteActivated();
}

void Run::confirm(std::string title, std::string message, std::string action, std::function<void()> perform) {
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

void Run::openDrawer() {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    if (!s.drawer) {
        seams::WindowRequest r;
        r.kind = seams::WindowRequest::Kind::drawer;
        r.title = seams::AppInfo::name;
        r.size = {MainWindowView::drawerWidth, 560};
        r.content = drawerContent();
        r.onUserClose = [this] {
            if (state_ && state_->nav) state_->nav->setDrawerOpen(false);
            if (state_) noteLeaving();
            endVisitUnlessTheWindowShows(*this);
            staysWhenTheQuestionLosesItsWindow(*this);
        };
        s.drawer = s.setup.windows->makeWindow(std::move(r));
        s.reader = std::make_shared<DrawerWindowReader::Reader>(*s.drawer);
    }
    backups().beginEditingVisit();
    s.setup.windows->placeDrawer(*s.drawer);
    s.drawer->show(true);
    nav().setDrawerOpen(true);
}

void Run::closeDrawer() {
    state();
    hideDrawer(*this, false);
}

void Run::toggleDrawer() {
    auto& s = state();
    if (s.drawer && s.drawer->isVisible()) closeDrawer();
    else openDrawer();
}

std::weak_ptr<DrawerWindowReader::Reader> Run::drawerReader() { return state().reader; }

} // namespace shell
