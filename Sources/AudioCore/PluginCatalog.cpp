/*
 * Builds the effect list in three passes: collect the components without duplicates, pair each
 * with lower-cased sort keys, then sort and strip the keys again.
 */
#include "AudioCore/PluginCatalog.h"

#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Support/Required.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <set>

namespace audiocore::PluginCatalog {

std::vector<PluginInfo> effects(const std::shared_ptr<platform::audiounits::ComponentRegistry>& registry) {
    support::requireService(registry, "PluginCatalog", "component registry");
    std::vector<PluginInfo> list;
    std::set<std::string> seen;
    for (std::uint32_t type : {kEffectComponentType, kMusicEffectComponentType}) {
        for (const auto& c : registry->components({type, 0, 0, 0, 0})) {
            PluginInfo info{c.name, c.manufacturerName, c.description.type, c.description.subtype,
                            c.description.manufacturer};
            // The first component with an id wins and later ones are dropped; the id is read
            // before the move empties the entry.
            if (seen.insert(info.id()).second) list.push_back(std::move(info));
        }
    }
    struct Keyed {
        std::string manufacturer, name;
        PluginInfo info;
    };
    // The keys are made once per entry, not at each comparison, and the names shown keep their own
    // case.
    std::vector<Keyed> keyed;
    for (auto& i : list)
        keyed.push_back({support::unicode::lowercased(i.manufacturer), support::unicode::lowercased(i.name), i});
    // Entries equal in both keys stay in collection order, so an effect precedes a music effect of
    // the same name and maker.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.manufacturer != b.manufacturer) return a.manufacturer < b.manufacturer;
        return a.name < b.name;
    });
    std::vector<PluginInfo> out;
    for (auto& k : keyed) out.push_back(std::move(k.info));
    return out;
}

} // namespace audiocore::PluginCatalog
