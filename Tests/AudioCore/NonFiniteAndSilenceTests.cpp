// One NaN or infinite sample must not poison the chain: each stage starts afresh within a
// block and the limiter never passes a non-finite sample to the device. After the input goes
// silent the kept state settles to exact zero instead of cycling through subnormal values.

#include "AudioCore/DynamicsProcessor.h"
#include "AudioCore/EQProcessor.h"
#include "AudioCore/StereoDynamics.h"
#include "CMixerDSP/MixKernels.h"
#include "CMixerDSP/NorvaneMixer.h"
#include "DSPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace audiocore;

namespace {

using dsptest::kRate;
constexpr std::size_t kBlock = 512;

std::vector<float> sine(double freq, float amplitude, std::size_t n, std::size_t start = 0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * static_cast<double>(start + i) / kRate));
    return s;
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

float peakOf(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

const float kBadSamples[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};

EQProfile strongProfile() {
    using K = BiquadCoefficients::Kind;
    return EQProfile{true, -3, {EQBand{100, 9}, EQBand{1000, -6, 2}, EQBand{8000, 6, 0.7, K::highShelf}}};
}

OutputDynamicsSettings compAndLimiter() {
    OutputDynamicsSettings s;
    s.compressor.enabled = true;
    s.limiterEnabled = true;
    s.ceilingDB = -1;
    return s;
}

} // namespace

TEST(NonFinite, TheEqualizerRecoversAfterOneBadSample) {
    for (float bad : kBadSamples) {
        EQProcessor eq(kRate);
        eq.update(strongProfile());
        auto l = sine(440, 0.5f, kBlock), r = l;
        l[100] = bad;
        eq.process(l.data(), r.data(), kBlock);
        // The next blocks are clean again, and a same-size update does not copy bad state over.
        eq.update(strongProfile());
        for (std::size_t b = 1; b < 4; ++b) {
            auto l2 = sine(440, 0.5f, kBlock, b * kBlock), r2 = l2;
            eq.process(l2.data(), r2.data(), kBlock);
            EXPECT_TRUE(allFinite(l2)) << bad << " block " << b;
            EXPECT_TRUE(allFinite(r2)) << bad << " block " << b;
            EXPECT_GT(peakOf(l2), 0.1f) << bad << " block " << b;
        }
    }
}

TEST(NonFinite, TheOutputDynamicsNeverPassABadSampleAndKeepCompressing) {
    for (float bad : kBadSamples) {
        StereoDynamics dyn(kRate);
        dyn.update(compAndLimiter());
        auto l = sine(440, 0.9f, kBlock), r = l;
        l[10] = bad;
        r[300] = bad;
        dyn.process(l.data(), r.data(), kBlock);
        EXPECT_TRUE(allFinite(l)) << bad;
        EXPECT_TRUE(allFinite(r)) << bad;
        // Afterwards a loud sine is still held under the ceiling and is not silenced.
        for (std::size_t b = 1; b < 20; ++b) {
            auto l2 = sine(440, 0.9f, kBlock, b * kBlock), r2 = l2;
            dyn.process(l2.data(), r2.data(), kBlock);
            ASSERT_TRUE(allFinite(l2)) << bad;
            EXPECT_LE(peakOf(l2), static_cast<float>(std::pow(10.0, -1.0 / 20.0))) << bad;
            if (b > 10) {
                EXPECT_GT(peakOf(l2), 0.05f) << bad << " block " << b;
            }
        }
    }
}

TEST(NonFinite, TheMicrophoneGateOpensAgainAfterABadSample) {
    for (float bad : kBadSamples) {
        DynamicsProcessor dyn(kRate);
        GateSettings gate;
        gate.enabled = true;
        CompressorSettings comp;
        comp.enabled = true;
        dyn.update(gate, comp);
        auto s = sine(440, 0.5f, kBlock);
        s[5] = bad;
        dyn.process(s.data(), kBlock);
        EXPECT_TRUE(allFinite(s)) << bad;
        float later = 0;
        for (std::size_t b = 1; b < 40; ++b) {
            auto s2 = sine(440, 0.5f, kBlock, b * kBlock);
            dyn.process(s2.data(), kBlock);
            ASSERT_TRUE(allFinite(s2)) << bad;
            later = peakOf(s2);
        }
        EXPECT_GT(later, 0.1f) << bad; // the gate is open for a loud voice
    }
}

// With silence after a sound, every stage ends with exact zeros: nothing lingers as a
// subnormal value (which costs x86 processors dearly on every sample).
TEST(Silence, StateSettlesToExactZeroAfterTheInputGoesSilent) {
    EQProcessor eq(kRate);
    eq.update(strongProfile());
    StereoDynamics out(kRate);
    out.update(compAndLimiter());
    DynamicsProcessor mic(kRate);
    GateSettings gate;
    gate.enabled = true;
    CompressorSettings comp;
    comp.enabled = true;
    mic.update(gate, comp);

    auto l = sine(100, 0.8f, kBlock), r = l, m = l;
    eq.process(l.data(), r.data(), kBlock);
    out.process(l.data(), r.data(), kBlock);
    mic.process(m.data(), kBlock);
    // 120 s of silence.
    std::vector<float> sl(kBlock), sr(kBlock), sm(kBlock);
    bool subnormalSeen = false;
    for (std::size_t b = 0; b < static_cast<std::size_t>(120 * kRate / kBlock); ++b) {
        std::fill(sl.begin(), sl.end(), 0.0f);
        std::fill(sr.begin(), sr.end(), 0.0f);
        std::fill(sm.begin(), sm.end(), 0.0f);
        eq.process(sl.data(), sr.data(), kBlock);
        out.process(sl.data(), sr.data(), kBlock);
        mic.process(sm.data(), kBlock);
        if (b > 100) {
            for (std::size_t i = 0; i < kBlock; ++i)
                subnormalSeen |= std::fpclassify(sl[i]) == FP_SUBNORMAL || std::fpclassify(sr[i]) == FP_SUBNORMAL ||
                                 std::fpclassify(sm[i]) == FP_SUBNORMAL;
        }
    }
    EXPECT_FALSE(subnormalSeen);
    EXPECT_FALSE(eq.holdsSubnormalState());
    EXPECT_FALSE(out.holdsSubnormalState());
    EXPECT_FALSE(mic.holdsSubnormalState());
    for (std::size_t i = 0; i < kBlock; ++i) {
        EXPECT_EQ(sl[i], 0.0f);
        EXPECT_EQ(sr[i], 0.0f);
        EXPECT_EQ(sm[i], 0.0f);
    }
}

// The vector kernels are chosen when the mixer and the processors are made; the IO thread only
// runs them and never asks (a first-use choice there would be a guarded static on it).
TEST(Kernels, AreChosenAtConstructionNotOnTheIOThread) {
    StereoDynamics dyn(kRate);
    dyn.update(compAndLimiter());
    const NorvaneTapStream stream{0, false, 1.0f};
    NorvaneMixer* mixer = norvane_mixer_create(&stream, 1, 1, 64, false);
    ASSERT_NE(mixer, nullptr);
    std::vector<float> source(2 * kBlock, 0.25f);
    alignas(NorvaneAudioBufferList) unsigned char storage[sizeof(NorvaneAudioBufferList) + sizeof(NorvaneAudioBuffer)];
    auto* list = reinterpret_cast<NorvaneAudioBufferList*>(storage);
    list->numberBuffers = 1;
    list->buffers[0] = NorvaneAudioBuffer{2, static_cast<uint32_t>(source.size() * sizeof(float)), source.data()};

    std::uint64_t asked = 99;
    std::thread io([&] {
        std::vector<float> l(kBlock), r(kBlock);
        for (int cycle = 0; cycle < 4; ++cycle) {
            const uint32_t frames = norvane_mixer_sum(mixer, list, l.data(), r.data(), kBlock);
            dyn.process(l.data(), r.data(), frames);
        }
        asked = cmixerdsp::kernelChoicesOnThisThread();
    });
    io.join();
    EXPECT_EQ(asked, 0u);
    norvane_mixer_destroy(mixer);
}
