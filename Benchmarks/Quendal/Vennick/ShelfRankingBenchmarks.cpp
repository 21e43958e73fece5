// Ranking a For-your-gear load of 1,000 cards against 10 pieces of gear, the first time after a
// load and from the kept ranking after that. Aim: 2 ms for the first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../../../Tests/Quendal/Vennick/QuietVennick.h"
#include "Quendal/Vennick/VennickController.h"
#include "Runtime/TestRuntime.h"

namespace {

using quendalkit::DeviceSignature;
using quendalkit::ShelfCard;
using vennickapp::VennickController;

// Puts gear and cards straight into the venue, with no transport or load in between. The store is
// declared before the venue that uses it, so it is destroyed later.
struct RankingBench {
    runtime::TestRuntime rt;
    std::filesystem::path dir;
    std::unique_ptr<quendalkit::RecipeStore> recipes;
    std::shared_ptr<VennickController> venue;
    std::vector<DeviceSignature> gear;

    RankingBench() {
        dir = std::filesystem::temp_directory_path() / ("quendal-rank-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        recipes = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        venue = VennickController::make(vennickharness::quietServices(dir, *recipes));
        const char* roles[] = {"speaker", "microphone", "display", "keyboard", "mouse"};
        const char* parts[] = {"audio", "microphone", "display", "keys", "windows"};
        std::vector<ShelfCard> cards;
        // Model numbers run from 0 to 39 and the roles shift by one per card: card 1 names a
        // microphone "Model 7", a display "Model 8" and a keyboard "Model 9".
        for (int i = 0; i < 1000; ++i) {
            ShelfCard c;
            c.id = "card-" + std::to_string(i);
            c.title = "Card " + std::to_string(i);
            c.parts = {parts[i % 5], parts[(i + 1) % 5]};
            for (int g = 0; g < 3; ++g)
                c.gear.push_back({roles[(i + g) % 5], "Model " + std::to_string((i * 7 + g) % 40)});
            cards.push_back(std::move(c));
        }
        using K = DeviceSignature::Kind;
        const K kinds[] = {K::audioOutput, K::audioInput, K::display, K::logitech, K::logitech};
        // Two pieces of each listed kind entry, with models 0, 3 and so on up to 27, so only part
        // of the cards' models can match.
        for (int g = 0; g < 10; ++g)
            gear.push_back(
                DeviceSignature::make(kinds[g % 5], "key-" + std::to_string(g), "Model " + std::to_string(g * 3)));
        // A copy stays in the gear member, because the first benchmark sets the same list again in
        // each iteration.
        venue->gear.set(gear);
        venue->cards.set(std::move(cards));
    }
    ~RankingBench() {
        // The venue is let go before its folder is removed; as a plain member it would outlast the
        // removal.
        venue.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_RankAfterALoad(benchmark::State& state) {
    RankingBench b;
    for (auto _ : state) {
        // The gear read again, as each load does, voids the kept ranking.
        b.venue->gear.set(b.gear);
        benchmark::DoNotOptimize(b.venue->ranked().fitting.size());
    }
}
BENCHMARK(BM_RankAfterALoad)->Unit(benchmark::kMillisecond);

void BM_RankKept(benchmark::State& state) {
    RankingBench b;
    // Ranks once before the timing starts. Without this call the first iteration would pay for the
    // full ranking and blur the cost of the kept one.
    benchmark::DoNotOptimize(b.venue->ranked().fitting.size());
    for (auto _ : state) benchmark::DoNotOptimize(b.venue->ranked().fitting.size());
}
BENCHMARK(BM_RankKept)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so a program linked from several benchmark files may have this line in only one of
// them; the benchmarks registered in the others run through it too.
BENCHMARK_MAIN();
