/*
 * Carries HID++ reports between a host and simulated devices: one direct device in slot 0, or a
 * receiver's paired devices in slots 1 to slotCount. Requests enter through outputReport, which
 * refuses them or passes them to the slot's device. Answers, notices and the devices' own reports
 * leave through the InterfaceLink given to attach. m_ guards the slots and that link; senders copy
 * what they need under it and send after releasing it.
 */
#include "Platform/HID/HIDPPLink.h"

namespace platform::hid {

using namespace hidpp;

std::shared_ptr<HIDPPLink> HIDPPLink::receiver() { return std::shared_ptr<HIDPPLink>(new HIDPPLink(true)); }

std::shared_ptr<HIDPPLink> HIDPPLink::direct(std::shared_ptr<SimulatedHIDPPDevice> device) {
    auto link = std::shared_ptr<HIDPPLink>(new HIDPPLink(false));
    link->slots_[0].device = std::move(device);
    return link;
}

// Null means the index names no slot; a returned slot may still be without a device. The pointer
// leads into slots_, so use it only while holding m_.
HIDPPLink::Slot* HIDPPLink::slotFor(std::uint8_t index) {
    if (!receiver_) return index == directIndex ? &slots_[0] : nullptr;
    if (index >= 1 && index <= slotCount) return &slots_[index];
    return nullptr;
}

std::shared_ptr<SimulatedHIDPPDevice> HIDPPLink::device(std::uint8_t slot) const {
    std::lock_guard lock(m_);
    if (!receiver_) return slots_[0].device;
    if (slot >= 1 && slot <= slotCount) return slots_[slot].device;
    return nullptr;
}

void HIDPPLink::connectDevice(std::uint8_t index, const std::shared_ptr<SimulatedHIDPPDevice>& device) {
    // The link owns its devices, so a callback that owned the link would form a cycle. The
    // callback reads link_ for each report, so a report goes to whatever link is attached at that
    // moment.
    std::weak_ptr<HIDPPLink> weak = weak_from_this();
    device->connect(index, [weak](std::vector<std::uint8_t> report, runtime::Duration delay) {
        if (auto self = weak.lock()) {
            InterfaceLink link;
            {
                std::lock_guard lock(self->m_);
                link = self->link_;
            }
            link.sendInput(std::move(report), delay);
        }
    });
}

std::vector<std::uint8_t> HIDPPLink::connectionNotice(std::uint8_t index, const SimulatedHIDPPDevice& device,
                                                      bool linked) const {
    // 10 ix 41 protocol, device info (bit 6 set: link not established; low nibble: device
    // kind), wireless product ID low and high bytes.
    std::uint8_t kind = (device.spec().deviceType == 0 ? 0x01 : 0x02) | (linked ? 0x00 : 0x40);
    std::uint16_t pid = device.spec().wirelessPID;
    return {shortReport,
            index,
            deviceConnection,
            0x10,
            kind,
            static_cast<std::uint8_t>(pid),
            static_cast<std::uint8_t>(pid >> 8)};
}

void HIDPPLink::pair(std::uint8_t slot, std::shared_ptr<SimulatedHIDPPDevice> device) {
    if (!receiver_ || slot < 1 || slot > slotCount || !device) return;
    InterfaceLink link;
    std::vector<std::uint8_t> notice;
    {
        std::lock_guard lock(m_);
        // Disconnect the old device before the slot is overwritten, since the slot's pointer to it
        // is lost after that.
        if (slots_[slot].device) slots_[slot].device->disconnect();
        slots_[slot] = Slot{device, true};
        link = link_;
        notice = connectionNotice(slot, *device);
    }
    connectDevice(slot, device);
    link.sendInput(std::move(notice), receiverLatency_);
}

void HIDPPLink::setConnected(std::uint8_t slot, bool connected) {
    std::shared_ptr<SimulatedHIDPPDevice> device;
    InterfaceLink link;
    std::vector<std::uint8_t> notice;
    {
        std::lock_guard lock(m_);
        Slot* s = receiver_ ? slotFor(slot) : &slots_[0];
        // Asking for the state the slot already has does nothing, so the host gets no repeated
        // notice.
        if (!s || !s->device || s->connected == connected) return;
        s->connected = connected;
        device = s->device;
        link = link_;
        // For a direct device the notice stays empty, and nothing is sent below.
        if (receiver_) notice = connectionNotice(slot, *device, connected);
    }
    if (!connected) {
        device->disconnect();
        // The receiver tells its host at once that the link is gone.
        if (!notice.empty()) link.sendInput(std::move(notice), receiverLatency_);
        return;
    }
    // The device loses its diversions and gets its callback back before the notice goes out, so it
    // is ready when the host reacts to the notice.
    device->resetDiversions();
    connectDevice(receiver_ ? slot : directIndex, device);
    if (!notice.empty()) link.sendInput(std::move(notice), receiverLatency_);
}

void HIDPPLink::attach(InterfaceLink link) {
    std::vector<std::pair<std::uint8_t, std::shared_ptr<SimulatedHIDPPDevice>>> devices;
    {
        std::lock_guard lock(m_);
        // Stored before the devices are connected, because their callbacks send through link_.
        link_ = link;
        if (!receiver_) {
            if (slots_[0].device) devices.emplace_back(directIndex, slots_[0].device);
        } else {
            for (std::uint8_t i = 1; i <= slotCount; ++i)
                if (slots_[i].device && slots_[i].connected) devices.emplace_back(i, slots_[i].device);
        }
    }
    for (auto& [index, device] : devices) {
        device->resetDiversions(); // a device plugged in (or its receiver) starts without diversions
        connectDevice(index, device);
    }
}

void HIDPPLink::detach() {
    std::lock_guard lock(m_);
    // The slots keep their devices and connected state, so a later attach can connect them again.
    for (auto& s : slots_)
        if (s.device) s.device->disconnect();
    link_ = InterfaceLink{};
}

void HIDPPLink::outputReport(ReportType type, std::uint32_t, std::span<const std::uint8_t> report) {
    // Bytes 1 to 3 are read below and copied into refusals, so shorter reports are dropped.
    if (type != ReportType::output || report.size() < 4) return;
    const std::uint8_t index = report[1];
    std::shared_ptr<SimulatedHIDPPDevice> device;
    InterfaceLink link;
    std::vector<std::uint8_t> refusal;
    {
        std::lock_guard lock(m_);
        link = link_;
        Slot* s = slotFor(index);
        if (!s) {
            // The receiver itself speaks HID++ 1.0 registers; a direct device answers only 0xFF.
            if (receiver_ && (report[0] == shortReport || report[0] == longReport))
                refusal = {shortReport, index, error10, report[2], report[3], err10InvalidSubID, 0};
        } else if (!s->device) {
            // A refusal echoes the request's index and its bytes 2 and 3, which lets the host
            // match it to what it sent.
            refusal = {shortReport, index, error10, report[2], report[3], err10UnknownDevice, 0};
        } else if (!s->connected) {
            // A direct device that is not connected gives no answer at all.
            if (receiver_) refusal = {shortReport, index, error10, report[2], report[3], err10ResourceError, 0};
        } else {
            device = s->device;
        }
    }
    if (!refusal.empty()) {
        link.sendInput(std::move(refusal), receiverLatency_);
        return;
    }
    if (!device) return;
    // Called with m_ released, as setConnected below takes m_ itself.
    auto answer = device->handleRequest(report);
    for (auto& out : answer.reports) link.sendInput(std::move(out.report), out.delay);
    // The answers go out first, then the device leaves: behind a receiver the host gets the
    // link-lost notice, while a direct device is unplugged.
    if (answer.vanish) {
        if (receiver_) {
            setConnected(index, false);
        } else {
            link.unplug();
        }
    }
}

} // namespace platform::hid
