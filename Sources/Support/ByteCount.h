#pragma once
// Sizes and counts as a person reads them: byte counts in the file style (decimal units, whole
// kilobytes, one decimal from megabytes on), and counts with their thousands grouped.
//
//     byteCountText(842)        // "842 bytes"
//     byteCountText(12'345)     // "12 KB"
//     groupedCount(3'500'005)   // "3,500,005"

#include <cstdint>
#include <string>

namespace support {

std::string byteCountText(std::uint64_t bytes);
std::string groupedCount(std::uint64_t n);

} // namespace support
