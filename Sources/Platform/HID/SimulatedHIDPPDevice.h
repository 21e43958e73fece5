#pragma once
// A Logitech mouse or keyboard that speaks HID++ 2.0, built from data: its feature table, its
// name and type, its protocol version and its reprogrammable controls. It answers the root
// feature (feature lookup, ping), the feature set, the device name and type, and the
// reprogrammable-controls feature (control count, control info, get and set reporting with the
// divert flag) byte for byte, and when a diverted control is pressed or released it sends the
// diverted-buttons notification instead of acting on the button itself. Faults can be
// injected per feature and function: no reply, a HID++ 2.0 or 1.0 error, a late reply, a reply
// cut short or replaced by other bytes, or the device going away mid-exchange.
//
// A device sits behind an HIDPPLink (a receiver slot or a direct Bluetooth link), which hands
// it the requests addressed to it and carries its replies.

#include "Runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace platform::hid {

namespace hidpp {
inline constexpr std::uint8_t shortReport = 0x10; // 7 bytes
inline constexpr std::uint8_t longReport = 0x11;  // 20 bytes
inline constexpr std::size_t shortLength = 7;
inline constexpr std::size_t longLength = 20;
inline constexpr std::uint8_t error20 = 0xFF; // byte 2 of a HID++ 2.0 error report
inline constexpr std::uint8_t error10 = 0x8F; // byte 2 of a HID++ 1.0 error report

// HID++ 2.0 error codes.
inline constexpr std::uint8_t errUnknown = 0x01;
inline constexpr std::uint8_t errInvalidArgument = 0x02;
inline constexpr std::uint8_t errOutOfRange = 0x03;
inline constexpr std::uint8_t errHardware = 0x04;
inline constexpr std::uint8_t errInvalidFeatureIndex = 0x06;
inline constexpr std::uint8_t errInvalidFunctionID = 0x07;
inline constexpr std::uint8_t errBusy = 0x08;
inline constexpr std::uint8_t errUnsupported = 0x09;

// HID++ 1.0 error codes (receivers).
inline constexpr std::uint8_t err10InvalidSubID = 0x01;
inline constexpr std::uint8_t err10Busy = 0x07;
inline constexpr std::uint8_t err10UnknownDevice = 0x08;
inline constexpr std::uint8_t err10ResourceError = 0x09;

// Feature IDs the simulated devices implement.
inline constexpr std::uint16_t featureRoot = 0x0000;
inline constexpr std::uint16_t featureFeatureSet = 0x0001;
inline constexpr std::uint16_t featureDeviceName = 0x0005;
inline constexpr std::uint16_t featureReprogControls = 0x1B00;
inline constexpr std::uint16_t featureReprogControlsV4 = 0x1B04;

// Control info flags and set-reporting flags of the reprogrammable-controls feature.
inline constexpr std::uint8_t flagMouse = 0x01;
inline constexpr std::uint8_t flagFnKey = 0x02;
inline constexpr std::uint8_t flagReprogrammable = 0x10;
inline constexpr std::uint8_t flagDivertable = 0x20;
inline constexpr std::uint8_t flagPersistentlyDivertable = 0x40;
inline constexpr std::uint8_t flagVirtual = 0x80;
inline constexpr std::uint8_t reportingDivert = 0x01;
inline constexpr std::uint8_t reportingDivertValid = 0x02;
} // namespace hidpp

struct HIDPPFeatureSpec {
    std::uint16_t id = 0;
    std::uint8_t type = 0; // obsolete 0x80, hidden 0x40, ...
    std::uint8_t version = 0;
};

struct HIDPPControlSpec {
    std::uint16_t cid = 0;
    std::uint16_t taskID = 0;
    std::uint8_t flags = 0;
    std::uint8_t position = 0;
    std::uint8_t group = 0;
    std::uint8_t groupMask = 0;
    std::uint8_t additionalFlags = 0;
};

struct HIDPPDeviceSpec {
    std::string name;            // what the device-name feature answers (bytes, as they are)
    std::uint8_t deviceType = 3; // 0 keyboard, 3 mouse, ...
    std::uint8_t protocolMajor = 4;
    std::uint8_t protocolMinor = 5;
    std::vector<HIDPPFeatureSpec> features; // table from index 1 on; index 0 is always the root
    std::vector<HIDPPControlSpec> controls; // the reprogrammable-controls table, in order
    bool longReplies = true;                // answer in long reports (else short ones where the payload fits)
    runtime::Duration latency = std::chrono::milliseconds(4);
    std::uint16_t wirelessPID = 0; // the product ID a receiver announces for it
};

struct HIDPPFault {
    enum class Kind {
        noReply,  // the request is swallowed
        error20,  // a HID++ 2.0 error report with `code`
        error10,  // a HID++ 1.0 error report with `code`
        vanish,   // the device goes away on this request and never answers it
        truncate, // the reply is cut to `length` bytes
        replace,  // the reply is replaced by `bytes`
        delay,    // the reply comes after `delay` instead of the device's latency
    };
    Kind kind = Kind::noReply;
    std::optional<std::uint16_t> feature; // the feature ID the request addresses; none: every feature
    std::optional<std::uint8_t> function; // none: every function
    std::uint8_t code = 0;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    runtime::Duration delay{};
    int times = -1; // how many matching requests it hits; -1: all of them

    // Which requests a fault hits.
    struct On {
        On(std::optional<std::uint16_t> feature = std::nullopt, std::optional<std::uint8_t> function = std::nullopt,
           int times = -1)
            : feature(feature), function(function), times(times) {}
        std::optional<std::uint16_t> feature;
        std::optional<std::uint8_t> function;
        int times;
    };
    static HIDPPFault noReply(On on);
    static HIDPPFault error20(On on, std::uint8_t code);
    static HIDPPFault error10(On on, std::uint8_t code);
    static HIDPPFault vanish(On on);
    static HIDPPFault truncate(On on, std::size_t length);
    static HIDPPFault replace(On on, std::vector<std::uint8_t> bytes);
    static HIDPPFault delayed(On on, runtime::Duration delay);
};

class SimulatedHIDPPDevice : public std::enable_shared_from_this<SimulatedHIDPPDevice> {
  public:
    static std::shared_ptr<SimulatedHIDPPDevice> make(HIDPPDeviceSpec spec);

    const HIDPPDeviceSpec& spec() const { return spec_; }
    // The table index of a feature ID (0 for the root and for features the device lacks).
    std::uint8_t featureIndex(std::uint16_t featureID) const;

    void addFault(HIDPPFault fault);
    void clearFaults();

    // The user presses or releases a control. A diverted one sends the diverted-buttons
    // notification; any other acts natively (kept in nativeEvents()).
    void press(std::uint16_t cid);
    void release(std::uint16_t cid);

    bool isDiverted(std::uint16_t cid) const;
    std::set<std::uint16_t> divertedControls() const;
    struct NativeEvent {
        std::uint16_t cid = 0;
        bool down = false;
        bool operator==(const NativeEvent&) const = default;
    };
    std::vector<NativeEvent> nativeEvents() const;
    std::size_t requestCount() const;

    // Temporary diversions do not survive a reset (power cycle, reconnection).
    void resetDiversions();

    // ---- used by the link that carries the device ----

    struct Outgoing {
        std::vector<std::uint8_t> report;
        runtime::Duration delay{};
    };
    struct Answer {
        std::vector<Outgoing> reports;
        bool vanish = false; // the device went away on this request
    };
    // A request (a whole short or long report) whose device index addresses this device.
    Answer handleRequest(std::span<const std::uint8_t> request);
    // Where notifications go: the link sets it when it carries the device at `index`.
    void connect(std::uint8_t index, std::function<void(std::vector<std::uint8_t>, runtime::Duration)> emit);
    void disconnect();

  private:
    explicit SimulatedHIDPPDevice(HIDPPDeviceSpec spec) : spec_(std::move(spec)) {}

    std::optional<std::uint16_t> featureAt(std::uint8_t index) const;
    const HIDPPControlSpec* control(std::uint16_t cid) const;
    std::vector<std::uint8_t> reply(std::span<const std::uint8_t> request, std::vector<std::uint8_t> payload) const;
    std::vector<std::uint8_t> error(std::span<const std::uint8_t> request, std::uint8_t code) const;
    // The answer to a well-formed request, before faults.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request, std::uint16_t feature);
    std::vector<std::uint8_t> notification() const;
    void button(std::uint16_t cid, bool down);

    const HIDPPDeviceSpec spec_;
    mutable std::mutex m_;
    std::vector<HIDPPFault> faults_;
    std::set<std::uint16_t> diverted_;
    std::vector<std::uint16_t> held_; // diverted controls held down, in press order
    std::vector<NativeEvent> native_;
    std::size_t requests_ = 0;
    std::uint8_t index_ = 0;
    std::function<void(std::vector<std::uint8_t>, runtime::Duration)> emit_;
};

} // namespace platform::hid
