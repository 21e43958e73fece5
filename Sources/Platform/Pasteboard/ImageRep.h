#pragma once
// Bitmap image representations as the simulated Mac's image classes offer them: decode PNG
// or TIFF bytes into 8-bit RGBA pixels and encode pixels as PNG or TIFF. The pasteboard's
// readers use them to turn a TIFF-only copy into PNG, and writers to add a TIFF beside a PNG.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pasteboard {

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes, rows top to bottom, not premultiplied
    bool operator==(const Bitmap&) const = default;
};

// Images larger than this many pixels are refused rather than decoded.
inline constexpr std::uint64_t kMaxBitmapPixels = 1ull << 26; // 8192 x 8192

std::optional<Bitmap> decodePNG(std::string_view bytes);
std::optional<Bitmap> decodeTIFF(std::string_view bytes);
// PNG or TIFF, told apart by their signatures.
std::optional<Bitmap> decodeImage(std::string_view bytes);

std::optional<std::string> encodePNG(const Bitmap& bitmap);
std::optional<std::string> encodeTIFF(const Bitmap& bitmap);

// TIFF bytes as PNG bytes, through a bitmap representation; absent when the TIFF does not decode.
std::optional<std::string> pngFromTIFF(std::string_view tiff);
// The TIFF representation of an image given as PNG or TIFF bytes; absent when it does not decode.
std::optional<std::string> tiffRepresentation(std::string_view image);

} // namespace platform::pasteboard
