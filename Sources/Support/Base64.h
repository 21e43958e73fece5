#pragma once
// Standard base64 with padding and no line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace support::base64 {

std::string encode(std::string_view bytes);
// Strict: refuses characters outside the alphabet, bad padding and bad lengths.
std::optional<std::string> decode(std::string_view text);

} // namespace support::base64
