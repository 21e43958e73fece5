// Skipping grants in a full setup (all six features selected, each parked already): the skips
// of accessibility, input monitoring and paste with every save of onboarding.json they make,
// next to one fsynced atomic write of the same record. A skip writes the whole record once per
// change, so its cost is a handful of such writes.
#include <benchmark/benchmark.h>

#include "Platform/System/SystemInfo.h"
#include "Quendal/Onboarding/SetupController.h"
#include "QuendalKit/PermissionChecking.h"
#include "Support/Coding.h"
#include "Support/Files.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

using quendalkit::Feature;
using quendalkit::Permission;

std::filesystem::path skipBenchFolder() {
    auto dir = std::filesystem::temp_directory_path() / ("quendal-skip-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Six features selected at the permissions step, with earlier parks to merge.
quendalkit::SetupProgress skipBenchProgress() {
    quendalkit::SetupProgress p(quendalkit::SetupStep::permissions);
    p.selected = {Feature::display, Feature::windows, Feature::clipboard,
                  Feature::remap,   Feature::audio,   Feature::microphone};
    for (Feature f : p.selected)
        p.parked[f] = {quendalkit::TasteResult::parked, {Permission::camera}, "Waiting for Camera."};
    p.permissionFlow = quendalkit::PermissionFlow(Permission::accessibility, false, true);
    return p;
}

// A skip reaches none of the shell's objects: each hook says so if it is reached, and the
// benchmark ends with it.
template <typename T> T& skipBenchUnreached() { throw std::logic_error("a skip reached the shell's objects"); }

onboarding::OnboardingShell skipBenchShell() {
    static const seams::ShellEnvironment environment;
    onboarding::OnboardingShell shell;
    shell.environment = []() -> const seams::ShellEnvironment& { return environment; };
    shell.features = skipBenchUnreached<quendalkit::FeatureStore>;
    shell.recipes = skipBenchUnreached<quendalkit::RecipeStore>;
    shell.audio = skipBenchUnreached<audioapp::AudioModel>;
    shell.model = skipBenchUnreached<displayapp::AppModel>;
    shell.input = skipBenchUnreached<input::InputController>;
    shell.windowModel = skipBenchUnreached<windows::WindowModel>;
    shell.gear = [] { return std::vector<quendalkit::DeviceSignature>{}; };
    shell.showWindow = [](std::optional<seams::AppPage>, bool) {};
    shell.diagnosticsReport = [] { return std::string(); };
    return shell;
}

void BM_SkipWithSixUsers(benchmark::State& state) {
    const auto dir = skipBenchFolder();
    onboarding::SetupController::Services s;
    s.onboarding = skipBenchShell();
    s.storeFile = dir / "onboarding.json";
    s.system = platform::system::SimulatedSystem::demo();
    s.checker = std::make_shared<quendalkit::FakePermissionChecker>();
    auto setup = onboarding::SetupController::make(std::move(s));
    const auto start = skipBenchProgress();
    for (auto _ : state) {
        state.PauseTiming();
        setup->setProgress(start);
        state.ResumeTiming();
        setup->skip(Permission::accessibility);
        setup->skip(Permission::inputMonitoring);
        setup->skip(Permission::paste);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SkipWithSixUsers)->Unit(benchmark::kMillisecond);

void BM_OneFsyncedAtomicWrite(benchmark::State& state) {
    const auto dir = skipBenchFolder();
    const auto bytes = support::encodeJSON(skipBenchProgress(), {.pretty = true}).value();
    for (auto _ : state) {
        auto r = support::files::writeAtomic(dir / "onboarding.json", bytes);
        benchmark::DoNotOptimize(r);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OneFsyncedAtomicWrite)->Unit(benchmark::kMillisecond);

} // namespace
