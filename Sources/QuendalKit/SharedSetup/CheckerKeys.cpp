// The limits of the "keys" part: key and mouse rules, their actions and the hidutil key
// mappings. A shared rule never types text, opens an address or an app, runs a shell command
// or a command outside the table; it never takes Emergency off, the main click or a key that
// must always work; and a key mapping only makes what the app's own presets make.

#include "QuendalKit/SharedSetup/Checker.h"
#include "QuendalKit/SharedSetup/CheckerTexts.h"
#include "QuendalKit/SharedSetup/WholeNumber.h"

#include <algorithm>

namespace quendalkit {

namespace table = SharedSetupTable;
using checkertexts::among;
using checkertexts::cat;
using checkertexts::kNotOneNorvaneWrites;
using checkertexts::quoted;
namespace kt = checkertexts::keys;

namespace {

using checkertexts::n;

// ^[A-Za-z0-9 _\-]{1,24}\z
bool isLayerName(const JSONValue* value) {
    // Null, a value that is not text and an empty name all fail. The size is counted in bytes,
    // which equals characters for a name that passes because the set below is plain ASCII: 24
    // letters pass, 25 do not, and an accented letter fails. A single space is a valid name.
    const std::string* s = value ? value->string() : nullptr;
    if (!s || s->empty() || s->size() > 24) return false;
    return std::all_of(s->begin(), s->end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '_' ||
               c == '-';
    });
}

// One way to start a rule: the word in the trigger's "type", the member that holds its number, the
// range for that number and the wording for messages. The views have to point at text that lives
// as long as the table, as the literals and the constants used here do.
struct TriggerKind {
    std::string_view type, key;
    SharedSetupTable::Span span;
    std::string_view subject; // after R
};
// A new row is enough for rule to accept another kind of trigger. The last checks in rule compare
// the words "key" and "mouse" directly, so renaming those rows would switch these checks off.
constexpr TriggerKind kTriggers[] = {
    {"key", "code", table::keyCode, kt::key},
    {"mouse", "button", table::mouseButton, kt::mouseButton},
    {"logi", "control", table::logiControl, kt::logiControl},
};

// The app's own action types that never travel in a shared setup, with what they would do.
constexpr std::pair<std::string_view, std::string_view> kNeverRun[] = {
    {"text", kt::typeText}, {"openURL", kt::openWebAddress}, {"openApp", kt::openApp}, {"shell", kt::runCommand}};

} // namespace

void Checker::keys(const JSONValue& value, const std::string& line) {
    const JSONObject* part = fields(&value, line, {"enabled", "invertMouseWheel", "rules", "hid"}, {}, kt::part);
    if (!part) return;
    flag(*part, "enabled", line, kt::keysSwitch);
    flag(*part, "invertMouseWheel", line, kt::wheelSwitch);

    // The mappings are checked inside this block, so a hid list that can't be used does not stop
    // the rules from being checked further down.
    if (const JSONArray* mappings = list(*part, "hid", line, 8, kt::mappings)) {
        const std::string mappingsLine = join(line, "hid");
        for (std::size_t i = 0; i < mappings->size(); ++i) {
            const std::string L = item(mappingsLine, i);
            const std::string M = cat(kt::mapping, n(i + 1));
            const JSONObject* mapping = fields(&(*mappings)[i], L, {"from", "to"}, {}, M);
            if (!mapping) continue;
            const JSONValue* from = mapping->find("from");
            const JSONValue* to = mapping->find("to");
            const std::string* fromName = from ? from->string() : nullptr;
            const std::string* toName = to ? to->string() : nullptr;
            // Both names have to be text before the tables are asked, since the next message
            // quotes them both.
            if (!fromName || !toName) {
                record(L, "shape", cat(M, kt::mappingNotInForm), true);
            } else if (!among(table::hidFrom, *fromName) || !among(table::hidTo, *toName)) {
                // Each name is looked up in its own table and the pair is not compared, so a
                // permitted source may go to any permitted target.
                record(L, "keys-hid", cat(M, kt::changes, quoted(*fromName), kt::into, quoted(*toName), kt::hidOnly),
                       true);
            }
        }
    }

    const JSONArray* rules = list(*part, "rules", line, 500, kt::rules);
    if (!rules) return;
    // A rule count equal to the threshold makes no note; one more does. The cast avoids comparing
    // signed with unsigned, and it needs a threshold that is not negative, or the result would be
    // a huge number.
    if (rules->size() > static_cast<std::size_t>(table::unusualKeyRules))
        note(cat(kt::manyRules, n(rules->size()), kt::manyRulesMore, n(table::unusualKeyRules), kt::manyRulesEnd));
    const std::string rulesLine = join(line, "rules");
    for (std::size_t i = 0; i < rules->size(); ++i) rule((*rules)[i], item(rulesLine, i), i + 1);
}

// Checks one rule and ends with the checks that need several members at once. P is where the rule
// stands and R its label in messages, so the rule at index 0 is "Rule 1". Most members are checked
// independently, so one bad member does not hide findings about the next.
void Checker::rule(const JSONValue& value, const std::string& P, std::size_t position) {
    const std::string R = cat(kt::rule, n(position));
    const JSONObject* r = fields(&value, P, {"enabled", "trigger", "mods", "anyExtraMods", "tap", "holdMs", "scope"},
                                 {"hold", "layer", "layouts", "keyboardTypes"}, R);
    if (!r) return;
    // Subjects are made only for keys that are there: a hostile list of empty rules is long.
    if (r->contains("enabled")) flag(*r, "enabled", P, cat(R, kt::ruleSwitch));
    if (r->contains("anyExtraMods")) flag(*r, "anyExtraMods", P, cat(R, kt::extraMods));
    if (r->contains("holdMs")) number(*r, "holdMs", P, table::holdMs, cat(R, kt::holdTime), "ms", true);

    // Stays empty when the member is absent or its list can't be used. The closing checks then
    // read the rule as one without modifiers, which differs from shortcut, where a missing list
    // skips the check.
    std::vector<std::string> mods;
    if (r->contains("mods")) {
        const std::string modsSubject = cat(R, kt::modifiers);
        if (const JSONArray* items = list(*r, "mods", P, 5, modsSubject))
            mods = names(*items, join(P, "mods"), table::modifierNames, modsSubject);
    }

    // The trigger: its type and number, when both are usable.
    const std::string T = join(P, "trigger");
    // Both stay unset until the trigger is understood, and the closing checks do nothing without
    // them. The view refers to the table row, not to the text in the file.
    std::string_view triggerType;
    std::optional<double> triggerNumber;
    const JSONValue* trigger = r->find("trigger");
    if (!trigger || !trigger->object()) {
        record(T, "shape", cat(R, kt::triggerMissing), true);
    } else {
        const JSONValue* type = trigger->object()->find("type");
        const std::string* typeName = type ? type->string() : nullptr;
        const TriggerKind* kind = nullptr;
        for (const auto& k : kTriggers)
            if (typeName && *typeName == k.type) kind = &k;
        if (!kind) {
            record(T, "shape", cat(R, kt::triggerUnknown), true);
        } else {
            // The member expected beside "type" follows from the kind: a "mouse" trigger is read
            // with "button", a "key" trigger with "code".
            const JSONObject* t = fields(trigger, T, {"type", kind->key}, {}, cat(R, kt::trigger));
            triggerType = kind->type;
            triggerNumber = number(*t, kind->key, T, kind->span, cat(R, kind->subject), "", true);
        }
    }

    // Called even when tap is absent, so that output records the missing action; hold is optional
    // and is passed on only when present. The label is a temporary string that lives until the
    // call ends, so output must not keep its view of it.
    const bool tapDoesNothing = output(r->find("tap"), join(P, "tap"), cat(R, kt::action));
    bool holdDoesNothing = false;
    if (const JSONValue* hold = r->find("hold"))
        holdDoesNothing = output(hold, join(P, "hold"), cat(R, kt::holdAction));

    if (const JSONValue* scope = r->find("scope")) {
        const std::string S = join(P, "scope");
        if (const JSONObject* s = fields(scope, S, {"mode", "apps"}, {}, cat(R, kt::scope))) {
            if (const JSONValue* mode = s->find("mode")) {
                const std::string* word = mode->string();
                if (!word || !among(table::scopeModes, *word))
                    record(join(S, "mode"), "shape", cat(R, kt::scopeMode, kNotOneNorvaneWrites), true);
            }
            if (const JSONArray* apps = list(*s, "apps", S, 50, cat(R, kt::apps))) {
                const std::string appsLine = join(S, "apps");
                for (std::size_t i = 0; i < apps->size(); ++i) {
                    const std::string* id = (*apps)[i].string();
                    // The finding carries the app's place in the list through item, while the
                    // message names just the rule.
                    if (!id || !isAppIdentifier(*id)) record(item(appsLine, i), "shape", cat(R, kt::appForm), true);
                }
            }
        }
    }

    // An absent layer is fine here, unlike in a layer action, where isLayerName gets the null and
    // the missing name is recorded.
    if (const JSONValue* layer = r->find("layer"); layer && !isLayerName(layer))
        record(join(P, "layer"), "layer-name", cat(R, kt::layerName), false);
    if (r->contains("layouts")) {
        const std::string subject = cat(R, kt::keyboardLayouts);
        if (const JSONArray* items = list(*r, "layouts", P, 3, subject))
            names(*items, join(P, "layouts"), table::layouts, subject);
    }
    if (const JSONArray* types =
            r->contains("keyboardTypes") ? list(*r, "keyboardTypes", P, 8, cat(R, kt::keyboardTypes)) : nullptr) {
        const std::string typesLine = join(P, "keyboardTypes");
        for (std::size_t i = 0; i < types->size(); ++i) {
            // The whole number is turned into a double because the range works on doubles.
            // Fractions and text give no value and are recorded the same way as a number out of
            // range.
            const auto type = wholeNumber((*types)[i]);
            if (!type || !table::keyboardType.contains(static_cast<double>(*type)))
                record(item(typesLine, i), "range", cat(R, kt::keyboardTypeRange), true);
        }
    }

    auto held = [&](std::string_view m) { return std::find(mods.begin(), mods.end(), m) != mods.end(); };
    // The kind is tested first because the numbers of different kinds overlap in meaning: a mouse
    // button could have the same number as a key code and must not be taken for that key.
    if (triggerType == "key" && triggerNumber) {
        const double code = *triggerNumber;
        if (code == table::emergencyKey && std::all_of(table::emergencyMods.begin(), table::emergencyMods.end(), held))
            record(T, "keys-emergency-off", cat(R, kt::emergencyOff), true);
        const bool isProtected =
            std::find(table::protectedKeys.begin(), table::protectedKeys.end(), code) != table::protectedKeys.end();
        // One idle half is enough: a protected key whose tap sends a chord but whose hold does
        // nothing is still recorded. A rule with a modifier is left out of this check.
        if (isProtected && mods.empty() && (tapDoesNothing || holdDoesNothing))
            record(T, "keys-protected-key", cat(R, kt::protectedKey), false);
    }
    // Neither the modifiers nor the action matter here; using the main button as a trigger is
    // enough.
    if (triggerType == "mouse" && triggerNumber && *triggerNumber == table::primaryMouseButton)
        record(T, "keys-primary-click", cat(R, kt::primaryClick), false);
}

// Checks one action and tells the caller whether it does nothing. True comes from the "nothing"
// type and from a sequence with no steps. A missing or unknown action returns false, so it gets
// its own finding and does not also set off the protected key check in rule. A is the action's
// place and W its label.
bool Checker::output(const JSONValue* value, const std::string& A, std::string_view W) {
    const JSONObject* o = value ? value->object() : nullptr;
    if (!o) {
        record(A, "shape", cat(W, kt::actionMissing), true);
        return false;
    }
    const JSONValue* typeValue = o->find("type");
    const std::string* typeName = typeValue ? typeValue->string() : nullptr;
    const std::string_view type = typeName ? std::string_view(*typeName) : std::string_view();
    // Shared by chords, modifier actions and the steps of a sequence. The accepted names are
    // dropped, since the findings are what matters here.
    auto modifierWalk = [&](const JSONObject& holder, const std::string& line, const std::string& subject) {
        if (const JSONArray* items = list(holder, "mods", line, 5, subject))
            names(*items, join(line, "mods"), table::modifierNames, subject);
    };

    // The result of fields is not used in these branches; the members are read from o, so a
    // finding about one member does not stop the checks of the others.
    if (typeName && type == "chord") {
        fields(value, A, {"type", "key", "mods"}, {}, W);
        number(*o, "key", A, table::keyCode, cat(W, kt::key), "", true);
        modifierWalk(*o, A, cat(W, kt::modifiers));
        return false;
    }
    if (typeName && type == "modifiers") {
        fields(value, A, {"type", "mods"}, {}, W);
        modifierWalk(*o, A, cat(W, kt::modifiers));
        return false;
    }
    if (typeName && type == "layer") {
        fields(value, A, {"type", "name"}, {}, W);
        if (!isLayerName(o->find("name"))) record(join(A, "name"), "layer-name", cat(W, kt::layerName), false);
        return false;
    }
    if (typeName && type == "media") {
        fields(value, A, {"type", "key"}, {}, W);
        if (const JSONValue* key = o->find("key")) {
            const std::string* word = key->string();
            if (!word || !among(table::mediaKeys, *word))
                record(join(A, "key"), "shape", cat(W, kt::mediaKey, kNotOneNorvaneWrites), true);
        }
        return false;
    }
    if (typeName && type == "mouseButton") {
        fields(value, A, {"type", "button"}, {}, W);
        // Uses the same range as a mouse trigger but has no test for the main button, so a rule
        // may send a main click even though it may not take one over.
        number(*o, "button", A, table::mouseButton, cat(W, kt::mouseButton), "", true);
        return false;
    }
    if (typeName && type == "command") {
        fields(value, A, {"type", "id"}, {}, W);
        const JSONValue* id = o->find("id");
        const std::string* idText = id ? id->string() : nullptr;
        const auto& commands = table::commands();
        // A missing id, one that is not text and one outside the table share this finding. The
        // first two are shown as “?” because there is no text to quote.
        if (!idText || std::find(commands.begin(), commands.end(), *idText) == commands.end()) {
            record(join(A, "id"), "keys-command",
                   cat(W, kt::runsCommand, quoted(idText ? std::string_view(*idText) : kt::noCommandID), kt::mayNotRun),
                   true);
        }
        return false;
    }
    if (typeName && type == "sequence") {
        fields(value, A, {"type", "chords"}, {}, W);
        const JSONArray* chords = list(*o, "chords", A, table::sequenceMax, cat(W, kt::keySequence));
        if (!chords) return false;
        const std::string chordsLine = join(A, "chords");
        for (std::size_t i = 0; i < chords->size(); ++i) {
            const std::string stepLine = item(chordsLine, i);
            const std::string stepSubject = cat(W, kt::step, n(i + 1));
            if (const JSONObject* step = fields(&(*chords)[i], stepLine, {"key", "mods"}, {}, stepSubject)) {
                number(*step, "key", stepLine, table::keyCode, cat(stepSubject, kt::key), "", true);
                modifierWalk(*step, stepLine, cat(stepSubject, kt::modifiers));
            }
        }
        // A sequence without steps does nothing, so it counts like "nothing". Without this, a rule
        // could silence Return with an empty chords list and pass the protected key check.
        return chords->empty();
    }
    if (typeName && type == "nothing") {
        fields(value, A, {"type"}, {}, W);
        return true;
    }
    // Comes after the accepted types and before the general refusal, so that these known types get
    // a message saying what they would do instead of one saying that the type is unknown.
    for (const auto& [never, verb] : kNeverRun) {
        if (typeName && type == never) {
            record(A, "keys-no-run", cat(W, kt::would, verb, kt::cannotRun), true);
            return false;
        }
    }
    // Reached by an unknown type and also when the type is missing or not text, since the tests
    // above all need typeName.
    record(A, "shape", cat(W, kNotOneNorvaneWrites), true);
    return false;
}

} // namespace quendalkit
