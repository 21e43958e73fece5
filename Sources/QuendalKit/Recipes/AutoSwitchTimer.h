#pragma once
// The gear timer of automatic switching: every 4.0 s it reads the connected gear and,
// when the gear differs from what it saw last, lets the recipe store decide whether to
// switch to the recipe that fits it (or to ask first). Between changes it leaves the
// store alone, so a recipe the user picked by hand, or a question answered "stay",
// stands until gear is plugged in or taken away.

#include "QuendalKit/Recipes/Recipe.h"
#include "Runtime/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace runtime {
class Executor;
}

namespace quendalkit {

class RecipeStore;

class AutoSwitchTimer {
  public:
    static constexpr runtime::Duration kInterval = runtime::seconds(4.0);
    using GearSource = std::function<std::vector<DeviceSignature>()>;

    // `store` must outlive the timer (the store lives for the whole run).
    AutoSwitchTimer(RecipeStore& store, GearSource gear);
    ~AutoSwitchTimer(); // stops the timer
    AutoSwitchTimer(const AutoSwitchTimer&) = delete;
    AutoSwitchTimer& operator=(const AutoSwitchTimer&) = delete;

    // Starts ticking every 4.0 s on `queue` (the main queue in the application); the
    // first look is 4.0 s from now. Starting a running timer restarts it.
    void start(runtime::Executor& queue);
    void stop();
    bool isRunning() const;

    // One look at the gear. The store considers switching only when the set of
    // connected gear (by identity: kind and key, as matching uses) differs from the
    // last look, or on the first look. Returns the store's decision, or absent when
    // nothing changed. While the store is replacing settings or capturing, the look is
    // put off to the next tick.
    std::optional<AutoSwitchDecision> tick();

    // While the gate answers false, every look is put off; the first look after it opens
    // compares with the last look that reached the store. None: always open.
    void setGate(std::function<bool()> gate);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quendalkit
