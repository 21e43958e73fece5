/*
 * Turns a gear scan and starter plan into a report, either as compact JSON or as plain text. Both
 * forms walk the plan in the same order, gear, then lines, then features that are off, and shorten
 * names and identifiers through the same helpers. The accepted set decides whether a line is
 * reported as on.
 */
#include "QuendalKit/Onboarding/FitReport.h"

#include "QuendalKit/KnownGear.h"
#include "Support/Coding.h"

namespace quendalkit::FitReport {

namespace {
std::string fitWord(Fit fit) { return std::string(support::rawValue(fit)); }
} // namespace

// Keeps the first two non-empty dot-separated parts and drops the rest. For "audio..eq.main" it
// takes "audio", skips the empty part between the dots, takes "eq" and stops, giving "audio.eq".
// An id with fewer parts keeps what it has, and an empty one gives an empty text.
std::string publicID(std::string_view id) {
    std::string out;
    int parts = 0;
    std::size_t start = 0;
    while (start <= id.size() && parts < 2) {
        std::size_t dot = id.find('.', start);
        if (dot == std::string_view::npos) dot = id.size();
        if (dot > start) {
            if (parts) out += '.';
            out.append(id.substr(start, dot - start));
            ++parts;
        }
        // After the last part this becomes size + 1, which ends the loop; after a trailing dot it
        // equals size, and one more pass finds an empty part.
        start = dot + 1;
    }
    return out;
}

std::expected<std::string, support::JSONError> json(std::string_view app, const GearScan& scan, const StarterPlan& plan,
                                                    const std::set<std::string>& accepted) {
    using support::JSONArray;
    using support::JSONObject;
    using support::JSONValue;
    JSONArray gear;
    for (const auto& note : plan.gear)
        gear.emplace_back(JSONObject::fromMembers(
            {{"name", KnownGear::publicName(note.name)}, {"detail", note.detail}, {"fit", fitWord(note.fit)}}));
    JSONArray lines;
    // Acceptance is looked up by the full id, not the shortened one, so two lines that shorten to
    // the same public id can still differ in "on".
    for (const auto& line : plan.lines)
        lines.emplace_back(JSONObject::fromMembers(
            {{"id", publicID(line.id)}, {"fit", fitWord(line.fit)}, {"on", accepted.contains(line.id)}}));
    JSONArray off;
    for (const auto& o : plan.off) off.emplace_back(JSONObject::fromMembers({{"feature", std::string(id(o.feature))}}));
    const JSONObject mac = JSONObject::fromMembers(
        {{"model", scan.mac.model}, {"chip", scan.mac.appleSilicon ? "arm64" : "x86_64"}, {"os", scan.mac.os}});
    const JSONValue doc = JSONObject::fromMembers({{"kind", "mac"},
                                                   {"app", std::string(app)},
                                                   {"mac", mac},
                                                   {"gear", std::move(gear)},
                                                   {"lines", std::move(lines)},
                                                   {"off", std::move(off)}});
    // A failure to write the JSON is handed to the caller as the error.
    return support::writeJSON(doc, {.pretty = false, .escapeSlashes = true});
}

// Each entry after the heading brings its own leading line break, so the text has no trailing one
// and an empty plan gives just the heading. An accepted line with id "audio.eq.main" starts
// "audio.eq: on", followed by its fit in brackets.
std::string text(std::string_view app, const GearScan& scan, const StarterPlan& plan,
                 const std::set<std::string>& accepted) {
    const std::string dot = " · ";
    std::string out = "Norvane " + std::string(app) + dot + scan.mac.model + dot +
                      (scan.mac.appleSilicon ? "Apple Silicon" : "Intel") + dot + "macOS " + scan.mac.os;
    for (const auto& note : plan.gear)
        out += "\n" + KnownGear::publicName(note.name) + ": " + note.detail + " (" + fitWord(note.fit) + ")";
    for (const auto& line : plan.lines)
        out += "\n" + publicID(line.id) + ": " + (accepted.contains(line.id) ? "on" : "off") + " (" +
               fitWord(line.fit) + ")";
    for (const auto& o : plan.off) out += "\n" + std::string(id(o.feature)) + ": not on this setup";
    return out;
}

} // namespace quendalkit::FitReport
