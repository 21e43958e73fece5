/*
 * Builds the model and a feature store on in-memory defaults, activates the model, and gives tests
 * helpers that play the outside world: devices, settings edits and engine states. Each helper
 * pushes its change in and then runs the runtime until idle, so a test can assert straight after
 * the call. Hosts and windows use the fixture's model, so they have to go before TearDown resets
 * it.
 */
#pragma once
// The audio page over the audio model's recording fixture: the page in the headless host (or in
// Qt), a feature store, and the recipe pages' seams answered with plain texts.

#include "AudioModelTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quendal/Audio/AudioPanel.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <memory>

namespace audiotest {

struct PageFixture : ModelFixture {
    std::shared_ptr<platform::defaults::MemoryDefaults> defaults =
        std::make_shared<platform::defaults::MemoryDefaults>();
    std::unique_ptr<quendalkit::FeatureStore> features;
    // One entry per builder call, in call order, so a section built twice appears twice.
    std::vector<std::string> sectionsAsked, sharesAsked;

    void SetUp() override {
        build();
        features = std::make_unique<quendalkit::FeatureStore>(defaults, platform::system::SimulatedSystem::demo());
        model->setActive(true, false);
        rt.runUntilIdle();
        // Activation may log calls of its own; clearing last leaves a test only what it causes
        // itself.
        log->clear();
    }
    void TearDown() override {
        model.reset();
        // Runs what is still queued once the model is gone, while the fixture's other members are
        // alive.
        rt.runUntilIdle();
    }

    // The root with the seams of the recipe pages answered by texts naming what was asked.
    viewkit::Element withSeams(viewkit::Element root) {
        // Both builders capture this, so the element must not be built after the fixture is
        // destroyed.
        seams::SectionControlsBuilder controls = [this](std::string id) {
            sectionsAsked.push_back(id);
            return viewkit::Text("controls " + id);
        };
        seams::ShareButtonBuilder share = [this](std::string section) {
            sharesAsked.push_back(section);
            return viewkit::Text("share " + section);
        };
        return std::move(root)
            .environment(seams::sectionControlsKey, controls)
            .environment(seams::shareButtonKey, share);
    }
    std::unique_ptr<viewkit::TestHost> page(viewkit::Element root = viewkit::make<AudioPanel>()) {
        auto h = std::make_unique<viewkit::TestHost>(rt, withSeams(std::move(root)), viewkit::Size{640, 3000});
        h->environmentObject(*model).environmentObject(*features);
        return h;
    }

    void devicesAre(std::vector<AudioDeviceInfo> list, std::optional<std::string> defaultOutput = std::nullopt) {
        system->list = std::move(list);
        // Leaving out the argument clears any default output set earlier.
        system->output = std::move(defaultOutput);
        model->refreshDevices();
        rt.runUntilIdle();
    }
    void change(const std::function<void(AudioSettings&)>& edit) {
        // Edits a copy of the current settings, so fields the edit leaves alone keep their values.
        AudioSettings s = model->settings();
        edit(s);
        model->setSettings(s);
        rt.runUntilIdle();
    }
    void engineSays(const OutputEngine::State& state) {
        output->callbacks.onState(state);
        rt.runUntilIdle();
    }
};

inline viewkit::RGBA colour(viewkit::Color c) { return c.resolve(viewkit::ColorScheme::light); }

} // namespace audiotest
