// A meter on a page of about 500 views changes every 60 ms: each update is one rebuild of the
// page and the Qt widgets brought in line with its change list (3 views change), then laid
// out. Reports milliseconds per update and the share of one core at that rate. Aim: a small
// share, under a tenth of a core (6 ms an update).
//
//     QT_QPA_PLATFORM=offscreen build/release/Benchmarks/ViewKitQt/ViewKitQtBenchmarks

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Published.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtWindow.h"

using namespace viewkit;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "ViewKitQtBenchmarks";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

class Meter final : public runtime::ObservableObject {
  public:
    runtime::Published<int> level{this, 0};
};

class MeterPage final : public View {
  public:
    Environment<Meter> meter{this};
    Element body() const override {
        std::vector<Element> rows;
        const int level = meter->level.get();
        for (int i = 0; i < 100; ++i)
            rows.push_back(
                HStack(center, 8,
                       {Text("Channel " + std::to_string(i)),
                        Text(i < 3 ? std::to_string(level % 97) + " dB" : "idle").monospacedDigit(), Spacer(),
                        Toggle("On", Binding<bool>([] { return true; }, [](bool) {})).labelsHidden()}));
        return ScrollView(VStack(leading, 2, rows)).padding(12);
    }
};

constexpr double kMeterInterval = 0.060; // seconds between meter updates

void BM_MeterUpdateOn500Views(benchmark::State& state) {
    app();
    runtime::TestRuntime rt;
    Meter meter;
    viewkitqt::QtWindow window("Meter", {420, 700});
    window.host().environmentObject(meter);
    window.host().setRoot(make<MeterPage>());
    window.show(false);
    window.host().settle();
    QApplication::processEvents();
    int level = 0;
    const auto refreshedBefore = window.host().widgetsRefreshed();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        meter.level.set(++level);
        rt.runUntilIdle(); // the rebuild and the Qt update
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perUpdate = state.iterations() ? seconds / double(state.iterations()) : 0;
    state.counters["ms_per_update"] = perUpdate * 1000;
    // Time per update as a share of the 60 ms between updates.
    state.counters["core_percent"] = perUpdate / kMeterInterval * 100;
    state.counters["views"] = double(window.host().widgetCount());
    state.counters["widgets_refreshed_per_update"] = benchmark::Counter(
        double(window.host().widgetsRefreshed() - refreshedBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeterUpdateOn500Views)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
