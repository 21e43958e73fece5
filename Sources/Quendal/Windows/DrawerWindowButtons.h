#pragma once
// The drawer's window buttons: one per action the window settings name for the drawer
// (`drawerActions`, else the default eight), in the order of the window actions. Each acts on
// the front window of the Mac as its shortcut does; a button that could not act says why
// beneath the row. It shows nothing while Windows is off.

#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/View.h"

#include <optional>
#include <string>
#include <vector>

namespace windows {

class DrawerWindowButtons final : public viewkit::View {
  public:
    DrawerWindowButtons(WindowModel& model, quendalkit::FeatureStore& features)
        : model(this, model), features(this, features) {}

    viewkit::Observed<WindowModel> model;
    viewkit::Observed<quendalkit::FeatureStore> features;
    // What the last button could not do, until another one acts.
    viewkit::State<std::optional<std::string>> said{this};

    viewkit::Element body() const override;

    // The buttons the settings ask for, in window-action order.
    static std::vector<WindowAction> shown(const WindowSettings& settings);
    // The line for an action that did not move the window; none when it moved or already was
    // where the action puts it.
    static std::optional<std::string> outcomeLine(windowcore::WindowManager::Outcome outcome);

    static constexpr int perRow = 3;
};

} // namespace windows
