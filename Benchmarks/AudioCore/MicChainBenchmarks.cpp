// The microphone chain's IO cycle on 512-frame blocks at 48 kHz: mono mix, high-pass and
// equalizer, gate and compressor, two effects through the rack (a gain and a parametric band)
// and the write to the virtual microphone. Reported as a share of the 10.67 ms cycle. Aim: a
// small share of it, the chain's real-time work leaving the cycle nearly whole.
#include "AudioCore/MicChain.h"
#include "AudioCore/PluginRack.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Runtime/TestRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::size_t kFrames = 512;
constexpr double kMicRate = 48000;
constexpr double kMicBudgetSeconds = kFrames / kMicRate;

// An aggregate that exists only to carry the chain; the benchmark calls its cycle directly.
struct NoAggregates : audiocore::AggregateDevices {
    std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue&) override { return ObjectID{1}; }
    Status destroyAggregateDevice(ObjectID) override { return 0; }
    std::expected<IOProcID, Status> createIOProc(ObjectID, platform::audio::IOBlock) override { return IOProcID{1}; }
    Status destroyIOProc(ObjectID, IOProcID) override { return 0; }
    Status startDevice(ObjectID, IOProcID) override { return 0; }
    Status stopDevice(ObjectID, IOProcID) override { return 0; }
};

void BM_MicChainTwoEffects(benchmark::State& state) {
    runtime::TestRuntime rt;
    namespace d = platform::audiounits::demo;
    auto rack = audiocore::PluginRack::make(platform::audiounits::ComponentRegistry::demo());
    rack->apply({audiocore::PluginSlot("Gain", "Tallow Audio", d::effectType, d::gain, d::tallow),
                 audiocore::PluginSlot("Parametric Band", "Tallow Audio", d::effectType, d::band, d::tallow)},
                kMicRate);
    rt.runUntilIdle();
    if (!rack->hasSession()) {
        state.SkipWithError("the rack has no session");
        return;
    }
    audiocore::MicSettings settings;
    settings.enabled = true;
    settings.gate.enabled = true;
    settings.compressor.enabled = true;
    audiocore::AudioDeviceInfo source;
    source.uid = "mic";
    source.inputChannels = 1;
    auto chain = audiocore::MicChain::make(source, kMicRate, settings, rack, std::make_shared<NoAggregates>());
    if (!chain) {
        state.SkipWithError("no chain");
        return;
    }

    std::vector<float> in(kFrames), out(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i)
        in[i] = 0.2f * static_cast<float>(std::sin(2 * 3.141592653589793 * 220 * double(i) / kMicRate));
    platform::audio::AudioBuffer input{1, kFrames * 4, in.data()};
    platform::audio::AudioBuffer output{2, kFrames * 8, out.data()};
    for (auto _ : state) {
        (*chain)->cycle(std::span(&input, 1), std::span(&output, 1));
        benchmark::ClobberMemory();
    }
    using C = benchmark::Counter;
    state.counters["budget_pct"] = C(kMicBudgetSeconds / 100, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["ns_per_frame"] = C(kFrames * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
}
BENCHMARK(BM_MicChainTwoEffects);

} // namespace
