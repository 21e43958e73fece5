/*
 * Checks the JSON coding layer in both directions: bytes to tree to typed value and back, with the
 * base64, UUID and date forms those values use. The sample types get their JSON shape from
 * specialisations of EnumStrings and Record, which are placed after the types and before the first
 * test that decodes them. Failures are compared as text, through errorOf for trees and
 * errorOfBytes for bytes, so the wording and path of an error are part of what is pinned. The
 * tests share no mutable state and can run in any order.
 */
#include "Support/Base64.h"
#include "Support/Coding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

using namespace support;

namespace {

enum class Kind { audioOutput, audioInput, display };

// The initialisers double as the decoded result for absent keys: {"name":"a"} gives count 1,
// weight 0.5 and display, so changing one changes what the tests expect.
struct Item {
    std::string name{};
    int count = 1;
    std::optional<std::string> note{};
    double weight = 0.5;
    Kind kind = Kind::display;
};

// Only `items` is required, so an error case can aim at any other field with {"items":[], ...} and
// nothing else in the way.
struct Shelf {
    std::vector<Item> items;
    std::map<std::string, Item> byName;
    std::set<std::string> tags;
    Date when;
    Data blob;
    UUID id;
    std::optional<UUID> other;
};

// A record holding an untyped tree, as shared setups hold per-part settings.
struct Envelope {
    // The key must be present, but null is accepted as its value, because a tree can itself be
    // null.
    JSONValue settings;
    std::optional<JSONValue> extra;
};

// A record with a computed field and a rule its fields alone cannot state.
struct Range {
    int low = 0;
    int high = 0;
    int span = 0; // computed
};

} // namespace

template <> struct support::EnumStrings<Kind> {
    // A new Kind needs its own pair and a larger count. Too few pairs would still compile: the
    // array would be filled up with Kind 0 beside an empty text.
    static constexpr std::array<std::pair<Kind, std::string_view>, 3> values{{
        {Kind::audioOutput, "audioOutput"},
        {Kind::audioInput, "audioInput"},
        {Kind::display, "display"},
    }};
};

template <> struct support::Record<Item> {
    // One field for each rule. `required` fails on a missing key and on null; `defaulted` keeps
    // the initialiser for both but refuses a wrong type; `optional` turns both into nullopt and
    // also refuses a wrong type; `lenient` keeps the initialiser even for a wrong type, so "heavy"
    // leaves weight at 0.5.
    static constexpr auto fields =
        std::make_tuple(support::required("name", &Item::name), support::defaulted("count", &Item::count),
                        support::optional("note", &Item::note), support::lenient("weight", &Item::weight),
                        support::defaulted("kind", &Item::kind));
};

template <> struct support::Record<Shelf> {
    static constexpr auto fields =
        std::make_tuple(support::required("items", &Shelf::items), support::defaulted("byName", &Shelf::byName),
                        support::defaulted("tags", &Shelf::tags), support::defaulted("when", &Shelf::when),
                        support::defaulted("blob", &Shelf::blob), support::defaulted("id", &Shelf::id),
                        support::optional("other", &Shelf::other));
};

template <> struct support::Record<Envelope> {
    static constexpr auto fields = std::make_tuple(support::required("settings", &Envelope::settings),
                                                   support::optional("extra", &Envelope::extra));
};

template <> struct support::Record<Range> {
    // `span` is not listed, so it is neither read nor written; afterDecode fills it in from the
    // other two.
    static constexpr auto fields =
        std::make_tuple(support::required("low", &Range::low), support::required("high", &Range::high));
    static void afterDecode(Range& r, const JSONObject&) { r.span = r.high - r.low; }
    // The returned text becomes the error, and nullopt accepts the record. Equal bounds pass: low
    // 4 and high 4 are a valid range with span 0.
    static std::optional<std::string> validate(const Range& r) {
        if (r.low > r.high) return "low is above high";
        return std::nullopt;
    }
};

namespace {

std::string describe(const DecodeError& e) { return e.describe(); }

// On success this returns a marker instead of touching error(), which must not be called on a
// result that holds a value. The comparison then fails with readable text.
template <class T> std::string errorOfBytes(std::string_view bytes) {
    auto v = decodeJSON<T>(bytes);
    if (v) return "<decoded>";
    return describe(v.error());
}

// Takes a tree built in memory, which can hold what JSON text has no way to write, such as NaN or
// infinity.
template <class T> std::string errorOf(const JSONValue& tree) {
    auto v = decode<T>(tree);
    if (v) return "<decoded>";
    return describe(v.error());
}

} // namespace

TEST(Coding, MissingKeyRules) {
    struct Case {
        const char* json;
        std::string error; // empty: decodes
        // Left null where decoding is all that matters. The loop tests it before the call, since
        // calling an empty std::function throws.
        std::function<void(const Item&)> check = nullptr;
    };
    // The last rows fail at different stages: [] is valid JSON that does not fit an Item, "a" is
    // refused for its top level whatever the target type, and the unclosed object does not parse
    // at all.
    const Case cases[] = {
        {R"({"name":"a"})", "",
         [](const Item& i) {
             EXPECT_EQ(i.name, "a");
             EXPECT_EQ(i.count, 1);
             EXPECT_FALSE(i.note);
             EXPECT_EQ(i.weight, 0.5);
             EXPECT_EQ(i.kind, Kind::display);
         }},
        {R"({})", "name: missing key"},
        {R"({"name":null})", "name: expected a value, found null"},
        {R"({"name":3})", "name: expected a text, found a number"},
        {R"({"name":"a","count":null})", "", [](const Item& i) { EXPECT_EQ(i.count, 1); }},
        {R"({"name":"a","count":7})", "", [](const Item& i) { EXPECT_EQ(i.count, 7); }},
        {R"({"name":"a","count":"7"})", "count: expected a whole number, found a text"},
        {R"({"name":"a","note":null})", "", [](const Item& i) { EXPECT_FALSE(i.note); }},
        {R"({"name":"a","note":"n"})", "", [](const Item& i) { EXPECT_EQ(i.note, "n"); }},
        {R"({"name":"a","note":5})", "note: expected a text, found a number"},
        {R"({"name":"a","weight":"heavy"})", "", [](const Item& i) { EXPECT_EQ(i.weight, 0.5); }},
        {R"({"name":"a","weight":2})", "", [](const Item& i) { EXPECT_EQ(i.weight, 2.0); }},
        {R"({"name":"a","kind":"audioInput"})", "", [](const Item& i) { EXPECT_EQ(i.kind, Kind::audioInput); }},
        {R"({"name":"a","kind":"speaker"})", R"(kind: unknown value "speaker")"},
        {R"({"name":"a","kind":0})", "kind: expected a text, found a number"},
        {R"({"name":"a","unknown":[1,2]})", ""},
        {R"([])", "expected an object, found a list"},
        {R"("a")", "the top level of the JSON is not an object or an array"},
        {R"({"name":"a")", "not valid JSON"},
    };
    for (const auto& c : cases) {
        auto v = decodeJSON<Item>(c.json);
        if (c.error.empty()) {
            // The streamed v.error() is evaluated only when the assertion fails, so it is not
            // reached while v holds a value. Stopping here also protects the *v below.
            ASSERT_TRUE(v) << c.json << ": " << v.error().describe();
            if (c.check) c.check(*v);
        } else {
            ASSERT_FALSE(v) << c.json;
            // Only the beginning is compared, so a message may carry further detail after the
            // expected words.
            EXPECT_EQ(v.error().describe().substr(0, c.error.size()), c.error) << c.json;
        }
    }
}

TEST(Coding, WritesSortedKeysAndLeavesAbsentOptionalsOut) {
    Item item{.name = "a/b", .count = 3, .note = std::nullopt, .weight = 0.25, .kind = Kind::audioOutput};
    // Keys come out sorted, not in the order of the Record, where `name` stands first. The default
    // options escape the slash in "a/b".
    EXPECT_EQ(encodeJSON(item).value(), R"({"count":3,"kind":"audioOutput","name":"a\/b","weight":0.25})");
    item.note = "n";
    EXPECT_EQ(encodeJSON(item, {.pretty = false, .escapeSlashes = false}).value(),
              R"({"count":3,"kind":"audioOutput","name":"a/b","note":"n","weight":0.25})");

    Shelf shelf;
    shelf.byName = {{"z", Item{.name = "z"}}, {"a", Item{.name = "a"}}};
    // The set drops the second "y" and sorts the rest, which gives ["x","y"].
    shelf.tags = {"y", "x", "y"};
    auto bytes = encodeJSON(shelf).value();
    EXPECT_NE(bytes.find(R"("byName":{"a":{)"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(R"("tags":["x","y"])"), std::string::npos) << bytes;
    // A default UUID is still a value and is written as zeros; only the empty optional `other`
    // leaves no key behind.
    EXPECT_NE(bytes.find(R"("id":"00000000-0000-0000-0000-000000000000")"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("other"), std::string::npos) << bytes;

    // Floats are written in their own shortest form.
    EXPECT_EQ(writeJSON(encode(0.1f)).value(), "0.1");
    // The last value is the largest float. Widened to a double first, it would need more digits:
    // 3.4028234663852886e+38.
    EXPECT_EQ(writeJSON(encode(std::vector<float>{1.5f, 16777216.0f, 3.4028235e38f})).value(),
              "[1.5,16777216,3.4028235e+38]");
}

TEST(Coding, IntegersAreWholeAndInRange) {
    EXPECT_EQ(decode<int>(JSONValue(2.0)).value(), 2);
    // What counts is the value and not the spelling: 2.0 and 1e2 are whole numbers, and -0.0
    // becomes plain 0.
    EXPECT_EQ(decodeJSON<std::vector<int>>("[2.0, -0.0, 1e2]").value(), (std::vector<int>{2, 0, 100}));
    // Spelled as a subtraction because 2147483648 does not fit an int, so -2147483648 would have a
    // wider type.
    EXPECT_EQ(decode<int>(JSONValue(-2147483648.0)).value(), -2147483647 - 1);
    EXPECT_EQ(decode<int>(JSONValue(2147483647.0)).value(), 2147483647);
    EXPECT_EQ(decode<std::uint8_t>(JSONValue(255)).value(), 255);
    EXPECT_EQ(decode<std::int64_t>(JSONValue(-9223372036854775808.0)).value(),
              std::numeric_limits<std::int64_t>::min());

    EXPECT_EQ(errorOf<int>(JSONValue(2.5)), "expected a whole number");
    EXPECT_EQ(errorOf<int>(JSONValue(2147483648.0)), "number out of range");
    EXPECT_EQ(errorOf<int>(JSONValue(-2147483649.0)), "number out of range");
    EXPECT_EQ(errorOf<std::uint8_t>(JSONValue(256)), "number out of range");
    EXPECT_EQ(errorOf<unsigned>(JSONValue(-1)), "number out of range");
    // This is 2^63, one above the largest int64. That maximum has no exact double and rounds up to
    // 2^63, so a check for "not above the maximum" made in doubles would let this value through.
    // The next line is the same edge for uint64, at 2^64.
    EXPECT_EQ(errorOf<std::int64_t>(JSONValue(9223372036854775808.0)), "number out of range");
    EXPECT_EQ(errorOf<std::uint64_t>(JSONValue(18446744073709551616.0)), "number out of range");
    // Infinity is reported as not whole, and not as out of range.
    EXPECT_EQ(errorOf<int>(JSONValue(std::numeric_limits<double>::infinity())), "expected a whole number");
    EXPECT_EQ(errorOf<int>(JSONValue(true)), "expected a whole number, found a boolean");
    EXPECT_EQ(errorOfBytes<std::vector<int>>("[1, 2.5]"), "[1]: expected a whole number");
}

TEST(Coding, BooleansNeverComeFromNumbers) {
    EXPECT_EQ(decodeJSON<std::vector<bool>>("[true,false]").value(), (std::vector<bool>{true, false}));
    // Only the refusal is checked for these; the wording is pinned just below, in both directions
    // between numbers and booleans.
    for (const char* bytes : {"[1]", "[0]", "[\"true\"]", "[null]"}) {
        EXPECT_FALSE(decodeJSON<std::vector<bool>>(bytes)) << bytes;
    }
    EXPECT_EQ(errorOf<bool>(JSONValue(1)), "expected a boolean, found a number");
    EXPECT_EQ(errorOf<double>(JSONValue(true)), "expected a number, found a boolean");
}

TEST(Coding, ErrorPathsNameWhereAndWhy) {
    // A list index is written in brackets and a key after a dot. Map keys are path steps like
    // field names, so the entry "x" of byName gives byName.x.count.
    const char* cases[][2] = {
        {R"({"items":[{"name":"a"},{"name":"b"},{"count":1}]})", "items[2].name: missing key"},
        {R"({"items":[],"byName":{"x":{"name":"x","count":1.5}}})", "byName.x.count: expected a whole number"},
        {R"({"items":[{"name":"a","kind":"tv"}]})", R"(items[0].kind: unknown value "tv")"},
        {R"({"items":{}})", "items: expected a list, found an object"},
        {R"({"items":[],"tags":[1]})", "tags[0]: expected a text, found a number"},
        {R"({"items":[],"when":"2001-01-01"})", "when: expected a number, found a text"},
        {R"({"items":[],"blob":"***"})", "blob: not valid base64"},
        {R"({"items":[],"id":"nope"})", R"(id: not a UUID: "nope")"},
        {R"({"items":[],"other":5})", "other: expected a UUID text, found a number"},
    };
    // The whole message must match here, unlike in MissingKeyRules, so added detail would fail the
    // case.
    for (const auto& [json, expected] : cases) EXPECT_EQ(errorOfBytes<Shelf>(std::string_view(json)), expected) << json;
    EXPECT_EQ(errorOfBytes<std::vector<std::vector<int>>>("[[1],[2,2.5]]"), "[1][1]: expected a whole number");
    using Lists = std::map<std::string, std::vector<int>>;
    // The alias keeps the comma of the map's template arguments out of the macro, which would
    // otherwise take it as separating two arguments.
    EXPECT_EQ(errorOfBytes<Lists>(R"({"a":[true]})"), "a[0]: expected a whole number, found a boolean");
}

TEST(Coding, RecordHooks) {
    auto r = decodeJSON<Range>(R"({"low":2,"high":5})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->span, 3);
    EXPECT_EQ(errorOfBytes<Range>(R"({"low":5,"high":2})"), "low is above high");
    // The span of 3 held by the record does not appear in the output.
    EXPECT_EQ(encodeJSON(Range{1, 4, 3}).value(), R"({"high":4,"low":1})");
}

TEST(Coding, TaggedCases) {
    UUID id = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value();
    JSONObject payload;
    payload.set("_0", encode(id));
    JSONValue tagged = taggedCase("switchNow", payload);
    EXPECT_EQ(writeJSON(tagged).value(), R"({"switchNow":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})");
    // A case without a payload still carries an empty object, so the reader can insist on an
    // object every time.
    EXPECT_EQ(writeJSON(taggedCase("none")).value(), R"({"none":{}})");

    auto read = readTaggedCase(tagged);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "switchNow");
    EXPECT_EQ(decodeMember<UUID>(*read->payload, "_0").value(), id);
    EXPECT_EQ(describe(decodeMember<UUID>(*read->payload, "_1").error()), "_1: missing key");
    // value() unwraps a successful result, and the optional inside it is empty. A missing key is
    // thus no error here, while decodeMember just above reports one.
    EXPECT_FALSE(decodeOptionalMember<UUID>(*read->payload, "_1").value());

    // A tagged case is an object with exactly one key whose value is an object. These have no key,
    // two keys, a number or a list as payload, and a list at the top.
    for (const char* bad : {"{}", R"({"a":{},"b":{}})", R"({"a":1})", R"({"a":[]})", "[]"}) {
        EXPECT_FALSE(readTaggedCase(parseJSON(bad).value())) << bad;
    }
}

TEST(Coding, Base64IsStrict) {
    // The lengths cover each padding: one byte left over gives "==", two give "=", none gives no
    // padding. The last entry needs its explicit length of 5, as the text would otherwise end at
    // its leading zero byte; it also brings out both "/" and "+".
    const std::pair<std::string, std::string> encodings[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\xfe?>", 5), "AP/+Pz4="},
    };
    for (const auto& [bytes, text] : encodings) {
        EXPECT_EQ(base64::encode(bytes), text);
        EXPECT_EQ(base64::decode(text), bytes) << text;
        // Slashes are left unescaped so that "AP/+Pz4=" can be compared as it stands.
        EXPECT_EQ(writeJSON(encode(Data(bytes)), {.escapeSlashes = false}).value(), "\"" + text + "\"");
    }
    // Refused are missing, surplus or misplaced padding, data after the padding, a newline or
    // space, the URL-safe "-" and "_", and bytes outside ASCII.
    for (const char* bad : {"Zg", "Zg=", "Z===", "====", "=Zg=", "Zg=a", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm-_",
                            "Zm9v====", "Zm9\xc3\xa9"}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
    EXPECT_EQ(errorOf<Data>(JSONValue("Zg=")), "not valid base64");
    EXPECT_EQ(errorOf<Data>(JSONValue(1)), "expected base64 text, found a number");
    std::string all;
    // All 256 byte values. As 256 is 3 * 85 + 1, the last group is also a padded one.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(base64::decode(base64::encode(all)), all);
}

TEST(Coding, UUIDText) {
    auto u = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), u);
    EXPECT_EQ(UUID::parse("E621e1f8-C36C-495a-93fc-0C247A3E6E5F"), u);
    EXPECT_EQ(decode<UUID>(JSONValue("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")).value(), *u);
    EXPECT_EQ(encode(*u), JSONValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // Near misses: no dashes, braces, a digit too few or too many, a letter that is not
    // hexadecimal, a dash out of place, and spaces for dashes. The leading "+" would pass a number
    // parser that accepts a sign.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",
                            "E621E1F8 C36C 495A 93FC 0C247A3E6E5F", "+621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
    UUID a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    // In the 8-4-4-4-12 layout, index 14 (8 + 1 + 4 + 1) is the version digit, 4 for random UUIDs.
    // Index 19 holds the variant, whose top bits 10 allow only 8, 9, A or B.
    EXPECT_EQ(a.string()[14], '4');
    EXPECT_NE(std::string("89AB").find(a.string()[19]), std::string::npos);
    EXPECT_EQ(UUID::parse(a.string()), a);
}

TEST(Coding, DatesRoundTripExactly) {
    // Chosen to break any writer that rounds: fractions with no exact binary form, the smallest
    // and largest positive doubles, and neighbours one step apart. Near 1e15 doubles lie 0.125
    // apart, so 1e15 + 0.125 is the very next one.
    const double awkward[] = {0.0,
                              -0.0,
                              0.1,
                              1.0 / 3.0,
                              794012345.678901234,
                              694224000.1234567,
                              -978307200.5,
                              999999999999999.5,
                              1e15 + 0.125,
                              5e-324,
                              std::nextafter(700000000.0, 1e9),
                              std::numeric_limits<double>::max()};
    for (double seconds : awkward) {
        Shelf shelf;
        shelf.when = Date{seconds};
        for (bool pretty : {false, true}) {
            auto bytes = encodeJSON(shelf, {.pretty = pretty});
            ASSERT_TRUE(bytes);
            auto back = decodeJSON<Shelf>(*bytes);
            ASSERT_TRUE(back) << *bytes;
            // Same value; -0 comes back as 0, which compares equal.
            EXPECT_EQ(back->when.seconds, seconds) << *bytes;
            if (seconds != 0) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(back->when.seconds), std::bit_cast<std::uint64_t>(seconds));
            }
        }
    }
    // Date counts from a point 978307200 seconds after the Unix epoch, so that moment is 0 and
    // 12.5 becomes 978307212.5.
    EXPECT_EQ(Date::fromUnix(978307200.0).seconds, 0.0);
    EXPECT_EQ(Date{12.5}.unix(), 978307212.5);
}

TEST(Coding, ShelfRoundTripsThroughBytes) {
    Shelf shelf;
    // The empty name is a value and must survive; `name` is required, so losing the key would make
    // the decode fail.
    shelf.items = {Item{.name = "é/ü", .count = -4, .note = "x\ny"}, Item{.name = ""}};
    shelf.byName = {{"k", Item{.name = "k", .weight = 1e-7}}};
    shelf.tags = {"b", "a"};
    shelf.when = Date{123.456};
    shelf.blob = Data(std::string("\0\1\2", 3));
    shelf.id = UUID::random();
    shelf.other = UUID::random();
    auto bytes = encodeJSON(shelf, {.pretty = true}).value();
    auto back = decodeJSON<Shelf>(bytes).value();
    // Shelf has no equality of its own, so the decoded copy is written again and the bytes
    // compared, which works because keys are sorted. A field lost on writing would be missing from
    // both texts, hence the direct checks after it.
    EXPECT_EQ(encodeJSON(back, {.pretty = true}).value(), bytes);
    EXPECT_EQ(back.blob, shelf.blob);
    EXPECT_EQ(back.other, shelf.other);
    EXPECT_EQ(back.items[0].note, "x\ny");
}

TEST(Coding, TreeFieldsKeepNullAndNumbers) {
    auto e = decodeJSON<Envelope>(R"({"settings":null})");
    ASSERT_TRUE(e) << e.error().describe();
    EXPECT_TRUE(e->settings.isNull());
    e = decodeJSON<Envelope>(R"({"settings":0,"extra":false})");
    ASSERT_TRUE(e) << e.error().describe();
    // 0 and false must stay a number and a boolean in the tree, neither turned into the other nor
    // taken as absent.
    EXPECT_EQ(e->settings.kind(), JSONValue::Kind::number);
    EXPECT_EQ(e->settings, JSONValue(0));
    EXPECT_EQ(e->extra, JSONValue(false));
    e = decodeJSON<Envelope>(R"({"settings":{"b":[1,true,null],"a":"x"}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(writeJSON(encode(*e)).value(), R"({"settings":{"a":"x","b":[1,true,null]}})");
    EXPECT_EQ(errorOfBytes<Envelope>("{}"), "settings: missing key");
    // A default tree is null and is written as such, since `settings` is required; the empty
    // `extra` is left out.
    EXPECT_EQ(writeJSON(encode(Envelope{})).value(), R"({"settings":null})");

    // The same through the helpers for hand-written codecs.
    JSONObject o;
    o.set("t", nullptr);
    EXPECT_TRUE(decodeMember<JSONValue>(o, "t").value().isNull());
}

TEST(Coding, TreeOfAndDecode) {
    // Only values that encode to an object or a list give a tree here; a lone text, number or
    // boolean gives nothing.
    EXPECT_FALSE(json::of(std::string("plain text")));
    EXPECT_FALSE(json::of(3));
    EXPECT_FALSE(json::of(true));
    auto tree = json::of(Item{.name = "a", .note = "n"});
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->kind(), JSONValue::Kind::object);
    EXPECT_EQ(json::encoded(*tree, false), R"({"count":1,"kind":"display","name":"a","note":"n","weight":0.5})");
    EXPECT_EQ(json::of(std::vector<int>{1, 2}), parseJSON("[1,2]").value());
    // NaN has no JSON form and the byte 0xff is not valid UTF-8, so `of` gives nothing instead of
    // a tree that could not be written.
    EXPECT_FALSE(json::of(Item{.name = "a", .weight = std::nan("")}));
    EXPECT_FALSE(json::of(Item{.name = std::string("\xff")}));

    auto item = json::decode<Item>(*tree);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->note, "n");
    EXPECT_FALSE(json::decode<Item>(parseJSON("{}").value()));
    EXPECT_FALSE(json::decode<Item>(JSONValue(3)));
}

// 64-bit integers go from bytes to record and back to bytes unchanged, however
// close to the edges of their range they are.
TEST(Coding, SixtyFourBitIntegersRoundTripExactly) {
    struct Case {
        // Serves as the input and as the expected output, so it must be spelled exactly as the
        // writer spells it.
        const char* bytes;
    };
    // Going through a double would turn 9007199254740993 into 9007199254740992.
    // 4611686018427387905 is 2^62 + 1, lost in the same way.
    const Case signedCases[] = {
        {"[9007199254740993]"},                                // 2^53 + 1: no double holds it
        {"[-9007199254740993]"},    {"[9223372036854775807]"}, // largest signed
        {"[-9223372036854775808]"}, {"[1000000000000001]"},    {"[4611686018427387905]"},
    };
    for (const auto& c : signedCases) {
        auto v = decodeJSON<std::vector<std::int64_t>>(c.bytes);
        ASSERT_TRUE(v) << c.bytes << ": " << v.error().describe();
        // value_or makes a failed encode show up as a mismatch beside the expected bytes instead
        // of as an exception.
        EXPECT_EQ(encodeJSON(*v).value_or(""), c.bytes);
    }
    const Case unsignedCases[] = {{"[18446744073709551615]"}, {"[9223372036854775808]"}, {"[9007199254740993]"}};
    for (const auto& c : unsignedCases) {
        auto v = decodeJSON<std::vector<std::uint64_t>>(c.bytes);
        ASSERT_TRUE(v) << c.bytes << ": " << v.error().describe();
        EXPECT_EQ(encodeJSON(*v).value_or(""), c.bytes);
    }
    // Pins the number itself, since a reader and a writer wrong in matching ways would still pass
    // the round trips.
    EXPECT_EQ(decodeJSON<std::vector<std::int64_t>>("[9007199254740993]").value()[0], 9007199254740993LL);
    EXPECT_EQ(errorOfBytes<std::vector<std::int64_t>>("[9223372036854775808]"), "[0]: number out of range");
    EXPECT_EQ(errorOfBytes<std::vector<std::uint64_t>>("[-1]"), "[0]: number out of range");
    // A record's own values, written and read back.
    std::vector<std::int64_t> values{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                     (1LL << 53) + 1};
    EXPECT_EQ(decodeJSON<std::vector<std::int64_t>>(encodeJSON(values).value()).value(), values);
}

// A value that could never be written back is refused when read.
TEST(Coding, NonFiniteAndOutOfRangeFloatsAreRefused) {
    struct Case {
        JSONValue value;
        // Chooses between float and double as the target: 1e39 is an ordinary double but lies
        // above the largest float, about 3.4e38.
        bool asFloat;
        const char* error;
    };
    const Case cases[] = {
        {JSONValue(std::nan("")), false, "number is not finite"},
        {JSONValue(std::numeric_limits<double>::infinity()), false, "number is not finite"},
        {JSONValue(std::nan("")), true, "number is not finite"},
        {JSONValue(1e39), true, "number out of range"},
        {JSONValue(-1e300), true, "number out of range"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.asFloat ? errorOf<float>(c.value) : errorOf<double>(c.value), c.error) << "case " << i;
    }
    // 3.5e38 is just above the largest float, 3.4028235e38, and the 3.4e38 of the next line is
    // just below it.
    EXPECT_EQ(errorOfBytes<std::vector<float>>("[1, 3.5e38]"), "[1]: number out of range");
    EXPECT_FLOAT_EQ(decodeJSON<std::vector<float>>("[3.4e38]").value()[0], 3.4e38f);
    EXPECT_FALSE(decode<Date>(JSONValue(std::nan(""))));
}
