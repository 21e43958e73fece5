// One character typed into the picker's search field, until the list is shown again: the
// listing on the store's queue (SQLite, at most 300 rows) and the rebuilt picker view. The
// history holds 1,000 clips (the default limit) or 50,000 short texts, on a memory file system
// when there is one. The runtime is the test runtime, so the queue's work runs on this thread
// and the figure is the work itself, with no thread hand-over.

#include "Platform/Events/EventPoster.h"
#include "Platform/Events/HotKeyRegistrar.h"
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

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

using namespace clipboardapp;
namespace fs = std::filesystem;

namespace {

const char* kWords[] = {"marmalade", "invoice", "meeting", "https://example.com/a", "address", "recipe",
                        "draft",     "notes",   "budget",  "photo",                 "ticket",  "schedule"};

fs::path scratch() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "quendal-picker-bench-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

void BM_TypeOneCharacter(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    runtime::TestRuntime rt{720000000};
    const fs::path dir = scratch();
    auto keys = platform::events::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center{keys};
    auto controller = ClipboardController::make({platform::pasteboard::SimulatedPasteboard::make(),
                                                 platform::workspace::SimulatedWorkspace::make(),
                                                 platform::permissions::SimulatedPermissions::make(),
                                                 platform::events::SimulatedEventPoster::make(), &center},
                                                dir / "clipboard.json", dir / "Clipboard");
    controller->setActive(true);
    std::mt19937 random(7);
    controller->store()->post([store = controller->store(), clips, &random] {
        for (int i = 0; i < clips; ++i) {
            clipboardcore::ClipCapture c;
            c.text = std::string(kWords[random() % 12]) + " " + kWords[random() % 12] + " " + std::to_string(i);
            store->add(c, support::Date{720000000.0 + i});
        }
    });
    rt.runUntilIdle();

    auto model = PickerModel::make(controller);
    viewkit::TestHost host(rt, viewkit::make<PickerView>(model), {PickerView::width, PickerView::height});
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
    controller.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_TypeOneCharacter)->ArgName("clips")->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
