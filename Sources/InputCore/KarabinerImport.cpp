/*
 * Turns a Karabiner JSON configuration into rules and hidutil key mappings, with notes on what was
 * changed, left out or skipped. parse tells which shape the file has and feeds it to one Importer,
 * whose take ends the import. A manipulator is first admitted against a count limit and converted
 * to a rule or a Skip; it is then compared with earlier rules, measured against a byte limit and
 * only then kept. That order matters, because measuring a rule also uses up part of the byte
 * limit. The conversion functions hold no state, while the counters, duplicate indexes and notes
 * live in the Importer and span the whole import.
 */
#include "InputCore/KarabinerImport.h"

#include "Support/ByteCount.h"
#include "Support/Coding.h"
#include "Support/JSONValue.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

namespace inputcore::KarabinerImport {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

// ---- Tables ----

const std::map<std::string, std::uint32_t, std::less<>>& hidUsage() {
    // A simple modification becomes a hidutil mapping only when both of its keys are in this
    // table; otherwise it becomes a rule. The values are HID usages and not the codes of
    // keyCodes(): escape is 0x29 (41) here and 53 there, where 41 is the semicolon.
    static const std::map<std::string, std::uint32_t, std::less<>> t{
        {"caps_lock", 0x39},    {"escape", 0x29},        {"left_control", 0xE0},  {"left_shift", 0xE1},
        {"left_option", 0xE2},  {"left_command", 0xE3},  {"right_control", 0xE4}, {"right_shift", 0xE5},
        {"right_option", 0xE6}, {"right_command", 0xE7},
    };
    return t;
}

// Names accepted in "consumer_key_code". For a name missing here, convertEvents goes on to the
// event's other members and ends with a note if none of them fits.
const std::map<std::string, MediaKey, std::less<>>& mediaKeys() {
    static const std::map<std::string, MediaKey, std::less<>> t{
        {"volume_increment", MediaKey::volumeUp},
        {"volume_decrement", MediaKey::volumeDown},
        {"mute", MediaKey::mute},
        {"play_or_pause", MediaKey::playPause},
        {"scan_next_track", MediaKey::next},
        {"scan_previous_track", MediaKey::previous},
        {"display_brightness_increment", MediaKey::brightnessUp},
        {"display_brightness_decrement", MediaKey::brightnessDown},
    };
    return t;
}

// Left and right variants fold into one flag, so the side a file asks for is not kept: left_shift
// and right_shift both give Mods::shift. An unknown name gives an empty set, which adds nothing
// when modifiersFrom inserts it.
Mods modifierName(std::string_view n) {
    if (n == "control" || n == "left_control" || n == "right_control") return Mods::control;
    if (n == "shift" || n == "left_shift" || n == "right_shift") return Mods::shift;
    if (n == "option" || n == "left_option" || n == "right_option" || n == "alt" || n == "left_alt" || n == "right_alt")
        return Mods::option;
    if (n == "command" || n == "left_command" || n == "right_command" || n == "gui" || n == "left_gui" ||
        n == "right_gui")
        return Mods::command;
    if (n == "fn") return Mods::fn;
    return Mods();
}

// ---- Reading members: a member of the wrong type counts as missing ----

const std::string* text(const JSONObject& o, std::string_view key) {
    // The result points into the parsed tree instead of copying, so it must not outlive the tree
    // that parse holds. The same goes for object, array, objects and elements.
    const JSONValue* v = o.find(key);
    return v ? v->string() : nullptr;
}

const JSONObject* object(const JSONObject& o, std::string_view key) {
    const JSONValue* v = o.find(key);
    return v ? v->object() : nullptr;
}

const JSONArray* array(const JSONObject& o, std::string_view key) {
    const JSONValue* v = o.find(key);
    return v ? v->array() : nullptr;
}

// An array whose every element is an object; absent otherwise.
std::optional<std::vector<const JSONObject*>> objects(const JSONValue* v) {
    // One element of another type makes the whole list absent. parse relies on this to refuse a
    // "profiles" list that holds anything but objects.
    const JSONArray* a = v ? v->array() : nullptr;
    if (!a) return std::nullopt;
    std::vector<const JSONObject*> out;
    for (const auto& e : *a) {
        if (!e.object()) return std::nullopt;
        out.push_back(e.object());
    }
    return out;
}

std::optional<std::vector<const JSONObject*>> objects(const JSONObject& o, std::string_view key) {
    return objects(o.find(key));
}

// The elements of an array, each an object or null for an element that is not one; absent
// when the value is not an array.
std::optional<std::vector<const JSONObject*>> elements(const JSONValue* v) {
    // Nulls keep the positions intact: for [{}, 5, {}] the second entry is null, and complexRules
    // can name it "rule 2" in its note.
    const JSONArray* a = v ? v->array() : nullptr;
    if (!a) return std::nullopt;
    std::vector<const JSONObject*> out;
    out.reserve(a->size());
    for (const auto& e : *a) out.push_back(e.object());
    return out;
}

// Lets parse tell a bare list of rules from some other JSON array: [1, 2] is refused, while [1,
// {}] is imported with its first element skipped.
bool anyObject(const std::vector<const JSONObject*>& list) {
    return std::any_of(list.begin(), list.end(), [](const JSONObject* o) { return o != nullptr; });
}

// An array whose every element is a text; absent otherwise.
std::optional<std::vector<std::string>> texts(const JSONObject& o, std::string_view key) {
    // A list is read whole or not at all, so a caller never works with part of it.
    const JSONArray* a = array(o, key);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *a) {
        if (!e.string()) return std::nullopt;
        out.push_back(*e.string());
    }
    return out;
}

// Used for the device label only, where a missing or non-integer id shows as 0.
std::int64_t integerOr0(const JSONObject& o, std::string_view key) {
    const JSONValue* v = o.find(key);
    if (!v) return 0;
    return v->integer().value_or(0);
}

// An absent list counts as an empty one, so a missing or mistyped member means no modifiers.
Mods modifiersFrom(const std::optional<std::vector<std::string>>& names) {
    Mods m;
    if (names)
        for (const auto& n : *names) m.insert(modifierName(n));
    return m;
}

// "button" followed by a decimal integer (an optional sign, then digits).
std::optional<std::int64_t> buttonNumber(const std::string& s) {
    // "button4" gives 4 and "button-2" gives -2; "button" and "button 4" give nothing.
    if (!s.starts_with("button")) return std::nullopt;
    std::string_view digits(s);
    digits.remove_prefix(6);
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading plus, and no minus for
    // an unsigned type. Only one sign goes: in "button+-5" the minus is left over and fails the
    // digit test below.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The characters are known to be digits by now, so a failure here means the number does not
    // fit 64 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    // The negative range reaches one further than the positive one. A magnitude of 2^63 has no
    // positive int64 to negate, so the minimum is returned directly instead of being computed.
    if (magnitude > max + 1) return std::nullopt;
    if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

// Joins the names with slashes for a note. An empty list gives an empty string, which
// simpleModification checks for before it writes its note.
std::string layoutNames(const std::vector<KeyboardLayout>& layouts) {
    std::string s;
    for (auto l : layouts) {
        if (!s.empty()) s += "/";
        std::string name(support::rawValue(l));
        // Plain ASCII arithmetic instead of toupper, so the result does not depend on the locale
        // and bytes outside a to z pass through unchanged.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        s += name;
    }
    return s;
}

// Outside text as a note quotes it: cut as a rule's name is, and when cut, a mark after it (to
// follow the closing quote, if any) that says so. The page escapes what it draws.
struct Quote {
    std::string text;
    std::string mark; // "" when whole
};

// Compares the shortened text with the input to learn whether it was cut. The number in the mark
// is the length of the whole text in UTF-16 units, not of the part shown.
Quote quote(std::string_view text) {
    std::string cut = support::unicode::shortened(text, quotedTextLimit);
    if (cut == text) return {std::move(cut), {}};
    return {std::move(cut),
            " (cut: " + support::groupedCount(support::unicode::utf16Length(text)) + " characters in all)"};
}

// ---- Conversion ----

// A note with the kind it is counted under. The kind is a fixed text of the importer's own, never
// one from the file, so that an import tells a bounded number of kinds apart; a note of fixed
// text is a kind of its own.
struct ImportNote {
    std::string kind;
    std::string text;
};

ImportNote fixedNote(std::string text) {
    // The copy has to be made before text is moved into the note.
    std::string kind = text;
    return {std::move(kind), std::move(text)};
}

// Why a manipulator gives no rule: the reason a note gives, and the kind it is counted under when
// the reason names what the file holds (a count, a condition's type).
struct Skip {
    // For a fixed reason the kind stays empty and the description serves as both. A reason with a
    // number or a text from the file needs its own kind; otherwise "it has 40 conditions" and "it
    // has 41 conditions" would count as two kinds and use up the kind limit.
    std::string description;
    std::string kind = {};

    const std::string& kindText() const { return kind.empty() ? description : kind; }
};

// An unknown key_code does not end the search: the pointing button is still tried. Without a
// result from either, the caller skips the manipulator.
std::optional<Trigger> triggerOf(const JSONObject& from) {
    if (const std::string* k = text(from, "key_code")) {
        const auto& codes = keyCodes();
        if (auto it = codes.find(*k); it != codes.end()) return Trigger::key(it->second);
    }
    if (const std::string* b = text(from, "pointing_button")) {
        // Buttons count from 1 in the file and from 0 in a trigger, so button4 becomes mouse(3),
        // the Back button of the seeded rules. Numbers below 3 give no trigger.
        if (auto n = buttonNumber(*b); n && *n >= 3) return Trigger::mouse(*n - 1);
    }
    return std::nullopt;
}

// When refused is set, output is nothing and warnings is empty, so the caller has to check refused
// before it uses the output.
struct Converted {
    Output output;
    std::vector<ImportNote> warnings;
    std::optional<Skip> refused; // why the events are not taken at all
};

// Reduces a list of events to the single output a rule can hold. Each event is tried as a key,
// media key, mouse button, shell command and application launch, in that order, and the first that
// fits takes it. Keys gather in chords and the rest in actions; the two are combined after the
// loop.
Converted convertEvents(const JSONArray& events) {
    // Checked before the loop, so an oversized list costs no conversion and leaves no notes for
    // its single events.
    if (events.size() > eventLimit)
        return {Output::nothing(),
                {},
                Skip{"a list of actions holds " + support::groupedCount(events.size()) +
                         " events; a rule takes up to " + support::groupedCount(eventLimit),
                     "more events than a rule takes"}};
    std::vector<Chord> chords;
    std::vector<Output> actions;
    std::vector<ImportNote> warnings;
    const auto& codes = keyCodes();
    for (const JSONValue& ev : events) {
        const JSONObject* e = ev.object();
        if (!e) {
            warnings.push_back(fixedNote("an action Norvane cannot do was left out"));
            continue;
        }
        if (const std::string* k = text(*e, "key_code"); k && codes.contains(*k)) {
            const std::int64_t code = codes.find(*k)->second;
            const Mods mods = modifiersFrom(texts(*e, "modifiers"));
            // A modifier key pressed alone is an output that holds modifiers: left_shift without
            // "modifiers" takes this path. With modifiers listed beside it, it is an ordinary
            // chord.
            auto own = ModifierKey::mods(code);
            if (own && mods.isEmpty()) actions.push_back(Output::modifiers(*own));
            else chords.emplace_back(code, mods);
            continue;
        }
        if (const std::string* c = text(*e, "consumer_key_code"); c && mediaKeys().contains(*c)) {
            actions.push_back(Output::media(mediaKeys().find(*c)->second));
            continue;
        }
        if (const std::string* b = text(*e, "pointing_button")) {
            if (auto n = buttonNumber(*b)) {
                // Subtracting 1 from the smallest int64 would overflow, which is undefined for
                // signed integers, so this one value is turned away first.
                if (*n == std::numeric_limits<std::int64_t>::min()) {
                    warnings.push_back(fixedNote("an action Norvane cannot do was left out"));
                } else {
                    // The same shift by one as in triggerOf but without its lower bound, so an
                    // action can press button1, which is 0 here.
                    actions.push_back(Output::mouseButton(*n - 1));
                }
                continue;
            }
        }
        if (const std::string* sh = text(*e, "shell_command")) {
            // The whole list is refused and the command is not shortened, since a command line cut
            // in the middle would be a different command.
            if (sh->size() > shellCommandLimit)
                return {Output::nothing(),
                        {},
                        Skip{"its shell command is " + support::groupedCount(sh->size()) +
                                 " bytes long; a rule takes commands of up to " +
                                 support::groupedCount(shellCommandLimit) + " bytes",
                             "a shell command longer than a rule takes"}};
            actions.push_back(Output::shell(*sh));
            continue;
        }
        // Has its own note text, and with it its own kind, so these are counted apart from the
        // general "cannot do" notes.
        if (const JSONObject* f = object(*e, "software_function"); f && f->contains("open_application")) {
            warnings.push_back(fixedNote("open_application is not converted"));
            continue;
        }
        warnings.push_back(fixedNote("an action Norvane cannot do was left out"));
    }
    // Key presses go to the front wherever they stood in the list. For volume_increment, a, b the
    // actions become the sequence a, b and then the media key; the sequence is kept, and the next
    // line notes that the rest is dropped.
    if (chords.size() == 1) actions.insert(actions.begin(), Output::chord(chords[0]));
    else if (chords.size() > 1) actions.insert(actions.begin(), Output::sequence(chords));
    if (actions.size() > 1) warnings.push_back(fixedNote("mixed actions: only the first is kept"));
    // A command line the import brings in is named, so the review shows it before anything is saved.
    if (!actions.empty() && actions.front().kind() == Output::Kind::shell) {
        // Only the front action matters here, as it alone ends up in the rule.
        const Quote q = quote(actions.front().textValue());
        // The command appears in the text but not in the kind, so many different commands still
        // count as one kind.
        warnings.push_back({"runs a shell command", "runs a shell command: " + q.text + q.mark});
    }
    return {actions.empty() ? Output::nothing() : actions.front(), std::move(warnings), std::nullopt};
}

// A bundle identifier from a pattern, or absent for a pattern that is more than an identifier.
std::optional<std::string> bundleFromPattern(std::string p) {
    // Strips the anchors and turns each escaped dot into a plain one: "^com\.example\.app$" gives
    // com.example.app.
    if (p.starts_with("^")) p.erase(0, 1);
    if (p.ends_with("$")) p.pop_back();
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\' && i + 1 < p.size() && p[i + 1] == '.') {
            out += '.';
            ++i;
        } else {
            out += p[i];
        }
    }
    // Whatever regular expression syntax is left means the pattern could match more than one
    // identifier. "^com\.example\..*$" still holds a star here and gives nothing.
    if (out.empty() || out.find_first_of("\\[](){}*+?|^$") != std::string::npos) return std::nullopt;
    return out;
}

// hid holds the key mappings the rule needs in order to fire, so a caller that drops the rule has
// to drop them too, as complexRule does.
struct Manipulated {
    Rule rule;
    std::vector<HIDMapping> hid;
    std::vector<ImportNote> warnings;
};

// Has static lifetime because the events lambda in convertManipulator returns a reference to it
// for a missing list.
const JSONArray kEmpty;

// Yields a complete rule or a single reason, never a partial rule. Notes collected before a Skip
// is returned are lost with it, so a skipped manipulator is reported by its reason alone.
std::variant<Manipulated, Skip> convertManipulator(const JSONObject& m, const std::string& name,
                                                   const std::vector<KeyboardLayout>& deviceLayouts) {
    const std::string* type = text(m, "type");
    // A missing type, or one that is not a text, is taken as basic.
    if (type && *type != "basic") return Skip{"only basic manipulators are supported"};
    const JSONObject* from = object(m, "from");
    if (!from) return Skip{"no “from”"};
    // Refused by the presence of the member, whatever its value.
    if (from->contains("simultaneous")) return Skip{"simultaneous key presses are not supported"};
    auto trigger = triggerOf(*from);
    if (!trigger) return Skip{"unsupported trigger key"};

    Mods required;
    bool extra = false;
    if (const JSONObject* mods = object(*from, "modifiers")) {
        required = modifiersFrom(texts(*mods, "mandatory"));
        auto optional = texts(*mods, "optional");
        // Only the word "any" in the optional list lets the rule fire with further modifiers held;
        // a list such as ["shift"] leaves extra false.
        extra = optional && std::find(optional->begin(), optional->end(), "any") != optional->end();
    }

    std::vector<ImportNote> warnings;
    Scope scope;
    std::vector<KeyboardLayout> layouts;
    if (const JSONArray* conditions = array(m, "conditions")) {
        // The number of conditions is bounded before any of them is read.
        if (conditions->size() > conditionLimit)
            return Skip{"it has " + support::groupedCount(conditions->size()) + " conditions; a rule takes up to " +
                            support::groupedCount(conditionLimit),
                        "more conditions than a rule takes"};
        for (const JSONValue& cv : *conditions) {
            const JSONObject* c = cv.object();
            const std::string* ctype = c ? text(*c, "type") : nullptr;
            if (ctype && (*ctype == "frontmost_application_if" || *ctype == "frontmost_application_unless")) {
                // Counts the listed patterns, not the readable ones, so the limit also bounds the
                // work of the loop below.
                if (const JSONArray* ids = array(*c, "bundle_identifiers"); ids && ids->size() > bundleIdentifierLimit)
                    return Skip{"an app condition lists " + support::groupedCount(ids->size()) +
                                    " apps; a rule takes up to " + support::groupedCount(bundleIdentifierLimit),
                                "an app condition lists more apps than a rule takes"};
                std::vector<std::string> kept;
                // Patterns that cannot be read are dropped and the others stay; the note further
                // down is added only when none is left.
                for (const auto& p : texts(*c, "bundle_identifiers").value_or(std::vector<std::string>{})) {
                    auto b = bundleFromPattern(p);
                    // Measured after unescaping, so the backslashes of the pattern do not count
                    // toward the limit.
                    if (b && b->size() > bundleIdentifierBytes)
                        return Skip{"an app identifier is " + support::groupedCount(b->size()) +
                                        " bytes long; one takes up to " + support::groupedCount(bundleIdentifierBytes),
                                    "an app identifier longer than one takes"};
                    if (b) kept.push_back(std::move(*b));
                }
                if (!kept.empty()) {
                    scope = {*ctype == "frontmost_application_if" ? Scope::Mode::only : Scope::Mode::except,
                             std::move(kept)};
                } else {
                    warnings.push_back(
                        fixedNote("app condition uses a pattern Norvane cannot read; the rule applies everywhere"));
                }
            } else if (ctype && *ctype == "keyboard_type_if") {
                // Starts afresh, so this condition replaces the layouts an earlier condition had
                // set.
                layouts.clear();
                // Each layout once, however often the file lists it.
                for (const auto& t : texts(*c, "keyboard_types").value_or(std::vector<std::string>{})) {
                    // Lowercased so that the spelling in the file does not matter. A name that
                    // matches no known layout is passed over.
                    if (auto l = support::fromRawValue<KeyboardLayout>(support::unicode::lowercased(t));
                        l && std::find(layouts.begin(), layouts.end(), *l) == layouts.end())
                        layouts.push_back(*l);
                }
            } else if (ctype && *ctype == "device_if") {
                // A rule can be limited by keyboard layout but not to one device, so the layouts
                // given to parse take the device's place.
                warnings.push_back(
                    fixedNote("limited to " + layoutNames(deviceLayouts) + " keyboards instead of a specific device"));
                layouts = deviceLayouts;
            } else {
                // An unknown condition refuses the manipulator, because dropping the condition
                // would let the rule fire where the file forbids it. An element that is no object
                // or has no type shows as "?".
                const Quote q = quote(ctype ? *ctype : std::string("?"));
                return Skip{"condition “" + q.text + "”" + q.mark + " is not supported",
                            "a condition Norvane does not support"};
            }
        }
    }

    // These members only cause a note; the rest of the manipulator is still converted.
    for (const char* ignored : {"to_after_key_up", "to_delayed_action"})
        if (m.contains(ignored)) warnings.push_back(fixedNote("“" + std::string(ignored) + "” ignored"));

    // A missing list reads as an empty one, so the choices below need to test only for emptiness.
    auto events = [&](const char* key) -> const JSONArray& {
        const JSONArray* a = array(m, key);
        return a ? *a : kEmpty;
    };
    const JSONArray& to = events("to");
    const JSONArray& alone = events("to_if_alone");
    const JSONArray& held = events("to_if_held_down");
    Output tap;
    std::optional<Output> hold;
    std::optional<Skip> refused;
    // Gathers the notes of each list converted and keeps the first refusal. The tap is converted
    // before the hold, so its reason is the one reported when both are refused.
    auto take = [&](const JSONArray& a) {
        auto c = convertEvents(a);
        if (c.refused && !refused) refused = std::move(c.refused);
        warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
        return c.output;
    };
    // "to_if_alone" is the tap, and the hold comes from "to_if_held_down" or, without that, from
    // "to". With escape in "to_if_alone" and left_control in "to", a tap gives Escape and a hold
    // gives Control. "to" becomes the tap only when neither of the other two is present.
    if (!alone.empty()) {
        tap = take(alone);
        if (!held.empty()) hold = take(held);
        else if (!to.empty()) hold = take(to);
    } else if (!held.empty()) {
        tap = Output::nothing();
        hold = take(held);
    } else if (!to.empty()) {
        tap = take(to);
    } else {
        return Skip{"nothing to do (no “to”)"};
    }
    // One refused list gives up the whole manipulator, since a rule with just its other half would
    // behave differently from the file.
    if (refused) return *refused;

    Manipulated out;
    if (*trigger == Trigger::key(ModifierKey::capsLock)) {
        // Caps Lock cannot be remapped by an event tap; hidutil turns it into F18 first.
        trigger = Trigger::key(79);
        // 79 is f18 in keyCodes(), so the rule now waits for the key this mapping makes Caps Lock
        // send. Mapping and trigger have to change together, or the rule would never see the key.
        out.hid.push_back({HIDMapping::capsLock, HIDMapping::f18});
    }
    out.rule = Rule(name, *trigger, required, std::move(tap), std::move(hold), std::move(scope), std::nullopt,
                    std::move(layouts));
    out.rule.allowExtraModifiers = extra;
    out.warnings = std::move(warnings);
    return out;
}

// A rule that gives back what starts it, everywhere and on a tap alone: it changes nothing.
bool changesNothing(const Rule& r) {
    // A hold, a layer or an app scope is enough for the rule not to count as empty. The callers
    // only add a note on a true result; the rule is kept all the same.
    if (r.hold || r.layer || r.scope.mode != Scope::Mode::everywhere) return false;
    // The modifiers must match as well: Shift+A giving Shift+A changes nothing, while Shift+A
    // giving A does.
    if (r.trigger.kind == Trigger::Kind::key && r.tap.kind() == Output::Kind::chord)
        return r.tap.chordValue().key == r.trigger.code && r.tap.chordValue().mods == r.requiredMods;
    if (r.trigger.kind == Trigger::Kind::mouse && r.tap.kind() == Output::Kind::mouseButton)
        return r.tap.buttonValue() == r.trigger.code;
    return false;
}

// A rule's name as the notes show it, as its card does: escaped where it would draw nothing or
// reorder the note's own words.
std::string notedName(const std::string& name) { return support::unicode::isolated(support::unicode::revealed(name)); }

// Serves one import: parse creates it, feeds it a profile, a list of rules or a single rule, and
// calls take once at the end. The limits and the duplicate search span everything fed in, so of
// two equal entries the earlier one wins.
class Importer {
  public:
    explicit Importer(const std::vector<KeyboardLayout>& deviceLayouts) : deviceLayouts_(deviceLayouts) {}

    void complexRule(const JSONObject& r) {
        const std::string* description = text(r, "description");
        const std::string ruleName =
            description ? support::unicode::shortened(*description, ruleNameLimit) : std::string();
        const JSONArray* manipulators = array(r, "manipulators");
        if (!manipulators) {
            // A rule without manipulators still uses up one place of the limit, so a file full of
            // such rules stays bounded too.
            if (admit()) skip(notedName(ruleName), Skip{"no “manipulators”"});
            return;
        }
        const std::size_t count = manipulators->size();
        for (std::size_t k = 1; k <= count; ++k) {
            // The loop goes on past the limit instead of breaking off, so that admit counts each
            // manipulator left out for the closing note.
            if (!admit()) continue;
            // A rule with two manipulators named Swap gives "Swap (1)" and "Swap (2)". The number
            // is added after the name was shortened, so it is never cut away.
            const std::string name = count < 2 ? ruleName : ruleName + " (" + std::to_string(k) + ")";
            const std::string noted = notedName(name);
            const JSONObject* m = (*manipulators)[k - 1].object();
            if (!m) {
                skip(noted, Skip{"not a manipulator object"});
                continue;
            }
            auto converted = convertManipulator(*m, name, deviceLayouts_);
            if (auto* s = std::get_if<Skip>(&converted)) {
                skip(noted, *s);
                continue;
            }
            auto& c = std::get<Manipulated>(converted);
            std::string effect = effectOf(c.rule);
            // Has to come before fits, which adds the rule's size to bytes_; a duplicate must not
            // use up room it does not take.
            if (duplicate(noted, effect)) continue;
            // A rule left out leaves out the key replacement it needs too.
            if (!fits(c.rule)) {
                skip(noted, tooMuch());
                continue;
            }
            // A key replacement another rule already needs is not added again.
            for (const auto& h : c.hid)
                if (keyNames_.try_emplace(h, notedName(c.rule.name)).second) result_.hidMappings.push_back(h);
            if (changesNothing(c.rule)) note(nothingKind, noted + ": " + nothingText(c.rule.trigger));
            for (const auto& w : c.warnings) note(w.kind, noted + ": " + w.text);
            // Comes last because it moves the rule, whose name and trigger the lines above still
            // read.
            keep(std::move(c.rule), std::move(effect));
        }
    }

    // `position` is the modification's place in its list, from 1, which names it in a note when
    // it gives nothing to name it by.
    void simpleModification(const JSONValue& value, const std::vector<KeyboardLayout>& layouts,
                            const std::optional<std::string>& device, std::size_t position) {
        // Gives either a hidutil mapping or a rule, never both. The mapping needs an entry without
        // a device, exactly one target event and both keys in hidUsage().
        if (!admit()) return;
        const std::string label = "Simple " + std::to_string(position) + (device ? " (" + *device + ")" : "");
        const JSONObject* sm = value.object();
        if (!sm) return skip(label, Skip{"not an object"});
        const JSONObject* from = object(*sm, "from");
        if (!from) return skip(label, Skip{"no “from”"});
        auto trigger = triggerOf(*from);
        if (!trigger) return skip(label, Skip{"unsupported trigger key"});
        auto to = objects(*sm, "to");
        if (!to || to->empty()) return skip(label, Skip{"nothing to do (no “to”)"});
        // to having a value proves that the member exists and is an array; both dereferences rest
        // on that. convertEvents takes the raw array, not the list of objects.
        const JSONArray& events = *sm->find("to")->array();
        auto tap = convertEvents(events);
        // Refusals from here on are named by the trigger's label, as the position label is needed
        // only while nothing better is known.
        if (tap.refused) return skip("Simple: " + trigger->label(), *tap.refused);
        std::string name = "Simple: " + trigger->label() + " → " + tap.output.summary();
        // A plain key-for-key swap that hidutil can do below the event system.
        if (!device && to->size() == 1) {
            // Entries of a device do not get here: a mapping is made from two keys alone and would
            // apply to every keyboard.
            const std::string* src = text(*from, "key_code");
            const std::string* dst = text(*(*to)[0], "key_code");
            const auto& usages = hidUsage();
            if (src && dst && usages.contains(*src) && usages.contains(*dst)) {
                // caps_lock to escape becomes usage 0x39 to usage 0x29.
                const HIDMapping h{keyboardUsage(usages.find(*src)->second), keyboardUsage(usages.find(*dst)->second)};
                // Mappings have their own duplicate index, shared with the Caps Lock mappings that
                // complexRule adds. try_emplace leaves an existing entry as it is, so earlier
                // names the first one that brought this mapping.
                const auto [earlier, added] = keyNames_.try_emplace(h, label);
                if (!added) {
                    ++result_.duplicates;
                    note(duplicateKind, "Left out “" + label + "”: it does what “" + earlier->second + "” does");
                    return;
                }
                result_.hidMappings.push_back(h);
                // A key mapped to itself is still added; the note only points it out.
                if (*src == *dst) note(nothingKind, name + ": " + nothingText(*trigger));
                return;
            }
        }
        if (device) name += " (" + *device + ")";
        Rule rule(name, *trigger, Mods(), tap.output, std::nullopt, Scope{}, std::nullopt, layouts);
        // A simple modification names no modifiers and is meant to work whichever are held, so the
        // rule must also fire with Shift or Command down.
        rule.allowExtraModifiers = true;
        std::string effect = effectOf(rule);
        // The same order as in complexRule: duplicate first, then fits, and keep last because it
        // takes the rule away.
        if (duplicate(name, effect)) return;
        if (!fits(rule)) return skip(name, tooMuch());
        if (changesNothing(rule)) note(nothingKind, name + ": " + nothingText(rule.trigger));
        keep(std::move(rule), std::move(effect));
        if (device && !layouts.empty()) {
            // The text serves as its own kind. It varies only with the layouts given to parse, not
            // with the file, so the number of kinds stays bounded.
            const std::string limited =
                "limited to " + layoutNames(layouts) + " keyboards instead of that specific device";
            note(limited, name + ": " + limited);
        }
        for (const auto& w : tap.warnings) note(w.kind, name + ": " + w.text);
    }

    // Each object of a list of rules is imported; any other element is skipped with a warning.
    void complexRules(const std::vector<const JSONObject*>& rules) {
        for (std::size_t i = 0; i < rules.size(); ++i) {
            // An element that is not an object is skipped without asking admit, so it uses up
            // nothing of the manipulator limit.
            if (rules[i]) complexRule(*rules[i]);
            else skip("rule " + std::to_string(i + 1), Skip{"not an object"});
        }
    }

    void profile(const JSONObject& p) {
        // The order of complex rules, simple modifications and devices is part of the result: it
        // decides which of two equal entries stays and which ones fall past the limits.
        if (const JSONObject* cm = object(p, "complex_modifications"))
            if (auto rules = elements(cm->find("rules"))) complexRules(*rules);
        if (const JSONArray* simple = array(p, "simple_modifications"))
            for (std::size_t i = 0; i < simple->size(); ++i) simpleModification((*simple)[i], {}, std::nullopt, i + 1);
        if (auto devices = elements(p.find("devices"))) {
            for (std::size_t i = 0; i < devices->size(); ++i) {
                const JSONObject* d = (*devices)[i];
                if (!d) {
                    skip("device " + std::to_string(i + 1), Skip{"not an object"});
                    continue;
                }
                const JSONObject* ids = object(*d, "identifiers");
                const JSONObject none;
                const JSONObject& identifiers = ids ? *ids : none;
                // Everything listed under a pointing device is passed over without a note and
                // without counting as skipped.
                if (const JSONValue* pointing = identifiers.find("is_pointing_device");
                    pointing && pointing->boolean() == true)
                    continue;
                // Tells devices apart in names and notes. Missing ids read as "vendor 0 product
                // 0".
                const std::string label = "vendor " + std::to_string(integerOr0(identifiers, "vendor_id")) +
                                          " product " + std::to_string(integerOr0(identifiers, "product_id"));
                if (const JSONArray* simple = array(*d, "simple_modifications"))
                    for (std::size_t k = 0; k < simple->size(); ++k)
                        simpleModification((*simple)[k], deviceLayouts_, label, k + 1);
            }
        }
    }

    // Call this once, after all input: it appends the closing lines and then moves the result out,
    // which leaves the Importer empty.
    KarabinerImportResult take() {
        // These lines are added past noteLimit on purpose. There is at most one for each kind, and
        // the kinds themselves are limited.
        for (const auto& k : kinds_) {
            if (k.leftOut == 0) continue;
            result_.warnings.push_back("…and " + support::groupedCount(k.leftOut) +
                                       (k.leftOut == 1 ? " more note like this: " : " more notes like these: ") +
                                       k.kind + ".");
        }
        if (leftOut_ > 0) {
            // Manipulators past the limit count as skipped, together with those that skip has
            // already counted.
            result_.skipped += static_cast<std::int64_t>(leftOut_);
            result_.warnings.push_back("Left out the last " + support::groupedCount(leftOut_) +
                                       " manipulators of the file: one " + "import reads up to " +
                                       support::groupedCount(manipulatorLimit) + ".");
        }
        return std::move(result_);
    }

  private:
    // note matches kinds by their text, so the rules and the simple modifications must share these
    // constants to be counted together.
    static constexpr const char* nothingKind = "changes nothing";
    static constexpr const char* duplicateKind = "left out, as each does what an earlier rule of the file does";
    static constexpr const char* otherKind = "other notes";

    static std::string nothingText(const Trigger& trigger) {
        return std::string("changes nothing: it gives back the ") +
               (trigger.kind == Trigger::Kind::mouse ? "button" : "key") + " it takes";
    }

    void skip(const std::string& name, const Skip& reason) {
        ++result_.skipped;
        // The prefix keeps these kinds apart from other notes and makes the closing line read
        // well: "…and 12 more notes like these: skipped, unsupported trigger key."
        note("skipped, " + reason.kindText(), "Skipped “" + name + "”: " + reason.description);
    }

    // What sameEffect compares of a rule, stored: rules are looked up by it, so that a file of
    // thousands of rules on one key costs one lookup each, not a pass over the others. Empty when
    // the rule cannot be stored (it is then never taken for a duplicate).
    static std::string effectOf(const Rule& rule) {
        Rule effect("", rule.trigger, rule.requiredMods, rule.tap, std::nullopt, rule.scope, std::nullopt,
                    rule.layouts);
        // A new rule has an id of its own, which would make each key unique. With one fixed id and
        // an empty name, rules of equal effect encode to equal text.
        effect.id = support::UUID();
        auto key = support::encodeJSON(effect);
        return key ? std::move(*key) : std::string();
    }

    // Whether a rule doing `effect` does what an earlier rule of this import does; if so it is
    // counted and noted as a duplicate.
    bool duplicate(const std::string& noted, const std::string& effect) {
        // An empty effect goes straight to "not found", so two rules that cannot be encoded are
        // not taken for each other.
        const auto at = effect.empty() ? effects_.end() : effects_.find(effect);
        if (at == effects_.end()) return false;
        ++result_.duplicates;
        note(duplicateKind,
             "Left out “" + noted + "”: it does what “" + notedName(result_.rules[at->second].name) + "” does");
        return true;
    }

    void keep(Rule rule, std::string effect) {
        // The size before push_back is the index the rule is about to get. The index stays right
        // because rules are only appended until take; removing or sorting them earlier would make
        // duplicate name the wrong rule.
        if (!effect.empty()) effects_.try_emplace(std::move(effect), result_.rules.size());
        result_.rules.push_back(std::move(rule));
    }

    // Notes are kept in the order they arise up to the bound; past it, only the first of a kind
    // not yet noted, and the rest of each kind are counted for its last line.
    void note(const std::string& kind, std::string text) {
        // A plain search is enough, as noteKindLimit keeps the list of kinds short.
        auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const KindCount& k) { return k.kind == kind; });
        if (it == kinds_.end()) {
            // The last place is reserved for otherKind. With a limit of 10, nine kinds get their
            // own entry and any further kind is counted under the tenth.
            const std::string& counted = kinds_.size() + 1 < noteKindLimit ? kind : std::string(otherKind);
            it = std::find_if(kinds_.begin(), kinds_.end(), [&](const KindCount& k) { return k.kind == counted; });
            if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), KindCount{counted, 0, 0});
        }
        // Once noteLimit is reached, the first note of a new kind still gets in and the next of
        // that kind is only counted. The list can therefore exceed noteLimit by no more than the
        // number of kinds.
        if (result_.warnings.size() < noteLimit || it->noted == 0) {
            result_.warnings.push_back(std::move(text));
            ++it->noted;
        } else {
            ++it->leftOut;
        }
    }

    // Whether one more manipulator is read; past the bound it is counted as left out.
    bool admit() {
        // Ask once for each manipulator and before any work on it, since each call counts it
        // either as read or as left out.
        if (read_ >= manipulatorLimit) {
            ++leftOut_;
            return false;
        }
        ++read_;
        return true;
    }

    // Whether the rule still fits what one import adds; if so it is counted in.
    bool fits(const Rule& rule) {
        // On success the size is booked at once, so call this only for a rule that will then be
        // kept.
        auto encoded = support::encodeJSON(rule);
        // A rule that cannot be encoded gets a size above the limit and so never fits.
        const std::size_t size = encoded ? encoded->size() : importedBytesLimit + 1;
        // Compares with the room that is left; min keeps the unsigned subtraction from wrapping.
        // With a limit of 100 and 90 used, a rule of 10 bytes fits and one of 11 does not.
        if (size > importedBytesLimit - std::min(bytes_, importedBytesLimit)) return false;
        bytes_ += size;
        return true;
    }

    // The kind is the shared first half of the sentence. It is built from a constant, so all rules
    // refused for size count as one kind.
    static Skip tooMuch() {
        const std::string bound =
            "the rules one import adds are kept under " + support::groupedCount(importedBytesLimit / 1024) + " KB";
        return {bound + ", and this one would pass it", bound};
    }

    // noted counts the notes that were written out, leftOut those that appear only in the closing
    // line of take.
    struct KindCount {
        std::string kind;
        std::size_t noted = 0;
        std::size_t leftOut = 0;
    };

    std::size_t read_ = 0;
    // Counts manipulators past the limit, unlike KindCount::leftOut, which counts notes.
    std::size_t leftOut_ = 0;
    // Encoded JSON size of the rules accepted by fits. Key mappings are not included.
    std::size_t bytes_ = 0;
    std::vector<KindCount> kinds_; // in the order each kind was first noted
    // What each rule kept so far does (its stored trigger, modifiers, layouts, tap and scope), to
    // the rule's place in the result.
    std::unordered_map<std::string, std::size_t> effects_;
    // Each key replacement kept so far, to the name of the rule or modification that brought it.
    std::unordered_map<HIDMapping, std::string> keyNames_;

    // A reference, so the caller's list has to outlive the Importer; in parse it is the function's
    // own argument.
    const std::vector<KeyboardLayout>& deviceLayouts_;
    KarabinerImportResult result_;
};

} // namespace

// Compares the same five parts that effectOf encodes; the two have to change together. Name and id
// play no role.
bool sameEffect(const Rule& a, const Rule& b) {
    return a.trigger == b.trigger && a.requiredMods == b.requiredMods && a.layouts == b.layouts && a.tap == b.tap &&
           a.scope == b.scope;
}

// An empty path means the error concerns the file as a whole. With a path it reads "`profiles`
// error: the list of profiles is empty".
std::string ImportError::describe() const { return path.empty() ? cause : "`" + path + "` error: " + cause; }

// macOS virtual key codes, used for triggers and for key output alike. They follow key positions
// and not the alphabet or the number row, so gaps and swaps such as 6 at 22 and 5 at 23 are
// correct. help and insert share code 114.
const std::map<std::string, std::int64_t, std::less<>>& keyCodes() {
    static const std::map<std::string, std::int64_t, std::less<>> t{
        // Letters.
        {"a", 0},
        {"s", 1},
        {"d", 2},
        {"f", 3},
        {"h", 4},
        {"g", 5},
        {"z", 6},
        {"x", 7},
        {"c", 8},
        {"v", 9},
        {"b", 11},
        {"q", 12},
        {"w", 13},
        {"e", 14},
        {"r", 15},
        {"y", 16},
        {"t", 17},
        {"o", 31},
        {"u", 32},
        {"i", 34},
        {"p", 35},
        {"l", 37},
        {"j", 38},
        {"k", 40},
        {"n", 45},
        {"m", 46},
        // Digits.
        {"1", 18},
        {"2", 19},
        {"3", 20},
        {"4", 21},
        {"6", 22},
        {"5", 23},
        {"9", 25},
        {"7", 26},
        {"8", 28},
        {"0", 29},
        // Punctuation.
        {"non_us_backslash", 10},
        {"equal_sign", 24},
        {"hyphen", 27},
        {"close_bracket", 30},
        {"open_bracket", 33},
        {"quote", 39},
        {"semicolon", 41},
        {"backslash", 42},
        {"comma", 43},
        {"slash", 44},
        {"period", 47},
        {"grave_accent_and_tilde", 50},
        // Editing and navigation.
        {"return_or_enter", 36},
        {"tab", 48},
        {"spacebar", 49},
        {"delete_or_backspace", 51},
        {"escape", 53},
        {"help", 114},
        {"insert", 114},
        {"home", 115},
        {"page_up", 116},
        {"delete_forward", 117},
        {"end", 119},
        {"page_down", 121},
        {"left_arrow", 123},
        {"right_arrow", 124},
        {"down_arrow", 125},
        {"up_arrow", 126},
        // Modifier keys.
        {"right_command", 54},
        {"left_command", 55},
        {"left_shift", 56},
        {"caps_lock", 57},
        {"left_option", 58},
        {"left_control", 59},
        {"right_shift", 60},
        {"right_option", 61},
        {"right_control", 62},
        {"fn", 63},
        // Function keys.
        {"f1", 122},
        {"f2", 120},
        {"f3", 99},
        {"f4", 118},
        {"f5", 96},
        {"f6", 97},
        {"f7", 98},
        {"f8", 100},
        {"f9", 101},
        {"f10", 109},
        {"f11", 103},
        {"f12", 111},
        {"f13", 105},
        {"f14", 107},
        {"f15", 113},
        {"f16", 106},
        {"f17", 64},
        {"f18", 79},
        {"f19", 80},
        {"f20", 90},
        // Keypad.
        {"keypad_period", 65},
        {"keypad_asterisk", 67},
        {"keypad_plus", 69},
        {"keypad_num_lock", 71},
        {"keypad_slash", 75},
        {"keypad_enter", 76},
        {"keypad_hyphen", 78},
        {"keypad_equal_sign", 81},
        {"keypad_0", 82},
        {"keypad_1", 83},
        {"keypad_2", 84},
        {"keypad_3", 85},
        {"keypad_4", 86},
        {"keypad_5", 87},
        {"keypad_6", 88},
        {"keypad_7", 89},
        {"keypad_8", 91},
        {"keypad_9", 92},
        {"keypad_comma", 95},
    };
    return t;
}

// Tries the shapes in a fixed order: profiles, rules, a single rule object, then a bare list of
// rules. A member of the wrong type does not end the search, so a file with an unreadable
// "profiles" but a good "rules" list is still imported.
std::expected<KarabinerImportResult, ImportError> parse(std::string_view bytes,
                                                        const std::vector<KeyboardLayout>& deviceLayouts) {
    auto tree = support::parseJSON(bytes);
    // Hands on the JSON parser's own message, with no path because nothing could be read.
    if (!tree) return std::unexpected(ImportError{ImportError::Kind::notJSON, "", tree.error().message});
    Importer importer(deviceLayouts);
    if (const JSONObject* top = tree->object()) {
        if (auto profiles = objects(*top, "profiles")) {
            if (profiles->empty())
                return std::unexpected(
                    ImportError{ImportError::Kind::nothingFound, "profiles", "the list of profiles is empty"});
            // The first profile is the fallback when none is marked as selected. Only one profile
            // is ever imported, and of several selected ones the first counts.
            const JSONObject* chosen = profiles->front();
            for (const JSONObject* p : *profiles) {
                if (const JSONValue* s = p->find("selected"); s && s->boolean() == true) {
                    chosen = p;
                    break;
                }
            }
            importer.profile(*chosen);
            return importer.take();
        }
        // An empty "rules" list is a valid file and gives an empty result, not an error.
        if (auto rules = elements(top->find("rules"))) {
            importer.complexRules(*rules);
            return importer.take();
        }
        if (top->contains("manipulators")) {
            importer.complexRule(*top);
            return importer.take();
        }
        // Reached only when "profiles" is not a list of objects and no other shape fitted, so the
        // error can name the member at fault instead of saying that nothing was found.
        if (top->contains("profiles"))
            return std::unexpected(ImportError{ImportError::Kind::nothingFound, "profiles", "not a list of profiles"});
    } else if (auto rules = elements(&*tree); rules && (rules->empty() || anyObject(*rules))) {
        // A list with no object at all is not a rules file.
        importer.complexRules(*rules);
        // An empty top-level list also ends up here and gives an empty result.
        return importer.take();
    }
    // Also the answer for a file that holds just a number, a text or another single value.
    return std::unexpected(
        ImportError{ImportError::Kind::nothingFound, "", "no “profiles”, “rules” or “manipulators” found"});
}

} // namespace inputcore::KarabinerImport
