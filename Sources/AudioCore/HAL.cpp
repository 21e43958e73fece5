/*
 * Turns property reads on audio hardware objects into plain lists, strings, counts and rates.
 * allDevices() walks the system object's device list and fills each record through the smaller
 * readers, and device() searches that result. Nothing is cached, so each call reads the hardware
 * again.
 */
#include "AudioCore/HAL.h"

#include "Platform/Audio/Signal.h"

namespace audiocore::HAL {

namespace pa = platform::audio;

namespace {
pa::PropertyAddress address(Selector selector, Scope scope = pa::scope::global) {
    return {selector, scope, pa::element::main};
}
} // namespace

std::vector<ObjectID> objectIDs(ObjectID object, Selector selector, AudioHardware& hw) {
    auto size = hw.propertyDataSize(object, address(selector));
    // A property of size zero is answered here, without a second read.
    if (!size || *size == 0) return {};
    auto ids = hw.readObjectList(object, address(selector));
    if (!ids) return {};
    return std::move(*ids);
}

std::optional<std::string> string(ObjectID object, Selector selector, Scope scope, AudioHardware& hw) {
    auto text = hw.readText(object, address(selector, scope));
    // Two separate cases: the read itself failed, or it succeeded but holds no text.
    if (!text || !*text) return std::nullopt;
    return std::move(**text);
}

int channelCount(ObjectID device, Scope scope, AudioHardware& hw) {
    auto size = hw.propertyDataSize(device, address(pa::sel::streamConfiguration, scope));
    if (!size || *size == 0) return 0;
    auto layout = hw.readBufferLayout(device, address(pa::sel::streamConfiguration, scope));
    if (!layout) return 0;
    return static_cast<int>(layout->totalChannels());
}

std::optional<ObjectID> defaultDevice(Selector selector, AudioHardware& hw) {
    auto id = hw.readUInt32(pa::kSystemObject, address(selector));
    if (!id || *id == pa::kUnknownObject) return std::nullopt;
    return *id;
}

std::vector<AudioDeviceInfo> allDevices(AudioHardware& hw) {
    std::vector<AudioDeviceInfo> out;
    for (ObjectID id : objectIDs(pa::kSystemObject, pa::sel::devices, hw)) {
        // Only a flag that was read and is non-zero hides a device; one whose flag cannot be read
        // is still listed.
        if (auto hidden = hw.readUInt32(id, address(pa::sel::isHidden)); hidden && *hidden != 0) continue;
        auto uid = string(id, pa::sel::deviceUID, pa::scope::global, hw);
        if (!uid) continue;
        AudioDeviceInfo info;
        info.objectID = id;
        // The fallback name is a copy of the UID, so this has to come before the UID is moved out
        // below.
        info.name = string(id, pa::sel::name, pa::scope::global, hw).value_or(*uid);
        info.uid = std::move(*uid);
        auto code = hw.readUInt32(id, address(pa::sel::transportType));
        info.transport = code ? transportFromCode(*code) : AudioTransport::other;
        info.inputChannels = channelCount(id, pa::scope::input, hw);
        info.outputChannels = channelCount(id, pa::scope::output, hw);
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<AudioDeviceInfo> device(const std::string& uid, AudioHardware& hw) {
    // Each lookup builds the full list, so a hidden device is not found even by its exact UID.
    for (auto& d : allDevices(hw))
        if (d.uid == uid) return d;
    return std::nullopt;
}

double nominalSampleRate(ObjectID device, AudioHardware& hw) {
    auto rate = hw.readFloat64(device, address(pa::sel::nominalSampleRate));
    // A failed read is passed on as 0 and so ends in the same fallback as an unusable reported
    // rate.
    return pa::usableSampleRate(rate ? *rate : 0.0);
}

} // namespace audiocore::HAL
