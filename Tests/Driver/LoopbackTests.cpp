// The loopback: frames written to the output stream come back bit for bit
// from the input stream, once, at the same sample times.
#include "PlugInHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <random>
#include <thread>

namespace drivertest {
namespace {

constexpr size_t kRingFrames = 16384;
const Frame kSilence = 0;

// Frames whose bit patterns a float conversion, gain or mix would change:
// NaNs with payloads, signed zeros, denormals, infinities, random bits.
std::vector<Frame> testFrames(size_t count, UInt32 seed) {
    std::mt19937_64 random(seed);
    std::vector<Frame> frames(count);
    for (auto& f : frames) f = random();
    const Frame specials[] = {
        0x7FC00001FFC12345ull,                 // NaNs with payloads
        0x8000000000000000ull | 0x80000000ull, // -0.0, -0.0
        0x0000000100000001ull,                 // smallest denormals
        frameOf(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()),
        frameOf(1.0f, -1.0f),
    };
    for (size_t i = 0; i < std::size(specials) && i < count; ++i) frames[i] = specials[i];
    for (auto& f : frames)
        if (f == 0) f = 1; // keep every frame distinguishable from silence
    return frames;
}

TEST_F(PlugInTest, ReadingBeforeAnyWriteIsSilence) {
    EXPECT_EQ(mic().read(0, 512), std::vector<Frame>(512, kSilence));
    EXPECT_EQ(mic().read(123456, 7), std::vector<Frame>(7, kSilence));
}

TEST_F(PlugInTest, WrittenFramesAreReadBackBitExactOnce) {
    struct Case {
        const char* name;
        Float64 writeTime;
        size_t frames;
        Float64 readTime;
        size_t readFrames;
    };
    // A read at time t returns the frame written at time t, whatever the
    // block sizes on either side.
    const Case cases[] = {
        {"512 frames at 100", 100, 512, 100, 512},
        {"one frame", 5, 1, 5, 1},
        {"across the ring's end", 16383, 2, 16383, 2},
        {"a whole ring from 0", 0, kRingFrames, 0, kRingFrames},
        {"a whole ring from the middle", 9000, kRingFrames, 9000, kRingFrames},
        {"a later lap of the ring", 3 * 16384.0 + 77, 300, 3 * 16384.0 + 77, 300},
        {"read in a different block size", 1000, 600, 1000, 600},
        {"fractional sample times truncate", 200.75, 64, 200.25, 64},
        {"huge sample times", 9007199254740992.0 - 16384, 128, 9007199254740992.0 - 16384, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = testFrames(c.frames, static_cast<UInt32>(c.frames));
        ASSERT_EQ(mic().write(c.writeTime, frames), 0);
        EXPECT_EQ(mic().read(c.readTime, c.readFrames), frames);
        // Reading consumes: the same times now give silence.
        EXPECT_EQ(mic().read(c.readTime, c.readFrames), std::vector<Frame>(c.readFrames, kSilence));
    }
}

TEST_F(PlugInTest, TheSlotOfATimeIsItsLow14Bits) {
    const auto frames = testFrames(2, 1);
    ASSERT_EQ(mic().write(16383, frames), 0);
    // Slots 16383 and 0: readable from any lap.
    EXPECT_EQ(mic().read(2 * 16384.0 - 1, 1), std::vector<Frame>{frames[0]});
    EXPECT_EQ(mic().read(5 * 16384.0, 1), std::vector<Frame>{frames[1]});

    // Reads in smaller blocks pick up the same frames.
    const auto block = testFrames(10, 2);
    ASSERT_EQ(mic().write(40, block), 0);
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(mic().read(40.0 + static_cast<Float64>(i), 1), std::vector<Frame>{block[i]}) << i;
}

TEST_F(PlugInTest, WritesOverwriteAndNeverSum) {
    ASSERT_EQ(mic().write(10, {frameOf(0.25f, 0.5f), frameOf(0.25f, 0.5f)}), 0);
    ASSERT_EQ(mic().write(11, {frameOf(1.0f, 2.0f)}), 0);
    EXPECT_EQ(mic().read(10, 2), (std::vector<Frame>{frameOf(0.25f, 0.5f), frameOf(1.0f, 2.0f)}));
}

TEST_F(PlugInTest, AWriteLongerThanTheRingLeavesItsLastRingLength) {
    for (const size_t length : {kRingFrames + 1, kRingFrames + 3000, 3 * kRingFrames + 5}) {
        SCOPED_TRACE(length);
        const Float64 start = 500;
        const auto frames = testFrames(length, static_cast<UInt32>(length));
        ASSERT_EQ(mic().write(start, frames), 0);
        // Each of the last 16384 frames sits in its own slot.
        const size_t kept = length - kRingFrames;
        const std::vector<Frame> last(frames.begin() + static_cast<std::ptrdiff_t>(kept), frames.end());
        EXPECT_EQ(mic().read(start + static_cast<Float64>(kept), kRingFrames), last);
    }
}

TEST_F(PlugInTest, AReadLongerThanTheRingGivesSilenceOnceItLapsItself) {
    const auto frames = testFrames(kRingFrames, 9);
    ASSERT_EQ(mic().write(0, frames), 0);
    const auto got = mic().read(0, kRingFrames + 100);
    EXPECT_EQ(std::vector<Frame>(got.begin(), got.begin() + kRingFrames), frames);
    EXPECT_EQ(std::vector<Frame>(got.begin() + kRingFrames, got.end()), std::vector<Frame>(100, kSilence));
}

TEST_F(PlugInTest, NegativeSampleTimesWrapLikeTheirUnsignedValue) {
    // Early in a run the input time can lie before sample time 0.
    const auto frames = testFrames(4, 3);
    ASSERT_EQ(mic().write(-2, frames), 0); // slots 16382, 16383, 0, 1
    EXPECT_EQ(mic().read(16382, 2), (std::vector<Frame>{frames[0], frames[1]}));
    EXPECT_EQ(mic().read(0, 2), (std::vector<Frame>{frames[2], frames[3]}));

    ASSERT_EQ(mic().write(5, frames), 0);
    EXPECT_EQ(mic().read(-16384.0 + 5, 4), frames);
}

TEST_F(PlugInTest, SampleTimesThatAreNotNumbersMoveNothing) {
    const auto frames = testFrames(8, 4);
    ASSERT_EQ(mic().write(0, frames), 0);
    for (Float64 t : {std::numeric_limits<Float64>::quiet_NaN(), std::numeric_limits<Float64>::infinity(),
                      -std::numeric_limits<Float64>::infinity()}) {
        EXPECT_EQ(mic().write(t, testFrames(8, 5)), 0);
        EXPECT_EQ(mic().read(t, 8), std::vector<Frame>(8, kSilence));
    }
    EXPECT_EQ(mic().read(0, 8), frames);
}

TEST_F(PlugInTest, OnlyReadInputAndWriteMixAreDone) {
    const auto& f = mic().fn();
    const auto d = mic().driver();
    struct Case {
        UInt32 operation;
        bool willDo;
    };
    const Case cases[] = {
        {kAudioServerPlugInIOOperationReadInput, true},
        {kAudioServerPlugInIOOperationWriteMix, true},
        {kAudioServerPlugInIOOperationThread, false},
        {kAudioServerPlugInIOOperationCycle, false},
        {kAudioServerPlugInIOOperationConvertInput, false},
        {kAudioServerPlugInIOOperationProcessInput, false},
        {kAudioServerPlugInIOOperationProcessOutput, false},
        {kAudioServerPlugInIOOperationMixOutput, false},
        {kAudioServerPlugInIOOperationProcessMix, false},
        {kAudioServerPlugInIOOperationConvertMix, false},
        {0x7A7A7A7A, false},
    };
    const auto frames = testFrames(16, 6);
    ASSERT_EQ(mic().write(0, frames), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Boolean willDo = 9, inPlace = 9;
        EXPECT_EQ(f.WillDoIOOperation(d, 2, 1, c.operation, &willDo, &inPlace), 0);
        EXPECT_EQ(willDo, c.willDo ? 1 : 0);
        EXPECT_EQ(inPlace, 1);
        EXPECT_EQ(f.BeginIOOperation(d, 2, 1, c.operation, 16, nullptr), 0);
        EXPECT_EQ(f.EndIOOperation(d, 2, 1, c.operation, 16, nullptr), 0);
        if (c.willDo) continue;
        // Any other operation leaves both the buffer and the ring alone.
        std::vector<Frame> buffer(16, frameOf(3.0f, 3.0f));
        AudioServerPlugInIOCycleInfo cycle{};
        EXPECT_EQ(f.DoIOOperation(d, 2, 3, 1, c.operation, 16, &cycle, buffer.data(), nullptr), 0);
        EXPECT_EQ(buffer, std::vector<Frame>(16, frameOf(3.0f, 3.0f)));
    }
    EXPECT_EQ(mic().read(0, 16), frames);
}

TEST_F(PlugInTest, IOChecksDriverDeviceAndRequiredPointers) {
    const auto& f = mic().fn();
    const auto d = mic().driver();
    AudioServerPlugInDriverInterface* otherTable = nullptr;
    const AudioServerPlugInDriverRef foreign = &otherTable;
    std::vector<Frame> buffer(4, 1);
    AudioServerPlugInIOCycleInfo cycle{};
    Boolean willDo = 0, inPlace = 0;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0, seed = 0;
    const UInt32 write = kAudioServerPlugInIOOperationWriteMix;
    const UInt32 read = kAudioServerPlugInIOOperationReadInput;

    for (auto [driver, device] : {std::pair{foreign, 2u}, std::pair{d, 3u}, std::pair{d, 0u}}) {
        EXPECT_EQ(f.StartIO(driver, device, 1), kAudioHardwareBadObjectError);
        EXPECT_EQ(f.StopIO(driver, device, 1), kAudioHardwareBadObjectError);
        EXPECT_EQ(f.GetZeroTimeStamp(driver, device, 1, &sampleTime, &hostTime, &seed), kAudioHardwareBadObjectError);
        EXPECT_EQ(f.WillDoIOOperation(driver, device, 1, read, &willDo, &inPlace), kAudioHardwareBadObjectError);
        EXPECT_EQ(f.DoIOOperation(driver, device, 4, 1, write, 4, &cycle, buffer.data(), nullptr),
                  kAudioHardwareBadObjectError);
        // Begin and end do nothing and check nothing.
        EXPECT_EQ(f.BeginIOOperation(driver, device, 1, read, 4, &cycle), 0);
        EXPECT_EQ(f.EndIOOperation(driver, device, 1, read, 4, &cycle), 0);
    }
    EXPECT_FALSE(mic().running());
    EXPECT_EQ(mic().read(0, 4), std::vector<Frame>(4, kSilence));

    // Null outputs and buffers are refused instead of written through.
    EXPECT_EQ(f.GetZeroTimeStamp(d, 2, 1, nullptr, &hostTime, &seed), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.GetZeroTimeStamp(d, 2, 1, &sampleTime, nullptr, &seed), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.GetZeroTimeStamp(d, 2, 1, &sampleTime, &hostTime, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.WillDoIOOperation(d, 2, 1, read, nullptr, &inPlace), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.WillDoIOOperation(d, 2, 1, read, &willDo, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.DoIOOperation(d, 2, 4, 1, write, 4, nullptr, buffer.data(), nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.DoIOOperation(d, 2, 4, 1, write, 4, &cycle, nullptr, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(f.DoIOOperation(d, 2, 3, 1, read, 4, &cycle, nullptr, nullptr), kAudioHardwareBadObjectError);
    // Zero frames with no buffer is still a wrong call, but with one it is fine.
    EXPECT_EQ(f.DoIOOperation(d, 2, 4, 1, write, 0, &cycle, buffer.data(), nullptr), 0);
}

TEST_F(PlugInTest, IOCompletesWithoutAllocatingWhileAnotherThreadHoldsTheLock) {
    ASSERT_EQ(mic().startIO(), 0);

    // The clock is read with the plug-in's lock held: a clock read that waits
    // keeps the lock taken for as long as the test wants.
    std::mutex m;
    std::condition_variable cv;
    bool inClock = false, release = false;
    host.onClockRead = [&] {
        std::unique_lock lock(m);
        inClock = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread holder([&] { (void)mic().zeroTimeStamp(); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inClock; });
    }
    // A call that takes the lock cannot finish before it is released.
    auto blocked = std::async(std::launch::async, [&] { return mic().running(); });

    const auto frames = testFrames(512, 7);
    std::vector<Frame> readBack(512, 0);
    std::vector<Frame> rest(512, 0);
    auto io = std::async(std::launch::async, [&] {
        const long before = allocationsOnThisThread();
        OSStatus status = 0;
        for (int cycle = 0; cycle < 64; ++cycle) {
            const Float64 t = 512.0 * cycle;
            status |= mic().write(t, frames);
            status |= mic().read(t, cycle == 63 ? readBack : rest);
        }
        return std::pair{status, allocationsOnThisThread() - before};
    });
    // Only a plug-in that waited for the lock would run into this guard.
    const bool finished = io.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "I/O waited for the plug-in's lock";
    EXPECT_NE(blocked.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_TRUE(blocked.get());
    const auto [status, allocations] = io.get();
    host.onClockRead = nullptr;

    EXPECT_EQ(status, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(readBack, frames);
}

} // namespace
} // namespace drivertest
