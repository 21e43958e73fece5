/*
 * Tests the stereo compressor and limiter by handing settings over with update() and then running
 * process() on buffers in place. Results are held against the ceiling, against closed-form gains,
 * and against a second implementation that works frame by frame. Gain and envelope carry over from
 * one process() call to the next, so tests that need a known start build a new processor.
 */
#include "AudioCore/StereoDynamics.h"

#include "DSPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using audiocore::CompressorSettings;
using audiocore::OutputDynamicsSettings;
using audiocore::StereoDynamics;

namespace {

using dsptest::kRate;

// Threshold, ratio and times keep the defaults of the settings type, and several expected figures
// below depend on them.
OutputDynamicsSettings settings(bool comp, bool lim, double ceilingDB = -1, double makeupDB = 3) {
    OutputDynamicsSettings s;
    s.compressor.enabled = comp;
    s.compressor.makeupDB = makeupDB;
    s.limiterEnabled = lim;
    s.ceilingDB = ceilingDB;
    return s;
}

struct Signal {
    std::string name;
    std::vector<float> l, r;
};

std::vector<Signal> hardSignals() {
    const std::size_t n = 48000;
    std::vector<Signal> out;

    // Exponential sine sweep 20 Hz .. 20 kHz, well over full scale, channels out of phase.
    Signal sweep{"sweep", std::vector<float>(n), std::vector<float>(n)};
    const double t = n / kRate, ratio = std::log(20000.0 / 20.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = i / kRate;
        // The phase is the integral of a frequency that grows exponentially, 20 * exp(time / t *
        // ratio). It starts at 20 Hz and reaches 20 * 1000 = 20 kHz at the end.
        const double phase = 2 * std::numbers::pi * 20.0 * t / ratio * (std::exp(time / t * ratio) - 1);
        sweep.l[i] = static_cast<float>(3.0 * std::sin(phase));
        sweep.r[i] = static_cast<float>(-1.5 * std::sin(phase + 0.3));
    }
    out.push_back(std::move(sweep));

    // Isolated impulses of rising height over a quiet bed, on one channel or both.
    Signal impulses{"impulses", std::vector<float>(n, 0.05f), std::vector<float>(n, -0.05f)};
    float height = 0.5f;
    // Starting at 100 in steps of 997 gives 49 impulses, the last about 147,000 high. Here i / 997
    // is the impulse's number, so even ones strike both channels at once with opposite signs and
    // odd ones strike the left alone. The right channel gets another one sample later, while the
    // limiter is already reducing.
    for (std::size_t i = 100; i < n; i += 997, height *= 1.3f) {
        impulses.l[i] = height;
        if ((i / 997) % 2 == 0) impulses.r[i] = -height;
        if (i + 1 < n) impulses.r[i + 1] = height * 0.7f;
    }
    out.push_back(std::move(impulses));

    out.push_back({"full-scale noise", dsptest::noise(n, 1.0f, 21), dsptest::noise(n, 1.0f, 22)});
    out.push_back({"noise far over full scale", dsptest::noise(n, 16.0f, 23), dsptest::noise(n, 16.0f, 24)});
    return out;
}

} // namespace

TEST(StereoDynamics, BothStagesOffLeaveEveryBitAlone) {
    StereoDynamics sd(kRate);
    sd.update(OutputDynamicsSettings{});
    auto l = dsptest::noise(1000, 3.0f, 1), r = dsptest::noise(1000, 3.0f, 2);
    const auto l0 = l, r0 = r;
    sd.process(l.data(), r.data(), l.size());
    // Comparing bytes is stricter than comparing floats, which would take -0 and +0 as equal.
    // Noise up to three times full scale would also reveal a leftover clamp.
    EXPECT_EQ(std::memcmp(l.data(), l0.data(), l.size() * 4), 0);
    EXPECT_EQ(std::memcmp(r.data(), r0.data(), r.size() * 4), 0);
}

TEST(StereoDynamics, LimiterNeverExceedsItsCeiling) {
    const auto signals = hardSignals();
    // -0.1 dBFS is a ceiling whose float32 rounding lies above it.
    for (double ceilingDB : {-1.0, -0.1, -0.3, 0.0, -6.0, -20.0}) {
        for (bool comp : {false, true}) {
            for (const auto& sig : signals) {
                SCOPED_TRACE(sig.name + ", ceiling " + std::to_string(ceilingDB) + (comp ? ", compressor +12 dB" : ""));
                StereoDynamics sd(kRate);
                sd.update(settings(comp, true, ceilingDB, 12));
                auto l = sig.l, r = sig.r;
                // Blocks of 512 leave a last one of 384 samples, and the limiter's gain must carry
                // across each boundary.
                for (std::size_t at = 0; at < l.size(); at += 512) {
                    const std::size_t n = std::min<std::size_t>(512, l.size() - at);
                    sd.process(l.data() + at, r.data() + at, n);
                }
                // The ceiling stays in double precision, so an output float rounded up past it by
                // a single step fails the test.
                const double ceiling = std::pow(10.0, ceilingDB / 20.0);
                double worst = 0;
                for (std::size_t i = 0; i < l.size(); ++i) {
                    worst =
                        std::max({worst, std::fabs(static_cast<double>(l[i])), std::fabs(static_cast<double>(r[i]))});
                }
                EXPECT_LE(worst, ceiling);
                // Staying under the ceiling would be easy for silence, so the peak must also come
                // within 1 percent of it, about 0.09 dB.
                EXPECT_GT(worst, ceiling * 0.99) << "the limiter should reach its ceiling on these signals";
            }
        }
    }
}

TEST(StereoDynamics, LimiterHoldsFromTheFirstSampleAndRecoversWithRelease) {
    StereoDynamics sd(kRate);
    sd.update(settings(false, true));
    const double c = std::pow(10.0, -1.0 / 20.0);
    auto l = dsptest::sine(4800, 1000, 1.0, kRate), r = l;
    l[0] = 1.0f;                // a full-scale first sample
    l.back() = r.back() = 1.0f; // and last: the gain ends at exactly c / 1.0
    sd.process(l.data(), r.data(), l.size());
    EXPECT_LE(l[0], c);
    for (float v : l) ASSERT_LE(std::fabs(v), c);

    // Afterwards a quiet tone shows the gain rising back with the 80 ms release.
    std::vector<float> ql(7680, 0.1f), qr(7680, 0.1f);
    sd.process(ql.data(), qr.data(), ql.size());
    // Once the input is quiet the target gain is 1, and each sample shrinks the remaining distance
    // by the factor kL. The first quiet sample already takes one step, hence n + 1. From 0.891,
    // after 3840 samples (80 ms at 48 kHz) the gain is about 1 - 0.109 * 0.368 = 0.96.
    const double kL = std::exp(-1.0 / (kRate * 0.080));
    const double start = c;
    for (std::size_t n : {0u, 1000u, 3840u, 7679u}) {
        const double want = 1 - (1 - start) * std::pow(kL, n + 1);
        EXPECT_NEAR(ql[n] / 0.1f, want, 2e-4) << n;
    }
}

TEST(StereoDynamics, LinkedCompressorReducesTwelveOverByEight) {
    StereoDynamics sd(kRate);
    sd.update(settings(true, false, -1, 0));
    // At -8 dB the left channel is 12 dB over a -20 dB threshold, and a 3:1 ratio removes two
    // thirds of that, 8 dB. The right, at about -20 dB, would hardly be touched by a detector of
    // its own. Reading the last sample gives the envelope time to settle.
    const float level = static_cast<float>(std::pow(10.0, -8.0 / 20.0));
    // Only the left channel is loud; the right follows it, so the image stays put.
    std::vector<float> l(48000, level), r(48000, level * 0.25f);
    sd.process(l.data(), r.data(), l.size());
    EXPECT_NEAR(20 * std::log10(l.back() / level), -8.0, 1e-4);
    EXPECT_NEAR(20 * std::log10(r.back() / (level * 0.25f)), -8.0, 1e-4);
}

TEST(StereoDynamics, CompressorBelowThresholdAppliesMakeup) {
    StereoDynamics sd(kRate);
    sd.update(settings(true, false));
    std::vector<float> l(1000, 0.05f), r(1000, -0.02f);
    sd.process(l.data(), r.data(), l.size());
    const double m = std::pow(10.0, 3.0 / 20.0);
    // Equality is exact because the gain is expected to be applied in double precision and rounded
    // to float once.
    EXPECT_EQ(l.back(), static_cast<float>(m * 0.05f));
    EXPECT_EQ(r.back(), static_cast<float>(m * -0.02f));
}

TEST(StereoDynamics, StagesSwitchedOffAndOnStartClean) {
    const auto loudL = dsptest::noise(4800, 1.5f, 5), loudR = dsptest::noise(4800, 1.5f, 6);
    StereoDynamics used(kRate);
    used.update(settings(true, true));
    auto l = loudL, r = loudR;
    used.process(l.data(), r.data(), l.size());

    used.update(settings(false, false));
    // Settings take effect in process(), so a short pass with both stages off is needed to clear
    // the envelope and gain. One buffer can serve as both channels because this pass leaves
    // samples unchanged.
    std::vector<float> idle(64, 0.5f);
    used.process(idle.data(), idle.data(), idle.size());

    used.update(settings(true, true));
    StereoDynamics fresh(kRate);
    fresh.update(settings(true, true));
    auto a = loudL, b = loudR, c = loudL, d = loudR;
    used.process(a.data(), b.data(), a.size());
    fresh.process(c.data(), d.data(), c.size());
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

TEST(StereoDynamics, OnlyTheNewestPendingSettingsAreAdopted) {
    StereoDynamics sd(kRate);
    sd.update(settings(true, false, -1, 12));
    // No process() call comes between the two updates, so the second must replace the first
    // entirely: 0.9 is limited to 0.501 with no trace of the 12 dB makeup.
    sd.update(settings(false, true, -6));
    std::vector<float> l(10, 0.9f), r(10, 0.0f);
    sd.process(l.data(), r.data(), l.size());
    EXPECT_LE(l[0], std::pow(10.0, -6.0 / 20.0));
    EXPECT_NEAR(l[0], std::pow(10.0, -6.0 / 20.0), 1e-6);
}

namespace {

// The output dynamics written frame by frame from their rules, for checking
// the chunked form.
struct ReferenceDynamics {
    OutputDynamicsSettings s;
    double cEnv = 0, limGain = 1;

    void process(float* left, float* right, std::size_t frames) {
        // With both stages off the state returns to its starting values, so a later switch-on
        // begins without old gain reduction.
        if (!s.compressor.enabled && !s.limiterEnabled) {
            cEnv = 0;
            limGain = 1;
            return;
        }
        // Turns a time constant into a per-sample smoothing factor: 2 ms at 48 kHz spans 96
        // samples and gives exp(-1/96), about 0.99. The floor of 0.1 ms keeps a zero time from
        // dividing by zero.
        auto coef = [](double ms) { return std::exp(-1.0 / (kRate * std::max(ms, 0.1) * 0.001)); };
        const double kA = coef(s.compressor.attackMs), kR = coef(s.compressor.releaseMs), kL = coef(s.limiterReleaseMs);
        const double m = s.compressor.enabled ? std::pow(10.0, s.compressor.makeupDB / 20) : 1.0;
        const double c = std::pow(10.0, s.ceilingDB / 20);
        // The share of the overshoot that is removed: ratio 4 gives 0.75, so 12 dB over loses 9
        // dB. Ratios below 1 count as 1 and remove nothing.
        const double slope = 1 - 1 / std::max(s.compressor.ratio, 1.0);
        for (std::size_t i = 0; i < frames; ++i) {
            double l = left[i], r = right[i];
            if (s.compressor.enabled) {
                // The louder channel drives a single gain for both, which keeps their balance.
                const double p = std::max(std::fabs(l), std::fabs(r));
                const double k = p > cEnv ? kA : kR;
                cEnv = (1 - k) * p + k * cEnv;
                // The floor of 1e-9 keeps the logarithm finite when the envelope is zero.
                const double over = 20 * std::log10(std::max(cEnv, 1e-9)) - s.compressor.thresholdDB;
                const double g = over > 0 ? m * std::pow(10.0, -slope * over / 20) : m;
                l = g * l;
                r = g * r;
            }
            if (s.limiterEnabled) {
                const double p = std::max(std::fabs(l), std::fabs(r));
                const double goal = p > c ? c / p : 1.0;
                // The gain drops to its goal at once, so the peak that caused it is already held,
                // and it rises back gradually. The clamp after it catches what rounding leaves
                // above the ceiling.
                limGain = goal < limGain ? goal : (1 - kL) * goal + kL * limGain;
                l = std::clamp(limGain * l, -c, c);
                r = std::clamp(limGain * r, -c, c);
            }
            left[i] = static_cast<float>(l);
            right[i] = static_cast<float>(r);
        }
    }
};

// Floats apart by at most one step.
bool withinOneStep(float a, float b) { return a == b || std::nextafter(a, b) == b; }

} // namespace

TEST(StereoDynamics, ChunkedFormMatchesTheFrameByFrameRulesOverBlockSizes) {
    // Includes an empty block and lengths just below, at and above 64 and 256, where a chunked
    // loop is likely to go wrong. One processor and one reference run through all of them, so an
    // error in carried state shows in later blocks.
    const std::vector<std::size_t> sizes{0, 1, 63, 64, 65, 255, 256, 257, 511, 513, 999, 4096};
    for (bool comp : {true, false}) {
        for (bool lim : {true, false}) {
            if (!comp && !lim) continue;
            SCOPED_TRACE(std::string(comp ? "compressor" : "") + (lim ? " limiter" : ""));
            OutputDynamicsSettings s = settings(comp, lim, -3, 6);
            s.compressor.thresholdDB = -24;
            s.compressor.ratio = 4;
            s.compressor.attackMs = 2;
            StereoDynamics fast(kRate);
            fast.update(s);
            ReferenceDynamics ref{s};
            unsigned seed = 300;
            std::size_t differing = 0, total = 0;
            for (std::size_t n : sizes) {
                SCOPED_TRACE(n);
                // Loud and quiet stretches, so both detector directions and the limiter work.
                auto l = dsptest::noise(n, seed % 2 ? 1.5f : 0.05f, seed), r = dsptest::noise(n, 0.7f, seed + 1);
                ++seed;
                // Both forms work in place, so the reference needs its own copy of the input.
                auto wl = l, wr = r;
                fast.process(l.data(), r.data(), n);
                ref.process(wl.data(), wr.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_TRUE(withinOneStep(l[i], wl[i])) << i << ": " << l[i] << " vs " << wl[i];
                    ASSERT_TRUE(withinOneStep(r[i], wr[i])) << i;
                    differing += (l[i] != wl[i]) + (r[i] != wr[i]);
                    total += 2;
                }
            }
            // The sizes add up to 7080 frames, or 14160 samples, so fewer than 15 may differ at
            // all.
            EXPECT_LT(differing, total / 1000 + 1) << "rounding differences stay rare";
        }
    }
}
