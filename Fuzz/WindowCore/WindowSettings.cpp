// windows.json on any bytes: refused with a reason, or saved and read back equal.

#include "FuzzCheck.h"

#include "WindowCore/WindowSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::recordRoundTrip<windowcore::WindowSettings>(fuzz::text(data, size));
    return 0;
}
