#pragma once
// A 128-bit identifier, written in canonical upper-case hyphenated form.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

class UUID {
  public:
    UUID() = default; // all zero
    explicit UUID(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}

    // A random (version 4) identifier from the system's secure generator.
    static UUID random();
    // Accepts either letter case; refuses anything but the 8-4-4-4-12 form.
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const; // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    auto operator<=>(const UUID&) const = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace support

template <> struct std::hash<support::UUID> {
    std::size_t operator()(const support::UUID& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
