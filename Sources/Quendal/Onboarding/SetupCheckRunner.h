#pragma once
// The setup controller's checks: the optional run that tries each target feature with the
// grants it needs and records what it found, one run at a time. Main queue only; its published
// fields tell the controller's observers.

#include "Quendal/Onboarding/SetupField.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/SetupCheckRun.h"
#include "Runtime/Task.h"
#include "Support/UUID.h"

#include <memory>
#include <optional>
#include <set>

namespace onboarding {

class SetupController;

class SetupCheckRunner {
  public:
    explicit SetupCheckRunner(SetupController& owner);

    bool checking() const { return checking_; }
    std::optional<quendalkit::Feature> trying() const { return trying_; }
    bool tasteStarted() const { return tasteStarted_; }
    const std::set<quendalkit::Feature>& diagnosticTargets() const { return diagnosticTargets_; }

    void showTaste();
    void runTaste(bool force);
    void finishTaste();
    void cancelTaste();
    // The checks are to be started again before they count as started (a new round of grants).
    void clearTasteStarted() { tasteStarted_ = false; }
    // Cancels a run of the checks while it works.
    void cancelWork() { tasteWork_.cancel(); }

  private:
    static runtime::Task<void> tasteTask(std::weak_ptr<SetupController> weak, support::UUID token, bool force);

    SetupController& owner_;
    SetupField<std::optional<quendalkit::Feature>> trying_;
    SetupField<bool> checking_;
    SetupField<bool> tasteStarted_;
    SetupField<std::set<quendalkit::Feature>> diagnosticTargets_;
    runtime::TaskHandle tasteWork_;
    quendalkit::SetupCheckRun checkRun_;
};

} // namespace onboarding
