#pragma once
// One open line to one Logitech HID++ interface (a USB receiver, or a Bluetooth mouse or
// keyboard): it sends reports, collects what the device sends back in its inbox, and runs
// request-and-reply transactions. A channel belongs to one executor, the one it was opened on:
// its reports, removal notice and transaction timeouts all arrive as that executor's work.

#include "LogitechCore/HIDPP.h"
#include "Platform/HID/HIDService.h"
#include "Runtime/Clock.h"
#include "Runtime/Executor.h"
#include "Runtime/Task.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace logitechcore {

// What discovery learned about one interface.
struct LogiInterface {
    std::int64_t productID = 0; // "ProductID", 0 when missing
    std::string product;        // "Product", empty when missing
    std::string transport;      // "Transport", empty when missing
    std::int64_t usagePage = 0; // "PrimaryUsagePage": 0xFF00 or 0xFF43
    std::int64_t usage = 0;     // "PrimaryUsage", 0 when missing
    bool operator==(const LogiInterface&) const = default;
};

class HIDPPChannel : public std::enable_shared_from_this<HIDPPChannel> {
  public:
    static constexpr std::size_t bufferSize = 64;

    static std::shared_ptr<HIDPPChannel> make(std::shared_ptr<platform::hid::HIDDevice> device, LogiInterface info);
    // Closes the channel when it is still open, so the device never reports into a channel
    // that is gone.
    ~HIDPPChannel();
    HIDPPChannel(const HIDPPChannel&) = delete;
    HIDPPChannel& operator=(const HIDPPChannel&) = delete;

    const std::shared_ptr<platform::hid::HIDDevice>& device() const { return device_; }
    const LogiInterface& info() const { return info_; }
    bool isOpen() const { return open_; }
    // The interface has gone away (its removal notice came).
    bool isRemoved() const { return removed_; }
    // Reports received since the last transaction began, oldest first.
    const std::deque<Bytes>& inbox() const { return inbox_; }

    // Opens the device and delivers its reports on `on`; false (and closed) when it cannot be opened.
    bool openChannel(std::shared_ptr<runtime::Executor> on);
    // Closes an open channel; nothing on a closed one. A transaction still waiting ends with nothing.
    void close();
    // Sends `report` (its first byte is the report ID) as an output report; whether it was accepted.
    bool send(std::span<const std::uint8_t> report);

    // Sends one request and waits up to `timeout` for its reply: a message from the device and
    // feature with software ID 7 and the request's function, a HID++ 2.0 error about the same
    // feature and function, or any HID++ 1.0 error from the device. Everything else received
    // meanwhile is dropped from the inbox (onReport saw it). Nothing on timeout, when sending
    // fails, or when the channel closes or its device goes away during the wait.
    runtime::Task<std::optional<HIDPP::Parsed>>
    transact(std::uint8_t device, std::uint8_t feature, std::uint8_t function, Bytes params, runtime::Duration timeout);

    // Called with every received report (report ID first), on the channel's executor.
    std::function<void(const Bytes&)> onReport;
    // Called once when the interface goes away.
    std::function<void()> onRemoved;

    // The input-report callback: normalises the report so that its report ID is byte 0, keeps
    // it in the inbox, hands it to onReport and to a waiting transaction.
    void receive(std::uint32_t reportID, std::span<const std::uint8_t> report);

  private:
    HIDPPChannel(std::shared_ptr<platform::hid::HIDDevice> device, LogiInterface info)
        : device_(std::move(device)), info_(std::move(info)) {}

    using Resume = std::function<void(std::optional<HIDPP::Parsed>)>;
    struct Wait {
        std::uint8_t device = 0, feature = 0, function = 0;
        Resume resume;
        std::uint64_t serial = 0;
        runtime::CancelHandle timer;
    };
    void beginWait(Wait wait, runtime::Duration timeout);
    void finishWait(std::optional<HIDPP::Parsed> result);
    void matchInbox();
    void removed();

    std::shared_ptr<platform::hid::HIDDevice> device_;
    LogiInterface info_;
    std::array<std::uint8_t, bufferSize> buffer_{};
    std::deque<Bytes> inbox_;
    bool open_ = false;
    bool removed_ = false;
    std::shared_ptr<runtime::Executor> executor_;
    std::optional<Wait> wait_;
    std::uint64_t waitSerial_ = 0;
};

} // namespace logitechcore
