/*
 * Checks how the audio settings record is read from and written to JSON. Missing top-level keys
 * must give the defaults, written records must read back equal, and a present key with a bad value
 * must fail the whole read with an exact path and message. The cases work on literal JSON, so they
 * also hold the stored key names and error texts in place.
 */
#include "AudioCore/AudioSettings.h"

#include <gtest/gtest.h>

using namespace audiocore;

TEST(AudioSettings, AnEmptyObjectIsTheDefaultRecord) {
    auto s = support::decodeJSON<AudioSettings>("{}");
    ASSERT_TRUE(s) << s.error().describe();
    EXPECT_EQ(*s, AudioSettings());
    // The comparison above would follow a changed default on both sides, so these lines pin the
    // values themselves.
    EXPECT_FALSE(s->inputPin.enabled);
    EXPECT_TRUE(s->inputPin.preferredUIDs.empty());
    EXPECT_TRUE(s->keepAlive.empty());
}

TEST(AudioSettings, EveryKeyIsWrittenAndTheDefaultRoundTrips) {
    auto bytes = support::encodeJSON(AudioSettings(), {.pretty = false});
    ASSERT_TRUE(bytes);
    auto tree = support::parseJSON(*bytes).value();
    const auto& o = *tree.object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : o) keys.push_back(k);
    // Comparing vectors checks the order as well as the names, so a key that is added, renamed or
    // moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"eq", "inputPin", "keepAlive", "knownNames", "mic", "mix"}));
    // The nested engine records are written whole, every key of theirs with its default.
    EXPECT_EQ(support::writeJSON(*o.find("eq")).value(),
              support::writeJSON(support::encode(OutputEQSettings())).value());
    EXPECT_EQ(o.find("mic")->object()->size(), 8u); // every key but the absent source
    EXPECT_EQ(support::decodeJSON<AudioSettings>(*bytes).value(), AudioSettings());
}

TEST(AudioSettings, PresentKeysMustDecodeAndMissingOnesDefault) {
    // The mix levels decode through their own record: a neutral entry is dropped on the way in.
    auto onlyMix = support::decodeJSON<AudioSettings>(
        R"({"mix":{"com.example.player":{"volume":0.5,"muted":false,"name":"Player"},)"
        R"("com.example.loud":{"volume":1,"muted":false,"name":"Loud"}}})");
    ASSERT_TRUE(onlyMix) << onlyMix.error().describe();
    // The second app is at volume 1 and not muted, which is the neutral setting, so only the
    // player at 0.5 is expected.
    MixSettings expectedMix;
    expectedMix.set("com.example.player", 0.5, false, "Player");
    EXPECT_EQ(onlyMix->mix, expectedMix);
    AudioSettings onlyMixExpected;
    onlyMixExpected.mix = expectedMix;
    EXPECT_EQ(*onlyMix, onlyMixExpected);
    // The whole-record comparison already covers these fields; the literals below it, such as 80
    // Hz, catch a default that changed in the record itself.
    EXPECT_EQ(onlyMix->inputPin, InputPinPolicy{});
    EXPECT_EQ(onlyMix->eq, OutputEQSettings());
    EXPECT_EQ(onlyMix->eq.defaultProfile, EQProfile::flat());
    EXPECT_TRUE(onlyMix->mic.highPassEnabled);
    EXPECT_EQ(onlyMix->mic.highPassHz, 80);

    // The "future" key is unknown to the record and must not fail the read. Inside "eq" a single
    // key is enough, and the default profile still comes out flat.
    auto full = support::decodeJSON<AudioSettings>(R"({
        "inputPin": {"enabled": true, "preferredUIDs": ["usb-mic"]},
        "keepAlive": {"spk": {"enabled": true, "levelDB": -70, "frequencyHz": 30, "pulseEverySeconds": 0,
                              "burstSeconds": 0.5}},
        "knownNames": {"spk": "Desk Speakers"},
        "mix": {"com.example.chat": {"volume": 0, "muted": true, "name": "Chat"}},
        "eq": {"enabled": true}, "future": 1})");
    ASSERT_TRUE(full) << full.error().describe();
    EXPECT_EQ(full->inputPin, (InputPinPolicy{true, {"usb-mic"}}));
    EXPECT_EQ(full->keepAlive.at("spk").levelDB, -70);
    EXPECT_EQ(full->knownNames.at("spk"), "Desk Speakers");
    EXPECT_TRUE(full->eq.enabled);
    EXPECT_EQ(full->eq.defaultProfile, EQProfile::flat());
    // Volume 0 with mute on is not neutral, so this entry is kept.
    EXPECT_EQ(full->mix.apps().at("com.example.chat"), (MixSettings::Adjustment{0, true, "Chat"}));
    // The second read goes through the written text, so a field that encoding dropped would make
    // the two records differ.
    auto again = support::decodeJSON<AudioSettings>(*support::encodeJSON(*full));
    EXPECT_EQ(again.value(), *full);

    // Each case has one fault, and `why` is the full text: the path from the outside in, a colon,
    // then the reason. App ids keep their own dots in the path, as in
    // mix.com.example.player.muted. Nested records are stricter than the top level: an "inputPin"
    // with only "enabled" fails on its missing list. A fault in the root value has no path at all.
    struct Case {
        const char* json;
        const char* why;
    } bad[] = {
        {R"({"eq": 3})", "eq: expected an object, found a number"},
        {R"({"mic": []})", "mic: expected an object, found a list"},
        {R"({"eq": {"profiles": []}})", "eq.profiles: expected an object, found a list"},
        {R"({"mic": {"gainDB": "3"}})", "mic.gainDB: expected a number, found a text"},
        {R"({"mic": {"gate": {"enabled": true}}})", "mic.gate.thresholdDB: missing key"},
        {R"({"mic": {"plugins": [{"name": "Gain", "type": -1, "subtype": 1, "manufacturerCode": 2}]}})",
         "mic.plugins[0].type: number out of range"},
        {R"({"eq": {"plugins": [{"type": 1, "subtype": 1, "manufacturerCode": 2}]}})",
         "eq.plugins[0].name: missing key"},
        {R"({"mix": []})", "mix: expected an object, found a list"},
        {R"({"mix": {"com.example.player": {"volume": 0.5}}})", "mix.com.example.player.muted: missing key"},
        {R"({"inputPin": {"enabled": true}})", "inputPin.preferredUIDs: missing key"},
        {R"({"keepAlive": {"spk": {"enabled": true}}})", "keepAlive.spk.levelDB: missing key"},
        {R"({"knownNames": {"spk": 4}})", "knownNames.spk: expected a text, found a number"},
        {R"([])", "expected an object, found a list"},
    };
    for (auto& c : bad) {
        auto r = support::decodeJSON<AudioSettings>(c.json);
        // An assertion that ends the test is needed here, because error() may be read only when
        // decoding failed.
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().describe(), c.why) << c.json;
    }
}

// Both maps have the same keys throughout, so the first comparison can differ only by the value
// under "spk", and making that value equal must make the records equal again.
TEST(AudioSettings, ADifferentKnownNameIsADifferentRecord) {
    AudioSettings a, b;
    a.knownNames = {{"spk", "Speakers"}, {"mic", "Mic"}};
    b.knownNames = {{"spk", "Desk Speakers"}, {"mic", "Mic"}};
    EXPECT_NE(a, b);
    b.knownNames["spk"] = "Speakers";
    EXPECT_EQ(a, b);
}
