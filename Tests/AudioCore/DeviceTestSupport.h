/*
 * Gives each test its own fake audio hardware and a CoreAudioSystem on top of it, so devices can
 * come and go by uid while the test runs.
 */
#pragma once
// A simulated machine under a test runtime, with the audio system over it.

#include "AudioCore/CoreAudioSystem.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <memory>

struct SimulatedDesk : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    std::shared_ptr<platform::audio::SimulatedAudioHardware> hw =
        std::make_shared<platform::audio::SimulatedAudioHardware>();
    // Members are built in declaration order, so hw must stay above this line; on teardown this
    // reference is released before those to hw and rt.
    std::shared_ptr<audiocore::CoreAudioSystem> system = audiocore::CoreAudioSystem::make(hw);

    platform::audio::ObjectID plug(const platform::audio::DeviceSpec& spec) { return hw->addDevice(spec); }
    platform::audio::ObjectID id(std::string_view uid) const { return hw->deviceID(uid); }
    bool unplug(std::string_view uid) { return hw->removeDevice(hw->deviceID(uid)); }

    static platform::audio::DeviceSpec output(std::string uid, std::uint32_t channels = 2) {
        return platform::audio::DeviceSpec::outputDevice(uid, uid + " name", platform::audio::transport::usb, channels);
    }
    static platform::audio::DeviceSpec input(std::string uid, std::uint32_t channels = 1) {
        return platform::audio::DeviceSpec::inputDevice(uid, uid + " name", platform::audio::transport::usb, channels);
    }
};

// The label of the queue running the current work.
inline std::string currentQueueLabel() {
    // Null when no executor is running, which gives an empty label.
    auto* e = runtime::detail::runningExecutor();
    return e ? e->label() : "";
}
