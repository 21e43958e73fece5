#pragma once
// What makes a monitor the same monitor across connections, one online display as a scan
// reports it, and the handle that reads and writes are aimed at.

#include "Support/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace displaycore {

struct DisplayIdentity {
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0; // 0 when the display reports none
    std::optional<std::string> alphaSerial;
    std::string productName;
    std::optional<std::string> manufacturer;

    DisplayIdentity() = default;
    // An empty alphaSerial or manufacturer becomes absent.
    DisplayIdentity(std::uint32_t vendor, std::uint32_t model, std::uint32_t serial,
                    std::optional<std::string> alphaSerial, std::string productName,
                    std::optional<std::string> manufacturer = std::nullopt);

    // Same vendor, model, serial and alphanumeric serial (both absent, or equal).
    bool matches(const DisplayIdentity& other) const;
    // Tells two monitors of the same model apart: a serial, or an alphanumeric serial.
    bool isStrong() const;

    auto operator<=>(const DisplayIdentity&) const = default;
};

struct DisplayDescriptor {
    std::string uuid;
    std::optional<std::string> edidUUID;
    std::uint32_t displayID = 0;
    DisplayIdentity identity;
    bool isBuiltIn = false;
    bool hasEndpoint = false;

    const std::string& id() const { return uuid; }
    // "MacBook display" for a built-in display named "Unknown Display", else the product name.
    std::string shortName() const;
    // The product name; for a built-in display its short name and " (built-in, reference)".
    std::string displayName() const;

    auto operator<=>(const DisplayDescriptor&) const = default;
};

// A display's key, the one every caller uses (gear, recipes, the remembered display, shared
// presets): its EDID UUID when it has a non-empty one, else vendor-model-serial in decimal.
std::string displayKey(const DisplayDescriptor& display);
// Whether a stored key names this display: its key, or the form earlier builds stored for a
// display whose EDID UUID is empty (that empty text).
bool displayKeyMatches(const DisplayDescriptor& display, std::string_view stored);

struct DisplayTarget {
    std::string uuid;
    DisplayIdentity identity;
    std::uint64_t generation = 0;
    auto operator<=>(const DisplayTarget&) const = default;
};

} // namespace displaycore

// The JSON form: "vendor", "model", "serial" and "productName" required; "alphaSerial" and
// "manufacturer" written only when present and read as they are (an empty text stays empty).
template <> struct support::Record<displaycore::DisplayIdentity> {
    using T = displaycore::DisplayIdentity;
    static constexpr auto fields =
        std::make_tuple(required("vendor", &T::vendor), required("model", &T::model), required("serial", &T::serial),
                        optional("alphaSerial", &T::alphaSerial), required("productName", &T::productName),
                        optional("manufacturer", &T::manufacturer));
};
