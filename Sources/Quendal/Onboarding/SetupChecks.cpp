/*
 * Exercises what each feature needs, such as a brightness read, a small move of the app's own
 * window or a rise in microphone level, and turns the outcome into a finding that can name the
 * grants to blame. `tryFeature` hands each feature to its own coroutine, where the mode picks
 * between the full setup test and a quieter look; `recheck` says which of them a feature that last
 * worked should get. Window, pasteboard and device-list work goes through `onBackground`, and the
 * coroutine then judges the result. Two further classes reset this app's own grants through a
 * child process and read the live grant states.
 */
#include "Quendal/Onboarding/SetupChecks.h"

#include "AudioCore/AudioSystem.h"
#include "AudioCore/MicChain.h"
#include "DisplayCore/Control.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/System/MainBundle.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Runtime/Background.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"
#include "WindowCore/AXWindow.h"
#include "WindowCore/ScreenMap.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace onboarding {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using quendalkit::TasteFinding;
using quendalkit::TasteMode;
using quendalkit::TasteResult;
namespace ax = platform::accessibility;

namespace {

TasteFinding works(std::string detail) { return {TasteResult::works, {}, std::move(detail)}; }
// An empty grant set means that the failure is not put down to a permission, so the Permissions
// page marks no row for it.
TasteFinding notWorking(std::string detail, std::set<Permission> grants = {}) {
    return {TasteResult::notWorking, std::move(grants), std::move(detail)};
}
TasteFinding needsCheck(std::string detail, std::set<Permission> grants = {}) {
    return {TasteResult::needsCheck, std::move(grants), std::move(detail)};
}

constexpr const char* kChimePlayer = "/usr/bin/afplay";

// Moves this app's focused window 16 points sideways and back; blocking accessibility calls.
bool windowMoveTest(const MacServices& mac, const std::vector<windowcore::ScreenMap::Entry>& screens) {
    platform::workspace::RunningApp self;
    self.pid = mac.workspace->ownPID();
    auto window = windowcore::AXWindow::focused(self, mac.windowServer);
    if (!window) return false;
    auto start = window->frame();
    if (!start) return false;
    double offset = SetupChecks::windowMove;
    // The move goes right unless that would cross the screen's visible edge. With the edge at 1440
    // and the window ending at 1430, 1430 + 16 is past it, so the offset becomes -16. If no screen
    // matches, it stays to the right.
    if (auto screen = windowcore::ScreenMap::best(*start, screens))
        if (screen->visibleFrame.maxX() < start->maxX() + SetupChecks::windowMove) offset = -SetupChecks::windowMove;
    windowcore::Rect moved = *start;
    moved.x += offset;
    bool good = false;
    if (window->setFrame(moved)) {
        // A frame that cannot be read back counts as the start, a distance of 0, and so as a
        // failure.
        const auto back = window->frame().value_or(*start);
        // Half of the 16 points is enough, so a frame the system adjusts a little still passes: a
        // shift of 10 does, one of 5 does not.
        good = std::fabs(back.x - start->x) >= 8;
    }
    // The old frame is set again even when the move failed, and the test passes only if both steps
    // worked.
    const bool restored = window->setFrame(*start);
    return good && restored;
}

// Blocked when untrusted, or when the system-wide element says the interface is disabled.
bool accessibilityBlocked(const std::shared_ptr<ax::Accessibility>& service) {
    // The second question matters only for a trusted process. Other errors from it, such as there
    // being no focused application, do not count as blocked.
    if (!service->isProcessTrusted()) return true;
    ax::AXValue out;
    return service->copyAttributeValue(ax::AXElement::systemWide(), ax::attribute::focusedApplication, out) ==
           ax::AXError::apiDisabled;
}

// Writes the test word to a uniquely named pasteboard and reads it back; the pasteboard is
// released in every case.
bool pasteboardTest() {
    // A pasteboard of its own leaves the user's clipboard as it was.
    auto named = platform::pasteboard::pasteboardWithUniqueName();
    named.pasteboard->clearContents();
    const bool wrote = named.pasteboard->setData(SetupChecks::testWord, "public.utf8-plain-text");
    const auto back = named.pasteboard->data("public.utf8-plain-text");
    platform::pasteboard::releaseGlobally(named.name);
    return wrote && back && *back == SetupChecks::testWord;
}

} // namespace

// Hands out a shared owner, which `shared_from_this` in `tryFeature` and `weak_from_this` in
// `startChimeTest` depend on.
std::shared_ptr<SetupChecks> SetupChecks::make(Models models, MacServices mac,
                                               std::shared_ptr<audiocore::AudioSystem> audioSystem) {
    return std::shared_ptr<SetupChecks>(new SetupChecks(models, std::move(mac), std::move(audioSystem)));
}

SetupChecks::SetupChecks(Models models, MacServices mac, std::shared_ptr<audiocore::AudioSystem> audioSystem)
    : models_(models), mac_(std::move(mac)), audioSystem_(std::move(audioSystem)) {
    // The services are demanded up front. The models may be null, and each check that uses one
    // tests for that itself.
    support::requireService(mac_.workspace, "SetupChecks", "workspace");
    support::requireService(mac_.windowServer, "SetupChecks", "window server");
    support::requireService(mac_.permissions, "SetupChecks", "privacy database");
    support::requireService(mac_.childProcesses, "SetupChecks", "child-process service");
    support::requireService(audioSystem_, "SetupChecks", "audio system");
}

runtime::Task<TasteFinding> SetupChecks::tryFeature(Feature feature, TasteMode mode) {
    auto self = shared_from_this(); // kept while the check runs
    switch (feature) {
    case Feature::display: co_return co_await self->display(mode);
    case Feature::windows: co_return co_await self->windows(mode);
    case Feature::clipboard: co_return co_await self->clipboard(mode);
    case Feature::remap: co_return co_await self->remap(mode);
    case Feature::audio: co_return co_await self->audio(mode);
    case Feature::microphone: co_return co_await self->microphone(mode);
    }
    co_return needsCheck("");
}

SetupChecks::Recheck SetupChecks::recheck(Feature feature, const TasteFinding& last) const {
    switch (feature) {
    case Feature::display:
    case Feature::clipboard: return Recheck::again;
    // The detail text decides: a finding that heard the chime took real sound to get, so it is
    // only looked at, while a device that answered is simply asked again.
    case Feature::audio: return last.detail == chimeHeard ? Recheck::look : Recheck::again;
    // The full checks of these three move a window, send a test key or listen to the microphone,
    // so a feature that worked gets the look instead.
    case Feature::windows:
    case Feature::remap:
    case Feature::microphone: return Recheck::look;
    }
    return Recheck::skip;
}

runtime::Task<TasteFinding> SetupChecks::display(TasteMode mode) {
    // The one answer for every way out without a successful read. During setup a silent display is
    // a failure; after an update it only asks for another check.
    const TasteFinding none = mode == TasteMode::setup
                                  ? notWorking("No external display answered a brightness read.")
                                  : needsCheck("Could not check the external display after the update.");
    if (!models_.display) co_return none;
    auto model = models_.display;
    auto controller = model->controller();
    auto registry = model->registry();
    // The displays are judged as the registry sees them once it has scanned the connection as it
    // is now: at launch (after an update, say) its first scan, or the rescan of a reconfiguration,
    // may still be on its way, and a target taken before it is refused as stale. A read refused
    // because the picture changed under it is tried again on the new picture. The check's
    // deadline ends the wait.
    for (;;) {
        while (!registry->snapshotIsCurrent() || registry->needsRefresh.get() || registry->hasPendingRefresh()) {
            // Cancellation during the sleep arrives as an exception, and is turned into a normal
            // finding here.
            try {
                co_await runtime::sleepFor(displaySettlePoll);
            } catch (const runtime::CancelledError&) {
                co_return none;
            }
            if (co_await runtime::isCancelled()) co_return none;
        }
        // Held for the whole pass, because displays can change during the reads. If it has
        // generation 7 and the controller is at 8 afterwards, the silence proves nothing and the
        // loop starts over. With no external displays the pass is empty and the same test decides.
        const auto snapshot = registry->snapshot.get();
        for (const auto& d : model->externals()) {
            // A display that cannot be asked is passed over, and the first one that answers ends
            // the check.
            if (!d.hasEndpoint) continue;
            auto target = displaycore::DisplayController::target(d, snapshot);
            if (!target) continue;
            auto value = co_await controller->read(displaycore::Control::brightness, *target, false);
            if (value) co_return works("The external display answered a brightness read.");
        }
        // Every display was asked on the picture that is still current: that is the answer.
        if (snapshot.generation == controller->generation()->current() && registry->snapshotIsCurrent() &&
            !registry->hasPendingRefresh())
            co_return none;
        if (co_await runtime::isCancelled()) co_return none;
    }
}

runtime::Task<TasteFinding> SetupChecks::windows(TasteMode mode) {
    // The look asks only whether Accessibility is on; no window moves.
    if (mode == TasteMode::afterUpdate) {
        auto work = std::function<bool()>([service = std::shared_ptr<ax::Accessibility>(mac_.windowServer)] {
            return accessibilityBlocked(service);
        });
        const bool blocked = co_await runtime::onBackground<bool>(work);
        if (blocked) co_return notWorking("Accessibility is off for Norvane.", {Permission::accessibility});
        co_return works("Accessibility is on for Norvane.");
    }
    // The screens are read here, before the handover, and the closure owns its copies, so the
    // background work does not reach into this object.
    auto work = std::function<bool()>([mac = mac_, screens = windowcore::ScreenMap::current(*mac_.windowServer)] {
        return windowMoveTest(mac, screens);
    });
    const bool moved = co_await runtime::onBackground<bool>(work);
    if (moved) co_return works("Norvane moved this window and put it back.");
    co_return notWorking("Norvane could not move its setup window and put it back.", {Permission::accessibility});
}

runtime::Task<TasteFinding> SetupChecks::clipboard(TasteMode mode) {
    // The look does not touch a pasteboard.
    if (mode == TasteMode::afterUpdate) co_return works("Clipboard history is on.");
    auto work = std::function<bool()>(pasteboardTest);
    const bool ok = co_await runtime::onBackground<bool>(work);
    if (ok) co_return works("Norvane copied a word and read it back.");
    co_return notWorking("Norvane could not read back its test word.", {Permission::paste});
}

runtime::Task<TasteFinding> SetupChecks::remap(TasteMode mode) {
    using Status = input::InputController::Status;
    if (!models_.input) co_return needsCheck("Run Test remapping to confirm.");
    if (mode == TasteMode::setup) {
        const bool ok = co_await models_.input->verifyForSetup();
        if (ok) co_return works("A test key went through the remapper.");
        // The test key needs two grants, one to post it and one to see it. If posting is allowed,
        // the key was not seen, so Input Monitoring is blamed; otherwise Accessibility is.
        const bool mayPost = mac_.permissions->preflightPostEvent();
        co_return notWorking("No remapped test key arrived.",
                             {mayPost ? Permission::inputMonitoring : Permission::accessibility});
    }
    // Gives a remapper that still reads off up to 10 × 0.2 s, about 2 seconds, to start. Any other
    // status ends the wait early.
    for (int i = 0; i < 10; ++i) {
        if (models_.input->status.get() != Status::off || co_await runtime::isCancelled()) break;
        try {
            co_await runtime::sleepFor(runtime::seconds(0.2));
        } catch (const runtime::CancelledError&) {
            break; // cancelled: map whatever the status reads now
        }
    }
    // Paused counts as working, since the remapper got as far as running. Off and failed name no
    // missing grant, so they end in a request to test rather than in a failure.
    switch (models_.input->status.get()) {
    case Status::running:
    case Status::paused: co_return works("The remapper is running.");
    case Status::needsAccessibility:
        co_return notWorking("Accessibility is off for Norvane.", {Permission::accessibility});
    case Status::needsInputMonitoring:
        co_return notWorking("Input Monitoring is off for Norvane.", {Permission::inputMonitoring});
    case Status::off:
    case Status::failed: break;
    }
    co_return needsCheck("Run Test remapping to confirm.");
}

// The closure shares ownership of the audio system, so the list can be read in the background and
// comes back by value.
runtime::Task<std::vector<audiocore::AudioDeviceInfo>> SetupChecks::fetchDevices() {
    auto work =
        std::function<std::vector<audiocore::AudioDeviceInfo>()>([system = audioSystem_] { return system->devices(); });
    co_return co_await runtime::onBackground<std::vector<audiocore::AudioDeviceInfo>>(work);
}

runtime::Task<TasteFinding> SetupChecks::audio(TasteMode mode) {
    if (!models_.audio) co_return needsCheck("Play something to confirm the equalizer.");
    // A copy, so the devices fetched later are judged by the settings as they were when the check
    // began.
    const auto settings = models_.audio->settings();
    // With the equalizer on, only sound counts as proof and the devices are not asked. With it
    // off, the check is about routing and falls through to the device list.
    if (settings.eq.enabled) {
        if (mode == TasteMode::setup) {
            // Either proof will do: the flag or a processed peak above the threshold. `recheck`
            // compares the stored detail with `chimeHeard`, so this result must carry exactly that
            // text.
            if (verifiedAudio || models_.audio->processedPeak > soundThreshold) co_return works(chimeHeard);
            co_return needsCheck("Play a chime to confirm System Audio Recording.", {Permission::systemAudio});
        }
        // No sound is played for the look; the saved mark from earlier use is taken as the answer.
        if (settings.eq.permissionVerified) co_return works("The equalizer has heard sound before.");
        co_return needsCheck("Play something to confirm the equalizer.");
    }
    const auto devices = co_await fetchDevices();
    // Being on the preferred list is not enough: pinning must be enabled and the device must have
    // an input channel.
    auto pinned = [&](const audiocore::AudioDeviceInfo& d) {
        if (d.inputChannels < 1 || !settings.inputPin.enabled) return false;
        return std::ranges::find(settings.inputPin.preferredUIDs, d.uid) != settings.inputPin.preferredUIDs.end();
    };
    auto keptAlive = [&](const audiocore::AudioDeviceInfo& d) {
        if (d.outputChannels < 1) return false;
        auto it = settings.keepAlive.find(d.uid);
        return it != settings.keepAlive.end() && it->second.enabled;
    };
    for (const auto& d : devices)
        if (pinned(d) || keptAlive(d)) co_return works("The device selected for audio routing answered.");
    // Reached when no selected device was found. If routing is configured that is a failure, even
    // with other devices present: a pinned microphone that is unplugged fails although the
    // speakers answer. Without any routing, one output device is enough.
    const bool configured = settings.inputPin.enabled ||
                            std::ranges::any_of(settings.keepAlive, [](const auto& kv) { return kv.second.enabled; });
    if (configured) co_return notWorking("The device selected for audio routing did not answer.");
    if (std::ranges::any_of(devices, [](const auto& d) { return d.outputChannels > 0; }))
        co_return works("The current output answered.");
    co_return notWorking("No output device answered.");
}

runtime::Task<TasteFinding> SetupChecks::microphone(TasteMode mode) {
    const TasteFinding silent = notWorking("No sound reached Norvane Mic. Speak into the selected mic and try again.",
                                           {Permission::microphone});
    if (!models_.audio) co_return notWorking("The selected microphone did not answer.");
    const auto source = models_.audio->settings().mic.sourceUID;
    const auto devices = co_await fetchDevices();
    // With no source chosen this is false, so the check ends in the same finding as for a missing
    // device.
    const bool present =
        source && std::ranges::any_of(devices, [&](const auto& d) { return d.uid == *source && d.inputChannels > 0; });
    if (!present) co_return notWorking("The selected microphone did not answer.");
    // The look stops here, with the source present, and does not start a listening test.
    if (mode == TasteMode::afterUpdate) co_return works("The microphone grant, source and Norvane Mic are available.");

    auto* model = models_.audio;
    // An old level would pass the test at once, so it is cleared first. The flag has to be set
    // before `applySettings`, which is what puts it into effect.
    model->latestMicSignal = 0;
    model->testingMic = true;
    model->applySettings();
    TasteFinding result = silent;
    // Looks first and sleeps after, so there are 25 looks around 24 sleeps of 0.25 s, 6 seconds in
    // all, and the last sleep is still followed by a look.
    for (int wait = 0;; ++wait) {
        if (co_await runtime::isCancelled()) break;
        if (model->latestMicSignal > soundThreshold) {
            result = works("The microphone level moved.");
            break;
        }
        if (wait == 24) break;
        try {
            co_await runtime::sleepFor(runtime::seconds(0.25));
        } catch (const runtime::CancelledError&) {
            break;
        }
    }
    // Each way out of the loop, cancellation included, comes through here, so the test mode does
    // not outlast the check. If the flag was cleared meanwhile, the settings are left alone.
    if (model->testingMic) {
        model->testingMic = false;
        model->applySettings();
    }
    co_return result;
}

void SetupChecks::startChimeTest() {
    // Proof from an earlier test is wiped, both the flag and the peak, so that `audio` judges this
    // chime and not the last one.
    verifiedAudio = false;
    if (models_.audio) {
        models_.audio->processedPeak = 0;
        models_.audio->testingEQ = true;
        models_.audio->applySettings();
    }
    // A second start replaces a chime that is still waiting, so the two do not both play.
    cuedChime_.cancel();
    // Waits 0.45 s after the settings are applied before it plays. It holds the checks weakly, so
    // a pending chime does not keep them alive and plays nothing if they are gone.
    auto cue = [](std::weak_ptr<SetupChecks> weak) -> runtime::Task<> {
        co_await runtime::sleepFor(runtime::seconds(0.45));
        if (auto self = weak.lock()) self->playChime();
    };
    cuedChime_ = runtime::spawn(runtime::mainQueue(), cue(weak_from_this()));
}

void SetupChecks::playChime() {
    // One player at a time: a call while the chime sounds does nothing.
    if (chime_ && chime_->isRunning()) return;
    // A player that cannot start leaves no sound; the assistant's own deadline sees to it.
    chime_ = mac_.childProcesses->start(kChimePlayer, {"-v", "0.2", "/System/Library/Sounds/Glass.aiff"});
}

void SetupChecks::stopChimeTest() {
    // The pending cue goes first; otherwise it could start a new player after the running one was
    // ended.
    cuedChime_.cancel();
    cuedChime_ = {};
    if (chime_ && chime_->isRunning()) chime_->terminate();
    chime_.reset();
    // The settings are applied only if the test was on, so a repeated stop leaves the model alone.
    if (models_.audio && models_.audio->testingEQ) {
        models_.audio->testingEQ = false;
        models_.audio->applySettings();
    }
}

// ---- The own-grant reset

OwnPermissionResetter::OwnPermissionResetter(std::shared_ptr<platform::processes::ChildProcesses> processes,
                                             std::function<platform::system::MainBundle()> bundle,
                                             const seams::ShellEnvironment& environment)
    : processes_(support::requireService(std::move(processes), "OwnPermissionResetter", "child-process service")),
      bundle_(support::requireService(std::move(bundle), "OwnPermissionResetter", "main bundle")),
      noStart_(environment.noStart), dataFolderGiven_(environment.dataDirectory.has_value()) {}

namespace {

// The reset holds its own tools, so that it outlives the resetter that started it.
runtime::Task<bool> resetOwnGrant(std::shared_ptr<platform::processes::ChildProcesses> processes,
                                  platform::system::MainBundle bundle, Permission permission, bool noStart,
                                  bool dataFolderGiven) {
    // These four refusals come before any process starts: a permission with no service to reset,
    // an app not running from an .app bundle with an identifier, an environment that starts
    // nothing, and a given data folder.
    const auto service = quendalkit::resetService(permission);
    if (!service) co_return false;
    if (!bundle.identifier || bundle.pathExtension() != "app") co_return false;
    if (noStart) co_return false;
    // The tool resets by bundle identifier, not by data folder, so a run with its own folder goes
    // on only under an identifier with this prefix. Otherwise it would reset the grants of every
    // copy that shares the identifier.
    if (dataFolderGiven && !bundle.identifier->starts_with("gg.varn.quendal.qa.")) co_return false;

    auto start = std::function<std::shared_ptr<platform::processes::ChildProcess>()>(
        [processes, args = std::vector<std::string>{"reset", std::string(*service), *bundle.identifier}] {
            return processes->start("/usr/bin/tccutil", args);
        });
    auto process = co_await runtime::onBackground<std::shared_ptr<platform::processes::ChildProcess>>(start);
    if (!process) co_return false;
    // Polls 200 times at 50 ms, about 10 seconds. A tool still running after that is terminated
    // and reported as a failed reset.
    for (int poll = 0; poll < 200 && process->isRunning(); ++poll)
        co_await runtime::sleepFor(runtime::milliseconds(50));
    if (process->isRunning()) {
        process->terminate();
        co_return false;
    }
    // Any exit status other than 0 counts as not reset.
    co_return process->exitStatus() == 0;
}

} // namespace

// Not a coroutine itself: the bundle is asked for at the moment of the call, and its value is
// handed over.
runtime::Task<bool> OwnPermissionResetter::reset(Permission permission) {
    return resetOwnGrant(processes_, bundle_(), permission, noStart_, dataFolderGiven_);
}

// ---- The setup flow's grant reader

SetupPermissionChecker::SetupPermissionChecker(const MacServices& mac,
                                               std::shared_ptr<audiocore::AudioSystem> audioSystem,
                                               audioapp::AudioModel* audio)
    : permissions_(mac.permissions), system_(mac.system), pasteboard_(mac.pasteboard),
      audioSystem_(std::move(audioSystem)), audio_(audio) {
    // `audio_` is not demanded here, because `status` can do without the model.
    support::requireService(permissions_, "SetupPermissionChecker", "privacy database");
    support::requireService(system_, "SetupPermissionChecker", "system");
    support::requireService(pasteboard_, "SetupPermissionChecker", "pasteboard");
    support::requireService(audioSystem_, "SetupPermissionChecker", "audio system");
}

PermissionStatus SetupPermissionChecker::status(Permission permission) const {
    // The mic driver is not asked of the live checker: its state is read from the device list
    // below.
    if (permission != Permission::micDriver)
        return quendalkit::LivePermissionChecker(permissions_, system_, pasteboard_).status(permission);
    std::vector<audiocore::AudioDeviceInfo> devices;
    // The model's list is used only on the main queue. Elsewhere, or without a model, the audio
    // system is asked directly.
    if (audio_ && runtime::mainQueue().isCurrent()) devices = audio_->devices.get();
    else devices = audioSystem_->devices();
    // The device must be listed under its own UID and have an input channel. The answer is granted
    // or denied; this permission does not read as unknown or not determined.
    const bool loaded = std::ranges::any_of(
        devices, [](const auto& d) { return d.uid == audiocore::QuendalMic::uid && d.inputChannels > 0; });
    return loaded ? PermissionStatus::granted : PermissionStatus::denied;
}

} // namespace onboarding
