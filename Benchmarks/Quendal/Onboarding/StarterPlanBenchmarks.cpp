// Scan plus plan over a large desk: 8 screens and 64 audio devices (some of them the app's own,
// virtual or aggregate ones the scan leaves out), and a few Logitech devices. Aim: under 1 ms.
#include <benchmark/benchmark.h>

#include "Platform/System/SystemInfo.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"

namespace {

// Builds the same desk on each call, with the edge cases mixed in by remainders of the index. The
// returned Inputs keeps a bare pointer to system, so the caller must hold that object alive until
// its last scan.
onboarding::GearScanner::Inputs largeDesk(const platform::system::SystemInfo& system) {
    onboarding::GearScanner::Inputs in;
    in.system = &system;
    for (std::uint32_t i = 0; i < 8; ++i) {
        displaycore::DisplayDescriptor d;
        d.uuid = "display-" + std::to_string(i);
        d.displayID = i + 1;
        d.identity.productName = i == 0 ? "Unknown Display" : "Studio " + std::to_string(i);
        d.isBuiltIn = i == 0;
        d.hasEndpoint = i % 3 != 0;
        in.displays.push_back(d);
        // Screens 1 and 5 respond, 3 and 7 are silent, and the even ones have no entry, so a
        // missing answer is scanned too. Screen 3 is silent and also lacks an endpoint.
        if (i % 2)
            in.reach[d.uuid] =
                i % 4 == 1 ? onboarding::GearScanner::Reach::responds : onboarding::GearScanner::Reach::silent;
    }
    // Ids run from 1 to 8, so the widths are 2560, 3200 or 3840: id 1 gives 3200, id 3 gives 2560.
    in.pixelSize = [](std::uint32_t id) -> std::pair<std::int64_t, std::int64_t> {
        return {2560 + 640 * (id % 3), 1440};
    };
    using audiocore::AudioTransport;
    const AudioTransport kinds[] = {AudioTransport::builtIn,       AudioTransport::usb,       AudioTransport::bluetooth,
                                    AudioTransport::virtualDevice, AudioTransport::aggregate, AudioTransport::hdmi,
                                    AudioTransport::displayPort,   AudioTransport::airplay};
    // Each transport comes up eight times. The aggregate prefix falls on 0, 13, 26, 39 and 52; of
    // these only 52 also has the aggregate transport, so the other four can be told by their uid
    // alone. The last two values are both 0 where i is a multiple of 6.
    for (int i = 0; i < 64; ++i) {
        const auto t = kinds[i % 8];
        const std::string uid = (i % 13 == 0 ? "gg.varn.quendal.aggregate." : "device-") + std::to_string(i);
        in.audio.push_back({static_cast<std::uint32_t>(i + 10), uid,
                            (i % 5 == 0 ? "Podcast Mic " : "Device ") + std::to_string(i), t, i % 3 ? 1 : 0,
                            i % 2 ? 2 : 0});
    }
    // The spaces around the first name are deliberate input for the scan. The discovery hook
    // returns an empty list, so the names come from here and not from attached hardware.
    in.logitechNames = {" MX Master 3S ", "MX Keys S", "Lift"};
    in.discoverLogitech = [] { return std::vector<std::string>{}; };
    return in;
}

void BM_ScanAndPlanLargeDesk(benchmark::State& state) {
    const auto system = platform::system::SimulatedSystem::demo();
    const auto in = largeDesk(*system);
    for (auto _ : state) {
        const auto scan = onboarding::GearScanner::scan(in);
        auto plan = quendalkit::StarterRecipes::plan(scan, true);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ScanAndPlanLargeDesk)->Unit(benchmark::kMicrosecond);

// The two halves apart.
void BM_ScanLargeDesk(benchmark::State& state) {
    const auto system = platform::system::SimulatedSystem::demo();
    const auto in = largeDesk(*system);
    for (auto _ : state) {
        auto scan = onboarding::GearScanner::scan(in);
        benchmark::DoNotOptimize(scan);
    }
}
BENCHMARK(BM_ScanLargeDesk)->Unit(benchmark::kMicrosecond);

// The scan is taken once before the loop, so only the planning is timed.
void BM_PlanLargeDesk(benchmark::State& state) {
    const auto system = platform::system::SimulatedSystem::demo();
    const auto scan = onboarding::GearScanner::scan(largeDesk(*system));
    for (auto _ : state) {
        auto plan = quendalkit::StarterRecipes::plan(scan, true);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanLargeDesk)->Unit(benchmark::kMicrosecond);

} // namespace
// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
