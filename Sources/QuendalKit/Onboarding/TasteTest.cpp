/*
 * Decides whether a feature can be tried with the grants it has, races its probe against a
 * deadline, and folds the outcome into the setup progress. A check first looks at skipped grants
 * and current statuses, and may return a finding without probing; otherwise a probe task and a
 * timer task share a gate, and the first to end resumes the waiting coroutine. The audit after an
 * update sends its features through the same path one by one, with a second gate that keeps
 * partial findings. The gates hold no lock and rely on their tasks being spawned on the main
 * queue. SetupProgress then parks features from these findings and later lifts the parks.
 */
#include "QuendalKit/Onboarding/TasteTest.h"

#include "Runtime/BootClock.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <functional>

namespace quendalkit {

namespace {

// An empty set would leave a gap in the sentence, so callers pass only sets they have found
// non-empty.
std::string waitingFor(const std::set<Permission>& s) {
    return "Waiting for " + TasteTest::names(s) + ". Your settings are kept.";
}

// One feature check: resumed at most once, by the probe's answer or by the deadline.
struct ProbeGate {
    // Moved out by the first finish(), so it cannot run twice and its captures are released after
    // the call.
    std::function<void(std::optional<TasteFinding>)> continuation;
    runtime::TaskHandle work;
    runtime::TaskHandle timer;
    std::optional<TasteFinding> result;
    bool finished = false;

    void finish(std::optional<TasteFinding> finding) {
        // The loser of the race ends here, such as an answer that comes after the deadline.
        if (finished) return;
        // Set before the cancels and the continuation, so a callback that one of them sets off on
        // the spot finds the gate closed.
        finished = true;
        result = finding;
        timer.cancel();
        // No finding means the timer ran out or the probe threw. With an answer the probe has
        // already ended and needs no cancel.
        if (!finding) work.cancel();
        if (auto c = std::exchange(continuation, nullptr)) c(result);
    }
};

// The check after an update: the findings gathered before the deadline.
struct AuditGate {
    // The bool carries no news: it is true after a deadline too, and auditOf ignores it and reads
    // the gate instead.
    std::function<void(bool)> continuation;
    runtime::TaskHandle work;
    runtime::TaskHandle timer;
    std::map<Feature, TasteFinding> findings;
    // Tells a full audit from one cut off: the deadline sets `finished` alone, while a run through
    // every feature sets both.
    bool completed = false;
    bool finished = false;

    void finish() {
        if (finished) return;
        finished = true;
        timer.cancel();
        work.cancel();
        if (auto c = std::exchange(continuation, nullptr)) c(true);
    }
};

// Holds the probe by shared_ptr in its own frame, so the probe outlives a check that has already
// given up on it.
runtime::Task<TasteFinding> askProbe(std::shared_ptr<TasteProbing> probe, Feature feature, TasteMode mode) {
    co_return co_await probe->tryFeature(feature, mode);
}

runtime::Task<> deadlineTimer(runtime::Duration deadline) { co_await runtime::sleepThroughSuspend(deadline); }

// Checks run one after another, and each has its own checkDeadline of 8 s inside the overall one.
// With 6 s overall, a first feature that answers after 1 s and a second that hangs, the gate
// closes at 6 s with one finding, and the features after the second are never tried.
runtime::Task<> auditWork(TasteTest test, std::shared_ptr<AuditGate> gate, std::vector<Feature> features,
                          std::map<Feature, std::set<Permission>> needs) {
    for (Feature f : features) {
        auto it = needs.find(f);
        // A feature without an entry in `needs` counts as needing no grant and goes straight to
        // its probe.
        std::set<Permission> grants = it == needs.end() ? std::set<Permission>{} : it->second;
        TasteFinding finding = co_await test.tryFeature(f, std::move(grants), {}, TasteMode::afterUpdate);
        // The deadline may have passed during the wait; auditOf may then have taken its copy of
        // the findings, so nothing more is added or started.
        if (gate->finished) co_return;
        gate->findings[f] = std::move(finding);
    }
    // Must come before finish(), which may resume auditOf at once, and auditOf reads this flag.
    gate->completed = true;
    gate->finish();
}

} // namespace

// A needsCheck or parked finding counts against this just as a notWorking one does.
bool UpdateAudit::allWork() const {
    return finished &&
           std::ranges::all_of(findings, [](const auto& kv) { return kv.second.result == TasteResult::works; });
}

// Each flag matters to one feature only. With `audioCapture` false, audio needs nothing, so
// tryFeature has no grant to look at and goes on to the probe.
std::set<Permission> TasteTest::requirements(Feature feature, bool audioCapture, bool mic, bool clipboardPrivacy) {
    switch (feature) {
    case Feature::display: return {};
    case Feature::windows: return {Permission::accessibility};
    case Feature::clipboard: return clipboardPrivacy ? std::set<Permission>{Permission::paste} : std::set<Permission>{};
    case Feature::remap: return {Permission::accessibility, Permission::inputMonitoring};
    case Feature::audio: return audioCapture ? std::set<Permission>{Permission::systemAudio} : std::set<Permission>{};
    case Feature::microphone:
        return mic ? std::set<Permission>{Permission::microphone, Permission::micDriver} : std::set<Permission>{};
    }
    return {};
}

std::set<Feature> TasteTest::affected(Permission permission, const std::map<Feature, std::set<Permission>>& needs) {
    std::set<Feature> out;
    for (const auto& [f, set] : needs)
        if (set.contains(permission)) out.insert(f);
    return out;
}

// Stricter than the setup rule in tryFeatureOf about what counts as blocked. With accessibility
// and microphone both notDetermined, only accessibility is blocked; a denied microphone is
// blocked, a denied micDriver is not, and an unknown status blocks nothing.
bool TasteTest::definitelyBlocked(Permission permission, PermissionStatus status) {
    switch (status) {
    case PermissionStatus::granted: return false;
    case PermissionStatus::denied: return permission != Permission::micDriver;
    case PermissionStatus::notDetermined:
        return permission == Permission::accessibility || permission == Permission::inputMonitoring;
    case PermissionStatus::unknown: return false;
    }
    return false;
}

// Walks permissionSetupOrder instead of the set, so a permission absent from that order would be
// left out of the text.
std::string TasteTest::names(const std::set<Permission>& permissions) {
    std::string out;
    for (Permission p : permissionSetupOrder) {
        if (!permissions.contains(p)) continue;
        if (!out.empty()) out += ", ";
        out += title(p);
    }
    return out;
}

// A notWorking finding without grants does not park, as there is no permission whose renewal could
// lift it.
bool TasteTest::parksAfterUpdate(const TasteFinding& finding) {
    return (finding.result == TasteResult::notWorking || finding.result == TasteResult::parked) &&
           !finding.grants.empty();
}

std::map<Permission, PermissionStatus> TasteTest::readGrants() const {
    std::map<Permission, PermissionStatus> out;
    for (Permission p : allPermissions) out[p] = checker->status(p);
    return out;
}

// The checks are coroutines over a copy of the TasteTest, so a task outlives the value it
// was started from.
runtime::Task<TasteFinding> TasteTest::tryFeature(Feature feature, std::set<Permission> grants,
                                                  std::set<Permission> skipped, TasteMode mode) const {
    return tryFeatureOf(*this, feature, std::move(grants), std::move(skipped), mode);
}

runtime::Task<TasteFinding> TasteTest::check(Feature feature, TasteMode mode, runtime::Duration deadline) const {
    return checkOf(*this, feature, mode, deadline);
}

runtime::Task<UpdateAudit> TasteTest::auditAfterUpdate(std::vector<Feature> features,
                                                       std::map<Feature, std::set<Permission>> needs,
                                                       runtime::Duration deadline) const {
    return auditOf(*this, std::move(features), std::move(needs), deadline);
}

runtime::Task<bool> TasteTest::reset(Permission permission) const { return resetOf(*this, permission); }

// Skipped grants are judged before any status is read. If a feature needs accessibility and
// inputMonitoring and the latter was skipped, the finding is parked and names inputMonitoring
// alone, whatever the status of either.
runtime::Task<TasteFinding> TasteTest::tryFeatureOf(TasteTest self, Feature feature, std::set<Permission> grants,
                                                    std::set<Permission> skipped, TasteMode mode) {
    const auto& checker = self.checker;
    std::set<Permission> s;
    // Needs both ranges sorted by the same order, which std::set provides.
    std::ranges::set_intersection(grants, skipped, std::inserter(s, s.end()));
    if (!s.empty()) co_return TasteFinding{TasteResult::parked, s, waitingFor(s)};
    std::map<Permission, PermissionStatus> states;
    for (Permission p : grants) states[p] = checker->status(p);
    if (mode == TasteMode::afterUpdate) {
        std::set<Permission> blocked;
        for (const auto& [p, st] : states)
            if (definitelyBlocked(p, st)) blocked.insert(p);
        if (!blocked.empty())
            co_return TasteFinding{TasteResult::notWorking, blocked,
                                   names(blocked) + " is off for Norvane. Your settings are kept."};
    } else {
        // Setup parks on any grant denied or not yet determined, micDriver included; an unknown
        // status still lets the probe run.
        std::set<Permission> missing;
        for (const auto& [p, st] : states)
            if (st == PermissionStatus::denied || st == PermissionStatus::notDetermined) missing.insert(p);
        if (!missing.empty()) co_return TasteFinding{TasteResult::parked, missing, waitingFor(missing)};
    }
    co_return co_await checkOf(self, feature, mode, checkDeadline);
}

runtime::Task<TasteFinding> TasteTest::checkOf(TasteTest self, Feature feature, TasteMode mode,
                                               runtime::Duration deadline) {
    auto gate = std::make_shared<ProbeGate>();
    auto start = [gate, probe = self.probe, feature, mode,
                  deadline](std::function<void(std::optional<TasteFinding>)> resume) {
        // Stored before either task is spawned, so a task that ends early has something to resume.
        gate->continuation = std::move(resume);
        gate->work = runtime::spawn(runtime::mainQueue(), askProbe(probe, feature, mode),
                                    [gate](std::expected<TasteFinding, std::exception_ptr> r) {
                                        // A probe that failed outright answers nothing; the
                                        // check then reads as not answered.
                                        gate->finish(r ? std::optional<TasteFinding>(std::move(*r)) : std::nullopt);
                                    });
        // Had the probe ended before this assignment, finish() would have cancelled an unset
        // handle; this timer would then run out and find the gate closed.
        gate->timer = runtime::spawn(runtime::mainQueue(), deadlineTimer(deadline),
                                     [gate](std::expected<void, std::exception_ptr>) { gate->finish(std::nullopt); });
    };
    auto awaiter = runtime::awaitCallback<std::optional<TasteFinding>>(start);
    std::optional<TasteFinding> result = co_await awaiter;
    // A deadline and a probe that threw look the same from here. The needsCheck finding names no
    // grants, so it neither parks a feature nor lifts a park.
    if (result) co_return *result;
    co_return TasteFinding{TasteResult::needsCheck,
                           {},
                           "Could not check " + std::string(shortTitle(feature)) + ": it didn’t answer in time."};
}

runtime::Task<UpdateAudit> TasteTest::auditOf(TasteTest self, std::vector<Feature> features,
                                              std::map<Feature, std::set<Permission>> needs,
                                              runtime::Duration deadline) {
    auto gate = std::make_shared<AuditGate>();
    auto start = [gate, test = self, features, needs, deadline](std::function<void(bool)> resume) {
        gate->continuation = std::move(resume);
        // Nothing to check counts as a completed audit. The coroutine is resumed from within
        // `start`, and no task is spawned.
        if (features.empty()) {
            gate->completed = true;
            gate->finish();
            return;
        }
        // Has no callback because auditWork closes the gate itself; if it ended by an exception,
        // the timer would still close it.
        gate->work = runtime::spawn(runtime::mainQueue(), auditWork(test, gate, features, needs));
        gate->timer = runtime::spawn(runtime::mainQueue(), deadlineTimer(deadline),
                                     [gate](std::expected<void, std::exception_ptr>) { gate->finish(); });
    };
    auto awaiter = runtime::awaitCallback<bool>(start);
    co_await awaiter;
    UpdateAudit audit;
    audit.findings = gate->findings;
    // Gives each feature the deadline cut off a finding that does not park it. If windows hangs in
    // a run of display, windows and remap, display keeps its own finding and the other two get
    // this one.
    for (Feature f : features) {
        if (audit.findings.contains(f)) continue;
        audit.findings[f] = TasteFinding{TasteResult::needsCheck,
                                         {},
                                         "The check after the update could not finish. " + std::string(shortTitle(f)) +
                                             " started as before."};
    }
    for (const auto& [f, finding] : audit.findings)
        if (parksAfterUpdate(finding)) audit.park[f] = finding;
    // Not `gate->finished`, which is true by now even after a deadline.
    audit.finished = gate->completed;
    co_return audit;
}

runtime::Task<bool> TasteTest::resetOf(TasteTest self, Permission permission) {
    // Without a resetter the answer is the same as for a failed reset.
    if (!self.resetter) co_return false;
    co_return co_await self.resetter->reset(permission);
}

// Shown at 100.0, it is refused at 100.6 and allowed from 101.0 on.
bool RenewalStart::allowed(std::optional<support::Date> shownAt, support::Date now, bool windowIsKey) {
    if (!windowIsKey) return false;
    return !shownAt || now.seconds - shownAt->seconds >= settle;
}

// The statuses denied, unknown, granted, granted give false, false, true, false: unknown keeps the
// memory of the missing grant, and the first granted clears it. A later denied arms it again.
bool LateGrantWatch::grantArrived(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::denied:
    case PermissionStatus::notDetermined: wasMissing = true; return false;
    case PermissionStatus::granted: return std::exchange(wasMissing, false);
    case PermissionStatus::unknown: return false;
    }
    return false;
}

// ---- Recording check outcomes into the progress

void SetupProgress::recordDiagnostic(const TasteFinding& finding, Feature feature,
                                     const std::set<Permission>& requirements,
                                     const std::map<Permission, PermissionStatus>& states) {
    // The finding is stored as it came, but a definitely blocked requirement parks the feature
    // even if the finding says it works. A requirement without an entry in `states` is not counted
    // as blocked.
    findings[feature] = finding;
    std::set<Permission> blocked;
    for (Permission p : requirements) {
        auto it = states.find(p);
        if (it != states.end() && TasteTest::definitelyBlocked(p, it->second)) blocked.insert(p);
    }
    if (!blocked.empty()) {
        parked[feature] = TasteFinding{TasteResult::parked, blocked, waitingFor(blocked)};
        return;
    }
    // needsCheck and notWorking leave an existing park as it was.
    if (finding.result == TasteResult::works) parked.erase(feature);
    else if (finding.result == TasteResult::parked) parked[feature] = finding;
}

// Works on a copy and adds the audit's parks to those already there, so a park from before the
// update survives even an audit in which its feature works.
SetupProgress SetupProgress::applyingAudit(const UpdateAudit& audit, const std::string& buildString,
                                           support::Date now) const {
    SetupProgress p = *this;
    for (const auto& [f, finding] : audit.findings) p.findings[f] = finding;
    for (const auto& [f, finding] : audit.park) p.parked[f] = finding;
    p.build = buildString;
    p.updateCheckIncomplete = !audit.finished;
    // Valid for 86400 s: with now at 1000 it lasts until 87400. An older park still in `parked`
    // prevents it although the audit itself was good.
    if (audit.allWork() && p.parked.empty()) p.updateOKUntil = support::Date{now.seconds + 86400};
    else p.updateOKUntil.reset();
    for (const auto& [f, finding] : audit.park) p.renewal.insert(f);
    p.renewalStarted = false;
    p.askingAgain.reset();
    // resumeRenewedFeatures reads `skipped` and `renewedGrants`, so entries left from an earlier
    // round would hold back or release features in the new one.
    p.skipped.clear();
    p.renewedGrants.clear();
    p.grantedByTest.clear();
    p.resetAttempts.clear();
    return p;
}

// Lifts parks only after setup is complete and the renewal has started. A feature in `renewal`
// without a park or without known requirements stays where it is.
std::set<Feature> SetupProgress::resumeRenewedFeatures(const std::map<Feature, std::set<Permission>>& requirements,
                                                       const std::function<bool(Permission)>& isGranted) {
    if (step != SetupStep::complete || !renewalStarted) return {};
    std::set<Feature> resumed;
    for (Feature f : renewal) {
        auto park = parked.find(f);
        auto needs = requirements.find(f);
        if (park == parked.end() || needs == requirements.end()) continue;
        // A park that is not of the parked kind, such as notWorking, asks for more than a granted
        // status: each grant it names must be in `renewedGrants`, and one that names none is not
        // lifted here.
        if (park->second.result != TasteResult::parked) {
            const auto& grants = park->second.grants;
            if (grants.empty() || !std::ranges::all_of(grants, [&](Permission p) { return renewedGrants.contains(p); }))
                continue;
        }
        if (std::ranges::any_of(needs->second, [&](Permission p) { return skipped.contains(p); })) continue;
        // An empty `isGranted` counts as nothing granted, though a feature with no requirements
        // passes even then.
        if (!std::ranges::all_of(needs->second, [&](Permission p) { return isGranted && isGranted(p); })) continue;
        resumed.insert(f);
    }
    // A second loop, because erasing from `renewal` while the first one walks it would invalidate
    // its iterator.
    for (Feature f : resumed) {
        parked.erase(f);
        findings[f] = TasteFinding{
            TasteResult::needsCheck, {}, "Permissions are on. You can run an optional check from Permissions."};
        renewal.erase(f);
    }
    // The round's state is cleared only when no feature is left; until then the skipped and
    // renewed grants still decide about the rest.
    if (renewal.empty()) {
        renewalStarted = false;
        renewedGrants.clear();
        skipped.clear();
        askingAgain.reset();
    }
    return resumed;
}

} // namespace quendalkit
