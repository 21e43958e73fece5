/*
 * Pins the label texts, equality, hashing and JSON form of triggers, media keys and outputs. The
 * larger tests are tables that pair a value with the exact text or result it must give, and one
 * loop checks the rows, so a new case is a new row. For reading, a JSON text goes through parse to
 * a JSONValue and then through support::decode; for writing, support::encode makes the JSONValue
 * and write turns it into text. The last test joins encode and decode directly, with no text in
 * between. No state is shared between tests.
 */
#include "InputCore/Output.h"

#include <gtest/gtest.h>

#include <limits>

using namespace inputcore;
using support::JSONValue;

namespace {

// A text that does not parse is recorded as a failure together with the text itself, and the
// caller goes on with a default JSONValue, so an empty optional is not dereferenced.
JSONValue parse(std::string_view text) {
    auto v = support::parseJSON(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JSONValue();
}

// Takes the result of writeJSON as present, without the check that parse makes; the callers here
// pass only values that came from support::encode.
std::string write(const JSONValue& v) { return *support::writeJSON(v); }

} // namespace

TEST(Trigger, Labels) {
    // Mouse numbers count from zero and labels from one, so 7 reads "Button 8" and -3 reads
    // "Button -2". The largest int64 must read one higher, a number the type itself cannot hold,
    // so the step of one cannot be a plain signed addition. Logitech numbers are padded to at
    // least four hex digits: 0x56 becomes 0x0056, while 0x1A0B5 keeps its five.
    const std::pair<Trigger, const char*> cases[] = {
        {Trigger::key(49), "Space"},
        {Trigger::key(52), "Key 52"},
        {Trigger::mouse(0), "Left click"},
        {Trigger::mouse(3), "Back button"},
        {Trigger::mouse(4), "Forward button"},
        {Trigger::mouse(7), "Button 8"},
        {Trigger::mouse(-3), "Button -2"},
        {Trigger::mouse(std::numeric_limits<std::int64_t>::max()), "Button 9223372036854775808"},
        {Trigger::logi(0x56), "Logitech 0x0056"},
        {Trigger::logi(0x1A0B5), "Logitech 0x1A0B5"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(t.label(), text);
}

TEST(Trigger, EqualityAndHashUseCaseAndNumber) {
    EXPECT_EQ(Trigger::key(3), Trigger::key(3));
    EXPECT_NE(Trigger::key(3), Trigger::mouse(3));
    // Both triggers hold the number 3, so the hash has to take in the kind as well. This asks more
    // than std::hash promises, which lets unequal values share a hash.
    EXPECT_NE(std::hash<Trigger>{}(Trigger::key(3)), std::hash<Trigger>{}(Trigger::mouse(3)));
}

TEST(MediaKey, RawValuesAndTitles) {
    ASSERT_EQ(media::allCases.size(), 8u);
    EXPECT_EQ(media::rawValue(MediaKey::playPause), 16);
    EXPECT_EQ(media::title(MediaKey::playPause), "Play / pause");
    EXPECT_EQ(media::fromRawValue(7), MediaKey::mute);
    // Numbers that belong to no media key give an empty result, negative ones included, and are
    // not moved to a neighbouring key. 5 is refused again in the JSON test further down.
    for (std::int64_t bad : {4, 5, 6, 8, 15, 19, -1}) EXPECT_FALSE(media::fromRawValue(bad)) << bad;
}

TEST(Output, Summaries) {
    // Modifier signs come in a fixed order whatever order they were given in: command and shift
    // print as ⇧⌘. Mods(15), the four signs together, earns the name Hyper; one more bit (31)
    // loses the name but shows no sign of its own, and that bit alone (16) gives an empty text. In
    // the flag row, 30 letters with 4 replaced by one flag make 27 characters, so the flag and 23
    // letters stay.
    const std::pair<Output, const char*> cases[] = {
        {Output::chord({2, Mods{Mods::command, Mods::shift}}), "⇧⌘D"},
        {Output::chord({52, Mods()}), "Key 52"},
        {Output::modifiers(Mods(15)), "Hyper ⌃⌥⇧⌘"},
        {Output::modifiers(Mods(31)), "⌃⌥⇧⌘"},
        {Output::modifiers(Mods(16)), ""},
        {Output::layer("nav"), "layer “nav”"},
        {Output::media(MediaKey::next), "Next track"},
        {Output::mouseButton(0), "mouse button 1"},
        {Output::mouseButton(3), "mouse button 4"},
        {Output::command("common.back"), "command common.back"},
        {Output::openApp("com.apple.Safari"), "open com.apple.Safari"},
        {Output::openURL("https://example.com"), "open https://example.com"},
        {Output::shell("echo hi"), "run `echo hi`"},
        {Output::shell("say 'one two three four five six'"), "run `say 'one two three four …`"},
        // 24 user-perceived characters, not bytes: flags of two code points each count once; a
        // cut command ends in an ellipsis, a whole one of exactly 24 does not.
        {Output::shell("yyyyyyyyyyyyyyyyyyyyyyyy"), "run `yyyyyyyyyyyyyyyyyyyyyyyy`"},
        {Output::shell(std::string(30, 'x').replace(0, 4, "🇫🇷")), "run `🇫🇷xxxxxxxxxxxxxxxxxxxxxxx…`"},
        {Output::text("hi"), "type “hi”"},
        {Output::sequence({{8, Mods::command}, {9, Mods::command}}), "⌘C then ⌘V"},
        {Output::sequence({}), ""},
        {Output::nothing(), "nothing"},
    };
    // The JSON form is printed on failure because two rows expect an empty summary and could not
    // be told apart by their text.
    for (const auto& [o, text] : cases) EXPECT_EQ(o.summary(), text) << write(support::encode(o));
}

// Each unequal pair differs in one thing only: the kind with the same text, the length of the
// sequence, or the modifiers of the same key.
TEST(Output, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Output::command("a"), Output::command("a"));
    EXPECT_NE(Output::command("a"), Output::openApp("a"));
    EXPECT_NE(Output::sequence({{1, Mods()}}), Output::sequence({{1, Mods()}, {2, Mods()}}));
    EXPECT_NE(Output::chord({1, Mods::shift}), Output::chord({1, Mods::control}));
}

// A value is an object with one member named after its case, and the payload sits under "_0"; a
// case without payload still writes an empty object. Media keys and modifiers are written as bare
// numbers. The comparison is on text, so the order of members counts too: "key" comes before
// "mods".
TEST(RemapJSON, WrittenForms) {
    const std::pair<JSONValue, const char*> cases[] = {
        {support::encode(Trigger::mouse(3)), R"({"mouse":{"_0":3}})"},
        {support::encode(Output::command("common.back")), R"({"command":{"_0":"common.back"}})"},
        {support::encode(Output::nothing()), R"({"nothing":{}})"},
        {support::encode(Output::chord({2, Mods(9)})), R"({"chord":{"_0":{"key":2,"mods":9}}})"},
        {support::encode(Output::media(MediaKey::playPause)), R"({"media":{"_0":16}})"},
        {support::encode(Output::sequence({})), R"({"sequence":{"_0":[]}})"},
        {support::encode(Mods(1024)), "1024"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(write(json), text);
}

TEST(RemapJSON, ReadingTriggersAndOutputs) {
    struct Case {
        const char* json;
        std::optional<Output> output; // absent: must fail
        const char* error = "";
    };
    // Exactly one known case name must be present. Unknown members beside it are ignored, as
    // "comment" is next to "chord", but two known names or none at all give the same error. Errors
    // inside a payload start with the path to the bad value, and errors about the outer object
    // have no path.
    const Case outputs[] = {
        {R"({"nothing":{}})", Output::nothing()},
        {R"({"nothing":{"_0":"ignored","x":1}})", Output::nothing()},
        {R"({"sequence":{"_0":[]}})", Output::sequence({})},
        {R"({"chord":{"_0":{"key":2,"mods":1024}},"comment":"x"})", Output::chord({2, Mods(1024)})},
        {R"({"text":{"_0":"á","_1":"ignored"}})", Output::text("á")},
        {R"({"media":{"_0":5}})", std::nullopt, "media._0: corrupted data: 5 is not a media key"},
        {R"({"chord":{"_0":{"key":2}}})", std::nullopt, "chord._0.mods: missing key"},
        {R"({"layer":{"_0":3}})", std::nullopt, "layer._0: expected a text, found a number"},
        {R"({"text":{}})", std::nullopt, "text._0: missing key"},
        {R"({"nothing":[]})", std::nullopt, "nothing: expected an object, found a list"},
        {R"({"text":{"_0":"a"},"shell":{"_0":"b"}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"other":{}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"([])", std::nullopt, "expected an object, found a list"},
    };
    for (const auto& c : outputs) {
        auto out = support::decode<Output>(parse(c.json));
        if (c.output) {
            // The message is evaluated only when the assertion fails, so error() is not called on
            // a result that holds a value.
            ASSERT_TRUE(out) << c.json << ": " << out.error().describe();
            EXPECT_EQ(*out, *c.output) << c.json;
        } else {
            ASSERT_FALSE(out) << c.json;
            EXPECT_EQ(out.error().describe(), c.error) << c.json;
        }
    }

    // Triggers follow the rule of the outputs: "note" is ignored, while "key" together with
    // "mouse" is refused.
    auto key = support::decode<Trigger>(parse(R"({"key":{"_0":12},"note":"x"})"));
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, Trigger::key(12));
    auto two = support::decode<Trigger>(parse(R"({"key":{"_0":12},"mouse":{"_0":1}})"));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().describe(), "Invalid number of keys found, expected one.");
    auto fractional = support::decode<Trigger>(parse(R"({"logi":{"_0":2.5}})"));
    ASSERT_FALSE(fractional);
    // Only the path is compared, which leaves the wording for a fractional number free.
    EXPECT_EQ(fractional.error().path, "logi._0");
}

// Some payloads are edge values: an empty text, a negative mouse button, modifier bit 1024. The
// list is kept by hand, so a new kind of output is covered only once it has a row here.
TEST(RemapJSON, EveryOutputRoundTrips) {
    const Output all[] = {
        Output::chord({2, Mods(9)}),
        Output::modifiers(Mods(1024)),
        Output::layer("nav"),
        Output::media(MediaKey::mute),
        Output::mouseButton(-7),
        Output::command("common.back"),
        Output::openApp("com.x"),
        Output::openURL("https://x"),
        Output::shell("ls"),
        Output::text(""),
        Output::sequence({{1, Mods()}, {2, Mods::fn}}),
        Output::nothing(),
    };
    for (const auto& o : all) {
        auto back = support::decode<Output>(support::encode(o));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, o) << write(support::encode(o));
    }
}
