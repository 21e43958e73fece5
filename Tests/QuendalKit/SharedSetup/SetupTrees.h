/*
 * Builds JSON trees for the shared-setup tests and turns a check report into strings that a test
 * can compare. The raw string constants hold sound text for single parts; `tree` parses them, and
 * the path helpers parse or take a tree, change one member and return the whole root. `fullSetup`
 * lays the part constants over the small setup, and `fullSetupNotes` gives the notes expected for
 * the result. The parts point at gear by position, so a change to the order of `kFullGear` has to
 * be carried into the "gear", "source" and "monitor" numbers of the parts.
 */
#pragma once
// Trees for the shared-setup tests: a sound setup to start from, and JSON written in tests.

#include "QuendalKit/SharedSetup/SharedSetupReport.h"
#include "Support/JSONValue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

// Each violation as "line | limit | message | T" (tampered) or "… | F".
inline std::vector<std::string> described(const quendalkit::SharedSetupReport& report) {
    // The strings keep the order of `report.violations`, so comparing with an expected vector
    // checks the order as well as the text. No violations give an empty vector.
    std::vector<std::string> out;
    for (const auto& v : report.violations)
        out.push_back(v.line + " | " + v.limit + " | " + v.message + (v.tampered ? " | T" : " | F"));
    return out;
}

// `piece` written `n` times.
inline std::string repeated(std::string_view piece, std::size_t n) {
    // The count is of copies, not of bytes or characters: "ab" three times is "ababab", 6 bytes,
    // and a piece outside ASCII takes several bytes per copy. Zero copies give an empty string.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Fragments are allowed because the tests also write bare values, such as `-1` or `true`, as the
// expected JSON of a single member.
inline support::JSONValue tree(std::string_view json) {
    auto v = support::parseJSON(json, {.allowFragments = true});
    // EXPECT rather than ASSERT: the ASSERT macros return without a value and can't be used in a
    // function that returns one. A typing error in the JSON therefore marks the test as failed,
    // prints the text, and lets it go on with a default value.
    EXPECT_TRUE(v.has_value()) << json;
    return v ? *v : support::JSONValue();
}

// A setup that passes every check: one speaker curve's worth of gear and a display part.
inline constexpr std::string_view kSoundSetup = R"({
  "formatVersion": 1,
  "title": "Evening desk",
  "line": "A calm monitor for late calls",
  "parts": ["display"],
  "gear": [{"role": "speaker", "model": "Studio Monitor 5"}, {"role": "display", "model": "Strandvik 27Q"}],
  "requirements": {"plugins": ["Room Verb"], "minMacOS": "14.2", "permissions": ["camera"]},
  "settings": {"display": {"monitor": 1, "values": {"brightness": 70}}}
})";

// The text is parsed anew on each call, so a test can change its tree without touching the one
// another test starts from.
inline support::JSONValue soundSetup() { return tree(kSoundSetup); }

// The sound setup with one member replaced (or removed, when `value` is absent), by a dotted path.
inline support::JSONValue soundSetupWith(std::string_view path, std::optional<support::JSONValue> value) {
    support::JSONValue root = soundSetup();
    // Points into the local `root`, which therefore has to stay in place until it is returned; the
    // edit is seen through `root` itself.
    support::JSONObject* object = root.object();
    while (true) {
        const auto dot = path.find('.');
        const std::string key(path.substr(0, dot));
        // The last piece names the member to change. For "settings.display.monitor" the loop first
        // steps into "settings", then into "display", and gets here with "monitor".
        if (dot == std::string_view::npos) {
            // Only an absent optional erases. An optional holding JSON null writes that null,
            // which is a different case for a check.
            if (value) object->set(key, *value);
            else object->erase(key);
            return root;
        }
        // Each piece before the last has to name an existing member that is an object, since the
        // result is used at once. Arrays can't be entered here; `edited` does that.
        object = object->find(key)->object();
        path = path.substr(dot + 1);
    }
}

// The value with the member at a dotted path replaced (or removed when `value` is absent);
// a piece that is a number indexes an array.
inline support::JSONValue edited(support::JSONValue root, std::string_view path,
                                 std::optional<support::JSONValue> value) {
    // `at` walks down inside the parameter while `root` keeps the top, so the whole tree can be
    // returned and not just the changed member.
    support::JSONValue* at = &root;
    while (true) {
        const auto dot = path.find('.');
        const std::string piece(path.substr(0, dot));
        std::size_t index = 0;
        // A piece is an index only if the number reaches to its end: "2" is one, while "2a" stops
        // at the "a" and is taken as a member name. A member named with digits alone can't be
        // addressed.
        const bool isIndex =
            std::from_chars(piece.data(), piece.data() + piece.size(), index).ptr == piece.data() + piece.size();
        if (dot == std::string_view::npos) {
            if (isIndex) {
                // Replaces the element in place, so the index has to be inside the array; a path
                // can't append.
                if (value) (*at->array())[index] = *value;
                else at->array()->erase(at->array()->begin() + static_cast<std::ptrdiff_t>(index));
            } else if (value) {
                at->object()->set(piece, *value);
            } else {
                at->object()->erase(piece);
            }
            return root;
        }
        // The step down needs an existing element or member, as the next turn uses the pointer. In
        // "gear.1.model" it goes to the "gear" array, then to element 1, and the last turn changes
        // "model".
        at = isIndex ? &(*at->array())[index] : at->object()->find(piece);
        path = path.substr(dot + 1);
    }
}

// ---- A sound value of every part, made for the gear list of kFullGear ----
// Speaker 0 and display 1 as in the sound setup, then a microphone, a keyboard and a mouse.
inline constexpr std::string_view kFullGear = R"([{"role": "speaker", "model": "Studio Monitor 5"},
  {"role": "display", "model": "Strandvik 27Q"}, {"role": "microphone", "model": "PodMic USB"},
  {"role": "keyboard", "model": "MX Keys S"}, {"role": "mouse", "model": "MX Master 3S"}])";

// Gear 0 is the speaker and gear 2 the microphone of `kFullGear`. Two values sit just inside a
// limit on purpose of the notes below: the +5.5 dB treble band against +6 dB, and the -52 dBFS
// tone against -50 dBFS. Changing either number changes `kSoundAudioNotes`.
inline constexpr std::string_view kSoundAudio = R"({
  "equalizer": {"enabled": true,
    "curve": {"enabled": true, "preampDb": -2, "bands": [{"hz": 100, "gainDb": 3, "q": 0.7, "kind": "lowShelf"},
                                                         {"hz": 3000, "gainDb": -2.5, "q": 1.4, "kind": "peak"}]},
    "speakerCurves": [{"gear": 0, "curve": {"enabled": true, "preampDb": 0,
                                            "bands": [{"hz": 8000, "gainDb": 5.5, "q": 0.7, "kind": "highShelf"}]}}]},
  "effects": {"compressor": {"enabled": true, "thresholdDb": -18, "ratio": 3, "attackMs": 10, "releaseMs": 120, "makeupDb": 2},
              "limiter": {"enabled": true, "ceilingDb": -1, "releaseMs": 50},
              "plugins": [{"name": "Room Verb", "maker": "Acme Audio", "enabled": true}]},
  "keepAwake": [{"gear": 0, "enabled": true, "levelDb": -52, "frequencyHz": 20, "pulseEverySeconds": 300, "burstSeconds": 0.5}],
  "keepInput": {"enabled": true, "gear": [2]}
})";
// The notes the sound audio part draws, in order.
inline const std::vector<std::string> kSoundAudioNotes{
    "Equalizer (Studio Monitor 5): treble +5.5 dB at 8000 Hz is close to the +6 dB limit.",
    "Keep-awake tone for Studio Monitor 5 is -52 dBFS, close to the -50 dBFS limit."};

// Source 2 is the microphone in `kFullGear`. The gain of 6 is exactly at its limit, which still
// passes but draws a note.
inline constexpr std::string_view kSoundMicrophone = R"({
  "enabled": true, "source": 2, "gainDb": 6, "highPass": {"enabled": true, "hz": 80},
  "equalizer": {"enabled": true, "preampDb": 0, "bands": [{"hz": 200, "gainDb": -3, "q": 1, "kind": "peak"}]},
  "gate": {"enabled": true, "thresholdDb": -50, "attackMs": 2, "releaseMs": 150},
  "compressor": {"enabled": false, "thresholdDb": -20, "ratio": 2.5, "attackMs": 5, "releaseMs": 100, "makeupDb": 3},
  "plugins": []
})";
// A vector of strings is filled at run time, so it is `inline const` rather than constexpr; all
// test files that include this header share the one object.
inline const std::vector<std::string> kSoundMicrophoneNotes{"Microphone: gain +6 dB is close to the +6 dB limit."};

inline constexpr std::string_view kSoundWindows = R"({
  "shortcutsEnabled": true, "gapPoints": 8, "cycleHalves": true, "snapByDrag": false,
  "drawer": ["leftHalf", "rightHalf", "maximize"], "disabled": ["center"],
  "shortcuts": [{"action": "leftHalf", "key": 123, "modifiers": ["control", "option"]},
                {"action": "maximize", "key": 36, "modifiers": ["shift", "command"]}]
})";

// The rules spread the variants over one list: key, mouse and logi triggers, the three scope
// modes, and several kinds of tap and hold. The second and fifth rules leave out "hold", and the
// second alone has "layer", "layouts" and "keyboardTypes". Its layer "Nav" is the one the fourth
// rule's tap names, so rename both together.
inline constexpr std::string_view kSoundKeys = R"({
  "enabled": true, "invertMouseWheel": false, "hid": [{"from": "capsLock", "to": "f18"}],
  "rules": [
    {"enabled": true, "trigger": {"type": "key", "code": 57}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "chord", "key": 53, "mods": []}, "hold": {"type": "modifiers", "mods": ["control", "option", "command", "shift"]},
     "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}},
    {"enabled": true, "trigger": {"type": "mouse", "button": 3}, "mods": ["fn"], "anyExtraMods": true,
     "tap": {"type": "command", "id": "window.leftHalf"}, "holdMs": 300,
     "scope": {"mode": "except", "apps": ["com.example.game"]}, "layer": "Nav", "layouts": ["ansi", "iso"], "keyboardTypes": [40]},
    {"enabled": false, "trigger": {"type": "logi", "control": 195}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "sequence", "chords": [{"key": 8, "mods": ["command"]}, {"key": 9, "mods": ["command"]}]},
     "hold": {"type": "media", "key": "playPause"}, "holdMs": 600, "scope": {"mode": "only", "apps": ["com.example.editor"]}},
    {"enabled": true, "trigger": {"type": "key", "code": 122}, "mods": ["shift"], "anyExtraMods": false,
     "tap": {"type": "layer", "name": "Nav"}, "hold": {"type": "mouseButton", "button": 0}, "holdMs": 100,
     "scope": {"mode": "everywhere", "apps": []}},
    {"enabled": true, "trigger": {"type": "key", "code": 105}, "mods": [], "anyExtraMods": false,
     "tap": {"type": "nothing"}, "holdMs": 200, "scope": {"mode": "everywhere", "apps": []}}]
})";

inline constexpr std::string_view kSoundClipboard = R"({
  "enabled": true, "hotkey": {"key": 9, "modifiers": ["command", "shift"]}, "maxItems": 500, "maxAgeDays": 30,
  "captureImages": true, "captureFiles": false, "maxImageMb": 10, "maxTextKb": 512, "autoPaste": true,
  "plainTextByDefault": false,
  "ignoredApps": ["com.1password.1password", "com.1password.1password7", "com.agilebits.onepassword7",
    "com.agilebits.onepassword-osx", "com.bitwarden.desktop", "com.apple.keychainaccess", "com.apple.Passwords",
    "org.keepassxc.keepassxc", "com.dashlane.dashlanephonefinal", "com.lastpass.lastpassmacdesktop",
    "in.sinew.Enpass-Desktop", "com.example.notes"]
})";

// Monitor 1 is the display both in `kSoundSetup` and in `kFullGear`, so this part fits either gear
// list.
inline constexpr std::string_view kSoundDisplay =
    R"({"monitor": 1, "values": {"brightness": 70, "contrast": 60, "color": 2}})";

// The sound setup holding every part, over kFullGear.
inline support::JSONValue fullSetup() {
    // Version, title, line and requirements stay as in the sound setup; gear, parts and settings
    // are replaced below.
    support::JSONValue root = soundSetup();
    root.object()->set("gear", tree(kFullGear));
    // The names here have to match the members set in `settings` below, one for one.
    root.object()->set("parts", tree(R"(["audio", "microphone", "windows", "keys", "clipboard", "display"])"));
    support::JSONObject settings;
    settings.set("audio", tree(kSoundAudio));
    settings.set("microphone", tree(kSoundMicrophone));
    settings.set("windows", tree(kSoundWindows));
    settings.set("keys", tree(kSoundKeys));
    settings.set("clipboard", tree(kSoundClipboard));
    settings.set("display", tree(kSoundDisplay));
    // Replaces the old settings as a whole, display included. It comes last because the object is
    // moved from and has to be filled by then.
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// The notes of the full setup, in order: audio, microphone, then the display's.
inline std::vector<std::string> fullSetupNotes() {
    // Works on a copy, so the shared constant stays as it is for the tests that check the audio
    // part alone.
    std::vector<std::string> out = kSoundAudioNotes;
    out.insert(out.end(), kSoundMicrophoneNotes.begin(), kSoundMicrophoneNotes.end());
    out.push_back("It changes monitor settings.");
    return out;
}
