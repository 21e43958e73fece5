// The cost of telling a stored name from an identifier on long hostile strings: the identifier
// pattern must stay linear in the text's length. Two shapes: one long base64 token (found at
// once) and runs of 31 hex digits, one short of a token, where every alternative of the pattern
// starts at every place and fails at the run's end.

#include "QuendalKit/BackupComparison.h"

#include <benchmark/benchmark.h>

using quendalkit::BackupComparison;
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
BENCHMARK(NameOfRunsOneShortOfAToken)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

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

} // namespace
