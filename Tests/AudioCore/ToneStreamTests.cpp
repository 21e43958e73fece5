// The keep-alive IO block is real-time code: it must not allocate. Under the asan preset every
// allocation passes the sanitizer's hooks, which count here while IO cycles run.
#include "AudioCore/KeepAliveEngine.h"
#include "AudioCore/ToneStream.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#ifdef __SANITIZE_ADDRESS__
// Declared by hand with the signature of the sanitizer runtime. It returns 0 when the pair of
// hooks could not be installed, which the test asserts against before it trusts a count of 0.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
// The hooks run on whichever thread allocates, so the flag and the counter are atomic. The hooks
// must not allocate themselves.
std::atomic<bool> counting{false};
// Frees are counted here as well, so a block replaced during a cycle adds two.
std::atomic<long> allocations{0};
void onMalloc(const volatile void*, std::size_t) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void onFree(const volatile void*) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace
#endif

using namespace audiocore;
namespace pa = platform::audio;

struct ToneStreamIO : SimulatedDesk {};

TEST_F(ToneStreamIO, IOCyclesAllocateAndFreeNothing) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "allocations are counted under the asan preset";
#else
    // Static, so a repeated run of the test in one process does not install the hooks again.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    ASSERT_TRUE(installed);
    plug(output("spk"));
    auto split = output("split");
    split.output = {pa::StreamSpec{2, pa::SampleFormat::float32, false}, pa::StreamSpec{6}};
    plug(split);
    auto engine = KeepAliveEngine::make(system, hw);
    engine->apply({{"spk", {true, -60, 40, 2, 0.1}}, {"split", {true, -50, 300, 0, 0.5}}});
    rt.runUntilIdle();
    ASSERT_EQ(engine->callbackCount("spk"), 0);
    // One warm-up cycle per device runs before counting starts, hence the 201 callbacks expected
    // below: 1 + 200.
    hw->runCycles(id("spk"), 1);
    hw->runCycles(id("split"), 1, 1024); // the simulated device sizes its buffers for 1024 frames here

    allocations = 0;
    counting = true;
    hw->runCycles(id("spk"), 200);
    hw->runCycles(id("split"), 200, 1024);
    // Counting ends before the checks, since googletest may allocate while it evaluates them.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(engine->callbackCount("spk"), 201);
    EXPECT_EQ(engine->callbackCount("split"), 201);
#endif
}

TEST_F(ToneStreamIO, ReleasingAStreamStopsAndDestroysItsProcedure) {
    plug(output("spk"));
    {
        // The inner scope ends without a call to stop(), so the checks after it see the work of
        // the destructor.
        ToneStream stream("spk", id("spk"), {true, -60, 40, 0, 0.5}, hw);
        ASSERT_TRUE(stream.start());
        EXPECT_TRUE(stream.procID());
        EXPECT_TRUE(hw->isRunning(id("spk")));
        hw->runCycles(id("spk"), 3);
        EXPECT_EQ(stream.callbacks(), 3);
    }
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_FALSE(hw->isRunning(id("spk")));

    // A stream whose device is gone releases quietly.
    ToneStream orphan("spk", id("spk"), {true, -60, 40, 0, 0.5}, hw);
    ASSERT_TRUE(orphan.start());
    unplug("spk");
    // stop() has to cope with a device that is already gone, and the destructor later runs on a
    // stream that is already stopped.
    orphan.stop();
    EXPECT_FALSE(orphan.procID());
}
