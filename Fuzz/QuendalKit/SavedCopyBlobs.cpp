// The payload of a saved copy on any bytes: the first byte picks the record (a microphone
// chain, the output sound, the output effects, the routing, or a bare equalizer curve) and the
// rest is its JSON, which is refused with a reason or saved and read back equal.

#include "FuzzCheck.h"

#include "QuendalKit/Recipes/SavedCopyPayloads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t kind = in.byte();
    const std::string rest = in.remainingText();
    switch (kind % 5) {
    case 0: fuzz::recordRoundTrip<quendalkit::MicPresetPayload>(rest); break;
    case 1: fuzz::recordRoundTrip<quendalkit::SystemSoundPreset>(rest); break;
    case 2: fuzz::recordRoundTrip<quendalkit::OutputFXPayload>(rest); break;
    case 3: fuzz::recordRoundTrip<quendalkit::RoutingPayload>(rest); break;
    default: fuzz::recordRoundTrip<audiocore::EQProfile>(rest); break;
    }
    return 0;
}
