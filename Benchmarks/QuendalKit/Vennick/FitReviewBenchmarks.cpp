// Planning and grouping a setup with every line there can be: 20 gear items, 20 speaker
// curves and keep-awake tones, ten plugins on each side, a kept input, every part, and 400
// key rules of both kinds. The take flow plans again on every switch the person flips, on
// the main thread, so this must stay well inside a frame. Aim: 1 ms (about 0.35 ms here).

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/Requirements.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

using namespace quendalkit;

namespace {

// Builds the text of a JSON array with count copies of item: "1" three times gives [1,1,1], and a
// count of 0 gives [].
std::string fitBenchItems(std::string_view item, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(item);
    return out + "]";
}

SharedSetup fitBenchSetup() {
    std::vector<SharedGear> gear;
    // Items 0 to 17 are speakers, 18 is the microphone and 19 the display. The settings below
    // refer to them by these positions.
    for (int i = 0; i < 20; ++i)
        gear.emplace_back(i == 18   ? "microphone"
                          : i == 19 ? "display"
                                    : "speaker",
                          "Studio Monitor " + std::to_string(i));
    std::string curves = "[", tones = "[";
    for (int i = 0; i < 20; ++i) {
        // The remainder keeps the index on a speaker. Entries 18 and 19 point to speakers 0 and 1
        // again, so those two have two curves and two tones each.
        const std::string g = std::to_string(i % 18);
        curves += std::string(i ? "," : "") + R"({"gear":)" + g + "}";
        tones += std::string(i ? "," : "") + R"({"gear":)" + g + "}";
    }
    curves += "]";
    tones += "]";
    std::string pluginList = "[";
    for (int i = 0; i < 10; ++i)
        pluginList +=
            std::string(i ? "," : "") + R"({"name":"Plugin )" + std::to_string(i) + R"(","maker":"Acme Audio"})";
    pluginList += "]";
    std::string ruleList = fitBenchItems(R"({"trigger":{"type":"key","code":4}})", 200);
    // Joins two arrays as text: the first loses its closing bracket, the second its opening one,
    // and a comma goes between them. The result is one array of 200 "key" rules followed by 200
    // "logi" rules.
    ruleList.pop_back();
    ruleList += "," + fitBenchItems(R"({"trigger":{"type":"logi","button":"gesture"}})", 200).substr(1);
    // A typing mistake in the JSON stops the benchmark here instead of leaving a smaller setup to
    // be measured.
    auto parsed = [](const std::string& json) {
        auto v = support::json::parse(json);
        if (!v) throw std::logic_error("bad benchmark JSON");
        return *v;
    };
    std::map<std::string, JSONValue> settings{
        {"audio", parsed(R"({"equalizer":{"speakerCurves":)" + curves + R"(},"effects":{"plugins":)" + pluginList +
                         R"(},"keepAwake":)" + tones + R"(,"keepInput":{"enabled":true,"gear":[18,0,1]}})")},
        {"microphone", parsed(R"({"source":18,"plugins":)" + pluginList + "}")},
        {"windows", parsed("{}")},
        {"keys", parsed(R"({"rules":)" + ruleList + R"(,"hid":[{"from":"capsLock"}]})")},
        {"clipboard", parsed(R"({"autoPaste":true})")},
        {"display", parsed(R"({"monitor":19})")},
    };
    return SharedSetup::make("Everything", "Every line",
                             {"audio", "microphone", "windows", "keys", "clipboard", "display"}, gear,
                             {{"Plugin 1", "Plugin 2"}, "14.2", {"camera", "accessibility"}}, settings,
                             SharedTypingLanguage{"com.apple.keylayout.German", "German"});
}

// A Mac that fits the setup in part, so the plan has to deal with gear, plugins and permissions
// that are there and others that are not.
ReceiverEnvironment fitBenchMac() {
    ReceiverEnvironment env;
    // Even numbers from 0 to 22. Nine of them, 0 to 16, are names of speakers in the setup; its
    // odd-numbered speakers have no namesake here.
    for (int i = 0; i < 12; ++i)
        env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::audioOutput, "out" + std::to_string(i),
                                                 "Studio Monitor " + std::to_string(i * 2), DeviceRole::speaker(),
                                                 "Studio Monitor " + std::to_string(i * 2)));
    // The setup's microphone is called "Studio Monitor 18", so this one has a different name.
    env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::audioInput, "in", "Headset Mic",
                                             DeviceRole::microphone(), "Headset Mic"));
    env.gear.push_back(DeviceSignature::make(DeviceSignature::Kind::display, "mon", "Studio Monitor 19",
                                             DeviceRole::display(), "Studio Monitor 19"));
    // Five of the ten plugin names, in lower case and with an empty maker, where the setup writes
    // "Plugin 0" and "Acme Audio".
    for (int i = 0; i < 10; i += 2) env.plugins.push_back({"plugin " + std::to_string(i), ""});
    env.macOS = "15.5";
    // The setup asks for camera and accessibility. Accessibility is granted here, and camera has
    // no entry.
    env.permissions = {{Permission::systemAudio, PermissionStatus::notDetermined},
                       {Permission::accessibility, PermissionStatus::granted}};
    env.installedInputSources = {"com.apple.keylayout.German"};
    return env;
}

void BM_PlanAndGroupAFullSetup(benchmark::State& state) {
    const auto setup = fitBenchSetup();
    const auto env = fitBenchMac();
    // One whole part, one single line and one group within a part are switched off, to cover
    // switches at different levels.
    const std::set<std::string> switchedOff{"windows", "audio.keepAwake.2", "keys.mappings"};
    std::size_t lines = 0;
    for (auto _ : state) {
        // Gear item 3, a speaker, is overridden with no device at all.
        auto plan = SharedSetupFit::plan(setup, env, {{3, GearOverride::none()}}, switchedOff);
        ReviewGrouping grouping(plan, setup.gear);
        // Needs grouping.stays, so the grouping has to be built first.
        ReviewRequirements requirements(Requirements::rows(setup.requirements, env), grouping.stays);
        lines = plan.lines.size();
        benchmark::DoNotOptimize(grouping);
        benchmark::DoNotOptimize(requirements);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlanAndGroupAFullSetup)->Unit(benchmark::kMicrosecond);

} // namespace
