#pragma once
// 64-bit FNV-1a over bytes, and its lower-case hexadecimal text without leading zeros.

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

inline constexpr std::uint64_t kFNV1a64OffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFNV1a64Prime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFNV1a64OffsetBasis) {
    for (char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFNV1a64Prime;
    }
    return hash;
}

// "0" for zero; otherwise 1 to 16 digits.
inline std::string lowerHex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return out;
}

} // namespace support
