/*
 * Passes the output chain's effect calls straight on to one shared PluginRack: blocks are rendered
 * in place on the calling thread, while slot lists are moved into the rack, which queues the work
 * on them.
 */
#pragma once
// The engine's effect rack as the output chain's effects stage.

#include "AudioCore/OutputEffects.h"
#include "AudioCore/PluginRack.h"

#include <memory>

namespace audiocore {

class PluginRackEffects final : public OutputEffects {
  public:
    // The rack must not be null, since the calls below dereference it without a check.
    explicit PluginRackEffects(std::shared_ptr<PluginRack> rack) : rack_(std::move(rack)) {}
    void process(float* left, float* right, std::size_t frames) noexcept override {
        rack_->process(left, right, frames);
    }
    void reset() noexcept override { rack_->reset(); }
    void apply(std::vector<PluginSlot> slots, double sampleRate) override {
        rack_->apply(std::move(slots), sampleRate);
    }
    void applyStates(std::vector<PluginSlot> slots) override { rack_->applyStates(std::move(slots)); }
    const std::shared_ptr<PluginRack>& rack() const { return rack_; }

  private:
    std::shared_ptr<PluginRack> rack_;
};

} // namespace audiocore
