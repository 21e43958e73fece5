#include "Platform/AudioUnits/ComponentRegistry.h"

#include "Platform/AudioUnits/DemoEffects.h"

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
    {
        std::lock_guard g(lock_);
        for (const auto& c : components_) {
            if (c.description.type == d.type && c.description.subtype == d.subtype &&
                c.description.manufacturer == d.manufacturer) {
                make = c.make;
                break;
            }
        }
    }
    if (!make) {
        done(nullptr, PlatformError{"NSOSStatusErrorDomain", -3000, "no such component"});
        return;
    }
    auto [unit, error] = make(inProcess);
    done(std::move(unit), std::move(error));
}

std::shared_ptr<ComponentRegistry> ComponentRegistry::demo() {
    auto r = std::make_shared<ComponentRegistry>();
    for (auto& c : demo::components()) r->add(std::move(c));
    return r;
}

} // namespace platform::audiounits
