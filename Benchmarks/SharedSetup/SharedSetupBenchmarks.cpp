// Opening hostile shared-setup files: the largest file there may be (66,560 bytes) whose
// gear list holds 33,000 numbers, each a finding of its own. Opening it runs on the main
// thread, so it must take a moment, not seconds. Aim: 50 ms.

#include "QuendalKit/SharedSetup/SharedSetupFile.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

using namespace quendalkit;

namespace {

// An envelope around a sound setup whose gear list is `items` copies of `item`, padded with
// spaces to exactly the largest file size.
std::string hostileFile(std::string_view item, int items) {
    std::string gear;
    for (int i = 0; i < items; ++i) {
        if (i) gear += ',';
        gear += item;
    }
    std::string file = R"({"fileVersion":1,"madeBy":"x","setup":{"formatVersion":1,"title":"T","line":"L",)"
                       R"("parts":["display"],"requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
                       R"("settings":{"display":{"monitor":0,"values":{"brightness":50}}},"gear":[)" +
                       gear + "]}}";
    if (file.size() > SharedSetupFile::maxFileBytes) throw std::length_error("the file is too big");
    file.insert(file.size() - 1, SharedSetupFile::maxFileBytes - file.size(), ' ');
    return file;
}

void BM_OpenFileOf33000GearNumbers(benchmark::State& state) {
    const std::string file = hostileFile("0", 33000);
    std::size_t findings = 0;
    for (auto _ : state) {
        auto opened = SharedSetupFile::decode(file);
        findings = opened.report.violations.size();
        benchmark::DoNotOptimize(opened);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_OpenFileOf33000GearNumbers)->Unit(benchmark::kMillisecond);

// Gear items that each hold a role of the wrong type: two findings per item.
void BM_OpenFileOf5000BrokenGearItems(benchmark::State& state) {
    const std::string file = hostileFile(R"({"role":1})", 5000);
    for (auto _ : state) benchmark::DoNotOptimize(SharedSetupFile::decode(file));
}
BENCHMARK(BM_OpenFileOf5000BrokenGearItems)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
