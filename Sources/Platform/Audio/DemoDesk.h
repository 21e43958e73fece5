#pragma once
// The desk the app starts on and the tests share: built-in speakers and microphone, a USB
// headset, a display's HDMI audio and a Bluetooth headset.

#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::audio::demo {

inline constexpr std::string_view builtInSpeakersUID = "BuiltInSpeakerDevice";
inline constexpr std::string_view builtInMicrophoneUID = "BuiltInMicrophoneDevice";
inline constexpr std::string_view usbHeadsetUID = "USB:Corvel:HS-40:0100";
inline constexpr std::string_view hdmiDisplayUID = "HDMI:Strandvik 27Q:0";
inline constexpr std::string_view bluetoothHeadsetUID = "8C-2A-11-04-5E-90:output";

// The devices in the order they appear in the device list.
std::vector<DeviceSpec> deskDevices();

// What each microphone hears on the demo desk: a quiet room, a voice-like tone in the headset.
std::shared_ptr<Signal> deskSignal(std::string_view uid);

// Plugs in the desk, sets the built-in speakers and microphone as the defaults and gives every
// microphone its signal.
void populate(SimulatedAudioHardware& hw);
// With a root folder (the simulated Mac's), the desk also loads the audio plug-ins installed
// under it, after its own devices.
std::shared_ptr<SimulatedAudioHardware> makeDesk(Clocking clocking, const std::filesystem::path& root = {});

} // namespace platform::audio::demo
