/*
 * Plays the monitor's end of a DDC/CI conversation. A write is checked, then parks a Get as the
 * pending request, applies a Set to the stored features, or is counted as refused; a later read
 * answers the pending code from the features as they stand then. Injected faults, presence and
 * sleep can divert either call, and both kinds are logged. One mutex guards the changing state,
 * and the change callback runs after it is released.
 */
#include "Platform/Displays/SimulatedMonitor.h"

#include "Platform/Displays/DisplayService.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::displays {

namespace {

constexpr std::uint8_t kHostAddress = 0x6E; // the monitor's write address, part of every request checksum
constexpr std::uint8_t kReplySeed = 0x50;   // reply checksums start from the host's virtual address
constexpr std::uint8_t kGetVCP = 0x01;
constexpr std::uint8_t kGetVCPReply = 0x02;
constexpr std::uint8_t kSetVCP = 0x03;
constexpr std::uint8_t kColorPreset = 0x14;
constexpr std::uint8_t kGains[3] = {0x16, 0x18, 0x1A};
constexpr std::uint8_t kBrightness = 0x10;

std::uint64_t nowNanos() { return runtime::clock().uptimeNanos(); }

bool isGain(std::uint8_t code) { return code == kGains[0] || code == kGains[1] || code == kGains[2]; }

} // namespace

SimulatedMonitor::SimulatedMonitor(std::vector<VCPFeature> features, const DeviceQuirk& quirk, std::uint8_t chipAddress,
                                   PanelSpec panel)
    : quirk_(quirk), chip_(chipAddress), panel_(panel) {
    // Of two features with the same code the later one wins. The quirk is held by reference, so it
    // has to outlive the monitor.
    for (const auto& f : features) features_[f.code] = f;
}

// Needs lock_ held, and runs ahead of the address check, so calls to a wrong address count too.
// With vanishAfter at 2, two calls go through; the third finds 0, marks the monitor absent and
// clears the counter, so that setPresent(true) is not undone by the next call.
bool SimulatedMonitor::consumeVanish() {
    if (!present_) return true;
    if (faults_.vanishAfter) {
        if (*faults_.vanishAfter <= 0) {
            present_ = false;
            faults_.vanishAfter.reset();
            return true;
        }
        --*faults_.vanishAfter;
    }
    return false;
}

void SimulatedMonitor::record(BusTransaction t) {
    constexpr std::size_t kKept = 4096;
    // At 4096 entries the oldest 2048 go at once, which spares shifting the whole vector on every
    // later call.
    if (log_.size() >= kKept) log_.erase(log_.begin(), log_.begin() + kKept / 2);
    log_.push_back(std::move(t));
}

std::int32_t SimulatedMonitor::i2cWrite(std::uint8_t chip, std::uint8_t dataAddress, const std::uint8_t* bytes,
                                        std::uint32_t length) {
    bool setTaken = false;
    std::function<void()> notify;
    std::int32_t result = 0;
    {
        std::lock_guard guard(lock_);
        result = takeWrite(chip, dataAddress, bytes, length, setTaken);
        // Copied under the lock and called after it, because the callback may read the monitor,
        // whose methods lock the same non-recursive mutex.
        if (setTaken) notify = onChange_;
    }
    if (notify) notify();
    return result;
}

std::int32_t SimulatedMonitor::takeWrite(std::uint8_t chip, std::uint8_t dataAddress, const std::uint8_t* bytes,
                                         std::uint32_t length, bool& setTaken) {
    BusTransaction t{BusTransaction::Kind::write,
                     nowNanos(),
                     chip,
                     dataAddress,
                     std::vector<std::uint8_t>(bytes, bytes + length),
                     ioreturn::success};
    auto finish = [&](std::int32_t result) {
        t.result = result;
        record(std::move(t));
        return result;
    };
    if (consumeVanish()) return finish(ioreturn::noDevice);
    if (chip != chip_) return finish(ioreturn::error); // nobody acknowledges that address
    if (faults_.failingWrites > 0) {
        --faults_.failingWrites;
        return finish(faults_.writeError);
    }
    // Length byte, payload, checksum: anything else is dropped silently, as monitors do.
    if (length < 2 || (bytes[0] & 0x80) == 0 || static_cast<std::uint32_t>(bytes[0] & 0x7F) + 2 != length) {
        ++refused_;
        return finish(ioreturn::success);
    }
    std::uint8_t sum = kHostAddress ^ dataAddress;
    // The last byte is the checksum and stays out of the sum. A brightness request at 0x51 is 82
    // 01 10 AC: 6E^51 is 3F, then 82 gives BD, 01 gives BC and 10 gives AC.
    for (std::uint32_t i = 0; i + 1 < length; ++i) sum ^= bytes[i];
    if (sum != bytes[length - 1]) {
        ++refused_;
        return finish(ioreturn::success);
    }
    const std::uint32_t payload = bytes[0] & 0x7F;
    if (payload == 2 && bytes[1] == kGetVCP) {
        const std::uint8_t code = bytes[2];
        // If the quirk names 0x14, a Get for 0x14 is taken at data address 0x50 and refused
        // elsewhere, while other codes are refused at 0x50. Zero means no such code.
        const bool wantsAddress50 = quirk_.codeOnAddress50 != 0 && code == quirk_.codeOnAddress50;
        if ((dataAddress == 0x50) != wantsAddress50) {
            ++refused_;
            return finish(ioreturn::success);
        }
        // A newer Get replaces the pending one, and a read does not clear it, so the answer can be
        // read again. A delay of 40000 microseconds makes it ready 40,000,000 ns after the write.
        pending_ = Pending{code, t.atNanos + std::uint64_t{quirk_.replyDelayMicros} * 1000};
    } else if (payload == 4 && bytes[1] == kSetVCP) {
        // Counted even when sleep or ignoreWrites keeps the value from being applied; the host
        // sees success either way.
        ++setsTaken_;
        if (!asleep_ && !faults_.ignoreWrites) {
            applySet(bytes[2], static_cast<std::uint16_t>((bytes[3] << 8) | bytes[4]));
            setTaken = true;
        }
    } else {
        ++refused_;
    }
    return finish(ioreturn::success);
}

std::int32_t SimulatedMonitor::i2cRead(std::uint8_t chip, std::uint8_t dataAddress, std::uint8_t* buffer,
                                       std::uint32_t length) {
    std::lock_guard guard(lock_);
    BusTransaction t{BusTransaction::Kind::read, nowNanos(), chip, dataAddress, {}, ioreturn::success};
    auto finish = [&](std::int32_t result) {
        t.result = result;
        // Bytes are logged on success only, since a failed read leaves the caller's buffer
        // untouched.
        if (result == ioreturn::success) t.bytes.assign(buffer, buffer + length);
        record(std::move(t));
        return result;
    };
    if (consumeVanish()) return finish(ioreturn::noDevice);
    if (chip != chip_) return finish(ioreturn::error);
    if (faults_.failingReads > 0) {
        --faults_.failingReads;
        return finish(faults_.readError);
    }
    std::memset(buffer, 0, length);
    std::vector<std::uint8_t> reply;
    if (faults_.silentReplies > 0) {
        --faults_.silentReplies;
        return finish(ioreturn::success);
    }
    // While asleep or too early the host gets the null message and the request stays pending, so a
    // later read can still be answered.
    const bool ready = pending_ && t.atNanos >= pending_->readyAtNanos && !asleep_;
    if (faults_.busyReplies > 0 || !ready) {
        if (faults_.busyReplies > 0) --faults_.busyReplies;
        reply.assign(std::begin(kNullMessage), std::end(kNullMessage));
    } else {
        reply = replyFor(pending_->code);
        if (faults_.badChecksumReplies > 0) {
            --faults_.badChecksumReplies;
            reply.back() ^= 0x5A;
        }
    }
    // A short buffer gets the front of the reply; a longer one keeps the zeros set above after it.
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(length, reply.size()));
    return finish(ioreturn::success);
}

// 0x88 is 0x80 plus the eight bytes from opcode to current value. A code the monitor lacks keeps
// result 0x01 and zero fields.
std::vector<std::uint8_t> SimulatedMonitor::replyFor(std::uint8_t code) const {
    // Source, length, opcode, result, code, type, maximum (2), current (2), checksum.
    std::vector<std::uint8_t> r{kHostAddress, 0x88, kGetVCPReply, 0x01, code, 0, 0, 0, 0, 0};
    if (auto it = features_.find(code); it != features_.end()) {
        std::uint16_t maximum = it->second.maximum;
        if (code == kColorPreset && quirk_.colorPresetMaximumReported) maximum = quirk_.colorPresetMaximumReported;
        r[3] = 0x00;
        r[5] = it->second.type;
        r[6] = static_cast<std::uint8_t>(maximum >> 8);
        r[7] = static_cast<std::uint8_t>(maximum & 0xFF);
        r[8] = static_cast<std::uint8_t>(it->second.current >> 8);
        r[9] = static_cast<std::uint8_t>(it->second.current & 0xFF);
    }
    // With this seed a whole reply XORs to 0x50, as the null message does: 6E^80^BE is 50.
    std::uint8_t sum = kReplySeed;
    for (auto b : r) sum ^= b;
    r.push_back(sum);
    return r;
}

// Needs lock_ held. Clamping comes before stepping, and stepping rounds down, so the result stays
// in range: with maximum 100, step 15 and the clamping quirk, 130 becomes 100 and is stored as 90.
void SimulatedMonitor::applySet(std::uint8_t code, std::uint16_t value) {
    auto it = features_.find(code);
    if (it == features_.end() || it->second.readOnly) return;
    for (auto locked : quirk_.lockedCodes)
        if (locked != 0 && locked == code) return;
    VCPFeature& f = it->second;
    // A preset that drives the gains skips the range check, so 5 (custom) is accepted even where
    // the stored maximum is lower.
    if (value > f.maximum && !(code == kColorPreset && quirk_.tonesDriveGains)) {
        if (!quirk_.clampsAboveMaximum) return;
        value = f.maximum;
    }
    if (quirk_.steppedCode == code && quirk_.step > 0)
        value = static_cast<std::uint16_t>(value / quirk_.step * quirk_.step);
    if (quirk_.tonesDriveGains && code == kColorPreset) {
        // Presets 1 to 4 use tones 0 to 3, each gain cut to its own maximum. Zero and values above
        // 5 change nothing.
        if (value >= 1 && value <= 4) {
            const ToneGains& tone = quirk_.tones[value - 1];
            const std::uint16_t gains[3] = {tone.red, tone.green, tone.blue};
            for (int i = 0; i < 3; ++i)
                if (auto g = features_.find(kGains[i]); g != features_.end())
                    g->second.current = std::min(gains[i], g->second.maximum);
            f.current = value;
        } else if (value == 5) {
            f.current = value; // custom: the gains stay as they are
        }
        return;
    }
    f.current = value;
    // A gain set by itself no longer matches a named tone, so the preset moves to 5.
    if (quirk_.tonesDriveGains && isGain(code))
        if (auto p = features_.find(kColorPreset); p != features_.end()) p->second.current = 5;
}

// Bypasses the limits and quirks of applySet. An unknown code is created with a maximum of at
// least 100: 30 gets 100, while 150 gets 150.
void SimulatedMonitor::osdSet(std::uint8_t code, std::uint16_t value) {
    std::function<void()> notify;
    {
        std::lock_guard guard(lock_);
        auto it = features_.find(code);
        if (it == features_.end())
            features_[code] = VCPFeature{code, value, std::max<std::uint16_t>(value, 100), 0, false};
        else it->second.current = value;
        notify = onChange_;
    }
    if (notify) notify();
}

std::map<std::uint8_t, std::uint16_t> SimulatedMonitor::settings() const {
    std::lock_guard guard(lock_);
    std::map<std::uint8_t, std::uint16_t> out;
    for (const auto& [code, f] : features_)
        if (!f.readOnly) out.emplace(code, f.current);
    return out;
}

void SimulatedMonitor::restoreSettings(const std::map<std::uint8_t, std::uint16_t>& kept) {
    std::lock_guard guard(lock_);
    for (const auto& [code, value] : kept) {
        auto it = features_.find(code);
        if (it == features_.end() || it->second.readOnly) continue;
        it->second.current = std::min(value, it->second.maximum);
    }
}

void SimulatedMonitor::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(onChange);
}

std::optional<VCPFeature> SimulatedMonitor::feature(std::uint8_t code) const {
    std::lock_guard guard(lock_);
    if (auto it = features_.find(code); it != features_.end()) return it->second;
    return std::nullopt;
}

// feature() takes the lock, so locking here as well would deadlock.
std::optional<std::uint16_t> SimulatedMonitor::value(std::uint8_t code) const {
    if (auto f = feature(code)) return f->current;
    return std::nullopt;
}

void SimulatedMonitor::setFaults(MonitorFaults faults) {
    std::lock_guard guard(lock_);
    faults_ = faults;
}

MonitorFaults SimulatedMonitor::faults() const {
    std::lock_guard guard(lock_);
    return faults_;
}

void SimulatedMonitor::setPresent(bool present) {
    std::lock_guard guard(lock_);
    present_ = present;
    // A request made before the unplugging must not be answered once the monitor is back.
    if (!present) pending_.reset();
}

bool SimulatedMonitor::present() const {
    std::lock_guard guard(lock_);
    return present_;
}

void SimulatedMonitor::setAsleep(bool asleep) {
    std::lock_guard guard(lock_);
    asleep_ = asleep;
}

std::vector<BusTransaction> SimulatedMonitor::transactions() const {
    std::lock_guard guard(lock_);
    return log_;
}

void SimulatedMonitor::clearTransactions() {
    std::lock_guard guard(lock_);
    log_.clear();
}

int SimulatedMonitor::setRequestsTaken() const {
    std::lock_guard guard(lock_);
    return setsTaken_;
}

int SimulatedMonitor::requestsRefused() const {
    std::lock_guard guard(lock_);
    return refused_;
}

LinearRGB SimulatedMonitor::emission(EncodedRGB shown) const {
    std::lock_guard guard(lock_);
    if (!present_ || asleep_) return {};
    auto share = [&](std::uint8_t code) {
        auto it = features_.find(code);
        // A missing code counts as full, and so does a maximum of 0, which would otherwise divide
        // by zero.
        if (it == features_.end() || it->second.maximum == 0) return 1.0;
        return static_cast<double>(it->second.current) / it->second.maximum;
    };
    // Brightness spans the range from the panel's floor to 1: with floor 0.1 and brightness 50 of
    // 100, the level is 0.1 + 0.9 * 0.5 = 0.55.
    const double level = panel_.floor + (1.0 - panel_.floor) * share(kBrightness);
    auto gain = [&](std::uint8_t code) { return std::pow(share(code), panel_.gamma); };
    const double k = panel_.peak * level;
    return {k * panel_.whiteRed * gain(kGains[0]) * srgbToLinear(shown.r),
            k * panel_.whiteGreen * gain(kGains[1]) * srgbToLinear(shown.g),
            k * panel_.whiteBlue * gain(kGains[2]) * srgbToLinear(shown.b)};
}

} // namespace platform::displays
