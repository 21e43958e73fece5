#pragma once
// The simulated desk's window: a standard window titled so that nobody takes it for part of the
// app, over the simulated services this process runs on.

#include <memory>
#include <string>

#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Seams/WindowSystem.h"

namespace desk {

// "Simulated desk — not part of Norvane".
std::string windowTitle();
// The demo world's services given, and the process-wide simulated ones.
DeskModel::Services processServices(std::shared_ptr<platform::audio::SimulatedAudioHardware> audio,
                                    std::shared_ptr<platform::displays::SimulatedDisplays> displays,
                                    std::shared_ptr<platform::hid::SimulatedHIDService> hid,
                                    std::shared_ptr<const platform::hid::demo::Desk> logitech);
shell::WindowRequest windowRequest(std::shared_ptr<DeskModel> model);

}  // namespace desk
