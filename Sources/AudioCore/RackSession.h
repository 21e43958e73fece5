// One rendering graph of a plugin rack: the platform's engine in real-time manual rendering
// mode running a chain of effects on stereo blocks. Made and stopped on the rack's queue;
// process() runs on the real-time thread.
#pragma once

#include "Platform/AudioUnits/RenderEngine.h"
#include "Support/UUID.h"

#include <expected>
#include <memory>
#include <vector>

namespace audiocore {

class RackSession {
  public:
    static constexpr std::uint32_t maxFrames = 4096; // the engine's maximum and the chunk size

    struct Unit {
        support::UUID slot;
        std::shared_ptr<platform::audiounits::AudioUnit> unit;
    };

    // A started session running `units` in order at `rate`, or the platform's error.
    static std::expected<std::unique_ptr<RackSession>, platform::audiounits::PlatformError>
    make(const std::vector<Unit>& units, double rate);
    ~RackSession();

    double rate() const { return rate_; }
    const std::vector<support::UUID>& order() const { return order_; }

    // Real-time: renders in place in chunks of at most 4096 frames; a chunk whose rendering
    // does not succeed keeps its input.
    void process(float* left, float* right, std::size_t frames) noexcept;
    // Real-time: every effect starts afresh (after a block that went non-finite).
    void reset() noexcept { engine_->reset(); }
    // Stops the engine and detaches each given unit that is attached to it.
    void stop(const std::vector<std::shared_ptr<platform::audiounits::AudioUnit>>& detaching);

  private:
    RackSession() = default;
    static bool provide(void* self, std::uint32_t frames, const float** left, const float** right);

    std::unique_ptr<platform::audiounits::RenderEngine> engine_;
    double rate_ = 48000;
    std::vector<support::UUID> order_;
    std::vector<float> inL_, inR_, outL_, outR_;
};

} // namespace audiocore
