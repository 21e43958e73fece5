#pragma once
// The platform's audio engine in real-time manual rendering mode: an input node fed by a
// provider, a chain of effect nodes, and a render call that pulls one block through them.
// Building the graph and starting happen on a control thread; render() runs on the IO thread
// and neither allocates nor waits.

#include "Platform/AudioUnits/AudioUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::audiounits {

enum class RenderStatus { success, error, insufficientDataFromInputNode, cannotDoInCurrentContext };

// Hands the engine `frames` frames of input: two non-interleaved channels.
using InputProvider = bool (*)(void* context, std::uint32_t frames, const float** left, const float** right);

class RenderEngine {
  public:
    RenderEngine() = default;
    ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // A format the engine can render: 32-bit float, 2 channels, non-interleaved, at the rate;
    // none for a rate that is not a positive finite number.
    static std::optional<StreamFormat> stereoFormat(double rate);

    std::optional<PlatformError> enableManualRendering(const StreamFormat& format, std::uint32_t maxFrames);
    void setInputProvider(InputProvider provider, void* context);
    // Attaches a unit's node (a node is attached to one engine at a time).
    std::optional<PlatformError> attach(const std::shared_ptr<AudioUnit>& unit);
    void detach(const std::shared_ptr<AudioUnit>& unit);
    bool isAttached(const AudioUnit& unit) const { return unit.attachedEngine() == this; }
    // Connects input → units in order → main mixer, each with the engine's format.
    std::optional<PlatformError> connectChain(const std::vector<std::shared_ptr<AudioUnit>>& units);
    std::optional<PlatformError> start();
    void stop();
    bool isRunning() const { return running_; }

    // Renders `frames` frames (at most the maximum) into the two output channels.
    RenderStatus render(std::uint32_t frames, float* outLeft, float* outRight) noexcept;
    // Resets every node of the chain (render thread; never waits or allocates).
    void reset() noexcept;

  private:
    std::optional<StreamFormat> format_;
    std::uint32_t maxFrames_ = 0;
    InputProvider provider_ = nullptr;
    void* context_ = nullptr;
    std::vector<std::shared_ptr<AudioUnit>> attached_;
    std::vector<AudioUnit*> chain_;
    bool running_ = false;
};

} // namespace platform::audiounits
