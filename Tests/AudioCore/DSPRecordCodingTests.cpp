// JSON forms of the equalizer and dynamics settings records.
#include "AudioCore/CompressorSettings.h"
#include "AudioCore/EQProfile.h"
#include "AudioCore/GateSettings.h"
#include "AudioCore/OutputDynamicsSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace audiocore;
using Kind = BiquadCoefficients::Kind;

namespace {

// Single-line output is needed because the tests compare whole texts byte for byte; indentation
// would break each of those matches. No expected text here holds a slash, so the second option
// does not affect them.
const support::WriteOptions kCompact{.pretty = false, .escapeSlashes = true};

// Turns an encoding failure into a readable text, so a comparison with expected JSON fails and
// prints the reason. JSON cannot begin with "<", so such a text can never pass for a real
// encoding.
template <class T> std::string compact(const T& value) {
    auto bytes = support::encodeJSON(value, kCompact);
    return bytes ? *bytes : "<unwritable: " + bytes.error().message + ">";
}

// Decodes `json` with one top-level key removed.
template <class T> support::Decoded<T> decodeWithout(std::string_view json, std::string_view key) {
    auto tree = support::parseJSON(json);
    EXPECT_TRUE(tree);
    // A key that is not in the text makes erase return false and is reported here by name, which
    // tells a misspelt key in a test list apart from a decoder that accepts a missing one.
    EXPECT_TRUE(tree->object()->erase(key)) << key;
    return support::decode<T>(*tree);
}

// 0.7 has no exact binary form, so kBandJSON also requires that the writer produces a short
// decimal that reads back to the same double. The text has its keys in alphabetical order,
// whatever the order of the fields.
const EQBand kBand{.freq = 1000, .gainDB = -3.5, .q = 0.7, .kind = Kind::highShelf};
const char* kBandJSON = R"({"freq":1000,"gainDB":-3.5,"kind":"highShelf","q":0.7})";

const EQProfile kProfile{.enabled = false,
                         .preampDB = -2.25,
                         .bands = {kBand, {.freq = 80, .gainDB = 0, .q = 0.71, .kind = Kind::highPass}}};
const char* kProfileJSON = R"({"bands":[{"freq":1000,"gainDB":-3.5,"kind":"highShelf","q":0.7},)"
                           R"({"freq":80,"gainDB":0,"kind":"highPass","q":0.71}],"enabled":false,"preampDB":-2.25})";

const GateSettings kGate{.enabled = true, .thresholdDB = -48.5, .attackMs = 1.5, .releaseMs = 200};
const char* kGateJSON = R"({"attackMs":1.5,"enabled":true,"releaseMs":200,"thresholdDB":-48.5})";

// Each value differs from the record's default (off, -20, 3, 8, 150, 3). A field that the encoder
// or decoder dropped would fall back to its default and break the comparison.
const CompressorSettings kComp{
    .enabled = true, .thresholdDB = -18, .ratio = 4.5, .attackMs = 5, .releaseMs = 120, .makeupDB = 2.5};
const char* kCompJSON = R"({"attackMs":5,"enabled":true,"makeupDB":2.5,"ratio":4.5,"releaseMs":120,"thresholdDB":-18})";

// These three fields also differ from their defaults (false, -1, 80). The missing-key test depends
// on that to tell a kept value from a filled-in one.
const OutputDynamicsSettings kOut{
    .compressor = kComp, .limiterEnabled = true, .ceilingDB = -0.3, .limiterReleaseMs = 60};
// Repeats the text of kCompJSON as the nested object, so a change to kComp must be made in both
// literals.
const char* kOutJSON = R"({"ceilingDB":-0.3,"compressor":)"
                       R"({"attackMs":5,"enabled":true,"makeupDB":2.5,"ratio":4.5,"releaseMs":120,"thresholdDB":-18},)"
                       R"("limiterEnabled":true,"limiterReleaseMs":60})";

// Checks encoding against the literal and decoding from the literal separately, so matching
// mistakes in the two directions cannot cancel out. The ASSERT lines come before each dereference,
// because a failed decode holds no value; they leave this helper only, and the calling test goes
// on to its next record.
template <class T> void expectBytesAndRoundTrip(const T& sample, const char* json) {
    EXPECT_EQ(compact(sample), json);
    auto back = support::decodeJSON<T>(json);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, sample);
    // The defaults survive the trip too.
    auto plain = support::decodeJSON<T>(compact(T{}));
    ASSERT_TRUE(plain) << plain.error().describe();
    EXPECT_EQ(*plain, T{});
}

// A record whose every key is required fails on each missing one, naming it.
template <class T> void expectEveryKeyRequired(const char* json, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto r = decodeWithout<T>(json, key);
        ASSERT_FALSE(r) << "decoded without " << key;
        // The removed key sits at the top level, so the path in the message is the bare key, as in
        // "q: missing key".
        EXPECT_EQ(r.error().describe(), std::string(key) + ": missing key");
    }
}

// Why `json` cannot be read as a T ("decoded" when it can).
template <class T> std::string failureOf(const char* json) {
    // "decoded" matches none of the expected errors, so input that is wrongly accepted fails its
    // row and says so.
    auto r = support::decodeJSON<T>(json);
    return r ? "decoded" : r.error().describe();
}

} // namespace

TEST(DSPRecordCoding, CompactSortedBytesAndRoundTrip) {
    expectBytesAndRoundTrip(kBand, kBandJSON);
    expectBytesAndRoundTrip(kProfile, kProfileJSON);
    expectBytesAndRoundTrip(kGate, kGateJSON);
    expectBytesAndRoundTrip(kComp, kCompJSON);
    expectBytesAndRoundTrip(kOut, kOutJSON);
    // Only the two ends of the flat profile are compared: the first band at 32 Hz, the last at
    // 16000 Hz, and the fields sorted after "bands". Whole numbers must appear without a fraction,
    // as 0 and not 0.0.
    std::string flat = compact(EQProfile::flat());
    EXPECT_TRUE(flat.starts_with(R"({"bands":[{"freq":32,"gainDB":0,"kind":"peak","q":1.41},)")) << flat;
    EXPECT_TRUE(flat.ends_with(R"({"freq":16000,"gainDB":0,"kind":"peak","q":1.41}],"enabled":true,"preampDB":0})"))
        << flat;
}

TEST(DSPRecordCoding, EveryFilterKindIsItsText) {
    // A kind added to the enum needs its own row, since the loop covers just this list.
    const std::pair<Kind, const char*> kinds[] = {{Kind::peak, "peak"},
                                                  {Kind::lowShelf, "lowShelf"},
                                                  {Kind::highShelf, "highShelf"},
                                                  {Kind::highPass, "highPass"},
                                                  {Kind::lowPass, "lowPass"}};
    for (auto [kind, text] : kinds) {
        EQBand band{.freq = 250, .gainDB = 1, .q = 2, .kind = kind};
        std::string json = compact(band);
        // The search includes the closing quote, so a longer name that merely starts with the
        // expected text does not match.
        EXPECT_NE(json.find(std::string("\"kind\":\"") + text + "\""), std::string::npos) << json;
        auto back = support::decodeJSON<EQBand>(json);
        ASSERT_TRUE(back) << json;
        EXPECT_EQ(back->kind, kind);
    }
}

TEST(DSPRecordCoding, RequiredRecordsFailOnAnyMissingKey) {
    // Each list names all the keys of its JSON text; a new required field belongs in both.
    expectEveryKeyRequired<EQBand>(kBandJSON, {"freq", "gainDB", "q", "kind"});
    expectEveryKeyRequired<EQProfile>(kProfileJSON, {"enabled", "preampDB", "bands"});
    expectEveryKeyRequired<GateSettings>(kGateJSON, {"enabled", "thresholdDB", "attackMs", "releaseMs"});
    expectEveryKeyRequired<CompressorSettings>(
        kCompJSON, {"enabled", "thresholdDB", "ratio", "attackMs", "releaseMs", "makeupDB"});

    // A band without "q" inside a profile fails the whole profile, with its path.
    auto p = support::decodeJSON<EQProfile>(R"({"enabled":true,"preampDB":0,"bands":[)"
                                            R"({"freq":32,"gainDB":0,"q":1,"kind":"peak"},)"
                                            R"({"freq":64,"gainDB":0,"kind":"peak"}]})");
    ASSERT_FALSE(p);
    // List positions in error paths count from zero, so the second band is bands[1].
    EXPECT_EQ(p.error().describe(), "bands[1].q: missing key");
}

TEST(DSPRecordCoding, OutputDynamicsFillsEachMissingKeyWithItsDefault) {
    auto empty = support::decodeJSON<OutputDynamicsSettings>("{}");
    ASSERT_TRUE(empty) << empty.error().describe();
    EXPECT_EQ(*empty, OutputDynamicsSettings{});
    // Spelled out as numbers because the comparison with a default-built record would still hold
    // if a default changed. Such a change would alter what stored records without that key decode
    // to.
    EXPECT_EQ(empty->compressor, (CompressorSettings{false, -20, 3, 8, 150, 3}));
    EXPECT_FALSE(empty->limiterEnabled);
    EXPECT_EQ(empty->ceilingDB, -1);
    EXPECT_EQ(empty->limiterReleaseMs, 80);

    // Each key alone missing: that field takes its default, the others are kept.
    struct Case {
        const char* key;
        OutputDynamicsSettings expected;
    } cases[] = {
        {"compressor", {CompressorSettings{}, true, -0.3, 60}},
        {"limiterEnabled", {kComp, false, -0.3, 60}},
        {"ceilingDB", {kComp, true, -1, 60}},
        {"limiterReleaseMs", {kComp, true, -0.3, 80}},
    };
    for (const auto& c : cases) {
        // Removing "ceilingDB", for example, must turn -0.3 into -1 and leave the rest. Removing
        // "compressor" replaces the whole nested record, so its threshold goes from -18 to -20.
        auto r = decodeWithout<OutputDynamicsSettings>(kOutJSON, c.key);
        ASSERT_TRUE(r) << c.key << ": " << r.error().describe();
        EXPECT_EQ(*r, c.expected) << c.key;
    }

    // Keys the record does not know are ignored.
    auto extra = support::decodeJSON<OutputDynamicsSettings>(R"({"ceilingDB":-2,"future":[1,2]})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->ceilingDB, -2);
}

TEST(DSPRecordCoding, WrongTypesAndUnknownKindsFailTheRecord) {
    struct Case {
        std::string (*failure)(const char*);
        const char* json;
        const char* error;
    };
// The JSON may contain commas because a raw string literal is a single token and does not split
// the macro's arguments.
#define ROW(T, json, err) {&failureOf<T>, json, err}
    // Nothing is converted between types: 1 is no boolean, true is no number, and a null is an
    // error even though the key is present. Kind names are case-sensitive. The last row shows that
    // defaults fill in only a wholly absent compressor; one that is present must have all its
    // keys.
    Case cases[] = {
        ROW(EQBand, R"({"freq":"1000","gainDB":0,"q":1,"kind":"peak"})", "freq: expected a number, found a text"),
        ROW(EQBand, R"({"freq":true,"gainDB":0,"q":1,"kind":"peak"})", "freq: expected a number, found a boolean"),
        ROW(EQBand, R"({"freq":100,"gainDB":0,"q":null,"kind":"peak"})", "q: expected a value, found null"),
        ROW(EQBand, R"({"freq":100,"gainDB":0,"q":1,"kind":"notch"})", "kind: unknown filter kind \"notch\""),
        ROW(EQBand, R"({"freq":100,"gainDB":0,"q":1,"kind":"Peak"})", "kind: unknown filter kind \"Peak\""),
        ROW(EQBand, R"({"freq":100,"gainDB":0,"q":1,"kind":0})", "kind: expected a text, found a number"),
        ROW(EQBand, R"([100,0,1,"peak"])", "expected an object, found a list"),
        ROW(EQProfile, R"({"enabled":1,"preampDB":0,"bands":[]})", "enabled: expected a boolean, found a number"),
        ROW(EQProfile, R"({"enabled":true,"preampDB":0,"bands":{}})", "bands: expected a list, found an object"),
        ROW(EQProfile, R"({"enabled":true,"preampDB":0,"bands":[7]})", "bands[0]: expected an object, found a number"),
        ROW(GateSettings, R"({"enabled":"yes","thresholdDB":-55,"attackMs":3,"releaseMs":120})",
            "enabled: expected a boolean, found a text"),
        ROW(CompressorSettings,
            R"({"enabled":false,"thresholdDB":-20,"ratio":[3],"attackMs":8,"releaseMs":150,"makeupDB":3})",
            "ratio: expected a number, found a list"),
        ROW(OutputDynamicsSettings, R"({"limiterEnabled":0})", "limiterEnabled: expected a boolean, found a number"),
        ROW(OutputDynamicsSettings, R"({"ceilingDB":"-1"})", "ceilingDB: expected a number, found a text"),
        ROW(OutputDynamicsSettings, R"({"compressor":true})", "compressor: expected an object, found a boolean"),
        ROW(OutputDynamicsSettings,
            R"({"compressor":{"enabled":true,"thresholdDB":-20,"ratio":3,"attackMs":8,"releaseMs":150}})",
            "compressor.makeupDB: missing key"),
    };
#undef ROW
    for (const auto& c : cases) EXPECT_EQ(c.failure(c.json), c.error) << c.json;
}

TEST(DSPRecordCoding, OutOfRangeValuesAreKeptAndNonFiniteOnesRefuseToEncode) {
    // Ranges are the processors' business: a Q of 0 or a ratio below 1 reads as stored.
    auto band = support::decodeJSON<EQBand>(R"({"freq":-5,"gainDB":90,"q":0,"kind":"lowPass"})");
    ASSERT_TRUE(band);
    // Decoding does not clamp, so the stored numbers come back unchanged.
    EXPECT_EQ(*band, (EQBand{-5, 90, 0, Kind::lowPass}));
    auto comp = support::decodeJSON<CompressorSettings>(
        R"({"enabled":true,"thresholdDB":-20,"ratio":0.5,"attackMs":0,"releaseMs":150,"makeupDB":3})");
    ASSERT_TRUE(comp);
    EXPECT_EQ(comp->ratio, 0.5);

    EQProfile bad;
    // JSON has no notation for NaN, so encoding must return an error. The other fields keep their
    // defaults, which encode in the round-trip test, leaving the preamp as the only cause.
    bad.preampDB = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(support::encodeJSON(bad, kCompact));
}
