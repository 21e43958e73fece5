// The keys-and-mouse page with 700 rules (about what a keyboard-layout import gives), in a Qt
// window the size of the main window and inside its scroll view, as the shell shows it. One
// iteration switches one rule off or on through its card's switch, as a click does, and runs
// until the page is shown again: the controller's settings change (input.json written, on a
// memory file system when there is one), the page's rebuild and the Qt widgets brought in line
// and laid out. A second figure is the first drawing of the page; a third the import of a file
// whose one rule has a description of 3.5 MB, and the first drawing of the page after it.
// Aim: a switch shown again within one 16 ms frame.
//
//     QT_QPA_PLATFORM=offscreen build/release/Benchmarks/Quendal/Input/QuendalInputBenchmarks

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "InputCore/HIDUtil.h"
#include "InputCore/WorkspaceInputHost.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Input/InputPanel.h"
#include "Quendal/Shell/Shared.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtWindow.h"

namespace fs = std::filesystem;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Trigger;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "QuendalInputBenchmarks";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

fs::path scratch() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "quendal-keys-bench-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

constexpr int kRules = 700;

struct Page {
    runtime::TestRuntime rt{720000000};
    fs::path dir = scratch();
    std::shared_ptr<platform::processes::SimulatedProcessRunner> processes =
        platform::processes::SimulatedProcessRunner::make();
    inputcore::HIDUtil hidutil{processes};
    std::shared_ptr<input::InputController> controller;
    std::unique_ptr<viewkitqt::QtWindow> window;

    explicit Page(int rules = kRules) {
        shell::Shared::Setup setup;
        setup.dataDirectory = dir;
        setup.processSlots = shell::installProcessSlots;
        shell::Shared::configure(std::move(setup));
        input::InputController::Services s;
        s.file = dir / "input.json";
        auto workspace = platform::workspace::SimulatedWorkspace::make();
        s.workspace = workspace;
        s.permissions = platform::permissions::SimulatedPermissions::make();
        s.host = std::make_shared<inputcore::WorkspaceInputHost>(workspace, s.permissions,
                                                                 inputcore::WorkspaceInputHost::Openers{});
        s.events = platform::events::SimulatedEventSystem::make();
        s.hid = platform::hid::SimulatedHIDService::make();
        s.hidutil = &hidutil;
        s.accessibility = platform::accessibility::SimulatedWindowServer::make();
        s.inputSources = platform::keyboard::SimulatedInputSources::demo();
        s.dock = platform::dock::SimulatedDock::make();
        s.processes = processes;
        controller = input::InputController::make(std::move(s));
        auto settings = controller->settings.get();
        settings.rules.clear();
        for (int i = 0; i < rules; ++i) {
            // Layout rules as an import makes them: a key, an output, an ISO keyboard.
            Rule r("", Trigger::key(i % 120), i % 3 ? Mods{} : Mods::option,
                   Output::text(std::string(1, char('a' + i % 26))));
            r.layouts = {inputcore::KeyboardLayout::iso};
            settings.rules.push_back(r);
        }
        controller->settings.set(settings);
        rt.runUntilIdle();
    }
    ~Page() {
        window.reset();
        controller.reset();
        shell::Shared::reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void show() {
        window = std::make_unique<viewkitqt::QtWindow>("Keys and mouse", viewkit::Size{900, 660});
        window->host().environmentObject(*controller);
        window->host().setRoot(
            viewkit::ScrollView(viewkit::VStack(viewkit::leading, 0, {viewkit::make<input::InputPanel>()})
                                    .padding(16)
                                    .maxWidth(viewkit::Alignment::leading())));
        window->show(false);
        window->host().settle();
        QApplication::processEvents();
    }
};

void BM_SwitchOneRuleAt700(benchmark::State& state) {
    app();
    Page page;
    page.show();
    auto& c = *page.controller;
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The card's switch: a copy of the rule with its flag turned, saved in place.
        Rule r = c.settings.get().rules[n++ % 5];
        r.enabled = !r.enabled;
        c.save(r);
        page.rt.runUntilIdle(); // the rebuild and the Qt update
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_switch"] = state.iterations() ? seconds / double(state.iterations()) * 1000 : 0;
    state.counters["widgets"] = double(page.window->host().widgetCount());
}
BENCHMARK(BM_SwitchOneRuleAt700)->Unit(benchmark::kMillisecond);

void BM_FirstDrawAt700(benchmark::State& state) {
    app();
    Page page;
    for (auto _ : state) {
        page.show();
        page.window.reset();
    }
}
BENCHMARK(BM_FirstDrawAt700)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstDrawAfterAHugeDescription(benchmark::State& state) {
    app();
    Page page(0);
    const fs::path file = page.dir / "huge.json";
    std::ofstream(file) << R"({"rules":[{"description":")" << std::string(3'500'000, 'd')
                        << R"(","manipulators":[{"from":{"key_code":"a"},"to":[{"key_code":"b"}]}]}]})";
    const auto start = std::chrono::steady_clock::now();
    page.controller->importKarabiner(file);
    page.rt.runUntilIdle();
    state.counters["import_ms"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
    state.counters["rules"] = double(page.controller->settings.get().rules.size());
    for (auto _ : state) {
        page.show();
        page.window.reset();
    }
}
BENCHMARK(BM_FirstDrawAfterAHugeDescription)->Unit(benchmark::kMillisecond)->Iterations(5);

// A key-rules file whose one rule runs `echo` and 3.5 MB of "x", imported (the rule is skipped,
// its note says why), beside a rule that kept such a command from before imports were bounded:
// the first drawing of the page with the report's card and that rule's card.
void BM_FirstDrawAfterAHugeCommand(benchmark::State& state) {
    app();
    Page page(0);
    const std::string command = "echo " + std::string(3'500'000, 'x');
    const fs::path file = page.dir / "huge-command.json";
    std::ofstream(file) << R"({"rules":[{"description":"Huge","manipulators":[{"from":{"key_code":"a"},)"
                        << R"("to":[{"shell_command":")" << command << R"("}]}]}]})";
    auto settings = page.controller->settings.get();
    Rule kept("Kept", Trigger::key(80), Mods{}, Output::shell(command));
    kept.enabled = false;
    settings.rules.push_back(kept);
    page.controller->settings.set(settings);
    page.rt.runUntilIdle();
    const auto start = std::chrono::steady_clock::now();
    page.controller->importKarabiner(file);
    page.rt.runUntilIdle();
    state.counters["import_ms"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
    const auto report = page.controller->importReport.get();
    state.counters["skipped"] = report ? double(report->skipped) : -1;
    for (auto _ : state) {
        page.show();
        page.window.reset();
    }
}
BENCHMARK(BM_FirstDrawAfterAHugeCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

// The switch's alert opening on the page's window for a rule whose command is 3.5 MB (argument
// 0), or the largest command an import takes, 4,096 control characters that each show as an
// escape (argument 1): the alert built from the rule as the switch builds it, shown, laid out and
// painted, then taken down.
void BM_ShellAlertOpens(benchmark::State& state) {
    app();
    Page page(0);
    page.show();
    const std::string command =
        state.range(0) == 0 ? "echo " + std::string(3'500'000, 'x') : "echo " + std::string(4096 - 5, '\x01');
    Rule rule("Shell", Trigger::key(80), Mods{}, Output::shell(command));
    rule.enabled = false;
    auto& host = page.window->host();
    for (auto _ : state) {
        const auto token = host.presentAlert(input::RuleText::shellSwitchOnAlert(rule), [](viewkit::AlertResponse) {});
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->repaint();
        state.PauseTiming();
        host.dismissAlert(token);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShellAlertOpens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
