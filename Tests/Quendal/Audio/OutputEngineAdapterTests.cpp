// The model over the real system-output engine on the demo desk with its playing apps.
#include "../../AudioCore/OutputWorld.h"
#include "AudioModelTestSupport.h"

#include "Platform/AudioUnits/DemoEffects.h"
#include "Quendal/Audio/OutputEngineAdapter.h"

using namespace audiotest;

namespace {
// Puts the model on top of a real output engine that works on the simulated desk of OutputWorld.
// The recording permission is granted and the settings are saved before the model is made, so it
// can start from an equalizer that is on and from Music at half volume.
struct RealOutput : OutputWorld {
    TempFolder data;
    std::shared_ptr<pm::SimulatedPermissions> permissions = pm::SimulatedPermissions::make();
    std::shared_ptr<AudioModel> model;
    RealOutput() {
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
        AudioSettings s;
        s.eq.enabled = true;
        s.mix.set(platform::audio::demo::musicID, 0.5, false, "Music");
        EXPECT_TRUE(quendalkit::JSONStore<AudioSettings>(data.path / "audio.json").save(s));
        AudioModel::Services services;
        services.system = system;
        services.dataDirectory = data.path;
        // The same registry goes to the output engine and to the other engines, so both look up
        // plugins among the same demo components.
        auto registry = platform::audiounits::ComponentRegistry::demo();
        services.engines = AudioEngines::make(system, makeOutputEngine(system, hw, ws, os, registry), hw, registry);
        services.permissions = permissions;
        model = AudioModel::make(std::move(services));
    }
    // Stops the engine and drains the runtime while the model still exists, then drains again
    // after letting go of it. Work queued by either step thus runs before the temporary folder and
    // the simulated desk are destroyed.
    ~RealOutput() override {
        model->stopEQ();
        model->setActive(false, false);
        rt.runUntilIdle();
        model.reset();
        rt.runUntilIdle();
    }
};
} // namespace

TEST_F(RealOutput, TheModelRunsTheOutputEngineAndPublishesItsReports) {
    model->setActive(true, false);
    play(300);
    EXPECT_EQ(model->eqState.get().kind, OutputEngine::State::Kind::running);
    EXPECT_EQ(model->eqState.get().text, "Built-in Speakers");
    EXPECT_FALSE(model->mixApps.get().empty());
    EXPECT_TRUE(std::ranges::any_of(model->mixApps.get(),
                                    [](const MixApp& a) { return a.id == platform::audio::demo::musicID; }));

    // A plugin on the output chain loads in the engine's own rack.
    model->addPlugin({"Gain", "Tallow Audio", platform::audiounits::demo::effectType, platform::audiounits::demo::gain,
                      platform::audiounits::demo::tallow},
                     PluginTarget::output);
    play(100);
    // The plugin was added without an id, so the slot's id is read back from the model before its
    // status can be looked up. The ASSERT below guards the at() call after it.
    const auto id = model->plugins(PluginTarget::output).at(0).id;
    ASSERT_TRUE(model->pluginStatus.get().contains(id));
    EXPECT_TRUE(model->pluginStatus.get().at(id).isReady());

    model->stopEQ();
    play(50);
    EXPECT_EQ(model->eqState.get(), OutputEngine::State::off());
}
