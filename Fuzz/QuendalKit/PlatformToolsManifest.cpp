// Platform-tools manifests on any bytes: reading never throws, and an archive found passes
// the entry rules again unchanged.

#include "FuzzCheck.h"

#include "QuendalKit/TV/PlatformToolsArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto found = quendalkit::PlatformToolsArchive::fromManifest(fuzz::text(data, size));
    if (!found) return 0;
    auto again = quendalkit::PlatformToolsArchive::make(found->file(), found->size(), found->sha1());
    fuzz::check(again && *again == *found, "entry rules hold", found->file());
    fuzz::check(found->sha1().size() == 40, "40 digits", found->sha1());
    return 0;
}
