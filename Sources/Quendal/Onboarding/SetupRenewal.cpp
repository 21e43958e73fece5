/*
 * Parks features whose grants no longer hold after an update and brings them back once the grants
 * return. The audit runs as a task, writes its result into the controller's progress and shows the
 * renewal if it parked anything; renew() then starts on the grant that is due, and
 * reconcileRenewedFeatures() resumes what is satisfied. Lasting state lives in the controller's
 * progress and is changed through change(), while this class keeps only whether an audit is on,
 * whether the renewal shows and when it was shown.
 */
#include "Quendal/Onboarding/SetupController.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Runtime/Runtime.h"

namespace onboarding {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
using quendalkit::TasteTest;

// auditing_ starts out true, so the controller counts as auditing from construction until the
// audit finishes or endAudit() is called.
SetupRenewal::SetupRenewal(SetupController& owner)
    : owner_(owner), auditing_(&owner, true), renewalVisible_(&owner, false) {}

// ---- derived

std::vector<Feature> SetupRenewal::parkedFeatures() const {
    // Walks allFeatures, not the parked map, so the result has the fixed feature order. A feature
    // that is parked but no longer enabled is left out.
    const auto enabled = owner_.grants_.enabledFeatures();
    std::vector<Feature> out;
    for (Feature f : quendalkit::allFeatures)
        if (enabled.contains(f) && owner_.progress_.parked.contains(f)) out.push_back(f);
    return out;
}

std::set<Permission> SetupRenewal::parkedGrants() const {
    std::set<Permission> out;
    for (Feature f : parkedFeatures()) {
        // at() finds an entry because parkedFeatures() returns only features that are in the
        // parked map.
        const auto& g = owner_.progress_.parked.at(f).grants;
        out.insert(g.begin(), g.end());
    }
    return out;
}

bool SetupRenewal::updateCheckIncomplete() const {
    // False when no build was recorded, when there is no build service, or when the record belongs
    // to another build than the running one.
    return owner_.progress_.updateCheckIncomplete && owner_.progress_.build && owner_.services_.build &&
           *owner_.progress_.build == owner_.services_.build();
}

// ---- the check after an update

void SetupRenewal::startAudit() {
    // The controller must already be owned by a shared_ptr; otherwise the weak pointer is empty,
    // the task returns at once and auditing_ stays true.
    owner_.run_ = runtime::spawn(runtime::mainQueue(), auditTask(owner_.weak_from_this()));
}

runtime::Task<void> SetupRenewal::auditTask(std::weak_ptr<SetupController> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    std::set<Feature> features = self->grants_.enabledFeatures();
    // An unset input or clipboard check leaves its feature in, whereas a missing audio model takes
    // the microphone out.
    if (self->services_.inputEnabled && !self->services_.inputEnabled()) features.erase(Feature::remap);
    if (self->services_.clipboardEnabled && !self->services_.clipboardEnabled()) features.erase(Feature::clipboard);
    if (!self->services_.audio || !self->services_.audio->settings().mic.enabled) features.erase(Feature::microphone);
    const auto needs = self->grants_.requirements(features);
    // Parked features are not audited again, though needs still covers them.
    std::vector<Feature> order;
    for (Feature f : quendalkit::allFeatures)
        if (features.contains(f) && !self->progress_.parked.contains(f)) order.push_back(f);
    // A local copy, because self is released before the await and the controller may be gone while
    // the audit runs.
    const auto taste = self->taste_;
    // Holding the strong pointer across the await would keep the controller alive until the audit
    // ended.
    self.reset();
    auto audit = co_await taste.auditAfterUpdate(order, needs, SetupController::auditDeadline);
    self = weak.lock();
    if (!self) co_return;
    const std::string build = self->services_.build ? self->services_.build() : std::string("0");
    const support::Date now{runtime::clock().now()};
    self->change([&](SetupProgress& p) { p = p.applyingAudit(audit, build, now); });
    self->renewal_.auditing_ = false;
    // With nothing parked the audit ends quietly, without showing the renewal or the window.
    if (!audit.park.empty()) {
        self->renewal_.renewalShownAt_ = now;
        self->renewal_.renewalVisible_ = true;
        self->grants_.refreshGrants();
        if (self->services_.shell.showWindow) self->services_.shell.showWindow(std::nullopt, false);
    }
}

// Tries the resuming on a copy of the progress and writes it back only if a feature resumed or
// renewalStarted changed, so a call that changes nothing publishes nothing.
void SetupRenewal::reconcileRenewedFeatures() {
    if (owner_.step() != SetupStep::complete || !owner_.progress_.renewalStarted) return;
    const auto needs = owner_.grants_.requirements(owner_.progress_.renewal);
    SetupProgress copy = owner_.progress_;
    const auto states = owner_.grants_.states();
    const auto resumed = copy.resumeRenewedFeatures(
        needs, [this, &states](Permission p) { return owner_.grants_.isGranted(p, states); });
    if (!resumed.empty() || copy.renewalStarted != owner_.progress_.renewalStarted)
        owner_.change([&](SetupProgress& p) { p = copy; });
    // While optional checks are on, the renewal stays visible even with nothing left to renew,
    // because the view shows those checks inside it.
    if (copy.renewal.empty() && !owner_.checks_.tasteStarted()) renewalVisible_ = false;
}

// ---- skipping, parking, resuming

void SetupRenewal::skip(Permission permission) {
    owner_.change([](SetupProgress& p) { p.permissionFlow.reset(); });
    owner_.grants_.stopGuide();
    owner_.change([permission](SetupProgress& p) { p.skipped.insert(permission); });
    if (owner_.progress_.askingAgain == permission) owner_.change([](SetupProgress& p) { p.askingAgain.reset(); });
    for (Feature f : owner_.grants_.users(permission)) {
        std::set<Permission> waiting;
        // Grants the feature already waits for are kept. If it waits for A and B is skipped, the
        // new finding names both A and B.
        if (auto it = owner_.progress_.parked.find(f); it != owner_.progress_.parked.end()) waiting = it->second.grants;
        waiting.insert(permission);
        TasteFinding finding{TasteResult::parked, waiting,
                             "Waiting for " + TasteTest::names(waiting) + ". Your settings are kept."};
        owner_.change([&](SetupProgress& p) { p.parked[f] = finding; });
    }
}

void SetupRenewal::park(Feature feature) {
    auto it = owner_.progress_.findings.find(feature);
    // Without a finding there are no grants or detail to park with, so the call does nothing.
    if (it == owner_.progress_.findings.end()) return;
    TasteFinding parked{TasteResult::parked, it->second.grants, it->second.detail + " Your settings are kept."};
    owner_.change([&](SetupProgress& p) { p.parked[feature] = parked; });
}

bool SetupRenewal::prepareParkedTargets(Permission permission) {
    if (owner_.step() != SetupStep::complete) return false;
    std::set<Feature> matching;
    for (Feature f : parkedFeatures())
        if (owner_.progress_.parked.at(f).grants.contains(permission)) matching.insert(f);
    if (matching.empty()) return false;
    // Adds to the renewal instead of replacing it, so features already being renewed stay in it.
    owner_.change([&](SetupProgress& p) { p.renewal.insert(matching.begin(), matching.end()); });
    owner_.change([](SetupProgress& p) { p.renewalStarted = true; });
    renewalVisible_ = true;
    owner_.checks_.clearTasteStarted();
    return true;
}

void SetupRenewal::continueParked(std::optional<std::set<Feature>> features) {
    // Ignored while checks run, so their targets do not change under them.
    if (owner_.checks_.checking()) return;
    std::set<Feature> targets;
    if (features) targets = *features;
    else
        for (Feature f : parkedFeatures()) targets.insert(f);
    // Asking again for the same set keeps its skipped and renewed grants; a different set starts
    // afresh. An explicit empty set counts as a set, and only nullopt means every parked feature.
    if (owner_.progress_.renewal != targets) {
        owner_.change([&](SetupProgress& p) { p.renewal = targets; });
        owner_.change([](SetupProgress& p) { p.renewalStarted = false; });
        owner_.change([](SetupProgress& p) { p.skipped.clear(); });
        owner_.change([](SetupProgress& p) { p.renewedGrants.clear(); });
        owner_.change([](SetupProgress& p) { p.askingAgain.reset(); });
    }
    owner_.checks_.clearTasteStarted();
    renewalVisible_ = true;
    owner_.grants_.refreshGrants();
    if (owner_.services_.shell.showWindow) owner_.services_.shell.showWindow(std::nullopt, true);
}

// ---- optional checks and the renewal

void SetupRenewal::renew() {
    // Without a way to ask about the window, the press is refused.
    if (!owner_.services_.shell.windowKeyAndAppActive || !owner_.services_.shell.windowKeyAndAppActive()) return;
    const support::Date now{runtime::clock().now()};
    // A refusal leaves renewalShownAt_ in place, so the next press is judged by the same time.
    if (!quendalkit::RenewalStart::allowed(renewalShownAt_, now, true)) return;
    renewalShownAt_.reset();
    owner_.checks_.clearTasteStarted();
    owner_.change([](SetupProgress& p) { p.renewalStarted = true; });
    owner_.change([](SetupProgress& p) { p.skipped.clear(); });
    owner_.grants_.refreshGrants();
    // Read only after the skipped set is cleared and the grants are refreshed, so earlier skips
    // and old readings do not decide what is due.
    const auto next = owner_.grants_.currentGrant();
    if (!next) {
        owner_.flows_.finishPermissionStep();
        return;
    }
    const auto targets = owner_.flows_.activeTargets();
    owner_.grants_.presentPermission(*next, owner_.progress_.isStale(*next, targets) && owner_.grants_.canReset(*next),
                                     true, false);
}

void SetupRenewal::leaveRenewal() {
    owner_.grants_.stopGuide();
    // Only hides the renewal: parked features and renewal progress stay, so it can be taken up
    // again later.
    renewalVisible_ = false;
    if (owner_.services_.shell.setPage) owner_.services_.shell.setPage(seams::AppPage::permissions());
}

} // namespace onboarding
