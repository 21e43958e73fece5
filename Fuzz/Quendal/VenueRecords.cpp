// The venue state file (vennick.json) and its records on any bytes: the first byte picks a take
// record, a shared record, a list of either, the whole state, or the milestone progress, and
// the rest is its JSON, which is refused with a reason or saved and read back equal.

#include "FuzzCheck.h"

#include "QuendalKit/Vennick/VennickState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t kind = in.byte();
    const std::string rest = in.remainingText();
    switch (kind % 6) {
    case 0: fuzz::recordRoundTrip<quendalkit::TakeRecord>(rest); break;
    case 1: fuzz::recordRoundTrip<quendalkit::SharedRecord>(rest); break;
    case 2: fuzz::recordRoundTrip<std::vector<quendalkit::TakeRecord>>(rest); break;
    case 3: fuzz::recordRoundTrip<std::vector<quendalkit::SharedRecord>>(rest); break;
    case 4: fuzz::recordRoundTrip<quendalkit::VennickState>(rest); break;
    default: fuzz::recordRoundTrip<quendalkit::MilestoneProgress>(rest); break;
    }
    return 0;
}
