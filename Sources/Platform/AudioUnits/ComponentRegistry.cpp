/*
 * Keeps a list of components behind one mutex, finds them by their codes, and makes instances
 * whose answers reach a callback at once or wait in a queue. instantiate() searches under the
 * lock, makes the unit without it, then either calls back or stores a closure that answerHeld()
 * later takes out and runs. Makers and callbacks run with the lock released, so they may call into
 * the registry again.
 */
#include "Platform/AudioUnits/ComponentRegistry.h"

#include "Platform/AudioUnits/DemoEffects.h"

#include <tuple>

namespace platform::audiounits {

void ComponentRegistry::add(Component component) {
    std::lock_guard g(lock_);
    components_.push_back(std::move(component));
}

std::vector<Component> ComponentRegistry::components(const ComponentDescription& m) const {
    std::lock_guard g(lock_);
    std::vector<Component> out;
    for (const auto& c : components_) {
        const auto& d = c.description;
        if ((m.type == 0 || m.type == d.type) && (m.subtype == 0 || m.subtype == d.subtype) &&
            (m.manufacturer == 0 || m.manufacturer == d.manufacturer)) {
            out.push_back(c);
        }
    }
    return out;
}

void ComponentRegistry::instantiate(
    const ComponentDescription& d, bool inProcess,
    const std::function<void(std::shared_ptr<AudioUnit>, std::optional<PlatformError>)>& done) const {
    std::function<std::pair<std::shared_ptr<AudioUnit>, std::optional<PlatformError>>(bool)> make;
    bool holding = false;
    {
        std::lock_guard g(lock_);
        // Read once with the search, so a holdAnswers() call that lands while the unit is being
        // made does not change how this answer is given.
        holding = holding_;
        for (const auto& c : components_) {
            if (c.description.type == d.type && c.description.subtype == d.subtype &&
                c.description.manufacturer == d.manufacturer) {
                // Copied so that it can run after the lock is gone; an empty maker afterwards
                // means that no codes matched.
                make = c.make;
                break;
            }
        }
    }
    std::shared_ptr<AudioUnit> unit;
    std::optional<PlatformError> error;
    if (!make) error = PlatformError{"NSOSStatusErrorDomain", -3000, "no such component"};
    else std::tie(unit, error) = make(inProcess);
    if (!holding) {
        done(std::move(unit), std::move(error));
        return;
    }
    std::lock_guard g(lock_);
    held_.push_back([done, unit = std::move(unit), error = std::move(error)]() mutable {
        done(std::move(unit), std::move(error));
    });
}

void ComponentRegistry::holdAnswers(bool hold) {
    std::lock_guard g(lock_);
    holding_ = hold;
}

std::size_t ComponentRegistry::heldAnswers() const {
    std::lock_guard g(lock_);
    return held_.size();
}

bool ComponentRegistry::answerHeld(std::size_t index) {
    Answer answer;
    {
        std::lock_guard g(lock_);
        if (index >= held_.size()) return false;
        answer = std::move(held_[index]);
        // Later answers move down by one, so an index is good only until the next removal.
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    answer();
    return true;
}

std::shared_ptr<ComponentRegistry> ComponentRegistry::demo() {
    auto r = std::make_shared<ComponentRegistry>();
    for (auto& c : demo::components()) r->add(std::move(c));
    return r;
}

} // namespace platform::audiounits
