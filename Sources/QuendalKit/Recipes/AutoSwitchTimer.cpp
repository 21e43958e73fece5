/*
 * Polls the connected gear and passes it to the recipe store when its set of identities changes.
 * The timer callback and the public tick both run State::tick, so they share one memory of the
 * last look.
 */
#include "QuendalKit/Recipes/AutoSwitchTimer.h"

#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/Executor.h"

#include <set>
#include <string>

namespace quendalkit {

struct AutoSwitchTimer::State {
    RecipeStore& store;
    GearSource gear;
    std::function<bool()> gate;
    std::optional<std::set<std::string>> seen; // identities at the last look that reached the store
    runtime::CancelHandle repeat;

    std::optional<AutoSwitchDecision> tick() {
        // A nested event loop may run the timer in the middle of the store's own work.
        if (store.isReplacingSettings() || store.isCapturing()) return std::nullopt;
        if (gate && !gate()) return std::nullopt;
        std::vector<DeviceSignature> connected = gear ? gear() : std::vector<DeviceSignature>{};
        std::set<std::string> identities;
        for (const auto& signature : connected) identities.insert(signature.id());
        // Sets ignore order and repeats, so the same devices listed in another order are no
        // change.
        if (seen && *seen == identities) return std::nullopt;
        // Recorded before the store is called, so a nested tick during its decision finds nothing
        // new.
        seen = std::move(identities);
        return store.considerAutoSwitch(connected);
    }
};

AutoSwitchTimer::AutoSwitchTimer(RecipeStore& store, GearSource gear)
    : state_(std::make_shared<State>(State{store, std::move(gear), {}, std::nullopt, {}})) {}

AutoSwitchTimer::~AutoSwitchTimer() { stop(); }

void AutoSwitchTimer::start(runtime::Executor& queue) {
    stop();
    // The state owns the repeat handle, so the callback holds it weakly; the lock keeps it alive
    // through one tick.
    state_->repeat = runtime::repeatEvery(queue, kInterval, [weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) (void)state->tick();
    });
}

void AutoSwitchTimer::stop() {
    state_->repeat.cancel();
    state_->repeat = {};
}

bool AutoSwitchTimer::isRunning() const { return state_->repeat && !state_->repeat.isCancelled(); }

std::optional<AutoSwitchDecision> AutoSwitchTimer::tick() { return state_->tick(); }

void AutoSwitchTimer::setGate(std::function<bool()> gate) { state_->gate = std::move(gate); }

} // namespace quendalkit
