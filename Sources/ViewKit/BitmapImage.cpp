/*
 * Builds images from bytes, files or raw pixels and works out where they are drawn. A file is read
 * whole and handed to fromBytes, which decodes it and passes the result to fromPixels, where the
 * buffer is checked. Pixels are immutable once wrapped, so copies and threads can share them, and
 * each new wrapping gets a fresh id.
 */
#include "ViewKit/BitmapImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace viewkit {

namespace {
// Ids start at 1 and the counter is atomic, so images made on different threads never share one.
std::uint64_t nextId() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
} // namespace

BitmapImage::BitmapImage(std::shared_ptr<const Pixels> pixels, double scale)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1), id_(nextId()) {}

std::optional<BitmapImage> BitmapImage::fromPixels(Pixels pixels, double scale) {
    // The product is widened to size_t first, so it does not wrap at 32 bits. thumbnail and its
    // indexing rely on this exact size.
    if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != std::size_t(pixels.width) * pixels.height * 4)
        return std::nullopt;
    return BitmapImage(std::make_shared<const Pixels>(std::move(pixels)), scale);
}

std::optional<BitmapImage> BitmapImage::fromBytes(std::string_view bytes, double scale) {
    auto decoded = platform::pasteboard::decodeImage(bytes);
    if (!decoded) return std::nullopt;
    return fromPixels(std::move(*decoded), scale);
}

std::optional<BitmapImage> BitmapImage::fromFile(const std::filesystem::path& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return fromBytes(bytes, scale);
}

BitmapImage BitmapImage::thumbnail(std::uint32_t maxPixelSize) const {
    const std::uint32_t w = pixels_->width, h = pixels_->height;
    const std::uint32_t longer = std::max(w, h);
    // Returning this image keeps its id, so anything cached by id stays valid.
    if (maxPixelSize == 0 || longer <= maxPixelSize) return *this;
    const double k = double(maxPixelSize) / longer;
    Pixels out;
    // 200 by 50 with a maximum of 96 gives k = 0.48 and 96 by 24. The floor of 1 keeps a very thin
    // image from rounding to no pixels.
    out.width = std::max<std::uint32_t>(1, std::uint32_t(std::lround(w * k)));
    out.height = std::max<std::uint32_t>(1, std::uint32_t(std::lround(h * k)));
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    // Box filter: each output pixel averages the source pixels it covers (alpha-weighted).
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t y0 = std::uint32_t(double(y) * h / out.height);
        // Each output row covers at least one source row, even if both bounds truncate to the same
        // number.
        const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(double(y + 1) * h / out.height));
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t x0 = std::uint32_t(double(x) * w / out.width);
            const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(double(x + 1) * w / out.width));
            double r = 0, g = 0, b = 0, a = 0;
            std::size_t n = 0;
            for (std::uint32_t sy = y0; sy < y1 && sy < h; ++sy)
                for (std::uint32_t sx = x0; sx < x1 && sx < w; ++sx) {
                    const std::uint8_t* p = &pixels_->rgba[(std::size_t(sy) * w + sx) * 4];
                    const double pa = p[3];
                    // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                    // average: opaque red beside transparent black stays 255 red, with alpha 128.
                    r += p[0] * pa;
                    g += p[1] * pa;
                    b += p[2] * pa;
                    a += pa;
                    ++n;
                }
            std::uint8_t* o = &out.rgba[(std::size_t(y) * out.width + x) * 4];
            // Fully transparent blocks keep the zeros from resize, which avoids dividing by zero.
            if (a > 0) {
                o[0] = std::uint8_t(std::lround(r / a));
                o[1] = std::uint8_t(std::lround(g / a));
                o[2] = std::uint8_t(std::lround(b / a));
            }
            o[3] = n ? std::uint8_t(std::lround(a / n)) : 0;
        }
    }
    return BitmapImage(std::make_shared<const Pixels>(std::move(out)), scale_);
}

Rect imageRect(Size natural, Rect room, bool resizable, std::optional<ContentMode> mode) {
    if (!resizable) {
        return {{room.origin.x + (room.size.width - natural.width) / 2,
                 room.origin.y + (room.size.height - natural.height) / 2},
                natural};
    }
    if (!mode || natural.width <= 0 || natural.height <= 0) return room;
    const double sx = room.size.width / natural.width, sy = room.size.height / natural.height;
    // For 100 by 50 in a room of 44 by 34 the ratios are 0.44 and 0.68. Fit takes 0.44 and gives
    // 44 by 22; fill takes 0.68 and gives 68 by 34, starting 12 left of the room.
    const double k = *mode == ContentMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    const Size s{natural.width * k, natural.height * k};
    return {{room.origin.x + (room.size.width - s.width) / 2, room.origin.y + (room.size.height - s.height) / 2}, s};
}

} // namespace viewkit
