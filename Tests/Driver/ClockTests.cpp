// The device clock in injected host time: zero timestamps step by whole ring
// periods from the anchor of the first start; starts and stops are counted;
// a rate change rescales the period and clears the ring.
#include "PlugInHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace drivertest {
namespace {

constexpr Float64 kRing = 16384;

TEST_F(PlugInTest, ZeroTimeStampsAdvanceByWholePeriods) {
    // At 48000 with a nanosecond timebase a frame is 20833.33 ticks and a
    // period 341,333,333.3.
    const Float64 period = 1e9 / 48000 * kRing;
    host.now = 1000;
    ASSERT_EQ(mic().startIO(), 0);

    struct Step {
        Float64 periodsLater;
        Float64 sampleTime;
        UInt64 hostTime;
    };
    const Step steps[] = {
        {0.0, 0, 1000},
        {0.5, 0, 1000},
        {0.999999, 0, 1000},
        {1.0000001, kRing, 1000 + 341333333},
        {2.5, 2 * kRing, 1000 + 682666666},
        {10.2, 10 * kRing, 1000 + 3413333333},
        {1000.0001, 1000 * kRing, 1000 + 341333333333},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.periodsLater);
        host.now = 1000 + static_cast<UInt64>(std::ceil(s.periodsLater * period));
        const ZeroTimeStamp t = mic().zeroTimeStamp();
        EXPECT_EQ(t.sampleTime, s.sampleTime);
        EXPECT_EQ(t.hostTime, s.hostTime);
        EXPECT_EQ(t.seed, 2u);
        EXPECT_LE(t.hostTime, host.now.load()); // never in the future
    }
}

TEST_F(PlugInTest, TheTimebaseScalesTicksPerFrame) {
    // A 24 MHz clock: ticks × 125 / 3 = ns, so a frame at 48000 is exactly
    // 500 ticks and a period 8,192,000 ticks.
    host.timebaseNumer = 125;
    host.timebaseDenom = 3;
    ASSERT_EQ(mic().fn().Initialize(mic().driver(), host.ref()), 0);
    host.now = 50;
    ASSERT_EQ(mic().startIO(), 0);

    constexpr UInt64 period = 8192000;
    host.now = 50 + period - 1;
    EXPECT_EQ(mic().zeroTimeStamp().sampleTime, 0);
    host.now = 50 + period;
    EXPECT_EQ(mic().zeroTimeStamp().sampleTime, kRing);
    EXPECT_EQ(mic().zeroTimeStamp().hostTime, 50 + period);
    host.now = 50 + 3 * period + 4000;
    EXPECT_EQ(mic().zeroTimeStamp().sampleTime, 3 * kRing);
    EXPECT_EQ(mic().zeroTimeStamp().hostTime, 50 + 3 * period);
}

TEST_F(PlugInTest, BeforeTheFirstStartPeriodsCountFromHostTimeZero) {
    const Float64 period = 1e9 / 48000 * kRing;
    host.now = static_cast<UInt64>(3.5 * period);
    const ZeroTimeStamp t = mic().zeroTimeStamp();
    EXPECT_EQ(t.sampleTime, 3 * kRing);
    EXPECT_EQ(t.hostTime, static_cast<UInt64>(3 * period));
    EXPECT_EQ(t.seed, 1u);
    EXPECT_FALSE(mic().running());
}

TEST_F(PlugInTest, StartsAndStopsAreCountedAndTheFirstStartAnchors) {
    host.now = 5000;
    ASSERT_EQ(mic().startIO(), 0);
    EXPECT_TRUE(mic().running());
    host.now = 9000;
    ASSERT_EQ(mic().startIO(), 0); // only counts: the anchor stays 5000
    EXPECT_EQ(mic().zeroTimeStamp().hostTime, 5000u);
    EXPECT_EQ(mic().zeroTimeStamp().seed, 2u);

    ASSERT_EQ(mic().stopIO(), 0);
    EXPECT_TRUE(mic().running());
    EXPECT_EQ(mic().zeroTimeStamp().hostTime, 5000u);
    ASSERT_EQ(mic().stopIO(), 0);
    EXPECT_FALSE(mic().running());
    ASSERT_EQ(mic().stopIO(), 0); // a stop too many changes nothing
    EXPECT_FALSE(mic().running());
    EXPECT_EQ(mic().zeroTimeStamp().seed, 2u);

    // Stopped, the anchor and seed are kept; the next start begins a new
    // timeline.
    EXPECT_EQ(mic().zeroTimeStamp().hostTime, 5000u);
    host.now = 20000;
    ASSERT_EQ(mic().startIO(), 0);
    const ZeroTimeStamp t = mic().zeroTimeStamp();
    EXPECT_EQ(t.sampleTime, 0);
    EXPECT_EQ(t.hostTime, 20000u);
    EXPECT_EQ(t.seed, 3u);
    // One stop balances the one start after the extra stop was ignored.
    ASSERT_EQ(mic().stopIO(), 0);
    EXPECT_FALSE(mic().running());
}

TEST_F(PlugInTest, AStartFromStoppedClearsTheRingButAStartWhileRunningDoesNot) {
    const std::vector<Frame> frames(8, frameOf(0.5f, -0.5f));
    ASSERT_EQ(mic().write(0, frames), 0);
    ASSERT_EQ(mic().startIO(), 0);
    EXPECT_EQ(mic().read(0, 8), std::vector<Frame>(8, 0));

    ASSERT_EQ(mic().write(0, frames), 0);
    ASSERT_EQ(mic().startIO(), 0);
    ASSERT_EQ(mic().stopIO(), 0);
    EXPECT_EQ(mic().read(0, 8), frames);

    // A stop leaves the ring as it is.
    ASSERT_EQ(mic().write(100, frames), 0);
    ASSERT_EQ(mic().stopIO(), 0);
    EXPECT_EQ(mic().read(100, 8), frames);
}

TEST_F(PlugInTest, AConfigurationChangeSetsTheRateRescalesTheClockAndClearsTheRing) {
    host.now = 777;
    ASSERT_EQ(mic().startIO(), 0);
    const std::vector<Frame> frames(8, frameOf(0.25f, 0.75f));
    ASSERT_EQ(mic().write(0, frames), 0);

    ASSERT_EQ(mic().fn().PerformDeviceConfigurationChange(mic().driver(), 2, 44100, nullptr), 0);
    EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 44100.0);
    EXPECT_EQ(mic().format(4).mSampleRate, 44100.0);
    EXPECT_EQ(mic().read(0, 8), std::vector<Frame>(8, 0));
    EXPECT_TRUE(mic().running());

    // The anchor and the seed stay; the period is now 16384 frames at 44100.
    const Float64 period = 1e9 / 44100 * kRing;
    host.now = 777 + static_cast<UInt64>(std::ceil(2 * period));
    const ZeroTimeStamp t = mic().zeroTimeStamp();
    EXPECT_EQ(t.sampleTime, 2 * kRing);
    EXPECT_EQ(t.hostTime, 777 + static_cast<UInt64>(2 * period));
    EXPECT_EQ(t.seed, 2u);
}

TEST_F(PlugInTest, AConfigurationChangeThatIsNotASupportedRateIsRefused) {
    const auto& f = mic().fn();
    for (UInt64 action : {0ull, 1ull, 22050ull, 192000ull, ~0ull}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(f.PerformDeviceConfigurationChange(mic().driver(), 2, action, nullptr),
                  kAudioDeviceUnsupportedFormatError);
    }
    EXPECT_EQ(f.PerformDeviceConfigurationChange(mic().driver(), 3, 96000, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 48000.0);

    // The clock keeps its 48000 period.
    const Float64 period = 1e9 / 48000 * kRing;
    host.now = static_cast<UInt64>(std::ceil(period));
    EXPECT_EQ(mic().zeroTimeStamp().sampleTime, kRing);
}

} // namespace
} // namespace drivertest
