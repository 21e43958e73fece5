/*
 * Merges lines of a shared setup into this Mac's settings, held as one JSON tree per recipe key.
 * `base` makes the starting trees from stored blobs or built-in defaults, and `apply` then
 * rewrites the keys that one line stands for; `possible` tells separately whether this Mac has
 * what a line needs. The converters between them turn the setup's spelling of a curve, rule or
 * plugin into the one the sections use. No state is kept here: the trees and the display request
 * are passed in and changed in place, and author gear is tied to local devices by its index in the
 * matches.
 */
#include "QuendalKit/SharedSetup/Merger.h"

#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"

#include <algorithm>
#include <span>

namespace quendalkit::Merger {

using support::JSONArray;
using support::JSONObject;

namespace {

using K = LineKind::Case;

template <class Range, class T> bool mergeHolds(const Range& range, const T& value) {
    return std::ranges::find(range, value) != std::ranges::end(range);
}

// Lets lookups be chained without checks: a null `v` gives null just as a missing key does, so a
// nested lookup ends in null whichever level is absent.
const JSONValue* mergeMember(const JSONValue* v, std::string_view key) { return v ? (*v)[key] : nullptr; }

// The member's value as it is when present, else the fallback.
JSONValue mergeOr(const JSONValue* v, std::string_view key, JSONValue fallback) {
    // Only a missing member takes the fallback. One that is there with a null or a value of
    // another type is passed on unchanged.
    const auto* m = mergeMember(v, key);
    return m ? *m : std::move(fallback);
}

std::vector<std::string> mergeTexts(const JSONValue* v) {
    std::vector<std::string> out;
    if (!v || !v->array()) return out;
    for (const auto& item : *v->array())
        if (const auto* s = item.string()) out.push_back(*s);
    return out;
}

const JSONArray* mergeList(const JSONValue* v) { return v ? v->array() : nullptr; }

JSONValue mergeObject(std::vector<JSONObject::Member> members) { return JSONObject::fromMembers(std::move(members)); }

// An object of one member, the value moved in (a braced list would copy it).
JSONValue mergeOne(std::string key, JSONValue value) {
    std::vector<JSONObject::Member> members;
    members.emplace_back(std::move(key), std::move(value));
    return JSONObject::fromMembers(std::move(members));
}

std::vector<std::string> mergePath(std::initializer_list<std::string_view> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// The first item of a list whose `gear` is the index.
const JSONValue* mergeItemFor(const JSONValue* list, std::int64_t index) {
    // With duplicates the first item wins. A `gear` that is no whole number equals no index, so
    // its item is passed over. The result points into `list`.
    if (const auto* items = mergeList(list))
        for (const auto& item : *items)
            if (const auto* g = item["gear"]; g && wholeNumber(*g) == index) return &item;
    return nullptr;
}

// Reads both spellings of a rule, because `mergeRules` asks this of the setup's rules and of this
// Mac's. A shared trigger names its type, as in {"type": "logi", "control": 80}; a stored one has
// the type as its key, as in {"logi": {"_0": 80}}.
bool mergeIsLogitech(const JSONValue& rule) {
    const auto* trigger = rule["trigger"];
    if (!trigger || !trigger->object()) return false;
    const auto* type = (*trigger)["type"];
    if (type && type->string()) return *type->string() == "logi";
    return trigger->object()->contains("logi");
}

const InstalledPlugin* mergeInstalled(const JSONValue& item, const ReceiverEnvironment& env) {
    const auto* n = item["name"];
    const auto* m = item["maker"];
    const std::string name = n && n->string() ? *n->string() : "";
    const std::string maker = m && m->string() ? *m->string() : "";
    for (const auto& p : env.plugins) {
        // The planner's and the requirement rows' comparison: trimmed, ignoring case in Unicode.
        if (!ShelfRanking::same(p.name, name)) continue;
        // A maker missing on either side counts as a match, so the name alone decides; two makers
        // that are both known must agree.
        if (p.maker.empty() || maker.empty() || ShelfRanking::same(p.maker, maker)) return &p;
    }
    return nullptr;
}

// Plugins not installed here yield no slot, so three shared effects of which one is missing become
// two slots, in the setup's order.
JSONValue mergeSlots(const JSONValue* list, const ReceiverEnvironment& env, const MakeID& makeID) {
    JSONArray out;
    if (const auto* items = mergeList(list))
        for (const auto& item : *items)
            if (auto s = slot(item, env, makeID)) out.push_back(std::move(*s));
    return out;
}

JSONValue mergeDefaultIgnored() {
    JSONArray out;
    for (auto id : SharedSetupTable::clipboardDefaultIgnored) out.emplace_back(std::string(id));
    return out;
}

// `setting` done in place: objects on the way are made or replaced, nothing else is copied.
void mergePlace(JSONValue& target, std::span<const std::string> path, JSONValue value) {
    // With the path mic, gate on an empty section, the walk makes `mic`, then an empty `gate`, and
    // the value lands there at the end. Siblings on the way stay. An empty path replaces the
    // target itself.
    JSONValue* at = &target;
    for (const auto& name : path) {
        if (!at->object()) *at = JSONObject{};
        JSONObject& object = *at->object();
        if (!object.find(name)) object.set(name, JSONObject{});
        at = object.find(name);
    }
    *at = std::move(value);
}

// A section's key rewritten, keeping the rest of it.
void mergeWrite(JSONValue& section, std::initializer_list<std::string_view> path, JSONValue value) {
    mergePlace(section, mergePath(path), std::move(value));
}

} // namespace

// The microphone's settings live in the `audio` tree under `mic`, and the keys part is stored as
// `input`. Other names pass through unchanged, known or not.
std::string recipeKey(std::string_view part) {
    if (part == "microphone") return "audio";
    if (part == "keys") return "input";
    return std::string(part);
}

// The section a Mac without usable stored settings starts from. Parts such as `display` and
// `typingLanguage` have no defaults and give no value.
std::optional<JSONValue> defaults(std::string_view key) {
    if (key == "audio")
        return mergeObject({{"inputPin", mergeObject({{"enabled", false}, {"preferredUIDs", JSONArray{}}})},
                            {"keepAlive", JSONObject{}},
                            {"eq", JSONObject{}},
                            {"mic", JSONObject{}},
                            {"knownNames", JSONObject{}}});
    if (key == "windows")
        return mergeObject({{"shortcutsEnabled", true},
                            {"custom", JSONObject{}},
                            {"disabled", JSONArray{}},
                            {"gap", 0},
                            {"cycleHalves", true},
                            {"snapByDrag", true}});
    if (key == "clipboard")
        return mergeObject({{"enabled", true},
                            {"hotkey", mergeObject({{"keyCode", 9}, {"modifiers", 4352}})},
                            {"maxItems", 1000},
                            {"maxAgeDays", 30},
                            {"captureImages", true},
                            {"captureFiles", true},
                            {"maxImageMB", 20},
                            {"maxTextKB", 1024},
                            {"autoPaste", true},
                            {"plainTextByDefault", false},
                            {"ignoredBundles", mergeDefaultIgnored()}});
    if (key == "input")
        return mergeObject({{"enabled", true},
                            {"rules", JSONArray{}},
                            {"hidMappings", JSONArray{}},
                            {"invertMouseWheel", false},
                            {"defaultsVersion", 0}});
    return std::nullopt;
}

// A blob that does not parse, or parses to something other than an object, is treated as absent
// and the defaults take its place. The parts `audio` and `microphone` lead to the same key, so the
// second to arrive finds the tree there and is skipped.
Sections base(const ReceiverEnvironment& env, const std::vector<std::string>& parts) {
    Sections out;
    for (const auto& part : parts) {
        const auto key = recipeKey(part);
        if (out.contains(key)) continue;
        if (auto blob = env.sections.find(key); blob != env.sections.end())
            if (auto tree = support::json::parse(blob->second.view()); tree && tree->object()) {
                out.emplace(key, std::move(*tree));
                continue;
            }
        // A key with neither a usable blob nor defaults gets no tree, and `apply` then skips the
        // lines that need it.
        if (auto d = defaults(key)) out.emplace(key, std::move(*d));
    }
    return out;
}

// Gives the local device's key whatever the match quality; a caller that needs the same model must
// test that itself, as `mergeKeepInput` does. The first entry with the index settles it, even when
// it has no receiver.
std::optional<std::string> receiverKey(const std::vector<GearMatch>& matches, std::int64_t index) {
    for (const auto& m : matches)
        if (m.authorIndex == index) return m.receiver ? std::optional(m.receiver->key) : std::nullopt;
    return std::nullopt;
}

// The copying form of `mergePlace`: `receiver` stays as it was, at the cost of duplicating the
// whole tree on each call. `apply` edits its sections in place instead.
JSONValue setting(const JSONValue& receiver, const std::vector<std::string>& path, JSONValue value) {
    JSONValue out = receiver;
    mergePlace(out, path, std::move(value));
    return out;
}

// Returns a copy without the member at the end of `path`. An empty path, a missing step or one
// that is no object leaves the content as it was; unlike `setting`, this makes no objects on the
// way.
JSONValue removing(const JSONValue& receiver, const std::vector<std::string>& path) {
    if (path.empty() || !receiver.object()) return receiver;
    JSONObject object = *receiver.object();
    if (path.size() == 1) {
        object.erase(path.front());
        return object;
    }
    // Each level hands the rest of the path down and puts the shortened copy back: for eq,
    // profiles, X the member X leaves `profiles`, which is set in `eq`, which is set in the root.
    // A parent left empty stays.
    if (const auto* inner = object.find(path.front()))
        object.set(path.front(), removing(*inner, std::vector<std::string>(path.begin() + 1, path.end())));
    return object;
}

// Changes the spelling and fills gaps: a band {"hz": 100, "gainDb": 3} becomes freq 100, gainDB 3,
// q 1.41 and kind peak. A null `v` gives an enabled curve with no bands and a preamp of 0.
JSONValue curve(const JSONValue* v) {
    JSONArray bands;
    if (const auto* items = mergeList(mergeMember(v, "bands")))
        for (const auto& b : *items)
            bands.push_back(mergeObject({{"freq", mergeOr(&b, "hz", 1000)},
                                         {"gainDB", mergeOr(&b, "gainDb", 0)},
                                         {"q", mergeOr(&b, "q", 1.41)},
                                         {"kind", mergeOr(&b, "kind", "peak")}}));
    return mergeObject({{"enabled", mergeOr(v, "enabled", true)},
                        {"preampDB", mergeOr(v, "preampDb", 0)},
                        {"bands", std::move(bands)}});
}

// Serves both the output dynamics and the microphone chain. A missing compressor comes out
// switched off but with all its fields filled.
JSONValue compressor(const JSONValue* v) {
    return mergeObject({{"enabled", mergeOr(v, "enabled", false)},
                        {"thresholdDB", mergeOr(v, "thresholdDb", -20)},
                        {"ratio", mergeOr(v, "ratio", 3)},
                        {"attackMs", mergeOr(v, "attackMs", 8)},
                        {"releaseMs", mergeOr(v, "releaseMs", 150)},
                        {"makeupDB", mergeOr(v, "makeupDb", 3)}});
}

JSONValue chord(const JSONValue& v) {
    return mergeObject({{"key", mergeOr(&v, "key", 0)}, {"mods", InputMods::bits(mergeTexts(v["mods"]))}});
}

// Turns a shared action into an object whose single key is the action's kind: mouse button 3
// becomes {"mouseButton": {"_0": 3}}, and an action without a value is {"nothing": {}}. Kinds not
// listed here end as `nothing`.
JSONValue output(const JSONValue& v) {
    auto one = [](std::string_view name, const JSONValue* value) {
        return mergeOne(std::string(name), value ? mergeOne("_0", *value) : JSONValue(JSONObject{}));
    };
    const auto* typeValue = v["type"];
    const std::string type = typeValue && typeValue->string() ? *typeValue->string() : "";
    if (type == "chord") {
        const JSONValue c = chord(v);
        return one("chord", &c);
    }
    if (type == "modifiers") {
        const JSONValue bits = InputMods::bits(mergeTexts(v["mods"]));
        return one("modifiers", &bits);
    }
    if (type == "layer") return one("layer", v["name"]);
    if (type == "media") {
        std::int64_t code = 0;
        if (const auto* key = v["key"]; key && key->string())
            for (const auto& [name, value] : MediaKeys::table)
                if (name == *key->string()) code = value;
        const JSONValue c = code;
        return one("media", &c);
    }
    if (type == "mouseButton") return one("mouseButton", v["button"]);
    // Only the commands a shared rule may run, whatever tree arrives here.
    if (type == "command") {
        if (const auto* id = v["id"]; id && id->string() && mergeHolds(SharedSetupTable::commands(), *id->string()))
            return one("command", id);
        // The rule itself is kept; only its action is emptied.
        return one("nothing", nullptr);
    }
    if (type == "sequence") {
        JSONArray chords;
        if (const auto* items = mergeList(v["chords"]))
            for (const auto& c : *items) chords.push_back(chord(c));
        const JSONValue list = std::move(chords);
        return one("sequence", &list);
    }
    return one("nothing", nullptr);
}

JSONValue rule(const JSONValue& v, const UUID& id) {
    const auto* t = v["trigger"];
    const auto* typeValue = mergeMember(t, "type");
    const std::string type = typeValue && typeValue->string() ? *typeValue->string() : "";
    // A missing or unknown type falls to the key trigger, with code 0 when the trigger holds none.
    JSONValue trigger;
    if (type == "mouse") trigger = mergeOne("mouse", mergeOne("_0", mergeOr(t, "button", 0)));
    else if (type == "logi") trigger = mergeOne("logi", mergeOne("_0", mergeOr(t, "control", 0)));
    else trigger = mergeOne("key", mergeOne("_0", mergeOr(t, "code", 0)));
    const auto* scope = v["scope"];
    // Built by moves: a fit merges up to the whole rule list of a setup.
    std::vector<JSONObject::Member> members;
    // Eleven members are added for every rule, and `hold` and `layer` may follow, hence 13.
    members.reserve(13);
    auto add = [&](const char* key, JSONValue value) { members.emplace_back(key, std::move(value)); };
    add("id", id.string());
    add("name", "");
    add("enabled", mergeOr(&v, "enabled", true));
    add("trigger", std::move(trigger));
    add("requiredMods", InputMods::bits(mergeTexts(v["mods"])));
    add("allowExtraModifiers", mergeOr(&v, "anyExtraMods", false));
    add("tap", v["tap"] ? output(*v["tap"]) : mergeOne("nothing", JSONObject{}));
    add("holdMs", mergeOr(&v, "holdMs", 200));
    {
        std::vector<JSONObject::Member> where;
        where.emplace_back("mode", mergeOr(scope, "mode", "everywhere"));
        where.emplace_back("bundleIDs", mergeOr(scope, "apps", JSONArray{}));
        add("scope", JSONObject::fromMembers(std::move(where)));
    }
    add("layouts", mergeOr(&v, "layouts", JSONArray{}));
    add("keyboardTypes", mergeOr(&v, "keyboardTypes", JSONArray{}));
    // Absent stays absent here, while a missing `tap` above is written out as `nothing`.
    if (const auto* hold = v["hold"]) add("hold", output(*hold));
    if (const auto* layer = v["layer"]) add("layer", *layer);
    return JSONObject::fromMembers(std::move(members));
}

// Name, maker and codes are those of the plugin found on this Mac; only `enabled` is copied from
// the setup's item. The id is made after the lookup, so a plugin that is not installed uses up no
// call of `makeID`.
std::optional<JSONValue> slot(const JSONValue& item, const ReceiverEnvironment& env, const MakeID& makeID) {
    const auto* p = mergeInstalled(item, env);
    if (!p) return std::nullopt;
    return mergeObject({{"id", makeID().string()},
                        {"name", p->name},
                        {"manufacturer", p->maker},
                        {"type", p->type},
                        {"subtype", p->subtype},
                        {"manufacturerCode", p->manufacturerCode},
                        {"enabled", mergeOr(&item, "enabled", true)},
                        {"inProcess", false}});
}

namespace {

// The setup's settings of `part`; none when it lacks the part.
const JSONValue* mergeSettings(const SharedSetup& setup, std::string_view part) {
    auto it = setup.settings.find(std::string(part));
    return it == setup.settings.end() ? nullptr : &it->second;
}

// The output's dynamics: the shared compressor, and the limiter always on.
JSONValue mergeDynamics(const JSONValue& effects) {
    // An `enabled` in the shared limiter is not read, only its ceiling and release. Without a
    // limiter these become -1 and 80.
    const auto* limiter = effects["limiter"];
    return mergeObject({{"compressor", compressor(effects["compressor"])},
                        {"limiterEnabled", true},
                        {"ceilingDB", mergeOr(limiter, "ceilingDb", -1)},
                        {"limiterReleaseMs", mergeOr(limiter, "releaseMs", 80)}});
}

// One device's keep-awake tone.
JSONValue mergeTone(const JSONValue& item) {
    return mergeObject({{"enabled", mergeOr(&item, "enabled", false)},
                        {"levelDB", mergeOr(&item, "levelDb", -60)},
                        {"frequencyHz", mergeOr(&item, "frequencyHz", 40)},
                        {"pulseEverySeconds", mergeOr(&item, "pulseEverySeconds", 0)},
                        {"burstSeconds", mergeOr(&item, "burstSeconds", 0.5)}});
}

// The kept input pins only the microphones matched by the same model.
void mergeKeepInput(JSONValue& section, const JSONValue& keep, const std::vector<GearMatch>& matches) {
    // The list follows the order of the setup's `gear`, not that of this Mac's devices. For gear 2
    // and 5, with 5 matched only by role, just the key of 2 is written.
    JSONArray uids;
    if (const auto* gear = mergeList(keep["gear"]))
        for (const auto& g : *gear) {
            auto index = wholeNumber(g);
            if (!index) continue;
            auto m = std::ranges::find_if(matches, [&](const GearMatch& x) {
                return x.authorIndex == *index && x.quality == MatchQuality::exactModel;
            });
            if (m != matches.end() && m->receiver) uids.emplace_back(m->receiver->key);
        }
    // The whole `inputPin` is replaced, so devices this Mac preferred before do not stay in the
    // list.
    mergeWrite(section, {"inputPin"},
               mergeObject({{"enabled", mergeOr(&keep, "enabled", false)}, {"preferredUIDs", std::move(uids)}}));
}

// The source microphone is any match of its index; without one this Mac's source stays.
void mergeMicrophoneChain(JSONValue& section, const JSONValue& m, const std::vector<GearMatch>& matches) {
    // The keys of `mic` are written one by one rather than as a whole object, because
    // `mic.plugins` belongs to the microphone plugins line and must survive this one.
    mergeWrite(section, {"mic", "enabled"}, mergeOr(&m, "enabled", false));
    if (const auto* source = m["source"])
        if (auto index = wholeNumber(*source))
            if (auto key = receiverKey(matches, *index)) mergeWrite(section, {"mic", "sourceUID"}, *key);
    mergeWrite(section, {"mic", "gainDB"}, mergeOr(&m, "gainDb", 0));
    const auto* highPass = m["highPass"];
    // Without a high-pass in the setup the filter is written as on at 80 Hz, whereas a missing
    // gate or compressor is written as off.
    mergeWrite(section, {"mic", "highPassEnabled"}, mergeOr(highPass, "enabled", true));
    mergeWrite(section, {"mic", "highPassHz"}, mergeOr(highPass, "hz", 80));
    mergeWrite(section, {"mic", "eq"}, curve(m["equalizer"]));
    const auto* gate = m["gate"];
    mergeWrite(section, {"mic", "gate"},
               mergeObject({{"enabled", mergeOr(gate, "enabled", false)},
                            {"thresholdDB", mergeOr(gate, "thresholdDb", -55)},
                            {"attackMs", mergeOr(gate, "attackMs", 3)},
                            {"releaseMs", mergeOr(gate, "releaseMs", 120)}}));
    mergeWrite(section, {"mic", "compressor"}, compressor(m["compressor"]));
}

// The shared shortcuts replace this Mac's custom ones entirely.
void mergeWindows(JSONValue& section, const JSONValue& w) {
    mergeWrite(section, {"shortcutsEnabled"}, mergeOr(&w, "shortcutsEnabled", true));
    mergeWrite(section, {"gap"}, mergeOr(&w, "gapPoints", 0));
    mergeWrite(section, {"cycleHalves"}, mergeOr(&w, "cycleHalves", true));
    mergeWrite(section, {"snapByDrag"}, mergeOr(&w, "snapByDrag", true));
    mergeWrite(section, {"disabled"}, mergeOr(&w, "disabled", JSONArray{}));
    // Keyed by action, so of two shortcuts for one action the later one remains.
    JSONObject custom;
    if (const auto* items = mergeList(w["shortcuts"]))
        for (const auto& item : *items) {
            const auto* action = item["action"];
            if (!item.object() || !action || !action->string()) continue;
            custom.set(*action->string(),
                       mergeObject({{"keyCode", mergeOr(&item, "key", 0)},
                                    {"modifiers", CarbonMods::bits(mergeTexts(item["modifiers"]))}}));
        }
    mergeWrite(section, {"custom"}, std::move(custom));
    const auto* drawer = w["drawer"];
    // Without a drawer, or with a null one, the key is removed rather than left, so this Mac's old
    // drawer actions do not outlive the merge.
    if (drawer && !drawer->isNull()) mergeWrite(section, {"drawerActions"}, *drawer);
    else if (section.object()) section.object()->erase("drawerActions");
}

// The rules line and the Logitech line each replace only their own class of rules.
void mergeRules(JSONValue& section, const JSONValue& keys, bool logitech, const MakeID& makeID) {
    // Rules of the other class stay and come first, then the shared ones of this class follow in
    // the setup's order. On a Mac with two key rules and one Logitech rule, a setup with three key
    // rules leaves four: the old Logitech rule and the three new ones. The two lines can thus run
    // in either order without undoing each other.
    JSONArray rules;
    if (const auto* current = mergeList(section["rules"]))
        for (const auto& r : *current)
            if (mergeIsLogitech(r) != logitech) rules.push_back(r);
    // Ids are made only for rules of this class, so applying one line draws none for the other.
    if (const auto* shared = mergeList(keys["rules"]))
        for (const auto& r : *shared)
            if (mergeIsLogitech(r) == logitech) rules.push_back(rule(r, makeID()));
    mergeWrite(section, {"rules"}, std::move(rules));
}

// Only the mappings a shared setup may carry, whatever tree arrives here.
void mergeHidMappings(JSONValue& section, const JSONValue& keys) {
    auto allowed = [](const auto& words, const std::string& name) { return mergeHolds(words, name); };
    // Starts empty and replaces this Mac's mappings as a whole, even when no shared item passes
    // the tests below.
    JSONArray mappings;
    if (const auto* items = mergeList(keys["hid"]))
        for (const auto& item : *items) {
            const auto* from = item["from"];
            const auto* to = item["to"];
            if (!from || !to || !from->string() || !to->string()) continue;
            if (!allowed(SharedSetupTable::hidFrom, *from->string()) ||
                !allowed(SharedSetupTable::hidTo, *to->string()))
                continue;
            const auto& codes = SharedSetupTable::hidCodes();
            auto src = codes.find(*from->string());
            auto dst = codes.find(*to->string());
            if (src == codes.end() || dst == codes.end()) continue;
            mappings.push_back(mergeObject({{"src", src->second}, {"dst", dst->second}}));
        }
    mergeWrite(section, {"hidMappings"}, std::move(mappings));
}

// This Mac's ignored apps are never removed, and the default ones always stay ignored.
void mergeClipboard(JSONValue& section, const JSONValue& c) {
    mergeWrite(section, {"enabled"}, mergeOr(&c, "enabled", true));
    const auto* hotkey = c["hotkey"];
    mergeWrite(section, {"hotkey"},
               mergeObject({{"keyCode", mergeOr(hotkey, "key", 9)},
                            {"modifiers", CarbonMods::bits(mergeTexts(mergeMember(hotkey, "modifiers")))}}));
    constexpr std::pair<std::string_view, std::string_view> renamed[] = {
        {"maxItems", "maxItems"},           {"maxAgeDays", "maxAgeDays"},
        {"captureImages", "captureImages"}, {"captureFiles", "captureFiles"},
        {"maxImageMb", "maxImageMB"},       {"maxTextKb", "maxTextKB"},
        {"autoPaste", "autoPaste"},         {"plainTextByDefault", "plainTextByDefault"}};
    // A setting the setup does not mention keeps this Mac's value, unlike `enabled` and the
    // hotkey, which are written each time.
    for (const auto& [shared, local] : renamed)
        if (const auto* v = c[shared]) mergeWrite(section, {local}, *v);
    const auto* mine = section["ignoredBundles"];
    // Copied before the list is written back, because `mine` points into the section. A section
    // without a list starts from the default apps.
    JSONArray ignored = mine && mine->array() ? *mine->array() : *mergeDefaultIgnored().array();
    // Skips what is already there: with a here, b and a shared, and c as a default, the result is
    // a, b, c.
    auto add = [&](const JSONValue& item) {
        if (std::ranges::find(ignored, item) == ignored.end()) ignored.push_back(item);
    };
    if (const auto* apps = mergeList(c["ignoredApps"]))
        for (const auto& a : *apps) add(a);
    // Held in a named constant because the loop walks the array inside it; a temporary could be
    // gone before the first step.
    const JSONValue defaultIgnored = mergeDefaultIgnored();
    for (const auto& d : *defaultIgnored.array()) add(d);
    mergeWrite(section, {"ignoredBundles"}, std::move(ignored));
}

// The monitor preset the display line asks for; none without an object of values.
std::optional<DisplayPresetRequest> mergeDisplayRequest(const SharedSetup& setup, const JSONValue* d) {
    // Covers a null `d` too: without display settings there are no values and the function ends
    // here, which is what lets the code below dereference `d`.
    const auto* values = mergeMember(d, "values");
    if (!values || !values->object()) return std::nullopt;
    DisplayPresetRequest request;
    request.name = setup.title;
    // The monitor is an index into the setup's gear. One that is negative, past the end or no
    // whole number leaves the model empty, and the request is still made.
    if (const auto* monitor = (*d)["monitor"])
        if (auto index = wholeNumber(*monitor);
            index && *index >= 0 && *index < static_cast<std::int64_t>(setup.gear.size()))
            request.model = setup.gear[static_cast<std::size_t>(*index)].model;
    // Only the four monitor controls a shared setup may carry, whatever tree arrives here.
    for (const auto& [name, value] : *values->object()) {
        // Entries whose value is no whole number are dropped. `color` is passed on as
        // `colorPreset`; the other names stay as they are.
        auto number = wholeNumber(value);
        if (!number || !SharedSetupTable::displayRange(name)) continue;
        request.values[name == "color" ? "colorPreset" : name] = *number;
    }
    return request;
}

} // namespace

// Merges one line into `sections`, or into `display` for the monitor. The line's state is not
// looked at, so the caller must pass only lines that are to be applied. A line whose section is
// missing changes nothing. Audio lines of different kinds write different keys of the one `audio`
// tree, so none wipes out another's work.
void apply(const SetupLine& line, const SharedSetup& setup, const std::vector<GearMatch>& matches,
           const ReceiverEnvironment& env, Sections& sections, std::optional<DisplayPresetRequest>& display,
           const MakeID& makeID) {
    auto settings = [&](std::string_view part) { return mergeSettings(setup, part); };
    auto section = [&](const std::string& key) -> JSONValue* {
        auto it = sections.find(key);
        return it == sections.end() ? nullptr : &it->second;
    };
    const auto* audio = settings("audio");
    const auto* equalizer = mergeMember(audio, "equalizer");
    const auto* effects = mergeMember(audio, "effects");
    const auto* keys = settings("keys");

    switch (line.kind.tag) {
    case K::equalizerCurve:
        if (auto* s = section("audio"); s && audio) {
            // This curve becomes the default profile, while the speaker curve lines add theirs per
            // device under `profiles`. The equalizer's own switch is written only here, so a
            // speaker curve leaves it as it is.
            mergeWrite(*s, {"eq", "defaultProfile"}, curve(mergeMember(equalizer, "curve")));
            mergeWrite(*s, {"eq", "enabled"}, mergeOr(equalizer, "enabled", false));
        }
        return;
    case K::speakerCurve: {
        // The line holds the author's gear index, which finds both the local device, through the
        // matches, and the shared curve, through the item's `gear`. If either is missing, nothing
        // is written.
        auto key = receiverKey(matches, line.kind.gear);
        const auto* item = mergeItemFor(mergeMember(equalizer, "speakerCurves"), line.kind.gear);
        if (auto* s = section("audio"); s && key && item)
            mergePlace(*s, std::vector<std::string>{"eq", "profiles", *key}, curve((*item)["curve"]));
        return;
    }
    case K::outputEffects:
        if (auto* s = section("audio"); s && effects) mergeWrite(*s, {"eq", "dynamics"}, mergeDynamics(*effects));
        return;
    case K::outputPlugins:
        if (auto* s = section("audio"))
            mergeWrite(*s, {"eq", "plugins"}, mergeSlots(mergeMember(effects, "plugins"), env, makeID));
        return;
    case K::keepAwake: {
        // Found the same way as a speaker curve; the tones of this Mac's other devices under
        // `keepAlive` stay.
        auto key = receiverKey(matches, line.kind.gear);
        const auto* item = mergeItemFor(mergeMember(audio, "keepAwake"), line.kind.gear);
        if (auto* s = section("audio"); s && key && item)
            mergePlace(*s, std::vector<std::string>{"keepAlive", *key}, mergeTone(*item));
        return;
    }
    case K::keepInput:
        if (auto* s = section("audio"); s && mergeMember(audio, "keepInput"))
            mergeKeepInput(*s, *mergeMember(audio, "keepInput"), matches);
        return;
    case K::microphoneChain:
        // The microphone is a part of its own in the setup but goes into the `audio` section, in
        // line with `recipeKey`.
        if (auto* s = section("audio"); s && settings("microphone"))
            mergeMicrophoneChain(*s, *settings("microphone"), matches);
        return;
    case K::microphonePlugins:
        if (auto* s = section("audio"))
            mergeWrite(*s, {"mic", "plugins"}, mergeSlots(mergeMember(settings("microphone"), "plugins"), env, makeID));
        return;
    case K::windows:
        if (auto* s = section("windows"); s && settings("windows")) mergeWindows(*s, *settings("windows"));
        return;
    case K::keysSettings:
        if (auto* s = section("input"); s && keys) {
            mergeWrite(*s, {"enabled"}, mergeOr(keys, "enabled", true));
            mergeWrite(*s, {"invertMouseWheel"}, mergeOr(keys, "invertMouseWheel", false));
        }
        return;
    case K::keysRules:
    case K::keysLogitech:
        if (auto* s = section("input"); s && keys) mergeRules(*s, *keys, line.kind.tag == K::keysLogitech, makeID);
        return;
    case K::keysMappings:
        if (auto* s = section("input"); s && keys) mergeHidMappings(*s, *keys);
        return;
    case K::clipboard:
        if (auto* s = section("clipboard"); s && settings("clipboard")) mergeClipboard(*s, *settings("clipboard"));
        return;
    // The sections have no place for the typing language, so there is nothing to merge here; the
    // recipe carries it apart.
    case K::typingLanguage: return;
    case K::display:
        if (auto request = mergeDisplayRequest(setup, settings("display"))) display = std::move(request);
        return;
    }
}

// Looks at matched devices, installed plugins and input sources, not at the line's state or at
// permissions.
bool possible(const SetupLine& line, const SharedSetup& setup, const std::vector<GearMatch>& matches,
              const ReceiverEnvironment& env) {
    auto settings = [&](std::string_view part) { return mergeSettings(setup, part); };
    auto anyInstalled = [&](const JSONValue* list) {
        // One installed plugin is enough, since `mergeSlots` leaves out the others.
        if (const auto* items = mergeList(list))
            for (const auto& item : *items)
                if (mergeInstalled(item, env)) return true;
        return false;
    };
    switch (line.kind.tag) {
    case K::speakerCurve:
    case K::keepAwake: return receiverKey(matches, line.kind.gear).has_value();
    case K::equalizerCurve: {
        // Needs one of the author's speakers to be matched, or a setup with no speaker at all.
        // With speakers at 0 and 3 and only 3 matched, the loop returns true at 3; with neither
        // matched, `anySpeaker` turns the answer to false.
        bool anySpeaker = false;
        for (std::size_t i = 0; i < setup.gear.size(); ++i) {
            if (setup.gear[i].role != "speaker") continue;
            anySpeaker = true;
            if (receiverKey(matches, static_cast<std::int64_t>(i))) return true;
        }
        return !anySpeaker;
    }
    case K::outputPlugins: return anyInstalled(mergeMember(mergeMember(settings("audio"), "effects"), "plugins"));
    case K::microphonePlugins: return anyInstalled(mergeMember(settings("microphone"), "plugins"));
    case K::keysLogitech:
        // Any connected Logitech device will do; the matches are not asked.
        return std::ranges::any_of(env.gear,
                                   [](const DeviceSignature& d) { return d.kind == DeviceSignature::Kind::logitech; });
    // An input source that is installed but not enabled is not enough.
    case K::typingLanguage: return setup.typingLanguage && env.enabledInputSources.contains(setup.typingLanguage->id);
    case K::display: {
        // The monitor index must lead to a matched device. Without a monitor in the settings the
        // answer is no, although `mergeDisplayRequest` can build a request without one.
        const auto* monitor = mergeMember(settings("display"), "monitor");
        auto index = monitor ? wholeNumber(*monitor) : std::nullopt;
        return index && receiverKey(matches, *index).has_value();
    }
    // The remaining lines need no particular device, plugin or input source in order to be merged.
    default: return true;
    }
}

} // namespace quendalkit::Merger
