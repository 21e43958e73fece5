/*
 * Holds the audio feature's settings and published state and turns changes into engine calls. A
 * change passes through setSettings, which publishes it, arranges the save and re-applies what it
 * affects. Output and microphone calls are posted to a serial control queue; engine reports return
 * through the main queue and may cause another settings change. The fields carry no lock here, so
 * the model relies on being used from the main queue. Device lists are read on a separate queue
 * and numbered, so that an old read cannot replace a newer one.
 */
#include "Quendal/Audio/AudioModel.h"

#include "AudioCore/MicChain.h"
#include "AudioCore/PluginRack.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace audioapp {

using namespace audiocore;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
namespace pm = platform::permissions;

namespace {

// The canonically composed form, so that names compare scalar by scalar whatever their
// decomposition (UTF-8 bytes order like code points).
std::string composed(const std::string& text) {
    // Any failure below returns the text as it came, so a name still gets a usable sort key.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    // For example, "e" followed by U+0301 becomes the single U+00E9, and both spellings end up
    // with the same key.
    icu::UnicodeString out = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string bytes;
    out.toUTF8String(bytes);
    return bytes;
}

std::vector<AudioDeviceInfo> sortedByName(std::vector<AudioDeviceInfo> list, bool bluetoothFirst) {
    std::vector<std::pair<std::string, AudioDeviceInfo>> keyed;
    keyed.reserve(list.size());
    // Each key is computed once here instead of in every comparison. std::move only casts, so the
    // name is still intact when composed reads it; the device is moved inside emplace_back.
    for (auto& d : list) keyed.emplace_back(composed(d.name), std::move(d));
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (bluetoothFirst) {
            const bool ba = a.second.transport == AudioTransport::bluetooth;
            const bool bb = b.second.transport == AudioTransport::bluetooth;
            // When just one of the two is Bluetooth, that one sorts first; the names decide within
            // each group.
            if (ba != bb) return ba;
        }
        // A byte comparison, so case matters: "Zed" (0x5A) comes before "alpha" (0x61). Equal
        // names keep their incoming order through the stable sort.
        return a.first < b.first;
    });
    std::vector<AudioDeviceInfo> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

} // namespace

// Runs work later on the main queue, with the model kept alive for the length of the call. If the
// model is gone by then, the work is dropped.
template <class F> void AudioModel::onMain(F&& work) {
    runtime::mainQueue().post([weak = weak_from_this(), work = std::forward<F>(work)]() mutable {
        if (auto self = weak.lock()) work(*self);
    });
}

std::shared_ptr<AudioModel> AudioModel::make(Services services) {
    auto model = std::make_shared<AudioModel>(Tag{}, std::move(services));
    // A separate step because weak_from_this is empty until the shared pointer owns the model, so
    // callbacks installed by the constructor could never reach it.
    model->installCallbacks();
    return model;
}

// A store handed in wins; otherwise audio.json in the given data directory is used, and without a
// directory the store named "audio". Device reads get a serial queue of their own unless one is
// supplied.
AudioModel::AudioModel(Tag, Services s)
    : system_(std::move(s.system)),
      store_(s.store                   ? std::move(*s.store)
             : s.dataDirectory.empty() ? quendalkit::JSONStore<AudioSettings>::named("audio")
                                       : quendalkit::JSONStore<AudioSettings>(s.dataDirectory / "audio.json")),
      engines_(std::move(s.engines)), workspace_(std::move(s.workspace)), audioUnits_(std::move(s.audioUnits)),
      permissions_(support::requireService(std::move(s.permissions), "AudioModel", "privacy database")),
      grants_(permissions_), driver_(std::move(s.driver)),
      deviceReads_(s.deviceReads ? std::move(s.deviceReads) : runtime::makeSerialQueue(std::string(deviceQueueLabel))) {
    driverInstalled.set(DriverInstaller::isInstalled(driver_));
    engineControl_ = runtime::makeSerialQueue(std::string(controlQueueLabel));
    // Set directly rather than through setSettings: what was just loaded needs no save, and the
    // engines wait until something applies the settings.
    settings_.set(store_.load(AudioSettings()));
    // Must follow the load, since it tells about the last one.
    setAsideFile.set(store_.setAsideByLastLoad());
}

AudioModel::~AudioModel() {
    grantTimer_.cancel();
    // A change still waiting for the save window is written now; the window's own callback would
    // find the model gone and do nothing.
    flushSettings();
}

void AudioModel::installCallbacks() {
    auto weak = weak_from_this();
    // Carries a report from the engine's thread to the main queue. It holds the model weakly
    // because the model owns the engines and they own these callbacks; a strong pointer would keep
    // both alive forever.
    auto hop = [weak](auto work) {
        runtime::mainQueue().post([weak, work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    };
    if (engines_.mic) {
        engines_.mic->setOnState([hop](const MicControl::State& state) {
            hop([state](AudioModel& m) {
                m.micState.set(state);
                // A chain that stops meters nothing: its meters fall to silence rather than
                // keep the last level it measured.
                if (state.kind != MicControl::State::Case::running) m.micLevels.set({0, 0});
                // The pin puts the app's own microphone first only while the chain runs, so each
                // state report can change it.
                m.updatePin();
            });
        });
        engines_.mic->setOnLevels([hop](float in, float out) {
            hop([in, out](AudioModel& m) {
                m.micLevels.set({in, out});
                // Keeps the loudest input seen while a test runs; the maximum never falls here.
                if (m.testingMic) m.latestMicSignal = std::max(m.latestMicSignal, in);
            });
        });
    }
    if (engines_.output) {
        OutputEngine::Callbacks c;
        c.onState = [hop](const OutputEngine::State& s) { hop([s](AudioModel& m) { m.eqState.set(s); }); };
        c.onMixApps = [hop](const std::vector<MixApp>& apps) { hop([apps](AudioModel& m) { m.updateMixApps(apps); }); };
        c.onMixFailures = [hop](const std::set<std::string>& failed) {
            hop([failed](AudioModel& m) {
                // A report already queued when the audio feature was switched off would otherwise
                // bring back failures that setActive has cleared.
                if (m.audioActive_) m.mixFailures.set(failed);
            });
        };
        c.onLevel = [hop](float level) { hop([level](AudioModel& m) { m.eqLevel.set(level); }); };
        c.onProcessedLevel = [hop](float level) {
            hop([level](AudioModel& m) {
                m.eqOutputLevel.set(level);
                if (m.testingEQ) m.processedPeak = std::max(m.processedPeak, level);
            });
        };
        c.onPermissionVerified = [hop] {
            hop([](AudioModel& m) {
                // A test runs on altered settings with permissionVerified forced to false, so its
                // result is not written into the stored ones.
                if (m.testingEQ || !m.audioActive_) return;
                AudioSettings next = m.settings();
                next.eq.permissionVerified = true;
                m.setSettings(std::move(next));
            });
        };
        engines_.output->setCallbacks(std::move(c));
    }
    for (PluginTarget target : {PluginTarget::mic, PluginTarget::output}) {
        auto r = rack(target);
        if (!r) continue;
        r->setOnStatus([hop, target](const PluginRack::Statuses& report) {
            hop([target, report](AudioModel& m) { m.mergePluginStatus(target, report); });
        });
        // What was edited in an effect its rack unloaded (a loading-mode switch, a new rate or
        // device, a stopped chain) is saved with its slot. A capture that ran before the report
        // arrives (a switch syncs first) handed the edit over already, into the settings of its
        // moment: the report is stale then, and could put the edit into settings applied since
        // that hold the same state.
        r->setOnCapture([hop, target, weak = std::weak_ptr<PluginRack>(r)](const CapturedPluginStates& captured) {
            // The rack's capture count travels with the report. If it was 3 here and a sync has
            // raised it to 4 before the main queue gets to the report, the report is dropped. The
            // rack is held weakly because it owns this callback.
            const auto self = weak.lock();
            const std::uint64_t seen = self ? self->captures() : 0;
            hop([target, captured, seen](AudioModel& m) {
                if (auto now = m.rack(target); now && now->captures() != seen) return;
                m.takeCapturedStates(target, captured);
            });
        });
    }
    if (engines_.pinner)
        engines_.pinner->setOnStatus([hop](const PinnerEngine::Status& status) {
            hop([status](AudioModel& m) {
                m.pinStatus.set(status);
                // The pinner knows the active input at once, so the published default follows
                // without waiting for a device read.
                m.defaultInputUID.set(status.activeUID);
            });
        });
    if (engines_.keepAlive)
        engines_.keepAlive->setOnStatus([hop](const std::vector<KeepAliveControl::DeviceStatus>& list) {
            hop([list](AudioModel& m) {
                std::map<std::string, KeepAliveControl::DeviceStatus> byUID;
                // emplace keeps the first entry should a uid be listed twice.
                for (const auto& s : list) byUID.emplace(s.uid, s);
                m.keepAliveStatus.set(std::move(byUID));
            });
        });
}

// ---- the settings road ----

void AudioModel::setSettings(AudioSettings next) {
    AudioSettings previous = settings_.get();
    settings_.set(std::move(next));
    // Compares the published value because next has been moved from. Equal settings end here, so
    // callers may pass unchanged ones without causing a save or an apply.
    if (settings_.get() == previous) return;
    settingsChanged(previous);
}

bool AudioModel::replaceSettings(AudioSettings next) {
    if (next == settings_.get()) {
        setSettings(std::move(next));
        return true;
    }
    // Not saved, nothing changed: the switch that asked says so, and the file still holds the
    // settings in use.
    if (!store_.save(next)) return false;
    // An empty result counts as success and clears a failure still shown from an earlier save.
    noteSave({});
    // What waited to be written is replaced by what was just written.
    saveWaiting_ = false;
    // Tells the saveSoon reached through setSettings that the file already holds these settings.
    // It is cleared again below, so that a call that never got that far cannot make a later change
    // skip its save.
    savedAhead_ = true;
    setSettings(std::move(next));
    savedAhead_ = false;
    return true;
}

void AudioModel::saveSoon() {
    if (std::exchange(savedAhead_, false)) return;
    // The first change is written at once and opens a window; later ones only mark that something
    // waits. With changes A, B and C inside one window, A is written immediately, then a single
    // write at its end stores the state after C.
    if (saveWindow_) {
        saveWaiting_ = true;
        return;
    }
    noteSave(store_.save(settings()));
    // The window closes on its own; a change that came in while it was open is written then,
    // and opens the next window.
    saveWindow_ = runtime::mainQueue().postAfter(runtime::seconds(saveCoalesceSeconds), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared first, because saveSoon would otherwise take the window for open and only mark
        // the change as waiting again.
        self->saveWindow_ = {};
        if (std::exchange(self->saveWaiting_, false)) self->saveSoon();
    });
}

void AudioModel::flushSettings() {
    if (!saveWaiting_) return;
    saveWaiting_ = false;
    noteSave(store_.save(settings()));
}

void AudioModel::noteSave(const support::WriteResult& saved) {
    saveFailure.setIfChanged(saved ? std::nullopt : std::optional(saved.error()));
    saveFailed.setIfChanged(!saved);
}

void AudioModel::settingsChanged(const AudioSettings& previous) {
    // Settings just read from the file are not written back to it.
    if (!reloadingBackup_) saveSoon();
    // The old settings with the new mix put in: if they equal the current ones, nothing but the
    // mix changed, and the keep-alive, pin and microphone can be left alone.
    AudioSettings sameMix = previous;
    sameMix.mix = settings().mix;
    if (sameMix != settings()) {
        applySettings();
        return;
    }
    // A mix change that matchesLevels accepts does not go to the engine. During a test the engine
    // runs with an empty mix, so the change waits for the next full apply.
    if (audioActive_ && !testingEQ && !previous.mix.matchesLevels(settings().mix))
        applyEQ(settings().eq, settings().mix);
}

void AudioModel::applySettings() {
    updatePin();
    if (engines_.keepAlive) {
        if (audioActive_) engines_.keepAlive->apply(settings().keepAlive);
        else engines_.keepAlive->stop();
    }
    // A test takes precedence over the active flag. It works on a copy with the equalizer forced
    // on and without plugins or mix, leaving the stored settings as they are.
    if (testingEQ) {
        OutputEQSettings test = settings().eq;
        test.enabled = true;
        test.permissionVerified = false;
        test.plugins.clear();
        applyEQ(test, MixSettings());
    } else if (audioActive_) {
        applyEQ(settings().eq, settings().mix);
    } else {
        stopEQ();
    }
    if (testingMic) {
        MicSettings test = settings().mic;
        test.enabled = true;
        test.plugins.clear();
        // This branch does not look at the permission, unlike the next one, which stops the
        // microphone when the grant is missing.
        applyMic(test);
    } else if (micActive_ && permissionStatus(Permission::microphone) == PermissionStatus::granted) {
        applyMic(settings().mic);
    } else {
        stopMic();
    }
}

void AudioModel::setActive(bool audio, bool mic) {
    // Without a change of flags the engines are not applied again.
    if (audio == audioActive_ && mic == micActive_) return;
    audioActive_ = audio;
    // Cleared after the flag is down: reports still on their way check audioActive_ and cannot
    // refill these.
    if (!audio) {
        mixApps.set({});
        mixFailures.set({});
    }
    micActive_ = mic;
    applySettings();
    // The pages say when a feature is off, so they follow these flags too.
    objectChanged.emit();
}

void AudioModel::applyEQ(const OutputEQSettings& eq, const MixSettings& mix) {
    // Only an enabled equalizer needs the watch for the system audio grant; a disabled one ends
    // it.
    if (eq.enabled) watchForAudioGrant();
    else cancelGrantTimer();
    eqRunning_ = true;
    // The job owns the engine and copies of the settings and does not refer to the model. The
    // queue is serial, so applies and stops run in the order they were posted.
    if (engines_.output) engineControl_->post([engine = engines_.output, eq, mix] { engine->apply(eq, mix); });
}

void AudioModel::stopEQ() {
    cancelGrantTimer();
    // The flag records that an apply was posted since the last stop, so repeated applies in the
    // off state do not queue a stop each time.
    if (!eqRunning_) return;
    eqRunning_ = false;
    if (engines_.output) engineControl_->post([engine = engines_.output] { engine->stop(); });
}

bool AudioModel::stopEnginesAndWait(runtime::Duration limit) {
    testingEQ = false;
    testingMic = false;
    // Off, the pin and the keep-alive stop too; the output and microphone stops are queued.
    setActive(false, false);
    // setActive returns early when both flags were already down, which would leave a test's
    // engines running. If it did stop them, these two calls do nothing.
    stopEQ();
    stopMic();
    auto& clock = runtime::clock();
    // One deadline covers all the waits: with a limit of 2 s and 1.5 s spent on the control queue,
    // 0.5 s is left for the engines. A negative limit counts as zero.
    const std::uint64_t until =
        clock.uptimeNanos() + static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit.count()));
    const auto left = [&] {
        const std::uint64_t now = clock.uptimeNanos();
        // The subtraction is unsigned, so a deadline already passed must give 0 instead of
        // wrapping to a huge wait.
        return runtime::Duration(static_cast<std::int64_t>(now < until ? until - now : 0));
    };
    // The stops queued above have run once the control queue is idle: each engine was turned
    // off in its own serial section, after the work it was running.
    bool idle = runtime::drain(*engineControl_, left());
    // The wait stands before "&& idle" so that it still runs when an earlier one timed out.
    if (engines_.output) idle = engines_.output->waitUntilIdle(left()) && idle;
    if (engines_.mic) idle = engines_.mic->waitUntilIdle(left()) && idle;
    return idle;
}

void AudioModel::applyMic(const MicSettings& mic) {
    micRunning_ = true;
    if (engines_.mic) engineControl_->post([engine = engines_.mic, mic] { engine->apply(mic); });
}

void AudioModel::stopMic() {
    if (!micRunning_) return;
    micRunning_ = false;
    if (engines_.mic) engineControl_->post([engine = engines_.mic] { engine->stop(); });
}

void AudioModel::cancelGrantTimer() {
    grantTimer_.cancel();
    // The handle is emptied as well, since watchForAudioGrant reads it to tell whether a timer is
    // already running.
    grantTimer_ = {};
}

PermissionStatus AudioModel::permissionStatus(Permission p) const {
    switch (p) {
    case Permission::microphone:
    case Permission::systemAudio:
    case Permission::camera: return grants_.status(p);
    // Other permissions are not looked up; callers get unknown.
    default: return PermissionStatus::unknown;
    }
}

void AudioModel::watchForAudioGrant() {
    // A grant held now needs no watch (the apply runs with it); an unreadable one is watched
    // only when it was seen missing before.
    const PermissionStatus status = permissionStatus(Permission::systemAudio);
    // Called for its effect on the watch, which records whether the grant is missing. The answer
    // is dropped because the apply that led here already runs with a grant that is present.
    static_cast<void>(grantWatch_.grantArrived(status));
    if (status == PermissionStatus::granted) return;
    if (status == PermissionStatus::unknown && !grantWatch_.wasMissing) return;
    // Applies come often, and one timer is enough for all of them.
    if (grantTimer_) return;
    grantTimer_ =
        runtime::repeatEvery(runtime::mainQueue(), runtime::seconds(grantWatchSeconds), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->grantTick();
        });
}

void AudioModel::grantTick() {
    // The capture restarts once for a grant that arrived; a grant seen with the watch already
    // cleared came with an apply that ran with it: nothing to restart, nothing left to watch.
    const PermissionStatus status = permissionStatus(Permission::systemAudio);
    const bool arrived = grantWatch_.grantArrived(status);
    if (status != PermissionStatus::granted) return;
    cancelGrantTimer();
    // If the grant was missing at the apply, the first tick that sees it granted ends the timer
    // and posts one restart.
    if (arrived && engines_.output) engineControl_->post([engine = engines_.output] { engine->restartCapture(); });
}

void AudioModel::reloadAfterBackup(bool preservePermission) {
    reloadingBackup_ = true;
    // The file put back wins over a change that was still waiting to be written.
    saveWaiting_ = false;
    AudioSettings loaded = store_.load(AudioSettings());
    setAsideFile.set(store_.setAsideByLastLoad());
    // Keeps the flag in use now instead of the one stored in the file that was put back.
    if (preservePermission) loaded.eq.permissionVerified = settings().eq.permissionVerified;
    // Goes the usual way so that observers and engines follow; reloadingBackup_ holds back only
    // the save.
    setSettings(std::move(loaded));
    reloadingBackup_ = false;
}

// ---- reports ----

void AudioModel::updateMixApps(const std::vector<MixApp>& apps) {
    if (!audioActive_) return;
    mixApps.setIfChanged(apps);
    // Reads mixApps, so the new list has to be set before this.
    MixSettings live = withLiveMixNames(settings().mix);
    if (live != settings().mix) {
        AudioSettings next = settings();
        next.mix = std::move(live);
        setSettings(std::move(next));
    }
}

MixSettings AudioModel::withLiveMixNames(MixSettings mix) const {
    for (const auto& app : mixApps.get()) {
        auto it = mix.apps().find(app.id);
        if (it == mix.apps().end() || it->second.name == app.name) continue;
        // A copy, because set changes the very entry the iterator points to. Apps without a stored
        // adjustment were passed over above and gain none here.
        const MixSettings::Adjustment a = it->second;
        mix.set(app.id, a.volume, a.muted, app.name);
    }
    return mix;
}

void AudioModel::mergePluginStatus(PluginTarget from, const std::map<support::UUID, PluginStatus>& report) {
    // The report replaces every entry of its own chain's slots: a slot its rack no longer
    // names has no unit there, whatever it showed before.
    std::set<support::UUID> ids, own;
    for (const auto& s : settings().mic.plugins) ids.insert(s.id);
    for (const auto& s : settings().eq.plugins) ids.insert(s.id);
    for (const auto& s : plugins(from)) own.insert(s.id);
    std::map<support::UUID, PluginStatus> merged;
    // With microphone slots A and B and output slot C, a microphone report naming only A keeps C's
    // entry, drops B's and renews A's. Entries whose slot is in neither chain disappear too.
    for (const auto& [id, status] : pluginStatus.get())
        if (ids.contains(id) && !own.contains(id)) merged.insert_or_assign(id, status);
    for (const auto& [id, status] : report) merged.insert_or_assign(id, status);
    pluginStatus.setIfChanged(std::move(merged));
}

// ---- devices ----

std::vector<AudioDeviceInfo> AudioModel::inputDevices() const {
    std::vector<AudioDeviceInfo> list;
    // The app's own virtual microphone is left out, so it cannot be offered as its own source.
    for (const auto& d : devices.get())
        if (d.inputChannels > 0 && d.uid != QuendalMic::uid) list.push_back(d);
    return sortedByName(std::move(list), false);
}

std::vector<AudioDeviceInfo> AudioModel::outputDevices() const {
    std::vector<AudioDeviceInfo> list;
    // Virtual and aggregate devices are left out; of the rest, Bluetooth ones are listed first.
    for (const auto& d : devices.get())
        if (d.outputChannels > 0 && d.transport != AudioTransport::virtualDevice &&
            d.transport != AudioTransport::aggregate)
            list.push_back(d);
    return sortedByName(std::move(list), true);
}

bool AudioModel::micLoaded() const {
    // Looks for the device in the last published list, not for the installed driver, so the answer
    // can differ from driverInstalled until a read catches up.
    return std::ranges::any_of(devices.get(), [](const AudioDeviceInfo& d) { return d.uid == QuendalMic::uid; });
}

std::optional<std::string> AudioModel::pinnedUID() const {
    const auto& list = settings().inputPin.preferredUIDs;
    if (list.empty()) return std::nullopt;
    // The first preferred uid is the user's choice. updatePin puts the app's own microphone ahead
    // of it only in a copy, so that one does not show up here.
    return list.front();
}

std::optional<std::string> AudioModel::eqDeviceUID() const {
    if (settings().eq.targetUID) return settings().eq.targetUID;
    // Without a chosen target the equalizer follows the default output, which is empty until a
    // device read has supplied one.
    return defaultOutputUID.get();
}

EQProfile AudioModel::eqProfile() const {
    if (auto uid = eqDeviceUID()) return settings().eq.profile(*uid);
    return settings().eq.defaultProfile;
}

void AudioModel::setEQProfile(const EQProfile& profile) {
    AudioSettings next = settings();
    auto uid = eqDeviceUID();
    // Only a device that already has a profile gets its own changed. Otherwise the default profile
    // changes, and no new entry is made for the device.
    if (uid && next.eq.profiles.contains(*uid)) next.eq.profiles[*uid] = profile;
    else next.eq.defaultProfile = profile;
    setSettings(std::move(next));
}

void AudioModel::startDevices() {
    // Already observing: a second call neither reads nor registers again.
    if (cancelObserve_) return;
    refreshDevices();
    if (!system_) return;
    // The notification may come on another thread, so the refresh is posted to the main queue.
    cancelObserve_ = system_->observe([weak = weak_from_this()] {
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->refreshDevices();
        });
    });
}

void AudioModel::refreshDevices() { runtime::spawn(runtime::mainQueue(), readDevices()); }

namespace {
struct DeviceSnapshot {
    std::vector<AudioDeviceInfo> devices;
    std::optional<std::string> input, output;
};

// A free coroutine taking everything by value: its parameters live in the coroutine's frame across
// the suspension, where a member coroutine would hold a bare this that may dangle.
runtime::Task<void> readAndPublish(std::weak_ptr<AudioModel> weak, std::shared_ptr<AudioSystem> system,
                                   std::shared_ptr<runtime::Executor> queue, std::uint64_t number,
                                   std::function<void(AudioModel&, std::uint64_t, DeviceSnapshot)> publish) {
    auto start = [system, queue](std::function<void(DeviceSnapshot)> resume) {
        // The system is queried on the read queue, so a slow answer does not block the main queue.
        // Without a system the snapshot stays empty.
        queue->post([system, resume = std::move(resume)] {
            DeviceSnapshot read;
            if (system) {
                read.devices = system->devices();
                read.input = system->defaultInputUID();
                read.output = system->defaultOutputUID();
            }
            resume(std::move(read));
        });
    };
    auto awaiter = runtime::awaitCallback<DeviceSnapshot>(start);
    DeviceSnapshot read = co_await awaiter;
    // Locked only after the read, which therefore does not keep the model alive.
    if (auto self = weak.lock()) publish(*self, number, std::move(read));
}

runtime::Task<void> runOnQueue(std::shared_ptr<runtime::Executor> queue, std::function<void()> work) {
    // No queue means nothing to do: the task completes without running the work.
    if (!queue) co_return;
    auto start = [queue, work = std::move(work)](std::function<void()> resume) {
        queue->post([work, resume = std::move(resume)] {
            work();
            // Resumes after the work, so whoever awaits the task continues once it is done.
            resume();
        });
    };
    auto awaiter = runtime::awaitCallback<void>(start);
    co_await awaiter;
}
} // namespace

runtime::Task<void> AudioModel::readDevices() {
    // This method is not itself a coroutine, so the number is taken at the call and not when the
    // task first runs: numbers follow the order of requests.
    const std::uint64_t number = ++readsStarted_;
    return readAndPublish(weak_from_this(), system_, deviceReads_, number,
                          [](AudioModel& m, std::uint64_t n, DeviceSnapshot read) {
                              // Reads may finish out of order: a read older than one already
                              // published would put a stale list back.
                              if (n < m.newestPublished_) return;
                              // If reads 1 and 2 are under way and 2 finishes first, this becomes
                              // 2 and read 1 is dropped when it arrives.
                              m.newestPublished_ = n;
                              m.devices.set(read.devices);
                              m.defaultInputUID.set(read.input);
                              m.defaultOutputUID.set(read.output);
                              AudioSettings next = m.settings();
                              // Names are added or updated but not removed here, so a device that
                              // was unplugged can still be shown by name.
                              for (const auto& d : read.devices) next.knownNames[d.uid] = d.name;
                              if (next != m.settings()) m.setSettings(std::move(next));
                          });
}

void AudioModel::updatePin() {
    if (!engines_.pinner) return;
    if (!audioActive_ && !micActive_) {
        engines_.pinner->stop();
        pinStatus.set(std::nullopt);
        return;
    }
    InputPinPolicy policy = settings().inputPin;
    // While the microphone chain runs, the app's own device goes ahead of the user's choice, so
    // [A] becomes [own device, A], and the pin is switched on even if the user left it off. Only
    // the copy changes. Before the chain reports running, the user's policy holds.
    if (micActive_ && settings().mic.enabled && micState.get().kind == MicControl::State::Case::running) {
        policy.preferredUIDs.insert(policy.preferredUIDs.begin(), std::string(QuendalMic::uid));
        policy.enabled = true;
    }
    engines_.pinner->start(policy);
}

void AudioModel::setPinned(const std::optional<std::string>& uid) {
    AudioSettings next = settings();
    // The list ends up with one uid or none; whether pinning is enabled stays as it was.
    next.inputPin.preferredUIDs.clear();
    if (uid) next.inputPin.preferredUIDs.push_back(*uid);
    setSettings(std::move(next));
}

KeepAliveSettings AudioModel::keepAliveSettings(const std::string& uid) const {
    if (auto it = settings().keepAlive.find(uid); it != settings().keepAlive.end()) return it->second;
    // Starting values for a device that was never configured. They are returned switched off and
    // not stored.
    KeepAliveSettings s;
    s.enabled = false;
    s.levelDB = -60;
    s.frequencyHz = 40;
    s.pulseEverySeconds = 0;
    s.burstSeconds = 0.5;
    return s;
}

std::string AudioModel::name(const std::string& uid) const {
    if (auto it = settings().knownNames.find(uid); it != settings().knownNames.end()) return it->second;
    return std::string(unknownDeviceName);
}

void AudioModel::enableMic(bool on) {
    if (on && !settings().mic.sourceUID) {
        // Picks a source when none is set: the pinned device, else the first USB input by name,
        // else the first input of all. Without inputs the source stays unset, and the next
        // enabling tries again.
        std::optional<std::string> choice = pinnedUID();
        const auto inputs = inputDevices();
        if (!choice)
            for (const auto& d : inputs)
                if (d.transport == AudioTransport::usb) {
                    choice = d.uid;
                    break;
                }
        if (!choice && !inputs.empty()) choice = inputs.front().uid;
        AudioSettings next = settings();
        next.mic.sourceUID = choice;
        setSettings(std::move(next));
    }
    // Read afresh so that the source stored above is included. The source goes in first, so the
    // chain is not enabled before it has one.
    AudioSettings next = settings();
    next.mic.enabled = on;
    setSettings(std::move(next));
    if (on && micActive_ && permissionStatus(Permission::microphone) == PermissionStatus::notDetermined)
        onMain([](AudioModel& m) {
            quendalkit::PermissionRequester::request(Permission::microphone, m.permissions_);
            // The apply made by setSettings found no grant and left the microphone stopped, so it
            // is repeated once the grant is there.
            if (m.permissionStatus(Permission::microphone) == PermissionStatus::granted) m.applySettings();
        });
}

runtime::Task<void> AudioModel::stopForPermissionReset(Permission permission) {
    std::function<void()> stop;
    if (permission == Permission::microphone && engines_.mic) stop = [e = engines_.mic] { e->stop(); };
    else if (permission == Permission::systemAudio && engines_.output) stop = [e = engines_.output] { e->stop(); };
    // With no such engine, the task still passes through the control queue with empty work and
    // completes after the jobs queued before it.
    if (!stop) stop = [] {};
    // The stop takes its turn behind applies already posted, so none of those can start the engine
    // again after it. For other permissions the queue is null and the task ends at once.
    return runOnQueue(permission == Permission::microphone || permission == Permission::systemAudio ? engineControl_
                                                                                                    : nullptr,
                      std::move(stop));
}

// ---- plugin slots ----

std::shared_ptr<PluginRack> AudioModel::rack(PluginTarget target) const {
    // Null when the engine is absent, so callers check before using the rack.
    if (target == PluginTarget::mic) return engines_.mic ? engines_.mic->rack() : nullptr;
    return engines_.output ? engines_.output->rack() : nullptr;
}

std::vector<PluginSlot> AudioModel::plugins(PluginTarget target) const {
    return target == PluginTarget::mic ? settings().mic.plugins : settings().eq.plugins;
}

void AudioModel::setPlugins(PluginTarget target, std::vector<PluginSlot> slots) {
    AudioSettings next = settings();
    if (target == PluginTarget::mic) next.mic.plugins = std::move(slots);
    else next.eq.plugins = std::move(slots);
    setSettings(std::move(next));
}

void AudioModel::addPlugin(const PluginInfo& info, PluginTarget target) {
    // Has to come before the list is read: edits made in live effects go into the settings first,
    // and the copy below then carries them along.
    syncPluginStates();
    auto list = plugins(target);
    list.push_back(info.makeSlot());
    setPlugins(target, std::move(list));
}

void AudioModel::removePlugin(const support::UUID& id, PluginTarget target) {
    auto list = plugins(target);
    // An unknown id leaves the list equal, and setSettings then stops without a save.
    std::erase_if(list, [&](const PluginSlot& s) { return s.id == id; });
    setPlugins(target, std::move(list));
}

void AudioModel::movePlugin(const support::UUID& id, PluginTarget target, int offset) {
    auto list = plugins(target);
    auto it = std::ranges::find_if(list, [&](const PluginSlot& s) { return s.id == id; });
    if (it == list.end()) return;
    // Signed, so that moving the first slot up gives -1 and is refused below. In a list of three,
    // slot 2 with offset 1 gives 3 and is refused too.
    const long i = it - list.begin();
    const long j = i + offset;
    if (j < 0 || j >= static_cast<long>(list.size())) return;
    // Exchanges the two slots; with an offset beyond 1, those in between keep their places.
    std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
    setPlugins(target, std::move(list));
}

void AudioModel::setPluginEnabled(const support::UUID& id, PluginTarget target, bool enabled) {
    auto list = plugins(target);
    auto it = std::ranges::find_if(list, [&](const PluginSlot& s) { return s.id == id; });
    if (it == list.end()) return;
    it->enabled = enabled;
    setPlugins(target, std::move(list));
}

void AudioModel::setPluginInProcess(const support::UUID& id, PluginTarget target, bool inProcess) {
    auto list = plugins(target);
    auto it = std::ranges::find_if(list, [&](const PluginSlot& s) { return s.id == id; });
    if (it == list.end()) return;
    it->inProcess = inProcess;
    setPlugins(target, std::move(list));
}

void AudioModel::syncPluginStates() {
    for (PluginTarget target : {PluginTarget::mic, PluginTarget::output})
        if (auto r = rack(target)) takeCapturedStates(target, r->captureLive());
}

void AudioModel::takeCapturedStates(PluginTarget target, const CapturedPluginStates& captured) {
    auto list = plugins(target);
    bool changed = false;
    for (auto& slot : list) {
        auto it = captured.find(slot.id);
        if (it == captured.end()) continue;
        // Only over the state it was made over: a slot that holds another one since (a recipe
        // just applied, a backup put back) keeps it, and its rack puts it into the unit next.
        if (slot.state != it->second.given || slot.state == it->second.state) continue;
        // A capture that was given S0 and returns S1 turns a slot holding S0 into S1. A slot that
        // has moved on to S2 keeps it, and one already at S1 counts as unchanged.
        slot.state = it->second.state;
        changed = true;
    }
    // All slots go in as one settings change, and none is made when no state differed.
    if (changed) setPlugins(target, std::move(list));
}

void AudioModel::openPluginEditor(const support::UUID& id, PluginTarget target) {
    auto r = rack(target);
    if (!r) return;
    // The callback brings the edited state into the settings. It goes through the main queue
    // because settings are changed there, and does nothing once the model is gone.
    r->openEditor(id, [weak = weak_from_this()] {
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->syncPluginStates();
        });
    });
}

void AudioModel::closePluginEditors() {
    for (PluginTarget t : {PluginTarget::mic, PluginTarget::output})
        if (auto r = rack(t)) r->closeEditors();
}

void AudioModel::setEditorHost(std::shared_ptr<audiocore::PluginEditorHost> host) {
    // Both racks share the one host. An engine that is absent is passed over.
    for (PluginTarget t : {PluginTarget::mic, PluginTarget::output})
        if (auto r = rack(t)) r->setEditorHost(host);
}

// ---- the driver ----

void AudioModel::installDriver() {
    installMessage.set(DriverInstaller::install(driver_));
    // Asked again instead of inferred from the install's result, so a failed attempt does not show
    // as installed.
    driverInstalled.set(DriverInstaller::isInstalled(driver_));
    refreshDevices();
}

void AudioModel::uninstallDriver() {
    installMessage.set(DriverInstaller::uninstall(driver_));
    driverInstalled.set(DriverInstaller::isInstalled(driver_));
    // The device list is read again so that micLoaded can follow the change.
    refreshDevices();
}

} // namespace audioapp
