#pragma once
// The gear scan of this Mac: the model and system version, the screens with their pixel size
// and whether they answer display control, the audio devices (less the app's own, virtual and
// aggregate ones) and the Logitech devices. It reads what the shell's models already know;
// only when the input controller knows no Logitech device are the HID++ interfaces asked for
// their names. Main queue only.

#include "AudioCore/AudioDeviceInfo.h"
#include "DisplayCore/DisplayIdentity.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/MacServices.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "QuendalKit/Onboarding/GearScan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::system {
class SystemInfo;
}
namespace platform::hid {
class HIDService;
}

namespace onboarding {

class GearScanner {
  public:
    using Reach = displayapp::AppModel::Reach;

    // What one scan reads.
    struct Inputs {
        const platform::system::SystemInfo* system = nullptr; // required
        std::vector<displaycore::DisplayDescriptor> displays; // online, in the registry's order
        std::map<std::string, Reach> reach;                   // by display key
        // A display's current width and height in pixels; none: the simulated Mac's displays.
        std::function<std::pair<std::int64_t, std::int64_t>(std::uint32_t displayID)> pixelSize;
        std::vector<audiocore::AudioDeviceInfo> audio;
        std::vector<std::string> logitechNames; // the input controller's devices, in order
        // The product names of the Logitech HID++ interfaces, asked only when no device is
        // known (required).
        std::function<std::vector<std::string>()> discoverLogitech;
    };

    static quendalkit::GearScan scan(const Inputs& inputs);
    // Over the shell's display model, audio model and input controller, and `mac`'s system
    // and HID devices.
    static quendalkit::GearScan current(const MacServices& mac, const OnboardingShell& shell);

    // The hardware model identifier ("hw.model"), or "Mac" when the system has none.
    static std::string model(const platform::system::SystemInfo& system);
    // The product name of each Logitech HID++ interface found now; the channels are released.
    static std::vector<std::string> discoveredLogitechNames(platform::hid::HIDService& hid);
};

} // namespace onboarding
