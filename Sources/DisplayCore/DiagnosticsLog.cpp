/*
 * Keeps the events and the displays seen under one mutex, and the change callback under a second.
 * Readers get copies, so they can walk them while other threads go on recording. Recording and
 * clearing release the list lock before they announce the change, which lets the callback read the
 * log.
 */
#include "DisplayCore/DiagnosticsLog.h"

#include "Runtime/Runtime.h"

#include <algorithm>

namespace displaycore {

DiagnosticEvent::DiagnosticEvent(support::Date timestamp, Kind kind, std::optional<TransportKind> transport,
                                 std::string message, std::optional<bool> ok)
    : id(support::UUID::random()), timestamp(timestamp), kind(kind), transport(transport), message(std::move(message)),
      ok(ok) {}

void DiagnosticsLog::noteDisplays(const std::vector<DisplayDescriptor>& displays) {
    std::lock_guard guard(lock_);
    for (const auto& d : displays) {
        auto it =
            std::find_if(seen_.begin(), seen_.end(), [&](const DisplayDescriptor& s) { return s.uuid == d.uuid; });
        // A known uuid keeps its place and takes the newest descriptor. Displays that have gone
        // are not removed.
        if (it == seen_.end()) seen_.push_back(d);
        else *it = d;
    }
}

std::vector<DisplayDescriptor> DiagnosticsLog::seenDisplays() const {
    std::lock_guard guard(lock_);
    return seen_;
}

std::vector<DiagnosticEvent> DiagnosticsLog::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

void DiagnosticsLog::record(DiagnosticEvent event) {
    {
        std::lock_guard guard(lock_);
        const std::size_t before = events_.size();
        events_.push_back(std::move(event));
        // The count was taken before the new event went in: at 500 this erases 500 - 499 = 1 of
        // the oldest, which brings 501 back to 500.
        if (before >= static_cast<std::size_t>(capacity))
            events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(before - (capacity - 1)));
    }
    changed();
}

void DiagnosticsLog::record(DiagnosticEvent::Kind kind, std::string message, std::optional<TransportKind> transport,
                            std::optional<bool> ok) {
    record(DiagnosticEvent(support::Date{runtime::clock().now()}, kind, transport, std::move(message), ok));
}

std::optional<DiagnosticEvent> DiagnosticsLog::lastDDCEvent() const {
    const auto copy = events();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        if (it->kind == DiagnosticEvent::Kind::ddc) return *it;
    return std::nullopt;
}

void DiagnosticsLog::clear() {
    {
        std::lock_guard guard(lock_);
        // The list of seen displays survives a clear.
        events_.clear();
    }
    changed();
}

void DiagnosticsLog::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(callbackLock_);
    onChange_ = std::move(onChange);
}

std::function<void()> DiagnosticsLog::onChange() const {
    std::lock_guard guard(callbackLock_);
    return onChange_;
}

void DiagnosticsLog::changed() {
    // The callback is copied under its lock and run without it, so it may call setOnChange()
    // itself.
    if (auto fn = onChange()) fn();
}

} // namespace displaycore
