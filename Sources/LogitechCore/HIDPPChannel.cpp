/*
 * Carries reports between one HID device and its users, and pairs a request with its reply.
 * transact() empties the inbox, sends, then suspends in beginWait(); receive() adds the report to
 * the inbox and lets matchInbox() look for the reply. A match, the timeout, close() or removed()
 * ends the wait through finishWait(), which resumes the coroutine. At most one wait exists at a
 * time, and this state has no lock, so everything must run on the channel's executor.
 */
#include "LogitechCore/HIDPPChannel.h"

namespace logitechcore {

using platform::hid::kIOReturnSuccess;

std::shared_ptr<HIDPPChannel> HIDPPChannel::make(std::shared_ptr<platform::hid::HIDDevice> device, LogiInterface info) {
    return std::shared_ptr<HIDPPChannel>(new HIDPPChannel(std::move(device), std::move(info)));
}

HIDPPChannel::~HIDPPChannel() {
    if (open_ && device_) {
        device_->unscheduleFromExecutor();
        device_->registerInputReportCallback({}, nullptr);
        device_->registerRemovalCallback(nullptr);
        device_->close();
    }
}

bool HIDPPChannel::openChannel(std::shared_ptr<runtime::Executor> on) {
    if (open_) return true;
    if (!device_ || !on || removed_) return false;
    if (device_->open() != kIOReturnSuccess) return false;
    open_ = true;
    executor_ = on;
    // The channel owns the device, so a strong capture in the callbacks registered with it would
    // form a cycle that keeps both alive.
    std::weak_ptr<HIDPPChannel> weak = weak_from_this();
    device_->registerInputReportCallback(buffer_, [weak](platform::hid::IOReturn, platform::hid::ReportType,
                                                         std::uint32_t reportID, std::span<const std::uint8_t> report) {
        if (auto self = weak.lock()) self->receive(reportID, report);
    });
    device_->registerRemovalCallback([weak](platform::hid::IOReturn) {
        if (auto self = weak.lock()) self->removed();
    });
    device_->scheduleWithExecutor(std::move(on));
    return true;
}

void HIDPPChannel::close() {
    if (!open_) return;
    device_->unscheduleFromExecutor();
    device_->registerInputReportCallback({}, nullptr);
    device_->registerRemovalCallback(nullptr);
    device_->close();
    // Cleared before the wait ends, so code resumed by finishWait() already sees a closed channel.
    open_ = false;
    finishWait(std::nullopt);
}

bool HIDPPChannel::send(std::span<const std::uint8_t> report) {
    if (report.empty() || !device_) return false;
    return device_->setReport(platform::hid::ReportType::output, report[0], report) == kIOReturnSuccess;
}

void HIDPPChannel::receive(std::uint32_t reportID, std::span<const std::uint8_t> report) {
    // onReport or a resumed transaction may drop the last outside reference; this keeps the
    // channel alive until the method returns.
    auto keepAlive = shared_from_this();
    Bytes bytes(report.begin(), report.end());
    bool asDelivered = !bytes.empty() && reportID != 0 && bytes[0] == reportID;
    // With report ID 0x11, a report starting 0x11 stays as it is; one starting 0x02 gets 0x11 put
    // in front.
    if (!asDelivered && !HIDPP::isReportID(bytes.empty() ? 0 : bytes[0]))
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>(reportID & 0xFF));
    inbox_.push_back(bytes);
    if (onReport) onReport(bytes);
    if (wait_) matchInbox();
}

void HIDPPChannel::removed() {
    if (removed_) return;
    auto keepAlive = shared_from_this();
    removed_ = true;
    finishWait(std::nullopt);
    // Copied first, so the callback may replace or clear onRemoved while it runs.
    if (auto callback = onRemoved) callback();
}

runtime::Task<std::optional<HIDPP::Parsed>> HIDPPChannel::transact(std::uint8_t device, std::uint8_t feature,
                                                                   std::uint8_t function, Bytes params,
                                                                   runtime::Duration timeout) {
    auto self = shared_from_this();
    // Clearing must come before sending: a reply that arrives before beginWait() then stays in the
    // inbox and is found there.
    inbox_.clear();
    Bytes request = HIDPP::request(device, feature, function, params);
    if (!send(request)) co_return std::nullopt;
    Wait wait{device, feature, function, {}, 0, {}};
    // The awaiter is a named object: g++ 12 destroys a capturing lambda that is converted to a
    // std::function inside a co_await expression twice.
    auto reply = runtime::awaitCallback<std::optional<HIDPP::Parsed>>([self, wait, timeout](Resume resume) mutable {
        wait.resume = std::move(resume);
        self->beginWait(std::move(wait), timeout);
    });
    auto parsed = co_await reply;
    co_return parsed;
}

void HIDPPChannel::beginWait(Wait wait, runtime::Duration timeout) {
    finishWait(std::nullopt); // a transaction of this channel still waiting ends with nothing
    if (!open_ || removed_ || !executor_) {
        wait.resume(std::nullopt);
        return;
    }
    // A timer left from an earlier wait finds another serial here and does nothing, so it cannot
    // end this wait.
    wait.serial = ++waitSerial_;
    std::weak_ptr<HIDPPChannel> weak = weak_from_this();
    wait.timer = executor_->postAfter(timeout, [weak, serial = wait.serial] {
        auto self = weak.lock();
        if (self && self->wait_ && self->wait_->serial == serial) self->finishWait(std::nullopt);
    });
    wait_ = std::move(wait);
    matchInbox();
}

void HIDPPChannel::finishWait(std::optional<HIDPP::Parsed> result) {
    if (!wait_) return;
    // The wait is taken out before resume runs, since the resumed code may start a new transaction
    // and fill wait_ again.
    Wait wait = std::move(*wait_);
    wait_.reset();
    wait.timer.cancel();
    wait.resume(std::move(result));
}

void HIDPPChannel::matchInbox() {
    // finishWait() empties wait_, so the loop stops at the match and leaves later reports queued,
    // unless a new wait has begun.
    while (wait_ && !inbox_.empty()) {
        Bytes r = std::move(inbox_.front());
        inbox_.pop_front();
        const Wait& w = *wait_;
        if (r.size() < HIDPP::shortLength || !HIDPP::isReportID(r[0])) continue;
        if (r[2] == HIDPP::error20Marker) {
            // The error names the failed request's feature index and its function and software ID.
            if (r[1] == w.device && r[3] == w.feature && (r[4] >> 4) == w.function &&
                (r[4] & 0x0F) == HIDPP::softwareID)
                finishWait(HIDPP::Error{r[1], r[3], static_cast<std::uint8_t>(r[4] >> 4), r[5]});
            continue;
        }
        if (r[2] == HIDPP::error10Marker) {
            if (r[1] == w.device) finishWait(HIDPP::Error10{r[1], r[3], r[4], r[5]});
            continue;
        }
        // An r[3] of 0x17 is function 1 with software ID 7; a notification with software ID 0 does
        // not match.
        if (r[1] == w.device && r[2] == w.feature && (r[3] & 0x0F) == HIDPP::softwareID && (r[3] >> 4) == w.function)
            finishWait(HIDPP::Message{r[1], r[2], static_cast<std::uint8_t>(r[3] >> 4), HIDPP::softwareID,
                                      Bytes(r.begin() + 4, r.end())});
    }
}

} // namespace logitechcore
