#pragma once
// The desk the app starts on and the tests share: built-in speakers and microphone, a USB
// headset, a display's HDMI audio and a Bluetooth headset.

#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

// ---- apps that play sound ----
// Each plays its own tone, so a recording of the output shows which app got through at which
// level. The browser's sound comes from a helper process the system launched for it (the
// browser is its responsible process); the system-sounds process belongs to no app.
struct DemoSoundApp {
    std::string bundleID;
    std::string name;
    std::string bundleURL;
    double toneHz = 0;
    double levelDB = 0;
    bool regularApp = true;                    // listed by the workspace as a Dock app
    std::optional<std::string> helperBundleID; // the sound comes from this helper
    bool playing = true;
};
inline constexpr std::string_view browserID = "com.wayfarer.browser";
inline constexpr std::string_view musicID = "com.tunebox.player";
inline constexpr std::string_view callID = "com.callio.meetings";
inline constexpr std::string_view systemSoundsBundleID = "com.apple.systemsoundserverd";
inline constexpr std::string_view quendalBundleID = "gg.varn.quendal";
std::vector<DemoSoundApp> deskSoundApps();

// The processes placed on a machine: pid and process object per app, in table order.
struct PlacedApp {
    DemoSoundApp app;
    int pid = 0;      // the app's own pid
    int soundPID = 0; // the pid of the process that plays (the helper's for the browser)
    ObjectID process = kUnknownObject;
};
struct PlacedApps {
    std::vector<PlacedApp> apps;
    int ownPID = 0;
    ObjectID ownProcess = kUnknownObject;
    const PlacedApp* find(std::string_view bundleID) const;
};

} // namespace platform::audio::demo

namespace platform::workspace {
class SimulatedWorkspace;
}

namespace platform::audio::demo {
// Launches the apps in the workspace (Quendal itself too, as the own process), gives each one
// playing a process object on the machine that plays its tone on the default output.
PlacedApps populateApps(SimulatedAudioHardware& hw, platform::workspace::SimulatedWorkspace& workspace);

} // namespace platform::audio::demo
