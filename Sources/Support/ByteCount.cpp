/*
 * Formats byte sizes in decimal units and groups the digits of counts, with fixed English text
 * whatever the locale's language.
 */
#include "Support/ByteCount.h"

#include <cstdio>

namespace support {

std::string byteCountText(std::uint64_t bytes) {
    if (bytes == 0) return "Zero bytes";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    // Rounded to the nearest unit of the size's own scale; 999,500 bytes already read as 1 MB.
    if (bytes < 999'500) return std::to_string((bytes + 500) / 1000) + " KB";
    const char* units[] = {"MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1e6;
    int unit = 0;
    // The step comes at 999.95, where one decimal would print as 1000.0: 999,950,000 bytes become
    // "1 GB", not "1000 MB". PB is the last unit, so larger values just grow.
    while (value >= 999.95 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text + " " + units[unit];
}

std::string groupedCount(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: in 3500005, before indexes 1 and
        // 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace support
