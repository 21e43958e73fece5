// The simulated Mac the app runs on (its services, installed for the whole process), the desk
// window around it, its System Settings for settings links, and the workspace's reveal requests.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "InputCore/HIDUtil.h"
#include "Platform/Accessibility/AppTyping.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAfplay.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/SimulatedTV.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Processes/SimulatedTCCUtil.h"
#include "Platform/System/MainBundle.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Desk/DeskWindow.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Quendal/Shell/WebDesk.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKit/Views.h"

namespace shell {

using wiring::note;
using wiring::slot;

DemoWorld& Shared::world() {
    auto& s = state();
    if (!s.world) {
        auto w = std::make_unique<DemoWorld>();
        w->defaults = s.setup.defaults ? s.setup.defaults : platform::defaults::standard();
        w->system = s.setup.system ? s.setup.system : platform::system::systemInfo();
        w->inputSources = platform::keyboard::inputSources();
        // A fresh event path and hot keys for each run, the process's while it lasts.
        w->events = platform::events::SimulatedEventSystem::make();
        platform::events::installEventSystem(w->events);
        w->hotKeys = platform::events::SimulatedHotKeys::make();
        platform::events::installHotKeyRegistrar(w->hotKeys);
        w->events->useHotKeys(w->hotKeys);
        w->poster = std::make_shared<platform::events::SystemEventPoster>(w->events);
        w->keyboard = std::make_shared<RealKeyboard>(w->events, w->inputSources);
        w->hotKeyCenter = std::make_shared<shortcuts::HotKeyCenter>(w->hotKeys);
        w->workspace = platform::workspace::sharedWorkspace();
        w->pasteboard = platform::pasteboard::generalPasteboard();
        w->dock = platform::dock::sharedDock();
        w->session = platform::network::sharedSession();
        w->runner = platform::processes::processRunner();
        w->hidutil = std::make_shared<inputcore::HIDUtil>(w->runner);
        w->displays = platform::displays::demo::makeDesk();
        platform::displays::installDisplays(w->displays);
        w->cameras = platform::camera::demo::makeCameras(w->displays);
        w->root = !s.setup.macRoot.empty() ? s.setup.macRoot
                  : s.env.macRoot          ? std::filesystem::path(*s.env.macRoot)
                                           : s.dataDir / "Simulated Mac";
        std::error_code ec;
        std::filesystem::create_directories(w->root / "Library/Audio/Plug-Ins/HAL", ec);
        // The monitors come back with the settings they had when the app last ran.
        w->displays->keepSettingsIn(w->root / platform::displays::demo::settingsFileName);
        w->keychain =
            std::make_shared<platform::keychain::FileKeychain>(w->root / "Library/Keychains/login-keychain.json");
        w->audio = platform::audio::demo::makeDesk(
            s.setup.liveDesk ? platform::audio::Clocking::realTime : platform::audio::Clocking::manual, w->root);
        platform::audio::install(w->audio);
        w->audioUnits = platform::audiounits::ComponentRegistry::demo();
        if (auto ws = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(
                platform::workspace::sharedWorkspace()))
            platform::audio::demo::populateApps(*w->audio, *ws);
        w->permissions = std::dynamic_pointer_cast<platform::permissions::SimulatedPermissions>(
            platform::permissions::permissions());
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
        if (auto ws = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(
                platform::workspace::sharedWorkspace()))
            w->processes->install(platform::audio::kAfplayPath, platform::audio::afplayProgram(w->audio, ws));
        // /usr/bin/open is a program of ours lying on the Mac's disk; the shell scripts the app
        // runs reach it there.
        {
            const std::filesystem::path open = w->root / "usr/bin/open";
            std::filesystem::create_directories(open.parent_path(), ec);
            if (!std::filesystem::exists(std::filesystem::symlink_status(open, ec)))
                std::filesystem::create_symlink(QUENDAL_OPEN_TOOL, open, ec);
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
        platform::accessibility::sharedWindowServer()->useWorkspace(w->workspace);
        w->cameras->usePrivacyDatabase(w->permissions);
        if (auto pb = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(
                platform::pasteboard::generalPasteboard()))
            pb->usePrivacyDatabase(w->permissions);
        w->hid = platform::hid::SimulatedHIDService::make();
        w->logitech = std::make_shared<platform::hid::demo::Desk>(platform::hid::demo::populate(*w->hid));
        platform::hid::install(w->hid);
        w->tv = platform::network::SimulatedTV::start();
        // The desk's apps, their windows and menus (once per process: the window server and the
        // workspace outlive a run); what reaches the front app types into its focused window.
        w->windowServer = platform::accessibility::demo::installShared();
        // A screen for each display this run starts with (an earlier run in this process may
        // have left the monitor unplugged).
        w->windowServer->setScreens(platform::accessibility::demo::deskScreens(w->displays->onlineIDs()));
        w->typing = std::make_shared<platform::accessibility::AppTyping>(
            w->workspace, w->windowServer,
            std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(w->pasteboard), w->inputSources);
        w->events->setFrontApp([typing = std::weak_ptr(w->typing)](const platform::events::SystemEvent& e) {
            if (auto t = typing.lock()) t->receive(e);
        });
        if (s.setup.liveDesk) {
            using platform::permissions::Grant;
            // The simulated user allows until told otherwise; an answer set on the desk in an
            // earlier run stands.
            for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::microphone, Grant::camera,
                            Grant::systemAudioRecording, Grant::pasteboard})
                if (!w->permissions->hasPromptAnswer(g))
                    w->permissions->setPromptAnswer(g, platform::permissions::GrantState::granted);
        }
        s.world = std::move(w);
    }
    return *s.world;
}

std::shared_ptr<desk::DeskModel> Shared::deskModel() {
    auto& s = state();
    if (!s.deskModel) {
        DemoWorld& w = world();
        desk::DeskModel::Services services;
        services.audio = w.audio;
        services.displays = w.displays;
        services.hid = w.hid;
        services.logitech = w.logitech;
        // A service a test put in place of the simulated kind is left out of the desk.
        services.workspace = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(w.workspace);
        services.pasteboard = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(w.pasteboard);
        services.events = w.events;
        services.typing = w.typing;
        services.windows = w.windowServer;
        services.runner = w.runner;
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
            if (build && !Shared::setupController().relaunch()) return std::nullopt;
            return build;
        };
        // Kept in the simulated world's folder, as the privacy prompts' answers are.
        services.choicesFile = w.root / desk::deskChoicesFile;
        s.deskModel = desk::DeskModel::make(std::move(services));
    }
    return s.deskModel;
}

void Shared::showDesk() {
    auto& s = state();
    if (!s.setup.windows || s.quitting) return;
    if (!s.desk) {
        seams::WindowRequest request = desk::windowRequest(deskModel());
        // Made narrower than its content (beside the main window, where no window manager lets
        // the person widen it), the desk scrolls sideways too.
        request.content = viewkit::ScrollView(viewkit::Axis::horizontal, std::move(request.content));
        s.desk = s.setup.windows->makeWindow(std::move(request));
    }
    s.desk->show(true);
}

seams::ShellWindow* Shared::desk() { return slot() ? slot()->desk.get() : nullptr; }

seams::ShellWindow* Shared::systemSettingsWindow() { return slot() ? slot()->systemSettingsWindow.get() : nullptr; }
desk::SimulatedSystemSettings* Shared::systemSettings() { return slot() ? slot()->systemSettings.get() : nullptr; }

void Shared::openURL(const std::string& url) {
    auto& s = state();
    note("open " + url);
    if (!desk::SimulatedSystemSettings::handles(url)) {
        if (s.setup.windows) s.setup.windows->openExternally(url);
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

void Shared::revealAppBundle() { note("reveal " + platform::system::mainBundle().path); }

void Shared::revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered) {
    note("reveal " + file.string());
    platform::workspace::sharedWorkspace()->revealFile(file.string(), std::move(answered));
}

} // namespace shell
