// vennick.json through the JSON store: a state of 100 take records whose `before` holds 50 KB
// of part settings each (about 7 MB once base64 is written), saved (encode, pretty write,
// atomic replace with fsync) and loaded back. compare_jq.sh times jq's parse and sorted pretty
// write of the same file as a baseline. Above 16 ms a save no longer fits one frame of the
// main thread.

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Vennick/VennickState.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using quendalkit::JSONStore;
using quendalkit::VennickState;

namespace {

VennickState benchState() {
    VennickState state;
    state.count = quendalkit::CountChoice::yes;
    std::string settings = R"({"eq":{"bands":[)";
    while (settings.size() < 50 * 1024) settings += R"({"frequency":1000,"gainDB":1.5,"q":0.7,"type":"peak"},)";
    settings += "{}]}}";
    for (int i = 0; i < 100; ++i) {
        quendalkit::TakeRecord t;
        t.vennickId = "v-" + std::to_string(i);
        t.title = "Desk " + std::to_string(i);
        t.handle = "cook";
        t.version = 2;
        t.recipeID = support::UUID::random();
        t.takenAt = support::Date{800000000.0 + i};
        t.counted = true;
        t.takeToken = "token-" + std::to_string(i);
        t.askFrom = support::Date{800604800.0};
        t.askUntil = support::Date{801209600.0};
        t.activeDays = {"2026-05-01", "2026-05-02"};
        t.before = {{"audio", support::Data(settings)}};
        t.beforeParts = {"audio"};
        state.takes.push_back(std::move(t));
    }
    state.prepareMilestones();
    return state;
}

struct BenchFolder {
    fs::path path;
    BenchFolder() {
        std::string tmpl = (fs::temp_directory_path() / "vennick-bench-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void BM_VennickStateSave(benchmark::State& s) {
    BenchFolder dir;
    JSONStore<VennickState> store(dir.path / "vennick.json");
    const VennickState state = benchState();
    for (auto _ : s) {
        if (!store.save(state)) s.SkipWithError("save failed");
    }
    const auto size = fs::file_size(dir.path / "vennick.json");
    s.counters["fileMB"] = static_cast<double>(size) / 1e6;
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * size));
    if (const char* out = std::getenv("QUENDAL_BENCH_WRITE_FIXTURES"))
        fs::copy_file(dir.path / "vennick.json", fs::path(out) / "vennick.json", fs::copy_options::overwrite_existing);
}
BENCHMARK(BM_VennickStateSave)->Unit(benchmark::kMillisecond);

void BM_VennickStateLoad(benchmark::State& s) {
    BenchFolder dir;
    JSONStore<VennickState> store(dir.path / "vennick.json");
    const VennickState state = benchState();
    store.save(state);
    for (auto _ : s) {
        VennickState back = store.load(VennickState{});
        if (back.takes.size() != 100) s.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_VennickStateLoad)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
