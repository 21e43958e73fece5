// The demo Mac of the run (made at the first use, from the setup), the desk window around it,
// its System Settings for settings links, and the workspace's reveal requests.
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
#include "Platform/Defaults/UserDefaults.h"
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
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Quendal/Shell/WebDesk.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKit/Views.h"

namespace shell {

std::filesystem::path Run::macRoot() {
    auto& s = state("the demo Mac's disk");
    return Shared::macRootOf(s.setup, s.env);
}

DemoMac& Run::demoMac() { return *made(Stage::mac).world; }

std::filesystem::path Run::userDefaultsFile() {
    namespace fs = std::filesystem;
    const auto& env = environment();
    const fs::path config = env.configHome ? fs::path(*env.configHome)
                            : env.home     ? fs::path(*env.home) / ".config"
                                           : fs::path();
    const fs::path standard = config.empty() ? fs::path() : config / "Quendal" / "defaults.json";
    if (!dataDirectoryGiven()) return standard.empty() ? macRoot() / "defaults.json" : standard;
    const fs::path own = macRoot() / "defaults.json";
    // A data folder set up while every run kept its defaults in the configuration folder takes
    // a copy of them once, so that its features and choices stay as they were; a new one starts
    // with none of another folder's.
    std::error_code ec;
    if (!standard.empty() && !fs::exists(own, ec) && fs::exists(dataDirectory() / "onboarding.json", ec) &&
        fs::is_regular_file(standard, ec)) {
        fs::create_directories(own.parent_path(), ec);
        fs::copy_file(standard, own, ec);
    }
    return own;
}

void Run::makeMac(State& s) {
    DemoMacOptions options;
    options.defaults =
        s.setup.defaults ? s.setup.defaults : std::make_shared<platform::defaults::FileDefaults>(userDefaultsFile());
    options.system = s.setup.system;
    options.root = macRoot();
    options.liveDesk = s.setup.liveDesk;
    options.appIdentifier = s.setup.bundle.identifier;
    if (s.setup.session) options.session = s.setup.session();
    s.world = std::make_unique<DemoMac>(makeDemoMac(options));
    if (s.setup.processSlots) s.processSlots = s.setup.processSlots(*s.world);
}

std::shared_ptr<desk::DeskModel> Run::deskModel() {
    auto& s = state();
    if (!s.deskModel) {
        DemoMac& w = demoMac();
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
        services.announceUpdate = [this](bool onQuit) { updates().announceUpdate(onQuit); };
        services.tv = w.tv;
        services.permissions = w.permissions;
        services.openDocument = [this](const std::string& path) { openDocuments({std::filesystem::path(path)}); };
        services.documentsStart = [this] { return personHome().string(); };
        services.vendor = [this]() -> simweb::vendor::VendorService* {
            auto* web = WebDesk::running();
            return web ? web->vendor() : nullptr;
        };
        services.web = [this]() -> simweb::Web* {
            auto* web = WebDesk::running();
            return web ? web->web() : nullptr;
        };
        services.venue = [this]() -> simweb::venue::VenueService* {
            auto* web = WebDesk::running();
            return web ? web->venue() : nullptr;
        };
        services.placeNewerBuild = [this]() -> std::optional<std::string> {
            auto build = AppBundle::placeNewerBuild(demoMac().root);
            if (build && !setupController().relaunch()) return std::nullopt;
            return build;
        };
        // Kept in the simulated world's folder, as the privacy prompts' answers are.
        services.choicesFile = w.root / desk::deskChoicesFile;
        s.deskModel = desk::DeskModel::make(std::move(services));
    }
    return s.deskModel;
}

void Run::showDesk() {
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

seams::ShellWindow* Run::desk() { return state_ ? state_->desk.get() : nullptr; }

seams::ShellWindow* Run::systemSettingsWindow() { return state_ ? state_->systemSettingsWindow.get() : nullptr; }
desk::SimulatedSystemSettings* Run::systemSettings() { return state_ ? state_->systemSettings.get() : nullptr; }

void Run::openURL(const std::string& url) {
    auto& s = state();
    note("open " + url);
    if (!desk::SimulatedSystemSettings::handles(url)) {
        if (s.setup.windows) s.setup.windows->openExternally(url);
        return;
    }
    if (!s.systemSettings) s.systemSettings = desk::SimulatedSystemSettings::make(demoMac().permissions);
    s.systemSettings->open(url);
    namespace ws = platform::workspace;
    int pid = 0;
    if (auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(demoMac().workspace))
        pid = workspace->activate(desk::SimulatedSystemSettings::bundleIdentifier, "System Settings").pid;
    if (!s.setup.windows || s.quitting) return;
    // A window of an earlier run of System Settings goes with that run.
    if (s.systemSettingsWindow && pid != s.systemSettingsPID) s.systemSettingsWindow.reset();
    if (!s.systemSettingsWindow) {
        s.systemSettingsPID = pid;
        seams::WindowRequest request = desk::systemSettingsRequest(s.systemSettings);
        // Closing it leaves this app in front again, as System Settings quitting does on a Mac:
        // the pages that read live state on activation (the grants) read it now.
        request.onUserClose = [this] {
            if (state_ && state_->nav) state_->nav->noteActivated();
        };
        s.systemSettingsWindow = makeListedWindow(std::move(request), pid, 0);
    }
    if (s.systemSettingsWindow) s.systemSettingsWindow->show(true);
}

void Run::revealAppBundle() { note("reveal " + state("the app's bundle").setup.bundle.path); }

void Run::revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered) {
    note("reveal " + file.string());
    demoMac().workspace->revealFile(file.string(), std::move(answered));
}

} // namespace shell
