// Merging one line into this Mac's sections: one table of (this Mac's sections, setup part,
// line → merged section at a path), and the display line's preset request.

#include "QuendalKit/SharedSetup/FitPlanner.h"
#include "QuendalKit/SharedSetup/Merger.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace fittest;

namespace {

// Speaker 0, display 1, microphones 2 and 3, keyboard 4.
constexpr std::string_view kMergeGear = R"([{"role": "speaker", "model": "Studio Monitor 5"},
  {"role": "display", "model": "Strandvik 27Q"}, {"role": "microphone", "model": "PodMic USB"},
  {"role": "microphone", "model": "Desk Mic"}, {"role": "keyboard", "model": "MX Keys S"}])";

// Everything but the keyboard is here; microphone 3 only by role, on another model.
ReceiverEnvironment mergeEnvironment(const std::map<std::string, std::string>& sections) {
    ReceiverEnvironment env;
    // The first argument is the identifier that merged sections refer to: "spk" becomes a key
    // under eq.profiles and keepAlive, "pod" lands in preferredUIDs and "lark" in sourceUID. The
    // speaker has to stay first, because a row of PossibleTable removes it by erasing the first
    // entry. No device stands for the keyboard, so gear 4 serves as the one that is not here.
    env.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMonitor("mon", "Strandvik 27Q"),
                fitMicrophone("pod", "PodMic USB"), fitMicrophone("lark", "Lark Mic")};
    // Name, maker, then type, subtype and manufacturer code. The codes run from 1 to 15 without
    // repeats, so a merged slot shows which installed plugin it was taken from. ProVerb has no
    // maker and therefore matches a shared entry with maker "Y", while Deesser has maker "X" and
    // does not.
    env.plugins = {{"ProVerb", "", 1, 2, 3},
                   {"Deesser", "X", 4, 5, 6},
                   {"équaliseur", "", 7, 8, 9},
                   {"Ηχώ", "", 10, 11, 12},
                   {"Übersteuerung", "", 13, 14, 15}};
    env.macOS = "15.5";
    // Blobs go in as raw bytes and are not parsed here, so a row can hand over text such as "not
    // json" and test the fallback to defaults. A key left out of the map means this Mac has no
    // blob for that section.
    for (const auto& [key, blob] : sections) env.sections[key] = Data(blob);
    return env;
}

// The value at a dotted path, pieces that are numbers indexing lists; absent when not there.
std::optional<JSONValue> mergedAt(const JSONValue& root, std::string_view path) {
    // The walk moves a pointer through the tree and copies only the value it ends on, so root must
    // outlive the call but not the result. An empty path skips the loop and returns the whole
    // root.
    const JSONValue* at = &root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const std::string piece(path.substr(0, dot));
        // The last piece has no dot after it, so the path becomes empty and the loop ends.
        // "mic.sourceUID" gives "mic" in the first round and "sourceUID" in the second.
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (at->array()) {
            const auto index = static_cast<std::size_t>(std::stoul(piece));
            if (index >= at->array()->size()) return std::nullopt;
            at = &(*at->array())[index];
        } else {
            at = (*at)[piece];
            // A key that is not there gives a null pointer. Returning here keeps the next round,
            // or the final copy, from dereferencing it, and lets a row expect "absent".
            if (!at) return std::nullopt;
        }
    }
    return *at;
}

// The text with ID1, ID2, ... replaced by the counted identifiers.
std::string withIDs(std::string text) {
    // One digit is the limit: "ID10" would be read as ID1 followed by a 0. Keys such as bundleIDs
    // and sourceUID are left alone because no digit follows their "ID".
    for (int n = 9; n >= 1; --n) {
        const std::string mark = "ID" + std::to_string(n);
        // The search starts again from the front after each replacement, so one mark may occur
        // several times. An identifier that itself contained the mark would keep this loop running
        // forever.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), countedID(n));
    }
    return text;
}

// The body of a JSON list without its brackets, so that a row can put other entries in front and
// close the list itself. The order counts, since the merged list is compared element by element.
// The row with com.apple.Passwords already on this Mac spells the list out, because there that
// entry moves to the front.
const std::string kDefaultIgnored =
    R"("com.1password.1password", "com.1password.1password7", "com.agilebits.onepassword7",
    "com.agilebits.onepassword-osx", "com.bitwarden.desktop", "com.apple.keychainaccess", "com.apple.Passwords",
    "org.keepassxc.keepassxc", "com.dashlane.dashlanephonefinal", "com.lastpass.lastpassmacdesktop",
    "in.sinew.Enpass-Desktop")";

// Rule a is an ordinary one, b and c count as Logitech rules, and c does so although it also has a
// "type". The bare 7 is not a rule at all and goes with the ordinary ones: keysRules drops it
// together with a, keysLogitech keeps both.
const std::string kLocalRules = R"({"rules": [{"id": "a", "trigger": {"key": {"_0": 1}}},
  {"id": "b", "trigger": {"logi": {"_0": 195}}}, {"id": "c", "trigger": {"type": 3, "logi": {}}}, 7]})";

// One key rule, one Logitech rule and one mouse rule, so each keys line has something to take and
// something to leave. Several values are deliberately odd: a media key "x", a mouse trigger
// without a button, a modifier "hyper" and a modifier that is a number.
const std::string kSharedRules = R"({"rules": [
  {"trigger": {"type": "key", "code": 4}, "tap": {"type": "media", "key": "x"}},
  {"enabled": false, "trigger": {"type": "logi", "control": 82}, "mods": ["command", "hyper", 5],
   "tap": {"type": "sequence", "chords": [{"key": 8, "mods": ["command"]}, {}]}, "hold": {"type": "openApp", "app": "x"}},
  {"trigger": {"type": "mouse"}, "tap": {"type": "openApp", "app": "com.example.app"}, "layer": "Nav"}]})";

// What the first shared rule turns into. The media key "x" becomes 0, and what the shared rule
// leaves out is filled in: enabled is true, holdMs is 200 and the scope is everywhere. A missing
// hold is not written at all, unlike a hold that cannot be taken over.
const std::string kKeyRule0 = R"({"id": "ID1", "name": "", "enabled": true, "trigger": {"key": {"_0": 4}},
  "requiredMods": 0, "allowExtraModifiers": false, "tap": {"media": {"_0": 0}}, "holdMs": 200,
  "scope": {"mode": "everywhere", "bundleIDs": []}, "layouts": [], "keyboardTypes": []})";
// This is the third shared rule but it gets ID2, because the Logitech rule skipped by keysRules
// uses up no identifier. The missing button becomes 0, opening an app becomes nothing, and the
// layer key is written only because the shared rule names one.
const std::string kMouseRule = R"({"id": "ID2", "name": "", "enabled": true, "trigger": {"mouse": {"_0": 0}},
  "requiredMods": 0, "allowExtraModifiers": false, "tap": {"nothing": {}}, "holdMs": 200,
  "scope": {"mode": "everywhere", "bundleIDs": []}, "layouts": [], "keyboardTypes": [], "layer": "Nav"})";
// The only rule that keysLogitech takes, hence ID1. Its modifiers "command", "hyper" and 5 add up
// to 8, the same as "command" alone in the first chord, so the other two add nothing. The empty
// chord is kept as key 0 without modifiers, and the app hold stays in the rule as nothing.
const std::string kLogiRule = R"({"id": "ID1", "name": "", "enabled": false, "trigger": {"logi": {"_0": 82}},
  "requiredMods": 8, "allowExtraModifiers": false,
  "tap": {"sequence": {"_0": [{"key": 8, "mods": 8}, {"key": 0, "mods": 0}]}}, "hold": {"nothing": {}},
  "holdMs": 200, "scope": {"mode": "everywhere", "bundleIDs": []}, "layouts": [], "keyboardTypes": []})";

// Name, maker and codes come from the installed plugin, not from the shared entry, which spells it
// " proverb" with a tab or "PROVERB". The shared entries have no enabled switch, and that gives
// true.
const std::string kProVerbSlot = R"({"id": "ID1", "name": "ProVerb", "manufacturer": "", "type": 1, "subtype": 2,
  "manufacturerCode": 3, "enabled": true, "inProcess": false})";
// Takes ID2 although it is the third shared entry: the second one, with maker "Y", matches nothing
// and uses up no identifier. The maker " x " matches "X" after trimming and ignoring case, and
// enabled false comes from the shared entry.
const std::string kDeesserSlot = R"({"id": "ID2", "name": "Deesser", "manufacturer": "X", "type": 4, "subtype": 5,
  "manufacturerCode": 6, "enabled": false, "inProcess": false})";

struct MergeCase {
    std::string name;
    std::map<std::string, std::string> mac;   // recipe part key → this Mac's blob
    // Part names and section keys are not the same set: "keys" is merged into the section "input",
    // and both "audio" and "microphone" go into "audio".
    std::map<std::string, std::string> parts; // shared part → its settings
    // For a speaker curve or a keep-awake tone the kind also carries the gear's index in the
    // setup, so LineKind::speakerCurve(0) concerns only the curve of gear 0.
    LineKind kind;
    std::string key;      // merged section looked at
    // A row that looks at a whole section or object also pins down what happens to keys the merge
    // does not know. "x" survives in windows and "extra" survives in mic, but eq.dynamics is
    // replaced as a whole and loses its "x".
    std::string path;     // dotted path in it; empty for the whole section
    // Parsed before it is compared, so spacing and line breaks do not matter. The word "absent" is
    // not valid JSON and cannot be mistaken for an expected value; it covers both a missing
    // section and a missing path.
    std::string expected; // JSON, IDn for the n-th identifier made; "absent" for no value
};

} // namespace

// Each row merges a single line into fresh sections, so rows do not depend on one another and can
// be added or moved freely. Many rows feed in wrong types or unknown names on purpose: such values
// must be skipped or replaced by a default, and must not stop the rest of the line from being
// merged.
TEST(SharedSetupMerge, LinesTable) {
    using K = LineKind::Case;
    // Serves as this Mac's blob in both speaker curve rows. In the row for gear 4 it is also the
    // expected result, which shows that the section comes through unchanged.
    const std::string threeSpeakerProfiles = R"({"eq": {"profiles": {"old": {"enabled": false}}}})";
    // Shortcut and hotkey modifiers are sums: command 256 and control 4096 give 4352, control and
    // option (2048) give 6144, and "nope" adds nothing. Rules use another scale, where command is
    // 8. Key mappings are HID usages with keyboard page 7 in the upper 32 bits: 30064771129 is
    // 0x700000039, caps lock, and 30064771181 is 0x70000006D, F18. Duplicates are settled
    // differently by section: the later shortcut for "maximize" wins, key 46 over 36, but the
    // first curve for gear 0 wins, with preampDb -1.
    const std::vector<MergeCase> cases{
        {"keysRules alone: local Logitech rules stay first, the setup's other rules follow with new ids",
         {{"input", kLocalRules}},
         {{"keys", kSharedRules}},
         LineKind::of(K::keysRules),
         "input",
         "rules",
         "[{\"id\": \"b\", \"trigger\": {\"logi\": {\"_0\": 195}}}, {\"id\": \"c\", \"trigger\": {\"type\": 3, "
         "\"logi\": {}}}, " +
             kKeyRule0 + ", " + kMouseRule + "]"},
        {"keysLogitech alone: local other rules stay, the setup's Logitech rules follow; an app hold lands as nothing",
         {{"input", kLocalRules}},
         {{"keys", kSharedRules}},
         LineKind::of(K::keysLogitech),
         "input",
         "rules",
         "[{\"id\": \"a\", \"trigger\": {\"key\": {\"_0\": 1}}}, 7, " + kLogiRule + "]"},
        {"no input blob: the keys lines start from the input defaults",
         {},
         {{"keys", kSharedRules}},
         LineKind::of(K::keysRules),
         "input",
         "",
         R"({"enabled": true, "hidMappings": [], "invertMouseWheel": false, "defaultsVersion": 0, "rules": [)" +
             kKeyRule0 + ", " + kMouseRule + "]}"},
        {"keysSettings writes only its two switches",
         {{"input", R"({"enabled": false, "rules": [1], "x": 2})"}},
         {{"keys", R"({"invertMouseWheel": true})"}},
         LineKind::of(K::keysSettings),
         "input",
         "",
         R"({"enabled": true, "invertMouseWheel": true, "rules": [1], "x": 2})"},
        {"commands: only the table's ids are run, a shell tap and an address hold land as nothing",
         {},
         {{"keys",
           R"({"rules": [{"trigger": {"type": "key", "code": 1}, "tap": {"type": "command", "id": "window.leftHalf"}},
           {"trigger": {"type": "key", "code": 2}, "tap": {"type": "command", "id": "app.quitEverything"}},
           {"trigger": {"type": "key", "code": 3}, "tap": {"type": "shell", "command": "rm -rf ~"},
            "hold": {"type": "openURL", "url": "http://example.com"}},
           {"trigger": {"type": "key", "code": 4}, "tap": {"type": "command", "id": 5}, "hold": {"type": "typeText", "text": "x"}}]})"}},
         LineKind::of(K::keysRules),
         "input",
         "rules",
         R"([{"id": "ID1", "name": "", "enabled": true, "trigger": {"key": {"_0": 1}}, "requiredMods": 0, "allowExtraModifiers": false,
              "tap": {"command": {"_0": "window.leftHalf"}}, "holdMs": 200, "scope": {"mode": "everywhere", "bundleIDs": []},
              "layouts": [], "keyboardTypes": []},
             {"id": "ID2", "name": "", "enabled": true, "trigger": {"key": {"_0": 2}}, "requiredMods": 0, "allowExtraModifiers": false,
              "tap": {"nothing": {}}, "holdMs": 200, "scope": {"mode": "everywhere", "bundleIDs": []}, "layouts": [], "keyboardTypes": []},
             {"id": "ID3", "name": "", "enabled": true, "trigger": {"key": {"_0": 3}}, "requiredMods": 0, "allowExtraModifiers": false,
              "tap": {"nothing": {}}, "hold": {"nothing": {}}, "holdMs": 200, "scope": {"mode": "everywhere", "bundleIDs": []},
              "layouts": [], "keyboardTypes": []},
             {"id": "ID4", "name": "", "enabled": true, "trigger": {"key": {"_0": 4}}, "requiredMods": 0, "allowExtraModifiers": false,
              "tap": {"nothing": {}}, "hold": {"nothing": {}}, "holdMs": 200, "scope": {"mode": "everywhere", "bundleIDs": []},
              "layouts": [], "keyboardTypes": []}])"},
        {"key mappings: only a known key to F18 or F19, whatever the tree",
         {{"input", R"({"hidMappings": [{"src": 1, "dst": 2}]})"}},
         {{"keys", R"({"hid": [{"from": "capsLock", "to": "f18"}, {"from": "f18", "to": "capsLock"},
           {"from": "capsLock", "to": "escape"}, {"from": "rightOption", "to": "f19"}, {"from": 1, "to": "f18"}, "x"]})"}},
         LineKind::of(K::keysMappings),
         "input",
         "hidMappings",
         R"([{"src": 30064771129, "dst": 30064771181}, {"src": 30064771302, "dst": 30064771182}])"},
        {"drawer null removes this Mac's drawer",
         {{"windows", R"({"drawerActions": ["center"], "x": 1})"}},
         {{"windows", R"({"drawer": null})"}},
         LineKind::of(K::windows),
         "windows",
         "",
         R"({"shortcutsEnabled": true, "gap": 0, "cycleHalves": true, "snapByDrag": true, "disabled": [], "custom": {}, "x": 1})"},
        {"a drawer list is stored unchanged",
         {{"windows", R"({"drawerActions": ["center"]})"}},
         {{"windows", R"({"drawer": ["leftHalf", 3], "gapPoints": 8})"}},
         LineKind::of(K::windows),
         "windows",
         "drawerActions",
         R"(["leftHalf", 3])"},
        {"shortcuts: the later of one action wins, one without an action is skipped, this Mac's are dropped",
         {{"windows", R"({"custom": {"center": {"keyCode": 1, "modifiers": 256}}})"}},
         {{"windows", R"({"shortcuts": [{"action": "maximize", "key": 36, "modifiers": ["command"]}, {"key": 5},
           {"action": "maximize", "key": 46, "modifiers": ["control", "option", "nope"]}, {"action": "leftHalf"}, 4]})"}},
         LineKind::of(K::windows),
         "windows",
         "custom",
         R"({"maximize": {"keyCode": 46, "modifiers": 6144}, "leftHalf": {"keyCode": 0, "modifiers": 0}})"},
        {"ignore lists [A] and [A, B] give A, B, then the defaults",
         {{"clipboard", R"({"ignoredBundles": ["A"]})"}},
         {{"clipboard", R"({"ignoredApps": ["A", "B"]})"}},
         LineKind::of(K::clipboard),
         "clipboard",
         "ignoredBundles",
         "[\"A\", \"B\", " + kDefaultIgnored + "]"},
        {"a default already on this Mac's list keeps its place and comes once",
         {{"clipboard", R"({"ignoredBundles": ["com.apple.Passwords", "A"]})"}},
         {{"clipboard", R"({"ignoredApps": "x"})"}},
         LineKind::of(K::clipboard),
         "clipboard",
         "ignoredBundles",
         R"(["com.apple.Passwords", "A", "com.1password.1password", "com.1password.1password7", "com.agilebits.onepassword7",
            "com.agilebits.onepassword-osx", "com.bitwarden.desktop", "com.apple.keychainaccess",
            "org.keepassxc.keepassxc", "com.dashlane.dashlanephonefinal", "com.lastpass.lastpassmacdesktop",
            "in.sinew.Enpass-Desktop"])"},
        {"a clipboard without a hotkey writes key 9 and no modifiers; shared keys renamed, absent ones kept",
         {{"clipboard",
           R"({"maxImageMB": 5, "maxItems": 7, "hotkey": {"keyCode": 1, "modifiers": 256}, "ignoredBundles": []})"}},
         {{"clipboard", R"({"maxImageMb": 12, "maxTextKb": 64})"}},
         LineKind::of(K::clipboard),
         "clipboard",
         "",
         "{\"enabled\": true, \"hotkey\": {\"keyCode\": 9, \"modifiers\": 0}, \"maxImageMB\": 12, \"maxTextKB\": 64, "
         "\"maxItems\": 7, \"ignoredBundles\": [" +
             kDefaultIgnored + "]}"},
        {"command and control make 4352",
         {{"clipboard", "{}"}},
         {{"clipboard", R"({"hotkey": {"key": 8, "modifiers": ["command", "control"]}})"}},
         LineKind::of(K::clipboard),
         "clipboard",
         "hotkey",
         R"({"keyCode": 8, "modifiers": 4352})"},
        {"plugins by trim and case with an empty maker; another maker does not match; trimmed makers match",
         {{"audio", "{}"}},
         {{"audio", R"({"effects": {"plugins": [{"name": " proverb\t", "maker": "Y"}, {"name": "Deesser", "maker": "Y"},
           {"name": "deesser", "maker": " x ", "enabled": false}, {"name": "Missing"}, 3]}})"}},
         LineKind::of(K::outputPlugins),
         "audio",
         "eq.plugins",
         "[" + kProVerbSlot + ", " + kDeesserSlot + "]"},
        {"plugins by Unicode case and trim: é/É, a Greek name, an umlaut; the installed names are kept",
         {{"audio", "{}"}},
         {{"audio", R"({"effects": {"plugins": [{"name": "ÉQUALISEUR"}, {"name": " ηχώ\t"}, {"name": "ÜBERSTEUERUNG"},
           {"name": "Equaliseur"}]}})"}},
         LineKind::of(K::outputPlugins),
         "audio",
         "eq.plugins",
         R"([{"id": "ID1", "name": "équaliseur", "manufacturer": "", "type": 7, "subtype": 8, "manufacturerCode": 9,
              "enabled": true, "inProcess": false},
             {"id": "ID2", "name": "Ηχώ", "manufacturer": "", "type": 10, "subtype": 11, "manufacturerCode": 12,
              "enabled": true, "inProcess": false},
             {"id": "ID3", "name": "Übersteuerung", "manufacturer": "", "type": 13, "subtype": 14, "manufacturerCode": 15,
              "enabled": true, "inProcess": false}])"},
        {"no plugin list gives an empty list",
         {{"audio", "{}"}},
         {{"audio", "{}"}},
         LineKind::of(K::outputPlugins),
         "audio",
         "eq.plugins",
         "[]"},
        {"microphone plugins",
         {{"audio", R"({"mic": {"gainDB": 4}})"}},
         {{"microphone", R"({"plugins": [{"name": "PROVERB"}]})"}},
         LineKind::of(K::microphonePlugins),
         "audio",
         "mic",
         "{\"gainDB\": 4, \"plugins\": [" + kProVerbSlot + "]}"},
        {"a band of only hz takes the band defaults; no enabled switch gives off",
         {{"audio", R"({"eq": {"enabled": true}})"}},
         {{"audio", R"({"equalizer": {"curve": {"bands": [{"hz": 60}]}}})"}},
         LineKind::of(K::equalizerCurve),
         "audio",
         "eq",
         R"({"enabled": false, "defaultProfile": {"enabled": true, "preampDB": 0,
             "bands": [{"freq": 60, "gainDB": 0, "q": 1.41, "kind": "peak"}]}})"},
        {"a speaker curve lands under this Mac's key beside other speakers' curves",
         {{"audio", threeSpeakerProfiles}},
         {{"audio",
           R"({"equalizer": {"speakerCurves": [{"gear": 4, "curve": {}}, {"gear": 0, "curve": {"preampDb": -1}},
           {"gear": 0, "curve": {}}]}})"}},
         LineKind::speakerCurve(0),
         "audio",
         "eq.profiles",
         R"({"old": {"enabled": false}, "spk": {"enabled": true, "preampDB": -1, "bands": []}})"},
        {"a speaker curve for gear without a device here changes nothing",
         {{"audio", threeSpeakerProfiles}},
         {{"audio", R"({"equalizer": {"speakerCurves": [{"gear": 4, "curve": {}}]}})"}},
         LineKind::speakerCurve(4),
         "audio",
         "",
         threeSpeakerProfiles},
        {"output effects: the limiter is always on, its ceiling and release take defaults",
         {{"audio", R"({"eq": {"dynamics": {"x": 1}, "enabled": true}})"}},
         {{"audio", R"({"effects": {"compressor": {"ratio": 4}, "limiter": {"enabled": false}}})"}},
         LineKind::of(K::outputEffects),
         "audio",
         "eq",
         R"({"enabled": true, "dynamics": {"compressor": {"enabled": false, "thresholdDB": -20, "ratio": 4, "attackMs": 8,
             "releaseMs": 150, "makeupDB": 3}, "limiterEnabled": true, "ceilingDB": -1, "limiterReleaseMs": 80}})"},
        {"unreadable audio bytes fall back to the audio defaults",
         {{"audio", "not json"}},
         {{"audio", R"({"keepAwake": [{"gear": 0}]})"}},
         LineKind::keepAwake(0),
         "audio",
         "",
         R"({"inputPin": {"enabled": false, "preferredUIDs": []}, "eq": {}, "mic": {}, "knownNames": {},
             "keepAlive": {"spk": {"enabled": false, "levelDB": -60, "frequencyHz": 40, "pulseEverySeconds": 0, "burstSeconds": 0.5}}})"},
        {"keepInput pins only the same microphone model",
         {{"audio", "[1]"}},
         {{"audio", R"({"keepInput": {"enabled": true, "gear": [2, 3, 9, "2"]}})"}},
         LineKind::of(K::keepInput),
         "audio",
         "inputPin",
         R"({"enabled": true, "preferredUIDs": ["pod"]})"},
        {"the microphone chain takes its source by role too, and full defaults for a missing gate",
         {{"audio", R"({"mic": {"sourceUID": "old", "extra": 1}})"}},
         {{"microphone", R"({"source": 3})"}},
         LineKind::of(K::microphoneChain),
         "audio",
         "mic",
         R"({"enabled": false, "sourceUID": "lark", "extra": 1, "gainDB": 0, "highPassEnabled": true, "highPassHz": 80,
             "eq": {"enabled": true, "preampDB": 0, "bands": []},
             "gate": {"enabled": false, "thresholdDB": -55, "attackMs": 3, "releaseMs": 120},
             "compressor": {"enabled": false, "thresholdDB": -20, "ratio": 3, "attackMs": 8, "releaseMs": 150, "makeupDB": 3}})"},
        {"a source without a device here keeps this Mac's source",
         {{"audio", R"({"mic": {"sourceUID": "old"}})"}},
         {{"microphone", R"({"source": 4})"}},
         LineKind::of(K::microphoneChain),
         "audio",
         "mic.sourceUID",
         R"("old")"},
        {"audio and microphone write into one section",
         {{"audio", R"({"eq": {"x": 1}})"}},
         {{"audio", "{}"}, {"microphone", R"({"gainDb": 2})"}},
         LineKind::of(K::microphoneChain),
         "audio",
         "eq",
         R"({"x": 1})"},
        {"a line whose part is not carried creates no section",
         {},
         {{"audio", "{}"}},
         LineKind::of(K::clipboard),
         "clipboard",
         "",
         "absent"},
        {"the typing language changes no section",
         {{"input", "{}"}},
         {{"keys", "{}"}},
         LineKind::of(K::typingLanguage),
         "input",
         "",
         "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, JSONValue> settings;
        for (const auto& [part, json] : c.parts) settings[part] = tree(json);
        const auto setup = setupOf(kMergeGear, settings);
        const auto env = mergeEnvironment(c.mac);
        // How a device matched matters later. Gear 2 matches by model and gear 3 only by role, so
        // keepInput turns [2, 3, 9, "2"] into just "pod", while the microphone chain accepts
        // "lark" for source 3.
        const auto matches = Planner::matches(setup, env, {});
        // The starting sections have to be built first, because apply changes them in place.
        auto sections = Merger::base(env, setup.parts);
        std::optional<DisplayPresetRequest> display;
        // The part is "x" in every row and the lines still land in the right section, so apply
        // must go by the kind and not by this text.
        SetupLine line{.id = "line", .part = "x", .kind = c.kind};
        // A new counter is passed for each row, so the identifiers start again at ID1 and the
        // expected texts hold whatever rows ran before.
        Merger::apply(line, setup, matches, env, sections, display, countingIDs());
        // A preset request comes from the display line, which has its own test below; the kinds in
        // this table must leave it unset.
        EXPECT_FALSE(display.has_value());
        // Looked up with find, since indexing the map would create the missing section and spoil
        // the rows that expect none.
        auto section = sections.find(c.key);
        std::optional<JSONValue> got;
        if (section != sections.end()) got = mergedAt(section->second, c.path);
        // The message is built only when the check fails, which is when there is a value, so the
        // dereference in it is sound.
        if (c.expected == "absent") EXPECT_FALSE(got.has_value()) << support::json::encoded(*got, false);
        else {
            // Guards the dereferences that follow. Unlike the EXPECT checks it leaves the whole
            // test, so rows after a missing value are not run.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, tree(withIDs(c.expected))) << support::json::encoded(*got, false);
        }
    }
}

TEST(SharedSetupMerge, DisplayLineAsksForAPresetOfTheFourControlsOnly) {
    // Two of the six values get through. Brightness 70 is kept and color 2 is renamed to
    // colorPreset; contrast is a text and sharpness 4.5 is not a whole number, so both are
    // dropped. Volume and inputSource are numbers but not among the controls a preset may set.
    auto setup = setupOf(kMergeGear, {{"display", tree(R"({"monitor": 1, "values": {"brightness": 70, "color": 2,
        "contrast": "high", "volume": 30, "sharpness": 4.5, "inputSource": 15}})")}});
    EXPECT_TRUE(Merger::base(mergeEnvironment({}), setup.parts).empty()); // no display blob: no section
    const auto env = mergeEnvironment({{"display", R"({"preset": "Old"})"}});
    auto sections = Merger::base(env, setup.parts);
    // A copy to compare with afterwards: the display line answers through the request alone and
    // must leave this Mac's own preset "Old" as it was.
    const auto before = sections;
    std::optional<DisplayPresetRequest> display;
    Merger::apply({.id = "display", .part = "display", .kind = LineKind::of(LineKind::Case::display)}, setup,
                  Planner::matches(setup, env, {}), env, sections, display, countingIDs());
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(*display, (DisplayPresetRequest{"Fit", "Strandvik 27Q", {{"brightness", 70}, {"colorPreset", 2}}}));
    EXPECT_EQ(sections, before);

    // The gear list ends at index 4 and no matches are passed, so monitor 7 cannot be found. The
    // request is still made, with an empty monitor name, and a whole number for sharpness is now
    // accepted.
    setup.settings["display"] = tree(R"({"monitor": 7, "values": {"sharpness": 3}})");
    display.reset();
    Merger::apply({.id = "display", .part = "display", .kind = LineKind::of(LineKind::Case::display)}, setup, {}, env,
                  sections, display, countingIDs());
    EXPECT_EQ(display, (DisplayPresetRequest{"Fit", "", {{"sharpness", 3}}}));

    // Values given as a list hold no named controls, so there is nothing to ask for and no request
    // may be made.
    setup.settings["display"] = tree(R"({"monitor": 1, "values": [1]})");
    // Needed for the check below: if apply simply leaves the optional alone, the request from the
    // step before would still be in it.
    display.reset();
    Merger::apply({.id = "display", .part = "display", .kind = LineKind::of(LineKind::Case::display)}, setup, {}, env,
                  sections, display, countingIDs());
    EXPECT_FALSE(display.has_value());
}

TEST(SharedSetupMerge, PathsAreMadeAndRemoved) {
    // The 1 under "a" cannot hold a key, so it gives way to a new object, while the neighbour "b"
    // is untouched.
    EXPECT_EQ(Merger::setting(tree(R"({"a": 1, "b": {"c": 2}})"), {"a", "x"}, 3),
              tree(R"({"a": {"x": 3}, "b": {"c": 2}})"));
    // The same holds at the root: a list in the way is replaced by an object and its elements are
    // lost.
    EXPECT_EQ(Merger::setting(tree("[1]"), {"a", "b"}, true), tree(R"({"a": {"b": true}})"));
    // With an empty path the value takes the place of the whole tree.
    EXPECT_EQ(Merger::setting(tree("[1]"), {}, 4), tree("4"));
    // Only the last piece of the path is removed; the object around it stays with its other keys.
    EXPECT_EQ(Merger::removing(tree(R"({"a": {"b": 1, "c": 2}})"), {"a", "b"}), tree(R"({"a": {"c": 2}})"));
    // Removing must not create the steps of a path that is not there, so no empty "z" appears.
    EXPECT_EQ(Merger::removing(tree(R"({"a": 1})"), {"z", "b"}), tree(R"({"a": 1})"));
    // Where setting replaces a list at the root, removing hands it back unchanged.
    EXPECT_EQ(Merger::removing(tree("[1]"), {"a"}), tree("[1]"));
}

TEST(SharedSetupMerge, PossibleTable) {
    using K = LineKind::Case;
    struct Case {
        std::string name;
        std::map<std::string, std::string> parts;
        LineKind kind;
        // Changes the environment for one row, such as taking the speaker away or adding a
        // Logitech device.
        std::function<void(ReceiverEnvironment&)> mac;
        bool expected;
    };
    auto same = [](ReceiverEnvironment&) {};
    // The rows come mostly in pairs that differ in one condition. One installed plugin is enough
    // for a plugins line even when another is missing, and a typing language must be switched on,
    // as being installed is not sufficient.
    const std::vector<Case> cases{
        {"a speaker curve of gear here", {{"audio", "{}"}}, LineKind::speakerCurve(0), same, true},
        {"a keep-awake tone of gear not here", {{"audio", "{}"}}, LineKind::keepAwake(4), same, false},
        {"the equalizer with the speaker here", {{"audio", "{}"}}, LineKind::of(K::equalizerCurve), same, true},
        {"the equalizer with the speaker gone",
         {{"audio", "{}"}},
         LineKind::of(K::equalizerCurve),
         [](ReceiverEnvironment& e) { e.gear.erase(e.gear.begin()); },
         false},
        {"plugins with one installed",
         {{"audio", R"({"effects": {"plugins": [{"name": "Gone"}, {"name": "proverb"}]}})"}},
         LineKind::of(K::outputPlugins),
         same,
         true},
        {"plugins with none installed",
         {{"microphone", R"({"plugins": [{"name": "Gone"}]})"}},
         LineKind::of(K::microphonePlugins),
         same,
         false},
        {"Logitech rules without a Logitech device", {{"keys", "{}"}}, LineKind::of(K::keysLogitech), same, false},
        {"Logitech rules with one",
         {{"keys", "{}"}},
         LineKind::of(K::keysLogitech),
         [](ReceiverEnvironment& e) { e.gear.push_back(fitLogitech("MX Master 3S")); },
         true},
        {"a display whose monitor is here",
         {{"display", R"({"monitor": 1, "values": {}})"}},
         LineKind::of(K::display),
         same,
         true},
        {"a display without a monitor", {{"display", R"({"values": {}})"}}, LineKind::of(K::display), same, false},
        {"the typing language installed but not switched on",
         {{"keys", "{}"}},
         LineKind::of(K::typingLanguage),
         [](ReceiverEnvironment& e) { e.installedInputSources = {"com.example.dvorak"}; },
         false},
        {"the typing language switched on",
         {{"keys", "{}"}},
         LineKind::of(K::typingLanguage),
         [](ReceiverEnvironment& e) { e.enabledInputSources = {"com.example.dvorak"}; },
         true},
        {"windows", {{"windows", "{}"}}, LineKind::of(K::windows), same, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, JSONValue> settings;
        for (const auto& [part, json] : c.parts) settings[part] = tree(json);
        // All rows get the same typing language; its identifier has to equal the one the two
        // typing language rows put into the environment.
        const auto setup = setupOf(kMergeGear, settings, SharedTypingLanguage{"com.example.dvorak", "Dvorak"});
        // No blobs are given, so the answers here rest on gear, plugins and input sources and not
        // on this Mac's settings.
        auto env = mergeEnvironment({});
        // Must run before the matches are worked out below, otherwise a speaker that was just
        // erased would still count as matched.
        c.mac(env);
        EXPECT_EQ(Merger::possible({.kind = c.kind}, setup, Planner::matches(setup, env, {}), env), c.expected);
    }
}
