// The simulated device's IO cycle must not allocate or free: the procedures it drives are
// real-time code, and a cycle that allocated would hide theirs. This binary counts both.
#include "PlugInFolder.h"

#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizer owns operator new; its allocator hooks see every allocation and free.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
void onMalloc(const volatile void*, std::size_t) { allocations.fetch_add(1, std::memory_order_relaxed); }
void onFree(const volatile void*) { allocations.fetch_add(1, std::memory_order_relaxed); }
const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
} // namespace
#else
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (p) allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

using namespace platform::audio;

TEST(DeviceIO, ACycleAllocatesNothing) {
#ifdef __SANITIZE_ADDRESS__
    ASSERT_TRUE(hooked);
#endif
    runtime::TestRuntime rt;
    SimulatedAudioHardware hw;
    DeviceSpec spec;
    spec.uid = "io";
    spec.transport = transport::usb;
    spec.input = {StreamSpec{2}, StreamSpec{1, SampleFormat::int16}};
    spec.output = {StreamSpec{2, SampleFormat::float32, false}, StreamSpec{2, SampleFormat::int32}};
    ObjectID dev = hw.addDevice(spec);
    hw.setInputSignal(dev, mixSignal({sineSignal(440, -12), noiseSignal(-40)}));
    float sum = 0;
    auto proc = hw.createIOProc(dev, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, const AudioTimestamp&,
                                         std::span<AudioBuffer> out, const AudioTimestamp&) {
        sum += static_cast<const float*>(in[0].data)[0];
        for (auto& b : out) static_cast<char*>(b.data)[0] = 1;
    });
    hw.startDevice(dev, *proc);
    hw.runCycles(dev, 1); // the buffers exist from the start; warm up anyway

    long before = allocations.load();
    hw.runCycles(dev, 50);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_NE(sum, 0.0f);
}

TEST(DeviceIO, APlugInDevicesCycleAllocatesNothing) {
#ifdef __SANITIZE_ADDRESS__
    ASSERT_TRUE(hooked);
#endif
    runtime::TestRuntime rt;
    plugintest::TempRoot root;
    root.installMic();
    SimulatedAudioHardware hw;
    hw.setRootFolder(root.path());
    ASSERT_TRUE(hw.reloadPlugIns().at(0).loaded);
    ObjectID dev = hw.deviceID(plugintest::kMicUID);
    float sum = 0;
    auto proc = hw.createIOProc(dev, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, const AudioTimestamp&,
                                         std::span<AudioBuffer> out, const AudioTimestamp&) {
        sum += static_cast<const float*>(in[0].data)[0];
        auto* o = static_cast<float*>(out[0].data);
        for (std::size_t i = 0; i < out[0].byteSize / 4; ++i) o[i] = 0.25f;
    });
    ASSERT_EQ(hw.startDevice(dev, *proc), status::ok);
    hw.runCycles(dev, 2);

    long before = allocations.load();
    hw.runCycles(dev, 50);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(sum, 0.25f * 50) << "every cycle heard what the plug-in looped back";
}
