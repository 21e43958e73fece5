// Fitting a setup at its fullest: every speaker of the gear list with a full curve and a
// keep-awake tone, both effect chains full, a microphone, windows, a long rule list, key
// mappings, the clipboard, a display and a typing language. The take flow replans on every
// switch the person flips and counts each line's changes again, one fit per line. Aim: one
// fit plus one plan with every line's changes in 10 ms together.

#include "QuendalKit/SharedSetup/SetupDiff.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace quendalkit;
using support::JSONArray;
using support::JSONObject;

namespace {

// Here the tilt moves the frequencies alone; gains and widths are the same in each curve. With a
// tilt of 0.37, band 0 sits at 31.87 Hz and band 1 at 63.37 Hz.
JSONValue fitBenchCurve(double tilt) {
    JSONArray bands;
    for (int b = 0; b < SharedSetupTable::bandsMax; ++b)
        bands.push_back(JSONObject::fromMembers(
            {{"hz", 31.5 * (b + 1) + tilt}, {"gainDb", -0.25 * b}, {"q", 0.7 + b * 0.05}, {"kind", "peak"}}));
    return JSONObject::fromMembers({{"enabled", true}, {"preampDb", -1.5}, {"bands", std::move(bands)}});
}

// Names run from "<name> 0" upwards with one fixed maker. fitBench() lists plugins with the same
// names and maker in the environment, so the two must change together.
JSONValue fitBenchPlugins(const std::string& name) {
    JSONArray out;
    for (int i = 0; i < SharedSetupTable::pluginsPerChainMax; ++i)
        out.push_back(JSONObject::fromMembers(
            {{"name", name + " " + std::to_string(i)}, {"maker", "Bench Maker"}, {"enabled", true}}));
    return out;
}

// The setup and the Mac it is fitted to. They are built side by side because gear, plugins and the
// typing language in one are named after those in the other.
struct FitBench {
    SharedSetup setup;
    ReceiverEnvironment env;
};

// Built once on first use and shared by both benchmarks, which read it through a const reference,
// so they measure the same input.
const FitBench& fitBench() {
    static const FitBench bench = [] {
        FitBench b;
        // Three places in the gear list stay free for the microphone, the display and the mouse.
        // The count is also used below as an index: with a limit of 20 there are 17 speakers at 0
        // to 16, the microphone is 17, the display 18 and the mouse 19.
        const int speakers = SharedSetupTable::gearMax - 3;
        std::vector<SharedGear> gear;
        JSONArray curves, tones;
        for (int i = 0; i < speakers; ++i) {
            const std::string model = "Bench Speaker " + std::to_string(i);
            gear.emplace_back("speaker", model);
            // The environment gets a device with the same model and role, so the setup's speaker
            // has a counterpart on this Mac.
            b.env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::audioOutput, "uid-" + std::to_string(i),
                                                       model, DeviceRole::speaker(), model));
            // "gear" is a position in the gear list. It equals i because the speakers are added
            // first, in loop order.
            curves.push_back(JSONObject::fromMembers({{"gear", i}, {"curve", fitBenchCurve(i * 0.37)}}));
            tones.push_back(
                JSONObject::fromMembers({{"gear", i}, {"enabled", true}, {"levelDb", -62.5}, {"frequencyHz", 40}}));
        }
        // The order of these three matters: the settings below point to the microphone as speakers
        // and to the display as speakers + 1.
        gear.emplace_back("microphone", "Bench Mic");
        gear.emplace_back("display", "Bench Monitor");
        gear.emplace_back("mouse", "MX Master 3S");
        b.env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::audioInput, "mic", "Bench Mic",
                                                   DeviceRole::microphone(), "Bench Mic"));
        b.env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::display, "mon", "Bench Monitor",
                                                   DeviceRole::display(), "Bench Monitor"));
        b.env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::logitech, "MX Master 3S", "MX Master 3S",
                                                   DeviceRole::mouse(), "MX Master 3S"));
        for (int i = 0; i < SharedSetupTable::pluginsPerChainMax; ++i) {
            // Both chains are installed here under the names and maker that fitBenchPlugins()
            // writes into the setup.
            b.env.plugins.push_back({"Bench Plugin " + std::to_string(i), "Bench Maker", 1635083896, 1, 1});
            b.env.plugins.push_back({"Bench Voice " + std::to_string(i), "Bench Maker", 1635083896, 2, 1});
        }
        b.env.macOS = "15.5";
        // The same identifier as the setup's typing language, so that language is already enabled
        // on this Mac.
        b.env.enabledInputSources = {"com.example.bench"};

        JSONArray rules;
        // One rule in ten is of type "logi", 15 of the 150, and the others are of type "key". Each
        // trigger carries both a code and a control whatever its type. Codes run from 10 to 49 and
        // then repeat.
        for (int i = 0; i < 150; ++i)
            rules.push_back(JSONObject::fromMembers(
                {{"trigger",
                  JSONObject::fromMembers({{"type", i % 10 ? "key" : "logi"}, {"code", 10 + i % 40}, {"control", 82}})},
                 {"mods", JSONValue::strings({"option"})},
                 {"tap", JSONObject::fromMembers(
                             {{"type", "chord"}, {"key", i % 50}, {"mods", JSONValue::strings({"command"})}})}}));
        // The keys of this map are the names of the parts listed in SharedSetup::make() below.
        // Curves, tones and rules are moved in, so they must be complete by now and are not used
        // again.
        std::map<std::string, JSONValue> settings{
            {"audio",
             JSONObject::fromMembers(
                 {{"equalizer",
                   JSONObject::fromMembers(
                       {{"enabled", true}, {"curve", fitBenchCurve(0.11)}, {"speakerCurves", std::move(curves)}})},
                  {"effects", JSONObject::fromMembers({{"plugins", fitBenchPlugins("Bench Plugin")}})},
                  {"keepAwake", std::move(tones)},
                  {"keepInput", JSONObject::fromMembers({{"enabled", true}, {"gear", JSONArray{speakers}}})}})},
            {"microphone", JSONObject::fromMembers({{"enabled", true},
                                                    {"source", speakers},
                                                    {"equalizer", fitBenchCurve(0.23)},
                                                    {"plugins", fitBenchPlugins("Bench Voice")}})},
            {"windows",
             JSONObject::fromMembers({{"gapPoints", 8}, {"drawer", JSONValue::strings({"leftHalf", "maximize"})}})},
            {"keys", JSONObject::fromMembers(
                         {{"rules", std::move(rules)},
                          {"hid", JSONArray{JSONObject::fromMembers({{"from", "capsLock"}, {"to", "f18"}})}}})},
            {"clipboard", JSONObject::fromMembers({{"maxItems", 500}})},
            {"display", JSONObject::fromMembers(
                            {{"monitor", speakers + 1}, {"values", JSONObject::fromMembers({{"brightness", 70}})}})},
        };
        // Gear and settings are moved into the setup, so nothing after this may read them.
        b.setup = SharedSetup::make("Bench", "Every part at its fullest",
                                    {"audio", "microphone", "windows", "keys", "clipboard", "display"}, std::move(gear),
                                    {}, std::move(settings), SharedTypingLanguage{"com.example.bench", "Bench"});
        return b;
    }();
    return bench;
}

void BM_FitFullSetup(benchmark::State& state) {
    const auto& b = fitBench();
    // The plan is made once before the loop, so the time is that of the fit alone.
    // BM_PlanWithLineChanges times the planning.
    const auto plan = SharedSetupFit::plan(b.setup, b.env);
    for (auto _ : state)
        benchmark::DoNotOptimize(SharedSetupFit::fit(b.setup, plan, b.env, std::nullopt, support::Date{}));
    state.counters["lines"] = static_cast<double>(plan.lines.size());
}
BENCHMARK(BM_FitFullSetup)->Unit(benchmark::kMillisecond);

void BM_PlanWithLineChanges(benchmark::State& state) {
    const auto& b = fitBench();
    std::size_t lines = 0;
    for (auto _ : state) {
        // Planning belongs inside the loop here, because a flipped switch costs a new plan as well
        // as the new counts.
        const auto plan = SharedSetupFit::plan(b.setup, b.env);
        auto changes = SetupDiff::lineChanges(b.setup, plan, b.env);
        // Kept outside the loop's scope so the counter can report it afterwards.
        lines = changes.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["countedLines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlanWithLineChanges)->Unit(benchmark::kMillisecond);

} // namespace
