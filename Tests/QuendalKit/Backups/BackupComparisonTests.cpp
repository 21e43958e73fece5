// The comparison vocabulary: when two values count as the same, the words a changed setting is
// shown with, the shared item matching and name filtering, and hostile input through all of it.

#include "QuendalKit/Backups/BackupComparison.h"

#include "Support/Base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quendalkit;
using support::JSONValue;
using BC = BackupComparison;
using Changes = BC::Changes;
using Strings = std::vector<std::string>;

namespace {

const RecipeWording::Locale kUS{"en_US"};
// Writes decimals with a comma, which shows that numbers are worded by the locale passed in.
const RecipeWording::Locale kGerman{"de_DE"};

// A JSON value from text (bare values allowed); absent for a null pointer.
std::optional<JSONValue> j(const char* text) {
    // A null pointer means that the value isn't there at all, while the text "null" parses to a
    // JSON null. Several cases depend on the two being different.
    if (!text) return std::nullopt;
    auto v = support::parseJSON(text, {.allowFragments = true});
    EXPECT_TRUE(v) << text;
    return v ? std::optional<JSONValue>(*v) : std::nullopt;
}

// Turns an absent value into a null pointer. Otherwise the pointer leads into the optional itself,
// which must outlive its use, so the tests keep parsed values in named variables.
const JSONValue* p(const std::optional<JSONValue>& v) { return v ? &*v : nullptr; }

// The marker for an absent value isn't valid JSON, so it can't be confused with an encoded value,
// not even with null.
std::string text(const std::optional<JSONValue>& v) { return v ? support::json::encoded(*v, false) : "<absent>"; }

std::string b64(std::string_view json) { return support::base64::encode(json); }

// Only these two devices have a name here; the other UIDs in the cases must come out as "an audio
// device", without the UID leaking into the text.
BC wording() { return BC({{"uid-speakers", "Desk speakers"}, {"uid-headset", "USB headset"}}, kUS); }

std::string describe(const Changes& changes) {
    std::string out;
    for (const auto& c : changes) out += "(" + c.now + " | " + c.after + ")";
    return out;
}

} // namespace

// ---- Normalisation ----

TEST(BackupComparisonNormalize, SameAndDifferentValues) {
    struct Case {
        const char* a;
        const char* b;
        BC::Key key;
        bool same;
    };
    // Without a key a number keeps one decimal, so 0.14 and 0.1 are the same but 0.14 and 0.16
    // become 0.1 and 0.2. Under "volume" it keeps three: 0.12341 and 0.12344 both become 0.123,
    // while 0.1234 and 0.1236 become 0.123 and 0.124. Lists under "bundleIDs" and "devices" match
    // in any order, those under "rules" or no key only in the same order. Sorting doesn't merge
    // duplicates: a, a, b under "bands" stays different from a, b, b.
    const Case cases[] = {
        {"0.14", "0.1", std::nullopt, true},
        {"0.15", "0.2", std::nullopt, true},
        {"0.25", "0.3", std::nullopt, true},
        {"-0.25", "-0.3", std::nullopt, true},
        {"0.14", "0.16", std::nullopt, false},
        {"-0.04", "0", std::nullopt, true},
        {"0.12341", "0.12344", "volume", true},
        {"0.1234", "0.1236", "volume", false},
        {"0.1234", "0.1236", "gainDB", true},
        // A number in a list has no key of its own: one decimal even in a "volume" list.
        {"[0.1234]", "[0.1236]", "volume", true},
        {R"({"volume":0.1234})", R"({"volume":0.1236})", std::nullopt, false},
        {R"(["a","b"])", R"(["b","a"])", "bundleIDs", true},
        {R"(["a","b"])", R"(["b","a"])", "rules", false},
        {R"(["a","b"])", R"(["b","a"])", std::nullopt, false},
        {R"([{"x":"a/b"},{"x":"a"}])", R"([{"x":"a"},{"x":"a/b"}])", "devices", true},
        {R"(["a","a","b"])", R"(["a","b","b"])", "bands", false},
        {"true", "1", std::nullopt, false},
        {"null", R"("")", std::nullopt, false},
        {nullptr, nullptr, std::nullopt, true},
        {nullptr, "null", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto a = j(c.a), b = j(c.b);
        // The optionals themselves are compared, so two absent values are the same, while an
        // absent value and a JSON null are not.
        EXPECT_EQ(BC::normalized(p(a), c.key) == BC::normalized(p(b), c.key), c.same)
            << (c.a ? c.a : "<absent>") << " vs " << (c.b ? c.b : "<absent>") << " under "
            << std::string(c.key.value_or("no key")) << ": " << text(BC::normalized(p(a), c.key)) << " / "
            << text(BC::normalized(p(b), c.key));
    }
}

TEST(BackupComparisonNormalize, NumbersRoundHalfAwayFromZeroAndNeverToNegativeZero) {
    struct Case {
        const char* value;
        BC::Key key;
        const char* normal;
    };
    // The double nearest to 0.15 lies slightly below it, and printing it with one decimal would
    // give 0.1, yet the normal form must be 0.2. 0.25 is an exact tie and goes up to 0.3 where
    // rounding half to even would give 0.2. 9007199254740993 is 2^53 + 1, which a double can't
    // hold, so a detour through floating point would change its last digit.
    const Case cases[] = {
        {"0.15", std::nullopt, "0.2"},
        {"0.25", std::nullopt, "0.3"},
        {"-0.25", std::nullopt, "-0.3"},
        {"-0.04", std::nullopt, "0"},
        {"-0.0004", "volume", "0"},
        {"0.12344", "volume", "0.123"},
        {"0.1236", "volume", "0.124"},
        {"12", std::nullopt, "12"},
        {"9007199254740993", std::nullopt, "9007199254740993"},
        {"1e300", std::nullopt, "1e+300"},
    };
    for (const auto& c : cases) {
        auto v = j(c.value);
        // Comparing the encoded text makes a negative zero visible, because -0.0 == 0.0 holds for
        // doubles and a comparison of numbers would let it pass.
        EXPECT_EQ(text(BC::normalized(p(v), c.key)), c.normal) << c.value;
    }
    // The normal form is what an order-free list is sorted by, so -0.04 and 0.04 sort alike.
    auto a = j("[0.04,-0.04]"), b = j("[-0.04,0.04]");
    // Both entries round to 0 before they are ordered; sorting by the raw numbers first would tie
    // the result to digits that the normal form drops.
    EXPECT_EQ(text(BC::normalized(p(a), "bands")), "[0,0]");
    EXPECT_EQ(BC::normalized(p(a), "bands"), BC::normalized(p(b), "bands"));
}

TEST(BackupComparisonNormalize, AWindowsPartWithoutDrawerButtonsHasTheDefaultOnes) {
    // The key "windows" fills in the missing drawerActions with the default list. The second
    // document spells out the same eight actions in another order, so equality here shows both the
    // filling in and that the order of drawer buttons doesn't count.
    auto bare = j(R"({"gap":8})");
    auto shuffled = j(R"({"gap":8,"drawerActions":["restore","center","leftHalf","rightHalf","firstThird",
                        "centerThird","lastThird","nextDisplay"]})");
    // The default list without "restore". A list that is present must be taken as it stands and
    // not topped up with defaults, so this one stays different from the bare document.
    auto seven = j(R"({"gap":8,"drawerActions":["center","leftHalf","rightHalf","firstThird",
                     "centerThird","lastThird","nextDisplay"]})");
    EXPECT_EQ(BC::normalized(p(bare), "windows"), BC::normalized(p(shuffled), "windows"));
    EXPECT_NE(BC::normalized(p(bare), "windows"), BC::normalized(p(seven), "windows"));
    // Only a windows document gets the defaults.
    EXPECT_NE(BC::normalized(p(bare), "input"), BC::normalized(p(shuffled), "input"));
}

TEST(BackupComparisonNormalize, KeysWordsAndSelecting) {
    auto ab = j(R"({"b":1,"a":2})"), c = j(R"({"c":3})"), list = j("[1]");
    // The names of both objects are merged and sorted, whichever side they come from. A value that
    // isn't an object contributes none.
    EXPECT_EQ(BC::keys(p(ab), p(c)), (Strings{"a", "b", "c"}));
    EXPECT_EQ(BC::keys(p(list), nullptr), Strings{});
    // Scalar order after canonical normalisation: "é" (decomposed) sorts as U+00E9, after "z";
    // capitals before small letters; a name on both sides appears once.
    auto accents = j("{\"e\\u0301\":1,\"z\":2,\"Z\":3}"), more = j(R"({"z":1,"a":1})");
    // Composition is used for ordering only. The name comes back in its own decomposed bytes, so
    // it can still be used to look up the member in the object it came from.
    EXPECT_EQ(BC::keys(p(accents), p(more)), (Strings{"Z", "a", "z", "e\xCC\x81"}));

    BC w = wording();
    auto one = j("1"), two = j("2"), symbol = j(R"("star")");
    // A symbol that changes from one present value to another has no words, and nullopt tells the
    // caller so. One that appears or disappears can still be described by that fact alone, as the
    // next two checks show.
    EXPECT_EQ(w.words(p(one), p(two), "symbol"), std::nullopt);
    EXPECT_EQ(w.words(nullptr, p(symbol), "symbol"), (BC::Change{"Missing", "Added"}));
    EXPECT_EQ(w.words(p(symbol), nullptr, "symbol"), (BC::Change{"Exists", "Removed"}));
    auto now = j(R"({"gainDB":1,"enabled":false})"), after = j(R"({"gainDB":2,"enabled":true})");
    // With no key there is no label in front, and the members are joined in the sorted order of
    // their names: "enabled" before "gainDB".
    EXPECT_EQ(w.words(p(now), p(after), std::nullopt), (BC::Change{"Off, Gain +1 dB", "On, Gain +2 dB"}));

    auto recipe = j(R"({"name":"A","id":1})");
    // The symbol asked for isn't in the recipe and is left out rather than added as null; a value
    // that isn't an object gives an empty object.
    EXPECT_EQ(text(BC::selecting(*recipe, {"name", "symbol"})), R"({"name":"A"})");
    EXPECT_EQ(text(BC::selecting(*symbol, {"name"})), "{}");
}

// ---- Wording ----

TEST(BackupComparisonWords, SettingChanges) {
    // The key is the name the two values were stored under, and it decides how they are worded. An
    // absent side is given as a null pointer.
    struct Case {
        const char* now;
        const char* after;
        BC::Key key;
        Changes expected;
    };
    // The label comes from the surroundings: thresholdDB alone is "Level threshold" but inside a
    // compressor "Compressor threshold". Numbers are rounded before the sign is chosen, so 0.04
    // reads "0 dB" and 2.95 reads "+3 dB". In the mixer, muted wins over the level, 0.255 reads
    // "25.5%", and an app missing on one side counts as 100%. Lists of actions show only what
    // differs: leftHalf is on both sides, so the change is from "None" to "Next display". Device
    // lists whose readable names agree fall back to a fixed pair of sentences.
    const Case cases[] = {
        // Switches: bare at the top, labelled by the object they sit in.
        {"false", "true", "enabled", {{"Off", "On"}}},
        {R"({"enabled":false})", R"({"enabled":true})", "mic", {{"Microphone Off", "Microphone On"}}},
        {R"({"gate":{"enabled":true}})", R"({"gate":{"enabled":false}})", "mic", {{"Noise gate On", "Noise gate Off"}}},
        {"true", nullptr, "limiterEnabled", {{"Limiter On", "Limiter None"}}},
        {nullptr, "false", "snapByDrag", {{"None", "Off"}}},
        {R"({"shortcutsEnabled":true})",
         R"({"shortcutsEnabled":false})",
         "mic",
         {{"Keyboard shortcuts On", "Keyboard shortcuts Off"}}},
        // Measured values.
        {"-40", "-30", "thresholdDB", {{"Level threshold -40 dB", "Level threshold -30 dB"}}},
        {R"({"compressor":{"thresholdDB":-40}})",
         R"({"compressor":{"thresholdDB":-30}})",
         "mic",
         {{"Compressor threshold -40 dB", "Compressor threshold -30 dB"}}},
        {"0.04", "2.95", "gainDB", {{"Gain 0 dB", "Gain +3 dB"}}},
        {"-0.04", "-1.5", "gainDB", {{"Gain 0 dB", "Gain -1.5 dB"}}},
        {"4", "2", "ratio", {{"Compressor ratio 4 :1", "Compressor ratio 2 :1"}}},
        {"10", R"("x")", "attackMs", {{"Effect attack 10 ms", "Effect attack None"}}},
        {"8", "12", "gap", {{"Gap 8 pt", "Gap 12 pt"}}},
        {"1000", "1500.25", "frequencyHz", {{"Tone frequency 1000 Hz", "Tone frequency 1500.3 Hz"}}},
        // Devices.
        {R"("uid-speakers")", "null", "targetUID", {{"Desk speakers", "System output"}}},
        {R"("uid-speakers")", nullptr, "targetUID", {{"Desk speakers", "System output"}}},
        {R"("uid-unknown")", R"("uid-headset")", "sourceUID", {{"an audio device", "USB headset"}}},
        {"null", "3", "sourceUID", {}},
        {R"(["uid-headset"])",
         R"(["uid-speakers","uid-x"])",
         "preferredUIDs",
         {{"USB headset", "Desk speakers, an audio device"}}},
        {R"("Living room")", R"("AppleUSBAudioEngine:Maker:Headset:1")", "name", {{"Living room", "None"}}},
        {R"([{"name":"Desk","key":"A"},{"name":"AppleUSBAudioEngine:1","key":"B"}])",
         R"([{"name":"Desk","key":"C"}])",
         "devices",
         {{"Gear connections as they are now", "As saved at this point"}}},
        {R"([{"name":"Desk"}])", R"([{"name":"Sofa"},{"name":"Desk"}])", "devices", {{"Desk", "Desk, Sofa"}}},
        // Drawer buttons and disabled shortcuts: only window actions are named.
        {R"(["leftHalf","bogusAction"])", R"(["leftHalf","otherThing"])", "drawerActions", {}},
        {R"(["leftHalf"])", R"(["nextDisplay","leftHalf"])", "drawerActions", {{"None", "Next display"}}},
        {R"(["topLeft","maximizeHeight"])", R"([])", "disabled", {{"Maximize height, Top left", "None"}}},
        // App mixer levels.
        {R"({"com.music":{"volume":0.5,"muted":true,"name":"Music"}})", "{}", "mix", {{"Music Muted", "Music 100%"}}},
        {R"({"com.a":{"volume":0.255,"muted":false,"name":"AppleUSBAudioEngine"}})",
         nullptr,
         "audio.mix",
         {{"An app 25.5%", "An app 100%"}}},
        // Device-keyed objects.
        {R"({"uid-speakers":{"preampDB":0}})",
         R"({"uid-speakers":{"preampDB":-2}})",
         "profiles",
         {{"Desk speakers · Preamp 0 dB", "Desk speakers · Preamp -2 dB"}}},
        {R"({"uid-x":{"enabled":true}})",
         R"({"uid-x":{"enabled":false}})",
         "keepAlive",
         {{"an audio device · Keep audio awake On", "an audio device · Keep audio awake Off"}}},
        {R"({"uid-x":{"enabled":true}})",
         "{}",
         "keepAlive",
         {{"an audio device · Exists", "an audio device · Removed"}}},
        // Nothing to say.
        {R"("house")", R"("star")", "symbol", {}},
        {"[1]", "[2]", "layouts", {}},
        {"1", "1.04", "gainDB", {}},
    };
    BC w = wording();
    for (const auto& c : cases) {
        auto now = j(c.now), after = j(c.after);
        // Values with the same normal form must give an empty list, as 1 and 1.04 do under
        // "gainDB". An empty list also comes back for a real change that has no words, such as
        // that of a symbol, so it doesn't prove that the values are equal.
        Changes got = w.settingChanges(p(now), p(after), c.key, std::nullopt);
        EXPECT_EQ(got, c.expected) << (c.now ? c.now : "<absent>") << " → " << (c.after ? c.after : "<absent>")
                                   << " under " << std::string(c.key.value_or("no key")) << ": " << describe(got);
    }
}

TEST(BackupComparisonWords, EqualizerBands) {
    // std::to_string writes six decimals, so 31.25 goes into the JSON as 31.250000 and 0.7 as
    // 0.700000; the parser reads them back as the same numbers.
    auto band = [](double freq, double gain, const char* kind = "peak", double q = 0.7) {
        return std::string("{\"freq\":") + std::to_string(freq) + ",\"gainDB\":" + std::to_string(gain) +
               ",\"kind\":\"" + kind + "\",\"q\":" + std::to_string(q) + "}";
    };
    auto list = [](std::vector<std::string> bands) {
        std::string out = "[";
        for (std::size_t i = 0; i < bands.size(); ++i) out += (i ? "," : "") + bands[i];
        return out + "]";
    };
    struct Case {
        std::string now;
        std::string after;
        Changes expected;
    };
    // Bands are paired by frequency, not by place: in the first case 1000 Hz moves but keeps its
    // gain, so only 100 Hz is reported. When the shown gains agree, kind and Q are worded instead,
    // or a general phrase where the kind has no name. Gains are rounded to whole decibels with
    // halves away from zero, so -7.5 reads -8. At most three bands are written out: five changed
    // bands give three and "2 more bands", four give "1 more band" in the singular.
    const std::vector<Case> cases = {
        {list({band(100, 0), band(1000, 2)}), list({band(1000, 2), band(100, 3)}), {{"100 Hz 0 dB", "100 Hz +3 dB"}}},
        {list({band(100, 1, "notch")}),
         list({band(100, 1, "bandPass")}),
         {{"100 Hz · Different filter", "100 Hz · Saved filter"}}},
        {list({band(100, 1, "peak")}),
         list({band(100, 1, "lowShelf")}),
         {{"100 Hz · Peak · Q 0.7", "100 Hz · Low shelf · Q 0.7"}}},
        {list({band(31.25, 1, "peak", 1)}),
         list({band(31.25, 1, "peak", 2)}),
         {{"31.3 Hz · Peak · Q 1", "31.3 Hz · Peak · Q 2"}}},
        {list({band(100, 1)}), "[]", {{"100 Hz +1 dB", "100 Hz None"}}},
        {list({band(100, 1), band(200, 1), band(400, 1), band(800, 1)}),
         list({band(100, 2), band(200, 2), band(400, 2), band(800, 2)}),
         {{"100 Hz +1 dB, 200 Hz +1 dB, 400 Hz +1 dB and 1 more band",
           "100 Hz +2 dB, 200 Hz +2 dB, 400 Hz +2 dB and 1 more band"}}},
        {list({band(100, 1), band(200, 1), band(400, 1), band(800, 1), band(1600, 1)}),
         list({band(100, 2), band(200, 2), band(400, 2), band(800, 2), band(1600, 2)}),
         {{"100 Hz +1 dB, 200 Hz +1 dB, 400 Hz +1 dB and 2 more bands",
           "100 Hz +2 dB, 200 Hz +2 dB, 400 Hz +2 dB and 2 more bands"}}},
        // A band's gain reads as the equalizer's own label shows it, in whole decibels.
        {list({band(64, 0)}), list({band(64, -7.5)}), {{"64 Hz 0 dB", "64 Hz -8 dB"}}},
        {list({band(64, 2.4)}), list({band(64, -0.4)}), {{"64 Hz +2 dB", "64 Hz 0 dB"}}},
        // Two gains the equalizer shows alike are not told apart by their gain.
        {list({band(64, 3.2)}), list({band(64, 2.8)}), {{"64 Hz · Different filter", "64 Hz · Saved filter"}}},
        // Bands without a number frequency are not worded.
        {R"([{"freq":"x","gainDB":1}])", R"([{"gainDB":2}])", {}},
    };
    BC w = wording();
    for (const auto& c : cases) {
        auto now = j(c.now.c_str()), after = j(c.after.c_str());
        Changes got = w.settingChanges(p(now), p(after), "bands", std::nullopt);
        EXPECT_EQ(got, c.expected) << c.now << " → " << c.after << ": " << describe(got);
        // The static function must give the same answer as the general route by key, so callers
        // may use either for equalizer bands.
        EXPECT_EQ(BC::bandChanges(p(now), p(after), kUS), got);
    }
}

TEST(BackupComparisonWords, Rules) {
    struct Case {
        const char* now;
        const char* after;
        Changes expected;
    };
    // Rules are paired by id. In the second case "Gone" exists only now and comes first, then the
    // target's rules follow in their order. Rule 1 was renamed, and its lines carry the new name,
    // "Paste", even for the change of the name itself. Its members come in sorted order, enabled
    // before name. The trigger in the third case has no words of its own, so the rule gets the
    // general pair of phrases instead of being dropped without a line.
    const Case cases[] = {
        // Reordered, nothing else: the two name lists.
        {R"([{"id":"1","name":"Caps to Esc"},{"id":"2","name":""}])",
         R"([{"id":"2","name":""},{"id":"1","name":"Caps to Esc"}])",
         {{"Caps to Esc, Unnamed rule", "Unnamed rule, Caps to Esc"}}},
        // Rule by rule: worded members carry the name, one-sided rules say so.
        {R"([{"id":"1","name":"Old","enabled":true},{"id":"3","name":"Gone"}])",
         R"([{"id":"1","name":"Paste","enabled":false},{"id":"2","name":"New"}])",
         {{"Gone in use", "Removed"},
          {"Paste · On", "Paste · Off"},
          {"Paste · Old", "Paste · Paste"},
          {"Missing", "New added"}}},
        {R"([{"id":"1","name":"Paste","trigger":{"key":1}}])",
         R"([{"id":"1","name":"Paste","trigger":{"key":2}}])",
         {{"Paste · Different settings", "Paste · As saved at this point"}}},
        {R"([{"id":"1","name":"Paste"}])", R"([{"id":"1","name":"Paste"}])", {}},
    };
    BC w = wording();
    for (const auto& c : cases) {
        auto now = j(c.now), after = j(c.after);
        Changes got = w.settingChanges(p(now), p(after), "rules", std::nullopt);
        EXPECT_EQ(got, c.expected) << c.now << " → " << c.after << ": " << describe(got);
    }
}

TEST(BackupComparisonWords, NumbersFollowTheLocaleWithoutGrouping) {
    struct Case {
        double value;
        bool withSign;
        // A reference, so whatever is put here must outlive the table; both locales have static
        // lifetime.
        const RecipeWording::Locale& locale;
        const char* expected;
    };
    // The sign is chosen after rounding: 0.04 and -0.04 both read "0" with no sign, while 2.95
    // reads "+3". Without withSign a negative number still shows its minus. Thousands stay
    // ungrouped, so 1000 has no separator in either locale.
    const Case cases[] = {
        {3, false, kUS, "3"},
        {2.25, false, kUS, "2.3"},
        {-1.5, false, kUS, "-1.5"},
        {1000, false, kUS, "1000"},
        {1234567.8, false, kUS, "1234567.8"},
        {0.04, true, kUS, "0"},
        {-0.04, true, kUS, "0"},
        {2.95, true, kUS, "+3"},
        {-2.95, true, kUS, "-3"},
        {2.25, false, kGerman, "2,3"},
        {1000, false, kGerman, "1000"},
        {-1.5, true, kGerman, "-1,5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BC::number(c.value, c.withSign, c.locale), c.expected) << c.value << " in " << c.locale.identifier;
    // The text is a one and 300 zeros, without an exponent and without the stray digits of the
    // double's exact value, which isn't quite 10 to the power of 300. A fixed buffer sized for
    // everyday numbers would be too short for these 301 characters.
    EXPECT_EQ(BC::number(1e300, false, kUS), "1" + std::string(300, '0'));
    // A locale identifier that can't be used must still give a readable number, here with a
    // decimal point as in the US locale.
    EXPECT_EQ(BC::number(2.25, false, RecipeWording::Locale{"not a locale!"}), "2.3");
}

TEST(BackupComparisonWords, TitlesAndNameLists) {
    EXPECT_EQ(BC::title("audio.eq"), "System sound");
    EXPECT_EQ(BC::title("presetSelection"), "Preset selection");
    EXPECT_EQ(BC::title("keepAwakeDevice"), "Keep audio awake");
    // Keys without a title of their own, the empty one included, share the general "Settings".
    EXPECT_EQ(BC::title("symbol"), "Settings");
    EXPECT_EQ(BC::title(""), "Settings");
    EXPECT_EQ(BC::changedNames({"A"}, {"A"}), Changes{});
    EXPECT_EQ(BC::changedNames({}, {"A", "B"}), (Changes{{"None", "A, B"}}));
    // Order counts: the same names in another sequence are a change, and each side is shown in its
    // own order. Callers that don't care about order have to sort first.
    EXPECT_EQ(BC::changedNames({"B", "A"}, {"A", "B"}), (Changes{{"B, A", "A, B"}}));
    EXPECT_EQ(wording().audioName("uid-speakers"), "Desk speakers");
    EXPECT_EQ(wording().audioName("uid-none"), "an audio device");
}

// ---- Shared functions ----

TEST(BackupComparisonShared, CompareItemsPairsByMatchKey) {
    struct Case {
        const char* now;
        const char* target;
        std::vector<std::string> match;
        Strings calls; // key: now item / target item
    };
    // The key is the JSON text of an array holding the match fields in the order given, with null
    // for a field that an item lacks. In the third case both objects without an id and the bare
    // string end up under [null], and the last one, {"v":2}, stands for them all. Items that
    // differ still arrive as one call with both sides; deciding whether they changed is left to
    // the callback.
    const Case cases[] = {
        // Current-only keys first, ascending; then the target's order.
        {R"([{"id":"c"},{"id":"a","v":1},{"id":"x/y"}])",
         R"([{"id":"b"},{"id":"a","v":2}])",
         {"id"},
         {R"(["c"]: {"id":"c"} / -)", R"(["x/y"]: {"id":"x/y"} / -)", R"(["b"]: - / {"id":"b"})",
          R"(["a"]: {"id":"a","v":1} / {"id":"a","v":2})"}},
        // A current side that is not a list.
        {R"({"id":"a"})",
         R"([{"id":"a"},{"id":"b"}])",
         {"id"},
         {R"(["a"]: - / {"id":"a"})", R"(["b"]: - / {"id":"b"})"}},
        // Items without the field share the key [null] and collapse to the last one.
        {R"([{"v":1},"text",{"v":2}])", R"([{"v":3}])", {"id"}, {R"([null]: {"v":2} / {"v":3})"}},
        // A key twice in the target is reported twice, with its last item.
        {R"([])",
         R"([{"id":"a","v":1},{"id":"a","v":2}])",
         {"id"},
         {R"(["a"]: - / {"id":"a","v":2})", R"(["a"]: - / {"id":"a","v":2})"}},
        // Several fields, in the fields' order.
        {R"([{"identity":"m","code":16}])",
         R"([{"code":16,"identity":"m"}])",
         {"identity", "code"},
         {R"(["m",16]: {"code":16,"identity":"m"} / {"code":16,"identity":"m"})"}},
        {nullptr, nullptr, {"id"}, {}},
    };
    for (const auto& c : cases) {
        auto now = j(c.now), target = j(c.target);
        Strings calls;
        BC::compareItems(
            p(now), p(target), c.match, [&](const std::string& key, const JSONValue* a, const JSONValue* b) {
                // A null pointer marks the side that has no such item and is written as "-". The
                // items are encoded during the call, so the pointers aren't kept beyond it.
                auto show = [](const JSONValue* v) { return v ? support::json::encoded(*v, false) : std::string("-"); };
                calls.push_back(key + ": " + show(a) + " / " + show(b));
            });
        EXPECT_EQ(calls, c.calls) << (c.now ? c.now : "<absent>") << " vs " << (c.target ? c.target : "<absent>");
    }
}

TEST(BackupComparisonShared, NamesRefuseIdentifiers) {
    struct Case {
        const char* value;
        std::optional<std::string> name;
    };
    // Identifiers are refused wherever they stand in the text, so "Desk" followed by a UUID loses
    // the whole name. UUIDs and the engine prefix are refused in either case, and hardware
    // addresses with colons or dashes. The limits are tested from both sides: 26 letters and 6
    // digits make 32 token characters and are refused, one digit fewer passes. A date with a T
    // before the time is refused and one with a space passes, and three pairs of digits are too
    // few for an address.
    const Case cases[] = {
        {R"("Living room")", "Living room"},
        {R"("Büro · Schreibtisch")", "Büro · Schreibtisch"},
        {R"("")", std::nullopt},
        {"42", std::nullopt},
        {"null", std::nullopt},
        {R"("Desk 0C1D2E3F-4A5B-6C7D-8E9F-0A1B2C3D4E5F")", std::nullopt},
        {R"("f3a1b2c4-aaaa-bbbb-cccc-0123456789ab")", std::nullopt},
        {R"("Dock a4:83:e7:1B:2c:9d")", std::nullopt},
        {R"("A4-83-E7-1B-2C-9D")", std::nullopt},
        {R"("AppleUSBAudioEngine:Maker:Headset:1234:1,2")", std::nullopt},
        {R"("appleusbaudioengine")", std::nullopt},
        {R"("abcdefghijklmnopqrstuvwxyz012345")", std::nullopt},                     // 32 token characters
        {R"("abcdefghijklmnopqrstuvwxyz01234")", "abcdefghijklmnopqrstuvwxyz01234"}, // 31
        {R"("Saved 2024-03-05T09:30")", std::nullopt},
        {R"("2024-03-05 09:30")", "2024-03-05 09:30"},
        {R"("Cafe de l'Ete: 12-34-56")", "Cafe de l'Ete: 12-34-56"},
    };
    for (const auto& c : cases) {
        auto v = j(c.value);
        EXPECT_EQ(BC::name(p(v)), c.name) << c.value;
    }
    EXPECT_EQ(BC::name(nullptr), std::nullopt);
    // Bytes that are not UTF-8 are read as replacement characters, not refused or overrun.
    JSONValue broken(std::string("Desk \xFF\xFE"));
    // The name comes back with its original bytes; replacement characters serve only for looking
    // at it and aren't written into the result.
    EXPECT_EQ(BC::name(&broken), std::string("Desk \xFF\xFE"));
}

TEST(BackupComparisonShared, PayloadsAndPresetContents) {
    const std::string audio = R"({"mic":{"enabled":true}})";
    struct Case {
        JSONValue value;
        BC::Key key;
        std::string expected;
    };
    // Only a string under the key of a settings part that decodes to an object or a list is
    // opened; in the other cases the value comes back untouched. The JSON in audio has 24 bytes
    // and encodes to 32 characters without padding, so cutting off one leaves 31, which isn't a
    // multiple of four and doesn't decode. "plain words" decodes but isn't JSON, and under
    // "symbol" or no key even a good payload stays a string.
    const std::vector<Case> cases = {
        {JSONValue(b64(audio)), "audio", audio},
        {JSONValue(b64("[1,2]")), "features", "[1,2]"},
        {JSONValue("not base64!"), "audio", R"("not base64!")"},
        {JSONValue(b64(audio).substr(0, b64(audio).size() - 1)), "audio",
         "\"" + b64(audio).substr(0, b64(audio).size() - 1) + "\""},
        {JSONValue(b64("plain words")), "windows", "\"" + b64("plain words") + "\""},
        {JSONValue(b64("12")), "input", "\"" + b64("12") + "\""}, // a bare number is not a document
        {JSONValue(b64(audio)), "symbol", "\"" + b64(audio) + "\""},
        {JSONValue(b64(audio)), std::nullopt, "\"" + b64(audio) + "\""},
        {JSONValue(7), "audio", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(BC::payload(&c.value, c.key)), c.expected) << text(c.value);
    // An absent value stays absent and doesn't become null or an empty document.
    EXPECT_EQ(BC::payload(nullptr, "audio"), std::nullopt);

    auto first =
        j(("{\"id\":\"A\",\"name\":\"Warm\",\"date\":100,\"data\":\"" + b64(R"({"a":1,"b":2})") + "\"}").c_str());
    auto second = j(
        ("{\"id\":\"A\",\"name\":\"Warm\",\"date\":250.5,\"data\":\"" + b64("{ \"b\": 2, \"a\": 1 }") + "\"}").c_str());
    auto other =
        j(("{\"id\":\"A\",\"name\":\"Warm\",\"date\":100,\"data\":\"" + b64(R"({"a":1,"b":3})") + "\"}").c_str());
    // The two presets differ in date and in the spacing and member order of the encoded data.
    // Dropping the date and opening the data makes them equal, so saving a preset again without
    // changing it doesn't count as a change.
    EXPECT_EQ(BC::presetContents(p(first)), BC::presetContents(p(second)));
    EXPECT_NE(BC::presetContents(p(first)), BC::presetContents(p(other)));
    EXPECT_EQ(text(BC::presetContents(p(first))), R"({"data":{"a":1,"b":2},"id":"A","name":"Warm"})");
    auto undecodable = j(R"({"date":1,"data":"%%%"})"), list = j("[1]");
    // Data that can't be decoded is kept as the string it was, so two such presets can still be
    // compared; the date is dropped all the same.
    EXPECT_EQ(text(BC::presetContents(p(undecodable))), R"({"data":"%%%"})");
    EXPECT_EQ(text(BC::presetContents(p(list))), "{}");
    EXPECT_EQ(text(BC::presetContents(nullptr)), "{}");
}

TEST(BackupComparisonShared, SelectionNames) {
    // P2 has a timestamp for a name, which the name filter refuses, and the override of "Flat" has
    // an empty one. Both are there to make the lookup fall through to its next choice.
    auto catalog = j(R"({"yours":{"audio.eq":[{"id":"P1","name":"Evening"},{"id":"P2","name":"2024-01-01T10:00"}]},
                        "overrides":{"audio.eq":{"Vocal":{"name":"My vocal","hidden":false},"Flat":{"name":""}}}})");
    struct Case {
        const char* entry;
        std::string control;
        std::string expected;
    };
    // A personal preset is looked up by id in the list of its own control, so P1 is "Evening" for
    // audio.eq but only "Personal preset" for audio.mic. A factory preset takes the override's
    // name if it is usable, then its built-in name if that is known, then "Built-in preset". A
    // selection of another shape, such as a bare string or a number for the name, still says that
    // something is selected.
    const Case cases[] = {
        {nullptr, "audio.eq", "No preset selected"},
        {R"({"other":1})", "audio.eq", "No preset selected"},
        {R"({"selection":"P1"})", "audio.eq", "Selected preset"},
        {R"({"selection":{"personal":{"_0":"P1"}}})", "audio.eq", "Evening"},
        {R"({"selection":{"personal":{"_0":"P2"}}})", "audio.eq", "Personal preset"},
        {R"({"selection":{"personal":{"_0":"gone"}}})", "audio.eq", "Personal preset"},
        {R"({"selection":{"personal":{"_0":"P1"}}})", "audio.mic", "Personal preset"},
        {R"({"selection":{"factory":{"_0":"Vocal"}}})", "audio.eq", "My vocal"},
        {R"({"selection":{"factory":{"_0":"Flat"}}})", "audio.eq", "Flat"},
        {R"({"selection":{"factory":{"_0":"Loudness"}}})", "audio.eq", "Loudness"},
        {R"({"selection":{"factory":{"_0":"Studio"}}})", "audio.eq", "Built-in preset"},
        {R"({"selection":{"factory":{"_0":3}}})", "audio.eq", "Selected preset"},
        {R"({"selection":{}})", "audio.eq", "Selected preset"},
    };
    for (const auto& c : cases) {
        auto entry = j(c.entry);
        EXPECT_EQ(BC::selectionName(p(entry), p(catalog), c.control), c.expected) << (c.entry ? c.entry : "<absent>");
    }
    auto factory = j(R"({"selection":{"factory":{"_0":"Vocal"}}})");
    // Without a catalog there are no overrides to consult, and the built-in name is used.
    EXPECT_EQ(BC::selectionName(p(factory), nullptr, "audio.eq"), "Vocal");
    EXPECT_EQ(BC::factoryName("Small speakers"), "Small speakers");
    // Built-in names are matched exactly, capitals included.
    EXPECT_EQ(BC::factoryName("small speakers"), std::nullopt);
}

TEST(BackupComparisonShared, SameOrderAndWindowValues) {
    // Each letter becomes one item with that id, so "ABC" stands for a list of three items.
    auto ids = [](std::string list) {
        std::string out = "[";
        for (std::size_t i = 0; i < list.size(); ++i) out += std::string(i ? "," : "") + "{\"id\":\"" + list[i] + "\"}";
        return out + "]";
    };
    struct Case {
        std::string now;
        std::string target;
        bool same;
    };
    // The items that now shares with the target, in their present order, must be the beginning of
    // the target. ABC against ABCX holds because X only follows; ABC against AXBC fails because X
    // stands between them. Z, found only now, is skipped wherever it stands, as in ZAB against
    // ABX. Items without an id are skipped too, and with nothing shared the order counts as the
    // same.
    const Case cases[] = {
        {ids("ABC"), ids("ABC"), true},   {ids("ABC"), ids("ABCX"), true},
        {ids("ABC"), ids("AXBC"), false}, {ids("ABC"), ids("BA"), false},
        {ids("AB"), ids("BA"), false},    {ids("ABZ"), ids("AB"), true},
        {ids("ZAB"), ids("ABX"), true},   {ids(""), ids("XY"), true},
        {ids("AB"), "{}", true},          {R"([{"id":"A"},{"name":"x"},{"id":"B"}])", ids("AB"), true},
    };
    for (const auto& c : cases) {
        auto now = j(c.now.c_str()), target = j(c.target.c_str());
        EXPECT_EQ(BC::sameOrder(p(now), p(target)), c.same) << c.now << " vs " << c.target;
    }

    auto empty = j("[]"), null = j("null"), one = j(R"(["center"])");
    // An empty list is a choice to show no buttons and must stay empty. Only an absent or null
    // value stands for the defaults, as the next checks show.
    EXPECT_EQ(text(BC::windowValue(p(empty), "drawerActions")), "[]");
    EXPECT_EQ(BC::windowValue(nullptr, "drawerActions"), JSONValue::strings(BC::defaultDrawerActions()));
    EXPECT_EQ(BC::windowValue(p(null), "drawerActions"), JSONValue::strings(BC::defaultDrawerActions()));
    EXPECT_EQ(text(BC::windowValue(p(one), "drawerActions")), R"(["center"])");
    // Other fields have no default here: absent stays absent and null stays null.
    EXPECT_EQ(BC::windowValue(nullptr, "gap"), std::nullopt);
    EXPECT_EQ(text(BC::windowValue(p(null), "gap")), "null");
}

// ---- Bad input ----

TEST(BackupComparisonBadInput, MegabyteStringsEndWithAnAnswer) {
    const std::size_t size = 1 << 20;
    std::string token;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (token.size() < size) token += alphabet;
    // The loop adds 64 characters at a time and may overshoot; this trims to the exact size. For
    // 1048576, which is 64 times 16384, nothing is cut off.
    token.resize(size);
    JSONValue longToken(token);
    EXPECT_EQ(BC::name(&longToken), std::nullopt);

    // Runs one short of a token, of hex digits so that every alternative starts at each place.
    std::string runs;
    while (runs.size() < size) runs += "0123456789abcdef0123456789abcde ";
    // Each run is 31 token characters and a space, repeated 32768 times. No run reaches the 32
    // that would end the search early, so the whole megabyte has to be looked through. A search
    // that recurses for each character could exhaust the stack here.
    JSONValue almost(runs);
    auto got = BC::name(&almost);
    ASSERT_TRUE(got);
    // The full length shows that long names are returned whole, not shortened or given up on.
    EXPECT_EQ(got->size(), runs.size());
}

TEST(BackupComparisonBadInput, ValuesNestedToTheReadersLimit) {
    // Builds depth objects, one inside the other: depth - 1 wrappers under "a" and the innermost
    // one with the switch. A depth of 1 gives just {"enabled":true}.
    auto nested = [](int depth, const char* leaf) {
        std::string s;
        for (int i = 1; i < depth; ++i) s += "{\"a\":";
        s += std::string("{\"enabled\":") + leaf + "}";
        for (int i = 1; i < depth; ++i) s += "}";
        return s;
    };
    // The deepest objects the reader takes (the scalar inside counts as a level of its own).
    int depth = support::kMaxJSONDepth + 1;
    while (depth > 1 && !support::parseJSON(nested(depth, "true"))) --depth;
    ASSERT_GE(depth, support::kMaxJSONDepth - 1);
    auto now = support::parseJSON(nested(depth, "true"));
    auto after = support::parseJSON(nested(depth, "false"));
    ASSERT_TRUE(now && after);
    // The two documents differ only in the innermost value, so normalising must reach the bottom
    // to tell them apart. The wording has to get there too, and as "a" has no label the switch
    // reads as bare "On" and "Off".
    EXPECT_NE(BC::normalized(&*now, "windows"), BC::normalized(&*after, "windows"));
    EXPECT_EQ(wording().settingChanges(&*now, &*after, std::nullopt, std::nullopt), (Changes{{"On", "Off"}}));

    std::string lists(support::kMaxJSONDepth, '[');
    lists += std::string(support::kMaxJSONDepth, ']');
    auto deep = support::parseJSON(lists);
    ASSERT_TRUE(deep);
    // Built in memory and not parsed, so it is one list deeper than deep, which already has as
    // many levels as the limit. Under an order-free key the two unlike items, a deep list and a
    // number, also have to be put in order.
    JSONValue wrapped(support::JSONArray{*deep, JSONValue(1)});
    auto sorted = BC::normalized(&wrapped, "bands");
    ASSERT_TRUE(sorted && sorted->array());
    // Sorting must keep both items, also when one of them is nested this deeply.
    EXPECT_EQ(sorted->array()->size(), 2u);
    // Neither side has a device name to show, so the wording falls back to the fixed pair of
    // sentences.
    EXPECT_EQ(wording().settingChanges(&*deep, &wrapped, "devices", std::nullopt),
              (Changes{{"Gear connections as they are now", "As saved at this point"}}));
}
