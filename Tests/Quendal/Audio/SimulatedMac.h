/*
 * Builds a fixture in which the model installs its driver into a temporary folder that plays the
 * Mac's root. The hardware, the runner and the model's driver settings all get that same folder,
 * so a driver copied there can be found by the hardware when a restart of coreaudiod reloads its
 * plug-ins.
 */
#pragma once
// A simulated Mac with the demo desk's audio hardware, a privileged runner that may copy only
// from the application's resources, and an audio model over it whose driver installer is real.

#include "AudioModelTestSupport.h"

#include "AudioCore/CoreAudioSystem.h"
#include "AudioCore/MicChain.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Processes/PrivilegedRunner.h"

namespace audiotest {

namespace pp = platform::processes;
namespace pa = platform::audio;
namespace fs = std::filesystem;

inline const std::string driverMacPath = "/Library/Audio/Plug-Ins/HAL/QuendalMic.driver";

struct SimulatedMac : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    TempFolder root{"quendal-mac-"};
    // Declared before resources, whose initialiser reads app.path; members are initialised in the
    // order they are declared.
    TempFolder app{"quendal-app-"};
    // A resource folder whose name has every character the quoting must survive.
    fs::path resources = app.path / "Quendal's \"Test\" \\ App\nResources";
    std::shared_ptr<pa::SimulatedAudioHardware> hw;
    std::shared_ptr<CoreAudioSystem> system;
    std::shared_ptr<pp::SimulatedPrivilegedRunner> runner;
    std::shared_ptr<pm::SimulatedPermissions> permissions = pm::SimulatedPermissions::make();
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<AudioModel> model;
    int restarts = 0;

    void SetUp() override {
        fs::create_directories(root.path / "Library/Audio/Plug-Ins/HAL");
        fs::create_directories(resources);
        fs::copy(QUENDALMIC_BUNDLE, resources / "QuendalMic.driver", fs::copy_options::recursive);
        hw = pa::demo::makeDesk(pa::Clocking::manual, root.path);
        system = CoreAudioSystem::make(hw);
        runner = pp::SimulatedPrivilegedRunner::make(root.path, {resources});
        // Each simulated restart of the daemon is counted and makes the hardware read its plug-ins
        // again.
        runner->setProcess("coreaudiod", [this] {
            ++restarts;
            hw->reloadPlugIns();
        });
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
        AudioModel::Services s;
        s.system = system;
        s.dataDirectory = app.path;
        auto components = platform::audiounits::ComponentRegistry::demo();
        s.engines = AudioEngines::make(system, std::make_shared<FakeOutput>(log), hw, components);
        s.permissions = permissions;
        s.audioUnits = components;
        s.driver = {root.path, resources, runner};
        model = AudioModel::make(std::move(s));
        model->startDevices();
        rt.runUntilIdle();
    }
    // Stops the chains and drains the runtime while the model still exists, then drains it again
    // for work left by the model's destruction.
    void TearDown() override {
        model->stopEQ();
        model->setActive(false, false);
        rt.runUntilIdle();
        model.reset();
        rt.runUntilIdle();
    }
    bool listed(const std::string& name) {
        return std::ranges::any_of(model->devices.get(), [&](const AudioDeviceInfo& d) { return d.name == name; });
    }
    // The leading slash is dropped because joining an absolute path with / replaces the left side:
    // the result would be the real /Library folder, not the one under root.
    fs::path installed() const { return root.path / driverMacPath.substr(1); }
};

} // namespace audiotest
