#pragma once
// A shared setup made on this desk's gear that asks for monitor values on its first display:
// what a cook of the same desk would share. Whole-app tests take it while that monitor is away,
// so that its line waits to be switched on.

#include <optional>
#include <string>
#include <vector>

#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "Support/JSONValue.h"

namespace shelltest {

// `values` is the JSON object of the display part's values, e.g. {"brightness": 35}; none when
// the desk has no display.
inline std::optional<quendalkit::SharedSetup> deskDisplaySetup(const std::string& values) {
    std::vector<quendalkit::SharedGear> gear;
    std::optional<std::int64_t> monitorIndex;
    for (const auto& d : quendalkit::Gear::current()) {
        if (d.kind == quendalkit::DeviceSignature::Kind::display && !monitorIndex)
            monitorIndex = static_cast<std::int64_t>(gear.size());
        gear.emplace_back(d);
    }
    if (!monitorIndex) return std::nullopt;
    auto part = support::json::parse(R"({"monitor": )" + std::to_string(*monitorIndex) + R"(, "values": )" + values + "}");
    if (!part) return std::nullopt;
    return quendalkit::SharedSetup::make("Desk", "The demo desk", {"display"}, gear, {}, {{"display", *part}});
}

}  // namespace shelltest
