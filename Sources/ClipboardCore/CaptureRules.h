#pragma once
// The rules every copy passes before it is kept: marker types and ignored applications that
// keep it out, reading it from the pasteboard within the size limits, and the two text rules
// the store applies to every clip (the preview text and the search folding).

#include "ClipboardCore/ClipItem.h"
#include "ClipboardCore/ClipboardSettings.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pasteboard {
class Pasteboard;
}

namespace clipboardcore {

struct CaptureRules {
    CaptureRules() = delete;

    // Copies whose pasteboard carries any of these types are never captured.
    static const std::set<std::string, std::less<>>& skipTypes();
    // The marker this application's own passing writes carry.
    static constexpr std::string_view ownTransientType = "gg.varn.quendal.transient";

    // True when a type is in skipTypes(), or the frontmost application's bundle identifier is
    // present and equals (exactly) an entry of settings.ignoredBundles.
    static bool shouldSkip(std::span<const std::string> types, const std::optional<std::string>& frontBundle,
                           const ClipboardSettings& settings);

    // Reads the pasteboard into a capture, first match wins: file URLs (when captureFiles),
    // a non-empty string (refused when too long or only white space), an image (when
    // captureImages, within the size limit). Absent when nothing may be captured.
    static std::optional<ClipCapture> readCapture(const platform::pasteboard::Pasteboard& pasteboard,
                                                  const ClipboardSettings& settings,
                                                  std::optional<std::string> sourceApp,
                                                  std::optional<std::string> sourceBundle);
    // readCapture in two steps, so that the costly TIFF decoding can run away from the main
    // queue: the read leaves an image that is on the pasteboard only as TIFF in `tiff`, and
    // finishImage() converts it to PNG and applies the size limit.
    struct PendingCapture {
        ClipCapture capture;
        std::optional<std::string> tiff;
    };
    static std::optional<PendingCapture> readPendingCapture(const platform::pasteboard::Pasteboard& pasteboard,
                                                            const ClipboardSettings& settings,
                                                            std::optional<std::string> sourceApp,
                                                            std::optional<std::string> sourceBundle);
    static std::optional<ClipCapture> finishImage(PendingCapture pending, const ClipboardSettings& settings);

    // "Image" for images; the last path components joined by ", " for files; the first 400
    // user-perceived characters for text.
    static std::string preview(const ClipCapture& capture);
    // Folded for searching: case-insensitive and diacritic-insensitive, with no locale.
    static std::string fold(std::string_view text);

    // Whether every character has the Unicode White_Space property (true for "").
    static bool isBlank(std::string_view text);
    // The text split at white space, empty words dropped.
    static std::vector<std::string> words(std::string_view text);
};

} // namespace clipboardcore
