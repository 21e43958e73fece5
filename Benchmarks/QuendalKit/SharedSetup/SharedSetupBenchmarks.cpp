// Opening hostile shared-setup files: the largest file there may be (66,560 bytes) whose
// gear list holds 33,000 numbers, each a finding of its own. Opening it runs on the main
// thread, so it must take a moment, not seconds. Aim: 50 ms.
// The same for a file of 22,000 empty key rules, each missing every key (aim 200 ms; jq -cS
// on the same bytes is the anchor, see compare_jq.sh), and the check of the largest setup
// that passes, every part at its fullest (aim 2 ms).
//
// QUENDAL_BENCH_WRITE_FIXTURES=<folder> writes those files there and exits.

#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "Support/Files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

using namespace quendalkit;

namespace {

// An envelope around a sound setup whose gear list is `items` copies of `item`, padded with
// spaces to exactly the largest file size.
std::string hostileFile(std::string_view item, int items) {
    // With "0" and 33,000 items the list takes 33,000 digits and 32,999 commas, 65,999 bytes,
    // which leaves 561 of the 66,560 for the envelope.
    std::string gear;
    for (int i = 0; i < items; ++i) {
        if (i) gear += ',';
        gear += item;
    }
    std::string file = R"({"fileVersion":1,"madeBy":"x","setup":{"formatVersion":1,"title":"T","line":"L",)"
                       R"("parts":["display"],"requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
                       R"("settings":{"display":{"monitor":0,"values":{"brightness":50}}},"gear":[)" +
                       gear + "]}}";
    // Has to come before the padding: the subtraction on the next line is unsigned and would wrap
    // to a huge count if the file were already over the limit.
    if (file.size() > SharedSetupFile::maxFileBytes) throw std::length_error("the file is too big");
    // The spaces go in just before the last closing brace, where JSON allows white space. The file
    // stays valid and reaches the limit exactly, without a change to its content.
    file.insert(file.size() - 1, SharedSetupFile::maxFileBytes - file.size(), ' ');
    return file;
}

// Opens `file` once per iteration and reports how many findings it gave and the bytes read.
void openEachIteration(benchmark::State& state, const std::string& file) {
    // Overwritten in each iteration, so the counter gives the findings of one opening. A sudden
    // change in it means that the measured work has changed, not only its speed.
    std::size_t findings = 0;
    for (auto _ : state) {
        auto opened = SharedSetupFile::decode(file);
        findings = opened.report.violations.size();
        benchmark::DoNotOptimize(opened);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_OpenFileOf33000GearNumbers(benchmark::State& state) { openEachIteration(state, hostileFile("0", 33000)); }
BENCHMARK(BM_OpenFileOf33000GearNumbers)->Unit(benchmark::kMillisecond);

// Gear items that each hold a role of the wrong type: two findings per item.
void BM_OpenFileOf5000BrokenGearItems(benchmark::State& state) {
    // One item is 10 bytes, so 5,000 of them with their commas take 54,999 bytes and padding fills
    // the rest. The string is built once, before the loop.
    const std::string file = hostileFile(R"({"role":1})", 5000);
    for (auto _ : state) benchmark::DoNotOptimize(SharedSetupFile::decode(file));
}
BENCHMARK(BM_OpenFileOf5000BrokenGearItems)->Unit(benchmark::kMillisecond);

// 22,000 rules of "{}": each one is nine findings (seven missing keys, no trigger, no action).
std::string emptyRulesFile() {
    std::string file =
        R"({"fileVersion":1,"madeBy":"x","setup":{"formatVersion":1,"gear":[],"line":"L","parts":["keys"],)"
        R"("requirements":{"minMacOS":null,"permissions":[],"plugins":[]},)"
        R"("settings":{"keys":{"enabled":true,"hid":[],"invertMouseWheel":false,"rules":[)";
    // Kept apart from the start of the file so that the loop below can count its length before it
    // is appended.
    const std::string tail = R"(]}},"title":"T"}})";
    bool first = true;
    // The 3 is the length of ",{}", the longest step the loop can add. It stops when fewer than 3
    // bytes are left, so the padding below is 2 bytes at most.
    while (file.size() + tail.size() + 3 <= SharedSetupFile::maxFileBytes) {
        file += first ? "{}" : ",{}";
        first = false;
    }
    file += tail;
    if (file.size() > SharedSetupFile::maxFileBytes) throw std::length_error("the file is too big");
    file.insert(file.size() - 1, SharedSetupFile::maxFileBytes - file.size(), ' ');
    return file;
}

void BM_OpenFileOfEmptyKeyRules(benchmark::State& state) { openEachIteration(state, emptyRulesFile()); }
BENCHMARK(BM_OpenFileOfEmptyKeyRules)->Unit(benchmark::kMillisecond);

// Builds a JSON array of equal items: a count of 2 gives "[x,x]" and a count of 0 gives "[]", so
// the result is valid JSON even when there is nothing to repeat.
std::string repeatedItems(std::string_view item, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(item);
    return out + "]";
}

// The largest setup that passes: 20 gear items, 20 speaker curves of 16 bands, full effect
// chains on both sides, 20 keep-awake tones, every window shortcut, 200 ignored apps, and key
// rules for the rest of the 64 KB.
JSONValue largestSetup() {
    // The text is put together from the small pieces upward, and key rules then fill what room is
    // left. Several parts point at gear by its index in the list, so the order of the gear list is
    // fixed by the numbers used further down.
    const std::string band = R"({"hz":1000,"gainDb":-1.5,"q":0.7,"kind":"peak"})";
    const std::string curve = R"({"enabled":true,"preampDb":-3,"bands":)" + repeatedItems(band, 16) + "}";
    const std::string plugin = R"({"name":"Room Verb","maker":"Acme Audio","enabled":true})";
    const std::string compressor =
        R"({"enabled":true,"thresholdDb":-18,"ratio":3,"attackMs":10,"releaseMs":120,"makeupDb":2})";
    std::string gear = "[";
    // Indexes 0 to 17 are speakers, 18 is the microphone and 19 the display. The microphone's
    // source and keepInput use 18 and the display's monitor uses 19, so a change of this order has
    // to be carried through to them.
    for (int i = 0; i < 20; ++i)
        gear += std::string(i ? "," : "") + R"({"role":")" +
                (i == 18   ? "microphone"
                 : i == 19 ? "display"
                           : "speaker") +
                R"(","model":"Studio Monitor )" + std::to_string(i) + R"("})";
    gear += "]";
    std::string speakerCurves = "[", tones = "[";
    for (int i = 0; i < 20; ++i) {
        // Twenty curves share eighteen speakers: 18 wraps to 0 and 19 to 1. Without the remainder
        // the last two curves and tones would point at the microphone and the display.
        const std::string g = std::to_string(i % 18);
        speakerCurves += std::string(i ? "," : "") + R"({"gear":)" + g + R"(,"curve":)" + curve + "}";
        tones += std::string(i ? "," : "") + R"({"gear":)" + g +
                 R"(,"enabled":true,"levelDb":-60,"frequencyHz":20,"pulseEverySeconds":300,"burstSeconds":0.5})";
    }
    speakerCurves += "]";
    tones += "]";
    const std::string audio = R"({"equalizer":{"enabled":true,"curve":)" + curve + R"(,"speakerCurves":)" +
                              speakerCurves + R"(},"effects":{"compressor":)" + compressor +
                              R"(,"limiter":{"enabled":true,"ceilingDb":-1,"releaseMs":50},"plugins":)" +
                              repeatedItems(plugin, 10) + R"(},"keepAwake":)" + tones +
                              R"(,"keepInput":{"enabled":true,"gear":[18]}})";
    const std::string microphone = R"({"enabled":true,"source":18,"gainDb":3,"highPass":{"enabled":true,"hz":80},)"
                                   R"("equalizer":)" +
                                   curve +
                                   R"(,"gate":{"enabled":true,"thresholdDb":-50,"attackMs":2,"releaseMs":150},)"
                                   R"("compressor":)" +
                                   compressor + R"(,"plugins":)" + repeatedItems(plugin, 10) + "}";
    std::string shortcuts = "[";
    // One shortcut for each action in the table, with the action's index as its key. All use the
    // same modifiers, so the key is what keeps any two shortcuts from being equal.
    for (std::size_t i = 0; i < SharedSetupTable::windowActions.size(); ++i)
        shortcuts += std::string(i ? "," : "") + R"({"action":")" + std::string(SharedSetupTable::windowActions[i]) +
                     R"(","key":)" + std::to_string(i) + R"(,"modifiers":["control","option"]})";
    shortcuts += "]";
    const std::string windows = R"({"shortcutsEnabled":true,"gapPoints":8,"cycleHalves":true,"snapByDrag":true,)"
                                R"("drawer":["leftHalf","rightHalf"],"disabled":["center"],"shortcuts":)" +
                                shortcuts + "}";
    std::string ignored = "[";
    // Each default entry brings its own trailing comma, which is why the first generated name in
    // the next loop has none.
    for (auto app : SharedSetupTable::clipboardDefaultIgnored) ignored += R"(")" + std::string(app) + R"(",)";
    // Starting at 11 gives 189 generated names, so the list reaches 200 only while the table above
    // supplies eleven. A change in the table's length has to be matched here in both places where
    // 11 stands.
    for (int i = 11; i < 200; ++i)
        ignored += std::string(i > 11 ? "," : "") + R"("com.example.app)" + std::to_string(i) + R"(")";
    ignored += "]";
    const std::string clipboard =
        R"({"enabled":true,"hotkey":{"key":9,"modifiers":["command","shift"]},"maxItems":500,)"
        R"("maxAgeDays":30,"captureImages":true,"captureFiles":false,"maxImageMb":10,)"
        R"("maxTextKb":512,"autoPaste":true,"plainTextByDefault":false,"ignoredApps":)" +
        ignored + "}";
    const std::string rule = R"({"enabled":true,"trigger":{"type":"key","code":4},"mods":["command","shift"],)"
                             R"("anyExtraMods":false,"tap":{"type":"command","id":"window.leftHalf"},)"
                             R"("hold":{"type":"sequence","chords":[{"key":8,"mods":["command"]}]},"holdMs":200,)"
                             R"("scope":{"mode":"except","apps":["com.example.game"]},"layer":"Nav",)"
                             R"("layouts":["ansi"],"keyboardTypes":[40]})";
    // Only the number of rules varies; the other parts are captured by reference and stay the same
    // from call to call, so a longer result comes from added rules alone.
    auto build = [&](int rules) {
        return R"({"formatVersion":1,"title":"Everything at once","line":"Every part at its fullest",)"
               R"("parts":["audio","microphone","windows","keys","clipboard","display"],"gear":)" +
               gear +
               R"(,"requirements":{"plugins":["Room Verb"],"minMacOS":"14.2","permissions":["camera"]},)"
               R"("settings":{"audio":)" +
               audio + R"(,"microphone":)" + microphone + R"(,"windows":)" + windows +
               R"(,"keys":{"enabled":true,"invertMouseWheel":false,"hid":[{"from":"capsLock","to":"f18"}],"rules":)" +
               repeatedItems(rule, rules) + R"(},"clipboard":)" + clipboard +
               R"(,"display":{"monitor":19,"values":{"brightness":70,"contrast":60,"color":2,"sharpness":50}}}})";
    };
    // The loop tries one rule more than it has accepted, so it ends with the last count that still
    // fits in 65,536 bytes. The size is taken from the encoded tree and not from the text built
    // here, since the two may be written differently. Each try builds and parses the whole setup
    // again, which is slow but happens outside the measurement.
    int rules = 0;
    while (support::json::encoded(*support::json::parse(build(rules + 1)), false).size() <= 65536) ++rules;
    auto tree = *support::json::parse(build(rules));
    // Stops here if a limit has become stricter than the values above. Otherwise the benchmark
    // would go on to time a setup that fails the check, against what its name says.
    if (!SharedSetupLimits::check(tree).ok()) throw std::logic_error("the largest setup does not pass");
    return tree;
}

void BM_CheckTheLargestSetupThatPasses(benchmark::State& state) {
    // Built once before the loop, so that neither the search for the rule count nor the parsing is
    // timed, only the check of a finished tree.
    const JSONValue tree = largestSetup();
    const std::size_t bytes = support::json::encoded(tree, false).size();
    for (auto _ : state) benchmark::DoNotOptimize(SharedSetupLimits::check(tree));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CheckTheLargestSetupThatPasses)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // A variable that is set but empty counts as not set, and the benchmarks run as usual.
    if (const char* dir = std::getenv("QUENDAL_BENCH_WRITE_FIXTURES"); dir && *dir) {
        const std::filesystem::path folder(dir);
        // Both files are built in memory before the first is written, so an exception from either
        // builder leaves nothing on disk.
        const std::pair<const char*, std::string> files[] = {
            {"empty-rules.norvane-setup", emptyRulesFile()},
            {"largest-setup.json", support::json::encoded(largestSetup(), false)},
        };
        for (const auto& [name, bytes] : files) {
            // The first failure ends the program with status 1; a file written before it stays in
            // the folder.
            if (auto r = support::files::writeAtomic(folder / name, bytes, 0644); !r) {
                std::fprintf(stderr, "%s\n", r.error().message.c_str());
                return 1;
            }
            std::printf("%s: %zu bytes\n", (folder / name).c_str(), bytes.size());
        }
        return 0;
    }
    // Initialize takes the flags it knows out of argv, so whatever is left afterwards is unknown.
    // The next line reports it and stops with status 1, so a mistyped flag does not lead to a full
    // run with the wrong settings.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
