#pragma once
// The demo desk's built-in speakers in a whole-app test: their IO cycles run in step with
// virtual time, as they do on the desk, and the level of a tone in what they played is measured.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "AudioCore/HAL.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

namespace shelltest {

struct DeskSpeakers {
    runtime::TestRuntime& rt;
    platform::audio::SimulatedAudioHardware& hw;
    // The output engine's hold device renders as soon as it starts, as a running device does.
    static void renderWhenTheHoldDeviceStarts(platform::audio::SimulatedAudioHardware& hw) {
        namespace pa = platform::audio;
        hw.setStartHook([&hw](pa::ObjectID device) {
            auto uid = audiocore::HAL::string(device, pa::sel::deviceUID, pa::scope::global, hw);
            if (uid && uid->starts_with("gg.varn.quendal.eq.hold."))
                hw.runCycles(hw.deviceID(pa::demo::builtInSpeakersUID), 1);
        });
    }
    platform::audio::ObjectID device() const { return hw.deviceID(platform::audio::demo::builtInSpeakersUID); }
    void play(double ms) {
        const double step = 512.0 / 48000.0 * 1000.0;
        for (double t = 0; t + 1e-9 < ms; t += step) {
            rt.advance(runtime::milliseconds(std::min(step, ms - t)));
            hw.runCycles(device(), 1);
        }
    }
    // The level in dBFS of a sine at `hz` in the left channel over the last 9,600 frames.
    double toneDB(double hz) const {
        auto rec = hw.output(device());
        auto left = rec.channel(0);
        const std::size_t frames = 9600;
        if (left.size() < frames) return -300;
        std::complex<double> acc = 0;
        const std::size_t start = left.size() - frames;
        for (std::size_t i = 0; i < frames; ++i)
            acc += double(left[start + i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rec.sampleRate);
        return 20 * std::log10(std::max(2.0 * std::abs(acc) / double(frames), 1e-15));
    }
};

} // namespace shelltest
