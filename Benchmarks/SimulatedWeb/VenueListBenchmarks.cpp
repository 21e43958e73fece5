// 1,000 `list` calls over TLS on loopback against the simulated web and its seeded shelf: the
// app's client over its URL session (one connection, reused), and curl fetching the same 1,000
// addresses in one run (also one reused connection), with curl's own -w '%{time_total}' summed.
// Both run in one run of the program, so their per-call times compare; every client call must
// bring back the whole first page, however many cards the seeded shelf has. Aim: the client's
// time per call no more than curl's.
//
//   build/release/Benchmarks/SimulatedWeb/SimulatedWebBenchmarks

#include "BenchmarkSmoke.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "BenchWeb.h"
#include "Platform/Network/URLSession.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"
#include "Runtime/Runtime.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"

namespace {

namespace fs = std::filesystem;
// 50 in the smoke run, where 1,000 over TLS under the sanitizers take seconds.
const int kCalls = benchsmoke::smokeSized(1000, 50);

struct Bench : BenchWeb {
    std::shared_ptr<platform::network::URLSession> session;
    std::shared_ptr<runtime::Executor> queue =
        runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.bench.web");

    Bench() : BenchWeb("quendal-bench-web") {
        platform::network::URLSession::Configuration c;
        c.caFile = web->certificates().caCertificate;
        c.connectTo = web->connectTo();
        session = std::make_shared<platform::network::URLSession>(c);
    }
    ~Bench() { session.reset(); }
    static Bench& shared() {
        static Bench b;
        return b;
    }
};

// Lists `calls` times; the number of calls that brought back `cards` cards (the first page of
// the shelf as it is now), so a failed or short listing shows.
runtime::Task<int> listMany(quendalkit::ShelfClient client, int calls, std::size_t cards) {
    int whole = 0;
    for (int i = 0; i < calls; ++i) {
        auto page = co_await client.list(quendalkit::ShelfTab::popular);
        if (page.items.size() == cards) ++whole;
    }
    co_return whole;
}

runtime::Task<std::size_t> firstPageSize(quendalkit::ShelfClient client) {
    auto page = co_await client.list(quendalkit::ShelfTab::popular);
    co_return page.items.size();
}

template <class T> std::expected<T, std::exception_ptr> runOn(runtime::Executor& queue, runtime::Task<T> task) {
    std::promise<std::expected<T, std::exception_ptr>> done;
    runtime::spawn(queue, std::move(task), [&](auto r) { done.set_value(std::move(r)); });
    return done.get_future().get();
}

void BM_ClientList1000(benchmark::State& state) {
    Bench& b = Bench::shared();
    quendalkit::ShelfClient client(std::make_shared<quendalkit::URLSessionShelfTransport>(
        *quendalkit::ServiceAddress::parse("https://norvane.test/"), 10, b.session));
    // The shelf's first page as it is seeded now, outside the timing (the seed may change).
    const auto cards = runOn(*b.queue, firstPageSize(client));
    if (!cards || *cards == 0) {
        state.SkipWithError("the shelf could not be listed");
        return;
    }
    for (auto _ : state) {
        auto whole = runOn(*b.queue, listMany(client, kCalls, *cards));
        if (!whole || *whole != kCalls) {
            state.SkipWithError("a listing failed or came back short");
            break;
        }
    }
    state.counters["cards"] = static_cast<double>(*cards);
    state.counters["per_call"] =
        benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["connections"] = static_cast<double>(b.session->connectionsOpened());
}
BENCHMARK(BM_ClientList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlList1000(benchmark::State& state) {
    Bench& b = Bench::shared();
    const fs::path config = b.folder / "curl-1000.conf";
    {
        std::ofstream out(config);
        for (int i = 0; i < kCalls; ++i)
            out << "url = \"https://norvane.test/api/shelf?tab=popular\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "curl -s --cacert '" + b.web->certificates().caCertificate.string() +
                                "' --connect-to norvane.test:443:127.0.0.1:" + std::to_string(b.web->port()) +
                                " -w '%{time_total}\\n' -K '" + config.string() + "'";
    double curlOwn = 0;
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) {
            state.SkipWithError("curl did not start");
            break;
        }
        double t = 0, sum = 0;
        int n = 0;
        while (std::fscanf(p, "%lf", &t) == 1) {
            sum += t;
            ++n;
        }
        if (::pclose(p) != 0 || n != kCalls) {
            state.SkipWithError("curl failed");
            break;
        }
        curlOwn += sum;
    }
    state.counters["per_call"] =
        benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["curl_time_total_ms"] =
        state.iterations() ? curlOwn * 1000 / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_CurlList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
