/*
 * Works out what a shared setup would do on the receiving Mac. The static `Planner::matches` first
 * pairs each gear item of the author with a device here, and a `Planner` then turns the settings,
 * those pairings and the Mac's permissions, plugins and system version into a list of lines, each
 * on or off with a reason. The line builders rely on the pairings, so matching has to come first.
 * `SharedSetupFit::plan` runs both steps and applies the person's own switches last, when the
 * lines and their ids exist.
 */
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/Unicode.h"

#include "QuendalKit/SharedSetup/FitPlanner.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/SystemVersion.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"

#include <algorithm>
#include <set>

namespace quendalkit {

using support::JSONArray;

// A linear search that hands back a copy of the first line with this id, so changing the result
// leaves the plan as it was.
std::optional<SetupLine> FitPlan::line(std::string_view id) const {
    for (const auto& l : lines)
        if (l.id == id) return l;
    return std::nullopt;
}

// Keeps the order of the plan. Lines the person switched off count as well, since `plan` gives
// them the same off state.
std::vector<SetupLine> FitPlan::off() const {
    std::vector<SetupLine> out;
    for (const auto& l : lines)
        if (l.state.isOff()) out.push_back(l);
    return out;
}

// ---- Gear matching ----

bool Planner::same(std::string_view a, std::string_view b) { return ShelfRanking::same(a, b); }

std::vector<std::int64_t> Planner::version(std::string_view text) { return SystemVersion::numbers(text); }

// Runs three passes over the author's gear, strictest claim first, and returns one match per item
// in gear order. The passes are separate loops so that a loose match can't take a device that a
// later item matches exactly. Say the author has speakers A and B and this Mac only B: pass 2
// gives B to item 1 as an exact model, and pass 3 then lets item 0 share B as the same role.
std::vector<GearMatch> Planner::matches(const SharedSetup& setup, const ReceiverEnvironment& env,
                                        const std::map<std::int64_t, GearOverride>& overrides) {
    const auto& author = setup.gear;
    // An empty slot means undecided. A slot holding quality `none` is a decision, and the later
    // passes leave it alone.
    std::vector<std::optional<GearMatch>> slots(author.size());
    std::set<std::string> used;
    // Fills one slot. A null device forces quality `none` whatever quality is passed, so a `none`
    // match has no receiver and the other qualities have one.
    auto matched = [&](std::size_t i, const DeviceSignature* device, MatchQuality quality) {
        GearMatch m;
        m.authorIndex = static_cast<std::int64_t>(i);
        m.author = author[i];
        if (device) m.receiver = *device;
        m.quality = device ? quality : MatchQuality::none;
        slots[i] = std::move(m);
    };

    // 1. The person's own choices, whatever the device's role and whether it is taken.
    for (std::size_t i = 0; i < author.size(); ++i) {
        auto o = overrides.find(static_cast<std::int64_t>(i));
        if (o == overrides.end()) continue;
        // An override without a device id means the person chose to use nothing. Filling the slot
        // keeps the automatic passes from picking a device anyway.
        if (!o->second.deviceID) {
            matched(i, nullptr, MatchQuality::none);
            continue;
        }
        auto d = std::find_if(env.gear.begin(), env.gear.end(),
                              [&](const DeviceSignature& s) { return s.id() == *o->second.deviceID; });
        // The chosen device is not in the environment's gear. The item stays unmatched instead of
        // falling back to automatic matching.
        if (d == env.gear.end()) {
            matched(i, nullptr, MatchQuality::none);
            continue;
        }
        // Marks the device as taken for the passes below. Within this pass the set is not
        // consulted, so two overrides may name the same device.
        used.insert(d->id());
        // Only the model is compared, so a chosen device of another role and model is still
        // recorded as `sameRole`.
        matched(i, &*d, same(d->model, author[i].model) ? MatchQuality::exactModel : MatchQuality::sameRole);
    }
    // 2. Same role and model, on a device nobody has yet.
    for (std::size_t i = 0; i < author.size(); ++i) {
        if (slots[i]) continue;
        for (const auto& d : env.gear) {
            // The role must be identical text, while the model goes through `same`. Skipping used
            // devices lets two identical models here serve two identical author items, one each.
            if (d.role.rawValue != author[i].role || !same(d.model, author[i].model) || used.contains(d.id())) continue;
            used.insert(d.id());
            matched(i, &d, MatchQuality::exactModel);
            break;
        }
    }
    // 3. Same role: a free device, else the first of that role all the same.
    for (std::size_t i = 0; i < author.size(); ++i) {
        if (slots[i]) continue;
        // `first` remembers the fallback and `free` ends the search. Both point into `env.gear`,
        // which isn't changed during matching.
        const DeviceSignature* first = nullptr;
        const DeviceSignature* free = nullptr;
        for (const auto& d : env.gear) {
            if (d.role.rawValue != author[i].role) continue;
            if (!first) first = &d;
            if (!used.contains(d.id())) {
                free = &d;
                break;
            }
        }
        const DeviceSignature* chosen = free ? free : first;
        if (chosen) used.insert(chosen->id());
        // With no device of this role, `chosen` is null and the slot is filled with quality
        // `none`.
        matched(i, chosen, MatchQuality::sameRole);
    }

    std::vector<GearMatch> out;
    out.reserve(slots.size());
    // Dereferencing relies on pass 3 having filled every slot the first two left empty. A new
    // early exit in that loop would break this.
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

Planner::Planner(const SharedSetup& setup, const ReceiverEnvironment& env, std::vector<GearMatch> matches)
    : setup_(setup), env_(env), matches_(std::move(matches)) {}

// Looks the item up by its stored author index, not by its position in `matches_`. Null means that
// no match was recorded for it.
const GearMatch* Planner::match(std::int64_t index) const {
    for (const auto& m : matches_)
        if (m.authorIndex == index) return &m;
    return nullptr;
}

// True only when there is no device at all for the item. A device of the same role but another
// model is not gone, which is why callers use this to decide whether an off line gets the
// `gearMissing` cause.
bool Planner::gearGone(std::int64_t index) const {
    const auto* m = match(index);
    return !m || !m->receiver || m->quality == MatchQuality::none;
}

// An index outside the gear list gives a general phrase instead of an out-of-range access, so the
// result can go into any sentence.
std::string Planner::gearName(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(setup_.gear.size())) return "the author’s gear";
    return support::unicode::isolated(setup_.gear[static_cast<std::size_t>(index)].model);
}

std::string Planner::receiverName(const DeviceSignature& device) { return support::unicode::isolated(device.model); }

// ---- Checks ----

bool Planner::macOSAtLeast(std::string_view required) const { return SystemVersion::atLeast(env_.macOS, required); }

// In the returned pair, the first value is a reason to switch the line off and the second a note
// for a line that stays on; at most one is set. The system version is tested before the
// permissions, so on a Mac that is too old the person isn't sent to allow something that wouldn't
// help.
Planner::Check Planner::platform(const std::vector<Permission>& needs, std::optional<std::string_view> macOS) const {
    if (macOS && !macOSAtLeast(*macOS))
        return {"Needs macOS " + std::string(*macOS) + " or newer; this Mac has " + env_.macOS + ".", std::nullopt};
    for (auto p : needs) {
        auto it = env_.permissions.find(p);
        // A permission the environment says nothing about gives neither a reason nor a note.
        if (it == env_.permissions.end()) continue;
        const std::string name(title(p));
        if (it->second == PermissionStatus::denied)
            return {name + " is not allowed for Norvane on this Mac. Allow it in System Settings, then switch this on.",
                    std::nullopt};
        if (it->second == PermissionStatus::notDetermined) return {std::nullopt, "Norvane will ask for " + name + "."};
    }
    // Both values absent: nothing here stands in the way of the line.
    return {};
}

// An off reason wins and drops the notes. Otherwise the notes that are present are joined with
// single spaces, so a permission note and a device note become one text; if nothing remains, the
// line simply applies.
LineState Planner::state(const std::optional<std::string>& off, const std::vector<std::optional<std::string>>& notes) {
    if (off) return LineState::off(*off);
    std::string joined;
    for (const auto& n : notes) {
        if (!n) continue;
        if (!joined.empty()) joined += ' ';
        joined += *n;
    }
    if (joined.empty()) return LineState::applies();
    return LineState::appliesWithNote(std::move(joined));
}

// Gives the same kind of pair as `platform`. An exact model yields neither value. Another model of
// the same role yields a note ending in `toAdd` when `anotherModelAllowed` is true, and an off
// reason when it is false.
Planner::Check Planner::deviceState(std::int64_t index, bool anotherModelAllowed, std::string_view toAdd) const {
    // `at` throws for an index outside the gear list, so callers pass only indices that came from
    // `gearIndex`.
    const auto& item = setup_.gear.at(static_cast<std::size_t>(index));
    const std::string model = gearName(index);
    const std::string role = support::unicode::isolated(item.role);
    const auto* m = match(index);
    if (m && m->receiver && m->quality == MatchQuality::exactModel) return {};
    if (m && m->receiver && m->quality == MatchQuality::sameRole) {
        const std::string yours = receiverName(*m->receiver);
        if (anotherModelAllowed)
            return {std::nullopt, "Made for the " + model + "; yours is the " + yours + ". " + std::string(toAdd)};
        return {"Your " + role + " is the " + yours + ", not the " + model +
                    " this was made for, so this is skipped and yours is kept.",
                std::nullopt};
    }
    // Reached when the item has no match or no receiving device.
    return {"No " + role + " connected that matches the " + model + ".", std::nullopt};
}

namespace {

// `named` tells an entry whose name is an empty string from one with no name text at all; `name`
// is empty in both cases.
struct FitPluginEntry {
    std::string name;
    std::string maker;
    bool named = false;
};

FitPluginEntry fitPluginEntry(const JSONValue& entry) {
    FitPluginEntry e;
    if (const auto* n = support::member(&entry, "name"); n && n->string()) {
        e.name = *n->string();
        e.named = true;
    }
    if (const auto* m = support::member(&entry, "maker"); m && m->string()) e.maker = *m->string();
    return e;
}

} // namespace

// Returns the missing names in the order of the entries, and a name listed twice appears twice. An
// entry without a name can't be reported and is passed over.
std::vector<std::string> Planner::pluginMissingNames(const JSONArray& entries) const {
    std::vector<std::string> out;
    for (const auto& raw : entries) {
        const auto entry = fitPluginEntry(raw);
        const bool installed = std::any_of(env_.plugins.begin(), env_.plugins.end(), [&](const InstalledPlugin& p) {
            // The maker is compared only when both sides know it. An installed plugin with no
            // maker therefore satisfies an entry of the same name from any maker, while two
            // different known makers don't match.
            return same(p.name, entry.name) && (p.maker.empty() || entry.maker.empty() || same(p.maker, entry.maker));
        });
        if (!installed && entry.named) out.push_back(entry.name);
    }
    return out;
}

// Some missing plugins leave the line on with a note; only when every named one is missing does it
// go off. With three entries of which two have names, two missing names switch it off and one
// missing name gives the note.
LineState Planner::pluginState(const JSONArray& entries) const {
    // Counts only entries with a name, because `pluginMissingNames` reports only those. Comparing
    // with the size of the list would keep the line on whenever it holds a nameless entry.
    const auto named = std::count_if(entries.begin(), entries.end(), [](const JSONValue& e) {
        const auto* n = support::member(&e, "name");
        return n && n->string();
    });
    const auto missing = pluginMissingNames(entries);
    if (missing.empty()) return LineState::applies();
    std::string list;
    for (const auto& name : missing) {
        if (!list.empty()) list += ", ";
        list += "“" + support::unicode::isolated(name) + "”";
    }
    const bool one = missing.size() == 1;
    if (static_cast<std::ptrdiff_t>(missing.size()) == named)
        return LineState::off(one ? "The plugin " + list + " is not installed on this Mac."
                                  : "The plugins " + list + " are not installed on this Mac.");
    return LineState::appliesWithNote("Without " + list + ", which " + (one ? "is" : "are") + " not installed here.");
}

// ---- Lines ----

namespace {

// Follows the keys one level at a time. A null result is handed on to the next lookup, so callers
// test just the final pointer.
const JSONValue* fitPath(const JSONValue* v, std::initializer_list<std::string_view> keys) {
    for (auto k : keys) v = support::member(v, k);
    return v;
}

const JSONArray* fitArray(const JSONValue* v) { return v ? v->array() : nullptr; }

// An absent value and one that is not a boolean both count as false.
bool fitIsTrue(const JSONValue* v) { return v && v->boolean().value_or(false); }

// Needs a trigger object whose type is the text "logi". A rule with any other shape gives false,
// and `keysLines` then counts it as a plain rule.
bool fitIsLogitechRule(const JSONValue& rule) {
    const auto* type = fitPath(&rule, {"trigger", "type"});
    const auto* trigger = support::member(&rule, "trigger");
    return trigger && trigger->object() && type && type->string() && *type->string() == "logi";
}

// The values are set by position, so their order here must follow the order of the fields in
// `SetupLine`.
SetupLine fitLine(std::string id, std::string part, LineKind kind, std::string title, LineState state,
                  std::optional<OffCause> cause = std::nullopt, std::optional<std::string> note = std::nullopt) {
    return SetupLine{std::move(id),    std::move(part),  kind,           std::move(title),
                     std::move(state), std::move(cause), std::move(note)};
}

} // namespace

// Turns a setting's gear reference into an index that is valid for the gear list. With three gear
// items, 0 to 2 pass, while -1, 3, 1.5 and the text "1" give nothing.
std::optional<std::int64_t> Planner::gearIndex(const JSONValue* v) const {
    if (!v || v->kind() != JSONValue::Kind::number) return std::nullopt;
    auto i = wholeNumber(*v);
    if (!i || *i < 0 || *i >= static_cast<std::int64_t>(setup_.gear.size())) return std::nullopt;
    return i;
}

// Null means the setup has no settings for this part, and `lines` then adds none of that part's
// lines.
const JSONValue* Planner::settings(std::string_view part) const {
    auto it = setup_.settings.find(std::string(part));
    return it == setup_.settings.end() ? nullptr : &it->second;
}

// The keys of `settings` decide which groups appear; the `parts` list isn't consulted here. The
// order of these calls is the order of the plan. The typing language is tested apart because it is
// a field of the setup, not an entry in its settings.
std::vector<SetupLine> Planner::lines() const {
    std::vector<SetupLine> out;
    if (const auto* audio = settings("audio")) audioLines(*audio, out);
    if (const auto* mic = settings("microphone")) microphoneLines(*mic, out);
    // 9. Windows.
    if (settings("windows")) {
        const auto check = platform({Permission::accessibility});
        out.push_back(fitLine("windows", "windows", LineKind::of(LineKind::Case::windows),
                              "Window layouts and shortcuts", state(check.first, {check.second})));
    }
    if (const auto* keys = settings("keys")) keysLines(*keys, out);
    if (const auto* clipboard = settings("clipboard")) out.push_back(clipboardLine(*clipboard));
    if (const auto* display = settings("display")) out.push_back(displayLine(*display));
    if (const auto& language = setup_.typingLanguage) out.push_back(typingLanguageLine(*language));
    return out;
}

// The equalizer and effects lines are added whenever there are audio settings, even if those have
// no such section. The other lines depend on what the settings hold.
void Planner::audioLines(const JSONValue& audio, std::vector<SetupLine>& out) const {
    using K = LineKind::Case;
    // Worked out once and shared by the main curve and the speaker curves, so a system that is too
    // old or a denied permission switches all of them off with the same reason.
    const auto eqCheck = platform({Permission::systemAudio}, "14.2");
    out.push_back(equalizerLine(eqCheck));
    // 2. One curve per speaker the setup names.
    if (const auto* curves = fitArray(fitPath(&audio, {"equalizer", "speakerCurves"}))) {
        for (const auto& entry : *curves) {
            auto n = gearIndex(support::member(&entry, "gear"));
            // A reference that fits no gear item gives no line, and the remaining entries are
            // still read.
            if (!n) continue;
            // A speaker curve is not carried over to another model, so no advice text is needed.
            const auto device = deviceState(*n, false, "");
            // The platform's reason comes before the device's: connecting the right speaker
            // wouldn't help while the system or the permission blocks the curve.
            auto s = state(eqCheck.first ? eqCheck.first : device.first, {eqCheck.second, device.second});
            std::optional<OffCause> cause;
            // The cause is set only when missing gear is the real obstacle. Off because of the
            // platform, or because a different model is connected, leaves it absent.
            if (s.isOff() && !eqCheck.first && gearGone(*n)) cause = OffCause::gearMissing(*n);
            // The author's gear index is part of the id, so the curve for gear item 2 is
            // "audio.equalizer.speaker.2". That is the text `plan` looks for among the ids
            // switched off.
            out.push_back(fitLine("audio.equalizer.speaker." + std::to_string(*n), "audio", LineKind::speakerCurve(*n),
                                  "Equalizer curve for the " + gearName(*n), std::move(s), cause));
        }
    }
    // 3. The output compressor and limiter: the limiter is always on.
    out.push_back(fitLine("audio.effects", "audio", LineKind::of(K::outputEffects), "Output compressor and limiter",
                          LineState::appliesWithNote("The output limiter is switched on and stays on.")));
    // 4. Output plugins.
    if (const auto* plugins = fitArray(fitPath(&audio, {"effects", "plugins"})); plugins && !plugins->empty())
        out.push_back(pluginsLine("audio.plugins", "audio", K::outputPlugins, "Output plugins", *plugins));
    // 5. Keep-awake tones, one per speaker.
    if (const auto* tones = fitArray(support::member(&audio, "keepAwake"))) {
        for (const auto& entry : *tones) {
            auto n = gearIndex(support::member(&entry, "gear"));
            if (!n) continue;
            const auto device = deviceState(*n, false, "");
            // Only the device decides here; unlike the curves, the tones ask for no permission or
            // system version.
            auto s = state(device.first, {device.second});
            std::optional<OffCause> cause;
            if (s.isOff() && gearGone(*n)) cause = OffCause::gearMissing(*n);
            out.push_back(fitLine("audio.keepAwake." + std::to_string(*n), "audio", LineKind::keepAwake(*n),
                                  "Keep the " + gearName(*n) + " awake", std::move(s), cause));
        }
    }
    if (auto keep = keepInputLine(audio)) out.push_back(std::move(*keep));
}

// Weighs all the author's speakers together, unlike the curves per speaker. One exact model is
// enough to keep the curve, and a setup that names no speakers isn't tied to any model, so only
// the platform check counts for it.
SetupLine Planner::equalizerLine(const Check& eqCheck) const {
    // 1. The equalizer curve, decided by the author's speakers.
    std::vector<std::int64_t> speakers;
    for (std::size_t i = 0; i < setup_.gear.size(); ++i)
        if (setup_.gear[i].role == "speaker") speakers.push_back(static_cast<std::int64_t>(i));
    SetupLine l = fitLine("audio.equalizer", "audio", LineKind::of(LineKind::Case::equalizerCurve), "Equalizer curve",
                          LineState::applies());
    const bool anyExact = std::any_of(speakers.begin(), speakers.end(), [&](std::int64_t i) {
        const auto* m = match(i);
        return m && m->quality == MatchQuality::exactModel;
    });
    if (eqCheck.first) {
        l.state = LineState::off(*eqCheck.first);
    } else if (speakers.empty() || anyExact) {
        l.state = state(std::nullopt, {eqCheck.second});
    } else {
        // No speaker matched exactly at this point. The first one replaced by another model gives
        // the sentence its two names, and no cause is set because a speaker is connected.
        auto byRole = std::find_if(speakers.begin(), speakers.end(), [&](std::int64_t i) {
            const auto* m = match(i);
            return m && m->quality == MatchQuality::sameRole;
        });
        if (byRole != speakers.end()) {
            const auto* m = match(*byRole);
            l.state = LineState::off("Your speakers are the " + (m->receiver ? receiverName(*m->receiver) : "") +
                                     ", not the " + gearName(*byRole) +
                                     " this curve was made for, so the equalizer curve is skipped and yours is kept.");
        } else {
            // `front` is valid here because an empty speaker list was handled above.
            l.state = LineState::off("No speakers connected that match the " + gearName(speakers.front()) +
                                     " this curve was made for.");
            l.cause = OffCause::gearMissing(speakers.front());
        }
    }
    return l;
}

// Gives no line when the setting is not enabled and names no usable gear. A list with usable gear
// gets its line even when the setting is not enabled.
std::optional<SetupLine> Planner::keepInputLine(const JSONValue& audio) const {
    // 6. The kept input.
    std::vector<std::int64_t> kept;
    if (const auto* list = fitArray(fitPath(&audio, {"keepInput", "gear"})))
        for (const auto& v : *list)
            if (auto n = gearIndex(&v)) kept.push_back(*n);
    if (!fitIsTrue(fitPath(&audio, {"keepInput", "enabled"})) && kept.empty()) return std::nullopt;
    // Only exact models count; another microphone of the same role doesn't stand in for the one
    // named.
    const auto exact = std::count_if(kept.begin(), kept.end(), [&](std::int64_t i) {
        const auto* m = match(i);
        return m && m->quality == MatchQuality::exactModel;
    });
    SetupLine l = fitLine("audio.keepInput", "audio", LineKind::of(LineKind::Case::keepInput),
                          "Keep a microphone as the input", LineState::applies());
    // With three microphones named and one matched exactly, the line applies with a note. When all
    // are matched, or none is named (0 equals 0), it applies without one.
    if (kept.empty() || exact > 0) {
        if (exact != static_cast<std::ptrdiff_t>(kept.size())) {
            l.state = LineState::appliesWithNote("Only for the microphones you have.");
            l.attentionNote = l.state.text;
        }
    } else {
        std::string names;
        for (auto i : kept) {
            if (!names.empty()) names += ", ";
            names += gearName(i);
        }
        l.state = LineState::off("None of the microphones this keeps (" + names + ") are connected.");
        // A cause refers to a single gear item, so with several microphones it stays unset and the
        // text alone names them.
        if (kept.size() == 1) l.cause = OffCause::gearMissing(kept.front());
    }
    return l;
}

// Shared by the output and microphone plugins, so both follow the same rule for off, note and
// cause.
SetupLine Planner::pluginsLine(std::string id, std::string part, LineKind::Case kind, std::string title,
                               const JSONArray& plugins) const {
    auto s = pluginState(plugins);
    // `s` is copied into the line, not moved, because the tests below still read it.
    SetupLine l = fitLine(std::move(id), std::move(part), LineKind::of(kind), std::move(title), s);
    if (s.isOff()) l.cause = OffCause::pluginsMissing(pluginMissingNames(plugins));
    if (s.tag == LineState::Case::appliesWithNote) l.attentionNote = s.text;
    return l;
}

// The only caller that lets `deviceState` accept another model: the chain still applies to a
// different microphone, with the advice to check the level.
void Planner::microphoneLines(const JSONValue& mic, std::vector<SetupLine>& out) const {
    // 7. The microphone chain.
    const auto check = platform({Permission::microphone});
    SetupLine l = fitLine("microphone.chain", "microphone", LineKind::of(LineKind::Case::microphoneChain),
                          "Microphone chain", LineState::applies());
    // Without a usable source the chain isn't tied to a microphone, and only the permission
    // decides.
    if (auto source = gearIndex(support::member(&mic, "source"))) {
        const auto device = deviceState(*source, true, "Check the level.");
        l.state = state(check.first ? check.first : device.first, {check.second, device.second});
        // Takes the device note alone. The permission note goes only into the text of the state,
        // where both may be joined.
        l.attentionNote = device.second;
        if (l.state.isOff() && !check.first && gearGone(*source)) l.cause = OffCause::gearMissing(*source);
    } else {
        l.state = state(check.first, {check.second});
    }
    out.push_back(std::move(l));
    // 8. Microphone plugins.
    if (const auto* plugins = fitArray(support::member(&mic, "plugins")); plugins && !plugins->empty())
        out.push_back(pluginsLine("microphone.plugins", "microphone", LineKind::Case::microphonePlugins,
                                  "Microphone plugins", *plugins));
}

void Planner::keysLines(const JSONValue& keys, std::vector<SetupLine>& out) const {
    using K = LineKind::Case;
    const auto check = platform({Permission::accessibility, Permission::inputMonitoring});
    // One state serves the settings, the plain rules and the Logitech rules, so a denied
    // permission turns them off with the same words.
    const auto checked = state(check.first, {check.second});
    // 10 to 13. Keys on or off, the rules, the Logitech rules and the key mappings.
    out.push_back(fitLine("keys.settings", "keys", LineKind::of(K::keysSettings), "Keys and mouse on or off", checked));
    bool plainRules = false, logitechRules = false;
    if (const auto* rules = fitArray(support::member(&keys, "rules"))) {
        // The conditional picks which flag to set. A mixed list sets both and gives two lines,
        // however many rules of each sort it holds.
        for (const auto& r : *rules) (fitIsLogitechRule(r) ? logitechRules : plainRules) = true;
    }
    if (plainRules)
        out.push_back(fitLine("keys.rules", "keys", LineKind::of(K::keysRules), "Key and mouse rules", checked));
    if (logitechRules) {
        // Looks at the kind of the connected devices directly, not at the pairings, so any
        // Logitech device will do.
        const bool logitech = std::any_of(env_.gear.begin(), env_.gear.end(), [](const DeviceSignature& d) {
            return d.kind == DeviceSignature::Kind::logitech;
        });
        // The missing device is reported ahead of any permission reason, as the rules would have
        // nothing to act on.
        out.push_back(fitLine("keys.logitech", "keys", LineKind::of(K::keysLogitech), "Logitech button rules",
                              logitech ? checked : LineState::off("No Logitech device is connected.")));
    }
    if (const auto* hid = fitArray(support::member(&keys, "hid")); hid && !hid->empty()) {
        // The note is never empty, so this line is either off or applies with the note, never
        // plainly on.
        auto s = state(check.first, {"Changes how these keys behave on every keyboard until Norvane puts them back."});
        SetupLine l =
            fitLine("keys.mappings", "keys", LineKind::of(K::keysMappings), "Caps Lock and modifier key changes", s);
        // The review shows what this does to every keyboard.
        if (s.tag == LineState::Case::appliesWithNote) l.attentionNote = s.text;
        out.push_back(std::move(l));
    }
}

// Only automatic pasting needs the accessibility permission. When the setup asks for it and the
// permission is denied, the whole clipboard line goes off, not just the pasting.
SetupLine Planner::clipboardLine(const JSONValue& clipboard) const {
    // 14. Clipboard history.
    LineState s = LineState::applies();
    if (fitIsTrue(support::member(&clipboard, "autoPaste"))) {
        const auto check = platform({Permission::accessibility});
        s = state(check.first, {check.second});
    }
    return fitLine("clipboard", "clipboard", LineKind::of(LineKind::Case::clipboard), "Clipboard history",
                   std::move(s));
}

// The values belong to one monitor model, so only an exact match leaves the line on.
SetupLine Planner::displayLine(const JSONValue& display) const {
    // 15. The monitor's values.
    SetupLine l = fitLine("display", "display", LineKind::of(LineKind::Case::display),
                          "Monitor brightness, contrast, color and sharpness", LineState::applies());
    const auto i = gearIndex(support::member(&display, "monitor"));
    // A non-null `m` implies that `i` holds a value, and the branches below rely on this when they
    // dereference `i`.
    const auto* m = i ? match(*i) : nullptr;
    if (!m) {
        l.state = LineState::off("No monitor is connected.");
    } else if (m->quality == MatchQuality::exactModel) {
        // The line stays on here: a monitor of the right model that can't be controlled at the
        // moment only adds a note for attention.
        if (m->receiver && env_.unreachableDisplayKeys.contains(m->receiver->key))
            l.attentionNote = "Norvane can’t control the " + receiverName(*m->receiver) + " right now.";
    } else if (m->quality == MatchQuality::sameRole) {
        l.state = LineState::off("Your monitor is the " + (m->receiver ? receiverName(*m->receiver) : "another model") +
                                 ", not the " + gearName(*i) + " these values were made for, so they are skipped.");
    } else {
        l.state = LineState::off("No monitor connected matches the " + gearName(*i) + " these values were made for.");
        l.cause = OffCause::gearMissing(*i);
    }
    return l;
}

// The enabled set is tested before the installed one, since only an enabled language can be used
// at once. One that is installed but not enabled gets its own reason, so the person can tell it
// from one this Mac lacks.
SetupLine Planner::typingLanguageLine(const SharedTypingLanguage& language) const {
    // 16. The typing language.
    LineState s = env_.enabledInputSources.contains(language.id)
                      ? LineState::appliesWithNote(support::unicode::isolated(language.name))
                  : env_.installedInputSources.contains(language.id)
                      ? LineState::off(support::unicode::isolated(language.name) + " is turned off on this Mac.")
                      : LineState::off(support::unicode::isolated(language.name) + " is not on this Mac.");
    return fitLine("typingLanguage", "typingLanguage", LineKind::of(LineKind::Case::typingLanguage), "Typing language",
                   std::move(s));
}

// ---- Plan ----

FitPlan SharedSetupFit::plan(const SharedSetup& setup, const ReceiverEnvironment& env,
                             const std::map<std::int64_t, GearOverride>& overrides,
                             const std::set<std::string>& switchedOff) {
    // The static `matches` does the pairing, and the member of the same name used below returns
    // the stored list.
    Planner planner(setup, env, Planner::matches(setup, env, overrides));
    auto lines = planner.lines();
    for (auto& l : lines) {
        // A line that is already off keeps its own reason and cause, so the plan still says what
        // is missing. Ids that belong to no line have no effect.
        if (l.state.isOff() || !switchedOff.contains(l.id)) continue;
        // Replaces the whole state, including any note it carried, and the cause marks the line as
        // the person's own choice.
        l.state = LineState::off(std::string(switchedOffReason));
        l.cause = OffCause::person();
    }
    return FitPlan{planner.matches(), std::move(lines)};
}

} // namespace quendalkit
