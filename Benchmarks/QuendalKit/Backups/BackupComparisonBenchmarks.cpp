// The cost of telling a stored name from an identifier on long hostile strings: the identifier
// pattern must stay linear in the text's length. Two shapes: one long base64 token (found at
// once) and runs of 31 hex digits, one short of a token, where every alternative of the pattern
// starts at every place and fails at the run's end.
//
// The comparison of a restore point with the live settings, built on the main thread when the
// user opens the point, and the backup for picked lines: the demo desk's pair (aim: under 50 ms
// together) and generated backups of 1 to 5 MB, which must grow linearly. The comparison of the
// large ones runs for a while, so that first touches of fresh memory do not dominate. (The
// smoke run generates 64 KB to 320 KB in place of 1 to 5 MB, and compares each once.)

#include "BenchmarkSmoke.h"
#include "QuendalKit/Backups/BackupComparison.h"

#include "Support/Base64.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using quendalkit::BackupComparison;
using quendalkit::QuendalBackup;
using support::JSONValue;

namespace {

JSONValue almostTokens(std::size_t size) {
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) text += "0123456789abcdef0123456789abcde ";
    text.resize(size);
    return JSONValue(std::move(text));
}

JSONValue token(std::size_t size) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(size + alphabet.size());
    while (text.size() < size) text += alphabet;
    text.resize(size);
    return JSONValue(std::move(text));
}

void NameOfRunsOneShortOfAToken(benchmark::State& state) {
    JSONValue value = almostTokens(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BackupComparison::name(&value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(NameOfRunsOneShortOfAToken)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void NameOfALongToken(benchmark::State& state) {
    JSONValue value = token(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BackupComparison::name(&value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(NameOfALongToken)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

void NameOfAnOrdinaryName(benchmark::State& state) {
    JSONValue value("Living room speakers");
    for (auto _ : state) benchmark::DoNotOptimize(BackupComparison::name(&value));
}
BENCHMARK(NameOfAnOrdinaryName);

// ---- The comparison ----

QuendalBackup fixtureSide(const std::string& pair, const char* side) {
    std::map<QuendalBackup::Component, support::Data> files;
    auto folder = std::filesystem::path(QUENDAL_FIXTURES) / "comparison" / "pairs" / pair / side;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (auto c = QuendalBackup::component(entry.path().stem().string())) files[*c] = support::Data(bytes.str());
        }
    return QuendalBackup(std::string(QuendalBackup::localKeyID), "1.0", support::Date{1}, files);
}

std::string number(std::size_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zu", n);
    return text;
}

// A pair of backups of about `size` bytes each: recipes with audio and windows parts, remapping
// rules and per-device equalizer profiles; the point differs in every third recipe's audio part,
// lacks every tenth recipe, and has renamed every fifth rule.
std::pair<QuendalBackup, QuendalBackup> generatedPair(std::size_t size) {
    auto bands = [](int gain) {
        std::string out = "[";
        for (int f = 0; f < 10; ++f)
            out += (f ? "," : "") + std::string(R"({"freq":)") + std::to_string(32 << f) + R"(,"gainDB":)" +
                   std::to_string(f == 5 ? gain : 0) + R"(,"kind":"peak","q":1.41})";
        return out + "]";
    };
    auto part = [&](int gain) {
        return support::base64::encode(R"({"eq":{"enabled":true,"defaultProfile":{"preampDB":0,"bands":)" +
                                       bands(gain) + "}}}");
    };
    const std::string windows = support::base64::encode(R"({"gap":8,"snapByDrag":true})");
    std::string nowRecipes, targetRecipes, nowRules, targetRules, nowProfiles, targetProfiles;
    std::size_t n = 0;
    while (nowRecipes.size() + nowRules.size() + nowProfiles.size() < size) {
        std::string recipe =
            R"({"id":")" + number(n) + R"(","name":"Recipe )" + std::to_string(n) +
            R"(","symbol":"star","createdAt":1,"updatedAt":2,"devices":[],"autoApply":false,"sections":{"audio":")";
        std::string tail = R"(","windows":")" + windows + R"("}})";
        nowRecipes += (n ? "," : "") + recipe + part(0) + tail;
        if (n % 10 != 9) targetRecipes += (targetRecipes.empty() ? "" : ",") + recipe + part(n % 3 == 0 ? 6 : 0) + tail;
        std::string rule =
            R"({"id":")" + number(n) + R"(","enabled":true,"holdMs":200,"layouts":[],"keyboardTypes":[],"name":"Rule )";
        std::string rest =
            R"(","requiredMods":0,"scope":{"bundleIDs":[],"mode":"everywhere"},"tap":{"command":{"_0":"common.copy"}},"trigger":{"mouse":{"_0":2}}})";
        nowRules += (n ? "," : "") + rule + std::to_string(n) + rest;
        targetRules += (n ? "," : "") + rule + std::to_string(n) + (n % 5 == 0 ? " renamed" : "") + rest;
        std::string profile = "\"device-" + std::to_string(n) + "\":{\"preampDB\":";
        nowProfiles += (n ? "," : "") + profile + "0,\"bands\":" + bands(0) + "}";
        targetProfiles += (n ? "," : "") + profile + (n % 4 == 0 ? "-2" : "0") + ",\"bands\":" + bands(0) + "}";
        ++n;
    }
    auto side = [](const std::string& recipes, const std::string& rules, const std::string& profiles) {
        using C = QuendalBackup::Component;
        std::map<C, support::Data> files{
            {C::recipes, support::Data(R"({"formatVersion":2,"appliedSections":{},"recipes":[)" + recipes + "]}")},
            {C::input, support::Data(R"({"enabled":true,"rules":[)" + rules + "]}")},
            {C::audio, support::Data(R"({"eq":{"profiles":{)" + profiles + "}}}")},
        };
        return QuendalBackup(std::string(QuendalBackup::localKeyID), "1.0", support::Date{1}, files);
    };
    return {side(nowRecipes, nowRules, nowProfiles), side(targetRecipes, targetRules, targetProfiles)};
}

std::set<std::int64_t> everyOtherLine(const BackupComparison& c) {
    std::set<std::int64_t> picked;
    for (std::size_t i = 0; i < c.lines().size(); i += 2) picked.insert(c.lines()[i].id);
    return picked;
}

void CompareAndRestoreTheDeskPair(benchmark::State& state) {
    const std::string pair =
        std::filesystem::exists(std::filesystem::path(QUENDAL_FIXTURES) / "comparison" / "pairs" / "desk") ? "desk"
                                                                                                           : "gear";
    const QuendalBackup current = fixtureSide(pair, "current");
    const QuendalBackup target = fixtureSide(pair, "target");
    const auto defaults = BackupComparison::standardDefaults();
    const quendalkit::RecipeWording::Locale locale{"en_US"};
    for (auto _ : state) {
        auto c = BackupComparison::make(current, target, defaults, locale);
        if (!c) state.SkipWithError("the pair does not compare");
        else benchmark::DoNotOptimize(c->restoring(everyOtherLine(*c), support::Date{2}));
    }
}
BENCHMARK(CompareAndRestoreTheDeskPair)->Unit(benchmark::kMillisecond);

void CompareGeneratedBackups(benchmark::State& state) {
    auto [current, target] = generatedPair(static_cast<std::size_t>(state.range(0)));
    const auto defaults = BackupComparison::standardDefaults();
    const quendalkit::RecipeWording::Locale locale{"en_US"};
    std::size_t lines = 0;
    for (auto _ : state) {
        auto c = BackupComparison::make(current, target, defaults, locale);
        if (!c) state.SkipWithError("the pair does not compare");
        else lines = c->lines().size();
        benchmark::DoNotOptimize(c);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(CompareGeneratedBackups)
    ->Arg(benchsmoke::smokeSized(1 << 20, 64 << 10))
    ->Arg(benchsmoke::smokeSized(2 << 20, 128 << 10))
    ->Arg(benchsmoke::smokeSized(5 << 20, 320 << 10))
    ->MinTime(benchsmoke::smokeSized(2.0, 0.000001))
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void RestoreEveryOtherLineOfGeneratedBackups(benchmark::State& state) {
    auto [current, target] = generatedPair(static_cast<std::size_t>(state.range(0)));
    auto c = BackupComparison::make(current, target, BackupComparison::standardDefaults(),
                                    quendalkit::RecipeWording::Locale{"en_US"});
    if (!c) {
        state.SkipWithError("the pair does not compare");
        return;
    }
    const auto picked = everyOtherLine(*c);
    for (auto _ : state) benchmark::DoNotOptimize(c->restoring(picked, support::Date{2}));
    state.counters["picked"] = static_cast<double>(picked.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RestoreEveryOtherLineOfGeneratedBackups)
    ->Arg(benchsmoke::smokeSized(1 << 20, 64 << 10))
    ->Arg(benchsmoke::smokeSized(2 << 20, 128 << 10))
    ->Arg(benchsmoke::smokeSized(5 << 20, 320 << 10))
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
