#pragma once
// The demo desk with its apps that play sound, under a test runtime: the simulated machine
// runs its IO cycles only when the test runs them, in step with virtual time.

#include "AudioCore/CoreAudioSystem.h"
#include "AudioCore/HAL.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

struct OutputWorld : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    std::shared_ptr<platform::audio::SimulatedAudioHardware> hw =
        platform::audio::demo::makeDesk(platform::audio::Clocking::manual);
    std::shared_ptr<platform::workspace::SimulatedWorkspace> ws = platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<audiocore::CoreAudioSystem> system = audiocore::CoreAudioSystem::make(hw);
    std::shared_ptr<platform::system::SimulatedSystem> os = platform::system::SimulatedSystem::demo();
    platform::audio::demo::PlacedApps placed = platform::audio::demo::populateApps(*hw, *ws);
    platform::audio::ObjectID speakers = hw->deviceID(platform::audio::demo::builtInSpeakersUID);

    OutputWorld() {
        // A hold device renders as soon as it starts.
        hw->setStartHook([this](platform::audio::ObjectID device) {
            auto uid =
                audiocore::HAL::string(device, platform::audio::sel::deviceUID, platform::audio::scope::global, *hw);
            if (!uid || !uid->starts_with("gg.varn.quendal.eq.hold.")) return;
            auto tracks = speakersOf(device);
            if (tracks != platform::audio::kUnknownObject) hw->runCycles(tracks, 1);
        });
    }
    // The main device an aggregate follows: the one whose UID its description named (the
    // speakers unless a test moved the output).
    platform::audio::ObjectID speakersOf(platform::audio::ObjectID) const { return holdDevice; }
    platform::audio::ObjectID holdDevice = hw->deviceID(platform::audio::demo::builtInSpeakersUID);

    // Advances virtual time by `ms`, running one 512-frame IO cycle of `device` per 512 frames.
    void play(double ms, platform::audio::ObjectID device = 0) {
        if (!device) device = speakers;
        const double step = 512.0 / 48000.0 * 1000.0;
        for (double t = 0; t + 1e-9 < ms; t += step) {
            rt.advance(runtime::milliseconds(std::min(step, ms - t)));
            hw->runCycles(device, 1);
        }
    }
    // Advances time without IO.
    void wait(double ms) { rt.advance(runtime::milliseconds(ms)); }

    // Amplitude in dBFS of a sine at `hz` in the left channel of what the device played over
    // the last `frames` frames (a whole number of cycles for the desk's tones at 48 kHz).
    double toneDB(double hz, std::size_t frames = 9600, platform::audio::ObjectID device = 0) const {
        if (!device) device = speakers;
        auto rec = hw->output(device);
        auto left = rec.channel(0);
        if (left.size() < frames) return -300;
        std::complex<double> acc = 0;
        const std::size_t start = left.size() - frames;
        for (std::size_t i = 0; i < frames; ++i)
            acc += double(left[start + i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rec.sampleRate);
        double amp = 2.0 * std::abs(acc) / double(frames);
        return 20 * std::log10(std::max(amp, 1e-15));
    }
};
