#pragma once
// The vocabulary of the audio hardware layer: object IDs, property addresses made of a
// four-character selector, a scope and an element, status codes, stream formats and the
// buffers an IO procedure is handed each cycle.

#include "Support/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::audio {

using ObjectID = std::uint32_t;
using Selector = std::uint32_t;
using Scope = std::uint32_t;
using Element = std::uint32_t;
using ClassID = std::uint32_t;
using Status = std::int32_t;
using IOProcID = std::uint64_t; // 0 is no procedure
using ListenerID = std::uint64_t;

// 'abcd' as a 32-bit code, first character in the high byte.
constexpr std::uint32_t fourCC(std::string_view s) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(i < s.size() ? s[i] : ' ');
    return v;
}
// The code as four characters when they are printable, else in decimal.
std::string fourCCString(std::uint32_t code);

inline constexpr ObjectID kUnknownObject = 0;
inline constexpr ObjectID kSystemObject = 1;

namespace scope {
inline constexpr Scope global = fourCC("glob");
inline constexpr Scope input = fourCC("inpt");
inline constexpr Scope output = fourCC("outp");
inline constexpr Scope wildcard = fourCC("****");
} // namespace scope

namespace element {
inline constexpr Element main = 0;
inline constexpr Element wildcard = 0xFFFFFFFFu;
} // namespace element

inline constexpr Selector kSelectorWildcard = fourCC("****");

// Status codes. 0 is success; failures are four-character codes.
namespace status {
inline constexpr Status ok = 0;
inline constexpr Status notRunning = static_cast<Status>(fourCC("stop"));
inline constexpr Status unspecified = static_cast<Status>(fourCC("what"));
inline constexpr Status unknownProperty = static_cast<Status>(fourCC("who?"));
inline constexpr Status badPropertySize = static_cast<Status>(fourCC("!siz"));
inline constexpr Status illegalOperation = static_cast<Status>(fourCC("nope"));
inline constexpr Status badObject = static_cast<Status>(fourCC("!obj"));
inline constexpr Status badDevice = static_cast<Status>(fourCC("!dev"));
inline constexpr Status badStream = static_cast<Status>(fourCC("!str"));
inline constexpr Status unsupportedOperation = static_cast<Status>(fourCC("unop"));
inline constexpr Status unsupportedFormat = static_cast<Status>(fourCC("!dat"));
inline constexpr Status permissions = static_cast<Status>(fourCC("!hog"));
} // namespace status

namespace classID {
inline constexpr ClassID system = fourCC("asys");
inline constexpr ClassID device = fourCC("adev");
inline constexpr ClassID stream = fourCC("astr");
inline constexpr ClassID plugIn = fourCC("aplg");
inline constexpr ClassID process = fourCC("clnt");
inline constexpr ClassID tap = fourCC("tcls");
inline constexpr ClassID aggregateDevice = fourCC("aagg");
} // namespace classID

// Property selectors this layer answers.
namespace sel {
// every object
inline constexpr Selector baseClass = fourCC("bcls");
inline constexpr Selector objectClass = fourCC("clas");
inline constexpr Selector ownedObjects = fourCC("ownd");
inline constexpr Selector owner = fourCC("stdv");
inline constexpr Selector name = fourCC("lnam");
inline constexpr Selector manufacturer = fourCC("lmak");
// the system object
inline constexpr Selector devices = fourCC("dev#");
inline constexpr Selector defaultInputDevice = fourCC("dIn ");
inline constexpr Selector defaultOutputDevice = fourCC("dOut");
inline constexpr Selector defaultSystemOutputDevice = fourCC("sOut");
inline constexpr Selector translateUIDToDevice = fourCC("uidd");
inline constexpr Selector processObjectList = fourCC("prs#");
inline constexpr Selector plugInList = fourCC("plg#");
// plug-ins ("dev#" and "uidd" as on the system object)
inline constexpr Selector plugInDeviceList = fourCC("dev#");
// devices
inline constexpr Selector deviceUID = fourCC("uid ");
inline constexpr Selector modelUID = fourCC("muid");
inline constexpr Selector transportType = fourCC("tran");
inline constexpr Selector isHidden = fourCC("hidn");
inline constexpr Selector isAlive = fourCC("livn");
inline constexpr Selector isRunning = fourCC("goin");
inline constexpr Selector streams = fourCC("stm#");
inline constexpr Selector streamConfiguration = fourCC("slay");
inline constexpr Selector nominalSampleRate = fourCC("nsrt");
inline constexpr Selector availableNominalSampleRates = fourCC("nsr#");
inline constexpr Selector bufferFrameSize = fourCC("fsiz");
inline constexpr Selector canBeDefaultDevice = fourCC("dflt");
inline constexpr Selector canBeDefaultSystemDevice = fourCC("sflt");
inline constexpr Selector latency = fourCC("ltnc");
inline constexpr Selector safetyOffset = fourCC("saft");
inline constexpr Selector zeroTimeStampPeriod = fourCC("ring");
// streams
inline constexpr Selector streamDirection = fourCC("sdir");
inline constexpr Selector virtualFormat = fourCC("sfmt");
inline constexpr Selector physicalFormat = fourCC("pft ");
inline constexpr Selector startingChannel = fourCC("schn");
inline constexpr Selector terminalType = fourCC("term");
// the system object: a process's object by pid (qualifier: the pid as a 32-bit value)
inline constexpr Selector translatePIDToProcessObject = fourCC("id2p");
// process objects
inline constexpr Selector processPID = fourCC("ppid");
inline constexpr Selector processBundleID = fourCC("pbid");
inline constexpr Selector processIsRunningOutput = fourCC("piro");
// process taps
inline constexpr Selector tapUID = fourCC("tuid");
inline constexpr Selector tapFormat = fourCC("tfmt");
// aggregate devices: the UIDs of their taps, as an array of texts
inline constexpr Selector aggregateTapList = fourCC("tap#");
} // namespace sel

// How a device is attached ('tran').
namespace transport {
inline constexpr std::uint32_t builtIn = fourCC("bltn");
inline constexpr std::uint32_t usb = fourCC("usb ");
inline constexpr std::uint32_t bluetooth = fourCC("blue");
inline constexpr std::uint32_t bluetoothLE = fourCC("blea");
inline constexpr std::uint32_t virtualDevice = fourCC("virt");
inline constexpr std::uint32_t aggregate = fourCC("grup");
inline constexpr std::uint32_t displayPort = fourCC("dprt");
inline constexpr std::uint32_t hdmi = fourCC("hdmi");
inline constexpr std::uint32_t airPlay = fourCC("airp");
inline constexpr std::uint32_t thunderbolt = fourCC("thun");
inline constexpr std::uint32_t fireWire = fourCC("1394");
inline constexpr std::uint32_t pci = fourCC("pci ");
inline constexpr std::uint32_t unknown = 0;
} // namespace transport

struct PropertyAddress {
    Selector selector = 0;
    Scope scope = scope::global;
    Element element = element::main;

    bool operator==(const PropertyAddress&) const = default;
    // True when `other` (a concrete address) is covered by this one, wildcards included.
    bool matches(const PropertyAddress& other) const;
};

// A 40-byte stream description.
inline constexpr std::uint32_t kFormatLinearPCM = fourCC("lpcm"); // 1819304813
namespace formatFlags {
inline constexpr std::uint32_t isFloat = 1u << 0;
inline constexpr std::uint32_t isBigEndian = 1u << 1;
inline constexpr std::uint32_t isSignedInteger = 1u << 2;
inline constexpr std::uint32_t isPacked = 1u << 3;
inline constexpr std::uint32_t isNonInterleaved = 1u << 5;
} // namespace formatFlags

struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    // Native-endian packed linear PCM.
    static StreamFormat floatPCM(double rate, std::uint32_t channels, bool interleaved = true);
    static StreamFormat integerPCM(double rate, std::uint32_t channels, std::uint32_t bits, bool interleaved = true);

    bool isFloat() const { return (formatFlags & formatFlags::isFloat) != 0; }
    bool isInterleaved() const { return (formatFlags & formatFlags::isNonInterleaved) == 0; }
    bool operator==(const StreamFormat&) const = default;
};
static_assert(sizeof(StreamFormat) == 40);

// One buffer of an IO cycle: `channels` interleaved channels of `byteSize` bytes at `data`.
struct AudioBuffer {
    std::uint32_t channels = 0;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// The buffer layout of a scope ('slay'): the channel count of each buffer, in order.
struct BufferLayout {
    std::vector<std::uint32_t> channels;
    std::uint32_t totalChannels() const;
    bool operator==(const BufferLayout&) const = default;
};

struct RateRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const RateRange&) const = default;
};

struct AudioTimestamp {
    double sampleTime = 0;
    std::uint64_t hostTime = 0; // nanoseconds of uptime
};

// A text property. Absent means the property exists but holds a null reference.
using Text = std::optional<std::string>;

// The data of one property. Which alternative a property holds is fixed per selector;
// reading it as another kind fails with status::badPropertySize, as a wrong data size would.
// Dictionaries and arrays of the platform's property-list kind travel as JSON trees.
using PropertyValue = std::variant<std::uint32_t, double, Text, std::vector<ObjectID>, StreamFormat, BufferLayout,
                                   std::vector<RateRange>, support::JSONValue>;

// The size in bytes the platform would report for the value (4 per object ID, 40 per format,
// a buffer list header of 8 plus 16 per buffer, one pointer for texts and trees).
std::uint32_t dataSize(const PropertyValue& value);

} // namespace platform::audio
