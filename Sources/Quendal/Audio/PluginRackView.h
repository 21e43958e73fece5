#pragma once
// The section that edits one effect-plugin chain: its slots in processing order, each with an
// on/off switch, its status, the editor button, moves up and down, and a menu to run it inside
// the app or remove it; and the "Add plugin" popover that searches the installed effects.
// Every change goes through the audio model's plugin operations.

#include "AudioCore/PluginSlot.h"
#include "Quendal/Audio/AudioModel.h"
#include "Runtime/Task.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace runtime {
class Executor;
}

namespace audioapp {

// Where the rack view reads the installed effects. The scan runs on `queue`, off the main one.
struct PluginCatalogSource {
    std::function<std::vector<audiocore::PluginInfo>()> scan; // none: the effects of the audio model's Mac
    std::shared_ptr<runtime::Executor> queue;                 // none: a serial queue per scan
};
inline const viewkit::EnvironmentKey<PluginCatalogSource> pluginCatalogKey{"audio.pluginCatalog",
                                                                           PluginCatalogSource{}};

class PluginRackView final : public viewkit::View {
  public:
    explicit PluginRackView(PluginTarget target) : target(target) {}

    viewkit::Environment<AudioModel> m{this};
    PluginTarget target;
    viewkit::State<std::vector<audiocore::PluginInfo>> catalog{this, {}};
    viewkit::State<bool> loading{this, false};
    viewkit::State<bool> choosing{this, false};
    viewkit::State<std::string> search{this, ""};
    viewkit::EnvironmentValue<PluginCatalogSource> source{this, pluginCatalogKey};

    viewkit::Element body() const override;

    // The entries of `catalog` whose name or maker contains the search text (trimmed, case
    // ignored), in catalogue order; the whole catalogue for an empty search.
    static std::vector<audiocore::PluginInfo> filtered(const std::vector<audiocore::PluginInfo>& catalog,
                                                       const std::string& search);

  private:
    // Reads the catalogue once, off the main queue; again only after a rescan emptied it.
    static runtime::Task<void> load(PluginRackView view);
    std::vector<audiocore::PluginInfo> filteredPlugins() const { return filtered(*catalog, *search); }
    viewkit::Element addMenu() const;
    viewkit::Element popoverContent() const;
    viewkit::Element catalogRow(const audiocore::PluginInfo& info) const;
    viewkit::Element row(const audiocore::PluginSlot& slot, std::size_t index, std::size_t count) const;
    viewkit::Element statusIndicator(const audiocore::PluginSlot& slot) const;
};

} // namespace audioapp
