/*
 * Drives the mixer through its C functions and checks the samples, frame counts and flags that
 * come back. A test builds a mixer from a source list, an expected buffer count and a ramp length
 * in frames, then sums input buffers into separate outputs, or passes left and right arrays to the
 * master, ceiling and peak stages. Gains, ramps and flags live in the mixer between calls, so the
 * order of calls within a test is part of what it checks. Where the input is constant 1.0, an
 * output sample is the gain applied to that frame.
 */
#include "CMixerDSP/NorvaneMixer.h"

#include "MixerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using mixertest::InputList;
using mixertest::makeMixer;

namespace {

// Exactly representable as a float, so comparing with == is sound. The tests that look for it sum
// inputs of 0.5 or 0.25 at gain 1, which cannot produce it.
constexpr float kSentinel = -7.0f;
// In frames per channel. No block summed here exceeds 512 frames, so the sample just past a block
// can still be read.
constexpr uint32_t kCapacity = 2048;

// Both channels are allocated at kCapacity, so that number can be passed as the capacity along
// with their data pointers.
struct Outputs {
    std::vector<float> left = std::vector<float>(kCapacity, kSentinel);
    std::vector<float> right = std::vector<float>(kCapacity, kSentinel);

    bool untouched() const {
        for (std::size_t i = 0; i < kCapacity; ++i) {
            if (left[i] != kSentinel || right[i] != kSentinel) return false;
        }
        return true;
    }
};

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// One planar source at buffers 0 and 1, both holding `value`.
struct PlanarRig {
    // The buffer list keeps raw pointers into these vectors, so they must not be resized once the
    // constructor has run.
    std::vector<float> l, r;
    InputList in{2};
    PlanarRig(std::size_t frames, float value) : l(constant(frames, value)), r(constant(frames, value)) {
        in.set(0, l, 1);
        in.set(1, r, 1);
    }
};

} // namespace

TEST(NorvaneMixer, NoSourcesSumsNothingAndWritesNothing) {
    // Zero buffers are expected and zero are handed over, so the 0 returned below means an empty
    // mix and not a layout failure.
    auto m = makeMixer({}, 0, 480);
    InputList in(0);
    Outputs out;
    EXPECT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 0u);
    EXPECT_TRUE(out.untouched());
    EXPECT_FALSE(norvane_mixer_layout_failed(m.get()));
}

TEST(NorvaneMixer, LayoutFailuresLeaveOutputsAndStickUntilTheMixerIsGone) {
    struct Case {
        std::string name;
        uint32_t buffers;       // buffers in the list handed over
        uint32_t firstChannels; // channel count of buffer 0
        uint32_t secondChannels;
        bool planar;
    };
    // Each case breaks one rule for a mixer expecting two buffers: the buffer count, one channel
    // per planar buffer, or two channels in an interleaved one.
    const std::vector<Case> cases{
        {"one buffer more than expected", 3, 1, 1, true},
        {"one buffer less than expected", 1, 1, 1, true},
        {"planar buffer with two channels", 2, 2, 1, true},
        {"planar right buffer with two channels", 2, 1, 2, true},
        {"interleaved buffer with one channel", 2, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A source is its first buffer index, whether it is planar, and its starting gain. Two
        // buffers are expected in the interleaved case too, where buffer 1 belongs to no source.
        auto m = makeMixer({{0, c.planar, 1.0f}}, 2, 0);
        std::vector<float> a = constant(512, 0.5f), b = constant(512, 0.5f), extra = constant(512, 0.5f);
        InputList bad(c.buffers);
        bad.set(0, a, c.firstChannels);
        // The list has storage for exactly c.buffers entries, so setting a missing one would write
        // past its end.
        if (c.buffers > 1) bad.set(1, b, c.secondChannels);
        if (c.buffers > 2) bad.set(2, extra, 1);
        Outputs out;
        EXPECT_EQ(norvane_mixer_sum(m.get(), bad.get(), out.left.data(), out.right.data(), kCapacity), 0u);
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(norvane_mixer_layout_failed(m.get()));

        // A list that fits is summed again, but the flag stays set.
        InputList good(2);
        good.set(0, a, c.planar ? 1 : 2);
        good.set(1, b, 1);
        // The same 512 floats are 512 frames to a planar source but 256 left-right pairs to an
        // interleaved one.
        const uint32_t frames = norvane_mixer_sum(m.get(), good.get(), out.left.data(), out.right.data(), kCapacity);
        EXPECT_EQ(frames, c.planar ? 512u : 256u);
        EXPECT_TRUE(norvane_mixer_layout_failed(m.get()));
    }
}

TEST(NorvaneMixer, BlockLengthFollowsTheLongestSourceWithinCapacity) {
    struct Case {
        std::string name;
        bool planar;
        uint32_t bytesFirst;
        uint32_t bytesSecond; // planar only
        uint32_t capacity;
        uint32_t frames;
    };
    // An interleaved frame takes 8 bytes: 4100 / 8 gives 512 with 4 bytes dropped, and 2400 / 8
    // gives 300, cut to 299. A planar frame takes 4 bytes per buffer: 4100 and 2048 bytes hold
    // 1025 and 512 frames, so 512 are summed.
    const std::vector<Case> cases{
        {"interleaved 4100 bytes drops the remainder", false, 4100, 0, kCapacity, 512},
        {"planar pair of 4100 and 2048 bytes takes the smaller", true, 4100, 2048, kCapacity, 512},
        {"capacity below the buffers cuts the block", true, 4096, 4096, 100, 100},
        {"interleaved below capacity", false, 8 * 300, 0, 299, 299},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = makeMixer({{0, c.planar, 1.0f}}, 2, 0);
        // 2048 floats are 8192 bytes, more than any byte size declared in the cases, so the mixer
        // never reads past the vectors.
        std::vector<float> a = constant(2048, 0.25f), b = constant(2048, 0.25f);
        InputList in(2);
        in.set(0, a, c.planar ? 1 : 2, c.bytesFirst);
        // A byte size of 0 is taken literally here; only a negative one means the whole vector.
        in.set(1, b, 1, c.bytesSecond);
        Outputs out;
        EXPECT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), c.capacity), c.frames);
        EXPECT_EQ(out.left[c.frames - 1], 0.25f);
        EXPECT_EQ(out.left[c.frames], kSentinel) << "nothing is written past the block";
    }
}

TEST(NorvaneMixer, InterleavedSourcePutsEvenSamplesLeftAndOddRight) {
    auto m = makeMixer({{0, false, 0.5f}, {1, true, 1.0f}}, 3, 0);
    std::vector<float> inter(2 * 64), pl = constant(64, 0.125f), pr = constant(64, -0.125f);
    // Left counts up and right counts down, so swapped channels or a wrong stride would show.
    // Frame 3 holds 3 and -3, which become 1.625 and -1.625 after the 0.5 gain and the planar
    // source's 0.125. These values are exact in a float, hence the exact comparisons.
    for (std::size_t i = 0; i < 64; ++i) {
        inter[2 * i] = static_cast<float>(i);
        inter[2 * i + 1] = -static_cast<float>(i);
    }
    InputList in(3);
    in.set(0, inter, 2);
    in.set(1, pl, 1);
    in.set(2, pr, 1);
    Outputs out;
    ASSERT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(out.left[i], 0.5f * static_cast<float>(i) + 0.125f);
        EXPECT_EQ(out.right[i], -0.5f * static_cast<float>(i) - 0.125f);
    }
}

TEST(NorvaneMixer, ShortSourceFillsOnlyItsFramesWhileItsRampMovesWithTheBlock) {
    // Source 0 has 512 frames, source 1 only 256; source 1 ramps from 0.2 to 1.0 over 1024 frames.
    auto m = makeMixer({{0, true, 1.0f}, {2, true, 0.2f}}, 4, 1024);
    std::vector<float> a = constant(512, 0.5f), b = constant(512, 0.5f), c = constant(256, 1.0f),
                       d = constant(256, 1.0f);
    InputList in(4);
    in.set(0, a, 1);
    in.set(1, b, 1);
    in.set(2, c, 1);
    in.set(3, d, 1);
    // The index counts sources, not buffers: source 1 is the one that starts at buffer 2.
    norvane_mixer_set_gain(m.get(), 1, 1.0f);
    Outputs out;
    ASSERT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 512u);

    const float step = (1.0f - 0.2f) / 1024.0f;
    float g = 0.2f;
    for (std::size_t i = 0; i < 256; ++i) {
        // The gain moves before it is applied, so frame 0 already gets 0.2 + step. It is built by
        // repeated addition because i * step could round differently and fail the exact
        // comparison.
        g = g + step;
        ASSERT_EQ(out.left[i], std::fma(1.0f, g, 0.5f)) << i;
    }
    for (std::size_t i = 256; i < 512; ++i) ASSERT_EQ(out.left[i], 0.5f) << "silent tail of the short source " << i;

    // The ramp went on over the 256 frames source 1 lacked: 512 frames done, 512 left.
    std::vector<float> c2 = constant(512, 1.0f), d2 = constant(512, 1.0f);
    in.set(2, c2, 1);
    in.set(3, d2, 1);
    ASSERT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 512u);
    // One multiplication rather than 256 additions, since the two can round differently and the
    // comparison below is exact.
    g = g + step * 256.0f; // the block-end advance over the missing frames
    g = g + step;
    EXPECT_EQ(out.left[0], std::fma(1.0f, g, 0.5f));
    EXPECT_EQ(out.left[511], 1.5f) << "the ramp lands on its goal on frame 1024";
}

TEST(NorvaneMixer, NullDataPointerAddsNothingButTheRampStillMoves) {
    auto m = makeMixer({{0, true, 1.0f}, {2, true, 0.0f}}, 4, 100);
    std::vector<float> a = constant(200, 0.5f), b = constant(200, 0.5f), c = constant(200, 1.0f),
                       d = constant(200, 1.0f);
    InputList in(4);
    in.set(0, a, 1);
    in.set(1, b, 1);
    in.set(2, c, 1);
    in.set(3, d, 1);
    // Only the right pointer is lost, yet the whole source must stay out: with a 100-frame ramp
    // from 0, its left channel would otherwise bring out.left[0] to about 0.51.
    in[3].data = nullptr;
    norvane_mixer_set_gain(m.get(), 1, 1.0f);
    Outputs out;
    ASSERT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 200u);
    EXPECT_EQ(out.left[0], 0.5f);
    EXPECT_EQ(out.right[199], 0.5f);

    in[3].data = d.data();
    ASSERT_EQ(norvane_mixer_sum(m.get(), in.get(), out.left.data(), out.right.data(), kCapacity), 200u);
    EXPECT_EQ(out.left[0], 1.5f) << "the 100-frame rise ended during the silent block";
}

TEST(NorvaneMixer, RiseLandsOnTheRampsLastFrameAndDropIsImmediate) {
    auto m = makeMixer({{0, true, 0.2f}}, 2, 960);
    PlanarRig rig(512, 1.0f);
    Outputs out;
    norvane_mixer_set_gain(m.get(), 0, 1.0f);
    std::vector<float> gains;
    // Three blocks give 1536 gains. The 960-frame ramp ends inside the second one, at its index
    // 447, so the ramp has to carry over a block boundary.
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity), 512u);
        gains.insert(gains.end(), out.left.begin(), out.left.begin() + 512);
    }
    EXPECT_GT(gains[0], 0.2f);
    EXPECT_LT(gains[958], 1.0f);
    EXPECT_EQ(gains[959], 1.0f) << "the 960th frame after the change";
    EXPECT_EQ(gains[1535], 1.0f);
    // Index 959 is included, so the landing on the goal must itself be a step up.
    for (std::size_t i = 1; i < 960; ++i) ASSERT_GT(gains[i], gains[i - 1]);

    // The ramp length applies to rises only; a lower goal holds from the first frame of the next
    // block.
    norvane_mixer_set_gain(m.get(), 0, 0.2f);
    ASSERT_EQ(norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity), 512u);
    EXPECT_EQ(out.left[0], 0.2f);
    EXPECT_EQ(out.right[511], 0.2f);
}

TEST(NorvaneMixer, RaisingAgainMidRampStartsAFullRampFromTheCurrentGain) {
    auto m = makeMixer({{0, true, 0.0f}}, 2, 100);
    PlanarRig rig(50, 1.0f);
    Outputs out;
    norvane_mixer_set_gain(m.get(), 0, 0.5f);
    norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity);
    // 50 of 100 frames towards 0.5 gives about 0.25. The check allows a tolerance because the gain
    // is a sum of rounded steps.
    const float halfway = out.left[49];
    EXPECT_NEAR(halfway, 0.25f, 1e-6);

    norvane_mixer_set_gain(m.get(), 0, 1.0f);
    std::vector<float> gains;
    for (int block = 0; block < 2; ++block) {
        norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity);
        gains.insert(gains.end(), out.left.begin(), out.left.begin() + 50);
    }
    // The new rise takes 100 frames of its own, not the 50 left over: about 0.75 / 100 = 0.0075 a
    // frame. Starting from the measured gain keeps the first comparison exact.
    const float step = (1.0f - halfway) / 100.0f;
    EXPECT_EQ(gains[0], halfway + step);
    EXPECT_LT(gains[98], 1.0f);
    EXPECT_EQ(gains[99], 1.0f);
}

TEST(NorvaneMixer, ZeroRampFramesMakeEveryChangeImmediate) {
    auto m = makeMixer({{0, true, 0.2f}}, 2, 0);
    PlanarRig rig(16, 1.0f);
    Outputs out;
    // The goals go up, down and up again, so both directions are covered.
    for (float goal : {0.9f, 0.1f, 0.7f}) {
        norvane_mixer_set_gain(m.get(), 0, goal);
        norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity);
        EXPECT_EQ(out.left[0], goal);
        EXPECT_EQ(out.right[15], goal);
    }
    norvane_mixer_set_gain(m.get(), 7, 0.0f); // out of range: ignored
    norvane_mixer_sum(m.get(), rig.in.get(), out.left.data(), out.right.data(), kCapacity);
    EXPECT_EQ(out.left[0], 0.7f);
}

TEST(NorvaneMixer, FadeOutSilencesAfterTheRampAndSetsTheFlag) {
    // The master stage needs no sources: it scales the caller's arrays in place.
    auto m = makeMixer({}, 0, 300);
    std::vector<float> l = constant(200, 1.0f), r = constant(200, 1.0f);

    norvane_mixer_finish(m.get(), l.data(), r.data(), 200);
    EXPECT_EQ(l[0], 1.0f) << "no fade: the master stage leaves samples alone";

    norvane_mixer_fade_out(m.get());
    norvane_mixer_finish(m.get(), l.data(), r.data(), 0); // no frames: no ramp movement
    EXPECT_FALSE(norvane_mixer_is_faded_out(m.get()));

    // 200 of the 300 fade frames pass here, leaving a gain of about one third at index 199.
    norvane_mixer_finish(m.get(), l.data(), r.data(), 200);
    EXPECT_LT(l[0], 1.0f);
    EXPECT_GT(l[199], 0.0f);
    EXPECT_FALSE(norvane_mixer_is_faded_out(m.get()));

    // The samples were scaled in place, so they are refilled to make them read as gains again.
    // With 100 fade frames left, silence comes at index 99.
    l = constant(200, 1.0f);
    r = constant(200, 1.0f);
    norvane_mixer_finish(m.get(), l.data(), r.data(), 200);
    EXPECT_GT(l[98], 0.0f);
    EXPECT_EQ(l[99], 0.0f) << "the 300th faded frame";
    EXPECT_EQ(r[199], 0.0f);
    EXPECT_TRUE(norvane_mixer_is_faded_out(m.get()));
}

TEST(NorvaneMixer, SilentStartFadesInOverTheRamp) {
    auto m = makeMixer({}, 0, 256, /*startSilent=*/true);
    std::vector<float> l = constant(512, 1.0f), r = constant(512, 1.0f);
    norvane_mixer_finish(m.get(), l.data(), r.data(), 512);
    // The first frame is already one step up from silence, and index 255 is the 256th frame, where
    // the ramp ends.
    EXPECT_FLOAT_EQ(l[0], 1.0f / 256.0f);
    EXPECT_LT(l[254], 1.0f);
    EXPECT_EQ(l[255], 1.0f);
    EXPECT_EQ(r[511], 1.0f);
    // Starting from silence does not count as having faded out.
    EXPECT_FALSE(norvane_mixer_is_faded_out(m.get()));
}

TEST(NorvaneMixer, SharedCeilingScalesRampsUpAndDropsAtOnce) {
    auto m = makeMixer({}, 0, 100);
    norvane_mixer_set_shared_ceiling(m.get(), 0.3f);
    std::vector<float> l = constant(64, 1.0f), r = constant(64, 1.0f);
    // The lower of the caller's gain and the stored ceiling applies, here 0.3 against 1.0.
    norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 64, 1.0f);
    EXPECT_EQ(l[0], 0.3f);
    EXPECT_EQ(r[63], 0.3f);

    norvane_mixer_set_shared_ceiling(m.get(), 0.8f);
    std::vector<float> gains;
    // Two blocks of 64 frames cover the 100-frame rise from 0.3 to 0.8, which ends at index 35 of
    // the second block. The arrays are refilled each time because they are scaled in place.
    for (int block = 0; block < 2; ++block) {
        l = constant(64, 1.0f);
        r = constant(64, 1.0f);
        norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 64, 1.0f);
        gains.insert(gains.end(), l.begin(), l.end());
    }
    EXPECT_GT(gains[0], 0.3f);
    EXPECT_LT(gains[98], 0.8f);
    EXPECT_EQ(gains[99], 0.8f);
    EXPECT_EQ(gains[127], 0.8f);

    norvane_mixer_set_shared_ceiling(m.get(), 0.3f);
    l = constant(64, 1.0f);
    r = constant(64, 1.0f);
    norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 64, 1.0f);
    EXPECT_EQ(l[0], 0.3f);

    // A NaN from the caller gives way to the stored ceiling; a lower caller's gain wins.
    l = constant(64, 1.0f);
    norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 64, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(l[0], 0.3f);
    l = constant(64, 1.0f);
    norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 64, 0.2f);
    EXPECT_EQ(l[0], 0.2f) << "a lower gain drops at once";
}

TEST(NorvaneMixer, CeilingAtOrAboveOneLeavesSamplesAlone) {
    auto m = makeMixer({}, 0, 100);
    std::vector<float> l = constant(8, 1.5f), r = constant(8, -1.5f);
    // Neither the gain of 2.0 nor samples beyond full scale change anything: 1.5 is not raised to
    // 3.0 and not clipped to 1.0.
    norvane_mixer_apply_shared_ceiling(m.get(), l.data(), r.data(), 8, 2.0f);
    EXPECT_EQ(l[7], 1.5f);
    EXPECT_EQ(r[0], -1.5f);
}

TEST(NorvaneMixer, PeaksAreTakenOnceAndPassOverNaN) {
    auto m = makeMixer({}, 0, 0);
    std::vector<float> l = {0.1f, -0.75f, std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.0f};
    std::vector<float> r = {0.3f, 0.0f, 0.4f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    // Returns whether the block held any signal. The peak is the largest magnitude over both
    // channels, so -0.75 on the left counts as 0.75.
    EXPECT_TRUE(norvane_mixer_measure(m.get(), l.data(), r.data(), 5));
    EXPECT_EQ(norvane_mixer_take_peak(m.get()), 0.75f);
    EXPECT_EQ(norvane_mixer_take_peak(m.get()), 0.0f) << "second take with no IO in between";

    std::vector<float> silent(5, 0.0f);
    EXPECT_FALSE(norvane_mixer_measure(m.get(), silent.data(), silent.data(), 5));
    // The arrays do hold signal, but zero frames are measured, so the answer is still false.
    EXPECT_FALSE(norvane_mixer_measure(m.get(), l.data(), r.data(), 0));

    // The channels are passed swapped and only two frames are read, so the 0.75 now comes in
    // through the right argument.
    norvane_mixer_measure_output(m.get(), r.data(), l.data(), 2);
    norvane_mixer_measure_output(m.get(), silent.data(), silent.data(), 5);
    EXPECT_EQ(norvane_mixer_take_output_peak(m.get()), 0.75f) << "a quieter block does not lower the peak";
    EXPECT_EQ(norvane_mixer_take_output_peak(m.get()), 0.0f);
}

TEST(NorvaneMixer, FlagsAndFirstRenderWord) {
    auto m = makeMixer({}, 0, 0);
    EXPECT_FALSE(norvane_mixer_is_suspended(m.get()));
    EXPECT_EQ(norvane_mixer_first_render(m.get()), 0u);
    norvane_mixer_suspend(m.get());
    norvane_mixer_note_render(m.get(), 123456789012345ull);
    // The later note replaces the earlier one, so 42 is read back; the word is 0 until something
    // is noted.
    norvane_mixer_note_render(m.get(), 42ull);
    EXPECT_TRUE(norvane_mixer_is_suspended(m.get()));
    EXPECT_EQ(norvane_mixer_first_render(m.get()), 42u);
    // Suspending leaves the fade and layout flags alone.
    EXPECT_FALSE(norvane_mixer_is_faded_out(m.get()));
    EXPECT_FALSE(norvane_mixer_layout_failed(m.get()));
}
