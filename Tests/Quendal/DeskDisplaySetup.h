#pragma once
// Shared setups made on this desk's gear, as a cook of the same desk would share them, and the
// take of one while the desk's external monitor is away, so that its display line waits to be
// switched on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Runtime/TestRuntime.h"
#include "Support/JSONValue.h"

namespace shelltest {

// The desk's gear as a setup lists it, and where its first display stands in that list.
struct DeskGear {
    std::vector<quendalkit::SharedGear> gear;
    std::optional<std::int64_t> monitorIndex;
};

inline DeskGear deskGear() {
    DeskGear out;
    for (const auto& d : shell::Shared::gear()) {
        if (d.kind == quendalkit::DeviceSignature::Kind::display && !out.monitorIndex)
            out.monitorIndex = static_cast<std::int64_t>(out.gear.size());
        out.gear.emplace_back(d);
    }
    return out;
}

// A setup whose only part asks for monitor values on the desk's first display. `values` is the
// JSON object of the part's values, e.g. {"brightness": 35}; none when the desk has no display.
inline std::optional<quendalkit::SharedSetup> deskDisplaySetup(const std::string& values) {
    const auto desk = deskGear();
    if (!desk.monitorIndex) return std::nullopt;
    auto part =
        support::json::parse(R"({"monitor": )" + std::to_string(*desk.monitorIndex) + R"(, "values": )" + values + "}");
    if (!part) return std::nullopt;
    return quendalkit::SharedSetup::make("Desk", "The demo desk", {"display"}, desk.gear, {}, {{"display", *part}});
}

// `setup` fitted and taken into the recipe store while the external monitor is unplugged; the
// monitor stays away until the caller plugs `monitor` in again. None unless exactly the
// display line waits.
struct TakenWhileAway {
    quendalkit::Recipe stored;
    quendalkit::SkippedLine line;
    platform::displays::DisplaySpec monitor;
};

inline std::optional<TakenWhileAway> takeWhileMonitorAway(runtime::TestRuntime& rt,
                                                          const quendalkit::SharedSetup& setup) {
    auto& displays = *shell::Shared::demoMac().displays;
    const auto spec = displays.spec(platform::displays::demo::externalID);
    if (!spec || !displays.disconnect(platform::displays::demo::externalID)) return std::nullopt;
    rt.advance(runtime::seconds(6));
    const auto away = shell::Shared::vennick().receiverEnvironment();
    auto taken = quendalkit::SharedSetupFit::fit(setup, quendalkit::SharedSetupFit::plan(setup, away), away,
                                                 std::string("Mira"), support::Date{});
    if (taken.recipe.skipped().size() != 1) return std::nullopt;
    auto stored = shell::Shared::recipes().addTaken(taken.recipe);
    if (!stored) return std::nullopt;
    return TakenWhileAway{*stored, taken.recipe.skipped()[0], *spec};
}

} // namespace shelltest
