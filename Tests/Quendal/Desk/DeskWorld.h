/*
 * Builds simulated services as members of one struct, then a desk model over those same objects,
 * so a test can act through the desk and check the result on the service itself. Members are
 * initialised from top to bottom and later ones read earlier ones, so their declaration order is
 * part of how this works. The services are held by shared pointer, which lets the struct and the
 * model refer to the same instances.
 */
#pragma once
// A simulated Mac built the way the demo builds it, and the desk over it, for the desk's tests.

#include <memory>
#include <vector>

#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Network/SimulatedTV.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Processes/SimulatedHIDUtil.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Desk/DeskModel.h"
#include "Runtime/TestRuntime.h"

namespace desktest {

struct DeskWorld {
    runtime::TestRuntime rt{720000000};
    std::shared_ptr<platform::audio::SimulatedAudioHardware> audio =
        platform::audio::demo::makeDesk(platform::audio::Clocking::manual);
    std::shared_ptr<platform::displays::SimulatedDisplays> displays = platform::displays::demo::makeDesk();
    std::shared_ptr<platform::hid::SimulatedHIDService> hid = platform::hid::SimulatedHIDService::make();
    // Populating changes the service in hid, so hid must be declared above. The returned record is
    // kept because tests use it to reach a device's interface.
    std::shared_ptr<const platform::hid::demo::Desk> logitech =
        std::make_shared<const platform::hid::demo::Desk>(platform::hid::demo::populate(*hid));
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    // Fills both audio and workspace, so it must follow them; pid() reads the result.
    platform::audio::demo::PlacedApps apps = platform::audio::demo::populateApps(*audio, *workspace);
    std::shared_ptr<platform::pasteboard::SimulatedPasteboard> pasteboard =
        platform::pasteboard::SimulatedPasteboard::make();
    std::shared_ptr<platform::events::SimulatedEventSystem> events = platform::events::SimulatedEventSystem::make();
    std::shared_ptr<platform::processes::SimulatedHIDUtil> hidutil = platform::processes::SimulatedHIDUtil::make();
    // The lambda runs at once, during initialisation, and uses hidutil through this, so hidutil
    // has to be declared before runner.
    std::shared_ptr<platform::processes::SimulatedProcessRunner> runner = [this] {
        auto r = platform::processes::SimulatedProcessRunner::make();
        hidutil->installInto(*r);
        return r;
    }();

    // The updates announced through the desk (true: installs on quit), as the app's update
    // framework stand-in would hear them.
    std::shared_ptr<std::vector<bool>> announced = std::make_shared<std::vector<bool>>();

    // The Android TV in the network.
    std::shared_ptr<platform::network::SimulatedTV> tv = platform::network::SimulatedTV::start("Den TV");
    // The files the desk handed to the app as documents.
    std::shared_ptr<std::vector<std::string>> handedOver = std::make_shared<std::vector<std::string>>();

    // Each call returns a fresh struct over the same shared objects. A test can change a field,
    // such as windows or announceUpdate, and make another model from it without altering the
    // existing desk.
    desk::DeskModel::Services services() const {
        // Entries are matched to the fields by position, so a new field in the middle shifts the
        // rest. The two callbacks capture the shared lists by value, keeping them alive as long as
        // the callback: announcing now and then on quit leaves {false, true} in announced.
        return {audio,
                displays,
                hid,
                logitech,
                workspace,
                pasteboard,
                events,
                runner,
                [list = announced](bool onQuit) { list->push_back(onQuit); },
                tv,
                [list = handedOver](const std::string& path) { list->push_back(path); },
                {},
                {},
                {},
                {},
                {},
                {},
                {},
                {},
                {}};
    }
    // Stays below everything services() reads, since that call would otherwise copy pointers not
    // yet initialised.
    std::shared_ptr<desk::DeskModel> desk = desk::DeskModel::make(services());

    // The bundle ID must belong to a placed app, because the lookup result is dereferenced
    // unchecked.
    int pid(std::string_view bundleID) const { return apps.find(bundleID)->pid; }
};

} // namespace desktest
