// Checking downloads: the TV app package (SHA-256) and the platform-tools archive (SHA-1) over
// a 250 MiB file, against the system's sha256sum and sha1sum on the same file. Throughput in
// bytes per second; peak memory as the growth of the process's resident high-water mark.
// Aim: about the system tools' throughput, and memory of one 1 MiB chunk whatever the size.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchmarkSmoke.h"
#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "QuendalKit/TV/TVRelease.h"
#include "Support/Digest.h"

namespace {

// 8 MiB in the smoke run.
const std::size_t fileSize = benchsmoke::smokeSized<std::size_t>(250u * 1048576u, 8u * 1048576u);

// Owns the test file: the constructor writes it and takes both digests, the destructor deletes it.
struct BigFile {
    // The process id in the name keeps two runs at the same time from writing to one file.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quendal-digest-bench-" + std::to_string(::getpid()));
    std::string sha256, sha1;
    BigFile() {
        std::ofstream out(path, std::ios::binary);
        // A fixed seed gives the same bytes, and so the same digests, in each run.
        std::mt19937_64 random(7);
        std::string block(1 << 20, '\0');
        // Whole 1 MiB blocks are written, so fileSize must be a multiple of 1 MiB, as 250 MiB and
        // 8 MiB are. Any other size would leave the file longer than fileSize.
        for (std::size_t written = 0; written < fileSize; written += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const auto v = random();
                std::memcpy(block.data() + i, &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // Closing flushes the stream; without it the digests below could miss the end of the file.
        out.close();
        sha256 = support::digestFile(path, support::DigestAlgorithm::sha256, fileSize)->hex;
        sha1 = support::digestFile(path, support::DigestAlgorithm::sha1, fileSize)->hex;
    }
    ~BigFile() { std::filesystem::remove(path); }
};

// Written on first use and deleted when the program ends, so the benchmarks share one file.
const BigFile& bigFile() {
    static BigFile file;
    return file;
}

long highWaterKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // The number is in KiB: from "VmHWM:   5120 kB" stol skips the spaces, reads 5120 and stops at
    // the unit. Without such a line the result is 0.
    return 0;
}
long resetHighWater() {
    // Writing 5 resets the kernel's high-water mark to the current resident size. The stream is a
    // temporary, so it is flushed and closed before the mark is read again.
    std::ofstream("/proc/self/clear_refs") << "5";
    return highWaterKiB();
}

// The value in before must come from resetHighWater() right before the loop, or earlier peaks hide
// the growth.
void finish(benchmark::State& state, long before) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fileSize));
    state.counters["peakGrowthKiB"] = static_cast<double>(highWaterKiB() - before);
}

void BM_TVReleaseVerifySHA256(benchmark::State& state) {
    const auto& file = bigFile();
    quendalkit::TVRelease release{"norvane-tv", "1", "https://a.test/tv/norvane-tv-1.apk", file.sha256,
                                  static_cast<std::int64_t>(fileSize)};
    // Taken after bigFile(), so writing and hashing the file do not count towards the peak.
    const long before = resetHighWater();
    for (auto _ : state) release.verify(file.path);
    finish(state, before);
}

void BM_PlatformToolsVerifySHA1(benchmark::State& state) {
    const auto& file = bigFile();
    // The archive limit is 100 MiB; the digest loop is the same for any size.
    auto archive = quendalkit::PlatformToolsArchive::make("platform-tools_r35-darwin.zip",
                                                          quendalkit::PlatformToolsArchive::maxSize, file.sha1);
    const long before = resetHighWater();
    for (auto _ : state) {
        auto d = support::digestFile(file.path, support::DigestAlgorithm::sha1, fileSize);
        if (!d || d->hex != file.sha1) state.SkipWithError("digest differs");
    }
    benchmark::DoNotOptimize(archive);
    finish(state, before);
}

// Starts the tool through a shell in each iteration, so the time includes starting the process.
// The expected digest comes from support::digestFile, so this also checks that function against
// the system's tool.
void systemTool(benchmark::State& state, const char* tool, const std::string& expected) {
    const auto& file = bigFile();
    const std::string command = std::string(tool) + " '" + file.path.string() + "'";
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        char out[128] = {};
        const bool read = std::fgets(out, sizeof out, p) != nullptr;
        ::pclose(p);
        // The tool prints the digest first and the path after it, so comparing the start of the
        // line is enough.
        if (!read || std::string(out).rfind(expected, 0) != 0) state.SkipWithError("tool's digest differs");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fileSize));
}

void BM_sha256sum(benchmark::State& state) { systemTool(state, "sha256sum", bigFile().sha256); }
void BM_sha1sum(benchmark::State& state) { systemTool(state, "sha1sum", bigFile().sha1); }

} // namespace

// Wall-clock time for all four: the system tools work in a child process, whose CPU time would not
// show up in this one's.
BENCHMARK(BM_TVReleaseVerifySHA256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlatformToolsVerifySHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime();
