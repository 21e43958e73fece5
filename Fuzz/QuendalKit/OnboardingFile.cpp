// onboarding.json on any bytes: the setup progress reads tolerantly, so any JSON object reads
// (only a file that is not one is refused, with a reason), and what reads writes and reads
// back equal, pretty or compact.

#include "FuzzCheck.h"

#include "QuendalKit/Onboarding/SetupProgress.h"
#include "Support/JSONValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    fuzz::recordRoundTrip<quendalkit::SetupProgress>(bytes);
    auto tree = support::parseJSON(bytes, {.allowFragments = true});
    if (tree && tree->object())
        fuzz::check(support::decode<quendalkit::SetupProgress>(*tree).has_value(),
                    "every JSON object reads as a progress");
    return 0;
}
