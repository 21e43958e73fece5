#pragma once
// The demo desk's gear as the shell lists it: audio devices from the audio engine, the displays
// from the display registry and the Logitech devices from the hub, each over the simulated
// desk. For tests of what the kit makes of the connected gear.

#include "AudioCore/CoreAudioSystem.h"
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/DisplayRegistry.h"
#include "DisplayCore/HardwareTransport.h"
#include "LogitechCore/LogitechHub.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/HID/LogitechDemo.h"
#include "QuendalKit/Recipes/Gear.h"
#include "Runtime/TestRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace kittest {

inline std::vector<quendalkit::DeviceSignature> demoDeskGear() {
    runtime::TestRuntime rt;
    auto audio = audiocore::CoreAudioSystem::make(platform::audio::demo::makeDesk(platform::audio::Clocking::manual));
    namespace pd = platform::displays;
    auto screens = pd::demo::makeDesk();
    pd::installDisplays(screens);
    auto controller = displaycore::DisplayController::create(std::make_shared<displaycore::HardwareTransport>(50000, 4),
                                                             std::make_shared<displaycore::ConnectionGeneration>(),
                                                             std::make_shared<displaycore::DiagnosticsLog>());
    auto registry = displaycore::DisplayRegistry::create(controller, screens);
    registry->start();
    auto hid = platform::hid::SimulatedHIDService::make();
    auto desk = platform::hid::demo::populate(*hid);
    std::vector<std::string> logiNames;
    logitechcore::LogitechHub hub(hid);
    hub.onDevices = [&](const std::vector<logitechcore::LogiDevice>& devices) {
        logiNames.clear();
        for (const auto& d : devices) logiNames.push_back(d.name);
    };
    hub.start();
    rt.advance(runtime::seconds(1));

    auto gear =
        quendalkit::Gear::from(quendalkit::GearSources{audio->devices(), registry->displays.get(), logiNames, false});
    hub.stop();
    rt.advance(runtime::seconds(1));
    registry.reset();
    pd::installDisplays(nullptr);
    return gear;
}

} // namespace kittest
