#pragma once
// Values of the HID device service: result codes, report types, the device property keys and
// the matching dictionaries a client hands to the manager.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::hid {

using IOReturn = std::int32_t;
using IOOptionBits = std::uint32_t;

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0);
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
inline constexpr IOReturn kIOReturnExclusiveAccess = static_cast<IOReturn>(0xE00002C5);
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD);
inline constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xE00002D6);
inline constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xE00002E2);

inline constexpr IOOptionBits kIOHIDOptionsTypeNone = 0;
inline constexpr IOOptionBits kIOHIDOptionsTypeSeizeDevice = 1;

enum class ReportType : std::uint32_t { input = 0, output = 1, feature = 2 };

// Device property keys.
inline constexpr std::string_view kIOHIDVendorIDKey = "VendorID";
inline constexpr std::string_view kIOHIDProductIDKey = "ProductID";
inline constexpr std::string_view kIOHIDProductKey = "Product";
inline constexpr std::string_view kIOHIDManufacturerKey = "Manufacturer";
inline constexpr std::string_view kIOHIDTransportKey = "Transport";
inline constexpr std::string_view kIOHIDSerialNumberKey = "SerialNumber";
inline constexpr std::string_view kIOHIDLocationIDKey = "LocationID";
inline constexpr std::string_view kIOHIDPrimaryUsagePageKey = "PrimaryUsagePage";
inline constexpr std::string_view kIOHIDPrimaryUsageKey = "PrimaryUsage";
inline constexpr std::string_view kIOHIDMaxInputReportSizeKey = "MaxInputReportSize";
inline constexpr std::string_view kIOHIDMaxOutputReportSizeKey = "MaxOutputReportSize";

// Usage pages seen on the simulated desk.
inline constexpr std::int64_t kHIDPage_GenericDesktop = 0x01;
inline constexpr std::int64_t kHIDPage_Consumer = 0x0C;
inline constexpr std::int64_t kHIDUsage_GD_Pointer = 0x01;
inline constexpr std::int64_t kHIDUsage_GD_Mouse = 0x02;
inline constexpr std::int64_t kHIDUsage_GD_Keyboard = 0x06;
inline constexpr std::int64_t kHIDUsage_GD_Keypad = 0x07;
inline constexpr std::int64_t kHIDUsage_Csmr_ConsumerControl = 0x01;

// A property value: a number or a string.
using PropertyValue = std::variant<std::int64_t, std::string>;
using Properties = std::map<std::string, PropertyValue, std::less<>>;

// A device matches a dictionary when it has every key of it with an equal value. An empty
// dictionary matches every device.
using MatchingDictionary = Properties;

bool matches(const Properties& device, const MatchingDictionary& matching);

} // namespace platform::hid
