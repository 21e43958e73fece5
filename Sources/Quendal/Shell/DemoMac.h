#pragma once
// The demo Mac of one run: every service of the simulated Mac the app uses, made fresh by
// makeDemoMac and owned by the value (the desk's apps, their windows and menus, the pasteboard,
// the Dock, the input sources and the program runner among them). Making it installs nothing
// into the process and reads nothing of it but the URL session, the defaults and the system
// information when the options give none; the few process-wide slots that the platform's
// C-style interfaces read are set by ProcessSlots, for as long as it lives (main's run and the
// tests' shells hold one).
//
//     shell::DemoMac mac = shell::makeDemoMac({.root = folder / "Simulated Mac"});
//     auto slots = shell::installProcessSlots(mac);

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::defaults {
class UserDefaults;
}
namespace platform::system {
class SystemInfo;
}
namespace platform::keyboard {
class InputSources;
}
namespace platform::events {
class SimulatedEventSystem;
class EventPoster;
class SimulatedHotKeys;
} // namespace platform::events
namespace platform::displays {
class SimulatedDisplays;
}
namespace platform::camera {
class SimulatedCaptureDevices;
}
namespace platform::audio {
class SimulatedAudioHardware;
}
namespace platform::audiounits {
class ComponentRegistry;
}
namespace platform::permissions {
class SimulatedPermissions;
}
namespace platform::keychain {
class Keychain;
}
namespace platform::processes {
class SimulatedChildProcesses;
class ProcessRunner;
} // namespace platform::processes
namespace inputcore {
class HIDUtil;
}
namespace platform::hid {
class SimulatedHIDService;
namespace demo {
struct Desk;
}
} // namespace platform::hid
namespace platform::network {
class LANNames;
class SimulatedTV;
class LocalNetwork;
class URLSession;
} // namespace platform::network
namespace platform::workspace {
class Workspace;
}
namespace platform::accessibility {
class SimulatedWindowServer;
class AppTyping;
} // namespace platform::accessibility
namespace platform::pasteboard {
class Pasteboard;
}
namespace platform::dock {
class Dock;
}
namespace shortcuts {
class HotKeyCenter;
}

namespace shell {

class RealKeyboard;

// What a demo Mac is made from.
struct DemoMacOptions {
    std::shared_ptr<platform::defaults::UserDefaults> defaults; // none: the standard store
    std::shared_ptr<platform::system::SystemInfo> system;       // none: the process's
    // The simulated Mac's disk (made when missing).
    std::filesystem::path root;
    // The running app's desk: audio IO on real-time threads, prompts answered "Allow".
    bool liveDesk = false;
    // The app's bundle identifier, whose grants the Mac's privacy database keeps; none: the
    // app's as built.
    std::optional<std::string> appIdentifier;
    // The URL session the run reaches the outside through (the simulated web's, once it
    // started); none: the process's own session.
    std::shared_ptr<platform::network::URLSession> session;
};

// The simulated Mac one run of the app runs on: every service of it that the app uses. The
// shell hands each feature the ones it works with, so that every feature of one run talks to
// this one Mac.
struct DemoMac {
    std::shared_ptr<platform::defaults::UserDefaults> defaults;
    std::shared_ptr<platform::system::SystemInfo> system;
    std::shared_ptr<platform::keyboard::InputSources> inputSources;
    // The window server's event path: the keyboard and mouse go in, the taps see each event,
    // the hot keys take theirs, and the rest reaches the app whose panel is key, else the front
    // app. The app's remapping and the clipboard's paste post into it through `poster`.
    std::shared_ptr<platform::events::SimulatedEventSystem> events;
    std::shared_ptr<platform::events::EventPoster> poster;
    std::shared_ptr<platform::events::SimulatedHotKeys> hotKeys;
    // The person's own keyboard: what they type into the app's windows goes in through it.
    std::shared_ptr<RealKeyboard> keyboard;
    // This app's global hot keys on the window server's (the picker's, the window shortcuts).
    std::shared_ptr<shortcuts::HotKeyCenter> hotKeyCenter;
    // The running and installed apps, their windows and menus on the screens, the pasteboard,
    // the Dock, and what the other apps do with the keys that reach them.
    std::shared_ptr<platform::workspace::Workspace> workspace;
    std::shared_ptr<platform::accessibility::SimulatedWindowServer> windowServer;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard;
    std::shared_ptr<platform::dock::Dock> dock;
    std::shared_ptr<platform::accessibility::AppTyping> typing;
    // The URL loading system the app's requests go through (to the simulated web).
    std::shared_ptr<platform::network::URLSession> session;
    // The built-in panel and the external monitor over DDC/CI, and the phone camera that sees
    // both.
    std::shared_ptr<platform::displays::SimulatedDisplays> displays;
    std::shared_ptr<platform::camera::SimulatedCaptureDevices> cameras;
    // The simulated Mac's disk on this machine (the audio plug-in folder lives under it).
    std::filesystem::path root;
    // The audio devices (built-in speakers and microphone, the USB and Bluetooth headsets,
    // the monitor's HDMI audio) and the apps playing sound; loads the plug-ins under `root`.
    std::shared_ptr<platform::audio::SimulatedAudioHardware> audio;
    // The Audio Unit components installed on it (the demo effects).
    std::shared_ptr<platform::audiounits::ComponentRegistry> audioUnits;
    // The grants the simulated Mac's user gave; when the desk is live, a prompt is answered
    // "Allow".
    std::shared_ptr<platform::permissions::SimulatedPermissions> permissions;
    // The Mac's own tools (tccutil, afplay); other programs run for real.
    std::shared_ptr<platform::processes::SimulatedChildProcesses> processes;
    // Programs run to their end or left running (hidutil in process, the rest for real), and
    // the system's key mapping set through hidutil on it.
    std::shared_ptr<platform::processes::ProcessRunner> runner;
    std::shared_ptr<inputcore::HIDUtil> hidutil;
    // The HID devices: the Logitech keyboard behind its receiver and the mouse on Bluetooth.
    std::shared_ptr<platform::hid::SimulatedHIDService> hid;
    std::shared_ptr<platform::hid::demo::Desk> logitech;
    // The login keychain (the venue's pass among its items), an owner-only file under `root`.
    std::shared_ptr<platform::keychain::Keychain> keychain;
    // The Android TV in the same network, on a loopback address of its own (none when no
    // loopback address could be had).
    std::shared_ptr<platform::network::SimulatedTV> tv;
    // The local network the TV is announced on (made with the first add-a-TV sheet).
    std::shared_ptr<platform::network::LocalNetwork> lan;
    // The LAN's name table: the TV's LAN name and address at its loopback address.
    std::shared_ptr<const platform::network::LANNames> lanNames;
};

// Makes a demo Mac of its own: nothing of it is shared with an earlier one, apart from the
// services it takes from the process when the options give none: the session the process's
// transports share, the app's standard defaults store (its preferences file) and the process's
// system description. Each is the process's own on the platform too; a run that wants its own
// hands it in the options (the tests' shells give their defaults and system, the running app
// the web's session). Everything else in DemoMac is made per run.
DemoMac makeDemoMac(const DemoMacOptions& options);

// The process-wide slots of one demo Mac, for as long as it lives: the display C interface,
// the audio hardware, the HID service, the permissions and the paster's, the event system and
// the hot-key registrar, and the child processes. The destructor puts back what it took over
// (a slot another Mac installed since is left alone).
class ProcessSlots {
  public:
    explicit ProcessSlots(DemoMac& mac);
    ~ProcessSlots();
    ProcessSlots(const ProcessSlots&) = delete;
    ProcessSlots& operator=(const ProcessSlots&) = delete;

  private:
    DemoMac& mac_;
};

inline std::unique_ptr<ProcessSlots> installProcessSlots(DemoMac& mac) { return std::make_unique<ProcessSlots>(mac); }

} // namespace shell
