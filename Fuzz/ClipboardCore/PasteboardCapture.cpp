// Pasteboard items from other applications, on any bytes, through the capture rules: the
// rules skip, refuse or capture within the size limits; a capture's preview, search folding
// and words hold for any text; image data (PNG, or TIFF converted to PNG) is a PNG that
// decodes.
//
// Input: a byte of settings switches, a byte saying which representations the item has, then
// length-prefixed pieces: the text, the RTF, the HTML, the image bytes and a file URL.

#include "FuzzCheck.h"

#include "ClipboardCore/CaptureRules.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"

namespace pb = platform::pasteboard;
// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzpasteboardcapture {

using namespace clipboardcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t switches = in.byte();
    const std::uint8_t has = in.byte();
    std::string text = in.pieceText();
    std::string rtf = in.pieceText();
    std::string html = in.pieceText();
    std::string image = in.pieceText();
    std::string url = in.remainingText();

    ClipboardSettings settings;
    settings.captureImages = switches & 0x01;
    settings.captureFiles = switches & 0x02;
    settings.maxTextKB = (switches & 0x04) ? 1 : 1024;
    settings.maxImageMB = (switches & 0x08) ? 0 : 20;
    if (switches & 0x10) settings.maxTextKB = -1;

    pb::PasteboardItem item;
    if (has & 0x01) item.set(pb::kTypeString, text);
    if (has & 0x02) item.set(pb::kTypeRTF, rtf);
    if (has & 0x04) item.set(pb::kTypeHTML, html);
    if (has & 0x08) item.set(pb::kTypePNG, image);
    if (has & 0x10) item.set(pb::kTypeTIFF, image);
    if (has & 0x20) item.set(pb::kTypeFileURL, url);
    if (has & 0x40) item.marked(pb::kTransientType);
    std::vector<pb::PasteboardItem> items{item};
    if (has & 0x80) items.push_back(pb::textItem(url));

    auto board = pb::SimulatedPasteboard::make();
    board->copy(items, "com.example.editor");

    auto types = board->types();
    const std::optional<std::string> front =
        (switches & 0x20) ? std::optional<std::string>("com.example.editor") : std::nullopt;
    if (switches & 0x40) settings.ignoredBundles.push_back("com.example.editor");
    const bool skip = CaptureRules::shouldSkip(types, front, settings);
    if (has & 0x40) fuzz::check(skip, "a transient copy is skipped");

    auto capture = CaptureRules::readCapture(*board, settings, "Editor", "com.example.editor");
    if (capture) {
        const std::string preview = CaptureRules::preview(*capture);
        if (capture->kind == ClipKind::text) {
            fuzz::check(capture->text.has_value(), "a text capture has its text");
            fuzz::check(static_cast<std::int64_t>(capture->text->size()) <= settings.maxTextBytes(),
                        "a captured text is within the limit");
            fuzz::check(!CaptureRules::isBlank(*capture->text), "a blank text is not captured");
            (void)CaptureRules::fold(*capture->text);
            for (const auto& w : CaptureRules::words(*capture->text)) fuzz::check(!w.empty(), "words are never empty");
        } else if (capture->kind == ClipKind::image) {
            fuzz::check(settings.captureImages && capture->imageData.has_value(), "an image capture has its data");
            fuzz::check(static_cast<std::int64_t>(capture->imageData->size()) <= settings.maxImageBytes(),
                        "a captured image is within the limit");
        } else {
            fuzz::check(settings.captureFiles && !capture->files.empty(), "a file capture has its files");
        }
    }

    // The text rules on any text, and the image decoders on any bytes.
    (void)CaptureRules::fold(text);
    ClipCapture plain;
    plain.text = text;
    (void)CaptureRules::preview(plain);
    for (const auto& w : CaptureRules::words(text)) fuzz::check(!w.empty(), "words are never empty");
    if (auto bitmap = pb::decodeImage(image)) {
        auto png = pb::encodePNG(*bitmap);
        fuzz::check(png.has_value(), "a decoded image encodes as PNG");
        auto back = pb::decodePNG(*png);
        fuzz::check(back.has_value(), "an encoded PNG decodes");
    }
    if (auto converted = pb::pngFromTIFF(image))
        fuzz::check(pb::decodePNG(*converted).has_value(), "a TIFF converted to PNG decodes");
    (void)pb::pathOfFileURL(url);
    return 0;
}

} // namespace fuzzpasteboardcapture
