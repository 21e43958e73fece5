#pragma once
// Input events of the simulated Mac's window server, as event taps see them and as posting
// takes them: a type, modifier flags, a timestamp, a location, integer and floating fields by
// number, the text a keyboard event carries, and the subtype and data of system-defined
// events (media keys).

#include <cstdint>
#include <string>
#include <vector>

namespace platform::events {

enum class SystemEventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    systemDefined = 14,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    // Told to a tap's callback when the system has switched the tap off.
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// The bit of an event type in a tap's mask of events of interest.
constexpr std::uint64_t eventMaskBit(SystemEventType type) {
    const auto t = static_cast<std::uint32_t>(type);
    return t < 64 ? (std::uint64_t{1} << t) : 0;
}

// Fields by their numbers.
enum class EventField : std::uint32_t {
    mouseClickState = 1,
    mouseButtonNumber = 3,
    keyboardAutorepeat = 8,
    keyboardKeycode = 9,
    keyboardType = 10,
    scrollDeltaAxis1 = 11,
    scrollDeltaAxis2 = 12,
    sourceUserData = 42,
    scrollIsContinuous = 88,
    scrollFixedPtDeltaAxis1 = 93,
    scrollFixedPtDeltaAxis2 = 94,
    scrollPointDeltaAxis1 = 96,
    scrollPointDeltaAxis2 = 97,
};

// Modifier flags, and the device-dependent bits that tell left and right keys apart.
namespace EventFlags {
inline constexpr std::uint64_t alphaShift = 0x10000; // caps lock
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t alternate = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t secondaryFn = 0x800000;

inline constexpr std::uint64_t deviceLeftControl = 0x1;
inline constexpr std::uint64_t deviceLeftShift = 0x2;
inline constexpr std::uint64_t deviceRightShift = 0x4;
inline constexpr std::uint64_t deviceLeftCommand = 0x8;
inline constexpr std::uint64_t deviceRightCommand = 0x10;
inline constexpr std::uint64_t deviceLeftAlternate = 0x20;
inline constexpr std::uint64_t deviceRightAlternate = 0x40;
inline constexpr std::uint64_t deviceRightControl = 0x2000;
} // namespace EventFlags

struct EventLocation {
    double x = 0;
    double y = 0;
    bool operator==(const EventLocation&) const = default;
};

class SystemEvent {
  public:
    SystemEventType type = SystemEventType::null;
    std::uint64_t flags = 0;
    std::uint64_t timestamp = 0; // system uptime, nanoseconds
    EventLocation location;
    std::u16string unicodeString; // keyboard events: the text they type when set
    std::int16_t subtype = 0;     // system-defined events
    std::int64_t data1 = 0;
    std::int64_t data2 = 0;

    // A field never set reads 0. Setting one form sets the other (integers from a floating
    // value are truncated).
    std::int64_t integerField(EventField field) const;
    void setIntegerField(EventField field, std::int64_t value);
    double doubleField(EventField field) const;
    void setDoubleField(EventField field, double value);

    bool operator==(const SystemEvent&) const = default;

  private:
    struct Value {
        EventField field;
        std::int64_t integer;
        double floating;
        bool operator==(const Value&) const = default;
    };
    Value* find(EventField field);
    const Value* find(EventField field) const;
    std::vector<Value> fields_; // sorted by field number
};

} // namespace platform::events
