// The limits checker core: the document-level checks with their messages byte for byte,
// the order and uniqueness of the report, the common operations the part checks use, and
// the same report whatever the process locale.

#include "QuendalKit/SharedSetup/Checker.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"

#include "../TempFolder.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <set>
#include <stdexcept>
#include <unicode/locid.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace quendalkit;
using support::JSONArray;
using support::JSONObject;

namespace {

// Turns a report into one string per finding, in report order: line, limit, message, then T or F
// for the tampered flag. Comparing whole lists therefore checks order, count and wording at once.
std::vector<std::string> checked(const JSONValue& root) { return described(SharedSetupLimits::check(root)); }

// The finding is about the root, whose path is empty, so the string begins with the separator.
const std::string kNotASetup = " | shape | This is not a shared setup: it could not be read. | T";
// A newer or unknown version ends in F: it is refused without being called tampered.
const std::string kNewer =
    "formatVersion | format | This setup was made with a newer Norvane. Update Norvane to open it. | F";
const std::string kUnknown = "formatVersion | format | This setup is in a format Norvane does not know. | F";
// Shared ending of the privacy messages for gear models and the typing language name. Plugin names
// have an ending of their own, so their expected text is written out in full.
const std::string kPrivacy =
    ". Shared setups carry model names only: no addresses, paths, serial numbers or names of people.";

// An empty expected list means that the setup raises no finding. The entries must stand in the
// report's sorted order, not in the order in which the checks run.
struct Case {
    std::string name;
    JSONValue root;
    std::vector<std::string> expected;
};

// EXPECT rather than ASSERT lets the remaining cases run after one fails, and the case name tells
// which one it was.
void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(checked(c.root), c.expected) << c.name;
}

// Both helpers make one edit to the sound setup, so a finding in the result comes from that edit
// alone. without removes the key altogether, which is reported differently from a key holding
// null.
JSONValue with(std::string_view path, JSONValue value) { return soundSetupWith(path, std::move(value)); }
JSONValue without(std::string_view path) { return soundSetupWith(path, std::nullopt); }

} // namespace

TEST(SharedSetupLimits, TheSoundSetupPasses) {
    auto report = SharedSetupLimits::check(soundSetup());
    EXPECT_EQ(described(report), std::vector<std::string>{});
    // The checker takes either a raw tree or a document already read. Both must give the same
    // report, or a setup could pass on one route and be refused on the other.
    auto setup = SharedSetup::fromJSON(soundSetup());
    ASSERT_TRUE(setup);
    EXPECT_EQ(SharedSetupLimits::check(*setup), report);
}

TEST(SharedSetupLimits, RootAndFormat) {
    // Without a version the check stops after comparing the top-level keys. The title of 100
    // characters goes unreported, and so does the display's monitor, although the gear it points
    // at is gone.
    JSONValue noVersion = without("formatVersion");
    noVersion.object()->set("title", JSONValue(repeated("x", 100))); // not looked at any more
    noVersion.object()->erase("gear");
    // A title that is a number would be a shape finding in version 1. Here it must stay silent,
    // because the rules of a newer format are not known and only the version may be reported.
    JSONValue newerAndBroken = with("formatVersion", JSONValue(2));
    newerAndBroken.object()->set("title", JSONValue(5));
    // A number above 1 counts as newer, even 1.5; zero, negatives, text and null count as unknown.
    // The large case is 2^53 + 1, which a double cannot hold, so it must be judged without passing
    // for a broken number. 1.0 is accepted as 1.
    runCases({
        {"an array", tree("[]"), {kNotASetup}},
        {"a string", tree(R"("setup")"), {kNotASetup}},
        {"null", JSONValue(nullptr), {kNotASetup}},
        {"version 2, nothing else looked at", newerAndBroken, {kNewer}},
        {"version 1.5", with("formatVersion", JSONValue(1.5)), {kNewer}},
        {"version 2^53 held exactly", with("formatVersion", tree("9007199254740993")), {kNewer}},
        {"version \"1\"", with("formatVersion", JSONValue("1")), {kUnknown}},
        {"version 0", with("formatVersion", JSONValue(0)), {kUnknown}},
        {"version -1", with("formatVersion", JSONValue(-1)), {kUnknown}},
        {"version null", with("formatVersion", JSONValue(nullptr)), {kUnknown}},
        {"version 1.0 is 1", with("formatVersion", JSONValue(1.0)), {}},
        {"no version: only the keys are checked",
         noVersion,
         {"formatVersion | shape | The setup is missing “formatVersion”. | T",
          "gear | shape | The setup is missing “gear”. | T"}},
        {"a stray key",
         with("note", JSONValue("hi")),
         {"note | shape | The setup has a field called “note”, which Norvane does not write, so it is not "
          "allowed. | T"}},
    });
}

TEST(SharedSetupLimits, TitleAndDescription) {
    // Length is counted in UTF-16 units, not in bytes or visible characters. This emoji takes two
    // units, so 30 of them just fit in the 60 allowed and 31 make 62.
    const std::string emoji = "🎧";
    // Length and control characters are checked independently, so 35 + 1 + 34 = 70 units with a
    // line break inside raise both findings. Title and description are free text: web addresses,
    // names and paths pass here, though the same text is refused in a gear model.
    runCases({
        {"60 units", with("title", JSONValue(repeated("a", 60))), {}},
        {"61 units",
         with("title", JSONValue(repeated("a", 61))),
         {"title | text-length | The title must be 1 to 60 characters (it has 61). | F"}},
        {"30 emoji are 60 units", with("title", JSONValue(repeated(emoji, 30))), {}},
        {"31 emoji are 62 units",
         with("title", JSONValue(repeated(emoji, 31))),
         {"title | text-length | The title must be 1 to 60 characters (it has 62). | F"}},
        {"empty",
         with("title", JSONValue("")),
         {"title | text-length | The title must be 1 to 60 characters (it has 0). | F"}},
        {"a tab",
         with("title", JSONValue("Desk\tNight")),
         {"title | text-length | The title cannot hold line breaks or control characters. | F"}},
        {"DEL",
         with("title", JSONValue("Desk\x7F")),
         {"title | text-length | The title cannot hold line breaks or control characters. | F"}},
        {"a web address is fine in a title", with("title", JSONValue("See https://example.com/desk")), {}},
        {"70 units and a line break",
         with("title", JSONValue(repeated("a", 35) + "\n" + repeated("b", 34))),
         {"title | text-length | The title cannot hold line breaks or control characters. | F",
          "title | text-length | The title must be 1 to 60 characters (it has 70). | F"}},
        {"title not text", with("title", JSONValue(60)), {"title | shape | The title must be text. | T"}},
        {"161 units of description",
         with("line", JSONValue(repeated("d", 161))),
         {"line | text-length | The description must be 1 to 160 characters (it has 161). | F"}},
        {"a description may name a person", with("line", JSONValue("Ann’s studio, /Users/ann")), {}},
    });
}

TEST(SharedSetupLimits, Parts) {
    // Sound part values over the gear they refer to, so that only the list of parts is at fault.
    auto settingsOf = [](JSONValue root, std::string_view settings) {
        // The root is taken by value, so the edits stay on this copy. Settings and gear are
        // replaced together because the parts point into the gear list by index.
        root.object()->set("settings", tree(settings));
        root.object()->set("gear", tree(kFullGear));
        return root;
    };
    // The monitor is an index counted from 0, so 1 means the second gear item. That item must be a
    // display in kFullGear, or the cases using this text would gain a gear-ref finding.
    const std::string display = R"("display": {"monitor": 1, "values": {"brightness": 70}})";
    const std::string audio = R"("audio": )" + std::string(kSoundAudio);
    const std::string microphone = R"("microphone": )" + std::string(kSoundMicrophone);
    // Holds settings for all six parts, so that the case with seven entries is at fault only for
    // its length and its repeated name.
    const std::string allSix = "{" + audio + ", " + microphone + R"(, "windows": )" + std::string(kSoundWindows) +
                               R"(, "keys": )" + std::string(kSoundKeys) + R"(, "clipboard": )" +
                               std::string(kSoundClipboard) + ", " + display + "}";
    // The list of parts and the keys of the settings must name the same parts, and a mismatch is
    // reported in either direction. That is why emptying the list also reports settings.display.
    // Too long a list is still walked: with seven entries both the count and the repeat at
    // parts[6] appear. Missing settings give two findings, one from the key check and one from the
    // settings check, while a list in their place gives just the second.
    runCases({
        {"listed twice",
         with("parts", tree(R"(["display", "display"])")),
         {"parts[1] | shape | The list of parts lists “display” twice. | T"}},
        {"out of order",
         settingsOf(with("parts", tree(R"(["microphone", "audio"])")), "{" + audio + ", " + microphone + "}"),
         {"parts | shape | The parts are not listed in the order Norvane writes them. | T"}},
        {"a capital",
         with("parts", tree(R"(["Audio", "display"])")),
         {"parts[0] | shape | The list of parts has an entry Norvane does not write. | T"}},
        {"a number",
         with("parts", tree(R"([3, "display"])")),
         {"parts[0] | shape | The list of parts has an entry Norvane does not write. | T"}},
        {"empty",
         with("parts", tree("[]")),
         {"parts | shape | A setup must hold at least one part. | T",
          "settings.display | shape | The settings hold “display”, which the list of parts does not name. | T"}},
        {"not a list",
         with("parts", JSONValue("display")),
         {"parts | shape | The list of parts must be a list. | T",
          "settings.display | shape | The settings hold “display”, which the list of parts does not name. | T"}},
        {"seven entries, each still walked",
         settingsOf(
             with("parts", tree(R"(["audio", "microphone", "windows", "keys", "clipboard", "display", "display"])")),
             allSix),
         {"parts | range | The list of parts has 7 items; the most Norvane writes is 6. | T",
          "parts[6] | shape | The list of parts lists “display” twice. | T"}},
        {"named without settings",
         with("parts", tree(R"(["audio", "display"])")),
         {"settings.audio | shape | The list of parts names “audio”, but its settings are missing. | T"}},
        {"settings not named",
         settingsOf(soundSetup(), "{" + audio + ", " + display + "}"),
         {"settings.audio | shape | The settings hold “audio”, which the list of parts does not name. | T"}},
        {"a part nobody knows",
         settingsOf(soundSetup(), R"({"lights": {}, )" + display + "}"),
         {"settings.lights | shape | “lights” is not a part Norvane knows, so it is not allowed. A newer format "
          "needs a newer version number. | T"}},
        {"settings missing",
         without("settings"),
         {"settings | shape | The settings are missing or not in the form Norvane writes. | T",
          "settings | shape | The setup is missing “settings”. | T"}},
        {"settings a list",
         with("settings", tree("[]")),
         {"settings | shape | The settings are missing or not in the form Norvane writes. | T"}},
    });
}

TEST(SharedSetupLimits, Gear) {
    auto gear = [](std::string_view items) { return with("gear", tree(items)); };
    // In the two-item lists below the display stands second, because the sound setup's monitor is
    // index 1. Putting it first would add a gear-ref finding to the expected reports.
    const std::string display = R"({"role": "display", "model": "Strandvik 27Q"})";
    // Twelve items are needed to get a two-digit index. Findings sort by path as text, so gear[10]
    // comes before gear[2], while the messages count from 1 and speak of items 11 and 3.
    JSONArray twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(tree(R"({"role": "display", "model": "Plain"})"));
    twelve[2] = tree(R"({"role": "display", "model": "Serial 2"})");
    twelve[10] = tree(R"({"role": "display", "model": "Serial 10"})");
    // One more than the 20 allowed. The items themselves are sound, so the length is the only
    // finding.
    JSONArray many(21, tree(display));
    // A role is 1 to 30 lowercase letters, matched to the very end, so a trailing line feed is
    // refused as well. A badly formed role is not called tampering, but one that is not text is.
    // When gear is not a list it counts as having no items, so monitor index 1 is reported as gear
    // number 2 out of 0.
    runCases({
        {"a hyphen in a role",
         gear(R"([{"role": "speaker-left", "model": "M"}, )" + display + "]"),
         {"gear[0].role | gear-role | Gear item 1 has a role that is not a short lowercase word (up to 30 letters). | "
          "F"}},
        {"31 letters",
         gear(R"([{"role": ")" + repeated("s", 31) + R"(", "model": "M"}, )" + display + "]"),
         {"gear[0].role | gear-role | Gear item 1 has a role that is not a short lowercase word (up to 30 letters). | "
          "F"}},
        {"30 letters", gear(R"([{"role": ")" + repeated("s", 30) + R"(", "model": "M"}, )" + display + "]"), {}},
        {"a capital",
         gear(R"([{"role": "Speaker", "model": "M"}, )" + display + "]"),
         {"gear[0].role | gear-role | Gear item 1 has a role that is not a short lowercase word (up to 30 letters). | "
          "F"}},
        {"a role ending in a line feed",
         gear(R"([{"role": "speaker\n", "model": "M"}, )" + display + "]"),
         {"gear[0].role | gear-role | Gear item 1 has a role that is not a short lowercase word (up to 30 letters). | "
          "F"}},
        {"a role that is not text",
         gear(R"([{"role": 5, "model": "M"}, )" + display + "]"),
         {"gear[0].role | shape | Gear item 1 has a role that is not text. | T"}},
        {"an item that is not an object",
         gear("[5, " + display + "]"),
         {"gear[0] | shape | Gear item 1 is missing or is not in the form Norvane writes. | T"}},
        {"missing model and a stray serial",
         gear(R"([{"role": "speaker", "serial": "X"}, )" + display + "]"),
         {"gear[0].model | shape | Gear item 1 is missing “model”. | T",
          "gear[0].serial | shape | Gear item 1 has a field called “serial”, which Norvane does not write, so it is "
          "not allowed. | T"}},
        {"an owner's name in a model",
         gear(R"([{"role": "speaker", "model": "Ann’s speakers"}, )" + display + "]"),
         {"gear[0].model | no-personal-text | The model of gear item 1 holds a person’s name" + kPrivacy + " | F"}},
        {"an empty model",
         gear(R"([{"role": "speaker", "model": ""}, )" + display + "]"),
         {"gear[0].model | text-length | The model of gear item 1 must be 1 to 80 characters (it has 0). | F"}},
        {"21 items",
         with("gear", JSONValue(many)),
         {"gear | range | The gear list has 21 items; the most Norvane writes is 20. | T"}},
        {"not a list, so every reference is out of range",
         with("gear", tree("{}")),
         {"gear | shape | The gear list must be a list. | T",
          "settings.display.monitor | gear-ref | The monitor points at gear number 2, but the setup lists 0. | T"}},
        {"gear[10] sorts before gear[2]",
         with("gear", JSONValue(twelve)),
         {"gear[10].model | no-personal-text | The model of gear item 11 holds a serial number" + kPrivacy + " | F",
          "gear[2].model | no-personal-text | The model of gear item 3 holds a serial number" + kPrivacy + " | F"}},
    });
}

TEST(SharedSetupLimits, Requirements) {
    const std::string macOS =
        "requirements.minMacOS | shape | The macOS version must look like 14 or 14.2, or be empty. | T";
    // Plugin names are checked for paths but not for owners or serial numbers: “Studio’s Verb
    // 12345678” raises nothing, while “~/Verbs/Room” does. In the list of eleven permissions the
    // first five are known and the six others are each reported, with [10] sorting before [5].
    // Entries beyond the limit are still looked at.
    std::vector<Case> cases{
        {"missing",
         without("requirements"),
         {"requirements | shape | The requirements is missing or is not in the form Norvane writes. | T",
          "requirements | shape | The setup is missing “requirements”. | T"}},
        {"a stray key and a missing list",
         with("requirements", tree(R"({"plugins": [], "minMacOS": null, "extra": 1})")),
         {"requirements.extra | shape | The requirements has a field called “extra”, which Norvane does not write, "
          "so it is not allowed. | T",
          "requirements.permissions | shape | The requirements is missing “permissions”. | T"}},
        {"camera twice",
         with("requirements.permissions", tree(R"(["camera", "camera"])")),
         {"requirements.permissions[1] | shape | The permission list lists “camera” twice. | T"}},
        {"paste is not shared",
         with("requirements.permissions", tree(R"(["paste", 3])")),
         {"requirements.permissions[0] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[1] | shape | The permission list has an entry Norvane does not write. | T"}},
        {"eleven permissions",
         with("requirements.permissions", tree(R"(["camera", "microphone", "accessibility", "inputMonitoring",
               "systemAudio", "x", "x", "x", "x", "x", "x"])")),
         {"requirements.permissions | range | The permission list has 11 items; the most Norvane writes is 10. | T",
          "requirements.permissions[10] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[5] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[6] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[7] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[8] | shape | The permission list has an entry Norvane does not write. | T",
          "requirements.permissions[9] | shape | The permission list has an entry Norvane does not write. | T"}},
        {"plugin names",
         with("requirements.plugins",
              tree(R"(["", ")" + repeated("p", 41) + R"(", 5, "~/Verbs/Room", "Studio’s Verb 12345678"])")),
         {"requirements.plugins[0] | text-length | A plugin name must be 1 to 40 characters. | F",
          "requirements.plugins[1] | text-length | A plugin name must be 1 to 40 characters. | F",
          "requirements.plugins[2] | shape | A plugin name must be text. | T",
          "requirements.plugins[3] | no-personal-text | A plugin name holds a file path. Plugins are named, never "
          "included. | F"}},
        {"21 plugins",
         with("requirements.plugins", JSONValue::strings(std::vector<std::string>(21, "Verb"))),
         {"requirements.plugins | range | The plugin list has 21 items; the most Norvane writes is 20. | T"}},
        {"plugins not a list",
         with("requirements.plugins", JSONValue("Verb")),
         {"requirements.plugins | shape | The plugin list must be a list. | T"}},
    };
    // A version is one or two digits, optionally followed by a dot and one or two more. Only the
    // form is checked, so 9.12 passes; there is no lowest version.
    for (auto good : {"14", "14.2", "9.12"})
        cases.push_back({good, with("requirements.minMacOS", JSONValue(good)), {}});
    // An absent minimum is written as null. The empty string is among the refused values below,
    // although the message speaks of an empty version.
    cases.push_back({"null", with("requirements.minMacOS", JSONValue(nullptr)), {}});
    // The whole text must match, so a trailing line feed is refused. The last entry is 14 in
    // Arabic-Indic digits: only ASCII digits count here, unlike in the search for serial numbers.
    for (auto bad : {"14.2.1", "", "14.", ".2", "123", "14.123", "1a", "14.2\n", "\u0661\u0664"})
        cases.push_back({std::string("minMacOS ") + bad, with("requirements.minMacOS", JSONValue(bad)), {macOS}});
    // The number 14 and the value false are refused with the same message as badly written text,
    // so a value of the wrong type has no finding of its own here.
    cases.push_back({"minMacOS 14", with("requirements.minMacOS", JSONValue(14)), {macOS}});
    cases.push_back({"minMacOS false", with("requirements.minMacOS", JSONValue(false)), {macOS}});
    runCases(cases);
}

TEST(SharedSetupLimits, TypingLanguage) {
    // A bad id ends the check of the typing language. Several cases below pair a bad id with an
    // empty name, and this message must still be the only one.
    const std::string invalid = "typingLanguage.id | shape | The typing language has an invalid input source ID. | T";
    auto language = [](std::string id, JSONValue name) {
        JSONObject o;
        o.set("id", JSONValue(std::move(id)));
        o.set("name", std::move(name));
        return with("typingLanguage", JSONValue(std::move(o)));
    };
    // The id is limited to 200 characters, tested with 1 + 199 and 1 + 200. The name is searched
    // with the serials option off, which lets an owner's name pass but still catches a web
    // address. A missing id gives two findings, one for the invalid value and one for the missing
    // key.
    runCases({
        {"a reverse-dotted id and a short name", language("com.apple.keylayout.German", JSONValue("German")), {}},
        {"200 characters", language("a" + repeated("b", 199), JSONValue("Long")), {}},
        {"201 characters, name not looked at", language("a" + repeated("b", 200), JSONValue("")), {invalid}},
        {"starting with a dot", language(".apple.keylayout", JSONValue("")), {invalid}},
        {"ending in a line feed", language("com.apple.keylayout.US\n", JSONValue("US")), {invalid}},
        {"a space inside", language("com.apple.key layout", JSONValue("US")), {invalid}},
        {"a name with an owner is fine (serials off)", language("com.apple.keylayout.US", JSONValue("Ann’s US")), {}},
        {"a name holding an address",
         language("com.apple.keylayout.US", JSONValue("www.layouts.example")),
         {"typingLanguage.name | no-personal-text | Typing language name holds a web address" + kPrivacy + " | F"}},
        {"an empty name",
         language("com.apple.keylayout.US", JSONValue("")),
         {"typingLanguage.name | text-length | Typing language name must be 1 to 100 characters (it has 0). | F"}},
        {"a one-letter id", language("x", JSONValue("X")), {}},
        {"an id that is a number", with("typingLanguage", tree(R"({"id": 5, "name": ""})")), {invalid}},
        {"not an object",
         with("typingLanguage", JSONValue(5)),
         {"typingLanguage | shape | Typing language is missing or is not in the form Norvane writes. | T"}},
        {"no id",
         with("typingLanguage", tree(R"({"name": "US"})")),
         {invalid, "typingLanguage.id | shape | Typing language is missing “id”. | T"}},
    });
}

TEST(SharedSetupLimits, Size) {
    // Padding under a key of its own: only the size finding matters here.
    auto padded = [](std::size_t total) {
        JSONValue root = soundSetup();
        // The key goes in with an empty value first, so that base already counts the key, its
        // quotes and the comma. What remains to reach total is then exactly the length of the
        // padding.
        root.object()->find("settings")->object()->set("lights", JSONValue(""));
        const std::size_t base = support::json::encoded(root, false).size();
        // Each slash must take one byte in the encoded text; the expectation below fails if the
        // encoder starts to escape it. The total must not be smaller than base, since the unsigned
        // subtraction would wrap around.
        root.object()->find("settings")->object()->set("lights", JSONValue(repeated("/", total - base)));
        EXPECT_EQ(support::json::encoded(root, false).size(), total);
        return root;
    };
    // The padding key is no known part, so it raises a shape finding of its own. Keeping only the
    // size lines leaves that one out of the comparison.
    auto sizeFindings = [](const JSONValue& root) {
        std::vector<std::string> out;
        for (const auto& line : checked(root))
            if (line.find(" | size | ") != std::string::npos) out.push_back(line);
        return out;
    };
    // The limit is 64 × 1024 = 65536 bytes, and that size itself is allowed.
    EXPECT_EQ(sizeFindings(padded(65536)), std::vector<std::string>{});
    // One byte more is refused, yet the message still says 64 KB, because 65537 / 1024 is shown as
    // a whole number.
    EXPECT_EQ(sizeFindings(padded(65537)),
              std::vector<std::string>{" | size | This setup is 64 KB. The most a shared setup can be is 64 KB. | F"});
    // 66560 + 1024 = 67584 bytes, which is exactly 66 × 1024.
    EXPECT_EQ(sizeFindings(padded(66560 + 1024)),
              std::vector<std::string>{" | size | This setup is 66 KB. The most a shared setup can be is 64 KB. | F"});
}

TEST(SharedSetupLimits, EqualFindingsAppearOnceAndSortStably) {
    Checker checker;
    checker.record("b", "shape", "Second.", true);
    // Recorded second but expected first: the report is sorted by line, not by the order of
    // recording.
    checker.record("a", "range", "First.", true);
    checker.record("b", "shape", "Second.", true);  // the same finding again
    checker.record("b", "shape", "Second.", false); // differs in the flag: kept, after the first
    // Notes are not merged the way findings are, so the same note given twice appears twice in
    // unusual.
    checker.note("Note.");
    checker.note("Note.");
    // report() is called on a moved checker, so it comes last; recording more after it is not part
    // of how these tests use a checker.
    auto report = std::move(checker).report();
    EXPECT_EQ(described(report), (std::vector<std::string>{"a | range | First. | T", "b | shape | Second. | T",
                                                           "b | shape | Second. | F"}));
    EXPECT_EQ(report.unusual, (std::vector<std::string>{"Note.", "Note."}));
}

TEST(SharedSetupLimits, ManyFindingsStayDistinctAndOrdered) {
    // A gear list of 33,000 numbers: every item is its own finding.
    JSONArray numbers(33000, JSONValue(0));
    auto report = SharedSetupLimits::check(with("gear", JSONValue(numbers)));
    // The size, the list's length, one per item, and the display's monitor pointing at an item
    // that is no display.
    ASSERT_EQ(report.violations.size(), 33003u);
    // The order is by path as text: “settings” follows “gear”, so the monitor's finding is last
    // although the list before it is so long.
    EXPECT_EQ(report.violations.back().line, "settings.display.monitor");
    // The size finding has an empty path, which sorts before any other.
    EXPECT_EQ(report.violations[0].limit, "size");
    EXPECT_EQ(report.violations[1].line, "gear");
    EXPECT_EQ(report.violations[2].line, "gear[0]");
    // After gear[0] comes gear[10000], not gear[1]. The two differ at the character after the 1,
    // and the digit 0 sorts before the closing bracket.
    EXPECT_EQ(report.violations[3].line, "gear[10000]"); // lines sort as text
    EXPECT_EQ(report.violations[3].message, "Gear item 10001 is missing or is not in the form Norvane writes.");
    // The comparison looks at the line alone, so findings that share a path may stand in either
    // order here.
    EXPECT_TRUE(std::is_sorted(report.violations.begin(), report.violations.end(),
                               [](const auto& a, const auto& b) { return a.line < b.line; }));
}

TEST(SharedSetupLimits, GearIndex) {
    Checker checker;
    // run fills the list of gear that gearIndex looks things up in, so it has to come first.
    checker.run(tree(R"({"formatVersion": 1, "title": "T", "line": "L", "parts": ["display"],
        "settings": {"display": {"monitor": 1, "values": {"brightness": 70}}},
        "requirements": {"plugins": [], "minMacOS": null, "permissions": []},
        "gear": [{"role": "speaker", "model": "A"}, {"role": "display", "model": "B"}, {"role": "Speaker", "model": "C"}]})"));
    // The item with the bad role “Speaker” is kept as it stands. Dropping it would shift the
    // indices of later items, and references would point at the wrong piece.
    EXPECT_EQ(checker.gearRoles(), (std::vector<std::string>{"speaker", "display", "Speaker"}));
    EXPECT_EQ(checker.gearModels(), (std::vector<std::string>{"A", "B", "C"}));
    // A whole number held as a double is a valid index, so 0.0 gives 0 and no finding.
    EXPECT_EQ(checker.gearIndex(JSONValue(0.0), "x.a", "speaker", "The curve"), 0);
    // A value that is not a whole number is a shape finding, while a whole number outside the list
    // is a gear-ref finding. Both return nothing, so a caller cannot index with them. The gear-ref
    // messages add 1: index -1 reads as gear number 0 and index 3 as gear number 4.
    EXPECT_EQ(checker.gearIndex(JSONValue(1.5), "x.b", "speaker", "The curve"), std::nullopt);
    EXPECT_EQ(checker.gearIndex(JSONValue("0"), "x.c", "speaker", "The curve"), std::nullopt);
    EXPECT_EQ(checker.gearIndex(JSONValue(-1), "x.d", "speaker", "The curve"), std::nullopt);
    EXPECT_EQ(checker.gearIndex(JSONValue(3), "x.e", "speaker", "The curve"), std::nullopt);
    // The wrong kind of gear is recorded, but the index is still returned, because the item exists
    // and a caller can go on checking against it.
    EXPECT_EQ(checker.gearIndex(JSONValue(1), "x.f", "speaker", "The curve"), 1);
    EXPECT_EQ(checker.gearIndex(JSONValue(2), "x.g", "speaker", "The curve"), 2); // "Speaker" is not "speaker"
    EXPECT_EQ(described(std::move(checker).report()),
              (std::vector<std::string>{
                  "gear[2].role | gear-role | Gear item 3 has a role that is not a short lowercase word (up to 30 "
                  "letters). | F",
                  "x.b | shape | The curve does not point at a piece of gear. | T",
                  "x.c | shape | The curve does not point at a piece of gear. | T",
                  "x.d | gear-ref | The curve points at gear number 0, but the setup lists 3. | T",
                  "x.e | gear-ref | The curve points at gear number 4, but the setup lists 3. | T",
                  "x.f | gear-ref | The curve points at a display where a speaker is expected. | T",
                  "x.g | gear-ref | The curve points at a Speaker where a speaker is expected. | T",
              }));
}

TEST(SharedSetupLimits, NumbersFlagsAndLists) {
    Checker checker;
    // One key for each outcome. The object must outlive the reference taken from it below, which
    // the checker calls read through.
    const JSONValue object = tree(R"({"hz": 22000.5, "q": 0.05, "whole": 2.5, "big": 1e300, "text": "7", "neg": -0.0,
        "on": true, "off": "no", "items": [1, 2, 3], "one": 1, "nan": null})");
    const auto& o = *object.object();
    const SharedSetupTable::Span hz = SharedSetupTable::bandHz;
    // A number out of range is recorded and still returned, so nullopt means that there is no
    // usable number, not that a finding was made.
    EXPECT_EQ(checker.number(o, "hz", "band", hz, "The frequency", "Hz", false), 22000.5);
    EXPECT_EQ(checker.number(o, "q", "band", SharedSetupTable::bandQ, "The Q", "", false), 0.05);
    // 2.5 also lies outside 10 to 22000, but only the whole-number finding is expected: that check
    // comes first and ends the matter.
    EXPECT_EQ(checker.number(o, "whole", "band", hz, "The count", "", true), std::nullopt);
    EXPECT_EQ(checker.number(o, "text", "band", hz, "The text", "", false), std::nullopt);
    EXPECT_EQ(checker.number(o, "nan", "band", hz, "The null", "", false), std::nullopt);
    // Negative zero compares equal to 0.0, and the message must show it as 0 without a sign.
    EXPECT_EQ(checker.number(o, "neg", "band", SharedSetupTable::Span(1, 4), "The colour", "", true), 0.0);
    EXPECT_EQ(checker.number(o, "big", "band", hz, "The big", "Hz", false), 1e300);
    // An absent key returns nothing and records nothing; no band.absent line is expected below.
    // Missing keys are reported by the check of an object's keys, so a finding here would tell the
    // same thing twice.
    EXPECT_EQ(checker.number(o, "absent", "band", hz, "The absent", "", false), std::nullopt);
    EXPECT_EQ(checker.flag(o, "on", "sw", "The switch"), true);
    // Text such as “no” is not taken for a flag. As with numbers, the wrong type is recorded and
    // an absent key stays silent.
    EXPECT_EQ(checker.flag(o, "off", "sw", "The switch"), std::nullopt);
    EXPECT_EQ(checker.flag(o, "absent", "sw", "The switch"), std::nullopt);
    // list is called twice on the same key, and the report below still shows one finding, because
    // equal findings are merged. A list over its limit is returned whole, so its items can still
    // be checked.
    ASSERT_TRUE(checker.list(o, "items", "", 2, "The items"));
    EXPECT_EQ(checker.list(o, "items", "", 2, "The items")->size(), 3u);
    // A value that is not a list gives a null pointer, which a caller has to test before walking
    // it.
    EXPECT_EQ(checker.list(o, "one", "", 2, "The one"), nullptr);
    auto report = std::move(checker).report();
    // The text for 1e300 is taken from Checker::num rather than spelled out; this test is about
    // the wording around the number.
    std::string huge = "The big is " + Checker::num(1e300) +
                       " Hz, outside the 10 to 22000 that Norvane itself allows. "
                       "The setup was changed outside the app.";
    EXPECT_EQ(
        described(report),
        (std::vector<std::string>{
            "band.big | range | " + huge + " | T",
            "band.hz | range | The frequency is 22000.5 Hz, outside the 10 to 22000 that Norvane itself allows. The "
            "setup was changed outside the app. | T",
            "band.nan | shape | The null is not a number. | T",
            "band.neg | range | The colour is 0, outside the 1 to 4 that Norvane itself allows. The setup was "
            "changed outside the app. | T",
            "band.q | range | The Q is 0.05, outside the 0.1 to 10 that Norvane itself allows. The setup was "
            "changed outside the app. | T",
            "band.text | shape | The text is not a number. | T",
            "band.whole | shape | The count must be a whole number (it is 2.5). | T",
            "items | range | The items has 3 items; the most Norvane writes is 2. | T",
            "one | shape | The one must be a list. | T",
            "sw.off | shape | The switch must be on or off. | T",
        }));
}

TEST(SharedSetupLimits, NumberText) {
    // Numbers are shown with at most two decimals, without trailing zeros and without an exponent.
    // 0.125 is held exactly in binary, so it is a true tie and rounds to the even digit, giving
    // 0.12, while 1.999 rounds up to 2. Negative zero loses its sign, but -0.001 rounds to -0 and
    // keeps it.
    const std::pair<double, std::string_view> cases[] = {
        {22000, "22000"},
        {-12, "-12"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.05, "0.05"},
        {22000.5, "22000.5"},
        {1e12, "1000000000000"},
        {6.01, "6.01"},
        {-54.5, "-54.5"},
        {0.125, "0.12"},
        {1.999, "2"},
        {999999999999.0, "999999999999"},
        {1e15 + 2, "1000000000000002"},
        {-0.001, "-0"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(Checker::num(x), text) << x;
    // With an empty parent there is no leading dot, so top-level paths read “title” and not
    // “.title”.
    EXPECT_EQ(Checker::join("", "title"), "title");
    EXPECT_EQ(Checker::join("settings.audio", "eq"), "settings.audio.eq");
    // Paths keep the index counted from 0, unlike the messages, which add 1 for the reader.
    EXPECT_EQ(Checker::item("gear", 10), "gear[10]");
}

TEST(SharedSetupLimits, LooksPrivate) {
    struct Case {
        std::string_view text;
        // The two answers belong to looksPrivate with its second argument true and false. With
        // false, names of people, device identifiers and serial numbers are let through, and only
        // web addresses and file paths are found.
        std::optional<std::string_view> withSerials, withoutSerials;
    };
    const std::optional<std::string_view> none;
    // By length, a piece counts as a serial number from 8 characters with at least 6 numbers:
    // AB123456 is one, AB12345C has only 5 numbers, and 1234567 has only 7 characters. The words
    // SERIAL and S/N are enough by themselves. Numbers in other scripts count too. Web address
    // prefixes match in either case, but folder names do not, and “Verb/tmp” shows that a slash
    // alone makes no path.
    const Case cases[] = {
        {"the studio’s speakers", "a person’s name", none},
        {"Ann's\tmic", "a person’s name", none},
        {"Anns mic", none, none},
        {"Ann’S mic", none, none}, // an upper-case S is no possessive
        {"AA:BB", "an identifier of a device", none},
        {"Desk 3F2504E0-4F89-11D3-9A0C-0305E82C3301", "an identifier of a device", none},
        {"XY 12345678", "a serial number", none},
        {"XY 1234567", none, none},  // a piece of 7 characters
        {"XY AB12345C", none, none}, // 8 characters, only 5 numbers
        {"XY AB123456", "a serial number", none},
        {"XY \u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", "a serial number", none}, // Arabic-Indic digits
        {"XY 一二三四五六七八", "a serial number", none},                                 // ideographs one to eight
        {"SERIAL 5", "a serial number", none},
        {"S/N 5", "a serial number", none},
        {"Studio Monitor", none, none},
        {"MX Keys S", none, none},
        {"https://example.com", "a web address", "a web address"},
        {"WWW.EXAMPLE.COM", "a web address", "a web address"},
        {"MAILTO:ann", "a web address", "a web address"},
        {"~/Music", "a file path", "a file path"},
        {"/dev/null", "a file path", "a file path"},
        {"C:\\Plugins", "a file path", "a file path"},
        {"Disk /Volumes/Studio/", "a file path", "a file path"},
        {"Disk /volumes/Studio/", none, none}, // folder names are case-exact
        {"Verb/tmp", none, none},
    };
    // Both modes run on every text, so a change meant for one of them cannot alter the other
    // unnoticed.
    for (const auto& c : cases) {
        EXPECT_EQ(Checker::looksPrivate(c.text, true), c.withSerials) << c.text;
        EXPECT_EQ(Checker::looksPrivate(c.text, false), c.withoutSerials) << c.text;
    }
}

TEST(SharedSetupLimits, EveryLimitWrittenIsARuleName) {
    // Broken setups that raise every finding of the document-level checks.
    const JSONValue roots[] = {
        tree("[]"),
        with("formatVersion", JSONValue(3)),
        with("title", JSONValue(repeated("\n", 61))),
        with("gear", tree(R"([{"role": "A-b", "model": "Ann’s 123456789"}, 5, {"role": 1}])")),
        with("requirements",
             tree(R"({"plugins": ["", 1, "/x"], "minMacOS": 1, "permissions": [1, "camera", "camera"]})")),
        with("typingLanguage", tree(R"({"id": ".", "name": 1, "x": 1})")),
        with("parts", tree(R"(["display", "audio", "x", "display", 1, 2, 3])")),
        with("settings", tree(R"({"lights": ")" + repeated("x", 70000) + R"("})")),
    };
    // A set, because the broken setups raise the same rules many times and only the distinct names
    // matter.
    std::set<std::string> seen;
    for (const auto& root : roots)
        for (const auto& v : SharedSetupLimits::check(root).violations) seen.insert(v.limit);
    // And the gear references the part checks make.
    Checker checker;
    // The run on the sound setup adds nothing itself; it gives the checker a gear list, so that
    // index 5 lies beyond its end and yields gear-ref.
    checker.run(soundSetup());
    checker.gearIndex(JSONValue(5), "x", "display", "The monitor");
    for (const auto& v : std::move(checker).report().violations) seen.insert(v.limit);
    // Compared for equality, so the test fails both when a rule is no longer raised by these
    // setups and when a new one appears. Rules that belong to single parts, such as keys-no-run,
    // are not expected here.
    EXPECT_EQ(seen, (std::set<std::string>{"format", "gear-ref", "gear-role", "no-personal-text", "range", "shape",
                                           "size", "text-length"}));
    // The limit is a plain string in the checker, so a misspelt name would compile. Looking it up
    // in the table of rule names catches that.
    for (const auto& limit : seen) {
        EXPECT_NE(std::find(SharedSetupTable::ruleNames.begin(), SharedSetupTable::ruleNames.end(), limit),
                  SharedSetupTable::ruleNames.end())
            << limit;
    }
}

// ---- The same report under every process locale ----

namespace {

// Sets the C library's locale (LC_NUMERIC too, as Qt does from the environment), the C++
// global locale and ICU's default. Locales that are not installed are built once, with
// localedef, into a folder of their own; without localedef the test is skipped.
bool useLocale(const std::string& name) {
    // The C library remembers a locale it failed to find under a search path, so the locale
    // is made before the first attempt to set it.
    const std::string full = name + ".UTF-8";
    // The folder stays after the test, so later runs find the locales already built and skip the
    // slow step.
    const auto folder = std::filesystem::temp_directory_path() / "quendal-test-locales";
    std::filesystem::create_directories(folder);
    // The final name exists only once a build is complete, because the build goes to a scratch
    // name and is renamed afterwards. Finding it is therefore enough to use it.
    if (!std::filesystem::exists(folder / full)) {
        // The process id keeps two test processes from building into the same scratch folder at
        // the same time.
        const auto scratch = folder / (full + ".tmp-" + std::to_string(::getpid()));
        const std::string command = "localedef -i " + name + " -f UTF-8 '" + scratch.string() + "' >/dev/null 2>&1";
        // A non-zero status also covers a shell that cannot find localedef. The caller skips the
        // test when it gets false.
        if (std::system(command.c_str()) != 0) return false;
        std::error_code ec;
        // Renaming onto a folder that already has content fails. The overload with an error code
        // reports that instead of throwing, and the other process's result is then used.
        std::filesystem::rename(scratch, folder / full, ec);
        if (ec) std::filesystem::remove_all(scratch, ec); // another run made it meanwhile
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    // LOCPATH has to be set before this call, since the C library reads it when it loads a locale.
    // A null result means that the locale could not be loaded.
    return std::setlocale(LC_ALL, full.c_str()) != nullptr;
}

// The C library keeps the search path of every locale it loads from LOCPATH for good.
struct LocaleLoadsKept {
#ifdef __SANITIZE_ADDRESS__
    // Leak checking is off between constructor and destructor, so the object's lifetime should
    // cover the locale loading and nothing else. In a build without the address sanitizer the type
    // is empty.
    LocaleLoadsKept() { __lsan_disable(); }
    ~LocaleLoadsKept() { __lsan_enable(); }
#endif
};

std::vector<std::string> localeSensitiveReport() {
    // Numbers with fractions and upper-case words that lower-case differently in Turkish.
    JSONValue root =
        with("gear", tree(R"([{"role": "speaker", "model": "SERIAL 55"}, {"role": "display", "model": "MAILTO:X"},
        {"role": "display", "model": "DIsk /Users/x/"}])"));
    root.object()->set("typingLanguage", tree(R"({"id": "com.apple.keylayout.Turkish-Q", "name": "TÜRKÇE Q WWW.X"})"));
    Checker checker;
    checker.run(root);
    const JSONValue values = tree(R"({"q": 0.05, "hz": 22000.5, "gain": -12.75})");
    // These values go straight to number because only the text of their messages matters. Under a
    // German locale, formatting that followed the locale would write 0,05 and 22000,5.
    checker.number(*values.object(), "q", "v", SharedSetupTable::bandQ, "The Q", "", false);
    checker.number(*values.object(), "hz", "v", SharedSetupTable::bandHz, "The frequency", "Hz", false);
    // The last argument asks for a whole number, so -12.75 is shown in the whole-number message,
    // which puts a fraction through a second wording.
    checker.number(*values.object(), "gain", "v", SharedSetupTable::Span(-12.5, 6), "The gain", "dB", true);
    return described(std::move(checker).report());
}

} // namespace

TEST(SharedSetupLimits, TheSameReportUnderGermanAndTurkish) {
    // Taken before any locale is changed, so it is the yardstick for both languages.
    const auto reference = localeSensitiveReport();
    // An ASSERT, because the next line reads reference[6]. That entry is v.q, the last path in
    // text order after v.gain and v.hz.
    ASSERT_EQ(reference.size(), 7u);
    EXPECT_NE(reference[6].find("The Q is 0.05, outside the 0.1 to 10"), std::string::npos) << reference[6];
    const icu::Locale icuBefore = icu::Locale::getDefault();
    for (const std::string name : {"de_DE", "tr_TR"}) {
        // An optional lets the suppression end and start again within one pass of the loop, which
        // a plain scoped object could not do.
        std::optional<LocaleLoadsKept> kept(std::in_place);
        // GTEST_SKIP returns from the whole test, so the C locale is put back first. The
        // suppression ends with the scope.
        if (!useLocale(name)) {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << name << " cannot be made here";
        }
        // std::locale throws for a name it cannot load. That is recorded as a failure without
        // leaving the test, so the locale is still put back at the end of the pass.
        try {
            std::locale::global(std::locale(name + ".UTF-8"));
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "no C++ locale " << name;
        }
        // Leak checking is on again before the report is made, so leaks in the checker itself are
        // still seen.
        kept.reset();
        UErrorCode status = U_ZERO_ERROR;
        // ICU keeps its own default locale, which setlocale does not touch, so it has to be
        // changed separately to reach case mapping done through ICU.
        icu::Locale::setDefault(icu::Locale(name.c_str()), status);
        char decimal[8];
        std::snprintf(decimal, sizeof decimal, "%.1f", 0.5);
        // printf takes its decimal sign from LC_NUMERIC, and both languages use a comma. Without
        // this proof the comparison below could pass simply because the locale was not in use.
        EXPECT_STREQ(decimal, "0,5") << name; // the locale really is in force
        EXPECT_EQ(localeSensitiveReport(), reference) << name;
        // Putting the locales back runs under the same suppression as loading them. The C library,
        // the C++ global locale and ICU's default are each restored, so the next pass and later
        // tests do not inherit them.
        kept.emplace();
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
        kept.reset();
        icu::Locale::setDefault(icuBefore, status);
    }
    ::unsetenv("LOCPATH");
}
