/*
 * Checks conversion between raw RGBA bitmaps, PNG and TIFF. A generated bitmap is encoded to PNG,
 * turned into TIFF and back, and compared pixel for pixel at each stage, so a loss in either
 * direction shows. Bad input yields an empty optional.
 */
#include "Platform/Pasteboard/ImageRep.h"

#include <gtest/gtest.h>

using namespace platform::pasteboard;

namespace {
// Alpha alternates between 128 and 255, so a codec that drops or premultiplies it is noticed. The
// divisor falls back to 1 for a single column or row, which avoids dividing by zero; at width 7
// red runs 0, 42, 85 up to 255.
Bitmap gradient(std::uint32_t w, std::uint32_t h) {
    Bitmap b{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            b.rgba.push_back(static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)));
            b.rgba.push_back(static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)));
            b.rgba.push_back(static_cast<std::uint8_t>((x + y) & 0xFF));
            b.rgba.push_back(static_cast<std::uint8_t>(x % 2 ? 255 : 128));
        }
    return b;
}
} // namespace

TEST(ImageRep, PNGAndTIFFCarryTheSamePixels) {
    for (auto [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {64u, 65u}}) {
        Bitmap source = gradient(w, h);
        auto png = encodePNG(source);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->substr(1, 3), "PNG");
        auto tiff = tiffRepresentation(*png);
        ASSERT_TRUE(tiff);
        EXPECT_EQ(decodeTIFF(*tiff), source);

        auto back = pngFromTIFF(*tiff);
        ASSERT_TRUE(back);
        EXPECT_EQ(decodePNG(*back), source);
        EXPECT_EQ(decodeImage(*back), source);
        EXPECT_EQ(decodeImage(*tiff), source);
    }
}

TEST(ImageRep, DataThatIsNoImageDoesNotDecode) {
    EXPECT_EQ(decodePNG("not a png"), std::nullopt);
    EXPECT_EQ(decodeTIFF("II*\0garbage"), std::nullopt);
    EXPECT_EQ(pngFromTIFF(""), std::nullopt);
    EXPECT_EQ(tiffRepresentation("GIF89a"), std::nullopt);
    auto png = encodePNG(gradient(4, 4));
    ASSERT_TRUE(png);
    EXPECT_EQ(decodePNG(png->substr(0, png->size() / 2)), std::nullopt);            // cut short
    // A 2 by 2 bitmap needs 2 * 2 * 4 = 16 bytes, and 3 are given.
    EXPECT_EQ(encodePNG(Bitmap{2, 2, std::vector<std::uint8_t>(3)}), std::nullopt); // wrong pixel count
}
