/*
 * Copies displays and events into a plain document structure, which the two export functions then
 * pass to the JSON encoder. Both build functions end in buildScrubbing, which takes two display
 * lists: one to print, and one whose identifiers are to be scrubbed from the event messages. The
 * variants that take a log make the second list wider than the first, because older messages can
 * name displays that are gone.
 */
#include "DisplayCore/DiagnosticsExporter.h"

#include "DisplayCore/ISO8601.h"
#include "DisplayCore/Redaction.h"
#include "Platform/System/SystemInfo.h"

#include <algorithm>

namespace displaycore::DiagnosticsExporter {

namespace {
DiagnosticsExport buildScrubbing(const std::vector<DisplayDescriptor>& displays,
                                 const std::vector<DiagnosticEvent>& events, bool redact, support::Date now,
                                 const platform::system::SystemInfo& system,
                                 const std::vector<DisplayDescriptor>& scrubbed);
} // namespace

DiagnosticsExport build(const std::vector<DisplayDescriptor>& displays, const std::vector<DiagnosticEvent>& events,
                        bool redact, support::Date now, const platform::system::SystemInfo& system) {
    // With no log at hand, the displays being listed are also the ones used for scrubbing.
    return buildScrubbing(displays, events, redact, now, system, displays);
}

DiagnosticsExport buildFromLog(const std::vector<DisplayDescriptor>& displays, const DiagnosticsLog& log, bool redact,
                               support::Date now, const platform::system::SystemInfo& system) {
    // Current descriptors go in first and win over the log's record of the same uuid. With A
    // connected and both A and B seen, the list becomes the current A, then B, while the document
    // still prints A alone.
    std::vector<DisplayDescriptor> scrubbed = displays;
    // seenDisplays() returns a copy, so its elements can be moved from without touching the log.
    for (auto& d : log.seenDisplays()) {
        if (std::none_of(scrubbed.begin(), scrubbed.end(),
                         [&](const DisplayDescriptor& s) { return s.uuid == d.uuid; }))
            scrubbed.push_back(std::move(d));
    }
    return buildScrubbing(displays, log.events(), redact, now, system, scrubbed);
}

std::expected<std::string, support::JSONError> exportDocumentFromLog(const std::vector<DisplayDescriptor>& displays,
                                                                     const DiagnosticsLog& log, bool redact,
                                                                     support::Date now,
                                                                     const platform::system::SystemInfo& system) {
    return support::encodeJSON(buildFromLog(displays, log, redact, now, system),
                               {.pretty = true, .escapeSlashes = true});
}

namespace {
DiagnosticsExport buildScrubbing(const std::vector<DisplayDescriptor>& displays,
                                 const std::vector<DiagnosticEvent>& events, bool redact, support::Date now,
                                 const platform::system::SystemInfo& system,
                                 const std::vector<DisplayDescriptor>& scrubbed) {
    DiagnosticsExport doc;
    for (const auto& d : displays) {
        DiagnosticsExport::Display out;
        out.product = d.identity.productName;
        out.vendor = d.identity.vendor;
        out.model = d.identity.model;
        out.builtIn = d.isBuiltIn;
        out.hasDDCEndpoint = d.hasEndpoint;
        const std::string serial = std::to_string(d.identity.serial);
        // Redaction replaces the uuid and the two serials; product, vendor and model read the same
        // in both forms. An absent alphaSerial stays absent rather than becoming a token.
        if (redact) {
            out.uuid = Redaction::token(d.uuid, "uuid");
            out.serial = Redaction::token(serial, "sn");
            if (d.identity.alphaSerial) out.alphaSerial = Redaction::token(*d.identity.alphaSerial, "serial");
        } else {
            out.uuid = d.uuid;
            out.serial = serial;
            out.alphaSerial = d.identity.alphaSerial;
        }
        doc.displays.push_back(std::move(out));
    }
    for (const auto& e : events) {
        DiagnosticsExport::Event out;
        // The document has no field for the event's id, so it is dropped here.
        out.time = formatISO8601(e.timestamp);
        out.kind = std::string(support::rawValue(e.kind));
        if (e.transport) out.transport = std::string(support::rawValue(*e.transport));
        out.ok = e.ok;
        // Messages are free text, and the controller writes uuids into them, so replacing the
        // display fields alone would leave identifiers in a redacted document.
        out.message = redact ? Redaction::scrub(e.message, scrubbed) : e.message;
        doc.events.push_back(std::move(out));
    }
    doc.generatedAt = formatISO8601(now);
    doc.macOS = system.osVersionString();
    doc.redacted = redact;
    return doc;
}
} // namespace

std::expected<std::string, support::JSONError> exportDocument(const std::vector<DisplayDescriptor>& displays,
                                                              const std::vector<DiagnosticEvent>& events, bool redact,
                                                              support::Date now,
                                                              const platform::system::SystemInfo& system) {
    // An encoder error goes back to the caller in place of the text.
    return support::encodeJSON(build(displays, events, redact, now, system), {.pretty = true, .escapeSlashes = true});
}

} // namespace displaycore::DiagnosticsExporter
