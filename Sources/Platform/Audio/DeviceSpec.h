#pragma once
// The description of one simulated audio device, as a plain record so desks can be written as
// tables (or JSON) and shared by tests and the demo.

#include "Platform/Audio/AudioTypes.h"
#include "Support/Coding.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

enum class SampleFormat { float32, int16, int32 };

struct StreamSpec {
    std::uint32_t channels = 2;
    SampleFormat format = SampleFormat::float32;
    bool interleaved = true;
    bool operator==(const StreamSpec&) const = default;

    StreamFormat streamFormat(double rate) const;
};

struct DeviceSpec {
    std::optional<std::string> uid;  // absent: the UID property holds a null reference
    std::optional<std::string> name; // absent: the name property is missing
    std::string manufacturer;
    std::optional<std::string> modelUID;
    std::uint32_t transport = transport::unknown; // a 'tran' code
    bool hidden = false;
    bool alive = true;
    double nominalRate = 48000;
    std::vector<double> availableRates{44100, 48000};
    std::uint32_t bufferFrameSize = 512;
    std::vector<StreamSpec> input;
    std::vector<StreamSpec> output;
    double recordSeconds = 10; // how much played output the device keeps
    bool operator==(const DeviceSpec&) const = default;

    // Convenience builders for tables.
    static DeviceSpec outputDevice(std::string uid, std::string name, std::uint32_t transport,
                                   std::uint32_t channels = 2);
    static DeviceSpec inputDevice(std::string uid, std::string name, std::uint32_t transport,
                                  std::uint32_t channels = 1);
};

} // namespace platform::audio

template <> struct support::EnumStrings<platform::audio::SampleFormat> {
    using F = platform::audio::SampleFormat;
    static constexpr std::array<std::pair<F, std::string_view>, 3> values{{
        {F::float32, "float32"},
        {F::int16, "int16"},
        {F::int32, "int32"},
    }};
};

template <> struct support::Record<platform::audio::StreamSpec> {
    using T = platform::audio::StreamSpec;
    static constexpr auto fields = std::make_tuple(required("channels", &T::channels), defaulted("format", &T::format),
                                                   defaulted("interleaved", &T::interleaved));
};

// Every field but the transport; encodeDeviceSpec/decodeDeviceSpec add it as four characters.
template <> struct support::Record<platform::audio::DeviceSpec> {
    using T = platform::audio::DeviceSpec;
    static constexpr auto fields = std::make_tuple(
        optional("uid", &T::uid), optional("name", &T::name), defaulted("manufacturer", &T::manufacturer),
        optional("modelUID", &T::modelUID), defaulted("hidden", &T::hidden), defaulted("alive", &T::alive),
        defaulted("nominalRate", &T::nominalRate), defaulted("availableRates", &T::availableRates),
        defaulted("bufferFrameSize", &T::bufferFrameSize), defaulted("input", &T::input),
        defaulted("output", &T::output), defaulted("recordSeconds", &T::recordSeconds));
    static std::optional<std::string> validate(const T& spec);
};

namespace platform::audio {
// The JSON form of a device, its transport as four characters ("usb ", "bltn"), which is required.
support::JSONValue encodeDeviceSpec(const DeviceSpec& spec);
support::Decoded<DeviceSpec> decodeDeviceSpec(const support::JSONValue& json);
} // namespace platform::audio
