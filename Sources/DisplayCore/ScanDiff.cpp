/*
 * Walks the later scan in code order and looks each code up in the earlier one.
 */
#include "DisplayCore/ScanDiff.h"

#include "DisplayCore/Catalog.h"

#include <algorithm>

namespace displaycore::ScanDiff {

std::vector<ScanDiffItem> changes(const ScanResult& before, const ScanResult& after) {
    std::vector<ScanDiffItem> out;
    for (const auto& [code, a] : after) {
        auto b = before.find(code);
        // The end check must come first, because the comparison after it dereferences b.
        if (b == before.end() || a.current == b->second.current || Catalog::denied().contains(code)) continue;
        out.push_back({code, b->second.current, a.current, std::max(a.maximum, b->second.maximum)});
    }
    return out;
}

} // namespace displaycore::ScanDiff
