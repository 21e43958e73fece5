// The clipboard settings record on any bytes: refused with a reason, or saved and read back
// equal, with byte limits that never overflow.

#include "FuzzCheck.h"

#include "ClipboardCore/ClipboardSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    fuzz::recordRoundTrip<clipboardcore::ClipboardSettings>(bytes);
    if (auto s = support::decodeJSON<clipboardcore::ClipboardSettings>(bytes, {.allowFragments = true})) {
        (void)s->maxTextBytes();
        (void)s->maxImageBytes();
    }
    return 0;
}
