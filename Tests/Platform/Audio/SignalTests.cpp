/*
 * Checks the signal generators, the WAV coder and the helpers that measure samples. Signals are
 * rendered into plain float buffers through one local helper, and peak, level and frequency
 * measurements then judge the result. The tests share no state, and a render continues an earlier
 * one through the first-frame number passed in.
 */
#include "Platform/Audio/Recording.h"
#include "Platform/Audio/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace platform::audio;

namespace {
// The buffer is filled with 7, far above the levels these tests use, so a sample that render
// leaves unwritten shows up in the checks. first is the position in the signal at which the buffer
// begins.
std::vector<float> render(Signal& s, std::uint32_t frames, std::uint32_t channels, double rate,
                          std::uint64_t first = 0) {
    std::vector<float> out(std::size_t(frames) * channels, 7.0f);
    s.render(out, frames, channels, rate, first);
    return out;
}
} // namespace

TEST(Signal, UnusableRatesCountAs48000AndNeverGiveNaN) {
    for (double rate :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(usableSampleRate(rate), 48000.0) << rate;
        auto sine = sineSignal(480, -6);
        auto a = render(*sine, 500, 1, rate);
        for (float v : a) ASSERT_TRUE(std::isfinite(v)) << rate;
        EXPECT_NEAR(estimateFrequency(a, 48000), 480, 0.5) << rate;
    }
    EXPECT_EQ(usableSampleRate(44100), 44100.0);
}

TEST(Signal, SineIsContinuousAcrossRendersAndTheSameOnEveryChannel) {
    auto sine = sineSignal(1000, -20);
    auto whole = render(*sine, 960, 2, 48000);
    auto first = render(*sine, 333, 2, 48000, 0);
    // The second part starts at frame 333, and 333 + 627 = 960, so the joined parts must equal the
    // single render exactly.
    auto rest = render(*sine, 627, 2, 48000, 333);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, whole);
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(whole[2 * i], whole[2 * i + 1]);
    // -20 dB gives a peak of 0.1. A sine's RMS lies 3.0103 dB below its peak, a factor of the
    // square root of two.
    EXPECT_NEAR(peak(whole), 0.1f, 1e-4);
    EXPECT_NEAR(rmsDB(whole), -20 - 3.0103, 0.01);
}

TEST(Signal, NoiseIsBoundedAndReproducibleAndMixAddsParts) {
    auto a = render(*noiseSignal(-20, 5), 4800, 1, 48000);
    auto b = render(*noiseSignal(-20, 5), 4800, 1, 48000);
    EXPECT_EQ(a, b);
    EXPECT_LE(peak(a), 0.1f + 1e-6f);
    // Values spread evenly over -0.1 to 0.1 have an RMS of 0.1 / sqrt(3), about 0.0577.
    EXPECT_NEAR(rms(a), 0.1 / std::sqrt(3.0), 0.005);
    EXPECT_TRUE(isSilent(render(*silenceSignal(), 64, 2, 48000)));

    // The null part has to be skipped, so the sum is twice one sine.
    auto mix = mixSignal({sineSignal(100, -6), sineSignal(100, -6), nullptr});
    auto m = render(*mix, 20000, 3, 48000); // longer than the mix's scratch: rendered in chunks
    auto one = render(*sineSignal(100, -6), 20000, 3, 48000);
    for (std::size_t i = 0; i < m.size(); ++i) ASSERT_FLOAT_EQ(m[i], 2 * one[i]);
}

TEST(Wav, DecodesWhatItEncodesAndLoopsResampledToTheDeviceRate) {
    WavData data;
    data.sampleRate = 24000;
    data.channels = 1;
    // At 24000 a 300 Hz period is 80 samples, so 2400 samples hold 30 whole periods and the loop
    // point has no jump that would disturb the frequency estimate.
    for (int i = 0; i < 2400; ++i) data.samples.push_back(0.5f * float(std::sin(2 * M_PI * 300 * i / 24000.0)));
    for (bool asFloat : {true, false}) {
        auto bytes = encodeWav(data, asFloat);
        auto back = decodeWav(bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->sampleRate, 24000);
        EXPECT_EQ(back->frames(), 2400u);
        for (std::size_t i = 0; i < data.samples.size(); ++i)
            ASSERT_NEAR(back->samples[i], data.samples[i], asFloat ? 0.0 : 1.0 / 32767);
    }
    auto signal = wavSignal(data);
    auto out = render(*signal, 48000, 2, 48000); // ten loops of the file, at twice its rate
    std::vector<float> left;
    for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    EXPECT_NEAR(estimateFrequency(left, 48000), 300, 0.5);
    EXPECT_EQ(out[0], out[1]) << "a mono file feeds every channel";
}

TEST(Wav, RefusesDamagedAndUnsupportedFilesWithAReason) {
    WavData data{8000, 2, std::vector<float>(16, 0.25f)};
    auto good = encodeWav(data, false);
    // Copies the good file and overwrites width bytes at one offset, low byte first, as WAV stores
    // its numbers. For example, with(22, 0, 2) sets the 16-bit channel count to 0.
    auto with = [&](std::size_t at, std::uint32_t v, int width = 4) {
        auto b = good;
        for (int i = 0; i < width; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
        return b;
    };
    auto truncated = good;
    // The sizes in the header stay as they were, so the data chunk now claims 3 bytes more than
    // there are.
    truncated.resize(good.size() - 3);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* why;
    } cases[] = {
        {{}, "not a RIFF/WAVE file"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 12), "no format chunk"},
        {truncated, "data chunk runs past the end of the file"},
        {with(20, 2, 2), "unsupported sample format: tag 2, 16 bits"},
        {with(34, 8, 2), "unsupported sample format: tag 1, 8 bits"},
        {with(22, 0, 2), "no channels"},
        {with(24, 0), "sample rate 0"},
        {with(32, 3, 2), "block size does not match the format"},
        {with(16, 0xFFFFFFF0u), "chunk runs past the end of the file"},
    };
    for (auto& c : cases) {
        auto r = decodeWav(c.bytes);
        ASSERT_FALSE(r) << c.why;
        EXPECT_EQ(r.error(), c.why);
    }
    auto missing = readWavFile("/nonexistent/file.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot open /nonexistent/file.wav");
}

TEST(Recording, SoundRunsBridgeZeroCrossingsButNotRealGaps) {
    std::vector<float> s(100, 0.0f);
    for (int i = 10; i < 30; ++i) s[i] = (i == 20) ? 0.0f : 0.5f; // a zero crossing inside the burst
    for (int i = 60; i < 70; ++i) s[i] = 0.5f;
    // With a limit of 3, the single zero at index 20 is bridged and the burst stays one run of 20
    // from index 10, while the 30 zeros from index 30 form a run of their own.
    auto runs = soundRuns(s, 0.0f, 3);
    EXPECT_EQ(runs, (std::vector<platform::audio::Run>{
                        {false, 0, 10}, {true, 10, 20}, {false, 30, 30}, {true, 60, 10}, {false, 70, 30}}));
    // A constant signal never crosses zero, so there is no period to measure and the answer is 0.
    EXPECT_EQ(estimateFrequency(std::vector<float>(10, 1.0f), 48000), 0.0);
}
