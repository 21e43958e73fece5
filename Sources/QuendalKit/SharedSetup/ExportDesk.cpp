// The "windows", "keys", "clipboard" and "display" parts, and the modifier and media tables
// that turn the app's bit masks and codes into the words of a shared setup.

#include "QuendalKit/KnownGear.h"
#include "QuendalKit/SharedSetup/ExportBuilder.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"

#include <algorithm>

namespace quendalkit {

// Gives the names in table order, whatever the mask. Bits that are not in the table are ignored,
// whereas CarbonMods::names rejects the whole mask for them.
std::vector<std::string> InputMods::names(std::int64_t mask) {
    std::vector<std::string> out;
    for (auto [name, bit] : table)
        if (mask & bit) out.emplace_back(name);
    return out;
}

// The reverse of names() for the bits in the table. Unknown names add nothing, and a repeated name
// sets the same bit again without effect.
std::int64_t InputMods::bits(const std::vector<std::string>& names) {
    std::int64_t mask = 0;
    for (auto [name, bit] : table)
        if (std::find(names.begin(), names.end(), name) != names.end()) mask |= bit;
    return mask;
}

// Succeeds only when every set bit has a name, so a caller can tell an unreadable mask from one
// without modifiers: 0 gives an empty list, an unknown bit gives nullopt.
std::optional<std::vector<std::string>> CarbonMods::names(std::int64_t mask) {
    std::int64_t known = 0;
    std::vector<std::string> out;
    for (auto [name, bit] : table) {
        known |= bit;
        if (mask & bit) out.emplace_back(name);
    }
    // known must hold the whole table by now, so this test has to follow the loop. If known were
    // binary 0110, a mask of 1010 would leave 1000 and be refused, although one of its bits was
    // named.
    if (mask & ~known) return std::nullopt;
    return out;
}

std::int64_t CarbonMods::bits(const std::vector<std::string>& names) {
    std::int64_t mask = 0;
    for (auto [name, bit] : table)
        if (std::find(names.begin(), names.end(), name) != names.end()) mask |= bit;
    return mask;
}

namespace exportdetail {

namespace {

constexpr std::string_view unreadableRule = "Key rules Norvane could not read";

JSONValue deskObject(std::vector<JSONObject::Member> members) {
    return JSONValue(JSONObject::fromMembers(std::move(members)));
}

// The position serves both as proof that the name is a known action and as the sort key for drawer
// actions, disabled actions and shortcuts.
std::optional<std::size_t> windowActionPosition(std::string_view name) {
    const auto& actions = SharedSetupTable::windowActions;
    auto found = std::find(actions.begin(), actions.end(), name);
    if (found == actions.end()) return std::nullopt;
    return static_cast<std::size_t>(found - actions.begin());
}

// The window actions named among the strings, in window-action order, each once.
JSONValue windowActionsIn(const JSONArray& items) {
    // Marking positions first and then walking the table gives both the fixed order and the
    // removal of duplicates. Strings that name no action, and elements that are not strings, are
    // passed over without a note.
    std::vector<bool> present(SharedSetupTable::windowActions.size(), false);
    for (const auto& item : items)
        if (const std::string* s = item.string())
            if (auto at = windowActionPosition(*s)) present[*at] = true;
    JSONArray out;
    for (std::size_t i = 0; i < present.size(); ++i)
        if (present[i]) out.emplace_back(SharedSetupTable::windowActions[i]);
    return JSONValue(std::move(out));
}

JSONValue deskStrings(const std::vector<std::string>& texts) { return JSONValue::strings(texts); }

// A whole number of at most 2^53 - 1 in magnitude; absent for a missing member or anything else.
std::optional<std::int64_t> exportWhole(const JSONValue* v) { return v ? wholeNumber(*v) : std::nullopt; }

// The single member of an object with exactly one member.
const JSONObject::Member* singleMember(const JSONValue* v) {
    // The returned pointer points into the given value, so it is usable only as long as that value
    // lives. Null covers a missing value, a non-object, an empty object and an object with several
    // members.
    if (!v || !v->object() || v->object()->size() != 1) return nullptr;
    return &*v->object()->begin();
}

} // namespace

// Converts the window section. The accessibility need is added whatever the settings say, even
// when shortcuts and dragging are off.
JSONValue Builder::windows(const JSONValue& section) {
    const std::string part = "windows";
    needs.insert("accessibility");
    const JSONValue* drawerActions = section["drawerActions"];
    // Without an array the drawer stays a default JSONValue, which keeps "no choice made" apart
    // from an empty array, meaning a drawer without actions.
    JSONValue drawer = drawerActions && drawerActions->array() ? windowActionsIn(*drawerActions->array()) : JSONValue();

    std::vector<std::pair<std::size_t, JSONValue>> shortcuts;
    for (const auto& [action, value] : membersOf(section, "custom")) {
        auto position = windowActionPosition(action);
        auto keyCode = value.object() ? exportWhole(value["keyCode"]) : std::nullopt;
        // Missing modifiers count as 0, which is a readable shortcut without modifiers. Only bits
        // that CarbonMods does not know make the mask fail.
        auto mask = value.object() ? exportWhole(value["modifiers"]).value_or(0) : 0;
        auto modifiers = CarbonMods::names(mask);
        // One unreadable piece drops the whole shortcut, so a shortcut is never shared with a
        // modifier quietly missing. The dereferences below rely on this check.
        if (!position || !keyCode || !modifiers) {
            note(part, "Window shortcuts Norvane could not read");
            continue;
        }
        shortcuts.emplace_back(*position, deskObject({{"action", JSONValue(action)},
                                                      {"key", JSONValue(*keyCode)},
                                                      {"modifiers", deskStrings(*modifiers)}}));
    }
    // The members arrive in ascending name order; this puts them in window-action order, like the
    // drawer and disabled lists.
    std::stable_sort(shortcuts.begin(), shortcuts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    JSONArray items;
    for (auto& s : shortcuts) items.push_back(std::move(s.second));

    return deskObject({{"shortcutsEnabled", JSONValue(boolOr(section, "shortcutsEnabled", true))},
                       {"gapPoints", num(numberOr(section, "gap", 0))},
                       {"cycleHalves", JSONValue(boolOr(section, "cycleHalves", true))},
                       {"snapByDrag", JSONValue(boolOr(section, "snapByDrag", true))},
                       {"drawer", std::move(drawer)},
                       {"disabled", windowActionsIn(itemsOf(section, "disabled"))},
                       {"shortcuts", JSONValue(std::move(items))}});
}

// The key is required, but missing mods mean none, and mask bits without a name are left out.
// Accepts null, so output() can pass a payload without checking it first.
std::optional<JSONValue> Builder::chord(const JSONValue* value) {
    if (!value || !value->object()) return std::nullopt;
    auto key = exportWhole((*value)["key"]);
    if (!key) return std::nullopt;
    return deskObject(
        {{"key", JSONValue(*key)}, {"mods", deskStrings(InputMods::names(exportWhole((*value)["mods"]).value_or(0)))}});
}

// Converts one tap or hold action. The action is an object whose single member names the kind and
// holds its payload under "_0": {"layer": {"_0": "nav"}} becomes an object with type "layer" and
// name "nav". Anything that cannot be shared returns a sentence, which keys() turns into a note in
// place of the rule. The sentences are views of string literals, so they stay valid after the
// return.
Builder::Converted Builder::output(const JSONValue* action) {
    const JSONObject::Member* member = singleMember(action);
    if (!member) return unreadableRule;
    const auto& [kind, value] = *member;
    const JSONValue* payload = value.object() ? value["_0"] : nullptr;
    // Adds the type to the members of the kind, so the branches below only have to list their own.
    auto typed = [](std::string_view type, std::vector<JSONObject::Member> rest) {
        rest.emplace_back("type", JSONValue(type));
        return deskObject(std::move(rest));
    };
    if (kind == "chord") {
        auto c = chord(payload);
        if (!c) return unreadableRule;
        // chord() returns an object whenever it returns a value, so object() can be used here
        // without another check.
        c->object()->set("type", JSONValue("chord"));
        return std::move(*c);
    }
    if (kind == "modifiers")
        return typed("modifiers", {{"mods", deskStrings(InputMods::names(exportWhole(payload).value_or(0)))}});
    if (kind == "layer") {
        if (!payload || !payload->string()) return unreadableRule;
        return typed("layer", {{"name", JSONValue(*payload->string())}});
    }
    if (kind == "media") {
        // Both a payload that is not a whole number and a code that is not in the table end at the
        // return below the loop.
        if (auto code = exportWhole(payload))
            for (auto [name, c] : MediaKeys::table)
                if (c == *code) return typed("media", {{"key", JSONValue(name)}});
        return unreadableRule;
    }
    if (kind == "mouseButton") {
        auto button = exportWhole(payload);
        if (!button) return unreadableRule;
        return typed("mouseButton", {{"button", JSONValue(*button)}});
    }
    if (kind == "command") {
        if (!payload || !payload->string()) return unreadableRule;
        const auto& commands = SharedSetupTable::commands();
        // Only commands listed in the table are shared. Another command gets its own sentence,
        // because the action was readable but is not allowed in a shared setup.
        if (std::find(commands.begin(), commands.end(), *payload->string()) == commands.end())
            return std::string_view("Key rules that run a command a shared setup may not run");
        return typed("command", {{"id", JSONValue(*payload->string())}});
    }
    if (kind == "sequence") {
        JSONArray chords;
        if (payload && payload->array())
            for (const auto& step : *payload->array())
                if (auto c = chord(&step)) chords.push_back(std::move(*c));
        return typed("sequence", {{"chords", JSONValue(std::move(chords))}});
    }
    if (kind == "nothing") return typed("nothing", {});
    // This kind and the three after it are recognized only to name the reason for the removal;
    // their payloads are not read or copied.
    if (kind == "text") return std::string_view("Key rules that type text");
    if (kind == "openURL") return std::string_view("Key rules that open a web address");
    if (kind == "openApp") return std::string_view("Key rules that open an app");
    if (kind == "shell") return std::string_view("Key rules that run a shell command");
    return unreadableRule;
}

// Converts the key rules and the key mappings. A rule is shared whole or not at all: an unreadable
// trigger, tap or hold drops it with one note and the loop goes on with the next rule.
JSONValue Builder::keys(const JSONValue& section) {
    const std::string part = "keys";
    needs.insert("accessibility");
    needs.insert("inputMonitoring");
    JSONArray rules;
    std::int64_t named = 0;
    for (const auto& rule : itemsOf(section, "rules")) {
        const JSONObject::Member* trigger = rule.object() ? singleMember(rule["trigger"]) : nullptr;
        std::optional<std::int64_t> code;
        // Doubles as the name of the output member and as the sign of a known trigger kind. While
        // it is empty no code is read, so an unknown kind is dropped as unreadable. {"mouse":
        // {"_0": 3}} gives type "mouse" and button 3.
        std::string_view triggerKey;
        if (trigger) {
            const auto& [kind, value] = *trigger;
            if (kind == "key") triggerKey = "code";
            else if (kind == "mouse") triggerKey = "button";
            else if (kind == "logi") triggerKey = "control";
            if (!triggerKey.empty() && value.object()) code = exportWhole(value["_0"]);
        }
        if (!code) {
            note(part, unreadableRule);
            continue;
        }
        Converted tap = output(rule["tap"]);
        const JSONValue* holdValue = rule["hold"];
        std::optional<Converted> hold;
        // A missing or null hold means the rule has none and is still shared. Any other hold has
        // to convert, or the rule is dropped below.
        if (holdValue && !holdValue->isNull()) hold = output(holdValue);
        // The tap is checked before the hold, so a rule where both fail gets only the sentence of
        // its tap.
        if (auto* sentence = std::get_if<std::string_view>(&tap)) {
            note(part, *sentence);
            continue;
        }
        if (hold)
            if (auto* sentence = std::get_if<std::string_view>(&*hold)) {
                note(part, *sentence);
                continue;
            }
        // Counted after the checks above, so names of dropped rules are not included. The names
        // are reported together after the loop with this count.
        if (const std::string* name = textOf(rule, "name"); name && !name->empty()) ++named;

        const JSONValue& scope = objectOf(rule, "scope");
        const std::string* mode = textOf(scope, "mode");
        std::vector<std::string> apps;
        for (const auto& app : itemsOf(scope, "bundleIDs"))
            if (app.string()) apps.push_back(*app.string());
        // Sorted so that the same set of apps gives the same output whatever order the recipe
        // lists them in. Duplicates stay.
        std::sort(apps.begin(), apps.end());

        // The dereference of trigger is valid because code has a value only when trigger is not
        // null. std::get on tap likewise relies on the sentence check above; it would throw on the
        // other alternative. A numeric holdMs is copied as it is, anything else becomes 200.
        std::vector<JSONObject::Member> members{
            {"enabled", JSONValue(boolOr(rule, "enabled", true))},
            {"trigger", deskObject({{"type", JSONValue(trigger->first)}, {std::string(triggerKey), JSONValue(*code)}})},
            {"mods", deskStrings(InputMods::names(exportWhole(rule["requiredMods"]).value_or(0)))},
            {"anyExtraMods", JSONValue(rule["allowExtraModifiers"] && rule["allowExtraModifiers"]->boolean() == true)},
            {"tap", std::get<JSONValue>(std::move(tap))},
            {"holdMs", rule["holdMs"] && rule["holdMs"]->number() ? *rule["holdMs"] : JSONValue(200)},
            {"scope",
             deskObject({{"mode", JSONValue(mode ? *mode : std::string("everywhere"))}, {"apps", deskStrings(apps)}})},
        };
        // From here on members are optional: hold, layer, layouts and keyboardTypes are left out
        // when there is nothing to say, and an empty layer name counts as no layer.
        if (hold) members.emplace_back("hold", std::get<JSONValue>(std::move(*hold)));
        if (const std::string* layer = textOf(rule, "layer"); layer && !layer->empty())
            members.emplace_back("layer", JSONValue(*layer));
        std::vector<std::string> layouts;
        for (const auto& l : itemsOf(rule, "layouts"))
            if (l.string()) layouts.push_back(*l.string());
        if (!layouts.empty()) members.emplace_back("layouts", deskStrings(layouts));
        JSONArray types;
        for (const auto& t : itemsOf(rule, "keyboardTypes"))
            if (auto n = wholeNumber(t)) types.emplace_back(*n);
        if (!types.empty()) members.emplace_back("keyboardTypes", JSONValue(std::move(types)));
        rules.push_back(deskObject(std::move(members)));
    }
    if (named > 0) note(part, "Rule names", named);

    JSONArray hid;
    const auto& codes = SharedSetupTable::hidCodes();
    for (const auto& mapping : itemsOf(section, "hidMappings")) {
        std::optional<std::string_view> from, to;
        const JSONValue* src = mapping["src"];
        const JSONValue* dst = mapping["dst"];
        if (src && dst && src->number() && dst->number()) {
            auto srcCode = src->exactUInt64();
            auto dstCode = dst->exactUInt64();
            // The first matching name wins. Each name in hidFrom and hidTo must have an entry in
            // hidCodes, since the result of find is used without comparing it to end().
            for (auto name : SharedSetupTable::hidFrom)
                if (!from && srcCode && codes.find(name)->second == *srcCode) from = name;
            for (auto name : SharedSetupTable::hidTo)
                if (!to && dstCode && codes.find(name)->second == *dstCode) to = name;
        }
        // Both sides must match, so a known source key with another target is dropped too. The
        // sentence spells out the allowed keys by hand and has to follow changes to hidFrom and
        // hidTo.
        if (!from || !to) {
            note(part, "Key mappings other than Caps Lock or a right-hand ⌘ or ⌥ becoming F18 or F19");
            continue;
        }
        hid.push_back(deskObject({{"from", JSONValue(*from)}, {"to", JSONValue(*to)}}));
    }

    return deskObject({{"enabled", JSONValue(boolOr(section, "enabled", true))},
                       {"invertMouseWheel", JSONValue(boolOr(section, "invertMouseWheel", false))},
                       {"rules", JSONValue(std::move(rules))},
                       {"hid", JSONValue(std::move(hid))}});
}

JSONValue Builder::clipboard(const JSONValue& section) {
    const std::string part = "clipboard";
    const JSONValue* autoPaste = section["autoPaste"];
    // A missing or non-boolean autoPaste counts as on, matching the fallback of true in the result
    // below. Only an explicit false avoids the accessibility need.
    if (!(autoPaste && autoPaste->boolean() == false)) needs.insert("accessibility");
    // Says only that a list existed; the bundle identifiers themselves go into neither the note
    // nor the result.
    if (!itemsOf(section, "ignoredBundles").empty()) note(part, "The list of apps the clipboard ignores");

    const JSONValue& hotkey = objectOf(section, "hotkey");
    auto key = exportWhole(hotkey["keyCode"]).value_or(9);
    auto mods = CarbonMods::names(exportWhole(hotkey["modifiers"]).value_or(0)).value_or(std::vector<std::string>{});
    return deskObject({{"enabled", JSONValue(boolOr(section, "enabled", true))},
                       {"hotkey", deskObject({{"key", JSONValue(key)}, {"modifiers", deskStrings(mods)}})},
                       {"maxItems", num(numberOr(section, "maxItems", 1000))},
                       {"maxAgeDays", num(numberOr(section, "maxAgeDays", 30))},
                       {"captureImages", JSONValue(boolOr(section, "captureImages", true))},
                       {"captureFiles", JSONValue(boolOr(section, "captureFiles", true))},
                       {"maxImageMb", num(numberOr(section, "maxImageMB", 20))},
                       {"maxTextKb", num(numberOr(section, "maxTextKB", 1024))},
                       {"autoPaste", JSONValue(boolOr(section, "autoPaste", true))},
                       {"plainTextByDefault", JSONValue(boolOr(section, "plainTextByDefault", false))}});
}

// Converts the chosen display preset, taking its values from the display map given to the builder
// and not from the section itself. Returns nullopt when the preset is unknown or none of its
// values can be shared; in both cases the gear list is left as it was.
std::optional<JSONValue> Builder::displayPart(const JSONValue& section) {
    const std::string part = "display";
    const std::string* preset = textOf(section, "preset");
    // A missing preset name is turned into end() as well, so one check covers both failures.
    auto source = preset ? display.find(*preset) : display.end();
    if (source == display.end()) {
        note(part, "A display preset whose values were not available");
        return std::nullopt;
    }
    JSONObject values;
    std::int64_t others = 0;
    for (const auto& [key, value] : source->second.values) {
        // For example, brightness 40, colorPreset 5 and volume 10 share only the brightness and
        // count two others. A colorPreset from 1 to 4 would be shared under the name "color".
        if (key == "brightness" || key == "contrast" || key == "sharpness") values.set(key, JSONValue(value));
        else if (key == "colorPreset" && value >= 1 && value <= 4) values.set("color", JSONValue(value));
        else ++others;
    }
    if (others > 0)
        note(
            part,
            "Display values other than brightness, contrast, color and sharpness (input, volume, RGB gains, manufacturer and learned codes)",
            others);
    // Must come before the monitor is added, or the gear list would gain a display that no part
    // refers to.
    if (values.empty()) return std::nullopt;
    SharedGear monitor("display", KnownGear::publicName(source->second.model));
    auto found = std::find(gear.begin(), gear.end(), monitor);
    // When no equal entry exists, this is the current size of gear, which is the place push_back
    // gives the new one: with three entries the index is 3. It has to be computed before
    // push_back, which can invalidate found. Appending leaves indexes already handed out
    // unchanged.
    std::int64_t index = found - gear.begin();
    if (found == gear.end()) gear.push_back(std::move(monitor));
    return deskObject({{"monitor", JSONValue(index)}, {"values", JSONValue(std::move(values))}});
}

} // namespace exportdetail

} // namespace quendalkit
