/*
 * Carries scans, reads and writes to the C wire layer and turns its records and status codes into
 * the transport's types. Reads and writes both pass their status through check(), so a given
 * status yields the same failure for either. Displays are addressed by the uuid that scan()
 * reported.
 */
#include "DisplayCore/HardwareTransport.h"

#include <algorithm>
#include <limits>

namespace displaycore {

HardwareTransport::HardwareTransport(std::uint32_t readWaitMicros, std::int64_t readAttempts)
    : readWaitMicros_(readWaitMicros), readAttempts_(readAttempts) {}

std::vector<DisplayDescriptor> HardwareTransport::scan() {
    CDDCDisplay records[8] = {};
    const std::int32_t n = cddc_list_displays(records, 8);
    std::vector<DisplayDescriptor> out;
    // At most eight displays are reported, matching the array. The clamp also turns a negative
    // count into an empty list.
    for (std::int32_t i = 0; i < std::clamp(n, 0, 8); ++i) {
        const CDDCDisplay& r = records[i];
        DisplayDescriptor d;
        d.uuid = r.uuid;
        // An empty C string leaves the optional unset instead of holding an empty text.
        if (r.edidUUID[0]) d.edidUUID = r.edidUUID;
        d.displayID = r.displayID;
        // The alphanumeric serial is passed even when empty, so it counts as present;
        // LearnedSetting::id() then uses the empty text and not the numeric serial.
        d.identity = DisplayIdentity(r.vendor, r.model, r.serial, std::string(r.alphaSerial),
                                     r.productName[0] ? std::string(r.productName) : std::string("Unknown Display"),
                                     std::string(r.manufacturer));
        d.isBuiltIn = r.isBuiltIn;
        d.hasEndpoint = r.hasDDCEndpoint;
        out.push_back(std::move(d));
    }
    return out;
}

// A reserved and a missing endpoint both count as disconnected. ioError matters only for statuses
// without a case of their own.
DDCResult<void> HardwareTransport::check(CDDCStatus status, std::int32_t ioError) {
    switch (status) {
    case CDDC_OK: return {};
    case CDDC_RESERVED:
    case CDDC_NO_ENDPOINT: return std::unexpected(DDCFailure::disconnected());
    case CDDC_UNSUPPORTED: return std::unexpected(DDCFailure::unsupported());
    case CDDC_NO_REPLY: return std::unexpected(DDCFailure::timeout());
    case CDDC_DENIED: return std::unexpected(DDCFailure::refused());
    default: return std::unexpected(DDCFailure::io(ioError));
    }
}

DDCResult<ControlValue> HardwareTransport::readRaw(std::uint8_t code, const std::string& uuid, std::int64_t attempts) {
    std::uint16_t current = 0, maximum = 0;
    std::int32_t ioError = 0;
    // The wire layer takes a 32-bit count; a larger one means "as many as it can".
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        attempts, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const CDDCStatus status = cddc_read(uuid.c_str(), code, readWaitMicros_, n, &current, &maximum, &ioError);
    // current and maximum are used only after the status has passed.
    if (auto ok = check(status, ioError); !ok) return std::unexpected(ok.error());
    return ControlValue{current, maximum};
}

DDCResult<ControlValue> HardwareTransport::read(Control control, const std::string& uuid) {
    return readRaw(control.rawValue, uuid, readAttempts_);
}

DDCResult<void> HardwareTransport::write(Control control, std::int64_t value, const std::string& uuid) {
    // Checked before the cast to 16 bits, which would turn 65536 into 0 and send a wrong value.
    if (value < 0 || value > 65535) return std::unexpected(DDCFailure::outOfRange(value, 65535));
    std::int32_t ioError = 0;
    const CDDCStatus status = cddc_write(uuid.c_str(), control.rawValue, static_cast<std::uint16_t>(value), &ioError);
    return check(status, ioError);
}

} // namespace displaycore
