/*
 * Tries the target features in turn in one coroutine and writes each finding into the controller's
 * progress. `showTaste` picks the targets and calls `runTaste`, which claims a run token and
 * spawns `tasteTask`. `cancelTaste` gives the token up, so a task that wakes later sees that the
 * run is no longer its own and stops without recording.
 */
#include "Quendal/Onboarding/SetupController.h"

#include "Runtime/Runtime.h"

namespace onboarding {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteResult;

SetupCheckRunner::SetupCheckRunner(SetupController& owner)
    : owner_(owner), trying_(&owner, std::nullopt), checking_(&owner, false), tasteStarted_(&owner, false),
      diagnosticTargets_(&owner, {}) {}

// ---- optional checks and the renewal

void SetupCheckRunner::showTaste() {
    if (owner_.step() == SetupStep::complete) owner_.renewal_.setRenewalVisible(true);
    else owner_.change([](SetupProgress& p) { p.step = SetupStep::taste; });
    // The targets must be set before `runTaste`, because the task copies them when it starts.
    // During setup they are the flows' active targets, afterwards the enabled features.
    diagnosticTargets_ =
        owner_.step() == SetupStep::complete ? owner_.grants_.enabledFeatures() : owner_.flows_.activeTargets();
    tasteStarted_ = true;
    runTaste(false);
}

void SetupCheckRunner::runTaste(bool force) {
    if (owner_.services_.environment.noStart) return;
    // Without a token nothing is touched, so a run under way keeps its state.
    const auto token = checkRun_.begin();
    if (!token) return;
    owner_.grants_.stopGuide();
    checking_ = true;
    tasteStarted_ = true;
    tasteWork_ = runtime::spawn(runtime::mainQueue(), tasteTask(owner_.weak_from_this(), *token, force));
}

runtime::Task<void> SetupCheckRunner::tasteTask(std::weak_ptr<SetupController> weak, support::UUID token, bool force) {
    auto self = weak.lock();
    if (!self) co_return;
    const auto targets = self->checks_.diagnosticTargets_.get();
    const auto needs = self->grants_.requirements(targets);
    // Reads through `self`, so it may be called only while `self` is locked, not between the
    // `reset` and the new `lock` below.
    const auto stillOurs = [&] { return self->checks_.checkRun_.active() == std::optional<support::UUID>(token); };
    for (Feature feature : quendalkit::allFeatures) {
        if (!targets.contains(feature)) continue;
        if (co_await runtime::isCancelled() || !stillOurs()) break;
        // A feature that last worked is left as found, unless its probe checks it again by
        // hand (a light check, or a finding that checked nothing) or takes a look that shows
        // whether it still works: never a fresh "works" for gear that has gone since.
        using Recheck = quendalkit::TasteProbing::Recheck;
        // `force` checks everything again, and so does a parked feature. With no probe, a "works"
        // finding stands and the feature is skipped.
        Recheck how = Recheck::again;
        if (!force) {
            auto it = self->progress_.findings.find(feature);
            if (it != self->progress_.findings.end() && it->second.result == TasteResult::works &&
                !self->progress_.parked.contains(feature)) {
                how = self->taste_.probe ? self->taste_.probe->recheck(feature, it->second) : Recheck::skip;
                if (how == Recheck::skip) continue;
            }
        }
        self->checks_.trying_ = feature;
        const auto it = needs.find(feature);
        const std::set<Permission> grants = it == needs.end() ? std::set<Permission>{} : it->second;
        // What the check needs is copied first, then the strong reference is dropped, so a long
        // check does not keep the controller alive.
        const auto taste = self->taste_;
        const auto skipped = self->progress_.skipped;
        const auto mode = how == Recheck::look ? quendalkit::TasteMode::afterUpdate : quendalkit::TasteMode::setup;
        self.reset();
        auto finding = co_await taste.tryFeature(feature, grants, skipped, mode);
        self = weak.lock();
        if (!self) co_return;
        // Asked again after the wait, so that a cancelled run's late finding is dropped.
        if (co_await runtime::isCancelled() || !stillOurs()) break;
        // A look that finds it working leaves the finding of the fuller check it had.
        if (how == Recheck::look && finding.result == TasteResult::works) continue;
        // Grants are read anew so that the finding is stored with the states as they are now.
        self->grants_.refreshGrants();
        self->change([&](SetupProgress& p) { p.recordDiagnostic(finding, feature, grants, self->grants_.states()); });
    }
    // If the token is no longer current, a newer run may own these fields, and the old task must
    // leave them alone.
    if (self && self->checks_.checkRun_.finish(token)) {
        self->checks_.checking_ = false;
        self->checks_.trying_.reset();
        self->checks_.tasteWork_ = {};
    }
}

void SetupCheckRunner::cancelTaste() {
    // Cancelling the task is only a request; giving up the token is what makes its result void.
    checkRun_.cancel();
    tasteWork_.cancel();
    tasteWork_ = {};
    checking_ = false;
    trying_.reset();
}

void SetupCheckRunner::finishTaste() {
    // The run is stopped before the step moves on, so no finding arrives afterwards. Once setup is
    // complete, the renewal's marks are cleared before the renewal is left; the findings stay.
    cancelTaste();
    tasteStarted_ = false;
    if (owner_.step() != SetupStep::complete) {
        owner_.change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
        return;
    }
    owner_.change([](SetupProgress& p) { p.renewal.clear(); });
    owner_.change([](SetupProgress& p) { p.renewalStarted = false; });
    owner_.change([](SetupProgress& p) { p.skipped.clear(); });
    owner_.change([](SetupProgress& p) { p.renewedGrants.clear(); });
    owner_.renewal_.leaveRenewal();
}

} // namespace onboarding
