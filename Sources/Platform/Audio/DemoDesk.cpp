#include "Platform/Audio/DemoDesk.h"

namespace platform::audio::demo {

std::vector<DeviceSpec> deskDevices() {
    std::vector<DeviceSpec> desk;

    DeviceSpec speakers = DeviceSpec::outputDevice(std::string(builtInSpeakersUID), "Built-in Speakers",
                                                   transport::builtIn, 2);
    speakers.manufacturer = "Quendal Demo";
    speakers.modelUID = "Speakers:BuiltIn";
    desk.push_back(speakers);

    DeviceSpec mic = DeviceSpec::inputDevice(std::string(builtInMicrophoneUID), "Built-in Microphone",
                                             transport::builtIn, 1);
    mic.manufacturer = "Quendal Demo";
    mic.modelUID = "Microphone:BuiltIn";
    desk.push_back(mic);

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
    return nullptr;
}

void populate(SimulatedAudioHardware& hw) {
    for (const auto& spec : deskDevices()) {
        ObjectID id = hw.addDevice(spec);
        if (auto signal = deskSignal(*spec.uid)) hw.setInputSignal(id, std::move(signal));
    }
    hw.setDefaultDevice(Direction::output, hw.deviceID(builtInSpeakersUID));
    hw.setDefaultDevice(Direction::input, hw.deviceID(builtInMicrophoneUID));
}

std::shared_ptr<SimulatedAudioHardware> makeDesk(Clocking clocking, const std::filesystem::path& root) {
    auto hw = std::make_shared<SimulatedAudioHardware>(clocking);
    populate(*hw);
    if (!root.empty()) {
        hw->setRootFolder(root);
        hw->reloadPlugIns();
    }
    return hw;
}

} // namespace platform::audio::demo
