// The command runner's reaction times with real children: from a child's exit to the result
// (a child that ends at once), and how far past its limit a run that times out ends (a child
// that ignores terminate, so the stop wait and the kill are included). Aim: an exit reaches
// the result within one of the runner's 0.025 s polls, and a run past its limit ends within
// its stop wait and the kill.

#include "BenchmarkSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include "Quendal/TV/TVProcessRunner.h"

namespace {

double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RunnerExitToResult(benchmark::State& state) {
    for (auto _ : state) {
        auto out = tv::TVProcessRunner::runBlocking("/bin/true", {}, 10, {});
        benchmark::DoNotOptimize(out);
    }
}

void BM_RunnerTimeOutOvershoot(benchmark::State& state) {
    const double limit = 0.2;
    double overshoot = 0;
    for (auto _ : state) {
        overshoot += secondsOf([&] {
                         try {
                             tv::TVProcessRunner::runBlocking(
                                 "/bin/sh", {"-c", "trap '' TERM; while :; do sleep 1; done"}, limit, {});
                         } catch (const quendalkit::TVInstallError&) {
                         }
                     }) -
                     limit;
    }
    state.counters["overshoot_ms"] = benchmark::Counter(overshoot * 1000 / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_RunnerExitToResult)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunnerTimeOutOvershoot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchsmoke::smokeSized(10, 1));
BENCHMARK_MAIN();
