/*
 * Turns the hub's device list into gear entries in the same order; devices with equal trimmed
 * names get equal keys and differ by deviceID.
 */
#include "LogitechCore/LogiGear.h"

#include "Support/Unicode.h"

namespace logitechcore {

std::string trimmedName(std::string_view text) { return support::unicode::trimmed(text); }

std::vector<LogiGear> LogiGear::listing(const std::vector<LogiDevice>& devices) {
    std::vector<LogiGear> gear;
    gear.reserve(devices.size());
    for (const auto& device : devices) {
        std::string name = trimmedName(device.name);
        gear.push_back({name, name, device.id});
    }
    return gear;
}

} // namespace logitechcore
