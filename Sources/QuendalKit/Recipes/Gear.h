#pragma once
// The gear connected right now, as device signatures: automatic switching, new recipes,
// starter plans, shared setups and the venue all match against this list. The shell reads its
// models' lists into GearSources and hands the result to what needs it.

#include "AudioCore/AudioDeviceInfo.h"
#include "DisplayCore/DisplayIdentity.h"
#include "QuendalKit/Recipes/Recipe.h"

#include <functional>
#include <string>
#include <vector>

namespace quendalkit {

// What the shell's shared models see connected: the audio model's devices, the display
// registry's displays and the input controller's Logitech devices (their names).
struct GearSources {
    std::vector<audiocore::AudioDeviceInfo> audioDevices;
    std::vector<displaycore::DisplayDescriptor> displays;
    std::vector<std::string> logitechNames;
    bool demoMode = false; // names with an apostrophe (someone's own gear) are left out
};

namespace Gear {

// Audio devices first (input before output for one device), then the external displays,
// then the Logitech devices; the first of signatures with the same id stays. The
// application's own aggregate devices and built-in, virtual and aggregate devices count
// as no gear, nor do built-in displays. Names lose the blanks at their ends (Unicode's too);
// a Logitech device's key is its name so trimmed.
std::vector<DeviceSignature> from(const GearSources& sources);

// A display's key: displaycore::displayKey (its non-empty EDID UUID, else vendor-model-serial).
std::string displayKey(const displaycore::DisplayDescriptor& display);

} // namespace Gear

} // namespace quendalkit
