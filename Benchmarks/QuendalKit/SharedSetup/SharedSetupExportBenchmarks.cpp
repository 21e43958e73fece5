// Exporting a recipe whose shared setup fills the 64 KB: 20 speakers with a full curve and a
// keep-awake tone each, full output and microphone chains, and key rules for the rest. The
// share sheet exports seven times per switch (the whole recipe and each part), on the main
// thread. Aim: 2 ms per export.

#include "AudioCore/AudioSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

using namespace quendalkit;

namespace {

// Each audio part gets as many entries as the table's limits allow, so the number of key rules is
// the one thing that varies between calls. That lets exportBenchFullRecipe() grow the recipe in
// small steps until the export refuses it.
Recipe exportBenchRecipe(std::size_t rules) {
    namespace tbl = SharedSetupTable;
    audiocore::AudioSettings audio;
    audio.eq.enabled = true;
    audio.eq.dynamics.limiterEnabled = true;
    std::vector<DeviceSignature> devices;
    // The tilt shifts frequencies and gains a little, so no two curves in the recipe are the same.
    // Speaker 2 has a tilt of 0.74, which puts its band 0 at 32.24 Hz with a gain of -0.074 dB.
    auto fullCurve = [](double tilt) {
        audiocore::EQProfile p;
        // Start from an empty list, so the profile ends with exactly bandsMax bands whatever a new
        // one holds.
        p.bands.clear();
        for (int b = 0; b < tbl::bandsMax; ++b)
            p.bands.push_back({31.5 * (b + 1) + tilt, -0.25 * b - tilt / 10, 0.7 + b * 0.05,
                               audiocore::BiquadCoefficients::Kind::peak});
        p.preampDB = -1.5;
        return p;
    };
    for (int i = 0; i < tbl::gearMax; ++i) {
        // The uid ties a speaker together: its signature, its curve and its keep-awake tone are
        // stored under the same string.
        const std::string uid = "uid-bench-speaker-" + std::to_string(i);
        devices.push_back(DeviceSignature::make(DeviceSignature::Kind::audioOutput, uid,
                                                "Bench Speaker " + std::to_string(i), DeviceRole::speaker(),
                                                "Bench Speaker " + std::to_string(i)));
        audio.eq.profiles[uid] = fullCurve(i * 0.37);
        audio.keepAlive[uid] = {true, -62.5, 40.25, 30, 0.75};
    }
    audio.eq.defaultProfile = fullCurve(0.11);
    audio.mic.eq = fullCurve(0.23);
    for (int i = 0; i < tbl::pluginsPerChainMax; ++i) {
        audio.eq.plugins.emplace_back("Bench Plugin " + std::to_string(i), "Bench Maker",
                                      audiocore::kEffectComponentType, 1, 1);
        audio.mic.plugins.emplace_back("Bench Voice " + std::to_string(i), "Bench Maker",
                                       audiocore::kEffectComponentType, 2, 1);
    }
    inputcore::InputSettings input;
    // Triggers repeat after 40 rules and outputs after 50, so the same pair first comes back at
    // rule 200.
    for (std::size_t i = 0; i < rules; ++i)
        input.rules.emplace_back(
            "", inputcore::Trigger::key(static_cast<std::int64_t>(i % 40)), inputcore::Mods::option,
            inputcore::Output::chord(inputcore::Chord(static_cast<std::int64_t>(i % 50), inputcore::Mods::command)));
    return Recipe::make("Bench", "fork.knife", devices,
                        {{"audio", support::Data(support::json::encoded(support::encode(audio), false))},
                         {"input", support::Data(support::json::encoded(support::encode(input), false))}},
                        false, support::Date{});
}

// The recipe with as many key rules as still fit.
const Recipe& exportBenchFullRecipe() {
    // A static local, so the search for the size runs once, on the first call, and later calls get
    // the same recipe.
    static const Recipe full = [] {
        std::size_t rules = 0;
        // Each round tries ten rules more than are known to fit and stops at the first refusal. If
        // 130 fit and 140 are refused, rules stays at 130.
        while (true) {
            const auto next = SharedSetupExport::exportRecipe("Full", "Every part at its fullest",
                                                              exportBenchRecipe(rules + 10), std::nullopt, {}, false);
            if (!next.setup) break;
            rules += 10;
        }
        const auto recipe = exportBenchRecipe(rules);
        const auto result =
            SharedSetupExport::exportRecipe("Full", "Every part at its fullest", recipe, std::nullopt, {}, false);
        // A refusal can have a cause other than size, and the loop would then stop early. This
        // check keeps a small recipe from being measured as a full one.
        if (!result.setup || result.setup->encoded().size() < 60000)
            throw std::logic_error("the setup does not fill 64 KB");
        return recipe;
    }();
    return full;
}

void BM_ExportFullRecipe(benchmark::State& state) {
    // Fetched before the loop, so the search stays out of the measured time.
    const Recipe& recipe = exportBenchFullRecipe();
    for (auto _ : state) {
        auto result =
            SharedSetupExport::exportRecipe("Full", "Every part at its fullest", recipe, std::nullopt, {}, false);
        if (!result.setup) state.SkipWithError("the export was refused");
        benchmark::DoNotOptimize(result);
    }
    // One more export outside the timing, to read the size of the encoded setup.
    const auto once =
        SharedSetupExport::exportRecipe("Full", "Every part at its fullest", recipe, std::nullopt, {}, false);
    state.counters["setupBytes"] = once.setup ? static_cast<double>(once.setup->encoded().size()) : 0;
    std::size_t recipeBytes = 0;
    for (const auto& [key, bytes] : recipe.sections) recipeBytes += bytes.size();
    state.counters["recipeBytes"] = static_cast<double>(recipeBytes);
}
BENCHMARK(BM_ExportFullRecipe)->Unit(benchmark::kMillisecond);

} // namespace
