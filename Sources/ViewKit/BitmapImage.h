#pragma once
// Bitmap images: decoded once from PNG or TIFF bytes (the pasteboard's image code) or from a
// file, shared between copies, drawn by the `Image(bitmap)` view and by Painter::drawImage.
//
//     auto image = BitmapImage::fromFile(path);            // none when it does not decode
//     Image(*image).resizable().scaledToFill().frame(44, 34).clipped()
//     auto thumb = image->thumbnail(96);                    // at most 96 pixels on its longer side

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Pasteboard/ImageRep.h"
#include "ViewKit/Geometry.h"

namespace viewkit {

// How a resizable image takes the room offered: the whole image inside it (fit), or the
// room covered with the image overflowing on one axis (fill; clip it with `.clipped()`).
enum class ContentMode : std::uint8_t { fit, fill };

class BitmapImage {
  public:
    using Pixels = platform::pasteboard::Bitmap;

    // `scale` pixels per point (2 for a double-density image).
    static std::optional<BitmapImage> fromBytes(std::string_view bytes, double scale = 1);
    static std::optional<BitmapImage> fromFile(const std::filesystem::path& path, double scale = 1);
    static std::optional<BitmapImage> fromPixels(Pixels pixels, double scale = 1);

    std::uint32_t pixelWidth() const { return pixels_->width; }
    std::uint32_t pixelHeight() const { return pixels_->height; }
    double scale() const { return scale_; }
    Size size() const { return {pixels_->width / scale_, pixels_->height / scale_}; } // in points
    const Pixels& pixels() const { return *pixels_; }
    // Identity of the decoded pixels: copies share it; a backend may cache by it.
    std::uint64_t id() const { return id_; }
    // A smaller copy whose longer side is at most `maxPixelSize` pixels (this one if it is).
    BitmapImage thumbnail(std::uint32_t maxPixelSize) const;

    friend bool operator==(const BitmapImage& a, const BitmapImage& b) {
        return a.id_ == b.id_ && a.scale_ == b.scale_;
    }

  private:
    BitmapImage(std::shared_ptr<const Pixels> pixels, double scale);
    std::shared_ptr<const Pixels> pixels_;
    double scale_ = 1;
    std::uint64_t id_ = 0;
};

// Where an image of natural size `natural` is drawn inside `room`: its own size when not
// resizable; the room when resizable without a mode; the fitted or filling rectangle,
// centred, with a mode.
Rect imageRect(Size natural, Rect room, bool resizable, std::optional<ContentMode> mode);

} // namespace viewkit
