// `before()`: the main thread's wait for a restore point kept before a risky action (the plugin
// sync and the save bar's flush stand empty here): the snapshot of the settings files, then the
// store's keep on the point queue's own thread, which reads and checks every stored point,
// writes the new one, and prunes. The store holds the most it keeps in steady state: 20 points of
// today and one for each of the 29 days before, so with the new one 50 points are looked at,
// and pruning removes one each time. Each point (and the settings) is about 100 KB, mostly
// recipes.json; the second case has a 5 MB recipes.json. Each iteration changes audio.json, so
// every keep writes a point (in the smoke run the large case is 256 KB, kept once, over 8
// points). The store remembers what checking each stored point found, so a
// keep checks only the new backup. The "FirstAfterLaunch" cases give each keep a new controller
// whose start-up listing has taught the store the kept points (the first point kept after the
// application starts); "RightAtLaunch" keeps while that listing still runs.

#include "BenchmarkSmoke.h"
#include "Quendal/Backups/BackupController.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

using backupsapp::BackupController;
namespace fs = std::filesystem;

namespace {

// A recipe file of about `bytes`, every recipe holding an audio part.
std::string recipesOf(std::size_t bytes) {
    quendalkit::RecipeFile file;
    file.formatVersion = 2;
    std::string part = R"({"eq":{"enabled":true,"defaultProfile":{"name":"Desk","preampDB":-2,"bands":[)";
    for (int b = 0; b < 10; ++b)
        part += (b ? "," : "") + std::string(R"({"frequency":1000,"gainDB":1.5,"q":0.7,"type":"peak"})");
    part += "]}}}";
    auto add = [&] {
        file.recipes.push_back(quendalkit::Recipe::make("Recipe " + std::to_string(file.recipes.size() + 1000), "house",
                                                        {}, {{"audio", support::Data(part)}}, false, support::Date{1}));
    };
    add();
    const std::size_t one = support::encodeJSON(file)->size();
    add();
    const std::size_t each = support::encodeJSON(file)->size() - one;
    while (one + each * (file.recipes.size() - 1) < bytes) add();
    return *support::encodeJSON(file);
}

struct Desk {
    fs::path dir;
    runtime::RealRuntime rt;
    std::shared_ptr<BackupController> backups;
    int edits = 0;

    explicit Desk(std::size_t recipeBytes) {
        std::string tmpl = (fs::temp_directory_path() / "quendal-before-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        runtime::install(&rt);
        (void)support::files::writeAtomic(dir / "recipes.json", recipesOf(recipeBytes));
        (void)support::files::writeAtomic(dir / "windows.json", R"({"gap":4})");
        edit();
        BackupController::Services s = services();
        backups = BackupController::make(s);
        // The stored points: 20 of today, then one a day for the 29 days before.
        const double now = runtime::clock().now();
        const double today = std::floor(now / 86400) * 86400;
        auto keep = [&](double at) {
            edit();
            auto shot = backups->snapshot();
            shot->createdAt = support::Date{at};
            (void)backups->points().keep(*shot, BackupController::Reason::editing, shot->createdAt, *s.calendar);
        };
        // (In the smoke run 4 of today and 4 days.)
        for (int d = benchsmoke::smokeSized(29, 4); d >= 1; --d) keep(today - d * 86400.0 + 3600);
        for (int i = 0; i < benchsmoke::smokeSized(20, 4); ++i) keep(std::min(now - 20 + i, today + i));
        edit();
    }
    BackupController::Services services() const {
        BackupController::Services s;
        s.files = quendalkit::QuendalBackupFiles::standard(dir, dir / "Pellowrand" / "presets.json");
        s.points = BackupController::pointsIn(dir);
        s.appVersion = "bench";
        s.calendar = quendalkit::RecipeWording::Calendar{"gregorian", "UTC"};
        return s;
    }
    // A controller and store as a new launch makes them.
    // A new controller over the same folder; `settled`: its start-up listing of the kept points
    // has finished, as it has by the time a user acts after the app starts.
    void relaunch(bool settled) {
        backups.reset();
        backups = BackupController::make(services());
        if (settled) backups->drainPointQueue();
    }
    ~Desk() {
        backups.reset();
        runtime::install(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void edit() {
        const int n = ++edits;
        (void)support::files::writeAtomic(dir / "audio.json", R"({"mic":{"gainDB":)" + std::to_string(n % 40) +
                                                                  R"(},"knownNames":{"n":")" + std::to_string(n) +
                                                                  "\"}}");
    }
    std::size_t stored() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir / "Restore Points"))
            n += e.path().filename().string()[0] != '.';
        return n;
    }
};

void BM_BeforeWithFullStore(benchmark::State& state) {
    Desk desk(static_cast<std::size_t>(state.range(0)));
    const std::size_t before = desk.stored();
    for (auto _ : state) {
        state.PauseTiming();
        desk.edit();
        state.ResumeTiming();
        desk.backups->before(BackupController::Reason::update);
    }
    if (desk.backups->pointFailure.get()) state.SkipWithError(desk.backups->pointFailure.get()->c_str());
    state.counters["points"] = static_cast<double>(before + 1);
    state.counters["recipesKB"] = static_cast<double>(fs::file_size(desk.dir / "recipes.json")) / 1024.0;
}

void beforeAfterRelaunch(benchmark::State& state, bool settled) {
    Desk desk(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        desk.edit();
        desk.relaunch(settled);
        state.ResumeTiming();
        desk.backups->before(BackupController::Reason::update);
    }
    if (desk.backups->pointFailure.get()) state.SkipWithError(desk.backups->pointFailure.get()->c_str());
    state.counters["points"] = static_cast<double>(desk.stored());
}

void BM_BeforeFirstAfterLaunch(benchmark::State& state) { beforeAfterRelaunch(state, true); }
// The worst case: a risky action the moment the app has started, waiting for the listing.
void BM_BeforeRightAtLaunch(benchmark::State& state) { beforeAfterRelaunch(state, false); }

} // namespace

BENCHMARK(BM_BeforeWithFullStore)
    ->ArgName("recipeBytes")
    ->Arg(100 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BeforeWithFullStore)
    ->ArgName("recipeBytes")
    ->Arg(benchsmoke::smokeSized(5 * 1024 * 1024, 256 * 1024))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchsmoke::smokeSized(3, 1));

BENCHMARK(BM_BeforeFirstAfterLaunch)
    ->ArgName("recipeBytes")
    ->Arg(100 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BeforeFirstAfterLaunch)
    ->ArgName("recipeBytes")
    ->Arg(benchsmoke::smokeSized(5 * 1024 * 1024, 256 * 1024))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchsmoke::smokeSized(3, 1));

BENCHMARK_MAIN();

BENCHMARK(BM_BeforeRightAtLaunch)
    ->ArgName("recipeBytes")
    ->Arg(100 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
