/*
 * Keeps one TapChain in step with the wanted settings, the output device and the running apps.
 * Settings, device, rate and process events end in reconcile(), mostly through a 50 ms debounce;
 * it then updates the chain in place, waits for a fade, or rebuilds. Levels that would be wrong
 * during such a gap are covered beforehand by mute holds, which go once the new chain is seen
 * rendering or their window expires. A meter polls the chain for its first render, failures and
 * levels, and can itself trigger reconcile(). The engine's state is guarded by section_, while
 * lock_ covers just the settings, the mix and the observer's cancel action.
 */
#include "AudioCore/OutputEQEngine.h"
#include "Support/Unicode.h"

#include "AudioCore/HAL.h"
#include "AudioCore/PluginRackEffects.h"
#include "Platform/System/SystemInfo.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <algorithm>
#include <cassert>

namespace audiocore {

namespace pa = platform::audio;

namespace {
// Nanoseconds in a millisecond, the unit of now(); a deadline of 1500 * kMs lies 1,500,000,000 ns
// ahead.
constexpr std::uint64_t kMs = 1'000'000;
constexpr const char* kVirtualSuffix = " is a virtual device (eqMac?). Pick a real output, or quit eqMac.";

std::set<std::string> idsOf(const MixTapPlan& plan) {
    std::set<std::string> s;
    for (auto& a : plan.apps) s.insert(a.id);
    return s;
}
} // namespace

// One polling run for one chain. Its address serves as its identity: callbacks compare it with
// meter_, so a tick left over from a replaced chain does nothing.
struct OutputEQEngine::Meter {
    runtime::CancelHandle first, repeat;
    // Counts the ticks that reach the level step; levels are reported on every 8th.
    int ticks = 0;
    // Keeps the idle log entry and state report to one per chain, although the readiness deadline
    // may be extended many times.
    bool idleNoted = false;
    void cancel() {
        first.cancel();
        repeat.cancel();
    }
};

// The rack is checked before anything is built on it. It is shared twice: the effects stage
// renders through it, and pluginRack_ hands it out through rack().
std::shared_ptr<OutputEQEngine> OutputEQEngine::make(std::shared_ptr<AudioSystem> system,
                                                     std::shared_ptr<pa::AudioHardware> hardware,
                                                     std::shared_ptr<platform::workspace::Workspace> workspace,
                                                     std::shared_ptr<const platform::system::SystemInfo> os,
                                                     std::shared_ptr<PluginRack> rack) {
    support::requireService(rack, "OutputEQEngine", "plugin rack");
    auto e = std::make_shared<OutputEQEngine>(Tag{}, std::move(system), std::move(hardware), std::move(workspace),
                                              std::move(os), std::make_shared<PluginRackEffects>(rack));
    e->pluginRack_ = std::move(rack);
    return e;
}

std::shared_ptr<OutputEQEngine> OutputEQEngine::withEffects(std::shared_ptr<AudioSystem> system,
                                                            std::shared_ptr<pa::AudioHardware> hardware,
                                                            std::shared_ptr<platform::workspace::Workspace> workspace,
                                                            std::shared_ptr<const platform::system::SystemInfo> os,
                                                            std::shared_ptr<OutputEffects> effects) {
    return std::make_shared<OutputEQEngine>(Tag{}, std::move(system), std::move(hardware), std::move(workspace),
                                            std::move(os), std::move(effects));
}

// Tag is private, so outside code has to go through the factories. That matters because
// weak_from_this() works only on an engine owned by a shared_ptr.
OutputEQEngine::OutputEQEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<pa::AudioHardware> hardware,
                               std::shared_ptr<platform::workspace::Workspace> workspace,
                               std::shared_ptr<const platform::system::SystemInfo> os,
                               std::shared_ptr<OutputEffects> effects)
    : system_(std::move(system)), hw_(std::move(hardware)), workspace_(std::move(workspace)),
      os_(support::requireService(std::move(os), "OutputEQEngine", "system")), rack_(std::move(effects)),
      work_(runtime::makeSerialQueue(std::string(queueLabel))) {}

// Jobs still queued hold weak pointers, so they find the engine gone and return without touching
// it.
OutputEQEngine::~OutputEQEngine() {
    // The owner stops the engine first; whatever is left goes here without callbacks.
    if (cancel_) cancel_();
    if (processMonitor_) processMonitor_->stop();
    if (meter_) meter_->cancel();
    pendingReconcile_.cancel();
    fadeCheck_.cancel();
    holdTimeoutCheck_.cancel();
    if (rateDevice_ && rateListenerID_)
        hw_->removePropertyListener(*rateDevice_, {pa::sel::nominalSampleRate, pa::scope::global, pa::element::main},
                                    *rateListenerID_);
    // The chain goes before the holds, as in turnOff(), so held processes stay held while the
    // chain is taken down.
    chain_.reset();
    holds_.clear();
}

void OutputEQEngine::setCallbacks(Callbacks callbacks) {
    // Callbacks are read under section_, so the set cannot be swapped in the middle of a running
    // job.
    std::lock_guard g(section_);
    callbacks_ = std::move(callbacks);
}

// Runs f on the work queue inside section_, which also keeps it apart from a stop() on another
// thread. The weak pointer keeps queued work from prolonging the engine's life. self is declared
// before the guard, so the mutex is unlocked before what may be the last reference is dropped.
template <class F> void OutputEQEngine::onWork(F&& f) {
    std::weak_ptr<OutputEQEngine> weak = weak_from_this();
    work_->post([weak, f = std::forward<F>(f)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard g(self->section_);
        f(*self);
    });
}

// Same contract as onWork(), after a delay. The handle must be kept if the job is to be cancelled.
template <class F> runtime::CancelHandle OutputEQEngine::onWorkAfter(runtime::Duration d, F&& f) {
    std::weak_ptr<OutputEQEngine> weak = weak_from_this();
    return work_->postAfter(d, [weak, f = std::forward<F>(f)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard g(self->section_);
        f(*self);
    });
}

OutputEQEngine::Clock OutputEQEngine::now() const { return runtime::clock().uptimeNanos(); }

OutputEQSettings OutputEQEngine::settings() const {
    std::lock_guard g(lock_);
    return settings_;
}

double OutputEQEngine::sampleRate(std::uint32_t device, pa::AudioHardware& hw) {
    return HAL::nominalSampleRate(device, hw);
}

// Calls out synchronously with section_ held by the caller; the mutex is recursive, so a callback
// may come back into the engine on the same thread.
void OutputEQEngine::report(const State& s) {
    if (callbacks_.onState) callbacks_.onState(s);
}

// ---- 1, 2: apply and the settings step ----

void OutputEQEngine::apply(const OutputEQSettings& settings, const MixSettings& mix) {
    {
        // Both values change under one lock, so settingsSnapshot() cannot pair new settings with
        // an old mix.
        std::lock_guard g(lock_);
        settings_ = settings;
        mix_ = mix;
    }
    // Observation begins with the first enabled settings and lasts until stop() or destruction.
    // Turning the equalizer off by settings leaves it running; its events then end in
    // scheduleReconcile(), which ignores them.
    if (settings.enabled) observeIfNeeded();
    onWork([](OutputEQEngine& e) { e.settingsStep(); });
}

std::pair<OutputEQSettings, MixSettings> OutputEQEngine::settingsSnapshot() const {
    // Copies are returned so that long steps such as a rebuild run without lock_, and apply() need
    // not wait for them.
    std::lock_guard g(lock_);
    return {settings_, mix_};
}

// Carries out the latest settings, not necessarily those of the apply() that queued it: after two
// quick calls both steps read the second pair.
void OutputEQEngine::settingsStep() {
    auto [settings, mix] = settingsSnapshot();
    if (!settings.enabled) {
        // With the equalizer disabled, reconcile() goes straight to turnOff(), without the
        // debounce.
        reconcile(false);
        return;
    }
    // Gains reach the running chain at once, so a level change is heard before the debounced
    // reconcile.
    if (chain_) chain_->updateGains(mix);
    protectNewProcesses(settings, mix);
    // Nothing has been attempted yet, so there is nothing to debounce. After a failed build
    // attemptedRoute_ is set, and the step goes on to the delayed path.
    if (!chain_ && !attemptedRoute_) {
        reconcile(false);
        return;
    }
    const auto& next = settings.targetUID;
    if (appliedSettings_) {
        const auto& old = appliedSettings_->targetUID;
        // True whenever the target differs from the applied one: none to "A", "A" to "B" or "A" to
        // none. outputChanged() places holds before it schedules; an unchanged target needs just
        // the schedule.
        if ((!next && old) || (next && old && *next != *old) || (next && !old)) outputChanged();
        else scheduleReconcile();
    } else {
        if (next) outputChanged();
        else scheduleReconcile();
    }
}

void OutputEQEngine::restartCapture() {
    onWork([](OutputEQEngine& e) {
        // A flag rather than an argument, because reconcile() may return early to wait for a fade.
        // It stays set until the rebuild, the turn-off or the decision to keep the running chain.
        e.restartRequested_ = true;
        e.reconcile(false);
    });
}

// ---- 3, 4: observation ----

void OutputEQEngine::observeIfNeeded() {
    // cancel_ is shared between the threads calling apply() and stop(), hence lock_. The observer
    // merely posts to the work queue, so it takes neither mutex on the notifying thread.
    std::lock_guard g(lock_);
    if (cancel_) return;
    std::weak_ptr<OutputEQEngine> weak = weak_from_this();
    cancel_ = system_->observe([weak] {
        if (auto self = weak.lock()) self->onWork([](OutputEQEngine& e) { e.outputChanged(); });
    });
}

void OutputEQEngine::observeProcessesIfNeeded() {
    // Where process taps are unsupported no monitor is made, and liveApps_ stays empty.
    if (processMonitor_ || !supportsProcessTaps(*os_)) return;
    std::weak_ptr<OutputEQEngine> weak = weak_from_this();
    processMonitor_ = MixProcessMonitor::make(
        work_,
        [weak](const std::vector<MixApp>& apps) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard g(self->section_);
            // Stored before the callback and the steps below, which work from liveApps_.
            self->liveApps_ = apps;
            if (self->callbacks_.onMixApps) self->callbacks_.onMixApps(apps);
            OutputEQSettings settings;
            MixSettings mix;
            {
                std::lock_guard l(self->lock_);
                settings = self->settings_;
                mix = self->mix_;
            }
            // Holds are placed now instead of after the 50 ms debounce, so a new process with a
            // stored level is not left uncovered meanwhile.
            self->protectNewProcesses(settings, mix);
            self->scheduleReconcile();
        },
        hw_, workspace_);
    // The monitor shares the engine's section. The callback above locks it again, which the
    // recursive mutex allows.
    processMonitor_->setSection(&section_);
    processMonitor_->refresh();
}

// ---- 5: protecting new processes ----

void OutputEQEngine::protectNewProcesses(const OutputEQSettings& settings, const MixSettings& mix) {
    // Without a proven grant, a chain and a route there is no mixing to protect.
    if (!settings.enabled || !settings.permissionVerified || !chain_ || !attemptedRoute_) return;
    // adjusted() narrows the live apps to those with a stored level.
    MixTapPlan plan = MixTapPlan(mix, liveApps_).adjusted(mix);
    const bool global = chain_->routing().kind == TapRouting::globalKind;
    // A scoped chain already covers some apps, so just the ones it leaves out remain in the plan.
    if (!global)
        plan = attemptedRoute_->unprotected(plan, chain_->routing().appIDs, fallback_ ? &*fallback_ : nullptr, mix);
    // A global chain goes on even with an empty plan once the mix stores any level, since its tap
    // scope must then change. hold() gets no processes in that case and creates nothing.
    if (plan.empty() && (!global || mix.apps().empty())) return;
    if (!gapStart_) gapStart_ = now();
    // A suspended mixer is not resumed in place. Both callers schedule a reconcile afterwards,
    // which sees the suspension and rebuilds.
    norvane_mixer_suspend(chain_->mixer());
    MixerTrace trace(currentTrace_ ? currentTrace_->device : "unknown", chain_->sampleRate(), mix);
    hold(plan, chain_->deviceUID(), trace);
}

// ---- 6: output change ----

std::optional<AudioDeviceInfo> OutputEQEngine::outputDevice(const std::optional<std::string>& uid) {
    // None stands for a missing uid, an absent device and a device without output alike;
    // reconcile() reports all three as no output device.
    if (!uid) return std::nullopt;
    for (auto& d : system_->devices())
        if (d.uid == *uid && d.hasOutput()) return d;
    return std::nullopt;
}

// Places holds on the new output right away, then leaves the actual switch to the debounced
// reconcile.
void OutputEQEngine::outputChanged() {
    bool enabled, verified;
    std::optional<std::string> target;
    MixSettings mix;
    {
        std::lock_guard g(lock_);
        enabled = settings_.enabled;
        target = settings_.targetUID;
        verified = settings_.permissionVerified;
        mix = mix_;
    }
    // Holds matter only for stored levels on a chain whose grant is proven; otherwise the change
    // is simply scheduled.
    if (enabled && verified && !mix.apps().empty() && attemptedRoute_ && chain_) {
        auto uid = target ? target : system_->defaultOutputUID();
        auto device = outputDevice(uid);
        if (uid && device && device->transport != AudioTransport::virtualDevice &&
            device->transport != AudioTransport::aggregate) {
            double rate = sampleRate(device->objectID, *hw_);
            // An event that leaves device and rate as attempted needs no hold. A move from 44100
            // to 48000 Hz on the same device gets holds, but the mixer keeps running so that
            // reconcile() can fade it.
            if (!(*uid == attemptedRoute_->uid && device->objectID == attemptedRoute_->deviceID &&
                  rate == attemptedRoute_->rate)) {
                MixTapPlan plan = MixTapPlan(mix, liveApps_).adjusted(mix);
                // Held under the new device's uid, because holds are tracked per output device.
                hold(plan, *uid, MixerTrace(device->name, rate, mix));
                if (*uid != chain_->deviceUID() && chain_->routing().kind == TapRouting::globalKind) {
                    if (!gapStart_) gapStart_ = now();
                    norvane_mixer_suspend(chain_->mixer());
                }
            }
        }
    }
    scheduleReconcile();
}

// ---- 7: debounce ----

void OutputEQEngine::scheduleReconcile() {
    // The first request fixes the time and later ones join it: requests at 0, 10 and 40 ms give
    // one reconcile at about 50 ms. Steady events therefore cannot postpone it forever.
    if (pendingReconcile_ && !pendingReconcile_.isCancelled()) return;
    {
        std::lock_guard g(lock_);
        if (!settings_.enabled) return;
    }
    pendingReconcile_ = onWorkAfter(runtime::milliseconds(50), [](OutputEQEngine& e) {
        // Emptied before the run, so a request made during reconcile() can schedule another one.
        e.pendingReconcile_ = {};
        e.reconcile(false);
    });
}

// ---- 8: sample-rate watch ----

void OutputEQEngine::observeRate(std::optional<std::uint32_t> device) {
    const pa::PropertyAddress address{pa::sel::nominalSampleRate, pa::scope::global, pa::element::main};
    // Each reconcile with a usable output calls this, so an unchanged device keeps its listener.
    if (device && rateDevice_ == device) return;
    if (rateDevice_ && rateListenerID_) hw_->removePropertyListener(*rateDevice_, address, *rateListenerID_);
    rateDevice_.reset();
    rateListenerID_.reset();
    if (!device) return;
    std::weak_ptr<OutputEQEngine> weak = weak_from_this();
    auto id = hw_->addPropertyListener(*device, address, work_, [weak](std::span<const pa::PropertyAddress>) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard g(self->section_);
        self->outputChanged();
    });
    // Remembered only on success. After a failed registration rateDevice_ stays empty, and the
    // next reconcile tries again.
    if (id) {
        rateDevice_ = device;
        rateListenerID_ = *id;
    }
}

// ---- 9, 10, 11, 12: stopping, turning off, teardown, failures ----

void OutputEQEngine::stop() {
    {
        std::lock_guard g(lock_);
        if (cancel_) {
            auto c = std::move(cancel_);
            // Emptied explicitly so that a later apply() can observe anew.
            cancel_ = nullptr;
            c();
        }
        // Cleared before waiting for section_: a job already running is undone by turnOff() below,
        // and one that runs later finds the engine disabled and builds nothing.
        settings_.enabled = false;
    }
    // The turn-off runs in the work queue's serial section. Called on the queue itself the
    // caller already holds the section: that is a caller's mistake, but it turns off in place
    // rather than waiting for itself.
    assert(!work_->isCurrent() && "OutputEQEngine::stop() called on its own work queue");
    // Waits for the job in progress, so the turn-off cannot interleave with a rebuild.
    std::lock_guard g(section_);
    turnOff("engine stopped");
}

// Ends the watchers first, then the chain, then the holds. The route and both fallback records are
// forgotten, so the next enable counts as an initial build and skips the debounce.
void OutputEQEngine::turnOff(const std::string& reason) {
    pendingReconcile_.cancel();
    pendingReconcile_ = {};
    observeRate(std::nullopt);
    if (processMonitor_) {
        processMonitor_->stop();
        processMonitor_.reset();
    }
    liveApps_.clear();
    if (callbacks_.onMixApps) callbacks_.onMixApps({});
    // gapStart_ and currentTrace_ are still needed here for the chain's stop log; they are cleared
    // further down.
    teardown(reason, false, currentTrace_);
    releaseHolds();
    attemptedRoute_.reset();
    fallback_.reset();
    attemptedFallback_.reset();
    restartRequested_ = false;
    gapStart_.reset();
    currentTrace_.reset();
    // liveApps_ is already empty, so this also leaves failedWhilePlaying_ empty.
    reportFailures({});
    report(State::off());
}

void OutputEQEngine::applyEffects(const std::vector<PluginSlot>& slots, double rate) {
    // Remembered so that a later unload can pass the rate last used.
    rackRate_ = rate;
    if (rack_) rack_->apply(slots, rate);
}

// Drops the chain and everything tied to it: fade, meter, readiness deadline and applied settings.
// Route, fallback, holds and gap start are left to the caller, because a rebuild still needs them.
void OutputEQEngine::teardown(const std::string& reason, bool keepRack, const std::optional<MixerTrace>& trace) {
    fadeCheck_.cancel();
    fadeCheck_ = {};
    fadeDeadline_.reset();
    if (meter_) meter_->cancel();
    // Besides stopping the timers, this tells a tick now on the stack that its chain is gone.
    meter_.reset();
    readyDeadline_.reset();
    if (chain_) chain_->stop(reason, trace, gapStart_);
    chain_.reset();
    appliedSettings_.reset();
    if (!keepRack) applyEffects({}, rackRate_);
}

void OutputEQEngine::reportFailures(const std::set<std::string>& failed) {
    // The callback hears of changes only, while the set below is recomputed on every call.
    if (failed != failedApps_) {
        failedApps_ = failed;
        if (callbacks_.onMixFailures) callbacks_.onMixFailures(failed);
    }
    // Apps that failed while already playing are not retried until they stop. Example: "a" fails
    // while playing and is listed; it pauses and updateInPlace() removes it; when it plays again,
    // reconcile() sees a reason to retry.
    failedWhilePlaying_.clear();
    for (auto& a : liveApps_)
        if (a.isPlaying && failed.count(a.id)) failedWhilePlaying_.insert(a.id);
}

// ---- mute holds ----

bool OutputEQEngine::hold(const MixTapPlan& plan, const std::string& uid, const MixerTrace& trace) {
    std::set<std::uint32_t> pids;
    for (auto& a : plan.apps) pids.insert(a.processes.begin(), a.processes.end());
    std::set<std::uint32_t> missing;
    auto& held = heldProcesses_[uid];
    for (auto p : pids)
        if (!held.count(p)) missing.insert(p);
    if (missing.empty()) return true;
    if (!supportsProcessTaps(*os_)) return false;
    std::vector<std::uint32_t> fresh;
    auto& rejected = rejectedHolds_[uid];
    // A process rejected on this device is not tried again until releaseHolds() clears the record,
    // so repeated events do not repeat a failing request.
    for (auto p : missing)
        if (!rejected.count(p)) fresh.push_back(p);
    if (fresh.empty()) return false;
    // One window spans all holds of a transition and starts with the first attempt; later holds do
    // not extend it.
    if (!holdWindow_) {
        holdWindow_ = MixerHoldWindow{now()};
        holdTimeoutCheck_ = onWorkAfter(runtime::milliseconds(1500), [](OutputEQEngine& e) { e.checkHolds(false); });
    }
    auto made = MuteHold::make(hw_, fresh, uid, holdTimeout_);
    if (made) {
        // Read before the hold is moved into holds_.
        const bool confirmed = (*made)->confirmed();
        holds_.push_back(std::move(*made));
        heldProcesses_[uid].insert(fresh.begin(), fresh.end());
        trace.log(confirmed ? "hold" : "hold unconfirmed", "mixer transition", TapRouting::scopedKind, gapStart_,
                  now());
    } else {
        // The request covers all fresh processes together, so its failure rejects the whole batch.
        rejectedHolds_[uid].insert(fresh.begin(), fresh.end());
        trace.log("hold failed", made.error().sentence(), TapRouting::scopedKind, gapStart_, now());
    }
    auto& after = heldProcesses_[uid];
    return std::all_of(missing.begin(), missing.end(), [&](std::uint32_t p) { return after.count(p) > 0; });
}

// rendering is true when a muted chain has been seen playing, and false from the window's timer.
// The window decides from that, the time and the enabled flag.
void OutputEQEngine::checkHolds(bool rendering) {
    if (!holdWindow_) return;
    bool enabled;
    {
        std::lock_guard g(lock_);
        enabled = settings_.enabled;
    }
    switch (holdWindow_->action(now(), enabled, rendering)) {
    case MixerHoldWindow::Action::wait: return;
    case MixerHoldWindow::Action::release: releaseHolds(); return;
    case MixerHoldWindow::Action::expire:
        if (currentTrace_)
            currentTrace_->log("hold expired", "no confirmed replacement", TapRouting::scopedKind, gapStart_, now());
        releaseHolds();
        return;
    }
}

// Rejections are forgotten too, giving those processes a new chance in the next transition.
void OutputEQEngine::releaseHolds() {
    holdTimeoutCheck_.cancel();
    holdTimeoutCheck_ = {};
    holds_.clear();
    heldProcesses_.clear();
    rejectedHolds_.clear();
    holdWindow_.reset();
}

// ---- the meter ----

void OutputEQEngine::startMeter() {
    auto meter = std::make_shared<Meter>();
    std::weak_ptr<Meter> weakMeter = meter;
    // The first tick comes after 10 ms to catch an early render; the 50 ms repetition starts from
    // within it.
    meter->first = onWorkAfter(runtime::milliseconds(10), [weakMeter](OutputEQEngine& e) {
        auto m = weakMeter.lock();
        if (!m || m != e.meter_) return;
        e.meterTick(m);
        if (m != e.meter_) return; // the tick rebuilt the chain
        std::weak_ptr<OutputEQEngine> weak = e.weak_from_this();
        m->repeat = runtime::repeatEvery(*e.work_, runtime::milliseconds(50), [weak, weakMeter] {
            auto self = weak.lock();
            auto m2 = weakMeter.lock();
            if (!self || !m2) return;
            // This timer does not go through onWorkAfter(), so it has to enter the section and
            // check the meter itself.
            std::lock_guard g(self->section_);
            if (m2 != self->meter_) return;
            self->meterTick(m2);
        });
    });
    // Set after the timer is armed, which is fine because the caller holds section_ and the first
    // tick must wait for it.
    meter_ = meter;
}

// One poll: layout failure first, then readiness until the first render is confirmed, then levels.
// Any reconcile() may replace the chain, so nothing may use mixer after it.
void OutputEQEngine::meterTick(const std::shared_ptr<Meter>& meter) {
    if (!chain_) return;
    NorvaneMixer* mixer = chain_->mixer();
    if (norvane_mixer_layout_failed(mixer)) {
        reconcile(false);
        return;
    }
    if (readyDeadline_) {
        MixSettings mix;
        {
            std::lock_guard g(lock_);
            mix = mix_;
        }
        const std::uint64_t first = norvane_mixer_first_render(mixer);
        // A suspended or fading mixer is about to be replaced, so its output does not count as a
        // confirmed start.
        const bool rendered = first != 0 && !norvane_mixer_is_suspended(mixer) && !fadeDeadline_;
        const bool expired = now() >= *readyDeadline_;
        // Silence counts as a fault only if an app with a stored level is playing.
        const bool wanted = std::any_of(liveApps_.begin(), liveApps_.end(),
                                        [&](const MixApp& a) { return a.isPlaying && mix.apps().count(a.id); });
        const std::string device = currentTrace_ ? currentTrace_->device : "unknown";
        if (rendered) {
            if (currentTrace_) currentTrace_->log("rendering", "first IO", chain_->routing().kind, gapStart_, first);
            gapStart_.reset();
            readyDeadline_.reset();
            // The replacement is now audible, so the mute holds may end.
            if (chain_->muted()) checkHolds(true);
            report(State::running(device, chain_->muted()));
        } else if (wanted && expired) {
            // The timeout flag skips the fade and steers rebuild() to the fallback or to giving
            // up.
            reconcile(true);
            return;
        } else if (expired) {
            // Nothing needs to play, so the wait is extended by another 1.5 s instead of being
            // treated as a failure.
            readyDeadline_ = now() + 1500 * kMs;
            if (!meter->idleNoted) {
                meter->idleNoted = true;
                if (currentTrace_)
                    currentTrace_->log("idle", "nothing to play yet", chain_->routing().kind, gapStart_, now());
                report(State::running(device, chain_->muted()));
            }
        }
    }
    // After the first tick the interval is 50 ms, so levels go out about every 400 ms.
    if (++meter->ticks % 8 == 0) {
        const float peak = norvane_mixer_take_peak(mixer);
        if (callbacks_.onLevel) callbacks_.onLevel(peak);
        if (callbacks_.onProcessedLevel) callbacks_.onProcessedLevel(norvane_mixer_take_output_peak(mixer));
        bool proven = false;
        {
            std::lock_guard g(lock_);
            // Any captured peak above 0.0003, roughly -70 dB relative to 1.0, shows that real
            // sound arrives and proves the grant.
            if (settings_.enabled && !settings_.permissionVerified && peak > 0.0003f) {
                settings_.permissionVerified = true;
                proven = true;
            }
        }
        // Called after lock_ is released, since a callback that calls apply() or settings() would
        // otherwise deadlock on it. The following reconcile() finds the route's verified flag
        // changed and rebuilds.
        if (proven) {
            if (callbacks_.onPermissionVerified) callbacks_.onPermissionVerified();
            reconcile(false);
        }
    }
}

// ---- reconciliation ----

std::expected<std::unique_ptr<TapChain>, TapChainBuildError>
OutputEQEngine::buildChain(const std::string& uid, bool verified, const MixTapPlan& plan, const MixSettings& mix,
                           const OutputEQSettings& settings, double rate, const MixerTrace& trace,
                           const std::string& reason, bool startSilent, float sharedGain) {
    // Counts attempts, including those that fail on the next check.
    ++builds_;
    if (!supportsProcessTaps(*os_))
        return std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::unsupportedOS));
    TapChain::Config c;
    c.hw = hw_;
    c.deviceUID = uid;
    // Until the grant is proven the chain runs unmuted and with an empty plan, listening for the
    // sound that proves it.
    c.muted = verified;
    c.plan = plan;
    c.mix = mix;
    c.trace = trace;
    c.reason = reason;
    c.gapStart = gapStart_;
    c.sampleRate = rate;
    c.effects = rack_;
    c.profile = settings.profile(uid);
    c.dynamics = settings.dynamics;
    c.sharedGain = sharedGain;
    c.startSilent = startSilent;
    c.ownPID = workspace_->ownPID();
    return TapChain::make(std::move(c));
}

// Returns true while the caller must wait. Each check re-enters reconcile(), which comes back here
// until the mixer is silent or 150 ms have passed; a fade finished after 20 ms is noticed at the
// third 8 ms check, about 24 ms in.
bool OutputEQEngine::fadeBeforeRebuild(TapChain& chain) {
    NorvaneMixer* mixer = chain.mixer();
    // A suspended or failed mixer has nothing to fade, so the rebuild may go ahead at once.
    if (norvane_mixer_is_suspended(mixer) || norvane_mixer_layout_failed(mixer)) return false;
    if (fadeDeadline_) {
        if (norvane_mixer_is_faded_out(mixer) || now() >= *fadeDeadline_) return false;
    } else {
        norvane_mixer_fade_out(mixer);
        fadeDeadline_ = now() + 150 * kMs;
    }
    // Other events can call reconcile() during the fade; one pending check is enough.
    if (fadeCheck_ && !fadeCheck_.isCancelled()) return true;
    fadeCheck_ = onWorkAfter(runtime::milliseconds(8), [](OutputEQEngine& e) {
        e.fadeCheck_ = {};
        e.reconcile(false);
    });
    return true;
}

// The values of one reconcile run with a usable output.
struct OutputEQEngine::Run {
    OutputEQSettings settings;
    MixSettings mix;
    MixTapPlan adjustedPlan; // the live apps that have a stored level
    MixerRoute route;        // what a build now is for; its plan is empty until the capture grant is proven
    MixerTrace trace;
    // The fallback for this run's plan, also compared with the last attempt to decide on a retry.
    MixerFallback candidate;
    // Read once, so that the reason and the build mode rest on the same answer.
    bool layoutFailed = false;
    bool startTimedOut = false;
};

// The single place that decides what happens to the chain; callers hold section_. It may return
// with work outstanding, and the fade check or a later event then runs it again from fresh values.
void OutputEQEngine::reconcile(bool startTimedOut) {
    ++reconciles_;
    // 1. snapshot and gate
    auto [settings, mix] = settingsSnapshot();
    if (!settings.enabled) {
        turnOff("equalizer disabled");
        return;
    }
    // Done before the plans are made, since they are built from liveApps_.
    observeProcessesIfNeeded();
    const MixTapPlan livePlan(mix, liveApps_);
    const MixTapPlan adjustedPlan = livePlan.adjusted(mix);
    const std::optional<std::string> uid = settings.targetUID ? settings.targetUID : system_->defaultOutputUID();
    const auto device = outputDevice(uid);

    // 2. no usable output
    if (!device || device->transport == AudioTransport::virtualDevice ||
        device->transport == AudioTransport::aggregate) {
        const std::string message =
            device ? support::unicode::isolated(device->name) + kVirtualSuffix : "No output device";
        observeRate(std::nullopt);
        // The old chain's muting ends with the teardown, so apps with stored levels are held on
        // its device first.
        if (chain_ && chain_->muted() && currentTrace_) hold(adjustedPlan, chain_->deviceUID(), *currentTrace_);
        if (!gapStart_ && chain_) gapStart_ = now();
        teardown(message, false, currentTrace_);
        // Forgetting the route makes a returning device an initial build.
        attemptedRoute_.reset();
        fallback_.reset();
        attemptedFallback_.reset();
        reportFailures(idsOf(adjustedPlan));
        report(State::unavailable(message));
        return;
    }

    // 3. values of the run
    observeRate(device->objectID);
    const double rate = sampleRate(device->objectID, *hw_);
    // Taken before settings is moved into run below.
    const bool verified = settings.permissionVerified;
    const MixTapPlan plan = verified ? livePlan : MixTapPlan();
    const MixerFallback candidate(plan, mix);
    bool retry = std::any_of(liveApps_.begin(), liveApps_.end(), [&](const MixApp& a) {
        return a.isPlaying && failedApps_.count(a.id) && !failedWhilePlaying_.count(a.id);
    });
    // Without a chain, or on the fallback, a changed candidate justifies a new attempt. An
    // unchanged one does not, which keeps a failing build from being repeated on every event.
    if ((!chain_ || fallback_) && (!attemptedFallback_ || !(*attemptedFallback_ == candidate))) retry = true;
    const Run run{std::move(settings),
                  mix,
                  adjustedPlan,
                  MixerRoute{*uid, device->objectID, rate, verified, !mix.apps().empty(), plan},
                  MixerTrace(device->name, rate, mix),
                  candidate,
                  chain_ && norvane_mixer_layout_failed(chain_->mixer()),
                  startTimedOut};

    // 4. reason; none and no rebuild under way (a fade, a suspended mixer): 5. in-place update
    const std::optional<std::string> reason =
        startTimedOut ? std::optional<std::string>("IO confirmation timed out") : rebuildReason(run, retry);
    // A faded or suspended mixer can only be replaced, so even without a reason it goes on to the
    // rebuild. With no chain after a failed build, the in-place branch just refreshes the failure
    // bookkeeping.
    if (!reason && !fadeDeadline_ && !(chain_ && norvane_mixer_is_suspended(chain_->mixer()))) {
        updateInPlace(run);
        return;
    }

    // 6. holds before a rebuild
    if (holdBeforeRebuild(run)) return;

    // 7. fade
    if (!startTimedOut && chain_ && fadeBeforeRebuild(*chain_)) return;

    rebuild(run, reason.value_or("resume mixer routing"));
}

// The first match wins. The route comparisons rely on the attemptedRoute_ check before them.
std::optional<std::string> OutputEQEngine::rebuildReason(const Run& run, bool retry) const {
    const MixerRoute& route = run.route;
    if (restartRequested_) return "capture restart";
    if (!attemptedRoute_) return "initial build";
    if (attemptedRoute_->uid != route.uid || attemptedRoute_->deviceID != route.deviceID) return "output changed";
    if (attemptedRoute_->rate != route.rate) return "sample rate changed";
    if (attemptedRoute_->verified != route.verified) return "capture permission verified";
    if (attemptedRoute_->scopedOnly != route.scopedOnly) return "output tap scope changed";
    if (!(attemptedRoute_->plan == route.plan)) return "audio processes changed";
    if (run.layoutFailed) return "IO layout failed";
    if (retry) return "retry mixer routing";
    return std::nullopt;
}

void OutputEQEngine::updateInPlace(const Run& run) {
    const OutputEQSettings& settings = run.settings;
    if (chain_ && appliedSettings_) {
        chain_->updateGains(run.mix);
        // Compared with what the chain last received, so unchanged parts are not sent again.
        const EQProfile& was = appliedSettings_->profile(run.route.uid);
        const EQProfile& is = settings.profile(run.route.uid);
        if (was.enabled != is.enabled || was.preampDB != is.preampDB || !(was.bands == is.bands))
            chain_->updateProfile(is);
        if (!(appliedSettings_->dynamics == settings.dynamics)) chain_->updateDynamics(settings.dynamics);
        if (!(appliedSettings_->plugins == settings.plugins)) applyEffects(settings.plugins, run.route.rate);
        else if (rack_) rack_->applyStates(settings.plugins);
        // Updated last, because the comparisons above need the old values.
        appliedSettings_ = settings;
        currentTrace_ = run.trace;
    }
    // Covers holds placed for a change that was undone before the debounce ran: the chain is still
    // playing, so they can go.
    if (chain_ && chain_->muted() && norvane_mixer_first_render(chain_->mixer()) != 0) checkHolds(true);
    std::set<std::string> playing;
    for (auto& a : liveApps_)
        if (a.isPlaying) playing.insert(a.id);
    std::erase_if(failedWhilePlaying_, [&](const std::string& id) { return !playing.count(id); });
}

bool OutputEQEngine::holdBeforeRebuild(const Run& run) {
    const MixerRoute& route = run.route;
    // An unproven run without a muted chain has no stored levels in force, so nothing needs
    // holding.
    if (!route.verified && !(chain_ && chain_->muted())) return false;
    const bool held = hold(run.adjustedPlan, route.uid, run.trace);
    // When holds cannot be had, a rebuild would expose the apps. A healthy chain on the same
    // device and rate that already covers every app is therefore kept.
    if (!held && chain_ && attemptedRoute_ && norvane_mixer_first_render(chain_->mixer()) != 0 && chain_->muted() &&
        chain_->deviceUID() == route.uid && attemptedRoute_->deviceID == route.deviceID &&
        chain_->sampleRate() == route.rate && !fadeDeadline_ && !norvane_mixer_is_suspended(chain_->mixer()) &&
        !norvane_mixer_layout_failed(chain_->mixer()) && !run.startTimedOut &&
        attemptedRoute_
            ->unprotected(run.adjustedPlan, chain_->routing().appIDs, fallback_ ? &*fallback_ : nullptr, run.mix)
            .empty()) {
        restartRequested_ = false;
        releaseHolds();
        // The set is unchanged, so no callback fires, but failedWhilePlaying_ is refreshed and the
        // same retry is not requested again at once.
        reportFailures(failedApps_);
        return true;
    }
    // On a device change, apps may fall back to the old output when its chain stops, so they are
    // held there as well.
    if (chain_ && chain_->muted() && chain_->deviceUID() != route.uid && currentTrace_)
        hold(run.adjustedPlan, chain_->deviceUID(), *currentTrace_);
    return false;
}

void OutputEQEngine::rebuild(const Run& run, const std::string& why) {
    const MixerRoute& route = run.route;
    const OutputEQSettings& settings = run.settings;
    const MixerFallback& candidate = run.candidate;
    const bool startTimedOut = run.startTimedOut;

    // 8. preparing the rebuild
    const bool fresh =
        !attemptedRoute_ || !(route == *attemptedRoute_) || restartRequested_ || (!run.layoutFailed && !startTimedOut);
    // If the fallback would hold the same apps as the normal plan, trying it after a failure gains
    // nothing.
    const bool sameAsFallback = route.plan.apps == candidate.separate.apps;
    enum class Mode { normal, fallback, giveUp } mode;
    // Example: a route's first chain times out, so fresh is false and the fallback is built; if
    // that times out too, fallback_ is set and the engine gives up. A changed route or a restart
    // request begins again with a normal build.
    if (!fallback_) mode = fresh ? Mode::normal : (sameAsFallback ? Mode::giveUp : Mode::fallback);
    else mode = fresh ? Mode::normal : Mode::giveUp;
    // Worked out before teardown(), which clears chain_ and appliedSettings_. Keeping the rack
    // avoids unloading and reloading the same plugins at the same rate.
    const bool keepRack = chain_ && chain_->sampleRate() == route.rate && appliedSettings_ &&
                          appliedSettings_->plugins == settings.plugins;
    const bool startSilent = chain_ || !run.adjustedPlan.empty();
    if (!gapStart_) gapStart_ = now();
    teardown(why, keepRack, currentTrace_);
    restartRequested_ = false;
    // Recorded before the outcome is known, so a failed route counts as attempted and is not
    // rebuilt without a new reason.
    attemptedRoute_ = route;
    fallback_.reset();
    attemptedFallback_ = candidate;
    currentTrace_ = run.trace;
    if (!keepRack) applyEffects(settings.plugins, route.rate);
    else if (rack_) rack_->applyStates(settings.plugins);

    // 9. building, by mode
    std::expected<std::unique_ptr<TapChain>, TapChainBuildError> built =
        std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::mixLayout));
    auto buildFallback = [&] {
        auto r = buildChain(route.uid, route.verified, candidate.separate, run.mix, settings, route.rate, run.trace,
                            "safe fallback after " + why, startSilent, candidate.sharedGain);
        // fallback_ is set only if the fallback really runs; later steps read it as the mode of
        // the current chain.
        if (r) fallback_ = candidate;
        return r;
    };
    switch (mode) {
    case Mode::normal:
        built = buildChain(route.uid, route.verified, route.plan, run.mix, settings, route.rate, run.trace, why,
                           startSilent, 1.0f);
        // A normal build that fails outright gets its fallback in the same run, without waiting
        // for another event.
        if (!built && !sameAsFallback) built = buildFallback();
        break;
    case Mode::fallback: built = buildFallback(); break;
    case Mode::giveUp:
        built = std::unexpected(TapChainBuildError::of(startTimedOut ? TapChainBuildError::Kind::noRender
                                                                     : TapChainBuildError::Kind::mixLayout));
        break;
    }

    if (built) {
        // 10. success
        std::set<std::string> failed = (*built)->routing().failedApps;
        // Stored levels are not applied before the grant is proven, so those apps are reported as
        // failed for now.
        if (!route.verified)
            for (auto& a : run.adjustedPlan.apps) failed.insert(a.id);
        // The fallback does not follow the full plan, so all apps of that plan are reported, which
        // also makes them eligible for a retry.
        if (fallback_)
            for (auto& a : route.plan.apps) failed.insert(a.id);
        chain_ = std::move(*built);
        appliedSettings_ = settings;
        reportFailures(failed);
        // The chain has 1.5 s to show its first render; meterTick() does the checking.
        readyDeadline_ = now() + 1500 * kMs;
        startMeter();
        return;
    }
    // 11. failure
    applyEffects({}, rackRate_);
    // With an unproven grant route.plan is empty, so the apps with stored levels are added from
    // adjustedPlan.
    std::set<std::string> failed = idsOf(route.plan);
    for (auto& a : run.adjustedPlan.apps) failed.insert(a.id);
    reportFailures(failed);
    report(State::failed(built.error().sentence()));
}

} // namespace audiocore
