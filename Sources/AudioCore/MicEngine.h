// Owns the microphone chain: takes settings, watches the device list, builds, updates and
// tears the chain down on its queue ("gg.varn.quendal.mic"), reports a state and the levels.
//
// The queue's work and the synchronous stop() run in one serial section, so stop() may be
// called from any thread, the engine's own queue included, and returns when the chain is
// down. Queued work and the device observation hold the engine weakly.
#pragma once

#include "AudioCore/AggregateDevices.h"
#include "AudioCore/AudioSystem.h"
#include "AudioCore/MicChain.h"
#include "AudioCore/MicSettings.h"
#include "Runtime/Executor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::audiounits {
class ComponentRegistry;
}

namespace audiocore {

class PluginRack;

class MicEngine : public std::enable_shared_from_this<MicEngine> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.mic";

    struct State {
        enum class Case { running, failed, off, driverMissing, sourceMissing };
        Case kind = Case::off;
        std::string text; // running: the source's name; failed: the sentence

        static State running(std::string source) { return {Case::running, std::move(source)}; }
        static State failed(std::string message) { return {Case::failed, std::move(message)}; }
        static State off() { return {Case::off, {}}; }
        static State driverMissing() { return {Case::driverMissing, {}}; }
        static State sourceMissing() { return {Case::sourceMissing, {}}; }
        bool operator==(const State&) const = default;
    };
    using StateHandler = std::function<void(const State&)>;
    using LevelsHandler = std::function<void(float input, float output)>;

    // Over an audio system and the hardware under it (required); the chain's aggregate is made
    // by `aggregates` (by default bridged over that hardware), effects come from `registry`
    // (required).
    static std::shared_ptr<MicEngine> make(std::shared_ptr<AudioSystem> system,
                                           std::shared_ptr<platform::audio::AudioHardware> hardware,
                                           std::shared_ptr<AggregateDevices> aggregates,
                                           std::shared_ptr<platform::audiounits::ComponentRegistry> registry);
    ~MicEngine();

    const std::shared_ptr<PluginRack>& rack() const { return rack_; }
    // The queue its chain changes, teardown and meter run on.
    const std::shared_ptr<runtime::Executor>& workQueue() const { return work_; }
    // Set before use; called on the engine's queue.
    void setOnState(StateHandler handler);
    void setOnLevels(LevelsHandler handler);

    // Stores the settings, starts watching devices when enabled, queues a reconcile.
    void apply(const MicSettings& settings);
    // Ends the observation, marks the settings off, tears the chain down and reports off,
    // before it returns.
    void stop();

    // For tests and tools: whether a chain runs, and its aggregate.
    bool hasChain();
    std::optional<platform::audio::ObjectID> chainAggregate();

  private:
    struct Tag {};

  public:
    MicEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<platform::audio::AudioHardware> hardware,
              std::shared_ptr<AggregateDevices> aggregates, std::shared_ptr<PluginRack> rack);

  private:
    void queueReconcile();
    void reconcile();
    void teardown();
    void report(const State& state);
    void meterTick();

    std::shared_ptr<AudioSystem> system_;
    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    std::shared_ptr<AggregateDevices> aggregates_;
    std::mutex lock_; // settings_, cancel_, handlers
    MicSettings settings_;
    CancelAction cancel_;
    StateHandler onState_;
    LevelsHandler onLevels_;
    std::shared_ptr<PluginRack> rack_;
    std::recursive_mutex section_;           // the work queue's serial section
    std::unique_ptr<MicChain> chain_;        // in the section
    std::optional<std::string> chainSource_; // in the section
    runtime::CancelHandle meter_;            // in the section
    std::shared_ptr<runtime::Executor> work_;
};

} // namespace audiocore
