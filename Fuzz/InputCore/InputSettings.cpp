// The input settings record on any bytes: refused with a reason, or saved and read back equal.

#include "FuzzCheck.h"

#include "InputCore/InputSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::recordRoundTrip<inputcore::InputSettings>(fuzz::text(data, size));
    return 0;
}
