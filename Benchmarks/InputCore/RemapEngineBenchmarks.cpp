// The remap engine decides inside the system's event path: one key press and release through
// a rule list of realistic size, with and without a match. Aim: linear in the rules, and a press
// and release under 0.1 ms even through 2,000 of them, as the event path waits for it.

#include "InputCore/InputPresets.h"
#include "InputCore/RemapEngine.h"

#include <benchmark/benchmark.h>

using namespace inputcore;

namespace {

std::vector<Rule> manyRules(int count) {
    std::vector<Rule> rules;
    for (const auto& p : InputPresets::all()) rules.insert(rules.end(), p.rules.begin(), p.rules.end());
    for (int i = 0; rules.size() < static_cast<std::size_t>(count); ++i) {
        Rule r("r" + std::to_string(i), Trigger::key(i % 120), Mods(i % 16), Output::chord({(i + 1) % 120, Mods()}));
        if (i % 3 == 0) r.scope = {Scope::Mode::only, {"com.example.app" + std::to_string(i)}};
        if (i % 5 == 0) r.layer = "layer" + std::to_string(i % 4);
        rules.push_back(std::move(r));
    }
    return rules;
}

void pressRelease(benchmark::State& state, std::int64_t key, Mods mods) {
    RemapEngine engine(manyRules(static_cast<int>(state.range(0))));
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        auto down = engine.handle({InputEvent::Kind::down, Trigger::key(key), mods, "com.apple.Safari", t, false, 40});
        auto up =
            engine.handle({InputEvent::Kind::up, Trigger::key(key), mods, "com.apple.Safari", t + 0.005, false, 40});
        benchmark::DoNotOptimize(down);
        benchmark::DoNotOptimize(up);
    }
}

void BM_UnmatchedKey(benchmark::State& state) { pressRelease(state, 127, Mods()); }
void BM_MatchedChord(benchmark::State& state) { pressRelease(state, 4, Mods(4)); }
void BM_TapOfTapHoldKey(benchmark::State& state) { pressRelease(state, 79, Mods()); }

} // namespace

BENCHMARK(BM_UnmatchedKey)->Arg(20)->Arg(200)->Arg(2000);
BENCHMARK(BM_MatchedChord)->Arg(20)->Arg(200)->Arg(2000);
BENCHMARK(BM_TapOfTapHoldKey)->Arg(20)->Arg(200)->Arg(2000);
BENCHMARK_MAIN();
