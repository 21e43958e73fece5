// The installed effects, for the pages that let the user pick one.
#pragma once

#include "AudioCore/PluginSlot.h"

#include <memory>
#include <vector>

namespace platform::audiounits {
class ComponentRegistry;
}

namespace audiocore::PluginCatalog {

// Effects, then music effects, each component once (by its codes), sorted by manufacturer
// and then name in lower case (stable). Queries the registry (required) at every call.
std::vector<PluginInfo> effects(const std::shared_ptr<platform::audiounits::ComponentRegistry>& registry);

} // namespace audiocore::PluginCatalog
