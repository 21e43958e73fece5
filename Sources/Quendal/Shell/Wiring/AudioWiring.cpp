// The audio model over the demo desk's audio hardware, with its engines and driver installer.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "AudioCore/CoreAudioSystem.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/OutputEngineAdapter.h"
#include "Quendal/Audio/WindowEditorHost.h"

namespace shell {

audioapp::AudioModel& Run::audio() { return *made(Stage::audio).audio; }

// One audio system and one component registry are shared by the engines, the output engine and the
// model, so they all work on the same devices and audio units.
void Run::makeAudio(State& s) {
    DemoMac& w = demoMac();
    auto system = audiocore::CoreAudioSystem::make(w.audio);
    auto registry = w.audioUnits;
    audioapp::AudioModel::Services services;
    services.system = system;
    services.dataDirectory = s.dataDir;
    services.engines = audioapp::AudioEngines::make(
        system, audioapp::makeOutputEngine(system, w.audio, w.workspace, w.system, registry), w.audio, registry);
    services.permissions = w.permissions;
    services.workspace = w.workspace;
    services.audioUnits = registry;
    services.driver = audioapp::DriverInstaller::simulated(
        w.root, audioapp::DriverInstaller::defaultResources(s.env.resourcesDirectory), w.audio);
    // The services are moved away here, so a new one has to be filled in above this line.
    s.audio = audioapp::AudioModel::make(std::move(services));
    // Effect editors open as windows of their own.
    if (s.setup.windows) s.audio->setEditorHost(std::make_shared<audioapp::WindowEditorHost>(*s.setup.windows));
    // The devices start last, once the model is stored in the state and has its editor host.
    // Without windows no host is set, but the devices start all the same.
    s.audio->startDevices();
}

} // namespace shell
