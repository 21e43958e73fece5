#pragma once
// The component manager of the simulated Mac: the installed effect components, matched by
// description, and their instantiation in or out of process. The demo registry holds a few
// working effects of our own and some that fail in the ways a host must survive.

#include "Platform/AudioUnits/AudioUnit.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audiounits {

struct Component {
    std::string name;
    std::string manufacturerName;
    ComponentDescription description;
    // Makes an instance; the flag says whether it loads in the host's own process. An empty
    // pointer with an error is a failed instantiation.
    std::function<std::pair<std::shared_ptr<AudioUnit>, std::optional<PlatformError>>(bool inProcess)> make;
};

class ComponentRegistry {
  public:
    ComponentRegistry() = default;

    void add(Component component);
    // Components whose codes match: a zero type, subtype or manufacturer matches any. In the
    // order they were added.
    std::vector<Component> components(const ComponentDescription& match) const;

    // Instantiates the first component with exactly these codes and answers `done` (on the
    // calling thread here; a host must accept an answer on any thread). No component:
    // no unit and an error of code -3000 (invalid component).
    void instantiate(const ComponentDescription& description, bool inProcess,
                     const std::function<void(std::shared_ptr<AudioUnit>, std::optional<PlatformError>)>& done) const;

    // A fault a test can choose: while held, every instantiation's answer waits (the unit is
    // made at once) until answerHeld() gives it, on the thread that calls that, in any order,
    // as an out-of-process load may answer late. Letting go answers none of those held.
    void holdAnswers(bool hold);
    std::size_t heldAnswers() const;
    // Gives the held answer at `index` (0 is the oldest still held); false when there is none.
    bool answerHeld(std::size_t index);

    // A new registry holding the demo desk's components (each simulated Mac makes its own).
    static std::shared_ptr<ComponentRegistry> demo();

  private:
    using Answer = std::function<void()>;
    mutable std::mutex lock_;
    std::vector<Component> components_;
    bool holding_ = false;
    mutable std::vector<Answer> held_;
};

// Codes of the demo components.
namespace demo {
inline constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t effectType = fourCC("aufx");
inline constexpr std::uint32_t musicEffectType = fourCC("aumf");
inline constexpr std::uint32_t tallow = fourCC("Tlow"); // Tallow Audio: the working effects
inline constexpr std::uint32_t brisk = fourCC("Brsk");  // Brisk Sound: effects that fail
inline constexpr std::uint32_t gain = fourCC("gain");
inline constexpr std::uint32_t band = fourCC("pbnd");
inline constexpr std::uint32_t delay = fourCC("dely");
inline constexpr std::uint32_t tremolo = fourCC("trem");
inline constexpr std::uint32_t monoOnly = fourCC("mono");
inline constexpr std::uint32_t fixedRate = fourCC("r441");
inline constexpr std::uint32_t wontStart = fourCC("stuk");
inline constexpr std::uint32_t inProcessOnly = fourCC("lgcy");
inline constexpr std::uint32_t outOfProcessOnly = fourCC("sbox");

// The parameter addresses of the working effects.
namespace gainParam {
inline constexpr std::uint32_t gainDB = 0;
}
namespace bandParam {
inline constexpr std::uint32_t frequency = 0, gainDB = 1, q = 2;
}
namespace delayParam {
inline constexpr std::uint32_t timeMs = 0, feedback = 1, mix = 2;
}
} // namespace demo

} // namespace platform::audiounits
