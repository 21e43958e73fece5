#pragma once
// The demo desk kept running for fit tests: its audio hardware, displays and Logitech devices,
// the connected gear read as the shell reads it, the USB headset to unplug and plug in again,
// and this Mac described for planning from the simulated Mac's own services (the gear, the
// installed effect components, the privacy grants and the system version).

#include "AudioCore/CoreAudioSystem.h"
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/DisplayRegistry.h"
#include "DisplayCore/HardwareTransport.h"
#include "LogitechCore/LogitechHub.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Runtime/TestRuntime.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fittest {

// This Mac as planning sees it, read from the simulated Mac, with the gear connected to it.
inline quendalkit::ReceiverEnvironment
simulatedMacEnvironment(const platform::permissions::Permissions& grants, const platform::system::SystemInfo& system,
                        const platform::audiounits::ComponentRegistry& components,
                        std::vector<quendalkit::DeviceSignature> gear) {
    namespace pp = platform::permissions;
    using quendalkit::Permission;
    using quendalkit::PermissionStatus;
    quendalkit::ReceiverEnvironment env;
    env.gear = std::move(gear);
    for (const auto& c : components.components({}))
        env.plugins.push_back(
            {c.name, c.manufacturerName, c.description.type, c.description.subtype, c.description.manufacturer});
    env.macOS = system.osVersion().string();
    // The microphone driver is no privacy grant of the platform's: it has no entry.
    const std::pair<Permission, pp::Grant> grantOf[] = {
        {Permission::accessibility, pp::Grant::accessibility},
        {Permission::inputMonitoring, pp::Grant::inputMonitoring},
        {Permission::camera, pp::Grant::camera},
        {Permission::microphone, pp::Grant::microphone},
        {Permission::systemAudio, pp::Grant::systemAudioRecording},
        {Permission::paste, pp::Grant::pasteboard},
    };
    for (const auto& [permission, grant] : grantOf) {
        switch (grants.state(grant)) {
        case pp::GrantState::granted: env.permissions[permission] = PermissionStatus::granted; break;
        case pp::GrantState::denied:
        case pp::GrantState::restricted: env.permissions[permission] = PermissionStatus::denied; break;
        case pp::GrantState::notDetermined: env.permissions[permission] = PermissionStatus::notDetermined; break;
        }
    }
    return env;
}

class LiveDemoDesk {
  public:
    LiveDemoDesk() {
        namespace pd = platform::displays;
        hardware = platform::audio::demo::makeDesk(platform::audio::Clocking::manual);
        audio = audiocore::CoreAudioSystem::make(hardware);
        screens = pd::demo::makeDesk();
        pd::installDisplays(screens);
        auto controller = displaycore::DisplayController::create(
            std::make_shared<displaycore::HardwareTransport>(50000, 4),
            std::make_shared<displaycore::ConnectionGeneration>(), std::make_shared<displaycore::DiagnosticsLog>());
        registry = displaycore::DisplayRegistry::create(controller, screens);
        registry->start();
        hid = platform::hid::SimulatedHIDService::make();
        platform::hid::demo::populate(*hid);
        hub = std::make_unique<logitechcore::LogitechHub>(hid);
        hub->onDevices = [this](const std::vector<logitechcore::LogiDevice>& devices) {
            logiNames.clear();
            for (const auto& d : devices) logiNames.push_back(d.name);
        };
        hub->start();
        rt.advance(runtime::seconds(1));
    }
    // The gear connected to the desk now, as the shell reads its models.
    std::vector<quendalkit::DeviceSignature> gear() const {
        return quendalkit::Gear::from(
            quendalkit::GearSources{audio->devices(), registry->displays.get(), logiNames, false});
    }
    ~LiveDemoDesk() {
        hub->stop();
        rt.advance(runtime::seconds(1));
        hub.reset();
        registry.reset();
        platform::displays::installDisplays(nullptr);
    }
    LiveDemoDesk(const LiveDemoDesk&) = delete;
    LiveDemoDesk& operator=(const LiveDemoDesk&) = delete;

    bool unplugHeadset() {
        const bool removed = hardware->removeDevice(hardware->deviceID(platform::audio::demo::usbHeadsetUID));
        rt.advance(runtime::seconds(1));
        return removed;
    }
    void plugInHeadset() {
        for (const auto& spec : platform::audio::demo::deskDevices())
            if (spec.uid == platform::audio::demo::usbHeadsetUID) hardware->addDevice(spec);
        rt.advance(runtime::seconds(1));
    }

    runtime::TestRuntime rt;
    std::shared_ptr<platform::audio::SimulatedAudioHardware> hardware;
    std::shared_ptr<audiocore::CoreAudioSystem> audio;
    std::shared_ptr<platform::displays::SimulatedDisplays> screens;
    std::shared_ptr<displaycore::DisplayRegistry> registry;
    std::shared_ptr<platform::hid::SimulatedHIDService> hid;
    std::shared_ptr<platform::audiounits::ComponentRegistry> components =
        platform::audiounits::ComponentRegistry::demo();
    std::unique_ptr<logitechcore::LogitechHub> hub;
    std::vector<std::string> logiNames;
};

} // namespace fittest
