/*
 * Checks a sine generator from its settings to the samples it writes. Settings are decoded as
 * stored, clamped when a generator is built, and combined with the sample rate into an amplitude,
 * a phase step and pulse lengths in frames. fill writes interleaved frames and render gives the
 * buffers of one cycle the same frames; both move the generator's position on, so the order of
 * calls decides what comes next. The wording of the related errors is checked at the end.
 */
#include "AudioCore/KeepAliveError.h"
#include "AudioCore/ToneGenerator.h"
#include "Platform/Audio/Recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace audiocore;
namespace pa = platform::audio;

namespace {

KeepAliveSettings tone(double levelDB, double hz, double pulse, double burst) {
    return {true, levelDB, hz, pulse, burst};
}

// Takes the generator by value, so the caller's copy does not advance and can be used again from
// the same position.
std::vector<float> generate(ToneGenerator g, std::size_t frames, std::size_t channels = 1) {
    std::vector<float> out(frames * channels);
    g.fill(out.data(), frames, channels);
    return out;
}

} // namespace

TEST(KeepAliveSettings, ClampedLimitsEveryNumberToItsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values outside a range move to its nearer end, such as -120 dB to -90 or 900 s to 600. NaN
    // becomes the lower end; it needs care because comparisons with NaN are false and a plain
    // clamp would let it through.
    struct Case {
        KeepAliveSettings in, out;
    } cases[] = {
        {tone(-120, 5, -1, 0), tone(-90, 15, 0, 0.05)},     {tone(0, 5000, 900, 20), tone(-20, 2000, 600, 10)},
        {tone(-90, 15, 0, 0.05), tone(-90, 15, 0, 0.05)},   {tone(-45.5, 440, 2, 0.1), tone(-45.5, 440, 2, 0.1)},
        {tone(nan, nan, nan, nan), tone(-90, 15, 0, 0.05)},
    };
    for (auto& c : cases) EXPECT_EQ(c.in.clamped(), c.out) << c.in.levelDB;
    KeepAliveSettings off{false, -120, 40, 0, 0.5};
    EXPECT_FALSE(off.clamped().enabled);
}

TEST(KeepAliveSettings, AllFiveKeysAreWrittenAndRequired) {
    EXPECT_EQ(*support::encodeJSON(KeepAliveSettings{}),
              R"({"burstSeconds":0.5,"enabled":false,"frequencyHz":40,"levelDB":-60,"pulseEverySeconds":0})");
    auto full = R"({"enabled":true,"levelDB":-200,"frequencyHz":40,"pulseEverySeconds":2,"burstSeconds":0.1})";
    auto ok = support::decodeJSON<KeepAliveSettings>(full);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->levelDB, -200) << "stored unchanged; clamped when used";
    for (const char* key : {"enabled", "levelDB", "frequencyHz", "pulseEverySeconds", "burstSeconds"}) {
        // Parsed afresh for each key, so exactly one key is missing at a time and the error must
        // name that one.
        auto tree = *support::parseJSON(full);
        tree.object()->erase(key);
        auto r = support::decode<KeepAliveSettings>(tree);
        ASSERT_FALSE(r) << key;
        EXPECT_EQ(r.error().describe(), std::string(key) + ": missing key");
    }
    EXPECT_FALSE(support::decodeJSON<KeepAliveSettings>(
        R"({"enabled":"yes","levelDB":-60,"frequencyHz":40,"pulseEverySeconds":0,"burstSeconds":0.5})"));
}

TEST(ToneGenerator, FieldsComeFromTheClampedSettingsAndAUsableRate) {
    ToneGenerator g(tone(-120, 5, 2, 0), 48000);
    EXPECT_FLOAT_EQ(g.amplitude, float(std::pow(10.0, -90 / 20.0)));
    EXPECT_DOUBLE_EQ(g.phaseStep, 15 * 2 * std::numbers::pi / 48000);
    // 2 s at 48000 Hz is 96000 frames. The burst of 0 is first raised to 0.05 s, which gives 2400.
    EXPECT_EQ(g.pulseFrames, 96000);
    EXPECT_EQ(g.burstFrames, 2400);
    EXPECT_FLOAT_EQ(ToneGenerator(tone(0, 40, 0, 1), 48000).amplitude, 0.1f);
    EXPECT_EQ(ToneGenerator(tone(-60, 40, -1, 1), 48000).pulseFrames, 0);
    // 0.0001 s * 44100 = 4.41 frames, cut to 4.
    EXPECT_EQ(ToneGenerator(tone(-60, 40, 0.0001, 1), 44100).pulseFrames, 4) << "truncated toward zero";

    // A rate that is zero, negative or NaN is replaced by 48000, so 2 s is again 96000 frames.
    // Dividing by it directly could put infinity or NaN into the phase and then into the samples.
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        ToneGenerator bad(tone(-60, 40, 2, 0.1), rate);
        EXPECT_DOUBLE_EQ(bad.phaseStep, 40 * 2 * std::numbers::pi / 48000) << rate;
        EXPECT_EQ(bad.pulseFrames, 96000) << rate;
        for (float v : generate(bad, 10000)) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ToneGenerator, PulsedToneIsOnForTheBurstOfEveryPeriodToTheFrame) {
    // 48000 Hz, every 2 s for 0.1 s: 4800 frames of tone, then 91200 of silence.
    auto s = generate(ToneGenerator(tone(-40, 440, 2, 0.1), 48000), 3 * 96000);
    for (std::size_t period = 0; period < 3; ++period) {
        std::size_t start = period * 96000;
        // Checked one frame in because a burst begins at a zero crossing: 0.1 s of 440 Hz is 44
        // whole cycles and a 2 s period is 880.
        EXPECT_NE(s[start + 1], 0.0f);
        EXPECT_NE(s[start + 4799], 0.0f) << period;
        EXPECT_TRUE(pa::isSilent(std::span(s).subspan(start + 4800, 91200))) << period;
        EXPECT_NEAR(pa::peak(std::span(s).subspan(start, 4800)), 0.01f, 1e-5);
    }
    EXPECT_EQ(s[0], 0.0f) << "the tone starts at phase 0";

    // Equal on and period values mark a continuous tone; the 1, 1 pairs are only such markers, not
    // lengths in frames.
    struct Case {
        KeepAliveSettings settings;
        std::size_t on, period;
    } cases[] = {
        {tone(-40, 440, 1, 0), 2400, 48000},   // burst 0 plays 0.05 s
        {tone(-40, 440, 0.05, 1), 2400, 2400}, // the burst covers the whole period: continuous
        {tone(-40, 440, 0, 0.5), 1, 1},        // continuous
        {tone(-40, 440, -1, 0.5), 1, 1},       // continuous
    };
    for (auto& c : cases) {
        auto t = generate(ToneGenerator(c.settings, 48000), 3 * 48000);
        // The first sample is zero at phase 0 and would count as silence, so it is dropped. That
        // is why the first run is one frame short, 2399 instead of 2400, while the third is full
        // length.
        auto runs = pa::soundRuns(std::span(t).subspan(1), 0.0f, 16);
        if (c.on == c.period) {
            ASSERT_EQ(runs.size(), 1u) << c.settings.pulseEverySeconds;
            EXPECT_TRUE(runs[0].sound);
        } else {
            ASSERT_GE(runs.size(), 4u);
            EXPECT_EQ(runs[0].length, c.on - 1);
            EXPECT_EQ(runs[1].length, c.period - c.on);
            EXPECT_EQ(runs[2].length, c.on);
        }
    }
}

TEST(ToneGenerator, PhaseAndPatternContinueAcrossBuffersOfAnySize) {
    // At 44100 Hz the period is 11025 frames and the burst 2205. 997 Hz does not fit a whole
    // number of cycles into the burst, so a phase restarted at a buffer edge would show.
    ToneGenerator reference(tone(-30, 997, 0.25, 0.05), 44100);
    auto whole = generate(reference, 40000, 2);

    ToneGenerator g(tone(-30, 997, 0.25, 0.05), 44100);
    std::vector<float> pieces;
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 999, 512, 4096, 11025};
    for (std::size_t i = 0; pieces.size() < whole.size(); ++i) {
        // The last piece is cut to what is left: after two rounds of 16825 frames and 5800 of the
        // third, 550 remain of the 40000. The division by 2 turns samples into frames.
        std::size_t n = std::min(sizes[i % std::size(sizes)], (whole.size() - pieces.size()) / 2);
        std::vector<float> buf(n * 2);
        g.fill(buf.data(), n, 2);
        pieces.insert(pieces.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(pieces, whole);
    std::vector<float> left;
    // Takes the left channel of the first burst only, since the silence after it would spoil the
    // frequency estimate.
    for (std::size_t i = 0; i < 2205 * 2; i += 2) left.push_back(whole[i]);
    EXPECT_NEAR(pa::estimateFrequency(left, 44100), 997, 0.5);
}

TEST(ToneGenerator, EveryBufferOfACycleGetsTheSameTimeAlignedStretch) {
    // A split stereo stream: two one-channel buffers per cycle.
    ToneGenerator g(tone(-30, 440, 0.01, 0.005), 48000);
    ToneGenerator reference = g;
    std::vector<float> left(300), right(300), skipped(4, 9.0f);
    std::vector<float> expected = generate(reference, 3 * 100);
    for (int cycle = 0; cycle < 3; ++cycle) {
        // 400 bytes hold 100 floats. The position must advance by 100 frames per cycle, not per
        // buffer, or the right side would start where the left one ended. The unusable buffers
        // must neither be written, which the 9.0 filling would reveal, nor move the position.
        pa::AudioBuffer buffers[] = {
            {1, 400, left.data() + cycle * 100},
            {1, 400, right.data() + cycle * 100},
            {1, 2, skipped.data()},  // too small for one frame
            {0, 16, skipped.data()}, // no channels
            {1, 400, nullptr},       // no data
        };
        g.render(buffers);
    }
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right, expected);
    EXPECT_EQ(skipped, std::vector<float>(4, 9.0f));
}

TEST(KeepAliveError, Texts) {
    EXPECT_EQ(KeepAliveError::unsupportedFormat("format 1819304813 bits 16").text(),
              "unsupported stream format: format 1819304813 bits 16");
    EXPECT_EQ(KeepAliveError::coreAudio(-50, "create IOProc").text(), "create IOProc failed (OSStatus -50)");
    EXPECT_EQ(KeepAliveError::coreAudio(pa::status::badDevice, "start device").text(),
              "start device failed (OSStatus 560227702)");
    EXPECT_EQ(KeepAliveError::deviceMissing().text(), "device not connected");
}
