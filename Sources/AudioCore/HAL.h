#pragma once
// Small stateless readers over the audio hardware layer. They take no lock and use no queue;
// every failed read falls back quietly (device skipped, name = UID, transport other, channel
// count 0, empty list, none). Each takes the hardware to read.

#include "AudioCore/AudioDeviceInfo.h"
#include "Platform/Audio/AudioHardware.h"

#include <optional>
#include <string>
#include <vector>

namespace audiocore::HAL {

using platform::audio::AudioHardware;
using platform::audio::ObjectID;
using platform::audio::Scope;
using platform::audio::Selector;

// Every visible device with a UID, in hardware order (the system's own aggregates included).
std::vector<AudioDeviceInfo> allDevices(AudioHardware& hw);
// The first record of allDevices() whose UID is exactly `uid`.
std::optional<AudioDeviceInfo> device(const std::string& uid, AudioHardware& hw);
// The object ID of a default device ('dIn ' or 'dOut'); none when unreadable or unknown (0).
std::optional<ObjectID> defaultDevice(Selector selector, AudioHardware& hw);
// A text property of an object (main element).
std::optional<std::string> string(ObjectID object, Selector selector, Scope scope, AudioHardware& hw);
// The object IDs a property holds (global scope, main element); empty on any failure.
std::vector<ObjectID> objectIDs(ObjectID object, Selector selector, AudioHardware& hw);
// Total channels of a device's streams in one scope ('inpt' or 'outp'); 0 on any failure.
int channelCount(ObjectID device, Scope scope, AudioHardware& hw);
// A device's nominal sample rate; 48000 when it cannot be read or is not a positive finite
// number, so no caller ever computes with a rate of 0 or NaN.
double nominalSampleRate(ObjectID device, AudioHardware& hw);

} // namespace audiocore::HAL
