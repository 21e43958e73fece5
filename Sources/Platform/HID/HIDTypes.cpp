/*
 * Tests properties against a dictionary, stopping at the first mismatch; a number never equals a
 * string.
 */
#include "Platform/HID/HIDTypes.h"

namespace platform::hid {

bool matches(const Properties& device, const MatchingDictionary& matching) {
    for (const auto& [key, value] : matching) {
        auto it = device.find(key);
        if (it == device.end() || it->second != value) return false;
    }
    return true;
}

} // namespace platform::hid
