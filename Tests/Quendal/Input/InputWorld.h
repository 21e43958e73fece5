/*
 * Builds a complete fake machine for one test and hands it to an input controller. The World
 * constructor fills the simulated desk and grants both permissions; make() then bundles the
 * simulators into a Services value and creates the controller from it. A test changes the
 * simulators, lets virtual time run with settle(), and reads the outcome from keys(), opened or
 * the simulators themselves. The controller and the test share the same simulator objects, so a
 * change such as activate() needs no further wiring.
 */
#pragma once
// The simulated desk the input controller tests run on: keyboard and event taps, the
// workspace with the demo apps and their menus, grants, hidutil, the Logitech gear, keyboard
// layouts and the Dock, all in virtual time.

#include "Quendal/Input/InputController.h"

#include "InputCore/HIDUtil.h"
#include "InputCore/WorkspaceInputHost.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/SimulatedHIDUtil.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace inputtest {

namespace fs = std::filesystem;
namespace ev = platform::events;
namespace ax = platform::accessibility;
namespace pm = platform::permissions;
namespace pp = platform::processes;
namespace ws = platform::workspace;

// Owns a fresh directory for as long as it lives. Pass it by reference: a copy would name the same
// directory, and whichever is destroyed first removes it for both.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp() overwrites the six X characters in place, so the template has to be a writable
        // string and not a temporary path.
        std::string tmpl = (fs::temp_directory_path() / "quendal-input-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& bytes) const {
        // Replaces any earlier content. The temporary stream is closed at the end of the
        // statement, so a read straight afterwards sees the bytes.
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        // A missing file reads as an empty string, the same as an empty one; exists() tells them
        // apart.
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return fs::exists(path / name); }
    fs::file_time_type modified(const std::string& name) const { return fs::last_write_time(path / name); }
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Member order matters: events and processes come before the keyboard and hidutil built from them.
// The controller is last, so World drops its reference before the simulators go.
struct World {
    runtime::TestRuntime rt{800000000.0};
    Folder folder;
    std::shared_ptr<ev::SimulatedEventSystem> events = ev::SimulatedEventSystem::make();
    ev::SimulatedInputDevices keyboard{events};
    std::shared_ptr<ws::SimulatedWorkspace> workspace = ws::SimulatedWorkspace::make();
    std::shared_ptr<pm::SimulatedPermissions> permissions = pm::SimulatedPermissions::make();
    std::shared_ptr<ax::SimulatedWindowServer> server = ax::SimulatedWindowServer::make();
    std::shared_ptr<pp::SimulatedProcessRunner> processes = pp::SimulatedProcessRunner::make();
    std::shared_ptr<pp::SimulatedHIDUtil> tool = pp::SimulatedHIDUtil::make();
    inputcore::HIDUtil hidutil{processes};
    std::shared_ptr<platform::hid::SimulatedHIDService> hid = platform::hid::SimulatedHIDService::make();
    platform::hid::demo::Desk logi;
    std::shared_ptr<platform::keyboard::SimulatedInputSources> sources =
        platform::keyboard::SimulatedInputSources::demo();
    std::shared_ptr<platform::dock::SimulatedDock> dock = platform::dock::SimulatedDock::make();
    std::vector<std::string> opened;
    std::uint64_t heldFlags = 0;
    std::shared_ptr<input::InputController> controller;

    World() {
        tool->installInto(*processes);
        ax::demo::populate(*server, *workspace);
        ax::demo::populateMenus(*server, *workspace);
        logi = platform::hid::demo::populate(*hid);
        grant(true, true);
    }

    // False means denied, an explicit refusal, for either grant.
    void grant(bool accessibility, bool monitoring) {
        permissions->set(pm::Grant::accessibility, accessibility ? pm::GrantState::granted : pm::GrantState::denied);
        permissions->set(pm::Grant::inputMonitoring, monitoring ? pm::GrantState::granted : pm::GrantState::denied);
    }

    fs::path file() const { return folder.path / "input.json"; }

    // The returned callbacks capture this and hidutil is passed by raw pointer, so the World must
    // outlive whatever uses them. A test may alter the result before creating a controller itself.
    input::InputController::Services services() {
        input::InputController::Services s;
        s.file = file();
        inputcore::WorkspaceInputHost::Openers openers;
        // Every bundle identifier resolves: "a.b" becomes "/Applications/a.b". Opening only
        // records the path in opened.
        openers.applicationPath = [](const std::string& b) { return std::optional<std::string>("/Applications/" + b); };
        openers.openApplication = [this](const std::string& p) { opened.push_back(p); };
        s.host = std::make_shared<inputcore::WorkspaceInputHost>(workspace, permissions, openers);
        s.events = events;
        s.hid = hid;
        s.hidutil = &hidutil;
        s.workspace = workspace;
        s.accessibility = server;
        s.inputSources = sources;
        s.dock = dock;
        s.processes = processes;
        s.permissions = permissions;
        // Read at each call, so a test can change heldFlags after the controller exists.
        s.currentModifierFlags = [this] { return heldFlags; };
        return s;
    }

    input::InputController& make() {
        // A second call builds the new controller before releasing the old one, on the same file
        // path. References from the earlier call may then dangle.
        controller = input::InputController::make(services());
        return *controller;
    }

    // Settles hub scans and queued main work.
    void settle(double seconds = 1.0) { rt.advance(runtime::seconds(seconds)); }

    // An identifier that matches no running application leaves the front app unchanged.
    void activate(std::string_view bundle) {
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier == bundle) workspace->activate(app.pid);
    }

    // What reached the applications as key events: "down 33 ⌘", "up 33 ⌘".
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        // Taking empties the record, so each call reports only events since the last one; tests
        // also call it to discard setup noise.
        for (const auto& e : events->takeDelivered()) {
            if (e.type != ev::SystemEventType::keyDown && e.type != ev::SystemEventType::keyUp &&
                e.type != ev::SystemEventType::flagsChanged)
                continue;
            std::string s = e.type == ev::SystemEventType::keyDown ? "down "
                            : e.type == ev::SystemEventType::keyUp ? "up "
                                                                   : "flags ";
            s += std::to_string(e.integerField(ev::EventField::keyboardKeycode));
            // Symbols are added in a fixed order whatever order the keys went down: key 11 with
            // command and shift gives "down 11 ⇧⌘". Other flags are left out.
            std::string m;
            if (e.flags & ev::EventFlags::control) m += "⌃";
            if (e.flags & ev::EventFlags::alternate) m += "⌥";
            if (e.flags & ev::EventFlags::shift) m += "⇧";
            if (e.flags & ev::EventFlags::command) m += "⌘";
            if (!m.empty()) s += " " + m;
            out.push_back(s);
        }
        return out;
    }
};

} // namespace inputtest
