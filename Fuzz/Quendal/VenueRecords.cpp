// The venue's records of taken and shared setups (as kept in vennick.json) on any bytes: the
// first byte picks a take record, a shared record, or a list of either, and the rest is its
// JSON, which is refused with a reason or saved and read back equal.

#include "FuzzCheck.h"

#include "Quendal/Recipes/VenueState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t kind = in.byte();
    const std::string rest = in.remainingText();
    switch (kind % 4) {
    case 0: fuzz::recordRoundTrip<recipesapp::TakeRecord>(rest); break;
    case 1: fuzz::recordRoundTrip<recipesapp::SharedRecord>(rest); break;
    case 2: fuzz::recordRoundTrip<std::vector<recipesapp::TakeRecord>>(rest); break;
    default: fuzz::recordRoundTrip<std::vector<recipesapp::SharedRecord>>(rest); break;
    }
    return 0;
}
