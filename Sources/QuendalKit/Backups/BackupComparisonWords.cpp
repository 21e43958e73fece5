// The words a changed setting is shown with: switches, measured values, devices, lists, rules,
// equalizer bands and app levels, driven by fixed tables of labels, units and contexts.

#include "QuendalKit/Backups/BackupComparison.h"
#include "QuendalKit/Backups/BackupComparisonParts.h"

#include "AudioCore/EQWords.h"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

using Key = BackupComparison::Key;
using Change = BackupComparison::Change;
using Changes = BackupComparison::Changes;

using comparisonparts::kDot;

// Both views point at string literals in the constant tables, so they stay valid for the whole run
// and can be returned or passed on without copying.
struct Row {
    std::string_view key;
    std::string_view text;
};

// The count must equal the number of rows, here and in the other tables. A count that is too high
// would leave blank rows at the end, and their empty key would match a lookup for an absent key.
constexpr std::array<Row, 37> kTitles{{
    {"audio", "Audio"},
    {"audio.eq", "System sound"},
    {"audio.outputfx", "System effects"},
    {"audio.mic", "Microphone"},
    {"audio.mix", "App mixer"},
    {"audio.routing", "Input and keep-awake"},
    {"eq", "Equalizer"},
    {"profiles", "Equalizer"},
    {"windows", "Windows"},
    {"input", "Remapping"},
    {"clipboard", "Clipboard"},
    {"display", "Display"},
    {"mic", "Microphone"},
    {"mix", "App mixer"},
    {"inputPin", "Preferred microphones"},
    {"gap", "Gap"},
    {"hidMappings", "Key mappings"},
    {"recipeDetails", "Recipe"},
    {"keepAwakeDevice", "Keep audio awake"},
    {"targetUID", "Output device"},
    {"defaultProfile", "Default equalizer"},
    {"features", "Installed features"},
    {"permissionVerified", "Permission checked"},
    {"keepAlive", "Keep audio awake"},
    {"enabled", "Enabled"},
    {"dynamics", "Dynamics"},
    {"plugins", "Effect plug-ins"},
    {"drawerActions", "Drawer buttons"},
    {"disabled", "Disabled shortcuts"},
    {"custom", "Shortcuts"},
    {"shortcutsEnabled", "Keyboard shortcuts"},
    {"snapByDrag", "Snap by dragging"},
    {"cycleHalves", "Cycle window sizes"},
    {"rules", "Rules"},
    {"rule", "Rule"},
    {"invertMouseWheel", "Reverse mouse scrolling"},
    {"presetSelection", "Preset selection"},
}};

// Settings whose value is a bool; "enabled" takes its label from the context.
constexpr std::array<Row, 12> kSwitches{{
    {"enabled", "Enabled"},
    {"hidden", "Hidden"},
    {"limiterEnabled", "Limiter"},
    {"highPassEnabled", "High-pass filter"},
    {"autoApply", "Apply automatically"},
    {"muted", "Muted"},
    {"permissionVerified", "Permission checked"},
    {"cycleHalves", "Cycle window sizes"},
    {"snapByDrag", "Snap by dragging"},
    {"shortcutsEnabled", "Keyboard shortcuts"},
    {"invertMouseWheel", "Reverse mouse scrolling"},
    {"allowExtraModifiers", "Allow extra modifiers"},
}};

// Switches worded as a bare On/Off when they sit outside any labelled object.
constexpr std::array<std::string_view, 5> kBareSwitches{"enabled", "shortcutsEnabled", "snapByDrag", "cycleHalves",
                                                        "invertMouseWheel"};

// Settings whose value is a number. A label ending in a space takes the context (or the
// fallback) in front of it.
struct Measure {
    // Matched against the setting's key exactly. A key that is also in the switch table is tried
    // there first, and comes here only if neither side holds a bool.
    std::string_view key;
    std::string_view label;
    std::string_view fallbackContext; // non-empty: the label follows the context
    // Written after the number with a space between, so a ratio of 4 reads "Compressor ratio 4
    // :1".
    std::string_view unit;
    // Puts a plus in front of positive values, for settings that raise or lower a level. Zero
    // stays unsigned.
    bool withSign;
};

// With attackMs at 12 inside the compressor the text is "Compressor attack 12 ms"; without any
// context it is "Effect attack 12 ms".
constexpr std::array<Measure, 16> kMeasures{{
    {"gap", "Gap", "", "pt", false},
    {"makeupDB", "Compressor make-up", "", "dB", true},
    {"preampDB", "Preamp", "", "dB", true},
    {"gainDB", "Gain", "", "dB", true},
    {"thresholdDB", "threshold", "Level", "dB", false},
    {"attackMs", "attack", "Effect", "ms", false},
    {"releaseMs", "release", "Effect", "ms", false},
    {"ratio", "Compressor ratio", "", ":1", false},
    {"ceilingDB", "Limiter ceiling", "", "dB", false},
    {"limiterReleaseMs", "Limiter release", "", "ms", false},
    {"highPassHz", "High-pass filter", "", "Hz", false},
    {"levelDB", "Tone level", "", "dB", false},
    {"frequencyHz", "Tone frequency", "", "Hz", false},
    {"pulseEverySeconds", "Pulse interval", "", "s", false},
    {"burstSeconds", "Burst duration", "", "s", false},
    {"holdMs", "Hold duration", "", "ms", false},
}};

// The label members of an object inherit, by the object's key.
constexpr std::array<Row, 9> kContexts{{
    {"eq", "Equalizer"},
    {"dynamics", "Dynamics"},
    {"compressor", "Compressor"},
    {"gate", "Noise gate"},
    {"profile", "Equalizer"},
    {"defaultProfile", "Equalizer"},
    {"mic", "Microphone"},
    {"inputPin", "Preferred microphones"},
    {"keepAwakeDevice", "Keep audio awake"},
}};

// The window actions list wording may name.
constexpr std::array<std::string_view, 21> kWindowActions{
    "leftHalf",       "rightHalf",  "topHalf",     "bottomHalf", "topLeft",        "topRight",        "bottomLeft",
    "bottomRight",    "firstThird", "centerThird", "lastThird",  "firstTwoThirds", "lastTwoThirds",   "maximize",
    "maximizeHeight", "center",     "larger",      "smaller",    "nextDisplay",    "previousDisplay", "restore"};

// A band kind outside this table is worded "Filter".
constexpr std::array<Row, 5> kShapes{{
    {"peak", "Peak"},
    {"lowShelf", "Low shelf"},
    {"highShelf", "High shelf"},
    {"lowPass", "Low-pass"},
    {"highPass", "High-pass"},
}};

// Scans in order and returns the first match, so a duplicate key further down a table would have
// no effect. The result refers to the table's own text.
template <std::size_t N> std::optional<std::string_view> lookUp(const std::array<Row, N>& rows, std::string_view key) {
    for (const Row& r : rows)
        if (r.key == key) return r.text;
    return std::nullopt;
}

template <class T, std::size_t N> bool listed(const std::array<T, N>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

using support::member;

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// Takes the list by value, so a caller that is done with its changes can move them in and get them
// back without a copy.
Changes prefixed(const std::string& prefix, Changes changes) {
    for (Change& c : changes) {
        c.now = prefix + std::string(kDot) + c.now;
        c.after = prefix + std::string(kDot) + c.after;
    }
    return changes;
}

// "nextDisplay" → "Next display".
std::string humanised(std::string_view action) {
    // Only ASCII capitals split words, and each one does. The first letter is raised last, which
    // relies on names starting in lower case: a leading capital would leave a space in front.
    std::string spaced;
    for (char c : action) {
        if (c >= 'A' && c <= 'Z') {
            spaced += ' ';
            spaced += static_cast<char>(c - 'A' + 'a');
        } else {
            spaced += c;
        }
    }
    if (!spaced.empty() && spaced[0] >= 'a' && spaced[0] <= 'z') spaced[0] = static_cast<char>(spaced[0] - 'a' + 'A');
    return spaced;
}

// The string elements of an array side, in order.
std::vector<std::string> strings(const JSONValue* value) {
    // Elements that are not strings are skipped, and a missing value or one that is not an array
    // gives an empty list.
    std::vector<std::string> out;
    if (const JSONArray* items = value ? value->array() : nullptr)
        for (const JSONValue& item : *items)
            if (const std::string* s = item.string()) out.push_back(*s);
    return out;
}

// A locale's number formatter: no grouping, at most one fraction digit.
class NumberText {
  public:
    // The identifier is kept beside the formatter so that number() can tell whether its cached
    // formatter still fits the locale asked for.
    explicit NumberText(const std::string& localeIdentifier) : identifier_(localeIdentifier) {
        icu::Locale locale(localeIdentifier.c_str());
        if (locale.isBogus()) locale = icu::Locale::getRoot();
        formatter_ = icu::number::NumberFormatter::withLocale(locale)
                         .grouping(UNUM_GROUPING_OFF)
                         .precision(icu::number::Precision::minMaxFraction(0, 1))
                         .roundingMode(UNUM_ROUND_HALFUP);
    }
    const std::string& identifier() const { return identifier_; }
    // Returns an empty string on failure, which the caller takes as the signal to use another
    // form.
    std::string format(double value) const {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = formatter_.formatDouble(value, status).toString(status);
        std::string out;
        if (U_FAILURE(status)) return out;
        text.toUTF8String(out);
        return out;
    }

  private:
    std::string identifier_;
    icu::number::LocalizedNumberFormatter formatter_;
};

} // namespace

BackupComparison::BackupComparison(std::map<std::string, std::string, std::less<>> deviceNames,
                                   RecipeWording::Locale locale)
    : deviceNames_(std::move(deviceNames)), locale_(std::move(locale)) {}

// The map's transparent comparison lets a string_view be looked up without building a string. An
// unknown uid is worded generically, so the raw identifier does not reach the text.
std::string BackupComparison::audioName(std::string_view uid) const {
    auto it = deviceNames_.find(uid);
    return it == deviceNames_.end() ? "an audio device" : it->second;
}

std::string BackupComparison::title(std::string_view key) {
    return std::string(lookUp(kTitles, key).value_or("Settings"));
}

std::string BackupComparison::number(double value, bool withSign, const RecipeWording::Locale& locale) {
    double scaled = value * 10;
    // Multiplying a huge value by ten can overflow to infinity, and dividing that would not bring
    // it back, so such values are kept unrounded.
    double shown = std::isfinite(scaled) ? std::round(scaled) / 10 : value;
    if (shown == 0) shown = 0; // never "-0"
    // Formatters are costly to make; each thread keeps the last locale's.
    thread_local std::unique_ptr<NumberText> formatter;
    if (!formatter || formatter->identifier() != locale.identifier)
        formatter = std::make_unique<NumberText>(locale.identifier);
    std::string text = formatter->format(shown);
    // The JSON form of the number serves when the locale's formatter fails, so the text is not
    // left without a value.
    if (text.empty()) text = support::json::encoded(JSONValue(shown), false);
    return withSign && shown > 0 ? "+" + text : text;
}

// The comparison respects order, so the same names in another order count as a change. An empty
// side reads "None": A and B against nothing gives "A, B" and "None".
BackupComparison::Changes BackupComparison::changedNames(const std::vector<std::string>& now,
                                                         const std::vector<std::string>& after) {
    if (now == after) return {};
    return {{now.empty() ? "None" : joined(now, ", "), after.empty() ? "None" : joined(after, ", ")}};
}

// Picks the wording by key and value type: switches first, then measures, then keys with their own
// rules, and last a descent into objects. The context is the label inherited from the enclosing
// object. An empty result means either no difference or none that can be worded, so callers that
// know of a difference need fallback words.
BackupComparison::Changes BackupComparison::settingChanges(const JSONValue* now, const JSONValue* after, Key key,
                                                           Key context) const {
    if ((!now && !after) || (now && after && *now == *after)) return {};
    // Values can differ as stored and still be equal once normalized, and those should not show as
    // a change.
    if (normalized(now, key) == normalized(after, key)) return {};
    // An absent key becomes empty text, which no table holds, so such a value can only be worded
    // through its members.
    std::string_view k = key.value_or("");

    // Switches.
    if (auto label = lookUp(kSwitches, k); label && ((now && now->boolean()) || (after && after->boolean()))) {
        auto word = [](const JSONValue* side) -> std::string {
            auto b = side ? side->boolean() : std::nullopt;
            return b ? (*b ? "On" : "Off") : "None";
        };
        // Without a context the label would have nothing to add to, so these read just "On" or
        // "Off".
        if (!context && listed(kBareSwitches, k)) return {{word(now), word(after)}};
        // Since "enabled" alone does not say what is enabled, it takes the context, as in
        // "Compressor On". The other switches keep their own label.
        std::string name(k == "enabled" && context ? *context : *label);
        return {{name + " " + word(now), name + " " + word(after)}};
    }

    // Measured values.
    for (const Measure& m : kMeasures) {
        if (m.key != k) continue;
        // The key fits but neither side is a number, so the search ends and the later branches get
        // their turn.
        if (!(now && now->number()) && !(after && after->number())) break;
        std::string label = m.fallbackContext.empty()
                                ? std::string(m.label)
                                : std::string(context.value_or(m.fallbackContext)) + " " + std::string(m.label);
        // A side that is absent or not a number reads "None", so a preamp of 3 that goes away
        // changes from "Preamp +3 dB" to "Preamp None".
        auto shown = [&](const JSONValue* side) {
            auto n = side ? side->number() : std::nullopt;
            return n ? number(*n, m.withSign, locale_) + " " + std::string(m.unit) : std::string("None");
        };
        return {{label + " " + shown(now), label + " " + shown(after)}};
    }

    // An empty choice means different things here: no microphone for the source, but the system's
    // own output for the target.
    if (k == "sourceUID" || k == "targetUID") {
        auto device = [&](const JSONValue* side) {
            if (const std::string* uid = side ? side->string() : nullptr) return audioName(*uid);
            return std::string(k == "sourceUID" ? "No microphone selected" : "System output");
        };
        std::string a = device(now), b = device(after);
        // Two different devices without known names both read "an audio device", and a pair of
        // equal texts would say nothing.
        if (a == b) return {};
        return {{a, b}};
    }
    // The order is kept as stored, so moving a microphone up the list shows as a change.
    if (k == "preferredUIDs") {
        auto names = [&](const JSONValue* side) {
            std::vector<std::string> out;
            for (const std::string& uid : strings(side)) out.push_back(audioName(uid));
            return out;
        };
        return changedNames(names(now), names(after));
    }
    // A name that is empty or looks like an identifier is left out and reads "None". If neither
    // side can be shown, the result is empty.
    if (k == "knownNames" || k == "name" || k == "inputSourceName") {
        auto names = [](const JSONValue* side) {
            std::vector<std::string> out;
            if (auto n = name(side)) out.push_back(*n);
            return out;
        };
        return changedNames(names(now), names(after));
    }
    if (k == "devices") {
        auto names = [](const JSONValue* side) {
            std::vector<std::string> out;
            if (const JSONArray* items = side ? side->array() : nullptr)
                for (const JSONValue& item : *items)
                    if (item.object())
                        if (auto n = name(item["name"])) out.push_back(*n);
            // Sorting makes the order of the devices irrelevant to the wording.
            std::sort(out.begin(), out.end());
            return out;
        };
        auto a = names(now), b = names(after);
        // The values are already known to differ, so equal names mean that something else about
        // the devices changed, and fixed words say so.
        if (a == b) return {{"Gear connections as they are now", "As saved at this point"}};
        return changedNames(a, b);
    }
    // Shows only what each side has that the other lacks. With leftHalf and center now, and
    // leftHalf and restore after, the texts are "Center" and "Restore". A mere reordering leaves
    // both lists empty and gives no change.
    if (k == "drawerActions" || k == "disabled") {
        auto a = strings(now), b = strings(after);
        std::set<std::string> setA(a.begin(), a.end()), setB(b.begin(), b.end());
        auto only = [](const std::set<std::string>& in, const std::set<std::string>& out) {
            std::vector<std::string> names;
            // Actions outside the known table are skipped, so unfamiliar stored strings do not
            // appear in the text.
            for (const std::string& s : in) // a set iterates in ascending order
                if (!out.contains(s) && listed(kWindowActions, s)) names.push_back(humanised(s));
            return names;
        };
        return changedNames(only(setA, setB), only(setB, setA));
    }
    if (k == "rules") return ruleChanges(now, after);
    if (k == "bands") return bandChanges(now, after, locale_);
    if (k == "profiles" || k == "keepAlive") {
        // Each entry is worded as a single device's value, under the same kinds that compareAudio
        // uses for these two objects.
        std::string_view kind = k == "profiles" ? "eq" : "keepAwakeDevice";
        Changes out;
        for (const std::string& uid : keys(now, after))
            if (auto pair = words(member(now, uid), member(after, uid), kind)) {
                std::string prefix = audioName(uid);
                out.push_back({prefix + std::string(kDot) + pair->now, prefix + std::string(kDot) + pair->after});
            }
        return out;
    }
    if (k == "mix" || k == "audio.mix") {
        auto level = [&](const JSONValue* app) -> std::string {
            // Mute wins over the volume, so an app that is muted on both sides shows no change
            // even if its volume differs.
            if (app && app->object())
                if (const JSONValue* muted = (*app)["muted"]; muted && muted->boolean() == true) return "Muted";
            const JSONValue* volume = member(app, "volume");
            // No entry or no numeric volume counts as full volume, shown as "100%".
            double v = volume && volume->number() ? *volume->number() : 1.0;
            return number(v * 100, false, locale_) + "%";
        };
        Changes out;
        for (const std::string& app : keys(now, after)) {
            const JSONValue* a = member(now, app);
            const JSONValue* b = member(after, app);
            std::string appName = name(member(b, "name")).value_or(name(member(a, "name")).value_or("An app"));
            std::string la = level(a), lb = level(b);
            // The shown texts are compared, not the raw volumes: 0.5 and 0.5001 both read "50%"
            // and give no change. An app listed on one side only, unmuted and at full volume,
            // gives none either.
            if (la != lb) out.push_back({appName + " " + la, appName + " " + lb});
        }
        return out;
    }
    if (now && after && now->object() && after->object()) {
        // An object with its own label replaces the context for everything beneath it; others pass
        // the inherited one down. Under dynamics, then compressor, attackMs is therefore labelled
        // "Compressor".
        Key inner = context;
        if (auto c = lookUp(kContexts, k)) inner = *c;
        Changes out;
        for (const std::string& name : keys(now, after)) {
            Changes more = settingChanges(member(now, name), member(after, name), std::string_view(name), inner);
            out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        return out;
    }
    // Reached for keys without wording, and for values that are not objects on both sides.
    return {};
}

// First words the differences rule by rule, matched by id. Only if no rule differs does it compare
// the lists of names, which brings out a change of order.
BackupComparison::Changes BackupComparison::ruleChanges(const JSONValue* now, const JSONValue* after) const {
    Changes out;
    compareItems(now, after, {"id"}, [&](const std::string&, const JSONValue* a, const JSONValue* b) {
        std::string ruleName = name(member(b ? b : a, "name")).value_or("Unnamed rule");
        // With one side missing this returns nothing, because "rule" has no wording of its own and
        // the descent needs two objects. Added and removed rules thus reach the branches below.
        Changes changes = settingChanges(a, b, "rule", std::nullopt);
        if (!changes.empty()) {
            Changes more = prefixed(ruleName, std::move(changes));
            out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        } else if (!a) {
            out.push_back({"Missing", ruleName + " added"});
        } else if (!b) {
            out.push_back({ruleName + " in use", "Removed"});
        } else if (normalized(a, std::nullopt) != normalized(b, std::nullopt)) {
            // The rule differs in something that has no words, so a fixed pair keeps the change
            // visible.
            out.push_back({ruleName + std::string(kDot) + "Different settings",
                           ruleName + std::string(kDot) + "As saved at this point"});
        }
    });
    if (!out.empty()) return out;
    auto names = [](const JSONValue* side) {
        std::vector<std::string> list;
        if (const JSONArray* items = side ? side->array() : nullptr)
            for (const JSONValue& item : *items) list.push_back(name(item["name"]).value_or("Unnamed rule"));
        return list;
    };
    return changedNames(names(now), names(after));
}

// Groups the bands by frequency, then pairs those at the same frequency by position. A band moved
// from 100 to 120 Hz is therefore two changes, its gain turning to "None" at 100 Hz and the
// reverse at 120 Hz. The map's order lists changes from low to high frequency.
BackupComparison::Changes BackupComparison::bandChanges(const JSONValue* now, const JSONValue* after,
                                                        const RecipeWording::Locale& locale) {
    // Each frequency (at one decimal) with the bands of each side there, in array order; bands
    // without a number frequency take no part.
    std::map<double, std::pair<std::vector<const JSONValue*>, std::vector<const JSONValue*>>> byFrequency;
    auto collect = [&](const JSONValue* side, bool isAfter) {
        if (const JSONArray* items = side ? side->array() : nullptr)
            for (const JSONValue& item : *items) {
                const JSONValue* freq = item["freq"];
                if (!freq || !freq->number()) continue;
                double f = normalized(freq, std::nullopt)->number().value_or(0);
                // Creates the slot for a frequency first seen here, so one used on a single side
                // has an empty list for the other.
                auto& slot = byFrequency[f];
                (isAfter ? slot.second : slot.first).push_back(&item);
            }
    };
    collect(now, false);
    collect(after, true);

    auto shape = [](const JSONValue* band) {
        const JSONValue* kind = member(band, "kind");
        const std::string* text = kind ? kind->string() : nullptr;
        return std::string(text ? lookUp(kShapes, *text).value_or("Filter") : "Filter");
    };
    Changes changes;
    for (const auto& [f, sides] : byFrequency) {
        const auto& [at, atAfter] = sides;
        std::string label = number(f, false, locale) + " Hz";
        // Runs to the longer of the two lists; the surplus bands are paired with null, which
        // stands for a band that is absent on that side.
        for (std::size_t i = 0; i < std::max(at.size(), atAfter.size()); ++i) {
            const JSONValue* x = i < at.size() ? at[i] : nullptr;
            const JSONValue* y = i < atAfter.size() ? atAfter[i] : nullptr;
            if (normalized(x, std::nullopt) == normalized(y, std::nullopt)) continue;
            // As the equalizer's own label shows the gain.
            auto gain = [&](const JSONValue* band) {
                const JSONValue* g = member(band, "gainDB");
                return g && g->number() ? number(audiocore::shownGainValue(*g->number()), true, locale) + " dB"
                                        : std::string("None");
            };
            std::string gx = gain(x), gy = gain(y);
            // A gain difference takes precedence: once it is reported, a change of shape or Q in
            // the same band is not mentioned.
            if (gx != gy) {
                changes.push_back({label + " " + gx, label + " " + gy});
                continue;
            }
            auto shapeText = [&](const JSONValue* band) {
                std::string text = label + std::string(kDot) + shape(band);
                if (const JSONValue* q = member(band, "q"); q && q->number())
                    text += std::string(kDot) + "Q " + number(*q->number(), false, locale);
                return text;
            };
            std::string sx = shapeText(x), sy = shapeText(y);
            // The gain, shape and Q read the same although the normalized bands differ, so what
            // remains is a difference too small to show or in another field.
            if (sx != sy) changes.push_back({sx, sy});
            else
                changes.push_back(
                    {label + std::string(kDot) + "Different filter", label + std::string(kDot) + "Saved filter"});
        }
    }
    // Up to three changes stay separate. Beyond that all are folded into one: five changes give
    // the first three joined by commas, followed by " and 2 more bands".
    if (changes.size() <= 3) return changes;
    std::size_t more = changes.size() - 3;
    std::string tail = " and " + std::to_string(more) + " more " + (more == 1 ? "band" : "bands");
    Change summary;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            summary.now += ", ";
            summary.after += ", ";
        }
        summary.now += changes[i].now;
        summary.after += changes[i].after;
    }
    summary.now += tail;
    summary.after += tail;
    return {summary};
}

} // namespace quendalkit
