// The unpacker's first pass on hostile archives, each refused only once it has read them whole
// (by a link leading out, met last): its time should grow with the archive's entries and
// bytes alone, however deep the names, long the shared prefixes or long the chains of links.
// And the refusal of names past the limits, which should take no longer than reading them.

#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Archive/ZipExtraction.h"

namespace fs = std::filesystem;

namespace {

struct BenchEntry {
    std::string path;
    std::string link; // a link's target; a file when empty
};

fs::path benchZip(const std::string& name, const std::vector<BenchEntry>& entries) {
    const fs::path file =
        fs::temp_directory_path() / ("quendal-zip-bench-" + std::to_string(::getpid()) + "-" + name + ".zip");
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, file.c_str());
    for (const auto& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.link.empty() ? AE_IFREG : AE_IFLNK);
        archive_entry_set_perm(entry, 0644);
        if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
        else archive_entry_set_size(entry, 0);
        archive_write_header(a, entry);
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return file;
}

void benchRefusals(benchmark::State& state, const fs::path& zip, std::size_t entries) {
    const fs::path out = fs::temp_directory_path() / ("quendal-zip-bench-out-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::string error;
        if (platform::archive::extractZip(zip, out, {}, error)) state.SkipWithError("unpacked");
        benchmark::DoNotOptimize(error);
    }
    state.SetComplexityN(static_cast<benchmark::IterationCount>(entries));
    state.counters["archive_kB"] = static_cast<double>(fs::file_size(zip)) / 1000;
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::remove(zip, ec);
}

// Names as deep and long as allowed, all sharing one long prefix.
void BM_FirstPassDeepSharedNames(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string prefix;
    for (int level = 0; level < 30; ++level) prefix += std::string(30, static_cast<char>('a' + level % 26)) + "/";
    std::vector<BenchEntry> entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back({prefix + "f" + std::to_string(i), {}});
    entries.push_back({"out", "../x"});
    benchRefusals(state, benchZip("deep", entries), n);
}

// Links each leading through a chain of forty links (each hop back and forth across a folder).
void BM_FirstPassLinksThroughChains(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<BenchEntry> entries{{"d/file", {}}};
    for (int i = 0; i < 39; ++i) entries.push_back({"d/c" + std::to_string(i), "../d/c" + std::to_string(i + 1)});
    entries.push_back({"d/c39", "file"});
    for (std::size_t i = 0; i < n; ++i) entries.push_back({"l" + std::to_string(i), "d/c0"});
    entries.push_back({"out", "../x"});
    benchRefusals(state, benchZip("links", entries), n);
}

// The archive of a report: 50 links whose targets run 32,000 folders deep.
void BM_RefusalOfDeepLinks(benchmark::State& state) {
    std::string deep;
    for (int i = 0; i < 32'000; ++i) deep += "a/";
    std::vector<BenchEntry> entries;
    for (int i = 0; i < 50; ++i) entries.push_back({"l" + std::to_string(i), deep + std::to_string(i)});
    benchRefusals(state, benchZip("deep-links", entries), entries.size());
}

} // namespace

BENCHMARK(BM_FirstPassDeepSharedNames)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassLinksThroughChains)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusalOfDeepLinks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
