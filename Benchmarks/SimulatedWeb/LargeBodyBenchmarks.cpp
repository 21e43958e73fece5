// The simulated web listens on loopback inside the app, where any local process can post to it:
// 20 request bodies of 15 MiB, sent over TLS to the running web by curl, and this process's resident
// memory before and after (goal: less than 64 MB more). Each body is refused with 413 and
// nothing of it is kept.
//
//   build/release/Benchmarks/SimulatedWeb/SimulatedWebBenchmarks --benchmark_filter=LargeBodies

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BenchWeb.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLargeBodies = 20;
constexpr std::size_t kLargeBodyBytes = 15u << 20;

// Resident bytes of this process now (from /proc/self/statm).
double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void BM_LargeBodies20(benchmark::State& state) {
    BenchWeb b("quendal-bench-bodies");
    double before = 0, after = 0;
    long refused = 0, unanswered = 0;
    // Another process sends them, as any local one could: curl, one connection per body.
    const fs::path bodyFile = b.folder / "body.bin";
    {
        std::ofstream out(bodyFile, std::ios::binary);
        const std::string mib(1u << 20, ' ');
        for (std::size_t i = 0; i < kLargeBodyBytes / mib.size(); ++i) out << mib;
    }
    const std::string command = "curl -s -o /dev/null -w '%{http_code}\\n' --cacert '" +
                                b.web->certificates().caCertificate.string() +
                                "' --connect-to norvane.test:443:127.0.0.1:" + std::to_string(b.web->port()) +
                                " -H 'Content-Type: application/json' --data-binary @'" + bodyFile.string() +
                                "' https://norvane.test/api/shelf/share";
    for (auto _ : state) {
        before = residentMB();
        for (int i = 0; i < kLargeBodies; ++i) {
            FILE* p = ::popen(command.c_str(), "r");
            long status = 0;
            if (!p || std::fscanf(p, "%ld", &status) != 1) status = 0;
            if (p) ::pclose(p);
            if (status == 413) ++refused;
            else ++unanswered;
        }
        after = residentMB();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_MB"] = after;
    state.counters["rss_growth_MB"] = after - before;
    state.counters["refused_413"] = static_cast<double>(refused);
    state.counters["no_413"] = static_cast<double>(unanswered);
    state.counters["logged"] = static_cast<double>(b.web->requestLog().size());
    std::fprintf(
        stderr, "resident memory: %.1f MB before, %.1f MB after %d bodies of 15 MiB (%+.1f MB); %ld refused with 413\n",
        before, after, kLargeBodies, after - before, refused);
    if (after - before >= 64) state.SkipWithError("resident memory grew by 64 MB or more");
}
BENCHMARK(BM_LargeBodies20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
