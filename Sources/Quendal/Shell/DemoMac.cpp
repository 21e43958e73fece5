// The demo Mac of one run, and the process-wide slots its C-style interfaces are read through.
#include "Quendal/Shell/DemoMac.h"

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
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/LANNames.h"
#include "Platform/Network/SimulatedTV.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Processes/SimulatedTCCUtil.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Shortcuts/HotKeyCenter.h"

namespace shell {

DemoMac makeDemoMac(const DemoMacOptions& options) {
    DemoMac m;
    DemoMac* w = &m;
    w->defaults = options.defaults ? options.defaults : platform::defaults::standard();
    w->system = options.system ? options.system : platform::system::systemInfo();
    w->inputSources = platform::keyboard::SimulatedInputSources::demo();
    // The event path and the hot keys of this run.
    w->events = platform::events::SimulatedEventSystem::make();
    w->hotKeys = platform::events::SimulatedHotKeys::make();
    w->events->useHotKeys(w->hotKeys);
    w->poster = std::make_shared<platform::events::SystemEventPoster>(w->events);
    w->keyboard = std::make_shared<RealKeyboard>(w->events, w->inputSources);
    w->hotKeyCenter = std::make_shared<shortcuts::HotKeyCenter>(w->hotKeys);
    // The running and installed apps, the pasteboard, the Dock and the programs of this Mac.
    const auto workspace = platform::workspace::SimulatedWorkspace::make();
    w->workspace = workspace;
    const auto pasteboard = platform::pasteboard::SimulatedPasteboard::make();
    w->pasteboard = pasteboard;
    w->dock = platform::dock::SimulatedDock::make();
    w->session = options.session ? options.session : platform::network::sharedSession();
    w->runner = platform::processes::makeSimulatedMacRunner();
    w->hidutil = std::make_shared<inputcore::HIDUtil>(w->runner);
    w->displays = platform::displays::demo::makeDesk();
    w->cameras = platform::camera::demo::makeCameras(w->displays);
    w->root = options.root;
    std::error_code ec;
    std::filesystem::create_directories(w->root / "Library/Audio/Plug-Ins/HAL", ec);
    // The monitors come back with the settings they had when the app last ran.
    w->displays->keepSettingsIn(w->root / platform::displays::demo::settingsFileName);
    w->keychain = std::make_shared<platform::keychain::FileKeychain>(w->root / "Library/Keychains/login-keychain.json");
    w->audio = platform::audio::demo::makeDesk(
        options.liveDesk ? platform::audio::Clocking::realTime : platform::audio::Clocking::manual, w->root);
    w->audioUnits = platform::audiounits::ComponentRegistry::demo();
    platform::audio::demo::populateApps(*w->audio, *workspace);
    // One privacy database on the Mac's disk: the window server's trust, the cameras'
    // authorization and the pasteboard's access behaviour read it, and the consent library
    // beside it answers from it.
    w->permissions = platform::permissions::SimulatedPermissions::open(
        w->root, options.appIdentifier ? *options.appIdentifier
                                       : platform::system::MainBundle::built().identifier.value_or("gg.varn.quendal"));
    platform::permissions::installConsentLibrary(w->root);
    // The Mac's own tools: tccutil on the privacy database, afplay on the audio hardware.
    w->processes = platform::processes::SimulatedChildProcesses::make();
    w->processes->install(platform::processes::kTCCUtilPath, platform::processes::tccutilProgram(w->permissions));
    w->processes->install(platform::audio::kAfplayPath, platform::audio::afplayProgram(w->audio, workspace));
    // /usr/bin/open is a program of ours lying on the Mac's disk; the shell scripts the app
    // runs reach it there.
    {
        const std::filesystem::path open = w->root / "usr/bin/open";
        std::filesystem::create_directories(open.parent_path(), ec);
        if (!std::filesystem::exists(std::filesystem::symlink_status(open, ec)))
            std::filesystem::create_symlink(QUENDAL_OPEN_TOOL, open, ec);
        w->processes->mapTool("/usr/bin/open", open.string());
    }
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
    w->cameras->usePrivacyDatabase(w->permissions);
    w->hid = platform::hid::SimulatedHIDService::make();
    w->logitech = std::make_shared<platform::hid::demo::Desk>(platform::hid::demo::populate(*w->hid));
    w->tv = platform::network::SimulatedTV::start();
    // The desk's apps, their windows and menus, on this Mac's window server; it trusts as the
    // privacy database says and names this Mac's front app. The pasteboard's access behaviour
    // is the database's too. What reaches the front app types into its focused window.
    w->windowServer = platform::accessibility::demo::makeDesk(*workspace);
    w->windowServer->usePrivacyDatabase(w->permissions);
    w->windowServer->useWorkspace(w->workspace);
    pasteboard->usePrivacyDatabase(w->permissions);
    // A screen for each display this run starts with (a monitor unplugged in an earlier run is
    // still out).
    w->windowServer->setScreens(platform::accessibility::demo::deskScreens(w->displays->onlineIDs()));
    w->typing = std::make_shared<platform::accessibility::AppTyping>(w->workspace, w->windowServer, pasteboard,
                                                                     w->inputSources);
    w->events->setFrontApp([typing = std::weak_ptr(w->typing)](const platform::events::SystemEvent& e) {
        if (auto t = typing.lock()) t->receive(e);
    });
    if (options.liveDesk) {
        using platform::permissions::Grant;
        // The simulated user allows until told otherwise; an answer set on the desk in an
        // earlier run stands.
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::microphone, Grant::camera,
                        Grant::systemAudioRecording, Grant::pasteboard})
            if (!w->permissions->hasPromptAnswer(g))
                w->permissions->setPromptAnswer(g, platform::permissions::GrantState::granted);
    }
    return m;
}

ProcessSlots::ProcessSlots(DemoMac& mac) : mac_(mac) {
    platform::events::installEventSystem(mac_.events);
    platform::events::installHotKeyRegistrar(mac_.hotKeys);
    platform::displays::installDisplays(mac_.displays);
    platform::audio::install(mac_.audio);
    platform::permissions::installPermissions(mac_.permissions);
    platform::processes::installChildProcesses(mac_.processes);
    platform::hid::install(mac_.hid);
}

ProcessSlots::~ProcessSlots() {
    auto& m = mac_;
    if (m.displays && platform::displays::installedDisplays() == m.displays)
        platform::displays::installDisplays(nullptr);
    if (m.audio && platform::audio::sharedHardware() == m.audio) platform::audio::install(nullptr);
    if (m.hid && platform::hid::sharedService() == m.hid) platform::hid::install(nullptr);
    if (m.permissions && platform::permissions::permissions() == m.permissions)
        platform::permissions::installPermissions(nullptr);
    if (m.events) {
        m.events->setFrontApp({});
        m.events->setKeyPanelOwner({});
        m.events->useHotKeys(nullptr);
        if (platform::events::eventSystem() == m.events) platform::events::installEventSystem(nullptr);
    }
    if (m.hotKeys && platform::events::hotKeyRegistrar() == m.hotKeys)
        platform::events::installHotKeyRegistrar(nullptr);
    if (m.permissions) m.permissions->setObserver(nullptr);
    if (m.processes && platform::processes::childProcesses() == m.processes)
        platform::processes::installChildProcesses(nullptr);
}

} // namespace shell
