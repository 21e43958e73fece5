// Cost of analysing one 1280 x 720 camera frame: finding the lit screen and measuring a region,
// as every locating step and every measurement of the auto matcher does. Aim: the two together
// well inside the 0.12 s between two of the matcher's frames, which it analyses twice each:
// under 12 ms.

#include "DisplayCore/Match/FrameAnalyzer.h"
#include "DisplayCore/Match/MatchEngine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace displaycore;

Frame deskFrame() {
    Frame f(1280, 720, std::nullopt, std::vector<std::uint8_t>(1280 * 720 * 4, 12));
    auto paint = [&](Region r, std::uint8_t v) {
        for (std::int64_t y = r.y0; y < r.y1; ++y)
            for (std::int64_t x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c) f.bgra[static_cast<std::size_t>(f.bytesPerRow * y + 4 * x + c)] = v;
    };
    paint({600, 110, 1200, 450}, 240);
    paint({140, 330, 540, 590}, 90);
    return f;
}

void BM_BrightestRegion(benchmark::State& state) {
    const Frame f = deskFrame();
    for (auto _ : state) benchmark::DoNotOptimize(FrameAnalyzer::brightestRegion(f));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.bgra.size()));
}
BENCHMARK(BM_BrightestRegion);

void BM_MeasureScreen(benchmark::State& state) {
    const Frame f = deskFrame();
    const Region r{600, 110, 1200, 450};
    for (auto _ : state) benchmark::DoNotOptimize(FrameAnalyzer::measure(f, r, 0.25));
}
BENCHMARK(BM_MeasureScreen);

void BM_Propose(benchmark::State& state) {
    const SamsungState s{70, 100, 100, 100, 100, 100};
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchEngine::propose({0.31, 0.30, 0.34}, {0.2, 0.2, 0.2}, s, MatchTolerance{}));
}
BENCHMARK(BM_Propose);

} // namespace

BENCHMARK_MAIN();
