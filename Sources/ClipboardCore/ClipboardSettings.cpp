/*
 * Turns the size limits from KB and MB into bytes without wrapping, and builds the default ignore
 * list once, on first use, from the constant table.
 */
#include "ClipboardCore/ClipboardSettings.h"

#include "ClipboardCore/PasswordManagers.h"

#include <limits>

namespace clipboardcore {

const std::vector<std::string>& ClipboardSettings::defaultIgnored() {
    static const std::vector<std::string> bundles(passwordManagers.begin(), passwordManagers.end());
    return bundles;
}

namespace {
std::int64_t saturatingProduct(std::int64_t count, std::int64_t unit) {
    std::int64_t out = 0;
    // The builtin reports overflow instead of wrapping; both units are positive, so the sign of
    // count tells which end was passed.
    if (__builtin_mul_overflow(count, unit, &out)) {
        return count < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return out;
}
} // namespace

std::int64_t ClipboardSettings::maxTextBytes() const { return saturatingProduct(maxTextKB, 1024); }
std::int64_t ClipboardSettings::maxImageBytes() const { return saturatingProduct(maxImageMB, 1048576); }

} // namespace clipboardcore
