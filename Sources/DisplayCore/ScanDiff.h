#pragma once
// What changed between two VCP scans of one display.

#include "DisplayCore/Control.h"

#include <cstdint>
#include <map>
#include <vector>

namespace displaycore {

struct ScanDiffItem {
    std::uint8_t code = 0;
    std::int64_t before = 0;
    std::int64_t after = 0;
    std::int64_t maximum = 0; // the larger of the two scans' maxima
    bool operator==(const ScanDiffItem&) const = default;
};

using ScanResult = std::map<std::uint8_t, ControlValue>;

namespace ScanDiff {
// Codes in both scans whose current value changed, never-written codes left out, by code.
std::vector<ScanDiffItem> changes(const ScanResult& before, const ScanResult& after);
} // namespace ScanDiff

} // namespace displaycore
