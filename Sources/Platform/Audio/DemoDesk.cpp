/*
 * Builds the demo machine: device specs, the signals their inputs hear, and the apps that play
 * tones on it. makeDesk() creates the hardware and populate() adds the devices and picks the
 * defaults; a separate call to populateApps() places the apps as workspace processes with matching
 * audio process objects. The tables from deskDevices() and deskSoundApps() drive these steps, with
 * UIDs and bundle IDs as the keys that tie the parts together.
 */
#include "Platform/Audio/DemoDesk.h"

#include "Platform/Workspace/Workspace.h"

namespace platform::audio::demo {

std::vector<DeviceSpec> deskDevices() {
    std::vector<DeviceSpec> desk;

    DeviceSpec speakers =
        DeviceSpec::outputDevice(std::string(builtInSpeakersUID), "Built-in Speakers", transport::builtIn, 2);
    speakers.manufacturer = "Quendal Demo";
    speakers.modelUID = "Speakers:BuiltIn";
    desk.push_back(speakers);

    DeviceSpec mic =
        DeviceSpec::inputDevice(std::string(builtInMicrophoneUID), "Built-in Microphone", transport::builtIn, 1);
    mic.manufacturer = "Quendal Demo";
    mic.modelUID = "Microphone:BuiltIn";
    desk.push_back(mic);

    // One device with both directions, so it is filled in field by field: one input channel and
    // two output channels.
    DeviceSpec headset;
    headset.uid = std::string(usbHeadsetUID);
    headset.name = "Corvel HS-40 USB Headset";
    headset.manufacturer = "Corvel";
    headset.modelUID = "HS-40:0D8C:0014";
    headset.transport = transport::usb;
    headset.input = {StreamSpec{1}};
    headset.output = {StreamSpec{2}};
    desk.push_back(headset);

    DeviceSpec hdmi = DeviceSpec::outputDevice(std::string(hdmiDisplayUID), "Strandvik 27Q", transport::hdmi, 2);
    hdmi.manufacturer = "Strandvik";
    hdmi.availableRates = {32000, 44100, 48000};
    desk.push_back(hdmi);

    DeviceSpec bluetooth;
    bluetooth.uid = std::string(bluetoothHeadsetUID);
    bluetooth.name = "Pell Buds";
    bluetooth.manufacturer = "Pell";
    bluetooth.transport = transport::bluetooth;
    bluetooth.nominalRate = 24000;
    bluetooth.availableRates = {24000, 48000};
    bluetooth.input = {StreamSpec{1}};
    bluetooth.output = {StreamSpec{2}};
    desk.push_back(bluetooth);

    return desk;
}

std::shared_ptr<Signal> deskSignal(std::string_view uid) {
    if (uid == builtInMicrophoneUID) return noiseSignal(-62, 7);
    if (uid == usbHeadsetUID) return mixSignal({sineSignal(220, -24), sineSignal(660, -36), noiseSignal(-66, 11)});
    if (uid == bluetoothHeadsetUID) return mixSignal({sineSignal(300, -30), noiseSignal(-56, 13)});
    // The output-only devices and unknown UIDs get null, which populate() takes as nothing to set.
    return nullptr;
}

void populate(SimulatedAudioHardware& hw) {
    for (const auto& spec : deskDevices()) {
        ObjectID id = hw.addDevice(spec);
        // Dereferencing needs a UID in each spec, so a device added to deskDevices() must be given
        // one.
        if (auto signal = deskSignal(*spec.uid)) hw.setInputSignal(id, std::move(signal));
    }
    // The defaults are looked up by UID, so this has to come after the loop that adds the devices.
    hw.setDefaultDevice(Direction::output, hw.deviceID(builtInSpeakersUID));
    hw.setDefaultDevice(Direction::input, hw.deviceID(builtInMicrophoneUID));
}

std::shared_ptr<SimulatedAudioHardware> makeDesk(Clocking clocking, const std::filesystem::path& root) {
    auto hw = std::make_shared<SimulatedAudioHardware>(clocking);
    populate(*hw);
    // An empty root means no plug-ins. The folder is set before the reload, which loads from it.
    if (!root.empty()) {
        hw->setRootFolder(root);
        hw->reloadPlugIns();
    }
    return hw;
}

std::vector<DemoSoundApp> deskSoundApps() {
    return {
        {std::string(browserID), "Wayfarer", "/Applications/Wayfarer.app", 440, -12, true,
         std::string("com.wayfarer.browser.helper"), true},
        {std::string(musicID), "Tunebox", "/Applications/Tunebox.app", 1000, -12, true, std::nullopt, true},
        {std::string(callID), "Callio", "/Applications/Callio.app", 2500, -18, true, std::nullopt, true},
        {std::string(systemSoundsBundleID), "System Sounds", "/System/Library/CoreServices/SystemSoundServer.app", 5000,
         -24, false, std::nullopt, true},
    };
}

// The pointer returned for a hit points into apps, so it is good only while that vector is
// unchanged.
const PlacedApp* PlacedApps::find(std::string_view bundleID) const {
    for (auto& a : apps)
        if (a.app.bundleID == bundleID) return &a;
    return nullptr;
}

namespace {
// An app already running with that bundle keeps its pid (a workspace the desk's apps were
// placed in before).
pid_t launchOnce(platform::workspace::SimulatedWorkspace& ws, const platform::workspace::RunningApp& app) {
    // Terminated entries are passed over, so an app that has quit is launched again.
    for (const auto& running : ws.runningApplications())
        if (!running.terminated && running.bundleIdentifier == app.bundleIdentifier) return running.pid;
    return ws.launch(app).pid;
}
} // namespace

PlacedApps populateApps(SimulatedAudioHardware& hw, platform::workspace::SimulatedWorkspace& ws) {
    PlacedApps placed;
    platform::workspace::RunningApp self;
    self.bundleIdentifier = std::string(quendalBundleID);
    self.localizedName = "Quendal";
    self.bundleURL = "/Applications/Quendal.app";
    self.activationPolicy = platform::workspace::ActivationPolicy::accessory;
    placed.ownPID = launchOnce(ws, self);
    ws.setOwnPID(placed.ownPID);
    placed.ownProcess = hw.addProcess({placed.ownPID, std::string(quendalBundleID), nullptr, std::nullopt, false});

    for (const auto& app : deskSoundApps()) {
        PlacedApp p;
        p.app = app;
        if (app.regularApp) {
            platform::workspace::RunningApp r;
            r.bundleIdentifier = app.bundleID;
            r.localizedName = app.name;
            r.bundleURL = app.bundleURL;
            // On the disk where it runs from, as an app in the Applications folder.
            if (!ws.applicationAt(app.bundleURL)) ws.install({app.bundleURL, app.bundleID, app.name});
            p.pid = launchOnce(ws, r);
        } else {
            // A process outside the app list: it is spawned rather than launched, and nothing is
            // installed for it.
            p.pid = ws.spawn(1);
        }
        // For Wayfarer this is a second process, spawned with the browser's pid as its responsible
        // process. The other entries have no helper, so soundPID equals pid.
        p.soundPID = app.helperBundleID ? ws.spawn(1, p.pid) : p.pid;
        ProcessSpec spec;
        spec.pid = p.soundPID;
        // The process object carries the identity of whichever process plays: the browser's sound
        // appears under com.wayfarer.browser.helper, while p.app.bundleID keeps the browser's own
        // ID for find().
        spec.bundleID = app.helperBundleID ? *app.helperBundleID : app.bundleID;
        spec.signal = sineSignal(app.toneHz, app.levelDB);
        spec.runningOutput = app.playing;
        p.process = hw.addProcess(spec);
        placed.apps.push_back(std::move(p));
    }
    return placed;
}

} // namespace platform::audio::demo
