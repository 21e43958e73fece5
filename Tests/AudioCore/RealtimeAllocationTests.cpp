// The IO path must not allocate or free. This binary replaces the global
// operator new and delete with counting versions, and every real-time call
// (equalizer hand-overs included) runs between two readings of the counters.
#include "AudioCore/AggregateDevices.h"
#include "AudioCore/CoreAudioSystem.h"
#include "AudioCore/DynamicsProcessor.h"
#include "AudioCore/EQProcessor.h"
#include "AudioCore/MicChain.h"
#include "AudioCore/PluginRack.h"
#include "AudioCore/StereoDynamics.h"
#include "AudioCore/TapChain.h"
#include "CMixerDSP/NorvaneMixer.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Both counters cover the whole process, so work done on any thread shows up in a reading.
std::atomic<long> gNews{0};
std::atomic<long> gDeletes{0};

// A request for zero bytes becomes one byte, because malloc(0) may return null and null must mean
// failure here. The count goes up before the attempt, so a failed allocation is counted as well.
void* countedAlloc(std::size_t n) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t n, std::align_val_t a) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    // posix_memalign rejects an alignment smaller than a pointer, so a request for 4 is raised to
    // 8 on a 64-bit platform.
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    void* p = nullptr;
    if (posix_memalign(&p, align, n == 0 ? 1 : n) == 0) return p;
    throw std::bad_alloc();
}

void countedFree(void* p) noexcept {
    // Deleting null releases nothing, so it is left out of the count.
    if (p == nullptr) return;
    gDeletes.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

// Counts what happens between construction and a reading.
class HeapActivity {
  public:
    // Keeps the counters' values at construction and reports differences, so several instances can
    // overlap without resetting one another.
    HeapActivity() : news_(gNews.load()), deletes_(gDeletes.load()) {}
    long news() const { return gNews.load() - news_; }
    long deletes() const { return gDeletes.load() - deletes_; }

  private:
    long news_, deletes_;
};

} // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // The nothrow form has to report failure as null. It is noexcept, so a bad_alloc leaving it
    // would end the program.
    try {
        return countedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return countedAlignedAlloc(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAlignedAlloc(n, a); }
// Plain, sized, aligned and nothrow deletes all end in countedFree, which works because memory
// from malloc and from posix_memalign is released by the same free.
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

// The zero counts expected by the other tests mean something only if the replaced operators are
// really in use. The inner braces destroy the vector before the readings, so its single buffer
// appears once in each counter.
TEST(RealtimeAllocation, TheCounterSeesAllocations) {
    HeapActivity heap;
    { std::vector<int> v(100, 1); }
    EXPECT_EQ(heap.news(), 1);
    EXPECT_EQ(heap.deletes(), 1);
}

TEST(RealtimeAllocation, EqualizerHandOversNeitherAllocateNorFree) {
    using audiocore::EQBand;
    using audiocore::EQProfile;
    audiocore::EQProcessor eq(48000);
    std::vector<float> l(512, 0.3f), r(512, -0.3f);

    // The order matters, since each entry is a change from the one before it: fewer sections, an
    // equal count, another filter kind, then bypass.
    const std::vector<EQProfile> profiles{
        EQProfile::presets()[4].second,                       // ten sections
        EQProfile::tenBand(std::vector<double>{3, 1, 2}, -3), // fewer sections: new state
        EQProfile::tenBand(std::vector<double>{4, 1, 2}, -3), // same count: memory kept
        EQProfile{true, 0, {EQBand{80, 0, 0.7, audiocore::BiquadCoefficients::Kind::highPass}}},
        EQProfile::flat(), // bypass
        EQProfile{false, 0, {}},
        EQProfile::presets()[5].second,
    };
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(i);
        HeapActivity control;
        eq.update(profiles[i]);
        EXPECT_GT(control.news(), 0) << "the cascade is built on the control thread";
        // The first update has no earlier cascade from this loop to release, so deletions are
        // expected from the second profile on.
        if (i >= 1) {
            EXPECT_GT(control.deletes(), 0) << "the cascade replaced earlier is released on the control thread";
        }

        // This reading starts after update() has returned, so the control thread's allocations
        // stay out of it. The first block meets the newly handed-over profile and the next two run
        // on with it.
        HeapActivity rt;
        for (int block = 0; block < 3; ++block) {
            eq.process(l.data(), r.data(), l.size());
            (void)eq.takePeak();
        }
        EXPECT_EQ(rt.news(), 0);
        EXPECT_EQ(rt.deletes(), 0);
    }
}

TEST(RealtimeAllocation, DynamicsNeitherAllocateNorFree) {
    audiocore::DynamicsProcessor mic(48000);
    audiocore::StereoDynamics out(48000);
    std::vector<float> l(512, 0.9f), r(512, -0.9f);
    audiocore::GateSettings gate;
    gate.enabled = true;
    audiocore::CompressorSettings comp;
    comp.enabled = true;
    audiocore::OutputDynamicsSettings dyn;
    dyn.compressor.enabled = true;
    dyn.limiterEnabled = true;

    // Unlike the equalizer test, this one counts the update() calls too, so handing over dynamics
    // settings must itself leave the heap alone.
    HeapActivity heap;
    mic.update(gate, comp);
    out.update(dyn);
    for (int block = 0; block < 4; ++block) {
        mic.process(l.data(), l.size());
        out.process(l.data(), r.data(), l.size());
        // Changing settings after the second block makes the last two run without the limiter and
        // with default gate settings, so a switch in mid-stream is measured as well.
        if (block == 1) {
            dyn.limiterEnabled = false;
            out.update(dyn);
            mic.update(audiocore::GateSettings{}, comp);
        }
    }
    EXPECT_EQ(heap.news(), 0);
    EXPECT_EQ(heap.deletes(), 0);
}

TEST(RealtimeAllocation, MixerCycleNeitherAllocatesNorFrees) {
    const std::vector<NorvaneTapStream> streams{{0, true, 1.0f}, {2, false, 0.5f}};
    NorvaneMixer* m = norvane_mixer_create(streams.data(), 2, 3, 960, true);
    ASSERT_NE(m, nullptr);
    std::vector<float> a(512, 0.2f), b(512, 0.2f), c(1024, 0.1f);
    // The list header is followed by its buffers in one piece of memory, so room for three more
    // buffers is reserved behind it. Placement new then builds the list there without allocating,
    // and the storage must outlive the list.
    std::vector<std::byte> storage(sizeof(NorvaneAudioBufferList) + 3 * sizeof(NorvaneAudioBuffer));
    auto* list = new (storage.data()) NorvaneAudioBufferList;
    list->numberBuffers = 3;
    // Sizes are in bytes: 512 mono floats take 2048, and 512 interleaved stereo frames take 4096.
    list->buffers[0] = NorvaneAudioBuffer{1, 2048, a.data()};
    list->buffers[1] = NorvaneAudioBuffer{1, 2048, b.data()};
    list->buffers[2] = NorvaneAudioBuffer{2, 4096, c.data()};
    std::vector<float> l(32768), r(32768);

    HeapActivity heap;
    for (int cycle = 0; cycle < 8; ++cycle) {
        // The gain alternates between 0.25 and 1.0, and the shared ceiling is 1.0 on cycles 0, 3
        // and 6 and 0.5 on the others, so the mixer keeps getting new targets. The fade-out starts
        // at cycle 6, which leaves two cycles to run through it.
        norvane_mixer_set_gain(m, 1, cycle % 2 ? 1.0f : 0.25f);
        norvane_mixer_set_shared_ceiling(m, cycle % 3 ? 0.5f : 1.0f);
        if (cycle == 6) norvane_mixer_fade_out(m);
        // The sum comes first because it returns the frame count that the later steps work on. The
        // input is measured before finish() gets the same buffers, and the output is measured
        // after the ceiling has been applied.
        const uint32_t frames = norvane_mixer_sum(m, list, l.data(), r.data(), 32768);
        const bool heard = norvane_mixer_measure(m, l.data(), r.data(), frames);
        norvane_mixer_finish(m, l.data(), r.data(), frames);
        norvane_mixer_apply_shared_ceiling(m, l.data(), r.data(), frames, 0.8f);
        if (heard) norvane_mixer_measure_output(m, l.data(), r.data(), frames);
        norvane_mixer_note_render(m, 1000u + static_cast<uint64_t>(cycle));
        (void)norvane_mixer_take_peak(m);
        (void)norvane_mixer_take_output_peak(m);
    }
    EXPECT_EQ(heap.news(), 0);
    EXPECT_EQ(heap.deletes(), 0);
    // Destroying the mixer comes after the readings, since releasing its memory would otherwise
    // count as a deletion.
    norvane_mixer_destroy(m);
}

namespace {
class HalfGain final : public audiocore::OutputEffects {
  public:
    // Works in place and needs no memory, so any heap activity in the chain test comes from
    // elsewhere.
    void process(float* left, float* right, std::size_t frames) noexcept override {
        for (std::size_t i = 0; i < frames; ++i) left[i] *= 0.5f, right[i] *= 0.5f;
    }
    void apply(std::vector<audiocore::PluginSlot>, double) override {}
};
} // namespace

TEST(RealtimeAllocation, OutputChainCycleNeitherAllocatesNorFrees) {
    namespace pa = platform::audio;
    runtime::TestRuntime rt;
    auto hw = pa::demo::makeDesk(pa::Clocking::manual);
    auto ws = platform::workspace::SimulatedWorkspace::make();
    auto placed = pa::demo::populateApps(*hw, *ws);
    audiocore::MixTapPlan plan;
    for (auto& a : placed.apps) plan.apps.push_back({a.app.bundleID, {a.process}});
    std::sort(plan.apps.begin(), plan.apps.end(), [](auto& x, auto& y) { return x.id < y.id; });
    audiocore::MixSettings mix;
    mix.set(pa::demo::musicID, 0.5, false, "Tunebox");
    audiocore::TapChain::Config c;
    c.hw = hw;
    c.deviceUID = std::string(pa::demo::builtInSpeakersUID);
    c.muted = true;
    c.plan = plan;
    c.mix = mix;
    c.reason = "test";
    // Effects, equalizer, compressor and limiter are all switched on, so the counted cycles pass
    // through each of these stages.
    c.effects = std::make_shared<HalfGain>();
    c.profile = audiocore::EQProfile::tenBand(std::vector<double>{3, 0, -2, 0, 4, 0, 0, -3, 0, 1}, -1);
    c.dynamics.compressor.enabled = true;
    c.dynamics.limiterEnabled = true;
    c.ownPID = placed.ownPID;
    auto chain = audiocore::TapChain::make(c);
    ASSERT_TRUE(chain) << chain.error().sentence();
    // The routing says how many input buffers the chain expects, so the test supplies that many
    // instead of assuming a layout.
    const std::uint32_t buffers = (*chain)->routing().inputBufferCount;
    std::vector<std::vector<float>> in(buffers, std::vector<float>(1024, 0.1f));
    std::vector<pa::AudioBuffer> input;
    // Each buffer holds 512 stereo frames of 8 bytes, which is 4096 bytes or the 1024 floats
    // allocated above.
    for (auto& b : in) input.push_back({2, 512 * 8, b.data()});
    std::vector<float> out(1024);
    std::vector<pa::AudioBuffer> output{{2, 512 * 8, out.data()}};
    const auto speakers = hw->deviceID(pa::demo::builtInSpeakersUID);
    hw->runCycles(speakers, 2); // buffers of the simulated server made before counting

    HeapActivity heap;
    for (int cycle = 0; cycle < 8; ++cycle) {
        (*chain)->render(input, output);
        // The new gain arrives after the fourth render, so the remaining four have to take it in.
        if (cycle == 3) norvane_mixer_set_gain((*chain)->mixer(), 1, 0.25f);
    }
    // The whole simulated cycle too: processes, taps, the aggregate device and the chain.
    hw->runCycles(speakers, 8);
    EXPECT_EQ(heap.news(), 0);
    EXPECT_EQ(heap.deletes(), 0);
    // Without this check, a chain that had rendered nothing would pass with zero counts.
    EXPECT_TRUE((*chain)->didRender());
}

namespace {

// Three working effects of the demo registry, loaded into a rack.
std::vector<audiocore::PluginSlot> threeEffects() {
    namespace d = platform::audiounits::demo;
    std::vector<audiocore::PluginSlot> slots;
    for (auto sub : {d::gain, d::band, d::delay})
        slots.emplace_back("fx", "Tallow Audio", d::effectType, sub, d::tallow);
    return slots;
}

} // namespace

TEST(RealtimeAllocation, RackRenderingNeitherAllocatesNorFrees) {
    runtime::TestRuntime rt;
    auto rack = audiocore::PluginRack::make(platform::audiounits::ComponentRegistry::demo());
    rack->apply(threeEffects(), 48000);
    // Loading finishes through queued work, so the runtime must be run until idle before the rack
    // has a session. The assertion that follows stops the test from measuring an empty rack.
    rt.runUntilIdle();
    ASSERT_TRUE(rack->hasSession());
    std::vector<float> l(10000, 0.25f), r(10000, -0.25f);
    HeapActivity heap;
    // The lengths go from a single frame to the full 10000 in the buffers, with 4096 and 4097 on
    // either side of a power of two. They also change from call to call, so a longer block follows
    // a shorter one.
    for (std::size_t frames : {512u, 10000u, 1u, 4096u, 4097u}) rack->process(l.data(), r.data(), frames);
    EXPECT_EQ(heap.news(), 0);
    EXPECT_EQ(heap.deletes(), 0);
}

TEST(RealtimeAllocation, MicrophoneChainCyclesNeitherAllocateNorFree) {
    runtime::TestRuntime rt;
    namespace pa = platform::audio;
    auto hw = std::make_shared<pa::SimulatedAudioHardware>();
    auto source = pa::DeviceSpec::inputDevice("mic", "Mic", pa::transport::usb, 2);
    pa::DeviceSpec vm;
    vm.uid = "QuendalMicDevice_UID";
    vm.name = "Norvane Mic";
    vm.input = {pa::StreamSpec{2}};
    vm.output = {pa::StreamSpec{2}};
    const auto sourceID = hw->addDevice(source);
    const auto vmID = hw->addDevice(vm);
    hw->setInputSignal(sourceID, pa::sineSignal(440, -12));
    auto system = audiocore::CoreAudioSystem::make(hw);
    const auto devices = system->devices();
    auto info = *std::find_if(devices.begin(), devices.end(),
                              [](const audiocore::AudioDeviceInfo& d) { return d.uid == "mic"; });

    auto rack = audiocore::PluginRack::make(platform::audiounits::ComponentRegistry::demo());
    rack->apply(threeEffects(), 48000);
    // The three effects must be loaded before the chain is made, or the counted cycles could run
    // without them.
    rt.runUntilIdle();
    audiocore::MicSettings settings;
    settings.enabled = true;
    settings.gate.enabled = true;
    settings.compressor.enabled = true;
    auto aggregates = std::make_shared<audiocore::BridgedAggregates>(hw);
    auto chain = audiocore::MicChain::make(info, 48000, settings, rack, aggregates);
    ASSERT_TRUE(chain);

    // Warm up once (the simulated devices size their buffers at their first cycle).
    hw->runCycles(sourceID, 1, 512);
    hw->runCycles(vmID, 1, 512);
    std::vector<float> in(1024, 0.1f), out(1024);
    // 1024 floats make 512 interleaved stereo frames, or 4096 bytes.
    pa::AudioBuffer input{2, 4096, in.data()};
    pa::AudioBuffer output{2, 4096, out.data()};

    long news = 0, deletes = 0, deviceNews = 0;
    for (int i = 0; i < 8; ++i) {
        // The update runs before either counter is opened, so what it allocates is not held
        // against the cycles that follow.
        if (i == 4) (*chain)->update(settings); // a hand-over in between, adopted without allocating
        {
            // The inner scope keeps the chain's own cycle apart from the device cycles below, so a
            // failure tells which of the two touched the heap.
            HeapActivity heap;
            (*chain)->cycle(std::span(&input, 1), std::span(&output, 1));
            (void)(*chain)->takePeaks();
            news += heap.news();
            deletes += heap.deletes();
        }
        // The whole path: the devices' cycles through the bridged aggregate into the chain.
        HeapActivity heap;
        hw->runCycles(sourceID, 1, 512);
        hw->runCycles(vmID, 1, 512);
        // Allocations and deletions are added into one figure, as both must be zero.
        deviceNews += heap.news() + heap.deletes();
    }
    EXPECT_EQ(news, 0);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(deviceNews, 0);
    // The output starts as zeros, so a non-zero sample shows that the chain passed signal. Index
    // 100 is the left channel of frame 50.
    EXPECT_GT(std::fabs(out[100]), 0.0f);
}
