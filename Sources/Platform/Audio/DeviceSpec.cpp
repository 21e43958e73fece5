/*
 * Turns device descriptions into stream formats and JSON, builds one-stream devices for tables,
 * and checks the limits of a record. The shared field list leaves out the transport, so encoding
 * and decoding each run the generic coder first and then handle that one member themselves. The
 * limits live in the record's validate hook, apart from both conversions.
 */
#include "Platform/Audio/DeviceSpec.h"

#include <cmath>

namespace platform::audio {

StreamFormat StreamSpec::streamFormat(double rate) const {
    switch (format) {
    case SampleFormat::float32: return StreamFormat::floatPCM(rate, channels, interleaved);
    case SampleFormat::int16: return StreamFormat::integerPCM(rate, channels, 16, interleaved);
    case SampleFormat::int32: return StreamFormat::integerPCM(rate, channels, 32, interleaved);
    }
    // Reached only when format holds a value outside the enumerators; such a stream is described
    // as float.
    return StreamFormat::floatPCM(rate, channels, interleaved);
}

namespace {

// A device of one stream of `channels` channels, in the scope `streams` names.
DeviceSpec oneStreamDevice(std::string uid, std::string name, std::uint32_t transport, std::uint32_t channels,
                           std::vector<StreamSpec> DeviceSpec::*streams) {
    DeviceSpec d;
    d.uid = std::move(uid);
    d.name = std::move(name);
    d.transport = transport;
    d.*streams = {StreamSpec{channels}};
    return d;
}

} // namespace

DeviceSpec DeviceSpec::outputDevice(std::string uid, std::string name, std::uint32_t transport,
                                    std::uint32_t channels) {
    return oneStreamDevice(std::move(uid), std::move(name), transport, channels, &DeviceSpec::output);
}

DeviceSpec DeviceSpec::inputDevice(std::string uid, std::string name, std::uint32_t transport, std::uint32_t channels) {
    return oneStreamDevice(std::move(uid), std::move(name), transport, channels, &DeviceSpec::input);
}

support::JSONValue encodeDeviceSpec(const DeviceSpec& spec) {
    support::JSONValue tree = support::encode(spec);
    std::string code;
    // The highest byte goes first, so 0x75736220 becomes "usb " with its trailing space kept.
    for (int shift = 24; shift >= 0; shift -= 8) code.push_back(static_cast<char>((spec.transport >> shift) & 0xFF));
    tree.object()->set("transport", support::JSONValue(code));
    return tree;
}

support::Decoded<DeviceSpec> decodeDeviceSpec(const support::JSONValue& json) {
    auto spec = support::decode<DeviceSpec>(json);
    if (!spec) return spec;
    auto code = support::decodeMember<std::string>(*json.object(), "transport");
    if (!code) return std::unexpected(code.error());
    // The length is checked before fourCC packs the text, so "usb" without its space is an error
    // and not a different code.
    if (code->size() != 4) return std::unexpected(support::DecodeError{"transport", "expected four characters"});
    spec->transport = fourCC(*code);
    return spec;
}

} // namespace platform::audio

std::optional<std::string> support::Record<platform::audio::DeviceSpec>::validate(const T& spec) {
    for (const auto* list : {&spec.input, &spec.output})
        for (const auto& s : *list)
            if (s.channels == 0 || s.channels > 64) return "a stream needs 1 to 64 channels";
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(spec.recordSeconds >= 0 && spec.recordSeconds <= 600)) return "recordSeconds must be 0 to 600";
    if (spec.bufferFrameSize == 0 || spec.bufferFrameSize > 16384) return "bufferFrameSize must be 1 to 16384";
    return std::nullopt;
}
