#pragma once
// The display engine's timeline: topology changes, sleep and wake, every DDC read and write,
// user marks and informational lines, the newest 500 kept. Safe to use from any thread.

#include "DisplayCore/Control.h"
#include "DisplayCore/DisplayIdentity.h"
#include "Support/Coding.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace displaycore {

struct DiagnosticEvent {
    enum class Kind { topology, sleepWake, ddc, userMark, info };

    support::UUID id;
    support::Date timestamp;
    Kind kind = Kind::info;
    std::optional<TransportKind> transport;
    std::string message;
    std::optional<bool> ok;

    DiagnosticEvent() = default;
    // A fresh random id every time.
    DiagnosticEvent(support::Date timestamp, Kind kind, std::optional<TransportKind> transport, std::string message,
                    std::optional<bool> ok = std::nullopt);

    bool operator==(const DiagnosticEvent&) const = default;
};

class DiagnosticsLog {
  public:
    static constexpr int capacity = 500;

    DiagnosticsLog() = default;
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

    std::vector<DiagnosticEvent> events() const;
    void record(DiagnosticEvent event);
    // An event with a fresh id at the runtime clock's time.
    void record(DiagnosticEvent::Kind kind, std::string message, std::optional<TransportKind> transport = std::nullopt,
                std::optional<bool> ok = std::nullopt);
    std::optional<DiagnosticEvent> lastDDCEvent() const;
    void clear();

    // Every display a scan has found while the log lived (the latest record of each uuid), so a
    // redacted export also scrubs the identifiers of displays no longer connected.
    void noteDisplays(const std::vector<DisplayDescriptor>& displays);
    std::vector<DisplayDescriptor> seenDisplays() const;

    // Called after every change, outside the lock, on the thread that made the change.
    void setOnChange(std::function<void()> onChange);
    std::function<void()> onChange() const;

  private:
    void changed();

    mutable std::mutex lock_;
    std::vector<DiagnosticEvent> events_;
    std::vector<DisplayDescriptor> seen_;
    mutable std::mutex callbackLock_;
    std::function<void()> onChange_;
};

} // namespace displaycore

template <> struct support::EnumStrings<displaycore::DiagnosticEvent::Kind> {
    using K = displaycore::DiagnosticEvent::Kind;
    static constexpr std::array<std::pair<K, std::string_view>, 5> values{{{K::topology, "topology"},
                                                                           {K::sleepWake, "sleepWake"},
                                                                           {K::ddc, "ddc"},
                                                                           {K::userMark, "userMark"},
                                                                           {K::info, "info"}}};
};

// The keyed form (nothing stores it): "id", "timestamp", "kind", "transport", "message", "ok".
template <> struct support::Record<displaycore::DiagnosticEvent> {
    using T = displaycore::DiagnosticEvent;
    static constexpr auto fields =
        std::make_tuple(required("id", &T::id), required("timestamp", &T::timestamp), required("kind", &T::kind),
                        optional("transport", &T::transport), required("message", &T::message), optional("ok", &T::ok));
};
