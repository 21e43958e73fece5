#include "Quendal/Shell/Shared.h"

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
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/FeatureSurfaces.h"
#include "Quendal/Shell/MainWindowView.h"
#include "Quendal/Onboarding/UpdateController.h"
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
#include "Quendal/Onboarding/FitSender.h"
#include "Quendal/Onboarding/GearScanner.h"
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

using quendalkit::Feature;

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

struct Shared::State {
    Setup setup;
    ShellEnvironment env;
    std::filesystem::path dataDir;
    std::unique_ptr<DemoWorld> world;
    std::unique_ptr<quendalkit::FeatureStore> features;
    std::unique_ptr<WindowNav> nav;
    std::unique_ptr<quendalkit::RecipeFileStore> recipeFile;
    std::optional<quendalkit::RecipeFileStore::Loaded> recipes;
    std::unique_ptr<quendalkit::RecipeStore> recipeStore;
    std::shared_ptr<quendalkit::SaveBarController> saveBar;
    std::unique_ptr<quendalkit::PresetLibrary> presets;
    std::shared_ptr<recipesapp::TypingLanguageController> typingLanguage;
    std::shared_ptr<recipesapp::VenueState> venue;
    std::shared_ptr<vennickapp::VennickController> vennick;
    std::vector<runtime::Subscription> vennickWatch;
    std::shared_ptr<windows::WindowModel> windowModel;
    std::shared_ptr<clipboardapp::ClipboardController> clipboard;
    std::unique_ptr<ShellWindow> picker;
    std::unique_ptr<UpdateController> updates;
    std::shared_ptr<recipesapp::BackupController> backups;
    std::optional<bool> recovered; // the launch recovery's answer, once it ran
    std::shared_ptr<displayapp::AppModel> model;
    std::shared_ptr<input::InputController> input;
    std::shared_ptr<audioapp::AudioModel> audio;
    std::unique_ptr<ShellWindow> window;
    std::uint64_t ownWindowID = 0; // the main window in the simulated window server
    std::unique_ptr<ShellWindow> drawer;
    std::unique_ptr<ShellWindow> desk;
    std::shared_ptr<desk::SimulatedSystemSettings> systemSettings;
    std::unique_ptr<ShellWindow> systemSettingsWindow;
    int systemSettingsPID = 0; // the run of System Settings that owns its window
    bool guideMode = false, guideReturnsToDrawer = false, regularActivation = false;
    std::shared_ptr<DrawerWindowReader::Reader> reader;
    std::map<Feature, std::function<void(bool)>> engines;
    std::map<Feature, bool> engineOn;
    runtime::Subscription featuresWatch;
    // The setup progress, watched so that engines follow its step and parked features.
    runtime::Subscription setupWatch;
    // Every model's settings, watched for the save bar.
    std::vector<runtime::Subscription> settingsWatch;
    std::unique_ptr<quendalkit::AutoSwitchTimer> autoSwitch;
    bool settingsChangeQueued = false;
    runtime::Subscription switchWatch;
    runtime::CancelHandle windowTimer;
    bool launched = false;
    bool quitting = false;
    // What the backup pages ask of the shell: connected gear and the update check. Last, so
    // the watches go before the models they watch.
    std::shared_ptr<recipesapp::ConnectedGear> gear;
    std::vector<runtime::Subscription> gearWatch;
    std::shared_ptr<recipesapp::BackupUpdates> backupUpdates;
    runtime::Subscription backupUpdatesWatch;
    std::function<void(const std::filesystem::path&)> sharedSetupOpener;
};

namespace {

std::unique_ptr<Shared::State>& slot() {
    static std::unique_ptr<Shared::State> s;
    return s;
}

std::vector<std::string>& traceLog() {
    static std::vector<std::string> t;
    return t;
}

void note(std::string step) { traceLog().push_back(std::move(step)); }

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

// What the feature pages ask of the shell. Each hook only forwards to the shell's routines, so
// it is filled in once and stays valid across configure and reset.
void fillShellActions() {
    auto& actions = seams::shellActions();
    if (actions.showWindow) return;
    actions.showWindow = [](std::optional<std::string> page) {
        Shared::showWindow(page ? AppPage::named(*page) : std::nullopt, true);
    };
    actions.mainPresenter = []() -> viewkit::Presenter* {
        ShellWindow* w = Shared::window();
        return w ? &w->presenter() : nullptr;
    };
    actions.confirm = [](std::string title, std::string message, std::string action, std::function<void()> perform) {
        Shared::confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
    };
    actions.presentSheet = [](viewkit::Element content) {
        Shared::showWindow(std::nullopt, true);
        Shared::nav().setUserSheet(WindowNav::UserSheet{support::UUID::random(), std::move(content)});
    };
    actions.newRecipe = [] { Shared::newRecipe(); };
}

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

std::filesystem::path Shared::displayDirectory() {
    auto& s = state();
    const bool given = !s.setup.dataDirectory.empty() || s.env.dataDirectory;
    return given ? s.dataDir / "Pellowrand" : s.dataDir.parent_path() / "Pellowrand";
}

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

input::InputController& Shared::input() {
    auto& s = state();
    if (!s.input) {
        input::InputController::Services services;
        services.file = s.dataDir / "input.json";
        services.showWindow = [] { showWindow(std::nullopt, true); };
        // The Karabiner-Elements file is picked with a modal open panel.
        services.chooseFile = [](const std::filesystem::path& start, const std::string& message) -> std::optional<std::filesystem::path> {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
            const QString path = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(message), QString::fromStdString(start.string()),
                                                              QStringLiteral("JSON files (*.json);;All files (*)"));
            if (path.isEmpty()) return std::nullopt;
            return std::filesystem::path(path.toStdString());
        };
        s.input = input::InputController::make(std::move(services));
        // "clipboard.open" opens the picker as its hot key does; "window.…" acts on the front
        // window through the window model. Both are looked up when they run.
        s.input->commands = input::commandList(
            s.input,
            [] {
                if (slot() && !slot()->quitting) clipboard().togglePicker();
            },
            [](windowcore::WindowAction action) {
                if (slot() && !slot()->quitting) static_cast<void>(windowModel().perform(action));
            });
    }
    return *s.input;
}

audioapp::AudioModel& Shared::audio() {
    auto& s = state();
    if (!s.audio) {
        DemoWorld& w = world();
        auto system = audiocore::CoreAudioSystem::make(w.audio);
        auto registry = platform::audiounits::ComponentRegistry::shared();
        audioapp::AudioModel::Services services;
        services.system = system;
        services.dataDirectory = s.dataDir;
        services.engines = audioapp::AudioEngines::make(
            system, audioapp::makeOutputEngine(system, w.audio, platform::workspace::sharedWorkspace(), registry), w.audio,
            registry);
        services.permissions = w.permissions;
        services.driver = audioapp::DriverInstaller::simulated(w.root, audioapp::DriverInstaller::defaultResources(), w.audio);
        s.audio = audioapp::AudioModel::make(std::move(services));
        // Effect editors open as windows of their own.
        if (s.setup.windows) s.audio->setEditorHost(std::make_shared<audioapp::WindowEditorHost>(*s.setup.windows));
        s.audio->startDevices();
    }
    return *s.audio;
}

quendalkit::FeatureStore& Shared::features() {
    auto& s = state();
    if (!s.features) s.features = std::make_unique<quendalkit::FeatureStore>(world().defaults, world().system);
    return *s.features;
}

WindowNav& Shared::nav() {
    auto& s = state();
    if (!s.nav) s.nav = std::make_unique<WindowNav>();
    return *s.nav;
}

quendalkit::RecipeFileStore& Shared::recipeFile() {
    auto& s = state();
    if (!s.recipeFile) s.recipeFile = std::make_unique<quendalkit::RecipeFileStore>(s.dataDir / "recipes.json");
    return *s.recipeFile;
}

const std::optional<quendalkit::RecipeFileStore::Loaded>& Shared::recipesLoad() { return state().recipes; }

quendalkit::RecipeStore& Shared::recipes() {
    auto& s = state();
    if (!s.recipeStore) {
        s.recipeStore = std::make_unique<quendalkit::RecipeStore>(s.dataDir / "recipes.json");
        // In the order audio, windows, clipboard, input, features, display.
        audio();
        windowModel();
        input();
        model();
        s.recipeStore->registerSurface(audioRecipeSurface(s.audio));
        s.recipeStore->registerSurface(s.windowModel);
        s.recipeStore->registerSurface(clipboard().recipeSurface());
        s.recipeStore->registerSurface(inputRecipeSurface(s.input));
        // The feature store outlives the recipe store (both go in reset), so the surface
        // borrows it.
        std::shared_ptr<quendalkit::FeatureStore> borrowed(&features(), [](quendalkit::FeatureStore*) {});
        s.recipeStore->registerSurface(std::make_shared<quendalkit::FeaturesSurface>(std::move(borrowed)));
        s.recipeStore->registerSurface(displayRecipeSurface(s.model));
        s.recipeStore->onApplyRecipe = [](const quendalkit::Recipe& r, bool automatic, bool hadActiveRecipe) {
            typingLanguage().apply(r, automatic, hadActiveRecipe);
        };
    }
    return *s.recipeStore;
}

quendalkit::SaveBarController& Shared::saveBar() {
    auto& s = state();
    if (!s.saveBar) {
        s.saveBar = quendalkit::SaveBarController::make(recipes(), nullptr, s.dataDir / "save-draft.json");
        s.saveBar->start(quendalkit::SaveBarSurfaces::sections());
    }
    return *s.saveBar;
}

quendalkit::PresetLibrary& Shared::presets() {
    auto& s = state();
    if (!s.presets) s.presets = std::make_unique<quendalkit::PresetLibrary>(s.dataDir / "presets.json", &recipes());
    return *s.presets;
}

recipesapp::TypingLanguageController& Shared::typingLanguage() {
    auto& s = state();
    if (!s.typingLanguage) {
        s.typingLanguage = std::make_shared<recipesapp::TypingLanguageController>(
            world().inputSources, [] { return recipes().activeID().has_value(); }, s.dataDir / "typing-language.json");
        s.typingLanguage->start();
    }
    return *s.typingLanguage;
}

recipesapp::VenueState& Shared::venue() {
    auto& s = state();
    if (!s.venue) s.venue = std::make_shared<recipesapp::VenueState>();
    return *s.venue;
}

namespace {

// Flags a shelf item with this Mac's pass: none when the shelf took it, else the sentence.
runtime::Task<std::optional<std::string>> flagOnVennick(std::shared_ptr<vennickapp::VennickController> venue,
                                                        std::string vennickId) {
    if (!venue) co_return std::string(quendalkit::ShelfFailure::offline("norvane.test").message());
    try {
        quendalkit::PassBody<void> call = [vennickId](quendalkit::ShelfClient client, std::string pass) {
            return client.flag(std::move(pass), vennickId);
        };
        co_await venue->withPass<void>(std::move(call));
        co_return std::nullopt;
    } catch (const quendalkit::ShelfFailure& f) {
        co_return f.message();
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (...) {
    }
    co_return quendalkit::ShelfFailure::offline(venue->client().transport()->host()).message();
}

runtime::Task<> dailyAfterFeed(std::shared_ptr<vennickapp::VennickController> venue) {
    co_await venue->runDailyIfDue(true);
}

// This Mac as fitting a shared setup reads it.
quendalkit::ReceiverEnvironment vennickMac() {
    quendalkit::ReceiverEnvironment mac;
    mac.gear = quendalkit::Gear::current();
    for (const auto& c : platform::audiounits::ComponentRegistry::shared()->components({}))
        mac.plugins.push_back({c.name, c.manufacturerName, c.description.type, c.description.subtype,
                               c.description.manufacturer});
    mac.macOS = Shared::world().system->osVersion().string();
    const quendalkit::LivePermissionChecker grants;
    for (auto p : quendalkit::allPermissions) mac.permissions[p] = grants.status(p);
    auto& store = Shared::recipes();
    mac.sections = store.snapshot(store.surfaceKeys(), true);
    auto& typing = Shared::typingLanguage();
    typing.refresh();
    mac.installedInputSources = typing.installedIDs();
    mac.enabledInputSources = typing.enabledIDs();
    mac.currentInputSource = typing.currentID();
    if (slot() && slot()->model) {
        auto& model = *slot()->model;
        mac.unreachableDisplayKeys = model.unreachableDisplayKeys();
        // What the selected monitor last showed, so the review can say what a take writes to it.
        if (const auto shown = model.selected()) {
            auto& read = mac.displayValues[displayapp::AppModel::displayKey(*shown)];
            for (const auto& [control, state] : model.states.get())
                if (state.kind == displayapp::AppModel::ControlState::Kind::value) read[control.key()] = state.value.current;
        }
    }
    return mac;
}

std::optional<std::string> addVennickDisplayPreset(const std::string& name, const std::string& displayKey,
                                                   const std::map<std::string, std::int64_t>& values) {
    if (!slot() || !slot()->model) return std::nullopt;
    return slot()->model->addSharedPreset(name, displayKey, values);
}

vennickapp::ShareSession::Mode shareModeOf(const recipesapp::ShareMode& mode) {
    using Kind = recipesapp::ShareMode::Kind;
    if (mode.kind == Kind::update && mode.record) return vennickapp::ShareSession::Mode::update(*mode.record);
    if (mode.kind == Kind::file) return vennickapp::ShareSession::Mode::file();
    return vennickapp::ShareSession::Mode::share();
}

// What a share of one live section reads of this Mac when it starts.
vennickapp::ShareSession::Live liveSection() {
    vennickapp::ShareSession::Live live;
    live.snapshot = [](const std::set<std::string>& keys) { return Shared::recipes().snapshot(keys, true); };
    live.displayCheckpoint = []() -> std::optional<quendalkit::SharedDisplaySource> {
        if (!slot() || !slot()->model) return std::nullopt;
        const auto checkpoint = slot()->model->displayCheckpoint();
        if (!checkpoint.identity) return std::nullopt;
        return quendalkit::SharedDisplaySource{checkpoint.identity->productName, checkpoint.values};
    };
    return live;
}

}  // namespace

std::shared_ptr<vennickapp::VennickController> Shared::vennickIfMade() { return state().vennick; }

vennickapp::VennickController& Shared::vennick() {
    auto& s = state();
    if (s.vennick) return *s.vennick;
    vennickapp::VennickController::Services v;
    v.dataFolder = s.dataDir;
    auto address = quendalkit::ServiceAddress::parse(quendalkit::ServiceAddress::configuredText(AppInfo::serviceURL));
    if (!address) address = quendalkit::ServiceAddress::parse(AppInfo::serviceURL);
    auto transport = std::make_shared<quendalkit::URLSessionShelfTransport>(*address, 10.0);
    v.transport = transport;
    v.passes = std::make_shared<quendalkit::VenuePassSource>(transport, world().keychain, [] { return runtime::clock().now(); });
    v.events.windowOpen = [](std::function<void(const bool&)> fn) { return nav().observeWindowOpen(std::move(fn)); };
    v.events.becameActive = [](std::function<void()> fn) -> runtime::Subscription {
        if (!slot() || !slot()->setup.windows) return {};
        return slot()->setup.windows->observeActivation(std::move(fn));
    };
    // One sleep-and-wake source for the app: the display service's.
    v.events.didWake = [](std::function<void()> fn) {
        return world().displays->addPowerObserver(platform::displays::PowerEvent::didWake, std::move(fn));
    };
    v.environment = [](const std::string& name) -> std::optional<std::string> {
        if (!slot()) return std::nullopt;
        const auto& env = slot()->env;
        if (name == "QUENDAL_NO_START") return env.noStart ? std::optional<std::string>("1") : std::nullopt;
        if (name == "NORVANE_DAILY_TIMER") return env.dailyTimer;
        if (name == "NORVANE_DAILY_TIMER_FIRST") return env.dailyTimerFirst;
        return std::nullopt;
    };
    v.recipes = &recipes();
    v.showVenue = [] { showWindow(AppPage::vennick(), true); };
    v.drawerOpen = [] { return nav().drawerOpen(); };
    v.showVenueInDrawer = [] { nav().openDrawerSection(AppPage::vennick()); };
    v.displayPresets = [] {
        std::vector<vennickapp::VennickController::DisplayPreset> out;
        if (!slot() || !slot()->model) return out;
        for (const auto& p : slot()->model->presets.get()) out.push_back({p.name, p.identity.productName, p.values});
        return out;
    };
    v.mac = [] { return vennickMac(); };
    v.takes.showWindow = [](std::optional<AppPage> page, bool activate) { showWindow(page, activate); };
    v.takes.flushSaveBar = [] { return saveBar().flush(); };
    v.takes.keepRestorePoint = [] { backups().before(recipesapp::BackupController::Reason::vennick); };
    v.takes.addSharedPreset = addVennickDisplayPreset;
    v.takes.removeSharedPreset = [](const std::string& name, const std::string& displayKey) {
        if (slot() && slot()->model) slot()->model->removeSharedPreset(name, displayKey);
    };
    v.takes.featureEnabled = [](quendalkit::Feature f) { return features().isEnabled(f); };
    v.takes.currentInputSource = [] { return typingLanguage().currentID(); };
    v.takes.typingNote = [] { return typingLanguage().note(); };
    v.takes.saveBar = []() -> std::shared_ptr<quendalkit::SaveBarController> {
        saveBar();
        return state().saveBar;
    };
    v.takes.keysConfirmation = [](const std::string& sourceName, const std::string& recipeName,
                                  const std::optional<support::Data>& current,
                                  const std::optional<support::Data>& candidate) {
        const auto reuse = recipesapp::SectionReuse::make("input", reuseModels());
        if (!reuse) return std::string();
        recipesapp::SectionReuse::Source source;
        source.id = "shelf";
        source.name = sourceName;
        source.kind = recipesapp::SectionReuse::Source::Kind::recipe;
        return reuse->confirmation(source, recipeName, true, current, candidate);
    };
    v.takes.undoTypingTake = [](const std::string& before, const std::string& after) {
        typingLanguage().undoTake(before, after);
    };
    v.takes.presets = []() -> quendalkit::PresetLibrary* { return &presets(); };
    v.takes.applyCopy = [](const std::string& key,
                           const support::Data& data) -> std::optional<quendalkit::PresetLocation> {
        const auto surface = recipesapp::PresetSurfaces::surface(key, presetModels());
        if (!surface || !surface->apply || !surface->apply(data)) return std::nullopt;
        return quendalkit::PresetLocation(surface->key, surface->device);
    };
    v.takes.applyDisplayPreset = [](const std::string& name, const std::string& displayKey) {
        if (!slot() || !slot()->model) return false;
        auto& model = *slot()->model;
        const auto shown = model.selected();
        if (!shown || displayapp::AppModel::displayKey(*shown) != displayKey) return false;
        for (const auto& p : model.presetsForSelected())
            if (p.name == name) return model.applyPreset(p, p.name);
        return false;
    };
    v.takes.scanGear = [] { return GearScanner::current(); };
    v.takes.sendFit = [](std::string body) { return FitSender::send(std::move(body)); };
    s.vennick = vennickapp::VennickController::make(std::move(v));

    std::weak_ptr<vennickapp::VennickController> weak = s.vennick;
    s.vennickWatch.push_back(s.vennick->state.observe([](const quendalkit::VennickState& st) {
        recipesapp::VenueRecords records;
        records.takes = st.takes;
        records.shared = st.shared;
        venue().state.setIfChanged(std::move(records));
    }));
    recipesapp::VenueState::Calls calls;
    calls.isNewerThanShared = [weak](const recipesapp::SharedRecord& r) {
        auto c = weak.lock();
        return c && c->isNewerThanShared(r);
    };
    calls.flag = [weak](std::string id) { return flagOnVennick(weak.lock(), std::move(id)); };
    calls.switchOn = [weak](const std::string& lineID,
                            const quendalkit::Recipe& recipe) -> recipesapp::VenueState::Calls::SwitchedOn {
        auto c = weak.lock();
        if (!c) return {};
        auto fitted = quendalkit::SharedSetupFit::switchOn(lineID, recipe, c->receiverEnvironment());
        if (!fitted) return {};
        // A display line goes on only with its preset stored on this Mac's monitor; the preset
        // goes again when the recipe cannot be saved.
        std::optional<vennickapp::PlacedDisplayPreset> placed;
        if (auto note = vennickapp::placeSharedDisplayPreset(*fitted, addVennickDisplayPreset, &placed))
            return {std::nullopt, std::move(*note)};
        recipesapp::VenueState::Calls::SwitchedOn out{std::move(fitted->recipe)};
        if (placed)
            out.undo = [p = *placed] {
                if (slot() && slot()->model) slot()->model->removeSharedPreset(p.name, p.displayKey);
            };
        return out;
    };
    calls.recomputeNotices = [weak] {
        if (auto c = weak.lock()) c->recomputeNotices();
    };
    calls.share = [weak](const quendalkit::Recipe& recipe, const recipesapp::ShareMode& mode) {
        auto c = weak.lock();
        if (!c) return;
        c->setSharing(vennickapp::ShareSession::make(c, recipe, shareModeOf(mode)));
    };
    venue().install(std::move(calls));
    auto& shares = vennickapp::ShareSession::defaults();
    shares.showWindow = [] { showWindow(std::nullopt, true); };
    shares.environment = [] {
        quendalkit::SharedSetupFiles::Environment env = quendalkit::SharedSetupFiles::processEnvironment();
        // A data folder chosen for this run (QUENDAL_DATA_DIR, or the one the app was started on)
        // holds the files too; otherwise they go to the home folder.
        if (slot() && (slot()->env.dataDirectory || !slot()->setup.dataDirectory.empty()))
            env["QUENDAL_DATA_DIR"] = slot()->dataDir.string();
        else env.erase("QUENDAL_DATA_DIR");
        return env;
    };
    shares.reveal = [](const std::filesystem::path& file) { revealFile(file); };
    setSharedSetupOpener([weak](const std::filesystem::path& file) {
        if (auto c = weak.lock()) c->openFile(file);
    });
    updates().onFeedLoaded([weak] {
        if (auto c = weak.lock()) {
            auto& venue = *c;
            venue.spawnJob(dailyAfterFeed(std::move(c)));
        }
    });
    return *s.vennick;
}

windows::WindowModel& Shared::windowModel() {
    auto& s = state();
    if (!s.windowModel) {
        platform::accessibility::demo::installShared();
        s.windowModel = std::make_shared<windows::WindowModel>(s.dataDir / "windows.json",
                                                               std::make_shared<windowcore::WindowManager>());
    }
    return *s.windowModel;
}

clipboardapp::ClipboardController& Shared::clipboard() {
    auto& s = state();
    if (!s.clipboard) {
        s.clipboard = clipboardapp::ClipboardController::make(clipboardapp::ClipboardController::Services{},
                                                              s.dataDir / "clipboard.json", s.dataDir / "Clipboard");
        std::weak_ptr<clipboardapp::ClipboardController> weak = s.clipboard;
        clipboardapp::ClipboardController::PickerHost host;
        host.open = [weak] {
            auto controller = weak.lock();
            auto& st = state();
            if (!controller || !st.setup.windows || st.quitting) return;
            // Every opening is a fresh picker: an empty search, All, the first clip selected.
            auto model = clipboardapp::PickerModel::make(controller);
            model->closeWindow = [] {
                if (slot() && slot()->picker) slot()->picker->hide();
            };
            model->isKeyWindow = [] { return slot() && slot()->picker && slot()->picker->isKey(); };
            WindowRequest r;
            r.kind = WindowRequest::Kind::panel;
            r.title = "Clipboard";
            r.size = {clipboardapp::PickerView::width, clipboardapp::PickerView::height};
            r.content = viewkit::make<clipboardapp::PickerView>(model);
            st.picker = st.setup.windows->makeWindow(std::move(r));
            st.picker->centreUnderPointer(0.1);
            model->reload();
            // Shown with its first listing (or after a short bound), never on an empty list
            // that only means "not listed yet".
            ShellWindow* window = st.picker.get();
            model->whenFirstListed(clipboardapp::PickerModel::firstListingBound, [window] {
                if (slot() && !slot()->quitting && slot()->picker.get() == window) window->show(true);
            });
        };
        host.close = [] {
            if (slot() && slot()->picker) slot()->picker->hide();
        };
        host.visible = [] { return slot() && slot()->picker && slot()->picker->isVisible(); };
        s.clipboard->setPickerHost(std::move(host));
    }
    return *s.clipboard;
}

recipesapp::ReuseModels Shared::reuseModels() {
    recipesapp::ReuseModels m;
    m.recipes = &recipes();
    m.audio = audioAccess(audio());
    m.display = displayAccess(model());
    return m;
}

recipesapp::PresetModels Shared::presetModels() {
    recipesapp::PresetModels m;
    m.audio = audioAccess(audio());
    m.windows = windowsRecipeSurface(windowModel());
    m.clipboard = clipboard().recipeSurface();
    m.input = inputRecipeSurface(input().weak_from_this());
    return m;
}

void Shared::addTV() {
    showWindow(std::nullopt, true);
    nav().setUserSheet(WindowNav::UserSheet{support::UUID::random(), viewkit::make<tv::AddTVView>()});
}

void Shared::newRecipe() {
    nav().setSelectedRecipe(std::nullopt);
    showWindow(AppPage::recipes(), true);
    // Pending edits go into the active recipe first; the display part starts on when a display
    // preset was applied by name.
    WindowNav::UserSheet sheet{support::UUID::random(),
                               viewkit::make<recipesapp::NewRecipeSheet>(
                                   quendalkit::Gear::current(), [] { return saveBar().flush(); }, model().lastPresetName.get())};
    nav().setUserSheet(std::move(sheet));
}

UpdateController& Shared::updates() {
    auto& s = state();
    if (!s.updates) {
        s.updates = std::make_unique<UpdateController>();
        // The settings as they are before an update replaces the application.
        s.updates->onWillInstall([] {
            if (slot() && !slot()->quitting) backups().before(recipesapp::BackupController::Reason::update);
        });
        s.updates->setReporter([](const std::string& title, const std::string& message) {
            ShellWindow* w = window();
            if (!w) return;
            viewkit::AlertRequest r;
            r.messageText = title;
            r.informativeText = message;
            r.style = viewkit::AlertRequest::Style::informational;
            r.buttons = {viewkit::AlertButton("OK")};
            w->presenter().presentAlert(std::move(r), [](viewkit::AlertResponse) {});
        });
    }
    return *s.updates;
}

recipesapp::BackupController& Shared::backups() {
    auto& s = state();
    if (!s.backups) {
        recipesapp::BackupController::Services services;
        services.files = quendalkit::QuendalBackupFiles::standard(s.dataDir, displayDirectory() / "presets.json");
        services.points = recipesapp::BackupController::pointsIn(s.dataDir);
        services.appVersion = AppInfo::version();
        // Only what exists is asked: a model not made has no plugin state and no pending edit.
        // The audio model coalesces its writes: what is still waiting goes to audio.json before
        // the files are read.
        services.syncPluginStates = [] {
            if (!slot() || !slot()->audio) return;
            slot()->audio->syncPluginStates();
            slot()->audio->flushSettings();
        };
        services.flush = [] { return !slot() || !slot()->saveBar || slot()->saveBar->flush(); };
        // A restore replaces the live settings through the recipe store: the save bar's flush
        // first, its checkpoint reset after.
        services.replaceLiveSettings = [](const std::function<void()>& work) {
            if (!slot() || !slot()->saveBar) saveBar();
            return recipes().replaceLiveSettings(work);
        };
        services.settingsDidChange = [] {
            if (slot() && slot()->saveBar) slot()->saveBar->settingsDidChange();
        };
        // Only models that exist read again; one made later reads the restored file anyway.
        services.reloads.audio = [](bool keep) {
            if (slot() && slot()->audio) slot()->audio->reloadAfterBackup(keep);
        };
        services.reloads.input = [] {
            if (slot() && slot()->input) slot()->input->reloadAfterBackup();
        };
        services.reloads.windows = [] {
            if (slot() && slot()->windowModel) slot()->windowModel->reloadAfterBackup();
        };
        services.reloads.clipboard = [] {
            if (slot() && slot()->clipboard) slot()->clipboard->reloadAfterBackup();
        };
        services.reloads.display = [] {
            if (slot() && slot()->model) slot()->model->reloadAfterBackup();
        };
        services.reloads.recipes = [] {
            if (slot() && slot()->recipeStore) slot()->recipeStore->reloadAfterBackup();
        };
        services.reloads.presets = [] {
            if (slot() && slot()->presets) slot()->presets->reloadAfterBackup(&recipes());
        };
        services.recomputeNotices = [] { venue().recomputeNotices(); };
        services.showBackups = [] { showWindow(AppPage::backups(), true); };
        services.presenter = []() -> viewkit::Presenter* {
            ShellWindow* w = window();
            return w ? &w->presenter() : nullptr;
        };
        services.documentsFolder = []() -> std::optional<std::filesystem::path> {
            std::error_code ec;
            const auto folder = support::homeDirectory() / "Documents";
            if (std::filesystem::is_directory(folder, ec)) return folder;
            return std::nullopt;
        };
        s.backups = recipesapp::BackupController::make(std::move(services));
    }
    return *s.backups;
}

void Shared::openDocuments(const std::vector<std::filesystem::path>& files) {
    auto& s = state();
    // A launch whose recovery failed opens nothing it was handed.
    if (s.recovered && !*s.recovered) return;
    std::vector<std::string> unopenable;
    for (const auto& file : files) {
        const std::string ext = file.extension().string();
        if (ext == "." + std::string(quendalkit::QuendalBackup::fileExtension)) {
            backups().open(file);
        } else if (ext == "." + std::string(quendalkit::SharedSetupFile::fileExtension)) {
            if (s.sharedSetupOpener) s.sharedSetupOpener(file);
        } else {
            unopenable.push_back(file.filename().string());
        }
    }
    // A document of no kind the app opens is said so on the main window, never dropped silently.
    if (unopenable.empty()) return;
    showWindow(std::nullopt, true);
    ShellWindow* w = window();
    if (!w) return;
    viewkit::AlertRequest r;
    r.messageText = unopenable.size() == 1 ? "Norvane can’t open “" + unopenable.front() + "”."
                                           : "Norvane can’t open " + std::to_string(unopenable.size()) + " of these files.";
    r.informativeText = "Norvane opens backups (files ending in ." + std::string(quendalkit::QuendalBackup::fileExtension) +
                        ") and shared setups (files ending in ." + std::string(quendalkit::SharedSetupFile::fileExtension) + ").";
    r.style = viewkit::AlertRequest::Style::informational;
    r.buttons = {viewkit::AlertButton("OK")};
    w->presenter().presentAlert(std::move(r), [](viewkit::AlertResponse) {});
}

void Shared::setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener) {
    state().sharedSetupOpener = std::move(opener);
}

recipesapp::ConnectedGear& Shared::connectedGear() {
    auto& s = state();
    if (!s.gear) {
        s.gear = std::make_shared<recipesapp::ConnectedGear>();
        std::weak_ptr<recipesapp::ConnectedGear> weak = s.gear;
        s.gearWatch.push_back(audio().devices.observe([weak](const std::vector<audiocore::AudioDeviceInfo>& devices) {
            auto gear = weak.lock();
            if (!gear) return;
            std::vector<std::string> uids;
            for (const auto& d : devices) uids.push_back(d.uid);
            gear->audioUIDs.setIfChanged(std::move(uids));
        }));
        s.gearWatch.push_back(model().registry()->displays.observe([weak](const std::vector<displaycore::DisplayDescriptor>& displays) {
            auto gear = weak.lock();
            if (!gear) return;
            std::vector<std::string> keys;
            for (const auto& d : displays)
                keys.push_back("display:" + std::to_string(d.identity.vendor) + ":" + std::to_string(d.identity.model) + ":" +
                               (d.identity.alphaSerial ? *d.identity.alphaSerial : std::to_string(d.identity.serial)));
            gear->displayKeys.setIfChanged(std::move(keys));
        }));
    }
    return *s.gear;
}

recipesapp::BackupUpdates& Shared::backupUpdates() {
    auto& s = state();
    if (!s.backupUpdates) {
        s.backupUpdates = std::make_shared<recipesapp::BackupUpdates>();
        std::weak_ptr<recipesapp::BackupUpdates> weak = s.backupUpdates;
        s.backupUpdatesWatch = updates().canCheck.observe([weak](const bool& can) {
            if (auto u = weak.lock()) u->canCheck.setIfChanged(can);
        });
        s.backupUpdates->checkForUpdates = [] {
            showWindow(std::nullopt, true);
            updates().controller().checkForUpdates();
        };
    }
    return *s.backupUpdates;
}

displayapp::AppModel& Shared::model() {
    auto& s = state();
    if (!s.model) {
        DemoWorld& w = world();
        displayapp::AppModel::Setup setup;
        setup.displays = w.displays;
        setup.cameras = w.cameras;
        setup.defaults = w.defaults;
        // A data folder given to the shell holds the display presets too ("Pellowrand" in it, as
        // with QUENDAL_DATA_DIR); otherwise they stay in their own folder beside the app's.
        if (!s.setup.dataDirectory.empty() || s.env.dataDirectory) setup.displayFolder = s.dataDir / "Pellowrand";
        if (s.setup.windows) {
            setup.windows = displayapp::qtDisplayWindows(w.displays);
            setup.confirmSwitch = displayapp::qtConfirmSwitch;
            setup.chooseExportFile = displayapp::qtChooseExportFile;
        }
        setup.showWindow = [] { showWindow(std::nullopt, true); };
        setup.displayFolder = displayDirectory();
        s.model = displayapp::AppModel::create(std::move(setup));
        s.model->registry()->start();
    }
    return *s.model;
}

// ---- windows

viewkit::Size Shared::mainWindowSize() {
    const auto& env = environment();
    return env.windowSize ? *env.windowSize : viewkit::Size{900, 660};
}

namespace {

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
        .environment(recipesapp::browseShelfKey, std::function<void(std::optional<recipesapp::SharedSection>)>(
                                                     [](std::optional<recipesapp::SharedSection> section) {
                                                         Shared::vennick().browse(section);
                                                     }))
        .environmentObject(Shared::clipboard())
        .environmentObject(Shared::windowModel())
        .environmentObject(Shared::presets())
        .environmentObject(Shared::model())
        .environment(recipesapp::sectionControlsKey, recipesapp::SectionControlsBuilder([](std::string id) {
                         return recipesapp::sectionControls(id, Shared::reuseModels());
                     }))
        .environment(recipesapp::shareButtonKey, recipesapp::ShareButtonBuilder([](std::string section) -> viewkit::Element {
                         for (auto s : {recipesapp::SharedSection::audio, recipesapp::SharedSection::microphone,
                                        recipesapp::SharedSection::keys, recipesapp::SharedSection::windows,
                                        recipesapp::SharedSection::clipboard, recipesapp::SharedSection::display})
                             if (recipesapp::rawValue(s) == section) return viewkit::make<recipesapp::ShareSectionButton>(s);
                         return viewkit::Empty();
                     }))
        .environmentObject(Shared::audio())
        .environment(recipesapp::shareSectionKey,
                     std::function<void(recipesapp::SharedSection, const recipesapp::ShareMode&)>(
                         [](recipesapp::SharedSection section, const recipesapp::ShareMode& mode) {
                             auto& venue = Shared::vennick();
                             vennickapp::ShareSession::startSharing(section, venue.shared_from_this(), shareModeOf(mode), liveSection());
                         }))
        .environment(vennickapp::cookinLabelKey, vennickapp::CookinLabelBuilder([](std::optional<std::string> detail) {
                         return viewkit::Element(recipesapp::CookinLabel(std::move(detail)));
                     }))
        .environment(clipboardapp::confirmKey, confirm)
        .environment(clipboardapp::showMainWindowKey, std::function<void()>([] { Shared::showWindow(std::nullopt, true); }));
}

}  // namespace

viewkit::Element Shared::mainWindowContent() {
    return withPageEnvironment(viewkit::make<MainWindowView>(false));
}

viewkit::Element Shared::drawerContent() {
    return withPageEnvironment(viewkit::make<MainWindowView>(true));
}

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

bool Shared::setupHasStepsToShow() { return SetupController::shared().showsSetup(); }

bool Shared::recoverInterruptedRestore() {
    auto& s = state();
    if (s.recovered) return *s.recovered;
    auto r = backups().files().recoverInterruptedRestore();
    s.recovered = r.has_value();
    if (r) {
        note("backups.recover");
        return true;
    }
    note("backups.recoveryFailed");
    viewkit::AlertRequest alert;
    alert.style = viewkit::AlertRequest::Style::critical;
    alert.messageText = recoveryFailedTitle;
    alert.informativeText = std::string("A restore of your settings was interrupted, and putting back the settings from before it "
                                        "did not finish (") +
                            r.error().message + "). Check that the data folder " + s.dataDir.string() +
                            " can be written to, then open " + AppInfo::name +
                            " again. A copy of your settings from before the restore is in the folder “Backup Recovery” "
                            "in the data folder.";
    alert.buttons = {viewkit::AlertButton("Quit")};
    std::fprintf(stderr, "%s: %s\n%s\n", AppInfo::name, recoveryFailedTitle, alert.informativeText.c_str());
    if (s.setup.windows) s.setup.windows->runModalAlert(std::move(alert));
    return false;
}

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

void Shared::startRecipes() {
    auto& s = state();
    // The feature models, the features and display surfaces and the recipe store are made
    // and registered here (audio, windows, clipboard, input, features, display), then the
    // save bar, typing-language switching, the venue and the 4.0 s gear timer start.
    features();
    // The recipe store reads recipes.json, once: a file it set aside or migrated is not read
    // again, and what the load found is the store's.
    auto& store = recipes();
    // A recipe switch the last run did not finish is put back before anything reads the
    // settings or the active recipe.
    (void)store.recoverInterruptedSwitch();
    auto file = quendalkit::RecipeFile::empty();
    file.recipes = store.recipes();
    file.activeID = store.activeID();
    file.appliedSections = store.applied();
    s.recipes = quendalkit::RecipeFileStore::Loaded{std::move(file), store.loadOutcome()};
    typingLanguage();
    saveBar();
    // After the recipe store: loading presets.json finishes or rolls back an edit of a saved
    // copy that was left half done across the two files.
    presets();
    watchSettings();
    // The sharing venue: its state, client and daily job.
    vennick().start();
    // What is connected: the audio model's devices, the display registry's displays and the
    // Logitech devices the input controller's hub sees.
    quendalkit::Gear::setSource([] {
        quendalkit::GearSources sources;
        if (!slot()) return sources;
        auto& st = *slot();
        if (st.audio) sources.audioDevices = st.audio->devices.get();
        if (st.model && st.model->registry()) sources.displays = st.model->registry()->displays.get();
        if (st.input)
            for (const auto& d : st.input->logiDevices.get()) sources.logitechNames.push_back(d.name);
        sources.demoMode = st.env.demo;
        return sources;
    });
    if (!s.env.noStart) {
        s.autoSwitch = std::make_unique<quendalkit::AutoSwitchTimer>(recipes(), [] { return quendalkit::Gear::current(); });
        // No automatic switch while the setup, a check after an update, an open permission
        // flow or the optional checks are under way.
        s.autoSwitch->setGate([] { return slot() && !slot()->quitting && SetupController::shared().canAutoSwitch(); });
        s.autoSwitch->start(runtime::mainQueue());
    }
    // Each feature's engine, unless one was set before (tests put their own in place).
    auto engine = [&s](Feature f, std::function<void(bool)> fn) {
        if (!s.engines.contains(f)) setFeatureEngine(f, std::move(fn));
    };
    engine(Feature::windows, [](bool on) { windowModel().setEngineOn(on); });
    engine(Feature::clipboard, [](bool on) { clipboard().setActive(on); });
    // The display switch turned off ends what holds the camera and the screens: a match run,
    // the camera preview, the test patterns. The registry keeps watching the displays.
    engine(Feature::display, [](bool on) {
        if (on || !slot() || !slot()->model) return;
        auto& m = *slot()->model;
        m.cancelMatch();
        if (m.previewing.get()) m.togglePreview();
        m.closePatterns();
    });
    // One model runs the output and the microphone engines: each switch hands it both states.
    engine(Feature::audio, [](bool on) { audio().setActive(on, featureAllowed(Feature::microphone)); });
    engine(Feature::microphone, [](bool on) { audio().setActive(featureAllowed(Feature::audio), on); });
    // An automatic-switch question with no window open to show it opens the main window.
    s.switchWatch = recipes().subscribePendingSwitch([](const std::optional<quendalkit::PendingSwitch>& question) {
        if (!question) return;
        runtime::mainQueue().post([] {
            if (!slot() || slot()->quitting || !slot()->recipeStore) return;
            if (slot()->recipeStore->pendingSwitch() && !switchQuestionHasHost()) showWindow(std::nullopt, true);
        });
    });
    note("recipes.load");
}

void Shared::watchSettings() {
    auto& s = state();
    s.settingsWatch.clear();
    // Changes arriving in one turn of the main queue are noted once.
    auto changed = [] {
        auto& st = state();
        if (st.settingsChangeQueued || st.quitting) return;
        st.settingsChangeQueued = true;
        runtime::mainQueue().post([] {
            if (!slot()) return;
            slot()->settingsChangeQueued = false;
            if (slot()->saveBar && !slot()->quitting) slot()->saveBar->settingsDidChange();
        });
    };
    // Only a value that differs from the last one seen counts: models and display reads may
    // publish equal values again, and each look restarts the save bar's wait.
    auto onChange = [changed]<class T>(T initial) {
        return [changed, last = std::make_shared<T>(std::move(initial))](const T& now) {
            if (now == *last) return;
            *last = now;
            changed();
        };
    };
    s.settingsWatch.push_back(audio().settingsPublished().subscribe(onChange(audio().settings())));
    s.settingsWatch.push_back(windowModel().settings.subscribe(onChange(windowModel().settings.get())));
    s.settingsWatch.push_back(clipboard().subscribeSettings(onChange(clipboard().settings())));
    s.settingsWatch.push_back(input().settings.subscribe(onChange(input().settings.get())));
    s.settingsWatch.push_back(features().subscribeEnabled(onChange(features().enabled())));
    // The display part is the bound display's control values and the last preset's name.
    auto displayNow = [] { return std::pair(model().displayCheckpoint(), model().lastPresetName.get()); };
    auto display = [displayNow, check = onChange(displayNow())](const auto&) { check(displayNow()); };
    s.settingsWatch.push_back(model().states.subscribe(display));
    s.settingsWatch.push_back(model().lastPresetName.subscribe(display));
}

void Shared::noteLeaving() {
    auto& s = state();
    if (s.saveBar) s.saveBar->noteLeaving();
}

bool Shared::featureAllowed(Feature f) {
    auto& s = state();
    if (s.env.noStart || !features().isEnabled(f)) return false;
    // Before the setup reaches its order-up step no engine runs, and a parked feature never.
    return SetupController::shared().progress().allowed(features().enabled()).contains(f);
}

void Shared::setFeatureEngine(Feature f, std::function<void(bool)> engine) {
    auto& s = state();
    s.engines[f] = std::move(engine);
    if (s.featuresWatch) {
        const bool on = featureAllowed(f);
        s.engineOn[f] = on;
        if (s.engines[f]) s.engines[f](on);
    }
}

void Shared::startFeatures() {
    auto& s = state();
    // Remapping runs only while its feature is on; the controller is made when first needed.
    if (!s.engines.contains(Feature::remap))
        s.engines[Feature::remap] = [](bool on) {
            if (on || state().input) input().setActive(on);
        };
    auto apply = [] {
        auto& st = state();
        for (auto& [feature, engine] : st.engines) {
            const bool on = featureAllowed(feature);
            auto it = st.engineOn.find(feature);
            if (it != st.engineOn.end() && it->second == on) continue;
            st.engineOn[feature] = on;
            if (engine) engine(on);
        }
    };
    apply();
    s.featuresWatch = features().subscribeEnabled([apply](const std::set<Feature>&) { apply(); });
    // A feature that becomes allowed later (the setup reaching order-up, a resumed feature) starts
    // at once, and one that is parked stops: the engines follow every change of the progress.
    s.setupWatch = SetupController::shared().objectChanged.connect([apply] {
        if (slot() && !slot()->quitting) apply();
    });
    // The Logitech gear counts for recipes whether or not remapping runs.
    if (!s.env.noStart) input().setListingGear(true);
    note("features.start");
}

void Shared::startSetup() {
    // The display registry, the audio device watch and the setup flow start here.
    SetupController::shared().beginLaunch();
    note("setup.start");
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
