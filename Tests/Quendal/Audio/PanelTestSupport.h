#pragma once
// The audio pages in the headless test host over the model fixture: a desk with a built-in
// and a USB microphone, speakers and (unless taken away) the loaded virtual microphone.

#include "AudioModelTestSupport.h"

#include "AudioCore/MicChain.h"
#include "Platform/Defaults/UserDefaults.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <memory>

namespace audiotest {

namespace q = viewkit::q;

struct PanelFixture : ModelFixture {
    std::unique_ptr<viewkit::TestHost> host;
    // Audio and Microphone switched on, as the pages' engines expect.
    std::unique_ptr<quendalkit::FeatureStore> features = [] {
        auto f = std::make_unique<quendalkit::FeatureStore>(std::make_shared<platform::defaults::MemoryDefaults>(),
                                                            platform::system::SimulatedSystem::demo());
        f->setEnabled({quendalkit::Feature::audio, quendalkit::Feature::microphone});
        return f;
    }();

    static std::vector<AudioDeviceInfo> desk(bool withVirtualMic = true) {
        std::vector<AudioDeviceInfo> list = {
            device("builtin-mic", "Built-in Microphone", AudioTransport::builtIn, 1, 0),
            device("usb-mic", "USB Headset", AudioTransport::usb, 1, 2),
            device("spk", "Built-in Speakers", AudioTransport::builtIn, 0, 2),
        };
        if (withVirtualMic)
            list.push_back(device(std::string(QuendalMic::uid), "Norvane Mic", AudioTransport::virtualDevice, 2, 2));
        return list;
    }
    // Builds the model over `settings` and shows `page` with the model in its environment.
    void show(viewkit::Element page, const AudioSettings& settings = {}, bool withVirtualMic = true) {
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
        system->list = desk(withVirtualMic);
        system->input = "builtin-mic";
        seed(settings);
        build();
        model->startDevices();
        model->setActive(features->isEnabled(quendalkit::Feature::audio),
                         features->isEnabled(quendalkit::Feature::microphone));
        rt.runUntilIdle();
        host = std::make_unique<viewkit::TestHost>(rt, std::move(page), viewkit::Size{640, 1400});
        host->environmentObject(*model).environmentObject(*features);
        host->render();
    }
    void TearDown() override {
        host.reset();
        rt.runUntilIdle();
    }
};

} // namespace audiotest
