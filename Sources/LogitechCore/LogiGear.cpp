#include "LogitechCore/LogiGear.h"

#include "Support/Unicode.h"

namespace logitechcore {

std::string trimmedName(std::string_view text) {
    namespace uni = support::unicode;
    std::size_t begin = 0, end = 0;
    bool seen = false;
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        char32_t c = uni::nextCodePoint(text, offset);
        if (uni::isWhiteSpace(c)) continue;
        if (!seen) begin = start;
        seen = true;
        end = offset;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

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
