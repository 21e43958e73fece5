#pragma once
// The Logitech gear as recipes list it: one entry per device the hub reports, in the hub's
// order, keyed and named by the device name with white space trimmed off both ends. The
// application turns each entry into a gear signature of kind "logitech" with this key and name.

#include "LogitechCore/LogitechHub.h"

#include <string>
#include <vector>

namespace logitechcore {

struct LogiGear {
    std::string key;      // the trimmed device name
    std::string name;     // the same trimmed name
    std::string deviceID; // the hub's device id ("45108:255"), for finding the device again
    bool operator==(const LogiGear&) const = default;

    static std::vector<LogiGear> listing(const std::vector<LogiDevice>& devices);
};

// `text` without leading and trailing white space (Unicode white space included).
std::string trimmedName(std::string_view text);

} // namespace logitechcore
