#pragma once
// A monitor that speaks DDC/CI on its I2C bus the way real ones do: it checks each request's
// length and checksum (against the data address it arrived under), answers Get VCP Feature
// with a checksummed reply once its reply delay has passed (the null message before that),
// takes Set VCP Feature writes with its quirks (clamping, steps, tones that set the gains),
// and can be told to misbehave: bad checksums, silence, busy replies, failing bus calls, or
// vanishing after a number of transactions. Time is the runtime clock's uptime.

#include "Platform/Displays/DeviceQuirks.h"
#include "Platform/Displays/DisplaySpec.h"
#include "Platform/Displays/Light.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::displays {

struct MonitorFaults {
    int badChecksumReplies = 0; // the next n replies carry a wrong checksum
    int silentReplies = 0;      // the next n reads find nothing (all zero bytes)
    int busyReplies = 0;        // the next n reads find the null message
    int failingWrites = 0;      // the next n I2C writes fail with writeError
    std::int32_t writeError = static_cast<std::int32_t>(0xE00002BCu);
    int failingReads = 0; // the next n I2C reads fail with readError
    std::int32_t readError = static_cast<std::int32_t>(0xE00002BCu);
    std::optional<int> vanishAfter = std::nullopt; // after n more I2C calls the monitor is gone (unplugged mid-call)
    bool ignoreWrites = false;                     // Set VCP Feature is acknowledged and changes nothing
    bool operator==(const MonitorFaults&) const = default;
};

struct BusTransaction {
    enum class Kind { write, read };
    Kind kind = Kind::write;
    std::uint64_t atNanos = 0;
    std::uint8_t chip = 0;
    std::uint8_t dataAddress = 0;
    std::vector<std::uint8_t> bytes; // what was written, or what the host read
    std::int32_t result = 0;
    bool operator==(const BusTransaction&) const = default;
};

class SimulatedMonitor {
  public:
    SimulatedMonitor(std::vector<VCPFeature> features, const DeviceQuirk& quirk, std::uint8_t chipAddress,
                     PanelSpec panel = {});

    // The I2C side. Results are I/O-kit style codes.
    std::int32_t i2cWrite(std::uint8_t chip, std::uint8_t dataAddress, const std::uint8_t* bytes, std::uint32_t length);
    std::int32_t i2cRead(std::uint8_t chip, std::uint8_t dataAddress, std::uint8_t* buffer, std::uint32_t length);

    // The front panel: what the on-screen menu would change, and what the monitor holds.
    void osdSet(std::uint8_t code, std::uint16_t value);
    std::optional<VCPFeature> feature(std::uint8_t code) const;
    std::optional<std::uint16_t> value(std::uint8_t code) const;

    // What the monitor keeps while it is off: the current value of each setting that can be
    // changed (read-only codes are the monitor's own reports and are not kept).
    std::map<std::uint8_t, std::uint16_t> settings() const;
    // Puts kept settings back, as a monitor switched on again has them; codes it does not have
    // or reports read-only are passed over, and a value above a code's maximum stops there.
    void restoreSettings(const std::map<std::uint8_t, std::uint16_t>& kept);
    // Called after a write over the bus or from the front panel that may have changed a
    // setting, outside the monitor's lock (on the thread that made the change).
    void setOnChange(std::function<void()> onChange);

    void setFaults(MonitorFaults faults);
    MonitorFaults faults() const;
    // Unplugged or powered down: every bus call fails with "no device".
    void setPresent(bool present);
    bool present() const;
    // Asleep with the system: the bus works but the monitor only answers the null message.
    void setAsleep(bool asleep);

    std::vector<BusTransaction> transactions() const;
    void clearTransactions();
    int setRequestsTaken() const; // Set VCP Feature requests that passed the checks
    int requestsRefused() const;  // requests dropped for a bad length or checksum

    // Light for an encoded colour shown full screen, from brightness and the RGB gains.
    LinearRGB emission(EncodedRGB shown) const;

    const DeviceQuirk& quirk() const { return quirk_; }
    std::uint8_t chipAddress() const { return chip_; }

  private:
    struct Pending {
        std::uint8_t code = 0;
        std::uint64_t readyAtNanos = 0;
    };
    bool consumeVanish(); // counts one bus call; true when the monitor is gone
    // An I2C write under the lock; `setTaken` tells whether a Set VCP Feature was applied.
    std::int32_t takeWrite(std::uint8_t chip, std::uint8_t dataAddress, const std::uint8_t* bytes, std::uint32_t length,
                           bool& setTaken);
    void applySet(std::uint8_t code, std::uint16_t value);
    std::vector<std::uint8_t> replyFor(std::uint8_t code) const;
    void record(BusTransaction t);

    mutable std::mutex lock_;
    std::map<std::uint8_t, VCPFeature> features_;
    const DeviceQuirk& quirk_;
    std::uint8_t chip_;
    PanelSpec panel_;
    MonitorFaults faults_;
    bool present_ = true;
    bool asleep_ = false;
    std::optional<Pending> pending_;
    std::vector<BusTransaction> log_;
    std::function<void()> onChange_;
    int setsTaken_ = 0;
    int refused_ = 0;
};

// The bytes of the DDC/CI null message a monitor sends when it has nothing to say yet.
inline constexpr std::uint8_t kNullMessage[3] = {0x6E, 0x80, 0xBE};

} // namespace platform::displays
