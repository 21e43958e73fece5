/*
 * Writes a clip to the pasteboard in the formats its kind allows, and separately posts the
 * keystroke that pastes it. The two steps share no state: write only touches the pasteboard, and
 * postPaste sends command-V for whatever is there, so write has to come first.
 */
#include "ClipboardCore/Paster.h"

#include "ClipboardCore/ImageFolder.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"

namespace clipboardcore {

namespace pb = platform::pasteboard;
namespace ev = platform::events;

std::int64_t Paster::write(pb::Pasteboard& pasteboard, const ClipPayload& payload,
                           const std::filesystem::path& imagesDir, bool plain) {
    // Formats are added one by one below, so without clearing, those of the previous contents
    // could remain beside the new ones.
    pasteboard.clearContents();
    switch (payload.kind) {
    case ClipKind::text:
        pasteboard.setString(payload.text.value_or(std::string()), pb::kTypeString);
        if (!plain) {
            if (payload.rtf) pasteboard.setData(*payload.rtf, pb::kTypeRTF);
            if (payload.html) pasteboard.setData(*payload.html, pb::kTypeHTML);
        }
        break;
    case ClipKind::image:
        if (payload.imageFile) {
            if (auto bytes = ImageFolder(imagesDir).read(*payload.imageFile)) {
                pasteboard.setData(*bytes, pb::kTypePNG);
                // TIFF is an extra format made from the PNG bytes; if the conversion fails, the
                // PNG stays on its own.
                if (auto tiff = pb::tiffRepresentation(*bytes)) pasteboard.setData(*tiff, pb::kTypeTIFF);
            }
        }
        break;
    case ClipKind::files:
        if (plain) {
            std::string joined;
            for (std::size_t i = 0; i < payload.files.size(); ++i) {
                // Separates without a trailing line break: /a and /b become "/a", a line break,
                // "/b".
                if (i) joined += '\n';
                joined += payload.files[i];
            }
            pasteboard.setString(joined, pb::kTypeString);
        } else {
            pasteboard.writeFileURLs(payload.files);
        }
        break;
    }
    // Read after the last write, so the count covers every change made here.
    return pasteboard.changeCount();
}

Paster::Result Paster::postPaste(const platform::permissions::Permissions& permissions, ev::EventPoster& poster) {
    if (!permissions.isProcessTrusted()) return Result::copiedOnly(std::string(accessibilityReason));
    for (bool down : {true, false}) {
        auto event = poster.createKeyboardEvent(ev::EventSourceStateID::combinedSessionState, keyV, down);
        if (!event) continue;
        // Command is carried as a flag on both the down and the up event; no separate press of the
        // Command key is posted.
        event->flags = ev::kEventFlagMaskCommand;
        poster.post(ev::EventTapLocation::hid, *event);
    }
    return Result::pasted();
}

} // namespace clipboardcore
