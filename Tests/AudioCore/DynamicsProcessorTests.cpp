#include "AudioCore/DynamicsProcessor.h"
#include "AudioCore/OutputDynamicsSettings.h"

#include "DSPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using audiocore::CompressorSettings;
using audiocore::DynamicsProcessor;
using audiocore::GateSettings;

namespace {

using dsptest::kRate;

double k(double ms) { return std::exp(-1.0 / (kRate * std::max(ms, 0.1) * 0.001)); }

CompressorSettings compressorOn(double thresholdDB = -20, double ratio = 3, double makeupDB = 3) {
    CompressorSettings c;
    c.enabled = true;
    c.thresholdDB = thresholdDB;
    c.ratio = ratio;
    c.makeupDB = makeupDB;
    return c;
}

GateSettings gateOn() {
    GateSettings g;
    g.enabled = true;
    return g;
}

} // namespace

TEST(DynamicsSettings, DefaultsLeaveEveryStageOff) {
    const GateSettings g;
    EXPECT_FALSE(g.enabled);
    EXPECT_EQ(g.thresholdDB, -55);
    EXPECT_EQ(g.attackMs, 3);
    EXPECT_EQ(g.releaseMs, 120);
    const CompressorSettings c;
    EXPECT_EQ(c, (CompressorSettings{false, -20, 3, 8, 150, 3}));
    const audiocore::OutputDynamicsSettings o;
    EXPECT_EQ(o.compressor, c);
    EXPECT_FALSE(o.limiterEnabled);
    EXPECT_EQ(o.ceilingDB, -1);
    EXPECT_EQ(o.limiterReleaseMs, 80);
    EXPECT_FALSE(o.isActive());
    EXPECT_TRUE((audiocore::OutputDynamicsSettings{c, true, -1, 80}).isActive());
    EXPECT_TRUE((audiocore::OutputDynamicsSettings{compressorOn(), false, -1, 80}).isActive());
}

TEST(DynamicsProcessor, BothStagesOffLeaveEveryBitAlone) {
    DynamicsProcessor dp(kRate);
    dp.update(GateSettings{}, CompressorSettings{});
    std::vector<float> in = dsptest::noise(1000, 4.0f, 1);
    in[3] = std::numeric_limits<float>::infinity();
    in[4] = -0.0f;
    std::vector<float> out = in;
    dp.process(out.data(), out.size());
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * 4), 0);
}

TEST(DynamicsProcessor, BelowThresholdOnlyMakeupAndSoftClipApply) {
    struct Case {
        double thresholdDB, ratio;
        float level;
    };
    // Ratio 0.5 acts as 1: no reduction even above the threshold.
    for (const Case c : {Case{-20, 3, 0.05f}, Case{0, 3, 0.8f}, Case{-40, 0.5, 0.6f}}) {
        SCOPED_TRACE(c.thresholdDB);
        DynamicsProcessor dp(kRate);
        dp.update(GateSettings{}, compressorOn(c.thresholdDB, c.ratio));
        std::vector<float> x(4800, c.level);
        dp.process(x.data(), x.size());
        const double m = std::pow(10.0, 3.0 / 20.0);
        const float want = dsptest::referenceSoftClip(static_cast<float>(c.level * m));
        EXPECT_EQ(x.front(), want);
        EXPECT_EQ(x.back(), want);
        EXPECT_LE(x.back(), 1.0f);
    }
}

TEST(DynamicsProcessor, TwelveDecibelsOverAtThreeToOneReducesByEight) {
    DynamicsProcessor dp(kRate);
    dp.update(GateSettings{}, compressorOn(-20, 3, 0));
    const float level = static_cast<float>(std::pow(10.0, -8.0 / 20.0)); // 12 dB over -20 dBFS
    std::vector<float> x(48000, level);
    dp.process(x.data(), x.size());
    EXPECT_NEAR(20 * std::log10(x.back() / level), -8.0, 1e-4);
}

TEST(DynamicsProcessor, GateClosesWithReleaseAndOpensWithAttack) {
    DynamicsProcessor dp(kRate);
    dp.update(gateOn(), CompressorSettings{});
    // A probe far below the -55 dBFS threshold reads as silence to the gate;
    // output over input shows the gate gain.
    const float probe = 1e-5f;
    std::vector<float> quiet(5760, probe); // 120 ms
    dp.process(quiet.data(), quiet.size());
    EXPECT_NEAR(quiet[0] / probe, k(120), 1e-6);
    EXPECT_NEAR(quiet.back() / probe, std::pow(k(120), 5760), 1e-4) << "one release time constant: 1/e";
    EXPECT_NEAR(quiet.back() / probe, std::exp(-1.0), 1e-4);

    // A signal at -40 dBFS lifts the detector over the threshold within a few
    // samples; from then on the gate opens with the 3 ms attack.
    std::vector<float> loud(480, 0.01f);
    dp.process(loud.data(), loud.size());
    const double closed = std::pow(k(120), 5760);
    // The probe held the detector at its own level; count the samples until
    // it reaches the threshold (the last of them is the first one open).
    int crossing = 0;
    for (double e = probe; e < std::pow(10.0, -55.0 / 20.0); ++crossing) e = (1 - k(3)) * 0.01 + k(3) * e;
    ASSERT_GT(crossing, 1);
    // Until then the gate keeps closing; from that sample on it opens as 1 - (1 - g) k^m.
    const double g = closed * std::pow(k(120), crossing - 1);
    for (int n : {0, 10, 144}) {
        const double want = 1 - (1 - g) * std::pow(k(3), n + 1);
        EXPECT_NEAR(loud[crossing - 1 + n] / 0.01, want, 1e-5) << n;
    }
    EXPECT_GT(loud.back() / 0.01f, 0.95f);
}

TEST(DynamicsProcessor, AttackOfZeroActsAsOneTenthMillisecond) {
    auto run = [](double attackMs) {
        DynamicsProcessor dp(kRate);
        GateSettings g = gateOn();
        g.attackMs = attackMs;
        CompressorSettings c = compressorOn();
        c.attackMs = attackMs;
        dp.update(g, c);
        std::vector<float> x = dsptest::noise(2000, 0.9f, 9);
        dp.process(x.data(), x.size());
        return x;
    };
    EXPECT_EQ(run(0), run(0.1));
    EXPECT_EQ(run(-5), run(0.1));
    EXPECT_NE(run(0.2), run(0.1));
}

TEST(DynamicsProcessor, NewSettingsKeepTheEnvelopes) {
    // Switching the compressor off and on again does not reset its envelope
    // in the microphone processor: the second loud block starts compressed.
    DynamicsProcessor dp(kRate);
    dp.update(GateSettings{}, compressorOn(-20, 4, 0));
    std::vector<float> loud(9600, 0.5f);
    dp.process(loud.data(), loud.size());
    dp.update(GateSettings{}, CompressorSettings{});
    std::vector<float> passthrough(100, 0.5f);
    dp.process(passthrough.data(), passthrough.size());
    EXPECT_EQ(passthrough[99], 0.5f);
    dp.update(GateSettings{}, compressorOn(-20, 4, 0));
    std::vector<float> again(1, 0.5f);
    dp.process(again.data(), 1);
    EXPECT_NEAR(again[0], loud.back(), 1e-6);
}
