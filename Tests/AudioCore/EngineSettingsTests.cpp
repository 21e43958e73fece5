// The engine settings records nested in audio.json: the output engine's, the microphone's and
// the effect slots they hold.
#include "AudioCore/AudioSettings.h"

#include <gtest/gtest.h>

using namespace audiocore;
using Kind = BiquadCoefficients::Kind;

TEST(OutputEQSettings, MissingAndNullKeysTakeDefaultsAndWrongTypesFail) {
    // The three inputs are an empty object, an object with only unknown keys, and known keys set
    // to null. Each must give exactly the default record, so neither unknown keys nor nulls count
    // as errors.
    for (const char* json : {"{}", R"({"future": 1, "other": [1]})", R"({"targetUID": null, "dynamics": null})"}) {
        auto s = support::decodeJSON<OutputEQSettings>(json);
        ASSERT_TRUE(s) << json;
        EXPECT_EQ(*s, OutputEQSettings()) << json;
    }
    auto on = support::decodeJSON<OutputEQSettings>(R"({"enabled": true})").value();
    EXPECT_TRUE(on.enabled);
    EXPECT_FALSE(on.targetUID);
    EXPECT_EQ(on.defaultProfile, EQProfile::flat());
    EXPECT_TRUE(on.profiles.empty());
    EXPECT_FALSE(on.permissionVerified);
    EXPECT_EQ(on.dynamics, OutputDynamicsSettings());
    EXPECT_EQ(on.dynamics.compressor.thresholdDB, -20);
    EXPECT_EQ(on.dynamics.ceilingDB, -1);
    EXPECT_EQ(on.dynamics.limiterReleaseMs, 80);
    EXPECT_TRUE(on.plugins.empty());

    // An unset optional is written by leaving its key out, not as null. Reading the text back must
    // still give an equal record.
    auto written = support::encodeJSON(on, {.pretty = false}).value();
    EXPECT_EQ(written.find("targetUID"), std::string::npos);
    EXPECT_EQ(support::decodeJSON<OutputEQSettings>(written).value(), on);

    // A key that is present with the wrong type fails the whole decode instead of falling back to
    // its default: profiles is a map by device UID, not a list, and the number 1 does not pass for
    // true.
    EXPECT_FALSE(support::decodeJSON<OutputEQSettings>(R"({"profiles": []})"));
    EXPECT_FALSE(support::decodeJSON<OutputEQSettings>(R"({"enabled": 1})"));
    EXPECT_FALSE(support::decodeJSON<OutputEQSettings>(R"({"targetUID": 4})"));
}

TEST(OutputEQSettings, ProfileForADeviceFallsBackToTheDefault) {
    OutputEQSettings s;
    // The default is made different from flat so that the two lookups below show which profile was
    // returned.
    s.defaultProfile = EQProfile::tenBand(std::vector<double>{3, 0, 0}, -3);
    s.profiles["hdmi"] = EQProfile::flat();
    // No entry exists for "speakers", so the default comes back. "hdmi" has its own entry, and
    // that wins even though it is only the flat curve.
    EXPECT_EQ(s.profile("speakers"), s.defaultProfile);
    EXPECT_EQ(s.profile("hdmi"), EQProfile::flat());
    s.targetUID = "hdmi";
    s.plugins.push_back(PluginSlot("Gain", "Norvane Labs", kEffectComponentType, 1, 2));
    EXPECT_EQ(support::decodeJSON<OutputEQSettings>(support::encodeJSON(s).value()).value(), s);
}

TEST(MicSettings, DefaultsAndTheirJSONForm) {
    auto s = support::decodeJSON<MicSettings>("{}").value();
    EXPECT_EQ(s, MicSettings());
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.sourceUID);
    EXPECT_EQ(s.gainDB, 0);
    EXPECT_TRUE(s.highPassEnabled);
    EXPECT_EQ(s.highPassHz, 80);
    EXPECT_EQ(s.eq, EQProfile::flat());
    EXPECT_EQ(s.gate, GateSettings());
    EXPECT_EQ(s.gate.thresholdDB, -55);
    EXPECT_EQ(s.compressor, CompressorSettings());
    EXPECT_TRUE(s.plugins.empty());

    auto tree = support::encode(MicSettings());
    std::vector<std::string> keys;
    // Keys are collected and sorted, so the check does not depend on the order in which the tree
    // holds them.
    for (const auto& [k, v] : *tree.object()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // Eight keys are written for a default record; sourceUID is not among them because it is
    // unset.
    EXPECT_EQ(keys, (std::vector<std::string>{"compressor", "enabled", "eq", "gainDB", "gate", "highPassEnabled",
                                              "highPassHz", "plugins"}));
    MicSettings withSource;
    withSource.sourceUID = "usb-mic";
    withSource.gainDB = 6;
    EXPECT_EQ(support::decodeJSON<MicSettings>(support::encodeJSON(withSource).value()).value(), withSource);

    EXPECT_FALSE(support::decodeJSON<MicSettings>(R"({"gainDB": "6"})"));
    // Defaults fill gaps in the microphone record itself but not inside a nested profile: one that
    // has only enabled fails, and the failure carries up to the whole record. The incomplete
    // plugin slot below does the same.
    EXPECT_FALSE(support::decodeJSON<MicSettings>(R"({"eq": {"enabled": true}})"));
    EXPECT_FALSE(support::decodeJSON<MicSettings>(R"({"plugins": [{"name": "x"}]})"));
}

TEST(MicSettings, ChainProfileJoinsHighPassGainAndEqualizer) {
    MicSettings bare;
    bare.highPassEnabled = false;
    bare.eq.enabled = false;
    bare.gainDB = 4.5;
    // With the high-pass and the equalizer both off, the profile stays enabled with no bands,
    // because its preamp still has to carry the microphone gain.
    auto p = bare.chainProfile();
    EXPECT_TRUE(p.enabled);
    EXPECT_TRUE(p.bands.empty());
    EXPECT_EQ(p.preampDB, 4.5);

    MicSettings full;
    full.highPassHz = 120;
    full.gainDB = 2;
    full.eq = EQProfile::tenBand(std::vector<double>(10, 1.0), -3);
    p = full.chainProfile();
    // One high-pass band comes first, followed by the ten equalizer bands in their own order.
    ASSERT_EQ(p.bands.size(), 11u);
    EXPECT_EQ(p.bands[0], (EQBand{.freq = 120, .gainDB = 0, .q = 0.707, .kind = Kind::highPass}));
    EXPECT_EQ(p.bands[1], full.eq.bands[0]);
    // The gain and the equalizer's preamp add up: 2 + (-3) = -1.
    EXPECT_EQ(p.preampDB, -1);

    MicSettings off;
    off.eq.enabled = false;
    off.eq.preampDB = -6;
    off.eq.bands.push_back(EQBand{.freq = 200, .gainDB = 0, .q = 0.7, .kind = Kind::highPass});
    // The equalizer is off but holds eleven bands, ten flat peaks and a high-pass at 200 Hz. Only
    // that high-pass is carried over, behind the microphone's own at 80 Hz. The -6 preamp is
    // dropped with the peaks, which leaves the gain of 0.
    p = off.chainProfile();
    ASSERT_EQ(p.bands.size(), 2u);
    EXPECT_EQ(p.bands[0].freq, 80);
    EXPECT_EQ(p.bands[1].freq, 200);
    EXPECT_EQ(p.preampDB, 0);
}

TEST(PluginSlot, JSONFormDefaultsAndFailures) {
    PluginInfo info{"Gain", "Norvane Labs", kEffectComponentType, 5, 7};
    // The id joins type, subtype and manufacturer code with dashes; name and manufacturer text
    // play no part in it.
    EXPECT_EQ(info.id(), "1635083896-5-7");
    EXPECT_FALSE(info.isApple());
    EXPECT_TRUE((PluginInfo{"EQ", "Apple", 1, 2, 3}.isApple()));
    // The manufacturer comparison is case-sensitive.
    EXPECT_FALSE((PluginInfo{"EQ", "apple", 1, 2, 3}.isApple()));

    auto slot = info.makeSlot();
    EXPECT_TRUE(slot.enabled);
    EXPECT_FALSE(slot.inProcess);
    EXPECT_FALSE(slot.state);
    // Each call to makeSlot gives the slot a new id, so two slots made from one plugin can be told
    // apart.
    EXPECT_NE(slot.id, info.makeSlot().id);
    auto bytes = support::encodeJSON(slot, {.pretty = false}).value();
    EXPECT_EQ(bytes.find("state"), std::string::npos);
    EXPECT_EQ(support::decodeJSON<PluginSlot>(bytes).value(), slot);
    slot.state = support::Data(std::string("bplist00\x01\x02", 10));
    EXPECT_EQ(support::decodeJSON<PluginSlot>(support::encodeJSON(slot).value()).value(), slot);

    // Only the four required keys are given; id, manufacturer, enabled, inProcess and state are
    // left out.
    const char* bare = R"({"name": "Gain", "type": 1635083896, "subtype": 5, "manufacturerCode": 7})";
    auto a = support::decodeJSON<PluginSlot>(bare).value();
    auto b = support::decodeJSON<PluginSlot>(bare).value();
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(a.inProcess);
    EXPECT_EQ(a.manufacturer, "");
    EXPECT_NE(a.id, b.id); // a fresh identity at every load
    // sameComponent looks past the slot id, while equality includes it. Two loads of the same text
    // are therefore the same component but not equal slots.
    EXPECT_TRUE(a.sameComponent(b));
    EXPECT_NE(a, b);

    // In order: a type below and a type just above the unsigned 32-bit range (whose top is
    // 4294967295), a missing subtype, a missing name, a string for a boolean, and an id that is
    // not a UUID. A missing id is filled in, but a malformed one is an error.
    for (const char* json : {
             R"({"name": "G", "type": -1, "subtype": 5, "manufacturerCode": 7})",
             R"({"name": "G", "type": 4294967296, "subtype": 5, "manufacturerCode": 7})",
             R"({"name": "G", "type": 1, "manufacturerCode": 7})",
             R"({"type": 1, "subtype": 5, "manufacturerCode": 7})",
             R"({"name": "G", "type": 1, "subtype": 5, "manufacturerCode": 7, "enabled": "yes"})",
             R"({"id": "nope", "name": "G", "type": 1, "subtype": 5, "manufacturerCode": 7})",
         }) {
        EXPECT_FALSE(support::decodeJSON<PluginSlot>(json)) << json;
    }
}

TEST(PluginSlot, AnUnusableStoredStateIsIgnoredAndNothingElseIsLost) {
    // In a whole audio.json: the bad state goes, the slot and every other setting stay.
    auto s = support::decodeJSON<AudioSettings>(R"({
        "knownNames": {"usb-mic": "USB Mic"},
        "mic": {"enabled": true, "sourceUID": "usb-mic", "gainDB": 3, "plugins": [
            {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "Gain", "manufacturer": "Norvane Labs",
             "type": 1635083896, "subtype": 1, "manufacturerCode": 2, "state": "%%% not base64 %%%"},
            {"name": "Delay", "type": 1635083896, "subtype": 3, "manufacturerCode": 2, "state": 17}]}})");
    ASSERT_TRUE(s) << s.error().describe();
    ASSERT_EQ(s->mic.plugins.size(), 2u);
    // The first state is text that is not base64, the second a number. Both end up unset without
    // failing the decode, unlike a wrong type in enabled, which rejects the slot.
    EXPECT_FALSE(s->mic.plugins[0].state);
    EXPECT_FALSE(s->mic.plugins[1].state);
    EXPECT_EQ(s->mic.plugins[0].id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(s->mic.plugins[0].manufacturer, "Norvane Labs");
    EXPECT_EQ(s->mic.gainDB, 3);
    EXPECT_EQ(s->knownNames.at("usb-mic"), "USB Mic");
}

// Sets values in each part of the record, most of them away from their defaults, so that a field
// lost in writing or reading shows up as a difference.
TEST(AudioSettings, AFullRecordRoundTripsThroughItsPrettyFileForm) {
    AudioSettings s;
    s.inputPin = InputPinPolicy{true, {"usb-mic", "built-in"}};
    s.keepAlive["spk"] = KeepAliveSettings{true, -70, 30, 5, 0.25};
    s.eq.enabled = true;
    s.eq.targetUID = "hdmi";
    s.eq.defaultProfile = EQProfile::presets()[2].second;
    s.eq.profiles["spk"] = EQProfile::tenBand(std::vector<double>{1, 2, 3}, -3);
    s.eq.permissionVerified = true;
    s.eq.dynamics.limiterEnabled = true;
    s.eq.dynamics.compressor.ratio = 6;
    PluginSlot delay("Delay", "Tallow Audio", kEffectComponentType, 1684368505, 1416392567);
    // The length is passed because the bytes contain a NUL, at which a plain C string would end:
    // eight characters plus two bytes make 10.
    delay.state = support::Data(std::string("bplist00\0\xff", 10));
    delay.inProcess = true;
    s.eq.plugins = {delay};
    s.mic.enabled = true;
    s.mic.sourceUID = "usb-mic";
    s.mic.gainDB = -2.5;
    s.mic.highPassHz = 120;
    s.mic.gate.enabled = true;
    s.mic.compressor.makeupDB = 0;
    PluginSlot gain("Gain", "Tallow Audio", kEffectComponentType, 1734437230, 1416392567);
    gain.enabled = false;
    // The same delay slot, id included, sits in both the output and the microphone chain; nothing
    // in the round trip requires slot ids to differ between chains.
    s.mic.plugins = {gain, delay};
    s.mix.set("com.example.player", 0.5, true, "Player");
    s.knownNames["usb-mic"] = "USB Mic";

    auto bytes = support::encodeJSON(s, {.pretty = true}).value();
    auto back = support::decodeJSON<AudioSettings>(bytes);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, s);
    // This is stricter than comparing records: key order and the text of numbers must also come
    // out the same on the second write.
    EXPECT_EQ(support::encodeJSON(*back, {.pretty = true}).value(), bytes) << "equal records, equal bytes";
}
