/*
 * Converts PNG and TIFF bytes held in memory to and from a Bitmap of 8-bit RGBA rows, top row
 * first, with colour not multiplied by alpha. PNG goes through libpng's simplified API; TIFF goes
 * through libtiff, whose file access is redirected to a growable string. Decoders check the
 * dimensions before allocating pixels, and encoders check that the buffer matches them. Failure at
 * any stage is an empty optional, which the two converters at the end pass on. The libtiff message
 * handlers are process-wide state, replaced at the first TIFF open.
 */
#include "Platform/Pasteboard/ImageRep.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace std::string_view_literals;

namespace platform::pasteboard {

namespace {

// Callers pass 32-bit dimensions, so the 64-bit product cannot wrap before it meets the limit.
bool sizeAcceptable(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxBitmapPixels;
}

// The encoders hand libraries a bare pointer, so the buffer must hold exactly four bytes per
// pixel: 3 by 2 needs 24. The size test comes first and bounds the product.
bool validBitmap(const Bitmap& b) {
    return sizeAcceptable(b.width, b.height) && b.rgba.size() == std::uint64_t(b.width) * b.height * 4;
}

// ---- TIFF in memory ----

struct MemoryFile {
    std::string bytes;
    std::uint64_t position = 0;
};

// Reads short at the end: with 10 bytes, position 8 and a request for 4, it copies 2 and returns
// 2. The position may lie past the end after a seek, hence the test before the subtraction.
tmsize_t memRead(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->position >= f->bytes.size()) return 0;
    auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->position);
    std::memcpy(buf, f->bytes.data() + f->position, n);
    f->position += n;
    return static_cast<tmsize_t>(n);
}

// Overwrites in place and grows only as needed, since libtiff goes back to patch offsets it wrote
// earlier. With 8 bytes and position 6, writing 4 extends the string to 10. A gap left by seeking
// past the end is filled with zeros.
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0) return 0;
    auto n = static_cast<std::uint64_t>(size);
    if (f->position + n > f->bytes.size()) f->bytes.resize(f->position + n);
    std::memcpy(f->bytes.data() + f->position, buf, n);
    f->position += n;
    return size;
}

toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(f->position)
                        : whence == SEEK_END ? static_cast<std::int64_t>(f->bytes.size())
                                             : 0;
    // toff_t is unsigned, so a backward offset arrives as a huge number; the cast makes it
    // negative again. Targets past the end are accepted, negative ones refused with the position
    // unchanged.
    std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0) return static_cast<toff_t>(-1);
    f->position = static_cast<std::uint64_t>(target);
    return static_cast<toff_t>(target);
}

// Nothing to release: the MemoryFile belongs to the caller, who still needs its bytes after the
// close.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<toff_t>(static_cast<MemoryFile*>(h)->bytes.size()); }
// Zero means mapping is unavailable, so libtiff falls back on memRead.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// libtiff reports through process-wide handlers; a bad file is an answer here, not a message.
void quietHandler(const char*, const char*, va_list) {}

struct TIFFCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

// The handle keeps the address of `file`, so `file` must outlive it and stay in place. Declaring
// it before the handle gives the right destruction order.
TIFFHandle openTIFF(MemoryFile& file, const char* mode) {
    // A static initializer runs once, even with concurrent first calls, and before any file is
    // opened here.
    static const bool silenced = [] {
        TIFFSetErrorHandler(quietHandler);
        TIFFSetWarningHandler(quietHandler);
        return true;
    }();
    (void)silenced;
    return TIFFHandle(
        TIFFClientOpen("memory", mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap));
}

} // namespace

std::optional<Bitmap> decodePNG(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Only the header has been read so far, so an oversized image is refused before its pixels are
    // allocated.
    if (!sizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set after the header read, which fills in the file's own format; this asks libpng to convert
    // whatever is stored to RGBA.
    image.format = PNG_FORMAT_RGBA;
    Bitmap out{image.width, image.height, {}};
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> encodePNG(const Bitmap& bitmap) {
    if (!validBitmap(bitmap)) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = bitmap.width;
    image.height = bitmap.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first pass only measures; the second writes into a buffer of that size and updates
    // `size` to the bytes really used.
    if (!png_image_write_get_memory_size(image, size, 0, bitmap.rgba.data(), 0, nullptr)) return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.rgba.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

namespace {

// 8-bit RGB or RGBA, interleaved, top row first: read the rows as stored, so that pixels with
// an unassociated alpha come back exactly (the general reader premultiplies them). `plain` tells
// whether the image has that layout, so a failed read is not retried another way.
std::optional<Bitmap> readPlainRGB(TIFF* t, std::uint32_t width, std::uint32_t height, bool& plain) {
    plain = false;
    std::uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // This tag has no default. Without it `plain` stays false and the caller tries the general
    // reader.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
    const bool unassociated = samples == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || photometric != PHOTOMETRIC_RGB ||
        orientation != ORIENTATION_TOPLEFT || (!(samples == 3 && extraCount == 0) && !unassociated))
        return std::nullopt;
    // TIFFReadScanline fills a whole scanline as libtiff computes it, so that must equal the row
    // buffer: 100 pixels of 3 samples is 300 bytes.
    if (TIFFScanlineSize64(t) != std::int64_t(width) * samples) return std::nullopt;
    // From here on a failure is final for the caller.
    plain = true;
    Bitmap out{width, height, {}};
    out.rgba.resize(std::size_t(width) * height * 4);
    std::vector<std::uint8_t> row(std::size_t(width) * samples);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) return std::nullopt;
        std::uint8_t* dst = out.rgba.data() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* src = row.data() + std::size_t(x) * samples;
            dst[x * 4 + 0] = src[0];
            dst[x * 4 + 1] = src[1];
            dst[x * 4 + 2] = src[2];
            dst[x * 4 + 3] = samples == 4 ? src[3] : 255;
        }
    }
    return out;
}

} // namespace

std::optional<Bitmap> decodeTIFF(std::string_view bytes) {
    MemoryFile file{std::string(bytes), 0};
    TIFFHandle tiff = openTIFF(file, "rm");
    if (!tiff) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return std::nullopt;
    if (!sizeAcceptable(width, height)) return std::nullopt;
    // Tiled images cannot be read by scanline, so they go straight to the general reader.
    if (TIFFIsTiled(tiff.get()) == 0) {
        bool plain = false;
        auto bitmap = readPlainRGB(tiff.get(), width, height, plain);
        // Pixel data that cannot be read refuses the image: reading on would turn a few bytes
        // claiming a huge image into that whole image.
        if (plain) return bitmap;
    }
    // Every other layout through the general reader, which gives premultiplied pixels; it stops
    // at the first strip or tile that cannot be read, for the same reason.
    std::vector<std::uint32_t> raster(std::uint64_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        return std::nullopt;
    Bitmap out{width, height, {}};
    out.rgba.resize(raster.size() * 4);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::uint32_t p = raster[i];
        unsigned a = TIFFGetA(p);
        // Undoes the premultiplication with rounding: alpha 128 and stored 64 give (64 * 255 + 64)
        // / 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, so both keep the
        // value; the cap covers colours larger than their alpha.
        auto unpremultiply = [a](unsigned c) {
            return static_cast<std::uint8_t>(a == 0 || a == 255 ? c : std::min(255u, (c * 255 + a / 2) / a));
        };
        out.rgba[i * 4 + 0] = unpremultiply(TIFFGetR(p));
        out.rgba[i * 4 + 1] = unpremultiply(TIFFGetG(p));
        out.rgba[i * 4 + 2] = unpremultiply(TIFFGetB(p));
        out.rgba[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

std::optional<std::string> encodeTIFF(const Bitmap& bitmap) {
    if (!validBitmap(bitmap)) return std::nullopt;
    MemoryFile file;
    {
        // The inner scope closes the handle before the bytes are moved out, because closing may
        // still write to `file`.
        TIFFHandle tiff = openTIFF(file, "w");
        if (!tiff) return std::nullopt;
        TIFF* t = tiff.get();
        std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, bitmap.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, bitmap.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The default strip size is worked out from the scanline size, so the width, sample and
        // layout tags must be set first.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<std::uint8_t> row(std::size_t(bitmap.width) * 4);
        for (std::uint32_t y = 0; y < bitmap.height; ++y) {
            // libtiff takes a mutable buffer and may alter it while encoding, so each row is
            // copied out of the const bitmap.
            std::memcpy(row.data(), bitmap.rgba.data() + std::size_t(y) * row.size(), row.size());
            if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return std::nullopt;
        }
        if (!TIFFFlush(t)) return std::nullopt;
    }
    return std::move(file.bytes);
}

std::optional<Bitmap> decodeImage(std::string_view bytes) {
    static constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0)
        return decodePNG(bytes);
    // The sv suffix keeps the embedded zero bytes; as plain C strings, "MM\0*" would shrink to
    // "MM". The four cover classic TIFF and BigTIFF in both byte orders.
    if (bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv) || bytes.starts_with("II+\0"sv) ||
        bytes.starts_with("MM\0+"sv))
        return decodeTIFF(bytes);
    return std::nullopt;
}

std::optional<std::string> pngFromTIFF(std::string_view tiff) {
    auto bitmap = decodeTIFF(tiff);
    if (!bitmap) return std::nullopt;
    return encodePNG(*bitmap);
}

// TIFF input is decoded and written again too, so the result has the one layout encodeTIFF
// produces, which readPlainRGB reads back without loss.
std::optional<std::string> tiffRepresentation(std::string_view image) {
    auto bitmap = decodeImage(image);
    if (!bitmap) return std::nullopt;
    return encodeTIFF(*bitmap);
}

} // namespace platform::pasteboard
