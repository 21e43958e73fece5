#pragma once
// The description of one simulated display, as a plain record so desks can be written as
// tables (or JSON) and shared by tests and the demo: what the platform reports about it, how
// its registry entries look (and which of them are broken), how it is linked for DDC/CI, the
// VCP features its monitor answers, and how its panel turns levels into light.

#include "Platform/Displays/Light.h"
#include "Support/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::displays {

// How the display's AV service proxy is reached.
enum class Link {
    none,             // no AV service proxy: no DDC/CI at all
    embedded,         // a proxy whose location is "Embedded" (the built-in panel)
    external,         // a proxy whose location is "External", chip address 0x37
    externalMCDP29xx, // an external proxy behind an MCDP29xx converter, chip address 0xB7
};

struct VCPFeature {
    std::uint8_t code = 0;
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    std::uint8_t type = 0; // 0 set parameter, 1 momentary
    bool readOnly = false; // writes are ignored
    bool operator==(const VCPFeature&) const = default;
};

// Registry and platform faults: each flag breaks one thing the listing relies on.
struct RegistryFaults {
    bool noInfoDictionary = false;
    bool noUUIDInInfo = false;
    bool noLocationInInfo = false;
    bool locationUnresolvable = false;
    bool registryIDUnreadable = false;
    bool avServiceFails = false;
    bool proxyWithoutLocation = false;
    bool operator==(const RegistryFaults&) const = default;
};

// How the panel turns an encoded level into light: peak light at full brightness and gains,
// the white point per channel, and the share of light left at brightness 0.
struct PanelSpec {
    double peak = 1.0;
    double whiteRed = 1.0;
    double whiteGreen = 1.0;
    double whiteBlue = 1.0;
    double floor = 0.08;
    double gamma = 2.2; // how a gain's share of its maximum scales light
    bool operator==(const PanelSpec&) const = default;
};

struct DisplaySpec {
    std::uint32_t displayID = 0;
    std::string uuid;
    std::string edidUUID; // empty: no "EDID UUID" property
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    bool builtIn = false;
    // The current mode's size in pixels.
    std::uint32_t pixelWidth = 1920;
    std::uint32_t pixelHeight = 1080;
    bool hasDisplayAttributes = true;
    bool hasProductAttributes = true;
    std::optional<std::string> productName; // absent: ProductAttributes without "ProductName"
    std::string manufacturer;               // empty: no "ManufacturerID"
    std::string alphaSerial;                // empty: no "AlphanumericSerialNumber"
    Link link = Link::external;
    std::string quirk;                // key into the device quirk table
    std::vector<VCPFeature> features; // what its monitor answers over DDC/CI
    PanelSpec panel;
    double builtInBrightness = 1.0;       // the built-in panel's own brightness, 0 to 1
    EncodedRGB desktop{0.22, 0.30, 0.42}; // what the screen shows without an overlay
    RegistryFaults faults;
    bool operator==(const DisplaySpec&) const = default;
};

support::JSONValue encodeDisplaySpec(const DisplaySpec& spec);
support::Decoded<DisplaySpec> decodeDisplaySpec(const support::JSONValue& json);
// A desk: {"displays": [display, ...]}.
support::Decoded<std::vector<DisplaySpec>> decodeDesk(std::string_view bytes);

} // namespace platform::displays

template <> struct support::EnumStrings<platform::displays::Link> {
    using L = platform::displays::Link;
    static constexpr std::array<std::pair<L, std::string_view>, 4> values{{
        {L::none, "none"},
        {L::embedded, "embedded"},
        {L::external, "external"},
        {L::externalMCDP29xx, "externalMCDP29xx"},
    }};
};

template <> struct support::Record<platform::displays::VCPFeature> {
    using T = platform::displays::VCPFeature;
    static constexpr auto fields =
        std::make_tuple(required("code", &T::code), required("current", &T::current), required("maximum", &T::maximum),
                        defaulted("type", &T::type), defaulted("readOnly", &T::readOnly));
};

template <> struct support::Record<platform::displays::RegistryFaults> {
    using T = platform::displays::RegistryFaults;
    static constexpr auto fields = std::make_tuple(
        defaulted("noInfoDictionary", &T::noInfoDictionary), defaulted("noUUIDInInfo", &T::noUUIDInInfo),
        defaulted("noLocationInInfo", &T::noLocationInInfo),
        defaulted("locationUnresolvable", &T::locationUnresolvable),
        defaulted("registryIDUnreadable", &T::registryIDUnreadable), defaulted("avServiceFails", &T::avServiceFails),
        defaulted("proxyWithoutLocation", &T::proxyWithoutLocation));
};

template <> struct support::Record<platform::displays::PanelSpec> {
    using T = platform::displays::PanelSpec;
    static constexpr auto fields = std::make_tuple(
        defaulted("peak", &T::peak), defaulted("whiteRed", &T::whiteRed), defaulted("whiteGreen", &T::whiteGreen),
        defaulted("whiteBlue", &T::whiteBlue), defaulted("floor", &T::floor), defaulted("gamma", &T::gamma));
};

template <> struct support::Record<platform::displays::EncodedRGB> {
    using T = platform::displays::EncodedRGB;
    static constexpr auto fields = std::make_tuple(required("r", &T::r), required("g", &T::g), required("b", &T::b));
};

template <> struct support::Record<platform::displays::DisplaySpec> {
    using T = platform::displays::DisplaySpec;
    static constexpr auto fields = std::make_tuple(
        required("displayID", &T::displayID), required("uuid", &T::uuid), defaulted("edidUUID", &T::edidUUID),
        defaulted("vendor", &T::vendor), defaulted("model", &T::model), defaulted("serial", &T::serial),
        defaulted("builtIn", &T::builtIn), defaulted("pixelWidth", &T::pixelWidth),
        defaulted("pixelHeight", &T::pixelHeight), defaulted("hasDisplayAttributes", &T::hasDisplayAttributes),
        defaulted("hasProductAttributes", &T::hasProductAttributes), optional("productName", &T::productName),
        defaulted("manufacturer", &T::manufacturer), defaulted("alphaSerial", &T::alphaSerial),
        defaulted("link", &T::link), defaulted("quirk", &T::quirk), defaulted("features", &T::features),
        defaulted("panel", &T::panel), defaulted("builtInBrightness", &T::builtInBrightness),
        defaulted("desktop", &T::desktop), defaulted("faults", &T::faults));
};
