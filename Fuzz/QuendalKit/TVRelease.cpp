// TV release documents on any bytes: decoding never throws, and a decoded document either
// validates or fails with the release error only.

#include "FuzzCheck.h"

#include "QuendalKit/TV/TVInstallError.h"
#include "QuendalKit/TV/TVRelease.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto release = quendalkit::TVRelease::fromJSON(fuzz::text(data, size));
    if (!release) return 0;
    (void)release->filename();
    try {
        release->validate("https://api.quendal.test/");
        fuzz::check(release->filename().starts_with("norvane-tv-"), "validated name", release->filename());
        fuzz::check(!release->size || (*release->size >= 1 && *release->size <= quendalkit::TVRelease::maxSize),
                    "validated size");
    } catch (const quendalkit::TVInstallError& e) {
        fuzz::check(e.value() == quendalkit::TVInstallError::badRelease, "only badRelease");
    }
    return 0;
}
