// One I/O cycle of the loopback: a write of the output stream and a read of
// the input stream, per buffer size. Aim: constant work per frame, so the same frames per second
// at every size, and a cycle far inside the time its frames last.
#include "Platform/AudioServerPlugIn/AudioServerPlugIn.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <vector>

namespace {

AudioServerPlugInDriverRef loadPlugIn() {
    static AudioServerPlugInDriverRef driver = [] {
        void* library = dlopen(QUENDALMIC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return AudioServerPlugInDriverRef{};
        auto create = reinterpret_cast<AudioServerPlugInFactoryFunction>(dlsym(library, "QuendalMic_Create"));
        const CFUUIDBytes type = kAudioServerPlugInTypeUUID_Initializer;
        void* made = create ? create(nullptr, &type) : nullptr;
        if (!made) return AudioServerPlugInDriverRef{};
        void* iface = nullptr;
        (*static_cast<AudioServerPlugInDriverRef>(made))
            ->QueryInterface(made, kAudioServerPlugInDriverInterfaceUUID_Initializer, &iface);
        auto d = static_cast<AudioServerPlugInDriverRef>(iface);
        if (d) (*d)->Initialize(d, nullptr);
        return d;
    }();
    return driver;
}

void WriteThenRead(benchmark::State& state) {
    AudioServerPlugInDriverRef d = loadPlugIn();
    if (!d) {
        state.SkipWithError("cannot load the plug-in");
        return;
    }
    const auto frames = static_cast<UInt32>(state.range(0));
    std::vector<float> out(frames * 2, 0.5f), in(frames * 2, 0.0f);
    AudioServerPlugInIOCycleInfo cycle{};
    Float64 t = 0;
    for (auto _ : state) {
        cycle.mOutputTime.mSampleTime = t;
        cycle.mInputTime.mSampleTime = t;
        (*d)->DoIOOperation(d, 2, 4, 1, kAudioServerPlugInIOOperationWriteMix, frames, &cycle, out.data(), nullptr);
        (*d)->DoIOOperation(d, 2, 3, 1, kAudioServerPlugInIOOperationReadInput, frames, &cycle, in.data(), nullptr);
        benchmark::DoNotOptimize(in.data());
        t += frames;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(WriteThenRead)->Arg(64)->Arg(512)->Arg(4096)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
