#pragma once
// The setup controller's flow through the first-run steps: the launch (what a relaunch or an
// update brings back), the gear scan, the starter recipe, the step after the grants and the end
// of the setup. Main queue only; it moves the stored progress through the controller.

#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Permission.h"
#include "Runtime/Task.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace onboarding {

class SetupController;

class SetupFlows {
  public:
    explicit SetupFlows(SetupController& owner) : owner_(owner) {}

    // ---- derived
    bool showsSetup() const;
    bool canAutoSwitch() const;
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>> proposed() const;
    std::set<quendalkit::Feature> activeTargets() const;

    // ---- launch
    void beginLaunch();
    void reconcileSetupGrants();
    void finishPermissionStep();

    // ---- gear and starter recipe
    void scanGear();
    void showRecipe();
    void choose(const std::string& id, bool on);
    void applyRecipe();
    void finishSetup(seams::AppPage page);

    // Cancels the gear scan while it awaits the device reads.
    void cancelWork() { scanWork_.cancel(); }

  private:
    static runtime::Task<void> scanTask(std::weak_ptr<SetupController> weak);

    SetupController& owner_;
    bool beganLaunch_ = false;
    runtime::TaskHandle scanWork_;
};

} // namespace onboarding
