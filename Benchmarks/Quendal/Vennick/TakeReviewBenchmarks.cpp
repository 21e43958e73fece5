// The review step of a take of the largest setup (every part, over five items of gear), drawn
// again after one line switch: the session plans again and the page is rebuilt and laid out.
// Aim: 16 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../../../Tests/Quendal/Vennick/QuietVennick.h"
#include "../../../Tests/QuendalKit/SharedSetup/SetupTrees.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/VennickController.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using quendalkit::DeviceSignature;
using vennickapp::TakeSession;
using vennickapp::VennickController;

void BM_ReviewAfterOneSwitch(benchmark::State& state) {
    runtime::TestRuntime rt;
    const auto dir = std::filesystem::temp_directory_path() / ("quendal-review-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        quendalkit::RecipeStore recipes(dir / "recipes.json");
        auto venue = VennickController::make(vennickharness::quietServices(dir, recipes));
        auto setup = quendalkit::SharedSetup::fromJSON(fullSetup());
        auto session = std::make_shared<TakeSession>(venue, *setup, std::nullopt, "big.norvane-setup");
        quendalkit::ReceiverEnvironment env;
        using K = DeviceSignature::Kind;
        env.gear = {DeviceSignature::make(K::audioOutput, "spk", "Studio Monitor 5"),
                    DeviceSignature::make(K::display, "mon", "Strandvik 27Q"),
                    DeviceSignature::make(K::audioInput, "mic", "PodMic USB")};
        env.macOS = "15.1";
        session->prepare(env);
        session->stage.set(TakeSession::Stage::review());
        venue->take.set(session);
        viewkit::TestHost host(rt, viewkit::make<vennickapp::TakeFlowView>(session), {640, 900});
        host.render();
        const std::string id = session->plan.get()->lines.front().id;
        bool on = false;
        const bool drawn = state.range(0) != 0;
        for (auto _ : state) {
            session->toggle(id, on);
            on = !on;
            if (drawn) host.settle();
        }
        venue->take.set(nullptr);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
// 1: planned again and drawn; 0: planned again only (the session's share of it).
BENCHMARK(BM_ReviewAfterOneSwitch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
