/*
 * Pins down the JSON tree, its writer and its reader by exact bytes, accepted and refused input,
 * and value equality. Small helpers build trees and turn them into text or back, so most tests are
 * a literal tree on one side and literal text on the other. Writer tests fix number forms,
 * escaping, key order and refusals; reader tests fix strictness, depth and number range; the last
 * group covers accessors, edits and exact 64-bit integers. Several tests run both directions,
 * since what one side writes the other must read back as an equal tree.
 */
#include "Support/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace support;

namespace {

// Members may be given in any order and may repeat a key: fromMembers sorts them and the last
// value for a key stays. obj({{"m", 1}, {"a", 2}, {"m", 4}}) therefore equals an object holding
// a=2 and m=4.
JSONValue obj(std::vector<JSONObject::Member> members) {
    return JSONValue(JSONObject::fromMembers(std::move(members)));
}
JSONValue arr(JSONArray items) { return JSONValue(std::move(items)); }

std::string compact(const JSONValue& v, bool escapeSlashes = true) {
    auto out = writeJSON(v, {.pretty = false, .escapeSlashes = escapeSlashes});
    // The streamed message is evaluated when the check fails, so error() is not touched while a
    // value is present. EXPECT is needed here because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    EXPECT_TRUE(out.has_value()) << out.error().message;
    // The marker is not valid JSON, so a refused write also fails the caller's comparison with
    // expected text.
    return out.value_or("<failed>");
}

// Allows bare values, so tests can pass "3" as well as whole documents. A parse failure is
// recorded against the running test and a null value is returned in its place.
JSONValue read(std::string_view bytes) {
    auto v = parseJSON(bytes, {.allowFragments = true});
    EXPECT_TRUE(v.has_value()) << bytes << ": " << v.error().message;
    return v.value_or(JSONValue());
}

// Wraps the innermost value from the inside out, one list per pass: nestedArrays(2, 1) gives
// [[1]]. An innermost list adds its own level on top of the count, which callers must allow for.
JSONValue nestedArrays(int levels, JSONValue innermost) {
    JSONValue v = std::move(innermost);
    for (int i = 0; i < levels; ++i) {
        JSONArray a;
        // The current tree moves into the new list before v is assigned again, so no level is
        // copied and v is not read in its moved-from state.
        a.push_back(std::move(v));
        v = JSONValue(std::move(a));
    }
    return v;
}

} // namespace

// ---- Writer ----

struct WriteCase {
    // Printed when a row fails, since the loop over the table has no other way to tell which one
    // it was.
    const char* name;
    JSONValue value;
    std::string expected;
};

TEST(JSONWriter, WritesExactBytes) {
    // From this magnitude on, doubles no longer hold every whole number, yet the writer must still
    // give all the digits.
    const double two53 = 9007199254740992.0;
    // The number rows sit on both sides of 1e15: whole doubles below it are written as plain
    // integers, while 1e15 itself takes the shorter exponent form and 1000000000000001 keeps its
    // digits because an exponent form would be longer. In the key rows "B" comes before "a", "a"
    // before "aa", and "é" after "z", so the order follows code points and not a language's
    // alphabet. DEL (0x7f) stays unescaped, unlike the controls below 0x20.
    const WriteCase cases[] = {
        {"largest whole number written as an integer", 999999999999999.0, "999999999999999"},
        {"1e15 is written in floating-point form", 1e15, "1e+15"},
        {"negative whole below 1e15", -999999999999999.0, "-999999999999999"},
        {"negative 1e15", -1e15, "-1e+15"},
        {"just above 1e15 keeps all digits", 1000000000000001.0, "1000000000000001"},
        {"2^53", two53, "9007199254740992"},
        {"negative zero", -0.0, "0"},
        {"zero", 0.0, "0"},
        {"0.1 shortest", 0.1, "0.1"},
        {"sum that is not 0.3", 0.1 + 0.2, "0.30000000000000004"},
        {"1e-7", 1e-7, "1e-07"},
        {"fraction", -2.5, "-2.5"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"whole from an int", 42, "42"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"null", nullptr, "null"},
        {"non-ASCII written as is", "é 😀 中", "\"é 😀 中\""},
        {"quotes and backslashes", "say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"named control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters in lower-case hex", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"NUL inside a text", std::string("a\0b", 3), R"("a\u0000b")"},
        {"slash escaped by default", "a/b", R"("a\/b")"},
        {"empty text", "", R"("")"},
        {"empty list", JSONArray{}, "[]"},
        {"empty object", JSONObject{}, "{}"},
        {"list keeps order", arr({3, 1, 2}), "[3,1,2]"},
        {"keys sorted by code point", obj({{"b", 1}, {"aa", 2}, {"a", 3}, {"", 4}, {"B", 5}, {"é", 6}, {"z", 7}}),
         R"({"":4,"B":5,"a":3,"aa":2,"b":1,"z":7,"é":6})"},
        // U+FF61 sorts before U+1F600 by code point (UTF-16 order would put the emoji first).
        {"astral keys after BMP keys", obj({{"😀", 1}, {"｡", 2}}), R"({"｡":2,"😀":1})"},
        {"nested maps sorted at every level",
         obj({{"z", obj({{"y", arr({obj({{"d", 1}, {"c", 2}})})}, {"x", JSONObject{}}})}, {"a", JSONArray{}}}),
         R"({"a":[],"z":{"x":{},"y":[{"c":2,"d":1}]}})"},
        {"key escapes", obj({{"a/\"b", 1}}), R"({"a\/\"b":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.expected) << c.name;
}

TEST(JSONWriter, SlashOptionAndTreeEncoding) {
    JSONValue v = obj({{"url", "https://x.test/a"}});
    EXPECT_EQ(compact(v, true), R"({"url":"https:\/\/x.test\/a"})");
    EXPECT_EQ(compact(v, false), R"({"url":"https://x.test/a"})");
    // The generic tree encoding never escapes slashes and allows bare values.
    EXPECT_EQ(json::encoded(JSONValue("a/b"), false), R"("a/b")");
    EXPECT_EQ(json::encoded(JSONValue(3), false), "3");
    EXPECT_EQ(json::encoded(JSONValue(1e15), false), "1e+15");
    // 1e15 - 1 is 999999999999999, the largest whole double still in integer form, so the tree
    // encoding shares the writer's number rule.
    EXPECT_EQ(json::encoded(JSONValue(1e15 - 1), false), "999999999999999");
    EXPECT_EQ(json::encoded(obj({{"b", 1}, {"a", 2}}), false), R"({"a":2,"b":1})");
}

// The writer scans texts eight bytes at a time; check it against a plain escaper
// for every length around the word size and every place of a special character.
TEST(JSONWriter, TextEscapingMatchesAPlainReference) {
    // Goes one byte at a time with no shortcuts, so it can serve as the yardstick for the
    // word-wise scan.
    auto reference = [](std::string_view s, bool slashes) {
        std::string out = "\"";
        // The bytes must be unsigned: where char is signed, the bytes of "é" would be negative,
        // pass the c < 0x20 test and be escaped as controls.
        for (unsigned char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/': out += slashes ? "\\/" : "/"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
        }
        return out + "\"";
    };
    // Covers both sides of the control limit (0x1f is escaped, a space is not), multi-byte
    // characters that must pass through whole, and a run of three neighbours that each need an
    // escape.
    const std::string specials[] = {"\"", "\\", "/", "\n", "\x01", "\x1f", " ", "\x7f", "é", "😀", "\t\"/"};
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 999}) {
        for (const auto& special : specials) {
            // Start, middle and end move the special character across word boundaries. With length
            // 7 and the character at the end it is the last byte of the first eight; with length 8
            // it is the first byte after them.
            for (std::size_t at : {std::size_t{0}, length / 2, length}) {
                std::string text(length, 'x');
                text.insert(std::min(at, text.size()), special);
                for (bool slashes : {false, true}) {
                    auto out = writeJSON(JSONValue(text), {.escapeSlashes = slashes});
                    ASSERT_TRUE(out);
                    EXPECT_EQ(*out, reference(text, slashes)) << length << " " << at << " " << slashes;
                }
            }
        }
    }
}

TEST(JSONWriter, PrettyShape) {
    // Keys are given out of order at both levels, so the expected text also shows that pretty
    // output sorts them. Empty containers stay on one line as {} and [].
    JSONValue v =
        obj({{"b", arr({1, obj({{"y", nullptr}, {"x", true}})})}, {"a", "t"}, {"c", JSONObject{}}, {"d", JSONArray{}}});
    auto out = writeJSON(v, {.pretty = true});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "{\n"
                    "  \"a\" : \"t\",\n"
                    "  \"b\" : [\n"
                    "    1,\n"
                    "    {\n"
                    "      \"x\" : true,\n"
                    "      \"y\" : null\n"
                    "    }\n"
                    "  ],\n"
                    "  \"c\" : {},\n"
                    "  \"d\" : []\n"
                    "}");
    EXPECT_EQ(json::encoded(JSONValue(7), true), "7");
}

TEST(JSONWriter, RefusesWhatCannotBeWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    // One bad value anywhere refuses the whole tree, as the -inf two levels down shows. Texts must
    // be well-formed UTF-8: the rows hold a byte that UTF-8 does not use, a lead byte with nothing
    // after it, and the last row shows that keys are checked as well as values.
    const JSONValue cases[] = {
        JSONValue(std::nan("")),
        JSONValue(inf),
        obj({{"deep", arr({1, -inf})}}),
        JSONValue(std::string("\xff")),
        JSONValue(std::string("trunc\xc3")),
        JSONValue(std::string("\xc0\xaf")),     // overlong "/"
        JSONValue(std::string("\xed\xa0\x80")), // a surrogate half
        obj({{std::string("key\xfe"), 1}}),
    };
    for (const auto& v : cases) {
        auto out = writeJSON(v);
        EXPECT_FALSE(out.has_value()) << (out ? *out : "");
        // encoded reports failure as an empty string. That cannot be confused with a result,
        // because even an empty text is written as two quote characters.
        EXPECT_EQ(json::encoded(v, false), "");
        EXPECT_EQ(json::encoded(v, true), "");
    }
    EXPECT_NE(writeJSON(JSONValue(std::nan(""))).error().message.find("finite"), std::string::npos);
}

// ---- Reader ----

TEST(JSONReader, KeepsBooleansApartFromNumbers) {
    JSONValue v = read("[true, 1, 0, false, 1.0, null]");
    const auto& a = *v.array();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(a[1].kind(), JSONValue::Kind::number);
    EXPECT_EQ(a[2].kind(), JSONValue::Kind::number);
    EXPECT_EQ(a[3].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(a[4], JSONValue(1));
    EXPECT_TRUE(a[5].isNull());
    // Accessors do not convert between kinds: true does not read as 1, and 1 does not read as
    // true.
    EXPECT_FALSE(a[0].number());
    EXPECT_FALSE(a[1].boolean());
    EXPECT_NE(a[0], JSONValue(1));
    EXPECT_NE(a[2], JSONValue(false));
}

TEST(JSONReader, FragmentsOnlyWhenAllowed) {
    for (const char* bare : {"true", "3", "\"text\"", "null", " -0.5 "}) {
        EXPECT_FALSE(parseJSON(bare)) << bare;
        EXPECT_FALSE(json::parse(bare)) << bare;
        EXPECT_TRUE(parseJSON(bare, {.allowFragments = true})) << bare;
    }
    EXPECT_EQ(read("true"), JSONValue(true));
    EXPECT_EQ(read("3"), JSONValue(3));
    // Fragments are allowed here on purpose, so each refusal comes from the text itself and not
    // from the top-level rule: a trailing comma, a second document, a leading zero, an unknown
    // escape or a raw byte that is not UTF-8.
    for (const char* bad :
         {"", " ", "[1,]", "{\"a\"}", "[1] [2]", "{'a':1}", "[01]", "[\"\\x\"]", "[NaN]", "[\"\xff\"]"}) {
        EXPECT_FALSE(parseJSON(bad, {.allowFragments = true})) << bad;
    }
}

TEST(JSONReader, DuplicateKeysLastWins) {
    // The inner "x" changes from a number to a list, which shows that a later duplicate replaces
    // the earlier value outright and the two are not merged.
    JSONValue v = read(R"({"b":1,"a":1,"b":3,"c":{"x":1,"x":[2]}})");
    const auto& o = *v.object();
    EXPECT_EQ(o.size(), 3u);
    EXPECT_EQ(*o.find("b"), JSONValue(3));
    EXPECT_EQ(*v["c"], obj({{"x", arr({2})}}));
    EXPECT_EQ(compact(v), R"({"a":1,"b":3,"c":{"x":[2]}})");
}

TEST(JSONReader, DeepDocumentIsRefusedNotACrash) {
    std::string deep(100000, '[');
    auto v = parseJSON(deep);
    ASSERT_FALSE(v);
    // The unclosed text above would be refused as incomplete in any case. Closing every bracket
    // leaves depth as the one reason to refuse, so the message can be checked for it.
    std::string closed = deep + std::string(100000, ']');
    v = parseJSON(closed);
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().message.find("deep"), std::string::npos) << v.error().message;
    std::string objects;
    // Objects count towards the depth as well as lists, so the same number of them, properly
    // closed around a scalar, must be refused too.
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parseJSON(objects + "1" + std::string(100000, '}')));
}

TEST(JSONReader, ReaderAndWriterAgreeAtTheDepthLimit) {
    // Whatever the writer produces the reader takes back, and the reverse.
    for (int levels : {kMaxJSONDepth - 1, kMaxJSONDepth, kMaxJSONDepth + 1}) {
        for (bool withScalar : {false, true}) {
            // Both forms must have exactly as many brackets as the text below. An empty list is a
            // level of its own, so it is wrapped one time fewer: for 3 levels the trees are
            // [[[1]]] and [[[]]].
            JSONValue tree = withScalar ? nestedArrays(levels, 1) : nestedArrays(levels - 1, JSONArray{});
            std::string text = std::string(levels, '[') + (withScalar ? "1" : "") + std::string(levels, ']');
            auto written = writeJSON(tree);
            auto parsed = parseJSON(text);
            // Says that the two sides accept or refuse together, not on which side of the limit
            // that happens. Without the check after the loops, refusing everything would pass.
            EXPECT_EQ(written.has_value(), parsed.has_value()) << levels << (withScalar ? " with a scalar" : "");
            if (written) {
                EXPECT_EQ(*written, text);
            }
            if (parsed) {
                EXPECT_EQ(*parsed, tree);
            }
        }
    }
    EXPECT_TRUE(parseJSON(std::string(kMaxJSONDepth - 1, '[') + "1" + std::string(kMaxJSONDepth - 1, ']')));
}

TEST(JSONReader, NumbersIncludingBigIntegers) {
    struct Case {
        const char* text;
        double value;
    };
    // number() gives the nearest double. Some integers lie one step outside the 64-bit ranges:
    // 18446744073709551616 is one above the largest unsigned value and -9223372036854775809 one
    // below the smallest signed value, and both must still be read. 1e-400 is too small for a
    // double and becomes 0, whereas 1e400 further down is refused.
    const Case cases[] = {
        {"[9007199254740993]", 9007199254740992.0}, // beyond 2^53: precision is lost, not the value
        {"[18446744073709551615]", 18446744073709551615.0},
        {"[18446744073709551616]", 18446744073709551616.0},
        {"[-9223372036854775808]", -9223372036854775808.0},
        {"[-9223372036854775809]", -9223372036854775808.0},
        {"[123456789012345678901234567890]", 1.2345678901234568e29},
        {"[-123456789012345678901234567890]", -1.2345678901234568e29},
        {"[1E+2]", 100.0},
        {"[2.0]", 2.0},
        {"[1e-400]", 0.0},
        {"[0.30000000000000004]", 0.30000000000000004},
    };
    for (const auto& c : cases) {
        auto v = parseJSON(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().message;
        EXPECT_EQ((*v->array())[0].number(), c.value) << c.text;
    }
    // Big integers inside texts are left alone, and big ones in members are read too.
    JSONValue v = read(R"({"n":[12345678901234567890123,{"m":-99999999999999999999}],"s":"12345678901234567890123"})");
    // Twenty nines do not fit in 64 bits, and the nearest double is exactly 1e20, hence -1e+20.
    EXPECT_EQ(compact(v), R"({"n":[1.2345678901234568e+22,{"m":-1e+20}],"s":"12345678901234567890123"})");
    // Out of the double range there is no value to hold.
    EXPECT_FALSE(parseJSON("[1e400]"));
    EXPECT_FALSE(parseJSON("[-1e400]"));
}

TEST(JSONReader, ReadThenWriteIsByteIdentical) {
    JSONValue doc = obj({
        {"formatVersion", 2},
        {"when", 794012345.678901},
        {"tiny", 1e-7},
        {"big", 1e15},
        {"ints", arr({0, -1, 999999999999999.0, 9007199254740992.0})},
        {"text", "café / \"q\" \\ \t\x01 😀"},
        {"nested", obj({{"é", JSONObject{}}, {"e", JSONArray{}}, {"ee", obj({{"x", nullptr}, {"w", false}})}})},
        {"list", arr({obj({{"b", 1}, {"a", 2}}), arr({arr({})}), "s"})},
    });
    for (bool pretty : {false, true}) {
        for (bool escapeSlashes : {false, true}) {
            WriteOptions options{.pretty = pretty, .escapeSlashes = escapeSlashes};
            auto first = writeJSON(doc, options);
            ASSERT_TRUE(first);
            auto back = parseJSON(*first);
            ASSERT_TRUE(back) << back.error().message;
            // Equality goes by value, so 9007199254740992.0 may come back from its digits held in
            // another form and still match. Comparing the second writing with the first then shows
            // that such a change does not alter the bytes.
            EXPECT_EQ(*back, doc);
            EXPECT_EQ(writeJSON(*back, options).value_or(""), *first) << pretty << escapeSlashes;
        }
    }
}

// ---- The tree ----

TEST(JSONTree, ParseOfValuesAndKinds) {
    auto v = json::parse("[1, true, null]");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, arr({1, true, nullptr}));
    EXPECT_FALSE(json::parse("not json"));
    EXPECT_FALSE(json::parse(""));
}

TEST(JSONTree, IntegerAccessor) {
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    // A value held as a double counts as an integer up to 2^53 - 1 in magnitude. 2^53 itself is
    // refused, because 2^53 + 1 rounds to the same double and the two could not be told apart.
    // Texts and booleans are not converted.
    const Case cases[] = {
        {9007199254740991.0, 9007199254740991},
        {-9007199254740991.0, -9007199254740991},
        {9007199254740992.0, std::nullopt},
        {-9007199254740992.0, std::nullopt},
        {2.5, std::nullopt},
        {2.0, 2},
        {-0.0, 0},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
        {1e300, std::nullopt},
        {"3", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].value.integer(), cases[i].expected) << "case " << i;
}

TEST(JSONTree, AccessorsAndEquality) {
    JSONValue o = obj({{"a", 1}, {"b", arr({"x"})}});
    ASSERT_NE(o["a"], nullptr);
    EXPECT_EQ(*o["a"], JSONValue(1));
    EXPECT_EQ(o["missing"], nullptr);
    JSONValue a = arr({obj({{"a", 1}})});
    // Lookup by key gives a null pointer on anything that is not an object, the same answer as for
    // a missing key. It does not search the objects inside a list.
    EXPECT_EQ(a["a"], nullptr); // subscript on a list
    EXPECT_EQ(JSONValue("a")["a"], nullptr);
    EXPECT_EQ(JSONValue::strings({"b", "a"}), arr({"b", "a"}));
    EXPECT_FALSE(JSONValue(1).string());
    EXPECT_FALSE(JSONValue("1").number());
    EXPECT_FALSE(JSONValue(nullptr).array());
    EXPECT_FALSE(a.object());
    EXPECT_FALSE(JSONValue(false).isNull());

    // Follows floating-point rules: NaN differs even from itself, and the two zeros are equal. A
    // tree that contains NaN therefore cannot be checked with EXPECT_EQ.
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_EQ(JSONValue(-0.0), JSONValue(0.0));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_NE(arr({1, 2}), arr({2, 1}));
    EXPECT_EQ(obj({{"a", 1}, {"b", 2}}), obj({{"b", 2}, {"a", 1}}));
    EXPECT_NE(obj({{"a", 1}}), obj({{"a", 1}, {"b", 2}}));
    EXPECT_EQ(JSONValue(nullptr), JSONValue());
}

TEST(JSONTree, ObjectEditsKeepKeysSorted) {
    JSONObject o;
    o.set("m", 1);
    o.set("a", 2);
    o.set("z", 3);
    // Setting an existing key replaces its value in place of adding a second member, so m ends as
    // 4. The second erase of "z" returns false since nothing is left to remove.
    o.set("m", 4);
    EXPECT_TRUE(o.erase("z"));
    EXPECT_FALSE(o.erase("z"));
    EXPECT_TRUE(o.contains("a"));
    EXPECT_EQ(compact(JSONValue(o)), R"({"a":2,"m":4})");
    EXPECT_EQ(JSONValue(o), obj({{"m", 1}, {"a", 2}, {"m", 4}}));
}

// Whole numbers read from text are held exactly and written back digit for digit.
TEST(JSONTree, SixtyFourBitIntegersAreExact) {
    // 1000000000000000 comes back digit for digit although the double 1e15 is written as 1e+15.
    // How a number is held decides its written form, even where two numbers compare equal.
    const char* texts[] = {
        "[9007199254740993]",     "[-9007199254740993]", "[9223372036854775807]", "[-9223372036854775808]",
        "[18446744073709551615]", "[1000000000000000]",  "[123456789012345678]",
    };
    for (const char* t : texts) {
        auto v = parseJSON(t);
        ASSERT_TRUE(v) << t;
        EXPECT_EQ(writeJSON(*v).value_or(""), t);
    }
    // The 2^53 limit on integer() applies to doubles. A number read as a whole number is exact, so
    // 2^53 + 1 is returned.
    EXPECT_EQ(read("[9007199254740993]").array()->at(0).integer(), 9007199254740993LL);
    EXPECT_EQ(read("[9223372036854775807]").array()->at(0).exactInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(read("[18446744073709551615]").array()->at(0).exactUInt64(), std::numeric_limits<std::uint64_t>::max());
    // 2^64 - 1 does not fit in a signed 64-bit integer, so the accessor gives no value and does
    // not wrap to -1.
    EXPECT_EQ(read("[18446744073709551615]").array()->at(0).exactInt64(), std::nullopt);
    // Numbers compare by value, whichever way they are held; neighbours stay apart.
    EXPECT_EQ(JSONValue(3), JSONValue(3.0));
    EXPECT_EQ(JSONValue(9007199254740992LL), JSONValue(9007199254740992.0));
    // Converting the integer to double first would round 9007199254740993 down to 9007199254740992
    // and make the two equal, so mixed comparisons must not go through double.
    EXPECT_NE(JSONValue(9007199254740993LL), JSONValue(9007199254740992.0));
    EXPECT_NE(JSONValue(3), JSONValue(3.5));
    EXPECT_EQ(JSONValue(18446744073709551615ULL).kind(), JSONValue::Kind::number);
    // The smallest signed value is spelled as a subtraction because 9223372036854775808 on its own
    // does not fit in long long, and the minus sign is applied after the literal is read.
    EXPECT_EQ(writeJSON(arr({JSONValue(-9223372036854775807LL - 1)})).value_or(""), "[-9223372036854775808]");
}
