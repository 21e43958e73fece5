#pragma once
// Raw bytes (a recipe part, an image, a blob); written to JSON as base64.

#include <compare>
#include <string>
#include <string_view>

namespace support {

struct Data {
    std::string bytes;

    Data() = default;
    explicit Data(std::string b) : bytes(std::move(b)) {}
    explicit Data(std::string_view b) : bytes(b) {}

    std::string_view view() const { return bytes; }
    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    auto operator<=>(const Data&) const = default;
};

} // namespace support
