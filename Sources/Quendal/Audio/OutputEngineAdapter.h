#pragma once
// The audio engine's system-output engine behind the model's OutputEngine.

#include "Quendal/Audio/AudioEngines.h"

#include <memory>

namespace audiocore {
class OutputEQEngine;
}
namespace platform::workspace {
class Workspace;
}
namespace platform::system {
class SystemInfo;
}

namespace audioapp {

std::shared_ptr<OutputEngine> adapt(std::shared_ptr<audiocore::OutputEQEngine> engine);
// The system-output engine over the audio system, its hardware, the running apps and the Mac's
// system, with a plugin rack over `registry` (required).
std::shared_ptr<OutputEngine> makeOutputEngine(std::shared_ptr<audiocore::AudioSystem> system,
                                               std::shared_ptr<platform::audio::AudioHardware> hardware,
                                               std::shared_ptr<platform::workspace::Workspace> workspace,
                                               std::shared_ptr<const platform::system::SystemInfo> os,
                                               std::shared_ptr<platform::audiounits::ComponentRegistry> registry);

} // namespace audioapp
