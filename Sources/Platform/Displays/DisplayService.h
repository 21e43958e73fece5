#pragma once
// The display service as the engines see it: reconfiguration callbacks (before and after every
// change of the display topology, per affected display), the system's sleep and wake notices,
// the list of screens, and full-screen overlays (a borderless window above all others, as the
// patches of a camera match need).

#include "Platform/Displays/Light.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::displays {

// I/O-kit style result codes handed back by the simulated services.
namespace ioreturn {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t error = static_cast<std::int32_t>(0xE00002BCu);    // general error
inline constexpr std::int32_t noDevice = static_cast<std::int32_t>(0xE00002C0u); // device gone
inline constexpr std::int32_t badArgument = static_cast<std::int32_t>(0xE00002C2u);
inline constexpr std::int32_t timeout = static_cast<std::int32_t>(0xE00002D6u);
inline constexpr std::int32_t notResponding = static_cast<std::int32_t>(0xE00002EDu);
} // namespace ioreturn

// Flags of a reconfiguration callback.
namespace change {
inline constexpr std::uint32_t beginConfiguration = 1u << 0;
inline constexpr std::uint32_t moved = 1u << 1;
inline constexpr std::uint32_t setMain = 1u << 2;
inline constexpr std::uint32_t setMode = 1u << 3;
inline constexpr std::uint32_t added = 1u << 4;
inline constexpr std::uint32_t removed = 1u << 5;
inline constexpr std::uint32_t enabled = 1u << 8;
inline constexpr std::uint32_t disabled = 1u << 9;
inline constexpr std::uint32_t mirror = 1u << 10;
inline constexpr std::uint32_t unmirror = 1u << 11;
inline constexpr std::uint32_t desktopShapeChanged = 1u << 12;
} // namespace change

enum class PowerEvent { willSleep, didWake };

struct ScreenInfo {
    std::uint32_t displayID = 0;
    std::string name;
    bool builtIn = false;
    bool asleep = false;
    std::optional<EncodedRGB> overlay; // what a full-screen overlay shows, if one is up
    bool operator==(const ScreenInfo&) const = default;
};

class DisplayService {
  public:
    using ReconfigurationCallback = void (*)(std::uint32_t display, std::uint32_t flags, void* context);

    virtual ~DisplayService() = default;

    // Registers a callback; the same callback and context twice count once. Callbacks run on the
    // thread that changes the topology, possibly several at once for different changes.
    virtual std::int32_t registerReconfigurationCallback(ReconfigurationCallback callback, void* context) = 0;
    // Removes it and returns once no call of it is running any more.
    virtual std::int32_t removeReconfigurationCallback(ReconfigurationCallback callback, void* context) = 0;

    // Sleep and wake notices, delivered on the main queue until the subscription is dropped.
    [[nodiscard]] virtual runtime::Subscription addPowerObserver(PowerEvent event, std::function<void()> fn) = 0;

    // The online screens in the platform's order.
    virtual std::vector<ScreenInfo> screens() const = 0;
    // Covers the screen with one colour (absent: removes the overlay). Unknown displays are ignored.
    virtual void setOverlay(std::uint32_t display, std::optional<EncodedRGB> colour) = 0;
};

} // namespace platform::displays
