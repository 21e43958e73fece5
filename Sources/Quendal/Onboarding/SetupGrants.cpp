/*
 * Works out which permissions the active features need, reads their states and leads through one
 * request at a time. presentPermission stores a flow, continuePermissionAssistant starts the
 * request, pollPermissionAssistant watches for the answer, and finishPermissionAssistant goes on
 * to the next grant or ends the guide. The flow and the renewed grants are in the stored progress,
 * while the states, the note, the running audio check and the wish for a restart are members here.
 * The controller's working_ flag holds back new requests, suspension and restart while a request
 * runs.
 */
#include "Quendal/Onboarding/SetupController.h"

#include "AudioCore/AudioSettings.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Runtime/Runtime.h"

namespace onboarding {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionFlow;
using quendalkit::PermissionStatus;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteTest;

// The fields take the controller as their owner, so a changed value reaches its observers without
// further calls. The map of states is no such field; setStates tells the observers itself.
SetupGrants::SetupGrants(SetupController& owner)
    : owner_(owner), attemptedGrant_(&owner, std::nullopt), note_(&owner, std::nullopt),
      audioCheckRunning_(&owner, false), inputRestartRequested_(&owner, false),
      waitingForSwitchOff_(&owner, std::nullopt) {}

// ---- derived

bool SetupGrants::clipboardPrivacy() const {
    // Without a system service the answer is no, and the requirements are then worked out without
    // clipboard privacy.
    return owner_.services_.system && owner_.services_.system->isAtLeast(15, 4);
}

std::map<Feature, std::set<Permission>> SetupGrants::requirements(const std::set<Feature>& features, bool eq,
                                                                  bool mic) const {
    std::map<Feature, std::set<Permission>> out;
    const bool privacy = clipboardPrivacy();
    for (Feature f : features) out[f] = TasteTest::requirements(f, eq, mic, privacy);
    return out;
}

std::map<Feature, std::set<Permission>> SetupGrants::requirements(const std::set<Feature>& features) const {
    // Uses the audio settings as they stand now; without an audio model both count as off.
    bool eq = false, mic = false;
    if (owner_.services_.audio) {
        eq = owner_.services_.audio->settings().eq.enabled;
        mic = owner_.services_.audio->settings().mic.enabled;
    }
    return requirements(features, eq, mic);
}

// Goes through permissionSetupOrder, so a permission missing from that list drops out of the
// result even if a feature needs it.
std::vector<Permission> SetupGrants::ordered(const std::set<Permission>& permissions) {
    std::vector<Permission> out;
    for (Permission p : quendalkit::permissionSetupOrder)
        if (permissions.contains(p)) out.push_back(p);
    return out;
}

// During the setup the grants follow from what the selected features need. After completion they
// come from the parked entries of the features in renewal, and a target without such an entry adds
// nothing.
std::vector<Permission> SetupGrants::grants() const {
    std::set<Permission> all;
    if (owner_.step() == SetupStep::complete) {
        for (Feature f : owner_.flows_.activeTargets())
            if (auto it = owner_.progress_.parked.find(f); it != owner_.progress_.parked.end())
                all.insert(it->second.grants.begin(), it->second.grants.end());
    } else {
        for (const auto& [feature, needs] : requirements(owner_.flows_.activeTargets()))
            all.insert(needs.begin(), needs.end());
    }
    return ordered(all);
}

std::vector<Feature> SetupGrants::users(Permission permission) const {
    const auto affected = TasteTest::affected(permission, requirements(owner_.flows_.activeTargets()));
    std::vector<Feature> out;
    for (Feature f : quendalkit::allFeatures)
        if (affected.contains(f)) out.push_back(f);
    return out;
}

bool SetupGrants::isGranted(Permission permission, const std::map<Permission, PermissionStatus>& states) const {
    // Once a restart is wanted, input monitoring counts as not granted whatever the system
    // reports, which keeps the flow from completing before the relaunch.
    if (permission == Permission::inputMonitoring && inputRestartRequested_) return false;
    auto it = states.find(permission);
    if (it == states.end()) return false;
    if (it->second == PermissionStatus::granted) return true;
    // An unknown status counts as granted only if a test has proven it. With system audio in
    // grantedByTest, unknown gives true, but denied still gives false.
    if (it->second == PermissionStatus::unknown) return owner_.progress_.grantedByTest.contains(permission);
    return false;
}

bool SetupGrants::isGranted(Permission permission) const { return isGranted(permission, states_); }

std::set<Feature> SetupGrants::enabledFeatures() const {
    return owner_.services_.enabledFeatures ? owner_.services_.enabledFeatures() : std::set<Feature>{};
}

std::optional<Permission> SetupGrants::currentGrant() const {
    const auto targets = owner_.flows_.activeTargets();
    return owner_.progress_.currentGrant(grants(), requirements(targets), targets,
                                         [this](Permission p) { return isGranted(p); });
}

// ---- launch and grants

void SetupGrants::refreshGrants() {
    auto read = owner_.taste_.readGrants();
    setStates(std::move(read));
    afterGrantRead();
}

void SetupGrants::refreshGrant(Permission permission) {
    const auto status =
        owner_.services_.checker ? owner_.services_.checker->status(permission) : PermissionStatus::unknown;
    // Changes a copy, so that setStates can compare it with the old map and tell the observers
    // only of a real change.
    auto states = states_;
    states[permission] = status;
    setStates(std::move(states));
    afterGrantRead();
}

void SetupGrants::setStates(std::map<Permission, PermissionStatus> states) {
    if (states == states_) return;
    states_ = std::move(states);
    owner_.objectChanged.emit();
}

void SetupGrants::afterGrantRead() {
    auto it = states_.find(Permission::inputMonitoring);
    // askingAgain is kept in the progress, while the other two fields start empty in a new
    // process. Input monitoring that reads as granted with both empty therefore points to a
    // relaunch after the request, and the request is counted as done.
    if (!inputRestartRequested_ && owner_.progress_.askingAgain == Permission::inputMonitoring && it != states_.end() &&
        it->second == PermissionStatus::granted && !attemptedGrant_) {
        owner_.change([](SetupProgress& p) { p.askingAgain.reset(); });
        owner_.change([](SetupProgress& p) { p.renewedGrants.insert(Permission::inputMonitoring); });
    }
    owner_.renewal_.reconcileRenewedFeatures();
}

// ---- the permission assistant

void SetupGrants::presentPermission(Permission permission, bool repair, bool track, bool replace) {
    if (owner_.working_) return;
    if (owner_.services_.environment.noStart) return;
    // Also ends a running audio check, whose deadline could otherwise put its note into the new
    // flow.
    stopGuide();
    // Without replace, an unfinished flow is resumed even when it is for another permission than
    // the one passed in. Only a missing or ready flow makes room for a new one.
    if (!replace && owner_.progress_.permissionFlow &&
        owner_.progress_.permissionFlow->stage() != PermissionFlow::Stage::ready) {
        owner_.change([](SetupProgress& p) { p.permissionFlow->suspended = false; });
        if (owner_.services_.guide.show) owner_.services_.guide.show();
        return;
    }
    PermissionFlow flow(permission, repair, track);
    // beginLaunch reads this name to bring the same page back after a relaunch.
    if (owner_.services_.shell.page) flow.returnPage = owner_.services_.shell.page().storageName();
    owner_.change([&](SetupProgress& p) { p.permissionFlow = flow; });
    note_.reset();
    if (owner_.services_.guide.show) owner_.services_.guide.show();
}

void SetupGrants::continuePermissionAssistant() {
    if (owner_.working_ || !owner_.progress_.permissionFlow) return;
    // Only the prepare stage can start a request, so a second press changes nothing.
    if (owner_.progress_.permissionFlow->stage() != PermissionFlow::Stage::prepare) return;
    owner_.change([](SetupProgress& p) { p.permissionFlow->begin(); });
    owner_.working_ = true;
    const Permission permission = owner_.progress_.permissionFlow->permission;
    for (Feature f : users(permission)) owner_.change([f](SetupProgress& p) { p.findings.erase(f); });
    owner_.run_ =
        runtime::spawn(runtime::mainQueue(), requestTask(owner_.weak_from_this(), *owner_.progress_.permissionFlow));
}

// Works on its own copy of the flow and holds the controller only weakly across the waits. An
// early exit that still has the controller must clear working_, or later requests would stay
// blocked.
runtime::Task<void> SetupGrants::requestTask(std::weak_ptr<SetupController> weak, PermissionFlow flow) {
    const Permission permission = flow.permission;
    bool reserved = false, reset = false;
    if (flow.repair) {
        auto self = weak.lock();
        if (!self) co_return;
        self->change([&](SetupProgress& p) { reserved = p.reserveReset(permission); });
        // If the reset is refused, the request goes on without one and `reset` stays false, but
        // the grant known from a test is dropped all the same.
        if (reserved) {
            audioapp::AudioModel* audio = self->services_.audio;
            auto resetter = self->taste_.resetter;
            // Lets go of the controller before the waits so that they do not keep it alive. The
            // audio model is a plain pointer and has to last through the stop by itself.
            self.reset();
            if (audio) co_await audio->stopForPermissionReset(permission);
            if (resetter) reset = co_await resetter->reset(permission);
            self = weak.lock();
            if (!self) co_return;
        }
        self->change([&](SetupProgress& p) { p.grantedByTest.erase(permission); });
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (co_await runtime::isCancelled()) {
        self->working_ = false;
        co_return;
    }
    // While the reset ran, the flow may have been skipped or replaced (skip is not held back by
    // `working`): then this request's copy must not bring it back.
    const auto& stored = self->progress_.permissionFlow;
    if (!stored || stored->permission != permission || stored->stage() != PermissionFlow::Stage::working) {
        self->working_ = false;
        co_return;
    }
    self->change([&](SetupProgress& p) { p.skipped.erase(permission); });
    if (flow.tracksSetup) self->change([&](SetupProgress& p) { p.askingAgain = permission; });
    // Must be set before the read below. With askingAgain just stored and no attempted grant,
    // afterGrantRead would take an input monitoring state of granted for a request already
    // finished by a relaunch.
    self->grants_.attemptedGrant_ = permission;
    self->grants_.refreshGrants();
    const auto state = [&](Permission p) {
        auto it = self->grants_.states_.find(p);
        return it == self->grants_.states_.end() ? std::optional<PermissionStatus>() : std::optional(it->second);
    };
    // After a repair without a successful reset, the old grant may still read as granted and would
    // complete the flow at the next poll. waitingForSwitchOff_ makes the poll wait until it has
    // been switched off.
    if (flow.repair && !reset && state(permission) == PermissionStatus::granted) {
        self->grants_.waitingForSwitchOff_ = permission;
        self->grants_.note_ = SetupController::couldNotClearNote;
    } else {
        self->grants_.waitingForSwitchOff_.reset();
        self->grants_.note_.reset();
    }
    if (permission == Permission::inputMonitoring)
        self->grants_.inputRestartRequested_ =
            flow.repair || state(Permission::inputMonitoring) != PermissionStatus::granted;
    flow.wait();
    // The waiting stage is stored before the place opens, so a poll can pick up the answer from
    // then on.
    self->change([&](SetupProgress& p) { p.permissionFlow = flow; });
    self->working_ = false;
    self->grants_.openPlace(permission);
}

void SetupGrants::openSettingsLink(Permission permission) {
    const auto url = quendalkit::settingsURL(permission);
    // Without an opener the address is only recorded in openedURLs_.
    if (owner_.services_.places.openURL) owner_.services_.places.openURL(url);
    else openedURLs_.push_back(url);
    if (owner_.services_.guide.placeBesideSettingsOnce) owner_.services_.guide.placeBesideSettingsOnce();
}

void SetupGrants::openPlace(Permission permission) {
    const auto it = states_.find(permission);
    const auto status = it == states_.end() ? std::optional<PermissionStatus>() : std::optional(it->second);
    switch (permission) {
    case Permission::accessibility:
    case Permission::inputMonitoring: openSettingsLink(permission); break;
    case Permission::camera:
    case Permission::microphone:
        // The system shows its own prompt only while the status is not determined. After an answer
        // it can be changed only in the settings, so every other status, a missing one included,
        // leads there.
        if (status == PermissionStatus::notDetermined) {
            if (owner_.services_.places.prompt) owner_.services_.places.prompt(permission);
        } else {
            openSettingsLink(permission);
        }
        break;
    case Permission::systemAudio:
        if (status == PermissionStatus::denied) {
            openSettingsLink(permission);
        } else {
            // Starting the capture once makes the system ask.
            if (owner_.services_.checks) owner_.services_.checks->verifiedAudio = false;
            if (auto* audio = owner_.services_.audio) {
                // Clears the old peak, as the verified flag above, so that sound measured before
                // this request cannot pass the check.
                audio->processedPeak = 0;
                audio->testingEQ = true;
                audio->applySettings();
            }
        }
        break;
    case Permission::paste:
        // Where each read makes the system ask, a single read brings up the question; in other
        // cases the settings are opened.
        if (clipboardPrivacy() && owner_.services_.places.pasteAsksOnEachRead &&
            owner_.services_.places.pasteAsksOnEachRead()) {
            if (owner_.services_.places.readPasteboardOnce) owner_.services_.places.readPasteboardOnce();
        } else {
            openSettingsLink(permission);
        }
        break;
    case Permission::micDriver:
        if (auto* audio = owner_.services_.audio) {
            // An installed driver is not installed again, but its message becomes the note either
            // way.
            if (!audio->driverInstalled.get()) audio->installDriver();
            note_ = audio->installMessage.get();
        }
        break;
    }
}

void SetupGrants::pollPermissionAssistant() {
    if (!owner_.progress_.permissionFlow || owner_.progress_.permissionFlow->suspended) return;
    const auto stage = owner_.progress_.permissionFlow->stage();
    // Only these two stages wait for an answer from outside; in the others a poll changes nothing.
    if (stage != PermissionFlow::Stage::waiting && stage != PermissionFlow::Stage::checkAudio) return;
    const Permission permission = owner_.progress_.permissionFlow->permission;
    refreshGrant(permission);
    if (permission == Permission::systemAudio) {
        const bool verified = owner_.services_.checks && owner_.services_.checks->verifiedAudio;
        const float peak = owner_.services_.audio ? owner_.services_.audio->processedPeak : 0.0f;
        // A granted status alone does not complete system audio. A check must be running, and
        // either the sound is verified or the peak lies above the threshold; a peak equal to it is
        // not enough. Granted without sound only moves the flow on to the audio check.
        if (audioCheckRunning_ && (verified || peak > SetupChecks::soundThreshold)) {
            if (owner_.services_.checks) owner_.services_.checks->verifiedAudio = true;
            owner_.change([](SetupProgress& p) { p.grantedByTest.insert(Permission::systemAudio); });
            completeFlow(permission);
        } else if (states_[Permission::systemAudio] == PermissionStatus::granted) {
            owner_.change([](SetupProgress& p) { p.permissionFlow->needsAudioCheck(); });
        }
        return;
    }
    if (waitingForSwitchOff_ == permission) {
        // Still granted means that the old grant is still there. Completion takes at least two
        // polls: for the camera, one that reads denied ends this wait, and a later one that reads
        // granted completes the flow.
        if (states_[permission] == PermissionStatus::granted) return;
        waitingForSwitchOff_.reset();
        // Switched off, the old grant is gone: the note that it could not be cleared no longer holds.
        if (note_ == std::optional<std::string>(SetupController::couldNotClearNote)) note_.reset();
    }
    if (!isGranted(permission)) return;
    completeFlow(permission);
}

// Needs a stored flow, since finish() is called on it unchecked; the poll has tested for one
// before it gets here.
void SetupGrants::completeFlow(Permission permission) {
    if (owner_.progress_.askingAgain == permission) owner_.change([](SetupProgress& p) { p.askingAgain.reset(); });
    owner_.change([permission](SetupProgress& p) { p.renewedGrants.insert(permission); });
    owner_.change([](SetupProgress& p) { p.permissionFlow->finish(); });
    // Cancelled before the flag is cleared, so that the deadline cannot add its missed-sound note
    // to a finished flow.
    audioCheckTimeout_.cancel();
    audioCheckRunning_ = false;
    if (owner_.services_.checks) owner_.services_.checks->stopChimeTest();
}

void SetupGrants::runAssistantAudioCheck() {
    const auto& flow = owner_.progress_.permissionFlow;
    if (!flow || flow->permission != Permission::systemAudio) return;
    if (flow->stage() != PermissionFlow::Stage::waiting && flow->stage() != PermissionFlow::Stage::checkAudio) return;
    // While a check runs, another press only plays the chime again; the deadline keeps running
    // from the first press.
    if (audioCheckRunning_) {
        if (owner_.services_.checks) owner_.services_.checks->playChime();
        return;
    }
    audioCheckRunning_ = true;
    note_.reset();
    if (owner_.services_.checks) owner_.services_.checks->startChimeTest();
    audioCheckTimeout_.cancel();
    audioCheckTimeout_ = runtime::spawn(runtime::mainQueue(), chimeDeadline(owner_.weak_from_this()));
}

runtime::Task<void> SetupGrants::chimeDeadline(std::weak_ptr<SetupController> weak) {
    co_await runtime::sleepFor(SetupController::chimeCheckDeadline);
    auto self = weak.lock();
    // A check that has ended in the meantime has cleared the flag, and then no note is set.
    if (!self || !self->grants_.audioCheckRunning_) co_return;
    self->grants_.audioCheckRunning_ = false;
    if (self->services_.checks) self->services_.checks->stopChimeTest();
    self->grants_.note_ = SetupController::chimeMissedNote;
}

void SetupGrants::finishPermissionAssistant() {
    if (!owner_.progress_.permissionFlow || owner_.progress_.permissionFlow->stage() != PermissionFlow::Stage::ready)
        return;
    owner_.renewal_.reconcileRenewedFeatures();
    // Has to be asked while the ready flow is still stored, because nextAssistantGrant reads the
    // stage and tracksSetup from it. After the reset below, the answer would be none every time.
    const auto next = nextAssistantGrant();
    owner_.change([](SetupProgress& p) { p.permissionFlow.reset(); });
    stopGuide();
    if (next) {
        const auto targets = owner_.flows_.activeTargets();
        // The flow was reset above, so a new one is created here even though replace is false.
        presentPermission(*next, owner_.progress_.isStale(*next, targets) && canReset(*next), true, false);
        return;
    }
    // A flow that does not track the setup gets here even with grants still open, so the step
    // moves on only when none is current. A completed setup keeps its step.
    if (owner_.step() != SetupStep::complete && !currentGrant())
        owner_.change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
    if (owner_.services_.shell.endPermissionGuide) owner_.services_.shell.endPermissionGuide(true);
}

std::optional<Permission> SetupGrants::nextAssistantGrant() const {
    const auto& flow = owner_.progress_.permissionFlow;
    if (!flow || !flow->tracksSetup || flow->stage() != PermissionFlow::Stage::ready) return std::nullopt;
    return currentGrant();
}

bool SetupGrants::needsPermissionRestart() const {
    const auto& flow = owner_.progress_.permissionFlow;
    auto it = states_.find(Permission::inputMonitoring);
    // Looks at the state itself, because isGranted answers false for input monitoring as long as a
    // restart is wanted.
    return flow && flow->permission == Permission::inputMonitoring && inputRestartRequested_ && it != states_.end() &&
           it->second == PermissionStatus::granted;
}

void SetupGrants::restartForPermission() {
    if (!needsPermissionRestart() || owner_.working_) return;
    if (owner_.services_.shell.noteLeaving) owner_.services_.shell.noteLeaving();
    if (!relaunch()) note_ = SetupController::relaunchFailedNote;
}

bool SetupGrants::relaunch() {
    const auto& r = owner_.services_.relaunch;
    std::shared_ptr<platform::processes::ChildProcess> child;
    if (r.processes && r.pid && r.bundlePath)
        // The reopened app writes where this one does, so that what goes wrong in it is seen.
        child = r.processes->start("/bin/sh",
                                   {"-c", SetupController::relaunchScript, SetupController::relaunchName,
                                    std::to_string(r.pid()), r.bundlePath()},
                                   platform::processes::Output::inherited);
    // The app quits only once the child process has started. If it could not be started, or the
    // process service, id or path is not there, the app keeps running and restartForPermission
    // sets a note.
    if (!child) return false;
    if (owner_.services_.shell.quit) owner_.services_.shell.quit();
    return true;
}

bool SetupGrants::canReset(Permission permission) const {
    switch (permission) {
    case Permission::accessibility:
    case Permission::inputMonitoring:
    case Permission::camera:
    case Permission::microphone:
    case Permission::systemAudio: break;
    default: return false;
    }
    auto it = owner_.progress_.resetAttempts.find(permission);
    // Allows two resets for each permission: no entry or a count of 1 gives true, a count of 2
    // gives false. Paste and the microphone driver have already been turned down above.
    return (it == owner_.progress_.resetAttempts.end() ? 0 : it->second) < 2;
}

void SetupGrants::suspendPermissionAssistant(bool returnToApp) {
    if (owner_.working_) return;
    // The flow stays in the progress with its stage, so presentPermission can later resume it
    // instead of starting over.
    if (owner_.progress_.permissionFlow) owner_.change([](SetupProgress& p) { p.permissionFlow->suspended = true; });
    stopGuide();
    if (owner_.services_.shell.endPermissionGuide) owner_.services_.shell.endPermissionGuide(returnToApp);
}

// Leaves the stored flow alone; the callers decide whether it is suspended, replaced or dropped.
void SetupGrants::stopGuide() {
    if (owner_.services_.guide.stop) owner_.services_.guide.stop();
    audioCheckTimeout_.cancel();
    audioCheckTimeout_ = {};
    audioCheckRunning_ = false;
    if (owner_.services_.checks) owner_.services_.checks->stopChimeTest();
}

} // namespace onboarding
