#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/SharedState.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "AudioCore/CoreAudioSystem.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/SimulatedTV.h"
#include "Quendal/TV/AddTVView.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/MainBundle.h"
#include <algorithm>
#include "Platform/Audio/SimulatedAfplay.h"
#include "Platform/Processes/SimulatedTCCUtil.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/OutputEngineAdapter.h"
#include "Quendal/Audio/WindowEditorHost.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Desk/DeskWindow.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include <QApplication>
#include <QFileDialog>

#include "Quendal/Input/InputController.h"
#include "Quendal/Input/SystemActions.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/SetupController.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/FeatureSurfaces.h"
#include "Quendal/Shell/MainWindowView.h"
#include "Quendal/Shell/UpdateController.h"
#include "Quendal/Seams/WindowNav.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Quendal/Recipes/BackupController.h"
#include "Quendal/Recipes/BackupViews.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "Support/Paths.h"
#include "Quendal/Recipes/NewRecipeSheet.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Shell/FitSender.h"
#include "Quendal/Shell/GearScanner.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "Quendal/Windows/WindowModel.h"
#include "WindowCore/WindowManager.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/SectionControlsSeam.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Recipes/CookinIndicator.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Vennick/TakeFlowSteps.h"
#include "QuendalKit/PermissionChecking.h"
#include "QuendalKit/Vennick/ServiceAddress.h"
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"
#include "QuendalKit/Vennick/VenuePassSource.h"
#include "QuendalKit/AutoSwitchTimer.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/FeaturesSurface.h"
#include "QuendalKit/Gear.h"
#include "QuendalKit/PresetLibrary.h"
#include "Quendal/Recipes/SectionControls.h"
#include "QuendalKit/RecipeStore.h"
#include "QuendalKit/SaveBarController.h"
#include "QuendalKit/SaveBarSurfaces.h"
#include "QuendalKit/JSONStore.h"
#include "Runtime/Runtime.h"
#include "ViewKit/View.h"

namespace shell {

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

namespace {

std::vector<std::string>& traceLog() {
    static std::vector<std::string> t;
    return t;
}

}  // namespace

namespace wiring {

std::unique_ptr<Shared::State>& slot() {
    static std::unique_ptr<Shared::State> s;
    return s;
}

void note(std::string step) { traceLog().push_back(std::move(step)); }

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

}  // namespace wiring

using wiring::fillShellActions;
using wiring::note;
using wiring::slot;
using wiring::staysWhenTheQuestionLosesItsWindow;

namespace {

// A real window in the simulated window server's list, as a window of `pid` on `layer`: reads
// give its frame carried onto the simulated screens, writes move the real window (on the main
// queue, where the window lives); it is on screen while the real one is visible.
std::uint64_t listWindow(ShellWindow& window, int pid, std::string title, std::int64_t layer, bool front) {
    namespace ax = platform::accessibility;
    auto server = ax::sharedWindowServer();
    server->addApplication(pid);
    auto onMain = [](const std::function<void()>& work) {
        if (runtime::mainQueue().isCurrent()) work();
        else runtime::runOnMainAndWait(work);
    };
    ax::SimulatedWindowServer::LiveFrame live;
    live.read = [&window, onMain]() -> std::optional<ax::Rect> {
        viewkit::Rect f;
        onMain([&] { f = Shared::screenMapping().toSimulated(window.frame()); });
        return ax::Rect{f.origin.x, f.origin.y, f.size.width, f.size.height};
    };
    live.write = [&window, onMain](const ax::Rect& r) {
        bool ok = false;
        onMain([&] { ok = window.setFrame(Shared::screenMapping().toReal(viewkit::Rect{{r.x, r.y}, {r.width, r.height}})); });
        return ok;
    };
    ax::SimulatedWindowServer::LiveOptions options;
    options.visible = [&window, onMain] {
        bool shown = false;
        onMain([&] { shown = window.isVisible(); });
        return shown;
    };
    options.layer = layer;
    options.front = front;
    return server->openLiveWindow(pid, std::move(title), std::move(live), std::move(options));
}

// The main window as this app's focused window in the simulated window server.
std::uint64_t registerOwnWindow(ShellWindow& window) {
    return listWindow(window, platform::workspace::sharedWorkspace()->ownPID(), AppInfo::name, 0, true);
}

// A real window standing in the window server's list for as long as it lives; each time it is
// shown it comes to the front of the list.
class ListedWindow final : public ShellWindow {
  public:
    ListedWindow(std::unique_ptr<ShellWindow> inner, int pid, const std::string& title, std::int64_t layer)
        : inner_(std::move(inner)), pid_(pid) {
        id_ = listWindow(*inner_, pid, title, layer, true);
    }
    ~ListedWindow() override {
        if (id_) platform::accessibility::sharedWindowServer()->closeWindow(pid_, id_);
    }
    ShellWindow& inner() { return *inner_; }
    viewkit::Presenter& presenter() override { return inner_->presenter(); }
    void show(bool activate) override {
        inner_->show(activate);
        if (id_) platform::accessibility::sharedWindowServer()->orderFront(pid_, id_);
    }
    void hide() override { inner_->hide(); }
    bool isVisible() const override { return inner_->isVisible(); }
    bool isKey() const override { return inner_->isKey(); }
    viewkit::Rect frame() const override { return inner_->frame(); }
    bool setFrame(const viewkit::Rect& frame) override { return inner_->setFrame(frame); }
    std::optional<viewkit::Size> fittingSize() override { return inner_->fittingSize(); }
    std::string screenName() const override { return inner_->screenName(); }
    void setColorScheme(viewkit::ColorScheme scheme) override { inner_->setColorScheme(scheme); }
    bool renderToPNG(const std::string& path, std::string* error) override { return inner_->renderToPNG(path, error); }
    void centreUnderPointer(double raise) override { inner_->centreUnderPointer(raise); }
    std::vector<std::string> problems() const override { return inner_->problems(); }

  private:
    std::unique_ptr<ShellWindow> inner_;
    int pid_;
    std::uint64_t id_ = 0;
};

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

}  // namespace

void Shared::configure(Setup setup) {
    fillShellActions();
    reset();
    traceLog().clear();
    auto s = std::make_unique<State>();
    s->env = setup.environment ? *setup.environment : ShellEnvironment::fromProcess();
    if (!setup.dataDirectory.empty()) s->dataDir = setup.dataDirectory;
    else if (s->env.dataDirectory) s->dataDir = *s->env.dataDirectory;
    else s->dataDir = quendalkit::dataDirectory();
    s->setup = std::move(setup);
    slot() = std::move(s);
}

Shared::State& Shared::state() {
    if (!slot()) configure({});
    return *slot();
}

void Shared::reset() {
    auto& s = slot();
    if (!s) return;
    // Windows first: their views hold the models below.
    s->windowTimer.cancel();
    // The setup controller holds the models below.
    s->setupWatch.reset();
    SetupController::dropShared();
    s->featuresWatch.reset();
    s->settingsWatch.clear();
    s->autoSwitch.reset();
    quendalkit::Gear::setSource({});
    s->switchWatch.reset();
    s->reader.reset();
    s->desk.reset();
    s->drawer.reset();
    if (const auto id = std::exchange(s->ownWindowID, 0))
        platform::accessibility::sharedWindowServer()->closeWindow(platform::workspace::sharedWorkspace()->ownPID(), id);
    s->window.reset();
    s->updates.reset();
    s->picker.reset();
    s->saveBar.reset();
    s->backups.reset();
    s->presets.reset();
    s->typingLanguage.reset();
    s->vennickWatch.clear();
    if (s->vennick) s->vennick->stop();
    s->vennick.reset();
    s->venue.reset();
    s->clipboard.reset();
    s->windowModel.reset();
    s->recipeStore.reset();
    std::weak_ptr<displayapp::AppModel> display = s->model;
    s->model.reset();
    // A display read still in flight holds the model until its answer is handed back on the
    // main queue. Let such reads end here, so that the model (and its worker queue) is never
    // destroyed on its own worker thread after the main queue has gone.
    if (auto* real = dynamic_cast<runtime::RealRuntime*>(&runtime::current())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!display.expired() && std::chrono::steady_clock::now() < until) {
            real->drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (s->input) s->input->stopAll();
    s->input.reset();
    if (s->audio) {
        s->audio->stopEQ();
        s->audio->setActive(false, false);
    }
    s->audio.reset();
    s->recipeFile.reset();
    s->nav.reset();
    s->features.reset();
    if (s->world && s->world->displays && platform::displays::installedDisplays() == s->world->displays)
        platform::displays::installDisplays(nullptr);
    if (s->world && s->world->audio && platform::audio::sharedHardware() == s->world->audio)
        platform::audio::install(nullptr);
    if (s->world && s->world->hid && platform::hid::sharedService() == s->world->hid) platform::hid::install(nullptr);
    if (s->world && s->world->permissions && platform::permissions::permissions() == s->world->permissions)
        platform::permissions::installPermissions(nullptr);
    if (s->world) {
        if (s->world->permissions) s->world->permissions->setObserver(nullptr);
        if (s->world->processes && platform::processes::childProcesses() == s->world->processes)
            platform::processes::installChildProcesses(nullptr);
        platform::accessibility::sharedWindowServer()->usePrivacyDatabase(nullptr);
        if (auto pb = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(platform::pasteboard::generalPasteboard()))
            pb->usePrivacyDatabase(nullptr);
    }
    s->world.reset();
    s.reset();
}

// ---- shared objects

const ShellEnvironment& Shared::environment() { return state().env; }
const std::filesystem::path& Shared::dataDirectory() { return state().dataDir; }

DemoWorld& Shared::world() {
    auto& s = state();
    if (!s.world) {
        auto w = std::make_unique<DemoWorld>();
        w->defaults = s.setup.defaults ? s.setup.defaults : platform::defaults::standard();
        w->system = s.setup.system ? s.setup.system : platform::system::systemInfo();
        w->inputSources = platform::keyboard::inputSources();
        w->hotKeys = platform::events::hotKeyRegistrar();
        w->displays = platform::displays::demo::makeDesk();
        platform::displays::installDisplays(w->displays);
        w->cameras = platform::camera::demo::makeCameras(w->displays);
        w->root = !s.setup.macRoot.empty() ? s.setup.macRoot
                  : s.env.macRoot         ? std::filesystem::path(*s.env.macRoot)
                                          : s.dataDir / "Simulated Mac";
        std::error_code ec;
        std::filesystem::create_directories(w->root / "Library/Audio/Plug-Ins/HAL", ec);
        w->keychain = std::make_shared<platform::keychain::FileKeychain>(w->root / "Library/Keychains/login-keychain.json");
        w->audio = platform::audio::demo::makeDesk(
            s.setup.liveDesk ? platform::audio::Clocking::realTime : platform::audio::Clocking::manual, w->root);
        platform::audio::install(w->audio);
        if (auto ws = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(platform::workspace::sharedWorkspace()))
            platform::audio::demo::populateApps(*w->audio, *ws);
        w->permissions = std::dynamic_pointer_cast<platform::permissions::SimulatedPermissions>(platform::permissions::permissions());
        if (!w->permissions || w->permissions->macRoot().empty()) {
            // One privacy database on the Mac's disk: the window server's trust, the cameras'
            // authorization and the pasteboard's access behaviour read it, and the consent
            // library beside it answers from it.
            w->permissions = platform::permissions::SimulatedPermissions::open(
                w->root, platform::system::mainBundle().identifier.value_or("gg.varn.quendal"));
            platform::permissions::installPermissions(w->permissions);
        }
        platform::permissions::installConsentLibrary(w->root);
        // The Mac's own tools: tccutil on the privacy database, afplay on the audio hardware.
        w->processes = platform::processes::SimulatedChildProcesses::make();
        w->processes->install(platform::processes::kTCCUtilPath, platform::processes::tccutilProgram(w->permissions));
        if (auto ws = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(platform::workspace::sharedWorkspace()))
            w->processes->install(platform::audio::kAfplayPath, platform::audio::afplayProgram(w->audio, ws));
        // /usr/bin/open is a program of ours lying on the Mac's disk; the shell scripts the app
        // runs reach it there.
        {
            const std::filesystem::path open = w->root / "usr/bin/open";
            std::filesystem::create_directories(open.parent_path(), ec);
            if (!std::filesystem::exists(std::filesystem::symlink_status(open, ec))) std::filesystem::create_symlink(QUENDAL_OPEN_TOOL, open, ec);
            w->processes->mapTool("/usr/bin/open", open.string());
        }
        platform::processes::installChildProcesses(w->processes);
        // Process taps hear other apps only with the system audio recording grant.
        auto followCapture = [db = std::weak_ptr(w->permissions), hw = std::weak_ptr(w->audio)] {
            auto d = db.lock();
            auto h = hw.lock();
            if (d && h) h->setCaptureAllowed(d->isGranted(platform::permissions::Grant::systemAudioRecording));
        };
        w->permissions->setObserver(followCapture);
        followCapture();
        // Making a process tap while the grant is undecided raises the system's prompt.
        w->audio->setTapConsent([db = std::weak_ptr(w->permissions)] {
            if (auto d = db.lock()) static_cast<void>(d->request(platform::permissions::Grant::systemAudioRecording));
        });
        platform::accessibility::sharedWindowServer()->usePrivacyDatabase(w->permissions);
        w->cameras->usePrivacyDatabase(w->permissions);
        if (auto pb = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(platform::pasteboard::generalPasteboard()))
            pb->usePrivacyDatabase(w->permissions);
        w->hid = platform::hid::SimulatedHIDService::make();
        w->logitech = std::make_shared<platform::hid::demo::Desk>(platform::hid::demo::populate(*w->hid));
        platform::hid::install(w->hid);
        w->tv = platform::network::SimulatedTV::start();
        if (s.setup.liveDesk) {
            using platform::permissions::Grant;
            // The simulated user allows until told otherwise; an answer set on the desk in an
            // earlier run stands.
            for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::microphone, Grant::camera,
                            Grant::systemAudioRecording, Grant::pasteboard})
                if (!w->permissions->hasPromptAnswer(g)) w->permissions->setPromptAnswer(g, platform::permissions::GrantState::granted);
        }
        s.world = std::move(w);
    }
    return *s.world;
}

// ---- windows

ShellWindow* Shared::window() { return slot() ? slot()->window.get() : nullptr; }
ShellWindow* Shared::drawer() { return slot() ? slot()->drawer.get() : nullptr; }
WindowSystem* Shared::windowSystem() { return slot() ? slot()->setup.windows : nullptr; }
bool Shared::inPermissionGuide() { return slot() && slot()->guideMode; }
bool Shared::regularActivation() { return slot() && slot()->regularActivation; }

namespace {

// The app in the Dock and able to own key windows (regular), or in the menu bar only; the
// simulated workspace lists it so.
void setOwnActivationPolicy(bool regular) {
    slot()->regularActivation = regular;
    namespace ws = platform::workspace;
    if (auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(ws::sharedWorkspace()))
        workspace->setActivationPolicy(workspace->ownPID(), regular ? ws::ActivationPolicy::regular : ws::ActivationPolicy::accessory);
}

}  // namespace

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
    if (!s.guideMode) s.guideReturnsToDrawer = fromDrawer;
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
    const bool toDrawer = s.guideReturnsToDrawer;
    s.guideMode = false;
    s.guideReturnsToDrawer = false;
    note(returnToApp ? "guide: end, back to the app" : "guide: end");
    if (!returnToApp) {
        setOwnActivationPolicy(false);
        return;
    }
    if (toDrawer) openDrawer();
    else showWindow(std::nullopt, true);
}
ShellWindow* Shared::desk() { return slot() ? slot()->desk.get() : nullptr; }

ShellWindow* Shared::systemSettingsWindow() { return slot() ? slot()->systemSettingsWindow.get() : nullptr; }
desk::SimulatedSystemSettings* Shared::systemSettings() { return slot() ? slot()->systemSettings.get() : nullptr; }

void Shared::openURL(const std::string& url) {
    auto& s = state();
    note("open " + url);
    if (!desk::SimulatedSystemSettings::handles(url)) {
        if (s.window) s.window->presenter().openURL(url);
        return;
    }
    if (!s.systemSettings) s.systemSettings = desk::SimulatedSystemSettings::make(world().permissions);
    s.systemSettings->open(url);
    namespace ws = platform::workspace;
    int pid = 0;
    if (auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(ws::sharedWorkspace()))
        pid = workspace->activate(desk::SimulatedSystemSettings::bundleIdentifier, "System Settings").pid;
    if (!s.setup.windows || s.quitting) return;
    // A window of an earlier run of System Settings goes with that run.
    if (s.systemSettingsWindow && pid != s.systemSettingsPID) s.systemSettingsWindow.reset();
    if (!s.systemSettingsWindow) {
        s.systemSettingsPID = pid;
        s.systemSettingsWindow = makeListedWindow(desk::systemSettingsRequest(s.systemSettings), pid, 0);
    }
    if (s.systemSettingsWindow) s.systemSettingsWindow->show(true);
}

ScreenMapping Shared::screenMapping() {
    ScreenMapping map;
    auto* s = slot().get();
    if (!s || !s->setup.windows) return map;
    const auto real = s->setup.windows->screens();
    const auto simulated = platform::accessibility::sharedWindowServer()->screenSpecs();
    std::vector<viewkit::Rect> frames, visible;
    for (const auto& r : real) {
        frames.push_back(r.frame);
        visible.push_back(r.available);
    }
    const auto places = displayapp::layOutScreens(simulated.size(), frames, visible);
    auto rect = [](const platform::accessibility::Rect& r) { return viewkit::Rect{{r.x, r.y}, {r.width, r.height}}; };
    for (std::size_t i = 0; i < places.size() && i < simulated.size(); ++i)
        map.screens.push_back({rect(simulated[i].frame), rect(simulated[i].visibleFrame), places[i].frame});
    return map;
}

std::unique_ptr<ShellWindow> Shared::makeListedWindow(WindowRequest request, int pid, std::int64_t layer) {
    auto* s = slot().get();
    if (!s || !s->setup.windows) return nullptr;
    const std::string title = request.title;
    auto inner = s->setup.windows->makeWindow(std::move(request));
    if (!inner) return nullptr;
    return std::make_unique<ListedWindow>(std::move(inner), pid, title, layer);
}

void Shared::revealAppBundle() { note("reveal " + platform::system::mainBundle().path); }

void Shared::revealFile(const std::filesystem::path& file) {
    platform::workspace::sharedWorkspace()->revealFile(file.string());
    note("reveal " + file.string());
}

void Shared::showDesk() {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    if (!s.desk) {
        DemoWorld& w = world();
        auto services = desk::processServices(w.audio, w.displays, w.hid, w.logitech);
        services.announceUpdate = [](bool onQuit) { updates().announceUpdate(onQuit); };
        services.tv = w.tv;
        services.permissions = w.permissions;
        services.openDocument = [](const std::string& path) { openDocuments({std::filesystem::path(path)}); };
        services.vendor = []() -> simweb::vendor::VendorService* {
            auto* web = WebDesk::running();
            return web ? web->vendor() : nullptr;
        };
        services.web = []() -> simweb::Web* {
            auto* web = WebDesk::running();
            return web ? web->web() : nullptr;
        };
        services.venue = []() -> simweb::venue::VenueService* {
            auto* web = WebDesk::running();
            return web ? web->venue() : nullptr;
        };
        services.placeNewerBuild = []() -> std::optional<std::string> {
            auto build = AppBundle::placeNewerBuild(world().root);
            if (build && !SetupController::shared().relaunch()) return std::nullopt;
            return build;
        };
        s.desk = s.setup.windows->makeWindow(desk::windowRequest(desk::DeskModel::make(std::move(services))));
    }
    s.desk->show(true);
}

void Shared::showWindow(std::optional<AppPage> page, bool activate) {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    // While the permission assistant has an open flow, only its window comes forward; otherwise
    // the grants are read again first, so the pages show them as they are now.
    if (SetupController::hasShared()) {
        auto& setup = SetupController::shared();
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
        WindowRequest r;
        r.kind = WindowRequest::Kind::main;
        r.title = AppInfo::name;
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
    if (s.ownWindowID) platform::accessibility::sharedWindowServer()->orderFront(platform::workspace::sharedWorkspace()->ownPID(), s.ownWindowID);
    nav().setWindowOpen(true);
    // The app became active: pages that read live state on activation (the permissions) follow.
    if (activate) nav().noteActivated();
}

void Shared::confirm(std::string title, std::string message, std::string action, std::function<void()> perform) {
    showWindow(std::nullopt, true);
    ShellWindow* w = window();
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
        WindowRequest r;
        r.kind = WindowRequest::Kind::drawer;
        r.title = AppInfo::name;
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

// ---- start-up

bool Shared::launch() {
    auto& s = state();
    if (s.launched) return s.recovered.value_or(true);
    s.launched = true;
    note("launch");
    // 1. The interrupted-restore journal of the backups is replayed first of all, before any
    //    model reads its settings; when that fails the user is asked to check the data folder
    //    and the application quits without starting anything.
    if (!recoverInterruptedRestore()) return false;
    // 2. The application runs as a menu-bar item: windows open only when asked for (the app
    //    keeps running with every window closed).
    startRecipes();
    if (!s.env.noStart) {
        updates().start();
        note("updates.start");
    }
    startFeatures();
    startSetup();
    if (s.env.debugWindow || setupHasStepsToShow()) {
        const auto page = s.env.page;
        s.windowTimer = runtime::mainQueue().postAfter(runtime::seconds(windowDelaySeconds), [page] {
            if (!slot() || slot()->quitting) return;
            note("window.open");
            showWindow(page, true);
        });
    }
    return true;
}

// ---- quit

void Shared::requestQuit() {
    auto& s = state();
    if (s.setup.requestQuit) s.setup.requestQuit();
}

void Shared::quit() {
    if (!slot() || slot()->quitting) return;
    auto& s = *slot();
    s.quitting = true;
    note("quit.begin");
    tv::AddTVView::closeAll();      // no TV is looked for or dialled after quit
    tv::TVProcessRunner::endAll();  // no outside tool outlives the app
    s.windowTimer.cancel();
    // No venue call outlives the app: the daily job and its timers end here.
    if (s.vennick) s.vennick->stop();
    if (s.autoSwitch) s.autoSwitch->stop();
    // The system-output engine stops, the save bar ends the editing visit and its restore
    // point is written here; a restore point is kept first when an update installs on quit,
    // and the restore-point queue is drained.
    if (s.audio) s.audio->stopEQ();
    // A settings change still waiting in the audio model's write window goes to disk now.
    if (s.audio) s.audio->flushSettings();
    note("audio.stopOutput");
    if (s.saveBar) {
        s.saveBar->flush();
        s.saveBar->noteLeaving();
    }
    note("saveBar.leave");
    // A saved copy whose last write failed still has its pending edit in presets.json.
    if (s.presets) (void)s.presets->retryFinalWrite();
    // After a failed recovery nothing was started, so no point may be kept over the journal's
    // settings.
    const bool recoveredAtLaunch = s.recovered.value_or(true);
    if (s.backups && recoveredAtLaunch) {
        s.backups->endEditingVisit();
        note("backups.endVisit");
    }
    if (s.updates && s.updates->willInstallOnQuit() && recoveredAtLaunch) {
        note("quit.updateInstalls");
        backups().before(recipesapp::BackupController::Reason::update);
    }
    // Every point scheduled so far is written before the process ends.
    if (s.backups) {
        s.backups->drainPointQueue();
        note("backups.drain");
    }
    // Every engine that runs is stopped (the event tap, the Logitech hub and the hidutil
    // mappings among them are restored by their engines). The input controller's quit step
    // comes first: it waits, bounded, until the Logitech devices have every control back.
    if (s.input && !s.env.noStart) s.input->stopForQuit();
    s.featuresWatch.reset();
    s.setupWatch.reset();
    for (auto& [feature, on] : s.engineOn) {
        if (!on) continue;
        on = false;
        if (auto& engine = s.engines[feature]) engine(false);
    }
    note("features.stop");
    if (s.updates) s.updates->stop();
    note("updates.stop");
    if (s.drawer) s.drawer->hide();
    if (s.window) s.window->hide();
    note("windows.close");
    reset();
    note("shared.release");
}

const std::vector<std::string>& Shared::trace() { return traceLog(); }

}  // namespace shell
