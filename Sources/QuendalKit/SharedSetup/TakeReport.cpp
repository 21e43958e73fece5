/*
 * Grades each line of a setup plan and turns the grades into a report, as JSON or as plain text.
 * TakeFit::fit() weighs a line against the plan's gear matches. payload() collects these grades
 * with the Mac's data and the gear, and both json() and text() build on payload(), so the two
 * forms agree on gear, lines and parts left off. Line ids pass through reportID() and gear models
 * through KnownGear::publicName() on the way in. CookinBeats::beats() stands apart and only
 * computes durations.
 */
#include "QuendalKit/SharedSetup/TakeReport.h"

#include "QuendalKit/KnownGear.h"
#include "QuendalKit/Onboarding/FitReport.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "Support/Coding.h"

#include <algorithm>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;

namespace {

using K = LineKind::Case;

// fit() compares these words with the output of ShelfRanking::normalizedRole(), so they must be
// spelled the way that function returns them. An empty list means that no match can count for the
// line through its role.
std::vector<std::string_view> reportRoleWords(K kind) {
    switch (kind) {
    case K::equalizerCurve: return {"speaker"};
    case K::keepInput:
    case K::microphoneChain:
    case K::microphonePlugins: return {"microphone"};
    case K::keysLogitech:
    case K::keysMappings: return {"mouse", "keyboard", "other"};
    case K::display: return {"display"};
    default: return {};
    }
}

std::string reportFitWord(Fit fit) { return std::string(support::rawValue(fit)); }

// Returns a copy, empty when the key is absent or does not hold an array, so text() can loop over
// the result without checks.
JSONArray reportArray(const std::map<std::string, JSONValue>& payload, std::string_view key) {
    auto it = payload.find(std::string(key));
    return it != payload.end() && it->second.array() ? *it->second.array() : JSONArray{};
}

std::string reportText(const JSONValue& item, std::string_view key) {
    const auto* v = item[key];
    return v && v->string() ? *v->string() : "";
}

// A line's public id: its first two pieces, and the third too when a gear number follows it, so
// a speaker's curve ("audio.equalizer.speaker.0") reads "audio.equalizer.speaker", apart from the
// equalizer curve itself; "audio.keepAwake.2" reads "audio.keepAwake". No gear number leaves the
// Mac.
std::string reportID(std::string_view id) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= id.size();) {
        std::size_t dot = std::min(id.find('.', start), id.size());
        if (dot > start) pieces.push_back(id.substr(start, dot - start));
        start = dot + 1;
    }
    // The size test leaves three-piece ids such as "audio.keepAwake.2" to publicID(). Empty pieces
    // were skipped above, so back() has at least one character and all_of cannot succeed on
    // nothing.
    const bool numbered =
        pieces.size() > 3 && std::ranges::all_of(pieces.back(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered) return FitReport::publicID(id);
    return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]);
}

} // namespace

Fit TakeFit::fit(const SetupLine& line, const FitPlan& plan) {
    if (line.state.isOff()) return Fit::unavailable;
    const auto roles = reportRoleWords(line.kind.tag);
    std::vector<const GearMatch*> relevant;
    for (const auto& m : plan.matches) {
        // A line tied to a gear number counts only matches with that author index. Any other line
        // counts each match whose role is in its list, so several matches can be relevant to one
        // line.
        const bool counts = line.kind.hasGear()
                                ? m.authorIndex == line.kind.gear
                                : std::ranges::find(roles, ShelfRanking::normalizedRole(m.author.role)) != roles.end();
        if (counts) relevant.push_back(&m);
    }
    // With no match to judge by, the grade is untested only when the line applies with a note and
    // its kind has roles; otherwise it is tested.
    if (relevant.empty())
        return line.state.tag == LineState::Case::appliesWithNote && !roles.empty() ? Fit::untested : Fit::tested;
    // A match without a receiver has no model to look up, so it cannot make the device tested.
    const bool testedDevice = std::ranges::any_of(
        relevant, [](const GearMatch* m) { return m->receiver && KnownGear::isTested(m->receiver->model); });
    const bool sameModel =
        std::ranges::any_of(relevant, [](const GearMatch* m) { return m->quality == MatchQuality::exactModel; });
    return testedDevice && sameModel ? Fit::tested : Fit::untested;
}

std::map<std::string, JSONValue> TakeReport::payload(std::string_view app, const GearScan& scan, const FitPlan& plan,
                                                     const std::set<std::string>& switchedOn, Outcome outcome) {
    JSONArray gear;
    for (const auto& m : plan.matches) {
        if (!m.receiver) continue;
        gear.emplace_back(
            JSONObject::fromMembers({{"name", KnownGear::publicName(m.receiver->model)},
                                     {"detail", ShelfRanking::normalizedRole(m.author.role)},
                                     {"fit", KnownGear::isTested(m.receiver->model) ? "tested" : "untested"}}));
    }
    JSONArray lines;
    for (const auto& l : plan.lines) {
        // Being in switchedOn is not enough: a line whose state is off is still reported as off.
        // Only a line that is on can get "works", and only with Outcome::works; with somethingOff
        // each line keeps its grade from fit().
        const bool on = switchedOn.contains(l.id) && !l.state.isOff();
        lines.emplace_back(JSONObject::fromMembers(
            {{"id", reportID(l.id)},
             {"fit", on && outcome == Outcome::works ? std::string("works") : reportFitWord(TakeFit::fit(l, plan))},
             {"on", on}}));
    }
    JSONArray off;
    for (const auto& l : plan.off()) off.emplace_back(JSONObject::fromMembers({{"feature", l.part}}));
    return {{"kind", JSONValue("mac")},
            {"app", JSONValue(std::string(app))},
            {"mac", JSONObject::fromMembers({{"model", scan.mac.model},
                                             {"chip", scan.mac.appleSilicon ? "arm64" : "x86_64"},
                                             {"os", scan.mac.os}})},
            {"gear", std::move(gear)},
            {"lines", std::move(lines)},
            {"off", std::move(off)}};
}

std::expected<std::string, support::JSONError> TakeReport::json(std::string_view app, const GearScan& scan,
                                                                const FitPlan& plan,
                                                                const std::set<std::string>& switchedOn,
                                                                Outcome outcome) {
    std::vector<JSONObject::Member> members;
    // The loop keeps the temporary map alive until it ends, so the values can be moved out of it.
    // std::map yields the top-level keys in sorted order: app, gear, kind, lines, mac, off.
    for (auto& [key, value] : payload(app, scan, plan, switchedOn, outcome))
        members.emplace_back(key, std::move(value));
    return support::writeJSON(JSONObject::fromMembers(std::move(members)), {.pretty = false, .escapeSlashes = true});
}

std::string TakeReport::text(std::string_view app, const GearScan& scan, const FitPlan& plan,
                             const std::set<std::string>& switchedOn, Outcome outcome) {
    const auto p = payload(app, scan, plan, switchedOn, outcome);
    const std::string dot = " · ";
    // The heading reads scan directly and words the chip its own way: "Apple Silicon" or "Intel"
    // where the payload has "arm64" or "x86_64".
    std::string out = "Norvane " + std::string(app) + dot + scan.mac.model + dot +
                      (scan.mac.appleSilicon ? "Apple Silicon" : "Intel") + dot + "macOS " + scan.mac.os;
    for (const auto& g : reportArray(p, "gear"))
        out += "\n" + reportText(g, "name") + ": " + reportText(g, "detail") + " (" + reportText(g, "fit") + ")";
    for (const auto& l : reportArray(p, "lines")) {
        const auto* on = l["on"];
        out += "\n" + reportText(l, "id") + ": " + (on && on->boolean().value_or(false) ? "on" : "off") + " (" +
               reportText(l, "fit") + ")";
    }
    for (const auto& o : reportArray(p, "off")) out += "\n" + reportText(o, "feature") + ": not on this setup";
    return out;
}

std::vector<double> CookinBeats::beats(std::int64_t parts) {
    // This also keeps zero out of the division and a negative count out of the cast to size_t,
    // where it would become a huge length.
    if (parts <= 0) return {};
    // The floor takes effect above ten parts: 4 parts give four beats of 0.25, 1 second together,
    // while 20 parts give twenty beats of 0.1, 2 seconds together.
    return std::vector<double>(static_cast<std::size_t>(parts), std::max(1.0 / static_cast<double>(parts), 0.1));
}

} // namespace quendalkit
