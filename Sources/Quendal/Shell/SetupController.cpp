/*
 * Carries a user through first-run setup, asks for system permissions one at a time, and checks
 * the enabled features again when the app's build has changed. The state lives in one progress
 * record loaded from a store; after construction its edits go through change(). A permission
 * request runs from presentPermission to continuePermissionAssistant, then requestTask opens the
 * place to grant it, pollPermissionAssistant watches for the answer and finishPermissionAssistant
 * moves to the next missing grant. After setup the same path serves renewal, with
 * progress_.renewal in place of progress_.selected. The work is spawned on the main queue as
 * coroutines that take a weak pointer and lock it again after each long wait.
 */
#include "Quendal/Shell/SetupController.h"

#include "AudioCore/AudioSettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Shell/GearScanner.h"
#include "Quendal/Shell/GrantGuide.h"
#include "Quendal/Shell/SetupChecks.h"
#include "Quendal/Shell/Starter.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "Runtime/Runtime.h"

#include <algorithm>

#include <unistd.h>

namespace shell {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionFlow;
using quendalkit::PermissionStatus;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
using quendalkit::TasteTest;

namespace {

// The one slot behind hasShared, shared and dropShared. It is returned by reference so that shared
// can fill it and dropShared can empty it.
std::shared_ptr<SetupController>& setupControllerSlot() {
    static std::shared_ptr<SetupController> slot;
    return slot;
}

} // namespace

// ---- creation

std::shared_ptr<SetupController> SetupController::make(Services services) {
    // The controller has to be owned by a shared_ptr: its tasks are spawned with weak_from_this,
    // and with an empty weak pointer they would end without doing their work.
    return std::shared_ptr<SetupController>(new SetupController(std::move(services)));
}

// store_ and taste_ are built from services_, not from the moved-from parameter, so services_ has
// to be declared ahead of both in the class.
SetupController::SetupController(Services services)
    : services_(std::move(services)), store_(services_.storeFile),
      taste_{services_.checker, services_.probe, services_.resetter} {
    const auto& env = services_.environment;
    // A debug window starts with the setup done, unless it is to show the setup page itself.
    const bool pageIsSetup = env.unknownPage == std::optional<std::string>("setup");
    const bool debug = env.debugWindow && !pageIsSetup;
    // The first matching case picks the step handed to load. A data directory outranks the
    // welcomed key: with both set and no debug window, setup starts at gear even for a user
    // already welcomed.
    SetupStep initial = SetupStep::gear;
    if (debug) initial = SetupStep::complete;
    else if (env.dataDirectory) initial = SetupStep::gear;
    else if (services_.defaults && services_.defaults->boolean(welcomedKey).value_or(false)) initial = SetupStep::complete;
    progress_ = store_.load(SetupProgress(initial));
}

void SetupController::setProgress(SetupProgress progress) {
    change([&](SetupProgress& p) { p = std::move(progress); });
}

// ---- derived

bool SetupController::showsSetup() const { return step() != SetupStep::complete || renewalVisible_; }

// Holds back automatic switching while the launch check, an open permission request, a feature
// check or a pending renewal is in progress. A suspended permission flow does not hold it back,
// but a renewal does even while its page is not shown.
bool SetupController::canAutoSwitch() const {
    return step() == SetupStep::complete && !auditing_ && progress_.renewal.empty() &&
           (!progress_.permissionFlow || progress_.permissionFlow->suspended) && !checking_;
}

bool SetupController::clipboardPrivacy() const { return services_.system && services_.system->isAtLeast(15, 4); }

// Each given feature gets an entry, even if its set of permissions is empty, so a lookup fails
// only for a feature that was not passed in.
std::map<Feature, std::set<Permission>> SetupController::requirements(const std::set<Feature>& features, bool eq, bool mic) const {
    std::map<Feature, std::set<Permission>> out;
    const bool privacy = clipboardPrivacy();
    for (Feature f : features) out[f] = TasteTest::requirements(f, eq, mic, privacy);
    return out;
}

// Takes the equaliser and microphone switches from the live audio settings, so the answer can
// change between two calls. Without an audio model both count as off.
std::map<Feature, std::set<Permission>> SetupController::requirements(const std::set<Feature>& features) const {
    bool eq = false, mic = false;
    if (services_.audio) {
        eq = services_.audio->settings().eq.enabled;
        mic = services_.audio->settings().mic.enabled;
    }
    return requirements(features, eq, mic);
}

// Works out needs from the accepted recipe lines instead of the live audio settings, since the
// recipe has not been applied yet. An accepted output EQ line, for example, turns on the eq flag
// for all the features asked about here. Without a scan there is no plan and the result is empty.
std::map<Feature, std::set<Permission>> SetupController::proposed() const {
    if (!progress_.scan) return {};
    const auto plan = quendalkit::StarterRecipes::plan(*progress_.scan, true);
    std::set<Feature> features;
    bool eq = false, mic = false;
    for (const auto& line : plan.lines) {
        if (!progress_.accepted.contains(line.id)) continue;
        features.insert(line.feature);
        if (line.action.kind == quendalkit::StarterAction::Kind::outputEQ) eq = true;
        if (line.feature == Feature::microphone) mic = true;
    }
    return requirements(features, eq, mic);
}

// The features whose grants matter now: those under renewal once setup is complete, those selected
// from the recipe before that. grants, users and currentGrant build on this, so a change of step
// also changes their answers.
std::set<Feature> SetupController::activeTargets() const {
    return step() == SetupStep::complete ? progress_.renewal : progress_.selected;
}

// A std::set iterates in enum order; this puts the permissions in the order they are asked for.
// One that is absent from permissionSetupOrder is dropped.
std::vector<Permission> SetupController::ordered(const std::set<Permission>& permissions) {
    std::vector<Permission> out;
    for (Permission p : quendalkit::permissionSetupOrder)
        if (permissions.contains(p)) out.push_back(p);
    return out;
}

// After setup the permissions come from what each parked feature is recorded as waiting for, so a
// renewal target without a parked entry adds nothing. During setup they come from the full
// requirements of the selected features.
std::vector<Permission> SetupController::grants() const {
    std::set<Permission> all;
    if (step() == SetupStep::complete) {
        for (Feature f : activeTargets())
            if (auto it = progress_.parked.find(f); it != progress_.parked.end()) all.insert(it->second.grants.begin(), it->second.grants.end());
    } else {
        for (const auto& [feature, needs] : requirements(activeTargets())) all.insert(needs.begin(), needs.end());
    }
    return ordered(all);
}

std::vector<Feature> SetupController::users(Permission permission) const {
    const auto affected = TasteTest::affected(permission, requirements(activeTargets()));
    std::vector<Feature> out;
    for (Feature f : quendalkit::allFeatures)
        if (affected.contains(f)) out.push_back(f);
    return out;
}

// Input monitoring counts as missing while a restart is pending, whatever the system reports. An
// unknown status is accepted if a test has proved the grant in practice, but a denied one is not,
// even with such a proof. A permission absent from the states counts as missing.
bool SetupController::isGranted(Permission permission, const std::map<Permission, PermissionStatus>& states) const {
    if (permission == Permission::inputMonitoring && inputRestartRequested_) return false;
    auto it = states.find(permission);
    if (it == states.end()) return false;
    if (it->second == PermissionStatus::granted) return true;
    if (it->second == PermissionStatus::unknown) return progress_.grantedByTest.contains(permission);
    return false;
}

bool SetupController::isGranted(Permission permission) const { return isGranted(permission, states_); }

std::set<Feature> SetupController::enabledFeatures() const {
    return services_.enabledFeatures ? services_.enabledFeatures() : std::set<Feature>{};
}

// A parked entry of a feature that is switched off stays in the record but is not listed here.
// Every feature returned has an entry in progress_.parked, which is why callers can use at() on
// it.
std::vector<Feature> SetupController::parkedFeatures() const {
    const auto enabled = enabledFeatures();
    std::vector<Feature> out;
    for (Feature f : quendalkit::allFeatures)
        if (enabled.contains(f) && progress_.parked.contains(f)) out.push_back(f);
    return out;
}

std::set<Permission> SetupController::parkedGrants() const {
    std::set<Permission> out;
    for (Feature f : parkedFeatures()) {
        const auto& g = progress_.parked.at(f).grants;
        out.insert(g.begin(), g.end());
    }
    return out;
}

// The flag counts only for the build it was recorded with, so a later update makes it lapse
// without anyone clearing it.
bool SetupController::updateCheckIncomplete() const {
    return progress_.updateCheckIncomplete && progress_.build && services_.build && *progress_.build == services_.build();
}

std::optional<Permission> SetupController::currentGrant() const {
    const auto targets = activeTargets();
    return progress_.currentGrant(grants(), requirements(targets), targets, [this](Permission p) { return isGranted(p); });
}

// ---- launch and grants

void SetupController::beginLaunch() {
    // Runs once per controller. An unfinished permission flow comes first, then the check after an
    // update, then a pending renewal, and last the unfinished setup; each case returns before the
    // next.
    if (beganLaunch_) return;
    beganLaunch_ = true;
    refreshGrants();
    if (progress_.permissionFlow) {
        if (const auto& name = progress_.permissionFlow->returnPage)
            if (auto page = AppPage::named(*name); page && services_.shell.setPage) services_.shell.setPage(*page);
        change([](SetupProgress& p) { p.permissionFlow->reopened(); });
        // An open flow takes over this launch. The return skips the build comparison below, so the
        // stored build stays as it was and the check after an update can still run at a later
        // launch.
        if (!progress_.permissionFlow->suspended) {
            auditing_ = false;
            if (services_.guide.show) services_.guide.show();
            return;
        }
    }
    const auto& env = services_.environment;
    if (step() == SetupStep::complete) {
        if (env.noStart || env.debugWindow) {
            auditing_ = false;
            return;
        }
        const std::string build = services_.build ? services_.build() : std::string("0");
        // A stored build of 41 and a running build of 42 start the audit, and so does having no
        // stored build. "0" is the fallback when no build is provided, and it starts none.
        // auditTask clears auditing_ when it ends, so automatic switching stays held back until
        // then.
        if ((!progress_.build || *progress_.build != build) && build != "0") {
            run_ = runtime::spawn(runtime::mainQueue(), auditTask(weak_from_this()));
            return;
        }
        auditing_ = false;
        if (progress_.renewal.empty()) return;
        // With a renewal pending, a system audio grant proved by sound in an earlier run is not
        // relied on. The proof, the renewed mark and the audio finding go together, so that the
        // sound has to be heard again.
        if (progress_.grantedByTest.contains(Permission::systemAudio)) {
            change([](SetupProgress& p) { p.grantedByTest.erase(Permission::systemAudio); });
            change([](SetupProgress& p) { p.renewedGrants.erase(Permission::systemAudio); });
            change([](SetupProgress& p) { p.findings.erase(Feature::audio); });
        }
        renewalVisible_ = progress_.renewalStarted;
        return;
    }
    // Must come before reconcileSetupGrants: isGranted accepts an unknown status when a test has
    // proved the grant, so old proofs left in place would hide a permission that has to be tested
    // again in this run.
    change([](SetupProgress& p) { p.grantedByTest.clear(); });
    reconcileSetupGrants();
    auditing_ = false;
}

// The new states have to be stored first, because afterGrantRead and the reconciling it starts
// read them from states_.
void SetupController::refreshGrants() {
    auto read = taste_.readGrants();
    setStates(std::move(read));
    afterGrantRead();
}

// Reads one permission and keeps the last known status of the others, which is all that polling
// during a request needs. Without a checker the status becomes unknown.
void SetupController::refreshGrant(Permission permission) {
    const auto status = services_.checker ? services_.checker->status(permission) : PermissionStatus::unknown;
    auto states = states_;
    states[permission] = status;
    setStates(std::move(states));
    afterGrantRead();
}

void SetupController::setStates(std::map<Permission, PermissionStatus> states) {
    // An unchanged read emits nothing, so regular polling does not notify observers each time.
    if (states == states_) return;
    states_ = std::move(states);
    objectChanged.emit();
}

void SetupController::afterGrantRead() {
    // Completes an input monitoring request that an earlier run made. requestTask sets
    // attemptedGrant_ together with askingAgain, so askingAgain without an attempt in this run
    // means the app was started again since, and a granted status now counts.
    auto it = states_.find(Permission::inputMonitoring);
    if (!inputRestartRequested_ && progress_.askingAgain == Permission::inputMonitoring && it != states_.end() &&
        it->second == PermissionStatus::granted && !attemptedGrant_) {
        change([](SetupProgress& p) { p.askingAgain.reset(); });
        change([](SetupProgress& p) { p.renewedGrants.insert(Permission::inputMonitoring); });
    }
    reconcileRenewedFeatures();
}

void SetupController::reconcileSetupGrants() {
    // Sends a setup that had got past the permissions back to them when a selected feature has
    // lost a grant. If the camera is selected and its permission is gone at launch, its finding is
    // dropped and the step becomes permissions. Parked features are passed over, since they are
    // already recorded as waiting.
    if (step() != SetupStep::taste && step() != SetupStep::orderUp) return;
    const auto needs = requirements(progress_.selected);
    std::vector<Feature> missing;
    for (Feature f : quendalkit::allFeatures) {
        if (!progress_.selected.contains(f) || progress_.parked.contains(f)) continue;
        auto it = needs.find(f);
        if (it == needs.end()) continue;
        if (std::ranges::any_of(it->second, [this](Permission p) { return !isGranted(p); })) missing.push_back(f);
    }
    if (missing.empty()) return;
    for (Feature f : missing) change([f](SetupProgress& p) { p.findings.erase(f); });
    change([](SetupProgress& p) { p.step = SetupStep::permissions; });
}

// ---- the check after an update

runtime::Task<void> SetupController::auditTask(std::weak_ptr<SetupController> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    std::set<Feature> features = self->enabledFeatures();
    // Enabled features can still have their own switch off, and those need no check. A missing
    // callback for input or clipboard leaves the feature in, while a missing audio model takes the
    // microphone out.
    if (self->services_.inputEnabled && !self->services_.inputEnabled()) features.erase(Feature::remap);
    if (self->services_.clipboardEnabled && !self->services_.clipboardEnabled()) features.erase(Feature::clipboard);
    if (!self->services_.audio || !self->services_.audio->settings().mic.enabled) features.erase(Feature::microphone);
    const auto needs = self->requirements(features);
    std::vector<Feature> order;
    for (Feature f : quendalkit::allFeatures)
        if (features.contains(f) && !self->progress_.parked.contains(f)) order.push_back(f);
    const auto taste = self->taste_;
    // The strong pointer is let go for the length of the audit, so the controller can be destroyed
    // meanwhile. The wait therefore uses only the local copies of taste, order and needs.
    self.reset();
    auto audit = co_await taste.auditAfterUpdate(order, needs, auditDeadline);
    self = weak.lock();
    if (!self) co_return;
    const std::string build = self->services_.build ? self->services_.build() : std::string("0");
    const support::Date now{runtime::clock().now()};
    self->change([&](SetupProgress& p) { p = p.applyingAudit(audit, build, now); });
    self->auditing_ = false;
    // Only features that the audit parks bring up the renewal page. The window is shown without
    // activating the app, and the time is noted because renew compares it with the moment of the
    // user's answer.
    if (!audit.park.empty()) {
        self->renewalShownAt_ = now;
        self->renewalVisible_ = true;
        self->refreshGrants();
        if (self->services_.shell.showWindow) self->services_.shell.showWindow(std::nullopt, false);
    }
}

void SetupController::reconcileRenewedFeatures() {
    if (step() != SetupStep::complete || !progress_.renewalStarted) return;
    const auto needs = requirements(progress_.renewal);
    // Resuming is tried on a copy so that change() runs only if a feature resumed or the started
    // flag moved. This is called after each grant read, so writing without that test would make
    // every poll a change.
    SetupProgress copy = progress_;
    const auto states = states_;
    const auto resumed = copy.resumeRenewedFeatures(needs, [this, &states](Permission p) { return isGranted(p, states); });
    if (!resumed.empty() || copy.renewalStarted != progress_.renewalStarted) change([&](SetupProgress& p) { p = copy; });
    // An emptied renewal closes its page, unless a feature check has been started from it, in
    // which case the page stays up with the results.
    if (copy.renewal.empty() && !tasteStarted_) renewalVisible_ = false;
}

// ---- the permission assistant

void SetupController::presentPermission(Permission permission, bool repair, bool track, bool replace) {
    if (working_) return;
    if (services_.environment.noStart) return;
    stopGuide();
    // A flow that is not finished is reopened instead of being replaced, and the permission passed
    // in is then ignored: asking for the camera while a microphone request is waiting shows the
    // microphone request again. A flow in the ready stage, or replace set to true, lets the new
    // one in.
    if (!replace && progress_.permissionFlow && progress_.permissionFlow->stage() != PermissionFlow::Stage::ready) {
        change([](SetupProgress& p) { p.permissionFlow->suspended = false; });
        if (services_.guide.show) services_.guide.show();
        return;
    }
    PermissionFlow flow(permission, repair, track);
    // Kept in the record so that beginLaunch can return to this page if the app is restarted
    // during the request.
    if (services_.shell.page) flow.returnPage = services_.shell.page().storageName();
    change([&](SetupProgress& p) { p.permissionFlow = flow; });
    note_.reset();
    if (services_.guide.show) services_.guide.show();
}

void SetupController::continuePermissionAssistant() {
    if (working_ || !progress_.permissionFlow) return;
    if (progress_.permissionFlow->stage() != PermissionFlow::Stage::prepare) return;
    // The flow has to begin before the task is spawned, because requestTask gives up when the
    // stored flow is not in the working stage. The task gets its own copy of the flow, taken after
    // this step.
    change([](SetupProgress& p) { p.permissionFlow->begin(); });
    working_ = true;
    const Permission permission = progress_.permissionFlow->permission;
    // Findings of the features that use this permission describe the state before the request, so
    // they are dropped before the grant can change.
    for (Feature f : users(permission)) change([f](SetupProgress& p) { p.findings.erase(f); });
    run_ = runtime::spawn(runtime::mainQueue(), requestTask(weak_from_this(), *progress_.permissionFlow));
}

runtime::Task<void> SetupController::requestTask(std::weak_ptr<SetupController> weak, PermissionFlow flow) {
    const Permission permission = flow.permission;
    bool reserved = false, reset = false;
    if (flow.repair) {
        auto self = weak.lock();
        if (!self) co_return;
        // The reset is reserved in the record before anything is awaited. If no reservation is
        // given, nothing is reset and the request goes on as if the reset had failed.
        self->change([&](SetupProgress& p) { reserved = p.reserveReset(permission); });
        if (reserved) {
            audioapp::AudioModel* audio = self->services_.audio;
            auto resetter = self->taste_.resetter;
            // The audio model and the resetter were copied out above so that the controller need
            // not be kept alive during the waits. Audio is stopped before its permission is reset.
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
    // Each early end from here on clears working_. Left set, it would block the assistant, the
    // gear scan and the restart from then on.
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
    // Set before refreshGrants, which reaches afterGrantRead. With askingAgain just set for input
    // monitoring and the old status still granted, an empty attemptedGrant_ would make the request
    // count as answered at once.
    self->attemptedGrant_ = permission;
    self->refreshGrants();
    const auto state = [&](Permission p) {
        auto it = self->states_.find(p);
        return it == self->states_.end() ? std::optional<PermissionStatus>() : std::optional(it->second);
    };
    // The old grant could not be cleared, so the status still reads granted and the poll would
    // complete the flow straight away. The poll therefore waits until the user has switched it off
    // once before it accepts a granted status.
    if (flow.repair && !reset && state(permission) == PermissionStatus::granted) {
        self->waitingForSwitchOff_ = permission;
        self->note_ = couldNotClearNote;
    } else {
        self->waitingForSwitchOff_.reset();
        self->note_.reset();
    }
    // A repair, or a grant that was not there before, needs a restart before it counts. While the
    // flag is set isGranted answers false, which also keeps the poll from completing the flow in
    // this run.
    if (permission == Permission::inputMonitoring)
        self->inputRestartRequested_ = flow.repair || state(Permission::inputMonitoring) != PermissionStatus::granted;
    // The local copy moves on to waiting and replaces the stored flow, whose permission and stage
    // were checked above with no wait in between. openPlace comes last, once the flow can be
    // polled.
    flow.wait();
    self->change([&](SetupProgress& p) { p.permissionFlow = flow; });
    self->working_ = false;
    self->openPlace(permission);
}

void SetupController::openSettingsLink(Permission permission) {
    const auto url = quendalkit::settingsURL(permission);
    // Without an opener the address is collected in openedURLs_ instead, so the request can still
    // be followed.
    if (services_.places.openURL) services_.places.openURL(url);
    else openedURLs_.push_back(url);
    if (services_.guide.placeBesideSettingsOnce) services_.guide.placeBesideSettingsOnce();
}

void SetupController::openPlace(Permission permission) {
    const auto it = states_.find(permission);
    const auto status = it == states_.end() ? std::optional<PermissionStatus>() : std::optional(it->second);
    switch (permission) {
    case Permission::accessibility:
    case Permission::inputMonitoring: openSettingsLink(permission); break;
    case Permission::camera:
    case Permission::microphone:
        // The system shows its own prompt only while the user has not decided yet. After that a
        // new request raises nothing, so System Settings is opened instead.
        if (status == PermissionStatus::notDetermined) {
            if (services_.places.prompt) services_.places.prompt(permission);
        } else {
            openSettingsLink(permission);
        }
        break;
    case Permission::systemAudio:
        if (status == PermissionStatus::denied) {
            openSettingsLink(permission);
        } else {
            // Starting the capture once makes the system ask.
            if (services_.checks) services_.checks->verifiedAudio = false;
            // The old peak is zeroed before the capture starts, so that sound processed before
            // this request cannot pass as proof when the poll compares it with the threshold.
            if (auto* audio = services_.audio) {
                audio->processedPeak = 0;
                audio->testingEQ = true;
                audio->applySettings();
            }
        }
        break;
    case Permission::paste:
        if (clipboardPrivacy() && services_.places.pasteAsksOnEachRead && services_.places.pasteAsksOnEachRead()) {
            if (services_.places.readPasteboardOnce) services_.places.readPasteboardOnce();
        } else {
            openSettingsLink(permission);
        }
        break;
    case Permission::micDriver:
        // The driver is a component to install, not a switch in System Settings, so no link is
        // opened. Whatever message the audio model holds afterwards becomes the note shown to the
        // user.
        if (auto* audio = services_.audio) {
            if (!audio->driverInstalled.get()) audio->installDriver();
            note_ = audio->installMessage.get();
        }
        break;
    }
}

void SetupController::pollPermissionAssistant() {
    if (!progress_.permissionFlow || progress_.permissionFlow->suspended) return;
    const auto stage = progress_.permissionFlow->stage();
    if (stage != PermissionFlow::Stage::waiting && stage != PermissionFlow::Stage::checkAudio) return;
    const Permission permission = progress_.permissionFlow->permission;
    refreshGrant(permission);
    if (permission == Permission::systemAudio) {
        const bool verified = services_.checks && services_.checks->verifiedAudio;
        const float peak = services_.audio ? services_.audio->processedPeak : 0.0f;
        // For system audio a granted status alone does not complete the flow: sound has to be
        // heard while the check is running. A granted status without it only moves the flow to the
        // audio check, and the return below keeps isGranted from deciding.
        if (audioCheckRunning_ && (verified || peak > SetupChecks::soundThreshold)) {
            if (services_.checks) services_.checks->verifiedAudio = true;
            change([](SetupProgress& p) { p.grantedByTest.insert(Permission::systemAudio); });
            completeFlow(permission);
        } else if (states_[Permission::systemAudio] == PermissionStatus::granted) {
            change([](SetupProgress& p) { p.permissionFlow->needsAudioCheck(); });
        }
        return;
    }
    // Waits for off, then on. While the status still reads granted the poll leaves; once it reads
    // denied the wait ends but isGranted is false; when it reads granted again the flow completes.
    if (waitingForSwitchOff_ == permission) {
        if (states_[permission] == PermissionStatus::granted) return;
        waitingForSwitchOff_.reset();
    }
    if (!isGranted(permission)) return;
    completeFlow(permission);
}

void SetupController::completeFlow(Permission permission) {
    if (progress_.askingAgain == permission) change([](SetupProgress& p) { p.askingAgain.reset(); });
    change([permission](SetupProgress& p) { p.renewedGrants.insert(permission); });
    change([](SetupProgress& p) { p.permissionFlow->finish(); });
    // The deadline has to be cancelled along with the check, or it could later stop a newer check
    // and leave a note that no sound was heard.
    audioCheckTimeout_.cancel();
    audioCheckRunning_ = false;
    if (services_.checks) services_.checks->stopChimeTest();
}

void SetupController::runAssistantAudioCheck() {
    const auto& flow = progress_.permissionFlow;
    if (!flow || flow->permission != Permission::systemAudio) return;
    if (flow->stage() != PermissionFlow::Stage::waiting && flow->stage() != PermissionFlow::Stage::checkAudio) return;
    // Asking again during a check plays the chime once more and leaves the running deadline as it
    // is, so repeated presses do not extend the time.
    if (audioCheckRunning_) {
        if (services_.checks) services_.checks->playChime();
        return;
    }
    audioCheckRunning_ = true;
    note_.reset();
    if (services_.checks) services_.checks->startChimeTest();
    audioCheckTimeout_.cancel();
    audioCheckTimeout_ = runtime::spawn(runtime::mainQueue(), chimeDeadline(weak_from_this()));
}

runtime::Task<void> SetupController::chimeDeadline(std::weak_ptr<SetupController> weak) {
    co_await runtime::sleepFor(chimeCheckDeadline);
    auto self = weak.lock();
    // A cleared flag means the check has already ended. Otherwise only the check is stopped: the
    // flow keeps its stage, so the user can start the check again.
    if (!self || !self->audioCheckRunning_) co_return;
    self->audioCheckRunning_ = false;
    if (self->services_.checks) self->services_.checks->stopChimeTest();
    self->note_ = chimeMissedNote;
}

void SetupController::finishPermissionAssistant() {
    if (!progress_.permissionFlow || progress_.permissionFlow->stage() != PermissionFlow::Stage::ready) return;
    reconcileRenewedFeatures();
    // Has to be worked out before the flow is cleared, since nextAssistantGrant answers only for a
    // tracked flow in the ready stage. Clearing it then lets presentPermission start a new flow
    // although replace is false.
    const auto next = nextAssistantGrant();
    change([](SetupProgress& p) { p.permissionFlow.reset(); });
    stopGuide();
    if (next) {
        const auto targets = activeTargets();
        // The next request is a repair if its grant is stale and a reset is still allowed. Once
        // the resets are used up, a stale grant is asked for in the plain way.
        presentPermission(*next, progress_.isStale(*next, targets) && canReset(*next), true, false);
        return;
    }
    if (step() != SetupStep::complete && !currentGrant()) change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
    if (services_.shell.endPermissionGuide) services_.shell.endPermissionGuide(true);
}

std::optional<Permission> SetupController::nextAssistantGrant() const {
    const auto& flow = progress_.permissionFlow;
    if (!flow || !flow->tracksSetup || flow->stage() != PermissionFlow::Stage::ready) return std::nullopt;
    return currentGrant();
}

bool SetupController::needsPermissionRestart() const {
    const auto& flow = progress_.permissionFlow;
    auto it = states_.find(Permission::inputMonitoring);
    return flow && flow->permission == Permission::inputMonitoring && inputRestartRequested_ && it != states_.end() &&
           it->second == PermissionStatus::granted;
}

void SetupController::restartForPermission() {
    if (!needsPermissionRestart() || working_) return;
    if (services_.shell.noteLeaving) services_.shell.noteLeaving();
    if (!relaunch()) note_ = relaunchFailedNote;
}

bool SetupController::relaunch() {
    // With sh -c, the arguments after the script become $0, $1 and $2: here the relaunch name,
    // this process's id and the bundle path. The path is passed as an argument, so spaces or
    // quotes in it are not parsed as shell code.
    const auto& r = services_.relaunch;
    std::shared_ptr<platform::processes::ChildProcess> child;
    if (r.processes && r.pid && r.bundlePath)
        child = r.processes->start("/bin/sh", {"-c", relaunchScript, relaunchName, std::to_string(r.pid()), r.bundlePath()});
    // The app quits only after the helper has started. If it cannot be started, the app keeps
    // running and restartForPermission shows a note.
    if (!child) return false;
    if (services_.shell.quit) services_.shell.quit();
    return true;
}

bool SetupController::canReset(Permission permission) const {
    switch (permission) {
    case Permission::accessibility:
    case Permission::inputMonitoring:
    case Permission::camera:
    case Permission::microphone:
    case Permission::systemAudio: break;
    default: return false;
    }
    // At most two resets for each permission: with 0 or 1 recorded attempts the answer is true,
    // with 2 it is false. Paste and the microphone driver never reach this point.
    auto it = progress_.resetAttempts.find(permission);
    return (it == progress_.resetAttempts.end() ? 0 : it->second) < 2;
}

void SetupController::suspendPermissionAssistant(bool returnToApp) {
    // Refused while a request is being prepared, because requestTask writes its own copy of the
    // flow back and that would undo the suspension.
    if (working_) return;
    if (progress_.permissionFlow) change([](SetupProgress& p) { p.permissionFlow->suspended = true; });
    stopGuide();
    if (services_.shell.endPermissionGuide) services_.shell.endPermissionGuide(returnToApp);
}

void SetupController::stopGuide() {
    if (services_.guide.stop) services_.guide.stop();
    // Ends the guide and a running audio check but leaves the flow itself alone, so callers decide
    // whether to suspend, clear or replace it.
    audioCheckTimeout_.cancel();
    audioCheckTimeout_ = {};
    audioCheckRunning_ = false;
    if (services_.checks) services_.checks->stopChimeTest();
}

void SetupController::finishPermissionStep() {
    refreshGrants();
    if (currentGrant()) return;
    if (step() == SetupStep::complete) {
        finishTaste();
        return;
    }
    change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
}

// ---- skipping, parking, resuming

void SetupController::skip(Permission permission) {
    // Allowed even while requestTask is working; the task finds the flow gone after its wait and
    // does not bring it back.
    change([](SetupProgress& p) { p.permissionFlow.reset(); });
    stopGuide();
    change([permission](SetupProgress& p) { p.skipped.insert(permission); });
    if (progress_.askingAgain == permission) change([](SetupProgress& p) { p.askingAgain.reset(); });
    for (Feature f : users(permission)) {
        std::set<Permission> waiting;
        // Permissions add up over several skips: a feature already waiting for the microphone
        // whose camera permission is now skipped waits for both, and the detail text names both.
        if (auto it = progress_.parked.find(f); it != progress_.parked.end()) waiting = it->second.grants;
        waiting.insert(permission);
        TasteFinding finding{TasteResult::parked, waiting, "Waiting for " + TasteTest::names(waiting) + ". Your settings are kept."};
        change([&](SetupProgress& p) { p.parked[f] = finding; });
    }
}

void SetupController::park(Feature feature) {
    // Turns an existing finding into a parked one with the same grants. A feature without a
    // finding is left as it is, since there is nothing to say what it waits for.
    auto it = progress_.findings.find(feature);
    if (it == progress_.findings.end()) return;
    TasteFinding parked{TasteResult::parked, it->second.grants, it->second.detail + " Your settings are kept."};
    change([&](SetupProgress& p) { p.parked[feature] = parked; });
}

bool SetupController::prepareParkedTargets(Permission permission) {
    if (step() != SetupStep::complete) return false;
    std::set<Feature> matching;
    for (Feature f : parkedFeatures())
        if (progress_.parked.at(f).grants.contains(permission)) matching.insert(f);
    if (matching.empty()) return false;
    // Adds to the renewal instead of replacing it, so targets already being renewed are kept.
    // renewalStarted has to be set too, because reconcileRenewedFeatures resumes nothing without
    // it.
    change([&](SetupProgress& p) { p.renewal.insert(matching.begin(), matching.end()); });
    change([](SetupProgress& p) { p.renewalStarted = true; });
    renewalVisible_ = true;
    tasteStarted_ = false;
    return true;
}

void SetupController::continueParked(std::optional<std::set<Feature>> features) {
    if (checking_) return;
    std::set<Feature> targets;
    if (features) targets = *features;
    else
        for (Feature f : parkedFeatures()) targets.insert(f);
    // A different set of targets is a new renewal, so earlier skips, renewed grants and the open
    // question are cleared. The same set keeps them, and the user carries on where they left off.
    if (progress_.renewal != targets) {
        change([&](SetupProgress& p) { p.renewal = targets; });
        change([](SetupProgress& p) { p.renewalStarted = false; });
        change([](SetupProgress& p) { p.skipped.clear(); });
        change([](SetupProgress& p) { p.renewedGrants.clear(); });
        change([](SetupProgress& p) { p.askingAgain.reset(); });
    }
    tasteStarted_ = false;
    renewalVisible_ = true;
    refreshGrants();
    if (services_.shell.showWindow) services_.shell.showWindow(std::nullopt, true);
}

// ---- gear and starter recipe

void SetupController::scanGear() {
    if (step() != SetupStep::gear || working_) return;
    working_ = true;
    scanWork_ = runtime::spawn(runtime::mainQueue(), scanTask(weak_from_this()));
}

runtime::Task<void> SetupController::scanTask(std::weak_ptr<SetupController> weak) {
    std::function<runtime::Task<void>()> readGear;
    // The callback is copied into a local so that the controller is not kept alive by the wait,
    // while the callable itself lives as long as the task it started.
    if (auto self = weak.lock()) readGear = self->services_.readGear;
    if (readGear) co_await readGear();
    auto self = weak.lock();
    if (!self) co_return;
    if (self->services_.scan) {
        auto scan = self->services_.scan();
        self->change([&](SetupProgress& p) { p.scan = std::move(scan); });
    }
    // Accepted lines are set afresh from the plan's defaults, so a repeated scan drops earlier
    // choices. Without a scan the set ends up empty.
    std::set<std::string> accepted;
    if (self->progress_.scan)
        for (const auto& line : quendalkit::StarterRecipes::plan(*self->progress_.scan, true).lines)
            if (line.on) accepted.insert(line.id);
    self->change([&](SetupProgress& p) { p.accepted = std::move(accepted); });
    self->working_ = false;
}

void SetupController::showRecipe() {
    change([](SetupProgress& p) { p.step = SetupStep::recipe; });
}

void SetupController::choose(const std::string& id, bool on) {
    change([&](SetupProgress& p) {
        if (on) p.accepted.insert(id);
        else p.accepted.erase(id);
    });
}

void SetupController::applyRecipe() {
    if (step() != SetupStep::recipe || !progress_.scan) return;
    const auto plan = quendalkit::StarterRecipes::plan(*progress_.scan, true);
    std::set<Feature> selected;
    for (const auto& [feature, needs] : proposed()) selected.insert(feature);
    change([&](SetupProgress& p) { p.selected = selected; });
    const auto names = services_.recipeNames ? services_.recipeNames() : std::vector<std::string>{};
    // The name is stored before the plan is applied. After a relaunch between the two steps the
    // same name is looked up again; picking a new unique name instead would add the recipe a
    // second time.
    if (!progress_.recipeName) {
        auto name = quendalkit::StarterRecipes::uniqueName(plan.name, names);
        change([&](SetupProgress& p) { p.recipeName = std::move(name); });
    }
    // After a relaunch in the recipe step the recipe may be there already: it is not applied twice.
    if (std::ranges::find(names, *progress_.recipeName) == names.end() && services_.applyPlan)
        services_.applyPlan(plan, progress_.accepted, *progress_.recipeName);
    change([](SetupProgress& p) { p.step = SetupStep::permissions; });
    refreshGrants();
}

void SetupController::finishSetup(AppPage page) {
    change([](SetupProgress& p) { p.step = SetupStep::complete; });
    const std::string build = services_.build ? services_.build() : std::string("0");
    // Records the running build so that the next launch on the same build finds no difference and
    // starts no audit.
    change([&](SetupProgress& p) { p.build = build; });
    change([](SetupProgress& p) { p.grantedByTest.clear(); });
    if (services_.shell.setPage) services_.shell.setPage(page);
}

// ---- optional checks and the renewal

void SetupController::showTaste() {
    if (step() == SetupStep::complete) renewalVisible_ = true;
    else change([](SetupProgress& p) { p.step = SetupStep::taste; });
    // The targets are fixed when the check is opened. After setup all enabled features are
    // checked, not just those under renewal; during setup it is the selected ones.
    diagnosticTargets_ = step() == SetupStep::complete ? enabledFeatures() : activeTargets();
    tasteStarted_ = true;
    runTaste(false);
}

void SetupController::runTaste(bool force) {
    if (services_.environment.noStart) return;
    // Without a token no new check starts. The token goes with the task, which uses it to tell
    // whether it is still the current run.
    const auto token = checkRun_.begin();
    if (!token) return;
    stopGuide();
    checking_ = true;
    tasteStarted_ = true;
    tasteWork_ = runtime::spawn(runtime::mainQueue(), tasteTask(weak_from_this(), *token, force));
}

runtime::Task<void> SetupController::tasteTask(std::weak_ptr<SetupController> weak, support::UUID token, bool force) {
    auto self = weak.lock();
    if (!self) co_return;
    const auto targets = self->diagnosticTargets_.get();
    const auto needs = self->requirements(targets);
    // Captures self by reference, so it follows the pointer as it is released and locked again
    // below. It may be called only while self is set.
    const auto stillOurs = [&] { return self->checkRun_.active() == std::optional<support::UUID>(token); };
    for (Feature feature : quendalkit::allFeatures) {
        if (!targets.contains(feature)) continue;
        if (co_await runtime::isCancelled() || !stillOurs()) break;
        // Unless forced, a feature that already works is not tried again, but a parked one is
        // tried even if its last finding was good.
        if (!force) {
            auto it = self->progress_.findings.find(feature);
            if (it != self->progress_.findings.end() && it->second.result == TasteResult::works &&
                !self->progress_.parked.contains(feature))
                continue;
        }
        self->trying_ = feature;
        const auto it = needs.find(feature);
        const std::set<Permission> grants = it == needs.end() ? std::set<Permission>{} : it->second;
        const auto taste = self->taste_;
        const auto skipped = self->progress_.skipped;
        self.reset();
        auto finding = co_await taste.tryFeature(feature, grants, skipped, quendalkit::TasteMode::setup);
        self = weak.lock();
        if (!self) co_return;
        // Checked again after the wait so that a result arriving after cancelTaste is dropped
        // instead of being recorded.
        if (co_await runtime::isCancelled() || !stillOurs()) break;
        // The grants are read again first, because the finding is recorded together with states_
        // and trying a feature may have changed them.
        self->refreshGrants();
        self->change([&](SetupProgress& p) { p.recordDiagnostic(finding, feature, grants, self->states_); });
    }
    // The busy state is cleared only if this token is accepted as finished, so a cancelled run
    // cannot reset the flags of a check started after it.
    if (self && self->checkRun_.finish(token)) {
        self->checking_ = false;
        self->trying_.reset();
        self->tasteWork_ = {};
    }
}

void SetupController::renew() {
    // Nothing starts unless the window is known to have the keys; a missing callback counts as no.
    // The window may have come up by itself after an audit, so the time it appeared is weighed as
    // well.
    if (!services_.shell.windowKeyAndAppActive || !services_.shell.windowKeyAndAppActive()) return;
    const support::Date now{runtime::clock().now()};
    if (!quendalkit::RenewalStart::allowed(renewalShownAt_, now, true)) return;
    renewalShownAt_.reset();
    tasteStarted_ = false;
    change([](SetupProgress& p) { p.renewalStarted = true; });
    change([](SetupProgress& p) { p.skipped.clear(); });
    refreshGrants();
    const auto next = currentGrant();
    // All grants may have come back by other means. Then there is nothing to ask, and
    // finishPermissionStep ends the renewal.
    if (!next) {
        finishPermissionStep();
        return;
    }
    const auto targets = activeTargets();
    presentPermission(*next, progress_.isStale(*next, targets) && canReset(*next), true, false);
}

void SetupController::cancelTaste() {
    // Both are needed: cancelling the run makes its token stale, and cancelling the task lets the
    // wait itself end. tasteTask then leaves the flags alone, so they are cleared here.
    checkRun_.cancel();
    tasteWork_.cancel();
    tasteWork_ = {};
    checking_ = false;
    trying_.reset();
}

void SetupController::finishTaste() {
    cancelTaste();
    tasteStarted_ = false;
    if (step() != SetupStep::complete) {
        change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
        return;
    }
    // Only the renewal is closed. Features still parked keep their entries, so continueParked can
    // take them up again later.
    change([](SetupProgress& p) { p.renewal.clear(); });
    change([](SetupProgress& p) { p.renewalStarted = false; });
    change([](SetupProgress& p) { p.skipped.clear(); });
    change([](SetupProgress& p) { p.renewedGrants.clear(); });
    leaveRenewal();
}

void SetupController::leaveRenewal() {
    stopGuide();
    renewalVisible_ = false;
    if (services_.shell.setPage) services_.shell.setPage(AppPage::permissions());
}

// ---- the app's controller

bool SetupController::hasShared() { return setupControllerSlot() != nullptr; }

void SetupController::dropShared() {
    // The running tasks are cancelled before the controller is released. The slot is held by
    // reference, so the reset empties the shared one, and a later call to shared makes a new
    // controller.
    if (auto& slot = setupControllerSlot()) {
        slot->run_.cancel();
        slot->tasteWork_.cancel();
        slot->audioCheckTimeout_.cancel();
        slot->scanWork_.cancel();
        slot.reset();
    }
}

SetupController& SetupController::shared() {
    auto& slot = setupControllerSlot();
    if (!slot) slot = make(appServices());
    return *slot;
}

SetupController::Services SetupController::appServices() {
    // Most callbacks look up the shared objects when they are called, while the defaults, system,
    // audio model and checks are taken once, here.
    Services s;
    s.storeFile = Shared::dataDirectory() / "onboarding.json";
    s.environment = Shared::environment();
    s.defaults = Shared::world().defaults;
    s.system = Shared::world().system;
    s.build = [] { return AppInfo::build(); };
    s.readGear = []() -> runtime::Task<void> {
        co_await Shared::audio().readDevices();
        if (auto registry = Shared::model().registry()) co_await registry->refreshNow();
    };
    s.scan = [] { return GearScanner::current(); };
    s.recipeNames = [] {
        std::vector<std::string> names;
        for (const auto& r : Shared::recipes().recipes()) names.push_back(r.name);
        return names;
    };
    s.applyPlan = [](const quendalkit::StarterPlan& plan, const std::set<std::string>& accepted, const std::string& name) {
        (void)Starter::apply(plan, accepted, true, name);
    };
    // A plain pointer that the controller does not own: the shared audio model has to outlive the
    // controller and its tasks.
    auto* audio = &Shared::audio();
    s.audio = audio;
    s.checker = std::make_shared<SetupPermissionChecker>(audio);
    s.checks = SetupChecks::shared();
    // The probe and the chime check are one object, so the feature checks and the assistant share
    // its state.
    s.probe = s.checks;
    s.resetter = std::make_shared<OwnPermissionResetter>();
    s.enabledFeatures = [] { return Shared::features().enabled(); };
    s.inputEnabled = [] { return Shared::input().settings.get().enabled; };
    s.clipboardEnabled = [] { return Shared::clipboard().settings().enabled; };
    s.shell.page = [] { return Shared::nav().page(); };
    s.shell.setPage = [](AppPage page) { Shared::nav().setPage(page); };
    s.shell.showWindow = [](std::optional<AppPage> page, bool activate) { Shared::showWindow(page, activate); };
    s.shell.windowKeyAndAppActive = [] { return Shared::window() && Shared::window()->isKey(); };
    s.shell.noteLeaving = [] { Shared::noteLeaving(); };
    s.shell.quit = [] { Shared::requestQuit(); };
    s.shell.endPermissionGuide = [](bool returnToApp) { Shared::endPermissionGuide(returnToApp); };
    // The assistant window, made on first use over the app's controller and kept with it.
    auto guide = std::make_shared<std::shared_ptr<GrantGuide>>();
    // The guide is created when first needed, and only if the shared controller exists, so that
    // showing it cannot create one. It is handed a weak pointer because the controller's own
    // services keep the guide; a strong one would make the two keep each other alive.
    auto guideOnce = [guide]() -> GrantGuide* {
        if (!*guide && SetupController::hasShared()) *guide = GrantGuide::make(SetupController::shared().weak_from_this(), GrantGuide::appServices());
        return guide->get();
    };
    s.guide.show = [guideOnce] { if (auto* g = guideOnce()) g->show(); };
    // Uses the guide only if it has been made. stopGuide runs on many paths, including ones where
    // no guide was ever shown, and should not create a window just to stop it.
    s.guide.stop = [guide] { if (*guide) (*guide)->stop(); };
    s.guide.placeBesideSettingsOnce = [guideOnce] { if (auto* g = guideOnce()) g->placeBesideSettingsOnce(); };
    s.places.openURL = [](const std::string& url) { Shared::openURL(url); };
    s.relaunch.processes = platform::processes::childProcesses();
    s.relaunch.pid = [] { return static_cast<long>(::getpid()); };
    s.relaunch.bundlePath = [] { return platform::system::mainBundle().path; };
    s.places.prompt = [](Permission p) { quendalkit::PermissionRequester::request(p, Shared::world().permissions); };
    s.places.pasteAsksOnEachRead = [] {
        return platform::pasteboard::generalPasteboard()->accessBehavior() == platform::pasteboard::AccessBehavior::defaultBehavior;
    };
    // Reading once raises the system's paste prompt; the text itself is of no use here and is
    // dropped at once, never kept or logged.
    s.places.readPasteboardOnce = [] { (void)platform::pasteboard::generalPasteboard()->string(); };
    return s;
}

} // namespace shell
