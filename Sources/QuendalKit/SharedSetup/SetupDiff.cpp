/*
 * Works out what each active line of a fit plan would change on this Mac, as a count and a few
 * worded examples. lineChanges fits one line at a time with the others switched off, and change
 * compares the resulting sections with the current ones. For that, both sides are flattened into
 * maps from a path to display text, so a difference is a path whose text differs or that exists on
 * one side only. The typing language and monitor values are compared separately, since they are
 * not read from the fitted sections.
 */
#include "QuendalKit/SharedSetup/SetupDiff.h"

#include "QuendalKit/SharedSetup/Merger.h"

#include <charconv>
#include <cmath>

namespace quendalkit::SetupDiff {

namespace {

// A number as the change counts show it: whole numbers below a billion as integers, any
// other rounded to two decimals in the general format with six significant digits.
std::string diffNumber(double value) {
    // The bound keeps the cast in range as well as the text short. 3.0 gives "3", 2.456 gives
    // "2.46", and 1234567.891 gives "1.23457e+06", since six significant digits are kept.
    if (value == std::trunc(value) && std::fabs(value) < 1e9) return std::to_string(static_cast<std::int64_t>(value));
    const double rounded = std::round(value * 100) / 100;
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

// `rules[2].id` and `plugins[0].id`, at any depth: made afresh by every fit.
bool diffIsFreshID(std::string_view path) {
    constexpr std::string_view tail = ".id";
    if (!path.ends_with(tail)) return false;
    path.remove_suffix(tail.size());
    if (!path.ends_with(']')) return false;
    const auto open = path.rfind('[');
    if (open == std::string_view::npos) return false;
    // Takes the key just before the last bracket: "mic.plugins[0].id" is now "mic.plugins[0]", the
    // dot is at 3 and the bracket at 11, so the name is "plugins".
    auto start = path.rfind('.', open);
    const auto name = path.substr(start == std::string_view::npos ? 0 : start + 1,
                                  open - (start == std::string_view::npos ? 0 : start + 1));
    return name == "rules" || name == "plugins";
}

// A section that is missing or does not parse leaves `tree` as constructed, so the comparison goes
// on instead of failing.
std::map<std::string, std::string> diffFlattened(const PartMap& sections, const std::string& key) {
    std::map<std::string, std::string> out;
    auto it = sections.find(key);
    JSONValue tree;
    if (it != sections.end())
        if (auto parsed = support::json::parse(it->second.view())) tree = std::move(*parsed);
    flatten(tree, "", out);
    return out;
}

// Words one path piece. "bands[0]" becomes "bands 1", because people count from one, and "gainDb"
// becomes "gain dB". Brackets that hold anything but a whole number stay in the text as they are.
std::string diffWord(std::string_view piece) {
    std::string suffix;
    std::string_view base = piece;
    if (const auto open = piece.find('['); open != std::string_view::npos) {
        const auto close = piece.rfind(']');
        const auto end = close == std::string_view::npos || close < open ? piece.size() : close;
        const auto digits = piece.substr(open + 1, end - open - 1);
        long long index = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (!digits.empty() && r.ec == std::errc{} && r.ptr == digits.data() + digits.size()) {
            base = piece.substr(0, open);
            suffix = " " + std::to_string(index + 1);
        }
    }
    std::string out;
    for (char c : base) {
        const bool upper = c >= 'A' && c <= 'Z';
        // Tests the original capitals already copied to `out`, so a run such as "DB" stays one
        // word. Lower-casing therefore waits for a pass of its own.
        if (upper && !out.empty() && !(out.back() >= 'A' && out.back() <= 'Z')) out += ' ';
        out += c;
    }
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{" db", " dB"}, {" hz", " Hz"}})
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    return out + suffix;
}

// The label a monitor control has on the display page, as a detail names a setting.
std::string diffControlLabel(std::string_view key) {
    if (key == "brightness") return "brightness";
    if (key == "contrast") return "contrast";
    if (key == "colorPreset") return "color preset";
    if (key == "sharpness") return "sharpness";
    return words(key);
}

// The display line writes its values to the monitor: each one that differs from what was last
// read there (or was never read) is a change, worded before the preset the recipe names.
void diffMonitorValues(LineChange& out, const SharedSetup& setup, const FitPlan& plan, const ReceiverEnvironment& env,
                       const DisplayPresetRequest& request) {
    // Stays null when no matched monitor has stored readings; every requested value then counts as
    // a change.
    const std::map<std::string, std::int64_t>* read = nullptr;
    std::string monitor = "Display";
    if (auto it = setup.settings.find("display"); it != setup.settings.end())
        if (const auto* index = it->second["monitor"])
            for (const auto& m : plan.matches)
                if (m.receiver && index->number() && static_cast<double>(m.authorIndex) == *index->number()) {
                    if (!m.receiver->name.empty()) monitor += ", " + m.receiver->name;
                    if (auto values = env.displayValues.find(m.receiver->key); values != env.displayValues.end())
                        read = &values->second;
                    break;
                }
    std::vector<std::string> examples;
    std::int64_t changed = 0;
    for (const auto& [key, value] : request.values) {
        std::optional<std::int64_t> was;
        if (read)
            if (auto at = read->find(key); at != read->end()) was = at->second;
        // An empty optional never equals a value, so a control that was not read is counted even
        // if the monitor already has that setting.
        if (was == value) continue;
        ++changed;
        examples.push_back(monitor + ": " + diffControlLabel(key) + " " +
                           (was ? std::to_string(*was) : std::string("not read")) + " → " + std::to_string(value));
    }
    // Monitor values go first, so when the list is cut to `limit` the section examples drop off
    // the end.
    for (auto& e : out.examples) examples.push_back(std::move(e));
    if (examples.size() > limit) examples.resize(limit);
    out.examples = std::move(examples);
    out.changed += changed;
}

} // namespace

// Writes one entry per leaf: {"eq":{"bands":[1.5,true]}} gives "eq.bands[0]" = "1.5" and
// "eq.bands[1]" = "on". Types are lost, so the number 1 and the string "1" compare equal. Empty
// arrays and objects leave no entry.
void flatten(const JSONValue& value, const std::string& prefix, std::map<std::string, std::string>& out) {
    switch (value.kind()) {
    case JSONValue::Kind::boolean: out[prefix] = *value.boolean() ? "on" : "off"; return;
    case JSONValue::Kind::number: out[prefix] = diffNumber(*value.number()); return;
    case JSONValue::Kind::string: out[prefix] = *value.string(); return;
    case JSONValue::Kind::null:
        // A null member is recorded, which keeps it distinct from a missing key; a null root adds
        // nothing.
        if (!prefix.empty()) out[prefix] = "none";
        return;
    case JSONValue::Kind::array: {
        std::size_t i = 0;
        for (const auto& item : *value.array()) flatten(item, prefix + "[" + std::to_string(i++) + "]", out);
        return;
    }
    case JSONValue::Kind::object:
        for (const auto& [key, member] : *value.object())
            flatten(member, prefix.empty() ? key : prefix + "." + key, out);
        return;
    }
}

// "eq.bands[0].gainDb" becomes "eq › bands 1 › gain dB"; empty pieces between dots are skipped.
std::string words(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto dot = path.find('.', start);
        if (dot == std::string_view::npos) dot = path.size();
        if (dot > start) {
            if (!out.empty()) out += " › ";
            out += diffWord(path.substr(start, dot - start));
        }
        start = dot + 1;
    }
    return out;
}

// Only sections present in `after` are compared. List items are matched by position, not by
// content: going from ["a","b"] to ["b"] counts two changes, item 0 altered and item 1 removed.
LineChange change(const SetupLine& line, const PartMap& before, const PartMap& after,
                  const std::map<std::string, std::string>& deviceNames) {
    // Every difference is counted, but only the first `limit` of them (changed values before
    // added ones) are worded: a long rule list would otherwise word thousands of paths.
    struct Found {
        const std::string* part;
        const std::map<std::string, std::string>* values; // the part's values after, by path
        const std::string* path;
        const std::string* was; // none: not set before
        const std::string* text;
    };
    std::vector<Found> changed;
    std::vector<Found> added;
    std::vector<Found> removed; // this Mac's values the line takes away (its own key rules)
    std::size_t changedCount = 0, addedCount = 0, removedCount = 0;
    std::vector<std::map<std::string, std::string>> kept; // what the examples point into
    // Reserves both maps of each section up front. A reallocation would move them and leave `was`,
    // `now` and the stored `values` pointers dangling.
    kept.reserve(2 * after.size());
    for (const auto& [key, bytes] : after) {
        const auto& was = kept.emplace_back(diffFlattened(before, key));
        const auto& now = kept.emplace_back(diffFlattened(after, key));
        for (const auto& [path, text] : now) {
            if (diffIsFreshID(path)) continue;
            auto old = was.find(path);
            if (old == was.end()) {
                if (added.size() < limit) added.push_back({&key, &now, &path, nullptr, &text});
                ++addedCount;
            } else if (old->second != text) {
                if (changed.size() < limit) changed.push_back({&key, &now, &path, &old->second, &text});
                ++changedCount;
            }
        }
        for (const auto& [path, text] : was) {
            if (diffIsFreshID(path) || now.contains(path)) continue;
            // The path no longer exists in `now`, so this entry carries the earlier values for
            // detail to look names up in.
            if (removed.size() < limit) removed.push_back({&key, &was, &path, &text, nullptr});
            ++removedCount;
        }
    }
    LineChange out;
    out.lineID = line.id;
    out.changed = static_cast<std::int64_t>(changedCount + addedCount + removedCount);
    DetailNames names{deviceNames, {}};
    for (const auto* list : {&changed, &added, &removed})
        for (const auto& f : *list) {
            if (out.examples.size() == limit) break;
            names.values = *f.values;
            out.examples.push_back(detail(*f.part, *f.path, f.was, f.text, names));
        }
    return out;
}

std::map<std::string, LineChange> lineChanges(const SharedSetup& setup, const FitPlan& plan,
                                              const ReceiverEnvironment& env) {
    std::map<std::string, LineChange> out;
    // Devices by their stored key, as the pages name them: the connected gear, then the audio
    // names this Mac remembers.
    std::map<std::string, std::string> devices;
    for (const auto& d : env.gear)
        if (!d.name.empty()) devices.emplace(d.key, d.name);
    // emplace keeps an existing entry, so a connected device's own name wins over a remembered
    // one. 11 is the length of "knownNames."; the rest of the path is the device key.
    for (const auto& [path, name] : diffFlattened(env.sections, "audio"))
        if (path.starts_with("knownNames.") && !name.empty()) devices.emplace(path.substr(11), name);
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        const auto& line = plan.lines[i];
        if (line.state.isOff()) continue;
        if (line.kind.tag == LineKind::Case::typingLanguage && setup.typingLanguage) {
            LineChange c{line.id, 0, {}};
            // With the language already in use, the line still gets an entry, with a count of 0.
            if (env.currentInputSource != setup.typingLanguage->id) {
                c.changed = 1;
                c.examples = {"Typing in " + setup.typingLanguage->name};
            }
            out[line.id] = std::move(c);
            continue;
        }
        // Switching off the other lines makes the fitted sections show this line's effect alone,
        // so its count holds nothing from its neighbours.
        FitPlan alone{plan.matches, plan.lines};
        for (std::size_t j = 0; j < alone.lines.size(); ++j)
            if (j != i) alone.lines[j].state = LineState::off("");
        // The sections the fit would store, without the rest of the recipe (the author's
        // version would encode the whole setup once per line).
        std::optional<DisplayPresetRequest> display;
        // The random ids differ on each call; change skips them through diffIsFreshID, or
        // untouched rules would look altered.
        const auto fitted = Merger::fittedSections(setup, alone, env, UUID::random, display);
        out[line.id] = change(line, env.sections, fitted, devices);
        // Has to follow change, because it adds to that count and puts its own examples ahead of
        // those already there.
        if (display) diffMonitorValues(out[line.id], setup, plan, env, *display);
    }
    return out;
}

} // namespace quendalkit::SetupDiff
