/*
 * Plays a HID++ 2.0 device in memory. handleRequest takes one raw report, resolves its feature
 * index through the spec, applies a scripted fault if one matches, and returns the reports to send
 * with their delays. Set-reporting requests change which controls are diverted, and that decides
 * whether a press becomes a notification through the connected emit callback or a native event.
 * One mutex guards this changing state; answer and notification run with it already held and do
 * not lock it themselves.
 */
#include "Platform/HID/SimulatedHIDPPDevice.h"

#include <algorithm>

namespace platform::hid {

using namespace hidpp;

namespace {
// Copies the filter and the repeat count; the factories below add the one field their kind needs.
HIDPPFault fault(HIDPPFault::Kind kind, const HIDPPFault::On& on) {
    HIDPPFault f;
    f.kind = kind;
    f.feature = on.feature;
    f.function = on.function;
    f.times = on.times;
    return f;
}
} // namespace

HIDPPFault HIDPPFault::noReply(On on) { return fault(Kind::noReply, on); }
HIDPPFault HIDPPFault::vanish(On on) { return fault(Kind::vanish, on); }
HIDPPFault HIDPPFault::error20(On on, std::uint8_t code) {
    auto f = fault(Kind::error20, on);
    f.code = code;
    return f;
}
HIDPPFault HIDPPFault::error10(On on, std::uint8_t code) {
    auto f = fault(Kind::error10, on);
    f.code = code;
    return f;
}
HIDPPFault HIDPPFault::truncate(On on, std::size_t length) {
    auto f = fault(Kind::truncate, on);
    f.length = length;
    return f;
}
HIDPPFault HIDPPFault::replace(On on, std::vector<std::uint8_t> bytes) {
    auto f = fault(Kind::replace, on);
    f.bytes = std::move(bytes);
    return f;
}
// The delay replaces the spec's latency for the matched reply; it is not added to it.
HIDPPFault HIDPPFault::delayed(On on, runtime::Duration delay) {
    auto f = fault(Kind::delay, on);
    f.delay = delay;
    return f;
}

std::shared_ptr<SimulatedHIDPPDevice> SimulatedHIDPPDevice::make(HIDPPDeviceSpec spec) {
    return std::shared_ptr<SimulatedHIDPPDevice>(new SimulatedHIDPPDevice(std::move(spec)));
}

// Returns the 1-based place in the feature list, so the third entry gives 3. 0 stands for both the
// root and an absent feature, which callers must tell apart by the ID. The bound keeps the result
// at 254 or below.
std::uint8_t SimulatedHIDPPDevice::featureIndex(std::uint16_t featureID) const {
    if (featureID == featureRoot) return 0;
    for (std::size_t i = 0; i < spec_.features.size() && i < 254; ++i)
        if (spec_.features[i].id == featureID) return static_cast<std::uint8_t>(i + 1);
    return 0;
}

// The reverse lookup: index 0 is the root and index 1 is features[0]. No value means the index is
// past the list.
std::optional<std::uint16_t> SimulatedHIDPPDevice::featureAt(std::uint8_t index) const {
    if (index == 0) return featureRoot;
    if (index > spec_.features.size()) return std::nullopt;
    return spec_.features[index - 1].id;
}

// The pointer leads into spec_, so it is valid only while the controls stay unchanged. With
// duplicate IDs the first one wins.
const HIDPPControlSpec* SimulatedHIDPPDevice::control(std::uint16_t cid) const {
    for (const auto& c : spec_.controls)
        if (c.cid == cid) return &c;
    return nullptr;
}

void SimulatedHIDPPDevice::addFault(HIDPPFault fault) {
    std::lock_guard lock(m_);
    faults_.push_back(std::move(fault));
}

void SimulatedHIDPPDevice::clearFaults() {
    std::lock_guard lock(m_);
    faults_.clear();
}

bool SimulatedHIDPPDevice::isDiverted(std::uint16_t cid) const {
    std::lock_guard lock(m_);
    return diverted_.contains(cid);
}

std::set<std::uint16_t> SimulatedHIDPPDevice::divertedControls() const {
    std::lock_guard lock(m_);
    return diverted_;
}

std::vector<SimulatedHIDPPDevice::NativeEvent> SimulatedHIDPPDevice::nativeEvents() const {
    std::lock_guard lock(m_);
    return native_;
}

std::size_t SimulatedHIDPPDevice::requestCount() const {
    std::lock_guard lock(m_);
    return requests_;
}

// Sends no notification for controls held at this moment; their later release is recorded as a
// native event.
void SimulatedHIDPPDevice::resetDiversions() {
    std::lock_guard lock(m_);
    diverted_.clear();
    held_.clear();
}

// The index goes into notifications only; replies copy theirs from the request.
void SimulatedHIDPPDevice::connect(std::uint8_t index,
                                   std::function<void(std::vector<std::uint8_t>, runtime::Duration)> emit) {
    std::lock_guard lock(m_);
    index_ = index;
    emit_ = std::move(emit);
}

void SimulatedHIDPPDevice::disconnect() {
    std::lock_guard lock(m_);
    emit_ = nullptr;
}

void SimulatedHIDPPDevice::press(std::uint16_t cid) { button(cid, true); }
void SimulatedHIDPPDevice::release(std::uint16_t cid) { button(cid, false); }

// Routes one press or release. A diverted press and the release of a held control change held_ and
// send the new held list; everything else is stored as a native event.
void SimulatedHIDPPDevice::button(std::uint16_t cid, bool down) {
    std::function<void(std::vector<std::uint8_t>, runtime::Duration)> emit;
    std::vector<std::uint8_t> report;
    {
        std::lock_guard lock(m_);
        bool wasHeld = std::find(held_.begin(), held_.end(), cid) != held_.end();
        if (down && diverted_.contains(cid)) {
            // A repeated press changes nothing and must not add the control twice.
            if (wasHeld) return;
            held_.push_back(cid);
        } else if (!down && wasHeld) {
            // Release is decided by held_ and not by diverted_. Every held control is also
            // diverted, because removing a diversion drops the control from held_ too.
            std::erase(held_, cid);
        } else {
            native_.push_back({cid, down});
            return;
        }
        // Without a connection the held state has still changed, but nothing is sent.
        if (!emit_) return;
        // The callback is copied here and called after the lock is released; one that came back
        // into this device would otherwise deadlock on m_.
        emit = emit_;
        report = notification();
    }
    emit(std::move(report), spec_.latency);
}

// The diverted-buttons notification: function 0, software ID 0, up to four held controls.
std::vector<std::uint8_t> SimulatedHIDPPDevice::notification() const {
    std::vector<std::uint8_t> r(longLength, 0);
    r[0] = longReport;
    r[1] = index_;
    r[2] = featureIndex(featureReprogControlsV4);
    // Falls back to the older feature when the V4 one is absent, which index 0 signals.
    if (r[2] == 0) r[2] = featureIndex(featureReprogControls);
    r[3] = 0x00;
    // Each control takes two bytes, high byte first: holding 0x00C3 and then 0x0053 gives 00 C3 00
    // 53 from byte 4. A fifth held control stays in held_ and appears once an earlier one is
    // released. With none held the bytes stay zero, which tells the client of the last release.
    for (std::size_t i = 0; i < held_.size() && i < 4; ++i) {
        r[4 + 2 * i] = static_cast<std::uint8_t>(held_[i] >> 8);
        r[5 + 2 * i] = static_cast<std::uint8_t>(held_[i]);
    }
    return r;
}

std::vector<std::uint8_t> SimulatedHIDPPDevice::reply(std::span<const std::uint8_t> request,
                                                      std::vector<std::uint8_t> payload) const {
    // A short report has 7 bytes, 4 of them header, so a payload over 3 bytes needs the long form
    // even when the spec prefers short replies.
    bool isLong = spec_.longReplies || payload.size() > shortLength - 4;
    std::vector<std::uint8_t> r(isLong ? longLength : shortLength, 0);
    r[0] = isLong ? longReport : shortReport;
    r[1] = request[1];
    r[2] = request[2];
    // Function and software ID go back unchanged so the client can pair the reply with its
    // request.
    r[3] = request[3];
    std::copy_n(payload.begin(), std::min(payload.size(), r.size() - 4), r.begin() + 4);
    return r;
}

std::vector<std::uint8_t> SimulatedHIDPPDevice::error(std::span<const std::uint8_t> request, std::uint8_t code) const {
    std::vector<std::uint8_t> r(spec_.longReplies ? longLength : shortLength, 0);
    r[0] = spec_.longReplies ? longReport : shortReport;
    r[1] = request[1];
    // The error marker takes the feature index's place, which pushes the request's feature index
    // and function byte one position on, ahead of the code.
    r[2] = error20;
    r[3] = request[2];
    r[4] = request[3];
    r[5] = code;
    return r;
}

// Needs a whole short or long request, which handleRequest checks first; p then has at least 3
// bytes, so p[2] is in range. The function is the high nibble of byte 3: 0x1A means function 1
// with software ID 0xA.
std::vector<std::uint8_t> SimulatedHIDPPDevice::answer(std::span<const std::uint8_t> request, std::uint16_t feature) {
    const std::uint8_t function = request[3] >> 4;
    auto p = request.subspan(4);
    auto be16 = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); };

    switch (feature) {
    case featureRoot:
        if (function == 0) { // feature lookup: index, type, version (all 0 when absent)
            std::uint16_t id = be16(0);
            std::uint8_t index = featureIndex(id);
            // The root itself also has index 0, so only another ID with index 0 counts as absent.
            if (id != featureRoot && index == 0) return reply(request, {0, 0, 0});
            std::uint8_t type = 0, version = 0;
            if (index > 0) {
                type = spec_.features[index - 1].type;
                version = spec_.features[index - 1].version;
            }
            return reply(request, {index, type, version});
        }
        if (function == 1) return reply(request, {spec_.protocolMajor, spec_.protocolMinor, p[2]}); // ping
        break;
    case featureFeatureSet:
        // The count leaves out the root, so valid indexes run from 0 to the count inclusive.
        if (function == 0) return reply(request, {static_cast<std::uint8_t>(spec_.features.size())});
        if (function == 1) {
            std::size_t index = p[0];
            if (index == 0) return reply(request, {0, 0, 0, 0});
            if (index > spec_.features.size()) return error(request, errOutOfRange);
            const auto& f = spec_.features[index - 1];
            return reply(request,
                         {static_cast<std::uint8_t>(f.id >> 8), static_cast<std::uint8_t>(f.id), f.type, f.version});
        }
        break;
    case featureDeviceName:
        if (function == 0)
            return reply(request, {static_cast<std::uint8_t>(std::min<std::size_t>(spec_.name.size(), 255))});
        if (function == 1) {
            std::size_t offset = p[0];
            // A piece never outgrows the preferred report form. The 12 letters of "MX Master 3S"
            // fit one long reply (16 bytes of room) but take four short ones, at offsets 0, 3, 6
            // and 9.
            std::size_t room = spec_.longReplies ? longLength - 4 : shortLength - 4;
            std::vector<std::uint8_t> piece;
            for (std::size_t i = offset; i < spec_.name.size() && piece.size() < room; ++i)
                piece.push_back(static_cast<std::uint8_t>(spec_.name[i]));
            if (piece.empty() && offset >= spec_.name.size()) return error(request, errOutOfRange);
            return reply(request, std::move(piece));
        }
        if (function == 2) return reply(request, {spec_.deviceType});
        break;
    case featureReprogControls:
    case featureReprogControlsV4:
        if (function == 0) return reply(request, {static_cast<std::uint8_t>(spec_.controls.size())});
        if (function == 1) {
            // Control indexes start at 0, unlike feature indexes, so an index equal to the count
            // is already out of range.
            std::size_t index = p[0];
            if (index >= spec_.controls.size()) return error(request, errInvalidArgument);
            const auto& c = spec_.controls[index];
            if (feature == featureReprogControls)
                return reply(request,
                             {static_cast<std::uint8_t>(c.cid >> 8), static_cast<std::uint8_t>(c.cid),
                              static_cast<std::uint8_t>(c.taskID >> 8), static_cast<std::uint8_t>(c.taskID), c.flags});
            return reply(request, {static_cast<std::uint8_t>(c.cid >> 8), static_cast<std::uint8_t>(c.cid),
                                   static_cast<std::uint8_t>(c.taskID >> 8), static_cast<std::uint8_t>(c.taskID),
                                   c.flags, c.position, c.group, c.groupMask, c.additionalFlags});
        }
        if (function == 2) { // get reporting: control ID, flags, remapped control ID
            std::uint16_t cid = be16(0);
            if (!control(cid)) return error(request, errInvalidArgument);
            std::uint8_t flags = diverted_.contains(cid) ? reportingDivert : 0;
            // No remapping is stored, so the control is reported as mapped to itself.
            return reply(request, {p[0], p[1], flags, p[0], p[1]});
        }
        if (function == 3) { // set reporting: control ID, flags; echoes what it was given
            std::uint16_t cid = be16(0);
            const std::uint8_t flags = p[2];
            const auto* c = control(cid);
            if (!c) return error(request, errInvalidArgument);
            // Without the valid bit the divert bit is ignored and the diversion stays as it is,
            // yet the request is still echoed as a success.
            if (flags & reportingDivertValid) {
                bool divert = flags & reportingDivert;
                if (divert && !(c->flags & flagDivertable)) return error(request, errInvalidArgument);
                if (divert) {
                    diverted_.insert(cid);
                } else {
                    diverted_.erase(cid);
                    // Dropped from the held list as well, so that a release after this goes down
                    // the native path.
                    std::erase(held_, cid);
                }
            }
            // A short request has only 3 parameter bytes to echo; a long one gives 5, which forces
            // a long reply.
            std::vector<std::uint8_t> echo(p.begin(), p.begin() + std::min<std::size_t>(p.size(), 5));
            return reply(request, std::move(echo));
        }
        break;
    default: break;
    }
    // Reached for an unknown function and also for a feature the spec lists but the switch has no
    // case for.
    return error(request, errInvalidFunctionID);
}

SimulatedHIDPPDevice::Answer SimulatedHIDPPDevice::handleRequest(std::span<const std::uint8_t> request) {
    Answer out;
    std::lock_guard lock(m_);
    // Only whole short and long reports are requests; anything else is ignored as the device would.
    if (!((request.size() == shortLength && request[0] == shortReport) ||
          (request.size() == longLength && request[0] == longReport)))
        return out;
    // Counted before faults are looked at, so requests that get no reply are included.
    ++requests_;
    auto feature = featureAt(request[2]);

    const HIDPPFault* fault = nullptr;
    // The first matching fault in the order added wins, and at most one applies to a request.
    for (auto& f : faults_) {
        if (f.times == 0) continue;
        // A fault tied to a feature can't match a request whose index resolves to none; one
        // without a feature filter still can.
        if (f.feature && (!feature || *f.feature != *feature)) continue;
        if (f.function && *f.function != (request[3] >> 4)) continue;
        // A count of 2 hits two requests and is then skipped at 0; a negative count never runs
        // out.
        if (f.times > 0) --f.times;
        fault = &f;
        break;
    }

    runtime::Duration delay = spec_.latency;
    // Kinds that return here skip answer(), so a set-reporting request hit by one leaves the
    // diversions untouched. Delay and truncate still carry it out and alter only how the reply
    // arrives.
    if (fault) {
        switch (fault->kind) {
        case HIDPPFault::Kind::noReply: return out;
        case HIDPPFault::Kind::vanish: out.vanish = true; return out;
        case HIDPPFault::Kind::error20: out.reports.push_back({error(request, fault->code), delay}); return out;
        case HIDPPFault::Kind::error10:
            out.reports.push_back({{shortReport, request[1], error10, request[2], request[3], fault->code, 0}, delay});
            return out;
        case HIDPPFault::Kind::replace: out.reports.push_back({fault->bytes, delay}); return out;
        case HIDPPFault::Kind::delay: delay = fault->delay; break;
        case HIDPPFault::Kind::truncate: break;
        }
    }

    std::vector<std::uint8_t> r = feature ? answer(request, *feature) : error(request, errInvalidFeatureIndex);
    // Can only shorten: a length above the reply's size has no effect, and 0 still sends an empty
    // report.
    if (fault && fault->kind == HIDPPFault::Kind::truncate) r.resize(std::min(r.size(), fault->length));
    out.reports.push_back({std::move(r), delay});
    return out;
}

} // namespace platform::hid
