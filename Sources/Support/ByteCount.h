#pragma once
// Sizes as a person reads them, in the file style of byte counts: decimal units, whole
// kilobytes, one decimal from megabytes on.
//
//     byteCountText(842)    // "842 bytes"
//     byteCountText(12'345) // "12 KB"

#include <cstdint>
#include <string>

namespace support {

std::string byteCountText(std::uint64_t bytes);

} // namespace support
