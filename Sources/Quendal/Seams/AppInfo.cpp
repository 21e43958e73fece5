#include "Quendal/Seams/AppInfo.h"

#ifndef QUENDAL_VERSION
#define QUENDAL_VERSION ""
#endif
#ifndef QUENDAL_BUILD
#define QUENDAL_BUILD ""
#endif

namespace shell {

std::string AppInfo::version() {
    const std::string v = QUENDAL_VERSION;
    return v.empty() ? "dev" : v;
}

std::string AppInfo::build() {
    const std::string b = QUENDAL_BUILD;
    return b.empty() ? "0" : b;
}

}  // namespace shell
