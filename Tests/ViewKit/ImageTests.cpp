// Bitmap images: decoding PNG and TIFF bytes and files, thumbnails, sizing with fit and fill,
// and drawing on a canvas.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Pasteboard/ImageRep.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace viewkit;

namespace {

// Four bytes a pixel in red, green, blue, alpha order, so solid(8, 6, 0, 0, 255) holds 192 bytes
// and reading one, such as rgba[2] for blue, speaks for the whole image.
platform::pasteboard::Bitmap solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::pasteboard::Bitmap bm;
    bm.width = w;
    bm.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) bm.rgba.insert(bm.rgba.end(), {r, g, b, 255});
    return bm;
}

} // namespace

TEST(BitmapImage, DecodesPNGAndTIFFBytesAndFilesAndRefusesOtherBytes) {
    const auto png = platform::pasteboard::encodePNG(solid(40, 20, 255, 0, 0));
    const auto tiff = platform::pasteboard::encodeTIFF(solid(8, 6, 0, 0, 255));
    // A fatal check, since both results are dereferenced below.
    ASSERT_TRUE(png && tiff);
    auto a = BitmapImage::fromBytes(*png, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pixelWidth(), 40u);
    EXPECT_EQ(a->size(), (Size{20, 10})); // double density: points are half the pixels
    auto b = BitmapImage::fromBytes(*tiff);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixels().rgba[2], 255); // blue
    EXPECT_FALSE(BitmapImage::fromBytes("not an image"));
    // Half the bytes still start with a valid PNG signature, so this needs the decoder to fail on
    // missing data, where the text above fails as an unknown format.
    EXPECT_FALSE(BitmapImage::fromBytes(png->substr(0, png->size() / 2))); // cut short

    const auto dir = std::filesystem::temp_directory_path() / "viewkit-image-test";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before fromFile reads it.
    std::ofstream(dir / "red.png", std::ios::binary) << *png;
    auto f = BitmapImage::fromFile(dir / "red.png");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pixelHeight(), 20u);
    EXPECT_FALSE(BitmapImage::fromFile(dir / "missing.png"));
    std::filesystem::remove_all(dir);

    const auto copy = *a;
    EXPECT_EQ(copy, *a);                                  // copies share the pixels
    // Same bytes and same scale, so equality cannot be a comparison of pixel values.
    EXPECT_FALSE(*a == *BitmapImage::fromBytes(*png, 2)); // a new decode is another image
}

TEST(BitmapImage, ThumbnailsKeepTheAspectRatioWithinTheLongerSide) {
    auto big = BitmapImage::fromPixels(solid(300, 120, 10, 200, 30));
    ASSERT_TRUE(big);
    const auto t = big->thumbnail(96);
    EXPECT_EQ(t.pixelWidth(), 96u);
    EXPECT_EQ(t.pixelHeight(), 38u);      // 120 × 96 / 300 = 38.4
    // Averaging equal pixels must give the same value back, so any other number means wrong
    // weights or mixed channels.
    EXPECT_EQ(t.pixels().rgba[1], 200);   // the colour survives the averaging
    // The longer side, 300, is under 400. Since equality means shared pixels, this also shows that
    // no scaled copy was made.
    EXPECT_EQ(big->thumbnail(400), *big); // already small enough
}

namespace {

// One 80 × 40 image shown at its own size, fitted, filled and drawn by hand, each under an
// identifier that the test looks up.
class Gallery final : public View {
  public:
    explicit Gallery(BitmapImage img) : img_(std::move(img)) {}
    Element body() const override {
        return VStack(
            leading, 0,
            {
                Image(img_).accessibilityIdentifier("natural"),
                Image(img_).resizable().scaledToFit().frame(100, 100).accessibilityIdentifier("fit"),
                Image(img_).resizable().scaledToFill().frame(44, 34).clipped().accessibilityIdentifier("fill"),
                Canvas([img = img_](Painter& p, Size) {
                    // Origin 1,2 and size 20 × 10 differ from the image's own size, so the
                    // recorded drawing shows both the source and the target.
                    p.drawImage(img, {{1, 2}, {20, 10}});
                })
                    .frame(30, 30)
                    .accessibilityIdentifier("canvas"),
            });
    }

  private:
    BitmapImage img_;
};

} // namespace

TEST(BitmapImage, ImageViewsSizeWithFitAndFillAndCanvasesDrawThem) {
    runtime::TestRuntime rt;
    auto img = BitmapImage::fromPixels(solid(80, 40, 1, 2, 3));
    ASSERT_TRUE(img);
    TestHost host(rt, make<Gallery>(*img));
    EXPECT_EQ(host.find(q::identifier("natural")).frame().size, (Size{80, 40}));
    // Fit inside 100 × 100: 100 × 50. Fill of 44 × 34: the frame, the image covering it.
    const Node& fit = host.find(q::identifier("fit")).node();
    // Fit takes the smaller of 100 / 80 and 100 / 40, so the scale is 1.25.
    EXPECT_EQ(fit.contentFrame.size, (Size{100, 50}));
    EXPECT_EQ(host.find(q::identifier("fill")).frame().size, (Size{44, 34}));
    // Fill takes the larger of 44 / 80 and 34 / 40, so the scale is 0.85 and the width 68. The
    // frame above stays 44 wide, as contentFrame measures the image and not its room.
    EXPECT_EQ(host.find(q::identifier("fill")).node().contentFrame.size, (Size{68, 34}));
    EXPECT_NE(host.dump().find("Image bitmap 80x40 fill"), std::string::npos) << host.dump();
    EXPECT_EQ(host.find(q::identifier("canvas")).drawing(), (std::vector<std::string>{"image 80x40 1,2 20x10"}));
    // Where the fill is drawn: centred on the room, overflowing on the long axis.
    const Rect r = imageRect({80, 40}, {{0, 0}, {44, 34}}, true, ContentMode::fill);
    // The spare width is 44 − 68 = −24, half of it on each side, which puts the left edge at −12.
    EXPECT_EQ(r, (Rect{{-12, 0}, {68, 34}}));
}
