/*
 * Makes, reads and writes 16-byte identifiers. Random ones come from OpenSSL and throw if it
 * fails, while malformed text gives nullopt; the text form puts two hex digits to a byte, in array
 * order.
 */
#include "Support/UUID.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace support {

UUID UUID::random() {
    std::array<std::uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        throw std::runtime_error("the system's random generator failed");
    }
    // Fixed bits mark the version and variant: a byte 6 of 0xAB becomes 0x4B, and byte 8 ends up
    // between 0x80 and 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return UUID(b);
}

std::optional<UUID> UUID::parse(std::string_view t) {
    if (t.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    int n = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Reading t[i + 1] stays in range, since the stretches between hyphens have even lengths.
        int hi = hex(t[i]), lo = hex(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        b[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return UUID(b);
}

std::string UUID::string() const {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[bytes_[i] >> 4]);
        s.push_back(hex[bytes_[i] & 15]);
    }
    return s;
}

} // namespace support
