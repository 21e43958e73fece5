#pragma once
// The Permissions page: every grant the app can ask for, which enabled features use it and
// why, its live state and what the last checks found, with one action per grant that hands
// over to the setup controller's permission assistant; and the optional checks. The grant
// states are read on appear, on each activation of the app and 1.5 s after each row action.

#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/PermissionChecking.h"
#include "ViewKit/View.h"

#include <map>
#include <memory>
#include <vector>

namespace onboarding {

class PermissionsView final : public viewkit::View {
  public:
    // `pasteListed`: the system reads the pasteboard's access behaviour (macOS 15.4 and later).
    PermissionsView(SetupController& setup, std::shared_ptr<const quendalkit::PermissionChecking> checker,
                    bool pasteListed);
    viewkit::Element body() const override;

    viewkit::Environment<quendalkit::FeatureStore> features{this};
    viewkit::Environment<seams::WindowNav> nav{this}; // follows the app's activations
    viewkit::Observed<SetupController> setup;
    viewkit::State<std::map<quendalkit::Permission, quendalkit::PermissionStatus>> statuses{this};
    // Row actions whose refresh is still due (each one 1.5 s after its press).
    viewkit::State<int> pendingRefreshes{this, 0};
    viewkit::State<int> refreshesAsked{this, 0};

    static constexpr double refreshDelaySeconds = 1.5;

    std::vector<quendalkit::Permission> listedPermissions() const;

    // What one row shows, from the page's inputs.
    struct Row {
        std::vector<quendalkit::Feature> users;
        std::string symbol, detail;
        enum class Tint { green, orange, red, secondary } tint = Tint::secondary;
        std::optional<std::string> chip;
        int chipTone = 0;                  // a StatusChip::Tone
        std::optional<std::string> button; // "Resume…", "Repair…" or "Set up…"
        bool resume = false, repair = false;
    };
    Row row(quendalkit::Permission p) const;

  private:
    quendalkit::PermissionStatus statusOf(quendalkit::Permission p) const;
    void refresh() const;
    void refreshSoon() const;
    void act(quendalkit::Permission p, const Row& r) const;
    viewkit::Element card(quendalkit::Permission p) const;

    std::shared_ptr<const quendalkit::PermissionChecking> checker_;
    bool pasteListed_ = true;
};

} // namespace onboarding
