// Runs the effects of one audio chain. The owner hands it the chain's slots and sample rate
// with apply(); the rack loads each effect (in or out of process, as the slot asks), keeps a
// status per slot and builds a rendering session of the enabled, usable effects in slot order.
// The chain's real-time callback calls process(), which renders a stereo block through the
// session in place, or leaves it untouched while the rack is busy or has no session.
//
// All loading, rebuilding and state capture runs on the rack's queue
// ("gg.varn.quendal.pluginrack"); the synchronous calls (captureStates, the editor's look-up)
// run as part of that queue's serial section on the caller's thread. A replaced session is
// always released on the queue: a rebuild waits for a render that took the session just before
// it was removed, so the real-time thread never frees one.
//
// Edits made in an effect's editor live in the unit until the owner captures them. Each unit
// remembers the slot state it is in line with (restored into it, or captured from it), and one
// rule holds for every apply: a unit takes its slot's state unless it is in line with it
// already, so an edit not yet captured survives an apply of the state it was made over, and
// any other state replaces it. A capture hands the owner each live state with the state it was
// made over, and the unit is in line with it from then on: what the owner does not take goes
// at the next apply of another state. So that no unload throws an edit away, apply() reads the
// live state of every unit it drops first: the owner hears of it (setOnCapture), the slot's
// next load starts from it when the slot comes back with the state it was made over, and the
// next capture hands it over once more, for the last time.
#pragma once

#include "AudioCore/PluginSlot.h"
#include "AudioCore/UnfairLock.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace runtime {
class Executor;
}
namespace platform::audiounits {
class ComponentRegistry;
class AudioUnit;
} // namespace platform::audiounits

namespace audiocore {

class RackSession;
class PluginEditorHost;

class PluginRack : public std::enable_shared_from_this<PluginRack> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.pluginrack";
    using Statuses = std::map<support::UUID, PluginStatus>;
    using StatusHandler = std::function<void(const Statuses&)>;
    using CapturedState = CapturedPluginState;
    using CapturedStates = CapturedPluginStates;
    using CaptureHandler = std::function<void(const CapturedStates&)>;

    // A rack over the given component registry (required).
    static std::shared_ptr<PluginRack> make(std::shared_ptr<platform::audiounits::ComponentRegistry> registry);
    ~PluginRack();

    // True when no session renders. Waits for the lock.
    bool isEmpty() const;
    // Lock-free: whether a session is installed right now (the real-time side's question).
    bool hasSession() const { return hasSession_.load(std::memory_order_acquire); }
    Statuses status() const;
    // Called on the rack's queue with the whole status map after each change.
    void setOnStatus(StatusHandler handler);

    // Queues loading and rebuilding for these slots at this rate and returns at once. A rate
    // that is not a positive finite number counts as 48000.
    void apply(std::vector<PluginSlot> slots, double sampleRate);
    // apply() with no slots at the current rate.
    void clear();

    // Real-time: renders the block in place through the session, in chunks of at most 4096
    // frames; leaves it unchanged when the rack is busy or has no session. Never waits or
    // allocates.
    void process(float* left, float* right, std::size_t frames) noexcept;
    // Real-time: resets the effects of the current session, under the same rule as process().
    void reset() noexcept;

    // Brings each loaded unit in line with its slot's state under apply()'s rule, without
    // loading, dropping or rebuilding anything: for an owner whose list is otherwise the one it
    // applied last. Queued like apply().
    void applyStates(std::vector<PluginSlot> slots);

    // The full state of every loaded effect that has one, as a binary property list, by slot
    // id; each becomes the state its unit is in line with. Runs in the queue's serial section.
    std::map<support::UUID, support::Data> captureStates();
    // The same, each with the slot state it was made over, and with the edits of units dropped
    // since that no load has taken (handed over once).
    CapturedStates captureLive();
    // How many captures have run (either kind). An owner told of a dropped unit's edit skips
    // the report when a capture ran since: that capture handed the edit over already, against
    // the settings of its own time.
    std::uint64_t captures() const { return captures_.load(); }
    // Called on the rack's queue with the live states of the units an apply dropped, where
    // they hold an edit (an owner saves them into its slots).
    void setOnCapture(CaptureHandler handler);

    // ---- editor windows (main thread) ----
    // Where editor windows are opened; without a host no editor opens.
    void setEditorHost(std::shared_ptr<PluginEditorHost> host);
    // Shows the slot's editor window: brings an open one forward, else opens one for the
    // loaded unit (nothing when the slot has no loaded unit). `onClose` runs when that window
    // closes, by the user or because the rack dropped the unit.
    void openEditor(const support::UUID& slot, std::function<void()> onClose);
    // Slot ids with an open editor window (main thread).
    std::vector<support::UUID> openEditors() const;
    // Closes every editor window now, each calling its `onClose` (main thread). The owner calls
    // it before it lets the rack go at quit: the rack may end on its own queue, where no window
    // may be closed.
    void closeEditors();

    // For tests and tools: the loaded unit of a slot, looked up in the queue's serial section.
    std::shared_ptr<platform::audiounits::AudioUnit> unit(const support::UUID& slot);
    // The slot ids the installed session runs, in order (empty without a session).
    std::vector<support::UUID> sessionOrder() const;
    // Sessions built so far (each rebuild makes a new one).
    std::uint64_t sessionsBuilt() const { return sessionsBuilt_.load(); }

  private:
    struct Tag {};

  public:
    PluginRack(Tag, std::shared_ptr<platform::audiounits::ComponentRegistry> registry);

  private:
    struct Hosted;
    struct Windows;

    // A slot to load: with the state to restore (its own, or an edit carried over), and the
    // slot's own state, which the unit is in line with.
    struct Load {
        PluginSlot slot;
        std::optional<support::Data> inLine;
    };

    template <class F> void onQueue(F&& work);
    void runApply(std::vector<PluginSlot> slots, double rate);
    void bringInLine(Hosted& unit, const PluginSlot& slot);
    CapturedStates captureLoaded();
    void loaded(const Load& load, std::optional<support::Data> own,
                std::shared_ptr<platform::audiounits::AudioUnit> unit, int errorCode, std::uint64_t generation,
                std::shared_ptr<int> pending);
    void rebuild();
    void publish();
    void setStatus(const support::UUID& id, PluginStatus status);
    void retire(std::shared_ptr<RackSession> session);
    void install(std::shared_ptr<RackSession> session);
    void closeEditor(const support::UUID& slot);

    std::shared_ptr<platform::audiounits::ComponentRegistry> registry_;

    // Real-time hand-over of the session.
    mutable UnfairLock lock_;
    std::shared_ptr<RackSession> session_; // under lock_
    std::atomic<bool> hasSession_{false};
    std::atomic<int> rendering_{0}; // renders in flight that hold the session's raw pointer

    mutable std::mutex statusLock_;
    Statuses statuses_;
    StatusHandler onStatus_;   // under statusLock_
    CaptureHandler onCapture_; // under statusLock_

    // The queue and its serial section (the queue's own work and the synchronous calls).
    std::shared_ptr<runtime::Executor> queue_;
    std::recursive_mutex section_;
    std::map<support::UUID, std::shared_ptr<Hosted>> hosted_; // in the section
    std::vector<PluginSlot> desired_;                         // in the section
    double rate_ = 48000;                                     // in the section
    std::uint64_t generation_ = 0;                            // in the section
    // Edits of dropped units by slot id, with the state each was made over: the slot's next
    // load takes one when the slot comes back with that state and forgets it otherwise; the
    // next capture hands it over.
    CapturedStates retained_; // in the section
    std::atomic<std::uint64_t> sessionsBuilt_{0};
    std::atomic<std::uint64_t> captures_{0};

    std::unique_ptr<Windows> windows_; // main thread only
};

} // namespace audiocore
