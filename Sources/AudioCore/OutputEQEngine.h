#pragma once
// The system-output engine: while enabled it hears every app through process taps, mixes the
// apps at their stored levels, equalizes, runs the effects and the stereo dynamics and plays the
// result on the real output device through a private aggregate device (one TapChain). Around
// the chain it keeps the settings handed in, watches the output devices, their rate and the
// running audio processes, reconciles the chain with what should play (in place when it can,
// by a faded rebuild with mute holds when it must), meters the output, proves the recording
// grant from sound actually heard, and reports its state through callbacks.
//
// All work runs on the serial work queue "gg.varn.quendal.eq" and every callback is called
// there. apply(), restartCapture() and stop() may be called from any thread; stop() runs the
// turn-off in the queue's serial section on the caller's thread, so it returns with the engine
// off. Called from the work queue itself it asserts in debug builds and turns off in place,
// never waiting for itself.

#include "AudioCore/AudioSystem.h"
#include "AudioCore/MixApps.h"
#include "AudioCore/MixProcessMonitor.h"
#include "AudioCore/MixerTransitions.h"
#include "AudioCore/OutputEQReports.h"
#include "AudioCore/OutputEQSettings.h"
#include "AudioCore/OutputEffects.h"
#include "AudioCore/TapChain.h"
#include "Runtime/Executor.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::system {
class SystemInfo;
}

namespace audiocore {

class PluginRack;

class OutputEQEngine : public std::enable_shared_from_this<OutputEQEngine> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.eq";

    using State = OutputEQState;
    using Callbacks = OutputEQCallbacks;

    // Nothing starts until apply() with enabled settings. The chain renders through the
    // engine's effect rack `rack` (required). `os` (required) is the Mac's system, whose version
    // says whether process taps can be made.
    static std::shared_ptr<OutputEQEngine> make(std::shared_ptr<AudioSystem> system,
                                                std::shared_ptr<platform::audio::AudioHardware> hardware,
                                                std::shared_ptr<platform::workspace::Workspace> workspace,
                                                std::shared_ptr<const platform::system::SystemInfo> os,
                                                std::shared_ptr<PluginRack> rack);
    // The same with another effects stage in the rack's place (tests, benchmarks); no rack().
    static std::shared_ptr<OutputEQEngine> withEffects(std::shared_ptr<AudioSystem> system,
                                                       std::shared_ptr<platform::audio::AudioHardware> hardware,
                                                       std::shared_ptr<platform::workspace::Workspace> workspace,
                                                       std::shared_ptr<const platform::system::SystemInfo> os,
                                                       std::shared_ptr<OutputEffects> effects);
    ~OutputEQEngine();

    // Set before the first apply().
    void setCallbacks(Callbacks callbacks);

    void apply(const OutputEQSettings& settings, const MixSettings& mix);
    void restartCapture();
    void stop();
    // The engine's effect rack (none when made withEffects()).
    const std::shared_ptr<PluginRack>& rack() const { return pluginRack_; }

    static double sampleRate(std::uint32_t device, platform::audio::AudioHardware& hw);

    // ---- for tests and the application's diagnostics (work queue, or after runUntilIdle) ----
    const TapChain* chain() const { return chain_.get(); }
    TapChain* chain() { return chain_.get(); }
    std::size_t holdCount() const { return holds_.size(); }
    std::uint64_t reconcileCount() const { return reconciles_; }
    std::uint64_t buildCount() const { return builds_; }
    const std::optional<MixerFallback>& fallback() const { return fallback_; }
    bool isFading() const { return fadeDeadline_.has_value(); }
    OutputEQSettings settings() const;
    // The hold device's wait for its first IO (500 ms; tests shorten it).
    void setHoldTimeout(std::chrono::milliseconds t) { holdTimeout_ = t; }
    const std::shared_ptr<runtime::Executor>& workQueue() const { return work_; }

  private:
    struct Tag {};

  public:
    OutputEQEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<platform::audio::AudioHardware> hardware,
                   std::shared_ptr<platform::workspace::Workspace> workspace,
                   std::shared_ptr<const platform::system::SystemInfo> os, std::shared_ptr<OutputEffects> effects);

  private:
    struct Meter;
    using Clock = std::uint64_t; // uptime in nanoseconds

    template <class F> void onWork(F&& f);
    template <class F> runtime::CancelHandle onWorkAfter(runtime::Duration d, F&& f);
    Clock now() const;

    void settingsStep();
    // The settings and the mix as last applied, read together under the lock.
    std::pair<OutputEQSettings, MixSettings> settingsSnapshot() const;
    void observeIfNeeded();
    void observeProcessesIfNeeded();
    void protectNewProcesses(const OutputEQSettings& settings, const MixSettings& mix);
    void outputChanged();
    void scheduleReconcile();
    void observeRate(std::optional<std::uint32_t> device);
    void reportFailures(const std::set<std::string>& failed);
    void teardown(const std::string& reason, bool keepRack, const std::optional<MixerTrace>& trace);
    void turnOff(const std::string& reason);
    void reconcile(bool startTimedOut);
    // The values of one reconcile run with a usable output: what should play there, and how.
    struct Run;
    // Why the chain is rebuilt; none when nothing calls for it.
    std::optional<std::string> rebuildReason(const Run& run, bool retry) const;
    // Gains, equalizer, dynamics and effects of the running chain brought up to date.
    void updateInPlace(const Run& run);
    // Mutes the apps with their own levels for the gap; true when the running chain already plays
    // each of them at its level and is kept instead of rebuilt.
    bool holdBeforeRebuild(const Run& run);
    // Stops the running chain and builds the new one: normally, as the safe fallback, or not at all.
    void rebuild(const Run& run, const std::string& why);
    bool fadeBeforeRebuild(TapChain& chain);
    bool hold(const MixTapPlan& plan, const std::string& uid, const MixerTrace& trace);
    void checkHolds(bool rendering);
    void releaseHolds();
    void startMeter();
    void meterTick(const std::shared_ptr<Meter>& meter);
    void report(const State& s);
    void applyEffects(const std::vector<PluginSlot>& slots, double rate);
    std::optional<AudioDeviceInfo> outputDevice(const std::optional<std::string>& uid);
    std::expected<std::unique_ptr<TapChain>, TapChainBuildError>
    buildChain(const std::string& uid, bool verified, const MixTapPlan& plan, const MixSettings& mix,
               const OutputEQSettings& settings, double rate, const MixerTrace& trace, const std::string& reason,
               bool startSilent, float sharedGain);

    std::shared_ptr<AudioSystem> system_;
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::shared_ptr<const platform::system::SystemInfo> os_;
    mutable std::mutex lock_; // settings_, mix_, cancel_
    OutputEQSettings settings_;
    std::unique_ptr<TapChain> chain_;
    std::shared_ptr<OutputEffects> rack_;
    std::shared_ptr<PluginRack> pluginRack_;
    double rackRate_ = 48000;
    CancelAction cancel_;
    std::shared_ptr<Meter> meter_;
    std::shared_ptr<runtime::Executor> work_;
    std::recursive_mutex section_; // the work queue's serial section
    MixSettings mix_;
    std::shared_ptr<MixProcessMonitor> processMonitor_;
    std::vector<MixApp> liveApps_;
    std::optional<MixerRoute> attemptedRoute_;
    std::optional<OutputEQSettings> appliedSettings_;
    std::optional<MixerFallback> fallback_;
    std::optional<MixerFallback> attemptedFallback_;
    std::set<std::string> failedApps_;
    std::set<std::string> failedWhilePlaying_;
    bool restartRequested_ = false;
    runtime::CancelHandle pendingReconcile_;
    std::optional<Clock> fadeDeadline_;
    runtime::CancelHandle fadeCheck_;
    std::optional<std::uint32_t> rateDevice_;
    std::optional<platform::audio::ListenerID> rateListenerID_;
    std::vector<std::unique_ptr<MuteHold>> holds_;
    std::map<std::string, std::set<std::uint32_t>> heldProcesses_;
    std::map<std::string, std::set<std::uint32_t>> rejectedHolds_;
    std::optional<MixerHoldWindow> holdWindow_;
    runtime::CancelHandle holdTimeoutCheck_;
    std::optional<Clock> gapStart_;
    std::optional<Clock> readyDeadline_;
    std::optional<MixerTrace> currentTrace_;
    Callbacks callbacks_;
    std::chrono::milliseconds holdTimeout_{500};
    std::uint64_t reconciles_ = 0;
    std::uint64_t builds_ = 0;
};

} // namespace audiocore
