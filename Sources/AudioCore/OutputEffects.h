#pragma once
// The effects stage of the system-output chain, as the chain and the engine use it: the
// effect rack (PluginRack) renders through it; tests and benchmarks may put any other stage in
// its place.

#include "AudioCore/PluginSlot.h"

#include <cstddef>
#include <vector>

namespace audiocore {

class OutputEffects {
  public:
    virtual ~OutputEffects() = default;
    // Real-time: renders a stereo block in place, or leaves it untouched. Never waits or allocates.
    virtual void process(float* left, float* right, std::size_t frames) noexcept = 0;
    // Real-time: clears what the stage keeps between blocks. Never waits or allocates.
    virtual void reset() noexcept {}
    // Control side: the effects to run, in order, at this rate (an empty list unloads all).
    virtual void apply(std::vector<PluginSlot> slots, double sampleRate) = 0;
    // Control side: the same effects as the last apply; each takes its slot's state where it is
    // not in line with it (a stage without states has nothing to do).
    virtual void applyStates(std::vector<PluginSlot>) {}
};

} // namespace audiocore
