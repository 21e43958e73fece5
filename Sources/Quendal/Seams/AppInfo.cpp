#include "Quendal/Seams/AppInfo.h"

#include "Platform/System/MainBundle.h"

namespace seams {

std::string AppInfo::version() { return platform::system::mainBundle().shortVersion.value_or("dev"); }

std::string AppInfo::build() { return platform::system::mainBundle().version.value_or("0"); }

} // namespace seams
