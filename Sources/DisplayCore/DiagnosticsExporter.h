#pragma once
// The diagnostics document: the online displays and the timeline as pretty JSON with sorted
// keys, plain or with identifiers replaced by tokens.

#include "DisplayCore/DiagnosticsLog.h"
#include "DisplayCore/DisplayIdentity.h"
#include "Support/Coding.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {
class SystemInfo;
}

namespace displaycore {

struct DiagnosticsExport {
    struct Display {
        std::string product;
        std::uint32_t vendor = 0;
        std::uint32_t model = 0;
        bool builtIn = false;
        bool hasDDCEndpoint = false;
        std::string uuid;
        std::string serial;
        std::optional<std::string> alphaSerial;
        bool operator==(const Display&) const = default;
    };
    struct Event {
        std::string time;
        std::string kind;
        std::optional<std::string> transport;
        std::optional<bool> ok;
        std::string message;
        bool operator==(const Event&) const = default;
    };

    std::string generatedAt;
    std::string macOS;
    bool redacted = false;
    std::vector<Display> displays;
    std::vector<Event> events;
    bool operator==(const DiagnosticsExport&) const = default;
};

namespace DiagnosticsExporter {
// The file names the application offers for the two forms.
inline constexpr std::string_view plainFileName = "display-diagnostics.json";
inline constexpr std::string_view redactedFileName = "display-diagnostics-redacted.json";

// The document names the version of `system`, the Mac the displays are on.
DiagnosticsExport build(const std::vector<DisplayDescriptor>& displays, const std::vector<DiagnosticEvent>& events,
                        bool redact, support::Date now, const platform::system::SystemInfo& system);
// UTF-8 JSON bytes, or the JSON writer's error.
std::expected<std::string, support::JSONError> exportDocument(const std::vector<DisplayDescriptor>& displays,
                                                              const std::vector<DiagnosticEvent>& events, bool redact,
                                                              support::Date now,
                                                              const platform::system::SystemInfo& system);
// The same, with the log's events; a redacted document also scrubs every display the log has
// seen, connected now or not.
DiagnosticsExport buildFromLog(const std::vector<DisplayDescriptor>& displays, const DiagnosticsLog& log, bool redact,
                               support::Date now, const platform::system::SystemInfo& system);
std::expected<std::string, support::JSONError> exportDocumentFromLog(const std::vector<DisplayDescriptor>& displays,
                                                                     const DiagnosticsLog& log, bool redact,
                                                                     support::Date now,
                                                                     const platform::system::SystemInfo& system);
} // namespace DiagnosticsExporter

} // namespace displaycore

template <> struct support::Record<displaycore::DiagnosticsExport::Display> {
    using T = displaycore::DiagnosticsExport::Display;
    static constexpr auto fields = std::make_tuple(
        required("product", &T::product), required("vendor", &T::vendor), required("model", &T::model),
        required("builtIn", &T::builtIn), required("hasDDCEndpoint", &T::hasDDCEndpoint), required("uuid", &T::uuid),
        required("serial", &T::serial), optional("alphaSerial", &T::alphaSerial));
};

template <> struct support::Record<displaycore::DiagnosticsExport::Event> {
    using T = displaycore::DiagnosticsExport::Event;
    static constexpr auto fields =
        std::make_tuple(required("time", &T::time), required("kind", &T::kind), optional("transport", &T::transport),
                        optional("ok", &T::ok), required("message", &T::message));
};

template <> struct support::Record<displaycore::DiagnosticsExport> {
    using T = displaycore::DiagnosticsExport;
    static constexpr auto fields = std::make_tuple(required("generatedAt", &T::generatedAt),
                                                   required("macOS", &T::macOS), required("redacted", &T::redacted),
                                                   required("displays", &T::displays), required("events", &T::events));
};
