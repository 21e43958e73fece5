/*
 * Copies the version and the build from a bundle independently, so a bundle that lacks one of them
 * keeps only that field's default.
 */
#include "Quendal/Seams/AppInfo.h"

#include "Platform/System/MainBundle.h"

namespace seams {

AppVersion AppVersion::of(const platform::system::MainBundle& bundle) {
    AppVersion v;
    if (bundle.shortVersion) v.version = *bundle.shortVersion;
    if (bundle.version) v.build = *bundle.version;
    return v;
}

AppVersion AppVersion::built() { return of(platform::system::MainBundle::built()); }

} // namespace seams
