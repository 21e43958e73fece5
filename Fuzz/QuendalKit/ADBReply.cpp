// adb replies on any bytes (the first byte is the exit status): reading never throws, and a
// failing status is never ready nor installed.

#include "FuzzCheck.h"

#include "QuendalKit/TV/TVInstaller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const quendalkit::TVCommandOutput output{static_cast<std::int32_t>(data[0] % 4),
                                             std::string(fuzz::text(data + 1, size - 1))};
    const auto answer = quendalkit::TVADBReply::authorization(output);
    const bool installed = quendalkit::TVADBReply::installed(output);
    if (output.status != 0) {
        fuzz::check(answer != quendalkit::TVAuthorization::ready, "ready with a failing status");
        fuzz::check(!installed, "installed with a failing status");
    }
    return 0;
}
