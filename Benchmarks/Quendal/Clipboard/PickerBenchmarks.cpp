// One character typed into the picker's search field, until the list is shown again: the
// listing on the store's queue (SQLite, at most 300 rows) and the rebuilt picker view. The
// history holds 1,000 clips (the default limit) or 50,000 short texts, on a memory file system
// when there is one. The runtime is the test runtime, so the queue's work runs on this thread
// and the figure is the work itself, with no thread hand-over. Aim: a key shown again within one
// 16 ms frame, as every key lists again at once, with no delay. (The smoke run lists 2,000 clips
// in place of 50,000, with two keys.)
//
// BM_TypeOneCharacter draws in the headless host; BM_TypeOneCharacterQt types with real key
// events into the real Qt widgets of the picker's window (offscreen), up to the widgets laid
// out again, and reports the median and the worst key as well as the mean.
//
//     QT_QPA_PLATFORM=offscreen build/release/Benchmarks/Quendal/Clipboard/QuendalClipboardBenchmarks

#include "BenchmarkSmoke.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/PickerModel.h"
#include "Quendal/Clipboard/PickerView.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace clipboardapp;
namespace fs = std::filesystem;

namespace {

const char* kWords[] = {"marmalade", "invoice", "meeting", "https://example.com/a",
                        "address",   "recipe",  "draft",   "notes",
                        "budget",    "photo",   "ticket",  "schedule"};

fs::path scratch() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "quendal-picker-bench-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "QuendalClipboardBenchmarks";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A clipboard history of `clips` short texts in a scratch folder, open.
struct History {
    fs::path dir = scratch();
    std::shared_ptr<platform::events::SimulatedHotKeys> keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    std::shared_ptr<ClipboardController> controller;

    History(runtime::TestRuntime& rt, int clips) {
        controller = ClipboardController::make({platform::pasteboard::SimulatedPasteboard::make(),
                                                platform::workspace::SimulatedWorkspace::make(),
                                                platform::permissions::SimulatedPermissions::make(),
                                                platform::events::SimulatedEventPoster::make(),
                                                &center,
                                                {},
                                                platform::keyboard::SimulatedInputSources::demo()},
                                               dir / "clipboard.json", dir / "Clipboard");
        controller->setActive(true);
        rt.runUntilIdle(); // the store opens on its queue
        std::mt19937 random(7);
        controller->store()->post([store = controller->store(), clips, &random] {
            for (int i = 0; i < clips; ++i) {
                clipboardcore::ClipCapture c;
                c.text = std::string(kWords[random() % 12]) + " " + kWords[random() % 12] + " " + std::to_string(i);
                store->add(c, support::Date{720000000.0 + i});
            }
        });
        rt.runUntilIdle();
    }
    ~History() {
        controller.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_TypeOneCharacter(benchmark::State& state) {
    runtime::TestRuntime rt{720000000};
    History history(rt, static_cast<int>(state.range(0)));
    auto model = PickerModel::make(history.controller);
    viewkit::TestHost host(rt, viewkit::make<PickerView>(model), {PickerView::width, PickerView::height});
    model->reload();
    rt.runUntilIdle();
    host.settle();
    const std::string queries[] = {"m", "e", "n"};
    std::size_t n = 0;
    for (auto _ : state) {
        // Alternates between one letter and none, so every iteration lists again.
        model->setQuery(n++ % 2 ? "" : queries[n % 3]);
        rt.runUntilIdle();
        host.settle();
        benchmark::DoNotOptimize(model->items().size());
    }
    state.counters["ms_per_key"] =
        benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    model.reset();
}
BENCHMARK(BM_TypeOneCharacter)
    ->ArgName("clips")
    ->Arg(1000)
    ->Arg(benchsmoke::smokeSized(50000, 2000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsmoke::smokeSized(200, 2));

void BM_TypeOneCharacterQt(benchmark::State& state) {
    app();
    runtime::TestRuntime rt{720000000};
    History history(rt, static_cast<int>(state.range(0)));
    auto model = PickerModel::make(history.controller);
    viewkitqt::QtWindow window("Clipboard", {PickerView::width, PickerView::height}, viewkitqt::QtWindow::Style::panel);
    window.host().setRoot(viewkit::make<PickerView>(model));
    model->reload();
    window.show(true);
    for (int i = 0; i < 3; ++i) {
        rt.advance(runtime::seconds(0.1));
        window.host().settle();
        QApplication::processEvents();
    }
    QWindow* handle = window.widget()->windowHandle();
    QLineEdit* field = window.widget()->findChild<QLineEdit*>();
    if (!handle || !field) {
        state.SkipWithError("the picker's window has no search field");
        return;
    }
    field->setFocus();
    QApplication::processEvents();

    // A letter typed, then taken back with Backspace: every key lists again.
    const Qt::Key letters[] = {Qt::Key_M, Qt::Key_E, Qt::Key_N};
    std::vector<double> perKey;
    double updateMs = 0, paintMs = 0;
    perKey.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t n = 0;
    for (auto _ : state) {
        const Qt::Key key = n % 2 ? Qt::Key_Backspace : letters[(n / 2) % 3];
        ++n;
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(handle, key, Qt::NoModifier);
        rt.runUntilIdle(); // the listing on the store's queue, then the rebuild and the widgets
        window.host().settle();
        const auto listed = std::chrono::steady_clock::now();
        QApplication::processEvents(); // layout and painting
        const auto end = std::chrono::steady_clock::now();
        perKey.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        updateMs += std::chrono::duration<double, std::milli>(listed - start).count();
        paintMs += std::chrono::duration<double, std::milli>(end - listed).count();
        benchmark::DoNotOptimize(model->items().size());
    }
    if (model->query().size() > 1) state.SkipWithError("the keys did not reach the search field");
    std::sort(perKey.begin(), perKey.end());
    if (!perKey.empty()) {
        state.counters["median_ms"] = perKey[perKey.size() / 2];
        state.counters["worst_ms"] = perKey.back();
    }
    state.counters["listed"] = static_cast<double>(model->items().size());
    if (n) {
        // Where the mean goes: key to widgets brought in line, and the layout and painting after.
        state.counters["update_ms"] = updateMs / double(n);
        state.counters["paint_ms"] = paintMs / double(n);
    }
    model.reset();
}
BENCHMARK(BM_TypeOneCharacterQt)
    ->ArgName("clips")
    ->Arg(1000)
    ->Arg(benchsmoke::smokeSized(50000, 2000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsmoke::smokeSized(200, 2));

} // namespace

BENCHMARK_MAIN();
