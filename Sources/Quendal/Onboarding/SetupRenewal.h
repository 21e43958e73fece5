#pragma once
// The setup controller's renewal: the check after an update that parks the features whose
// grants lapsed, skipping and parking, and asking again for what parked features wait for
// until they resume. Main queue only; its published fields tell the controller's observers.

#include "Quendal/Onboarding/SetupField.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Permission.h"
#include "Runtime/Task.h"
#include "Support/Date.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace onboarding {

class SetupController;

class SetupRenewal {
  public:
    explicit SetupRenewal(SetupController& owner);

    bool auditing() const { return auditing_; }
    bool renewalVisible() const { return renewalVisible_; }
    // Starts the check after an update as the controller's run.
    void startAudit();
    // No check after an update runs at this launch (or it is over).
    void endAudit() { auditing_ = false; }
    void setRenewalVisible(bool visible) { renewalVisible_ = visible; }

    std::vector<quendalkit::Feature> parkedFeatures() const;
    std::set<quendalkit::Permission> parkedGrants() const;
    bool updateCheckIncomplete() const;

    void skip(quendalkit::Permission permission);
    void park(quendalkit::Feature feature);
    bool prepareParkedTargets(quendalkit::Permission permission);
    void continueParked(std::optional<std::set<quendalkit::Feature>> features);
    void reconcileRenewedFeatures();
    void renew();
    void leaveRenewal();

  private:
    static runtime::Task<void> auditTask(std::weak_ptr<SetupController> weak);

    SetupController& owner_;
    SetupField<bool> auditing_;
    SetupField<bool> renewalVisible_;
    std::optional<support::Date> renewalShownAt_;
};

} // namespace onboarding
