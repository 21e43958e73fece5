// Throughput of the output chain's real-time stages, in ns per frame, on
// 512-frame blocks at 48 kHz (a 10.67 ms IO cycle). Aim: each stage a small share of that
// cycle (budget_percent), as all of them and the mix share it on the real-time thread.
//
// The signal is QUENDAL_BENCH_SIGNAL (raw float32 stereo interleaved, as
// compare_sox.sh writes it) when set, else noise made here. Each iteration
// copies the next block of the signal's first half second into the working
// buffers and runs the stage in place; the copy is counted in the figures. A
// half second stays in the core's cache, as the mixer's scratch buffers do in
// the IO cycle, so the figures are the DSP's and not the memory's.
#include "AudioCore/DynamicsProcessor.h"
#include "AudioCore/EQProcessor.h"
#include "AudioCore/PluginRack.h"
#include "AudioCore/PluginRackEffects.h"
#include "AudioCore/StereoDynamics.h"
#include "AudioCore/TapChain.h"
#include "CMixerDSP/NorvaneMixer.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/AudioUnits/DemoEffects.h"
#include "Runtime/TestRuntime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kBlock = 512;
constexpr double kRate = 48000;
constexpr double kBudgetSeconds = kBlock / kRate;
constexpr std::size_t kWindow = 24000; // half a second

struct Signal {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};

const Signal& signal() {
    static const Signal s = [] {
        Signal sig;
        if (const char* path = std::getenv("QUENDAL_BENCH_SIGNAL"); path && *path) {
            std::ifstream in(path, std::ios::binary);
            float pair[2];
            while (sig.left.size() < kWindow && in.read(reinterpret_cast<char*>(pair), sizeof pair)) {
                sig.left.push_back(pair[0]);
                sig.right.push_back(pair[1]);
            }
        }
        if (sig.frames() < 4 * kBlock) {
            // Noise around -15 dBFS with a falling spectrum.
            std::mt19937 rng(1);
            std::normal_distribution<float> n(0.0f, 0.25f);
            sig.left.assign(kWindow, 0.0f);
            sig.right.assign(kWindow, 0.0f);
            float ql = 0, qr = 0;
            for (std::size_t i = 0; i < sig.left.size(); ++i) {
                ql = 0.7f * ql + 0.3f * n(rng);
                qr = 0.7f * qr + 0.3f * n(rng);
                sig.left[i] = 1.6f * ql;
                sig.right[i] = 1.6f * qr;
            }
        }
        return sig;
    }();
    return s;
}

// Walks the signal block by block, wrapping at the end.
class BlockSource {
  public:
    explicit BlockSource(std::size_t offset = 0) : at_(offset % (signal().frames() - kBlock)) {}
    void next(float* l, float* r) {
        const Signal& s = signal();
        if (at_ + kBlock > s.frames()) at_ = 0;
        std::memcpy(l, s.left.data() + at_, kBlock * sizeof(float));
        std::memcpy(r, s.right.data() + at_, kBlock * sizeof(float));
        at_ += kBlock;
    }

  private:
    std::size_t at_;
};

// The ten bands compare_sox.sh gives sox: the ten-band frequencies, Q 1.41.
audiocore::EQProfile tenBands() {
    const std::vector<double> gains{5, 4, 2, 1, -1, -0.5, 1, 2, 4, 5};
    return audiocore::EQProfile::tenBand(gains, -5);
}

audiocore::OutputDynamicsSettings compressorAndLimiter() {
    audiocore::OutputDynamicsSettings s;
    s.compressor.enabled = true; // -20 dBFS, 3:1, 8 ms / 150 ms, +3 dB
    s.limiterEnabled = true;     // -1 dBFS, 80 ms
    return s;
}

void reportPerFrame(benchmark::State& state, double framesPerIteration) {
    using C = benchmark::Counter;
    state.counters["ns_per_frame"] = C(framesPerIteration * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * framesPerIteration));
}

// Summing mixer: N sources (alternately planar pairs and interleaved buffers)
// into the two scratch buffers, steady gains.
struct MixerRig {
    std::vector<std::vector<float>> buffers;
    std::vector<std::byte> listStorage;
    NorvaneAudioBufferList* list = nullptr;
    NorvaneMixer* mixer = nullptr;
    std::vector<float> left = std::vector<float>(32768), right = std::vector<float>(32768);

    explicit MixerRig(int sources) {
        std::vector<NorvaneTapStream> streams;
        std::vector<std::pair<uint32_t, bool>> layout; // channels per buffer
        for (int s = 0; s < sources; ++s) {
            const bool planar = s % 2 == 0;
            streams.push_back({static_cast<uint32_t>(layout.size()), planar, 0.5f + 0.01f * s});
            if (planar) {
                layout.push_back({1, true});
                layout.push_back({1, true});
            } else {
                layout.push_back({2, false});
            }
        }
        listStorage.resize(sizeof(NorvaneAudioBufferList) + layout.size() * sizeof(NorvaneAudioBuffer));
        list = new (listStorage.data()) NorvaneAudioBufferList;
        list->numberBuffers = static_cast<uint32_t>(layout.size());
        const Signal& sig = signal();
        for (std::size_t b = 0; b < layout.size(); ++b) {
            const uint32_t ch = layout[b].first;
            std::vector<float> data(kBlock * ch);
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = sig.left[(b * 977 + i) % sig.frames()];
            buffers.push_back(std::move(data));
            list->buffers[b] =
                NorvaneAudioBuffer{ch, static_cast<uint32_t>(kBlock * ch * sizeof(float)), buffers.back().data()};
        }
        mixer = norvane_mixer_create(streams.data(), static_cast<uint32_t>(streams.size()), list->numberBuffers, 960,
                                     false);
    }
    ~MixerRig() { norvane_mixer_destroy(mixer); }
    MixerRig(const MixerRig&) = delete;
    MixerRig& operator=(const MixerRig&) = delete;
};

void BM_Mixer(benchmark::State& state) {
    MixerRig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const uint32_t frames = norvane_mixer_sum(rig.mixer, rig.list, rig.left.data(), rig.right.data(), 32768);
        benchmark::DoNotOptimize(frames);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
}
BENCHMARK(BM_Mixer)->ArgName("sources")->Arg(1)->Arg(8)->Arg(32);

void BM_Equalizer10Band(benchmark::State& state) {
    audiocore::EQProcessor eq(kRate);
    eq.update(tenBands());
    BlockSource src;
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        src.next(l.data(), r.data());
        eq.process(l.data(), r.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
}
BENCHMARK(BM_Equalizer10Band);

void BM_CompressorLimiter(benchmark::State& state) {
    audiocore::StereoDynamics dyn(kRate);
    dyn.update(compressorAndLimiter());
    BlockSource src;
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        src.next(l.data(), r.data());
        dyn.process(l.data(), r.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
}
BENCHMARK(BM_CompressorLimiter);

// The effect rack with the two effects compare_sox.sh gives sox after the equalizer, run by the
// platform's render engine as in the app: the demo parametric band at 30 Hz, Q 0.707, -6 dB
// (sox `equalizer 30 0.707q -6`) and the demo gain at -3 dB (sox `vol -3dB`).
struct BenchRack {
    runtime::TestRuntime rt;
    std::shared_ptr<audiocore::PluginRack> rack =
        audiocore::PluginRack::make(platform::audiounits::ComponentRegistry::demo());
    BenchRack() {
        namespace d = platform::audiounits::demo;
        audiocore::PluginSlot band("Parametric Band", "Tallow Audio", d::effectType, d::band, d::tallow);
        audiocore::PluginSlot gain("Gain", "Tallow Audio", d::effectType, d::gain, d::tallow);
        rack->apply({band, gain}, kRate);
        rt.runUntilIdle();
        if (auto u = rack->unit(band.id)) {
            u->setParameter(d::bandParam::frequency, 30);
            u->setParameter(d::bandParam::q, 0.707f);
            u->setParameter(d::bandParam::gainDB, -6);
        }
        if (auto u = rack->unit(gain.id)) u->setParameter(d::gainParam::gainDB, -3);
    }
    bool ready() const { return rack->hasSession(); }
};

// One IO cycle of the output chain's stages as the tap chain runs them: sum 16 sources,
// meter, equalizer, the two effects through the plugin rack, dynamics, master gain, shared
// ceiling, output meter.
void BM_WholeChain(benchmark::State& state) {
    BenchRack effects;
    if (!effects.ready()) {
        state.SkipWithError("the rack has no session");
        return;
    }
    MixerRig rig(16);
    audiocore::EQProcessor eq(kRate);
    eq.update(tenBands());
    audiocore::StereoDynamics dyn(kRate);
    dyn.update(compressorAndLimiter());
    norvane_mixer_set_shared_ceiling(rig.mixer, 0.7f);
    for (auto _ : state) {
        float* l = rig.left.data();
        float* r = rig.right.data();
        const uint32_t frames = norvane_mixer_sum(rig.mixer, rig.list, l, r, 32768);
        const bool heard = norvane_mixer_measure(rig.mixer, l, r, frames);
        eq.process(l, r, frames);
        effects.rack->process(l, r, frames);
        dyn.process(l, r, frames);
        norvane_mixer_finish(rig.mixer, l, r, frames);
        norvane_mixer_apply_shared_ceiling(rig.mixer, l, r, frames, 1.0f);
        if (heard) norvane_mixer_measure_output(rig.mixer, l, r, frames);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
    using C = benchmark::Counter;
    state.counters["budget_percent"] = C(kBudgetSeconds / 100.0, C::kIsIterationInvariantRate | C::kInvert);
}
BENCHMARK(BM_WholeChain);

// The stages that keep state (equalizer, output dynamics, the microphone's gate and
// compressor) on noise, and on silence after 120 s of silence that followed a sound. On silence
// the cost per block must stay within 1.2 times the cost on noise: state decaying toward zero
// must not settle into subnormal values, which x86 processors handle slowly.
void BM_StatefulStages(benchmark::State& state) {
    const bool silent = state.range(0) == 1;
    audiocore::EQProcessor eq(kRate);
    eq.update(tenBands());
    audiocore::StereoDynamics dyn(kRate);
    dyn.update(compressorAndLimiter());
    audiocore::DynamicsProcessor mic(kRate);
    audiocore::GateSettings gate;
    gate.enabled = true;
    audiocore::CompressorSettings comp;
    comp.enabled = true;
    mic.update(gate, comp);
    BlockSource src;
    std::vector<float> l(kBlock), r(kBlock), m(kBlock);
    auto run = [&] {
        eq.process(l.data(), r.data(), kBlock);
        dyn.process(l.data(), r.data(), kBlock);
        mic.process(m.data(), kBlock);
    };
    if (silent) {
        src.next(l.data(), r.data());
        std::memcpy(m.data(), l.data(), kBlock * sizeof(float));
        run();
        for (std::size_t b = 0; b < static_cast<std::size_t>(120 * kRate / kBlock); ++b) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            std::fill(m.begin(), m.end(), 0.0f);
            run();
        }
    }
    for (auto _ : state) {
        if (silent) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            std::fill(m.begin(), m.end(), 0.0f);
        } else {
            src.next(l.data(), r.data());
            std::memcpy(m.data(), l.data(), kBlock * sizeof(float));
        }
        run();
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
}
BENCHMARK(BM_StatefulStages)->ArgName("silent_after_120s")->Arg(0)->Arg(1);
// One IO cycle of the real tap chain (TapChain's IO procedure) over a routing of 16 app taps
// and the rest tap on the simulated desk: sum, meter, 10-band equalizer, the two effects
// through the plugin rack, compressor and limiter, master stage, the check for non-finite
// samples, output meter, and the interleaved write to the device's output buffer.
void BM_OutputChain16Apps(benchmark::State& state) {
    namespace pa = platform::audio;
    BenchRack effects;
    if (!effects.ready()) {
        state.SkipWithError("the rack has no session");
        return;
    }
    auto hw = pa::demo::makeDesk(pa::Clocking::manual);
    audiocore::MixTapPlan plan;
    audiocore::MixSettings mix;
    for (int i = 0; i < 16; ++i) {
        std::string id = "com.bench.app" + std::to_string(10 + i);
        auto process = hw->addProcess({1000 + i, id, nullptr, std::nullopt, true});
        plan.apps.push_back({id, {process}});
        mix.set(id, 0.3 + 0.04 * i, false, id);
    }
    audiocore::TapChain::Config c;
    c.hw = hw;
    c.deviceUID = std::string(pa::demo::builtInSpeakersUID);
    c.muted = true;
    c.plan = plan;
    c.mix = mix;
    c.reason = "benchmark";
    c.sampleRate = kRate;
    c.effects = std::make_shared<audiocore::PluginRackEffects>(effects.rack);
    c.profile = tenBands();
    c.dynamics = compressorAndLimiter();
    auto chain = audiocore::TapChain::make(c);
    if (!chain) {
        state.SkipWithError(chain.error().sentence().c_str());
        return;
    }
    const auto& streams = (*chain)->routing().streams;
    std::vector<std::vector<float>> data;
    std::vector<pa::AudioBuffer> input;
    const Signal& sig = signal();
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const int buffers = streams[s].planar ? 2 : 1;
        const std::uint32_t ch = streams[s].planar ? 1 : 2;
        for (int b = 0; b < buffers; ++b) {
            std::vector<float> d(kBlock * ch);
            for (std::size_t i = 0; i < d.size(); ++i) d[i] = sig.left[(s * 977 + b * 131 + i) % sig.frames()] / 16;
            data.push_back(std::move(d));
            input.push_back({ch, static_cast<std::uint32_t>(kBlock * ch * sizeof(float)), data.back().data()});
        }
    }
    std::vector<float> out(kBlock * 2);
    std::vector<pa::AudioBuffer> output{{2, static_cast<std::uint32_t>(out.size() * sizeof(float)), out.data()}};
    for (auto _ : state) {
        (*chain)->render(input, output);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kBlock);
    using C = benchmark::Counter;
    state.counters["budget_percent"] = C(kBudgetSeconds / 100.0, C::kIsIterationInvariantRate | C::kInvert);
    chain->reset();
}
BENCHMARK(BM_OutputChain16Apps);

} // namespace

BENCHMARK_MAIN();
