#pragma once
// Puts a stored clip back on the pasteboard and, as a separate step, types command-V into the
// frontmost application on the user's behalf.

#include "ClipboardCore/ClipItem.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::pasteboard {
class Pasteboard;
}
namespace platform::permissions {
class Permissions;
}
namespace platform::events {
class EventPoster;
}

namespace clipboardcore {

struct Paster {
    Paster() = delete;

    static constexpr std::string_view accessibilityReason = "Grant Accessibility to paste automatically";
    static constexpr std::uint16_t keyV = 9;

    struct Result {
        enum class Kind { copiedOnly, pasted };
        Kind kind = Kind::pasted;
        std::string reason; // copiedOnly: a sentence for the user

        static Result copiedOnly(std::string reason) { return {Kind::copiedOnly, std::move(reason)}; }
        static Result pasted() { return {Kind::pasted, {}}; }
        bool operator==(const Result&) const = default;
    };

    // Replaces the pasteboard's contents with the clip and returns the change count after
    // writing, for the watcher to ignore. `plain` writes plain text only (a file list as its
    // paths, one per line). An image whose file is missing, unreadable or not a plain name in
    // `imagesDir` leaves the pasteboard empty.
    static std::int64_t write(platform::pasteboard::Pasteboard& pasteboard, const ClipPayload& payload,
                              const std::filesystem::path& imagesDir, bool plain);

    // Posts command-V (key down, key up) at the HID event tap, without a marker; without the
    // Accessibility grant posts nothing and says why.
    static Result postPaste(const platform::permissions::Permissions& permissions,
                            platform::events::EventPoster& poster);
};

} // namespace clipboardcore
