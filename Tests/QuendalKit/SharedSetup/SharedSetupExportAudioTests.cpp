// The "audio" and "microphone" parts of an export: what is copied from the engine's audio
// settings, what is left out with which sentence, and what is changed.

#include "ExportFixtures.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <functional>

using namespace exporttest;
using quendalkit::SharedSetupRemoval;

namespace {

// Two speakers of one public model, one known microphone.
std::vector<DeviceSignature> audioExportDevices() {
    // Three devices make two gear entries: both speakers fold into index 0 and the microphone
    // becomes index 1. The tables below rely on these numbers.
    return {speaker("uid-speaker-a", "Studio’s Desk Speakers"), speaker("uid-speaker-b", "Desk Speakers"),
            microphone("uid-mic", "PodMic")};
}

// Slots differ only in name and maker, the fields the tests look for in an export; the component
// type and the last two numbers are the same for all. Cases that need a state or a disabled slot
// set it afterwards.
audiocore::PluginSlot audioExportSlot(std::string name, std::string maker) {
    return audiocore::PluginSlot(std::move(name), std::move(maker), audiocore::kEffectComponentType, 1, 2);
}

// One row of the audio table. An empty `removed`, `adjusted` or `permissions` is itself an
// expectation, that the export reports nothing there, while an empty `expect` just leaves the
// part's contents unchecked.
struct AudioExportCase {
    const char* name;
    std::function<void(audiocore::AudioSettings&)> edit;     // on the typed record
    std::function<void(JSONValue&)> editTree;                // then on its tree, for what the record cannot hold
    std::vector<std::pair<std::string, std::string>> expect; // path in the "audio" part → JSON
    // Each entry is the part name, a bar and the sentence, as in "audio|Remembered names of audio
    // devices". The whole list is compared, order included.
    std::vector<std::string> removed;
    std::vector<std::string> adjusted;
    std::vector<std::string> permissions;
    std::optional<std::string> minMacOS;
};

// Expected wherever a case leaves the limiter off, as it is in default settings. Cases about
// something else switch it on first, which keeps this sentence out of their `adjusted` list.
constexpr const char* kLimiterOn = "The output limiter is switched on in the shared copy (it always is).";

} // namespace

// Each case asks for the audio part alone, so the microphone chain, though in the same section,
// must not show in parts, removals or permissions.
TEST(SharedSetupExportAudio, SectionToPartTable) {
    const std::vector<AudioExportCase> cases = {
        {"no eq member: defaults, the limiter switched on",
         {},
         [](JSONValue& t) { put(t, "eq", std::nullopt); },
         {{"equalizer",
           R"({"enabled": false, "curve": {"enabled": true, "preampDb": 0, "bands": []}, "speakerCurves": []})"},
          {"effects.compressor",
           R"({"enabled": false, "thresholdDb": -20, "ratio": 3, "attackMs": 8, "releaseMs": 150, "makeupDb": 3})"},
          {"effects.limiter", R"({"enabled": true, "ceilingDb": -1, "releaseMs": 80})"},
          {"keepInput", R"({"enabled": false, "gear": []})"}},
         {},
         {kLimiterOn},
         {},
         std::nullopt},
        {"the equalizer on needs system audio and 14.2",
         [](auto& a) {
             // The enabled equalizer is what brings in the permission and the minimum system
             // version; the limiter is on only to keep `adjusted` empty.
             a.eq.enabled = true;
             a.eq.dynamics.limiterEnabled = true;
         },
         {},
         {{"equalizer.enabled", "true"}},
         {},
         {},
         {"systemAudio"},
         "14.2"},
        {"limiter off at 0 dB: two adjustments, ceiling -1",
         [](auto& a) { a.eq.dynamics.ceilingDB = 0; },
         {},
         {{"effects.limiter.ceilingDb", "-1"}},
         {},
         {kLimiterOn, "The limiter ceiling is brought down from 0.0 dB to -1.0 dB in the shared copy."},
         {},
         std::nullopt},
        {"ceiling -0.5 and 100000 quoted in plain decimal",
         [](auto& a) {
             // A large value shows how the old ceiling is quoted: 100000.0 with one decimal, not
             // in exponent form.
             a.eq.dynamics.limiterEnabled = true;
             a.eq.dynamics.ceilingDB = 100000;
         },
         {},
         {{"effects.limiter.ceilingDb", "-1"}},
         {},
         {"The limiter ceiling is brought down from 100000.0 dB to -1.0 dB in the shared copy."},
         {},
         std::nullopt},
        {"ceiling -0.5",
         [](auto& a) {
             // -0.5 lies above the highest shared ceiling of -1, so it is lowered and reported
             // even though the limiter is already on.
             a.eq.dynamics.limiterEnabled = true;
             a.eq.dynamics.ceilingDB = -0.5;
         },
         {},
         {},
         {},
         {"The limiter ceiling is brought down from -0.5 dB to -1.0 dB in the shared copy."},
         {},
         std::nullopt},
        {"ceiling exactly -1 and -3 are kept",
         [](auto& a) {
             // -3 is already below -1, so it passes unchanged and without a sentence.
             a.eq.dynamics.limiterEnabled = true;
             a.eq.dynamics.ceilingDB = -3;
         },
         {},
         {{"effects.limiter.ceilingDb", "-3"}},
         {},
         {},
         {},
         std::nullopt},
        {"curves for unknown speakers: one removal, count 2",
         [](auto& a) {
             // Neither UID belongs to the recipe's devices. Both curves go, but they share one
             // sentence that ends in their number, (2).
             a.eq.dynamics.limiterEnabled = true;
             a.eq.profiles["uid-gone-1"] = audiocore::EQProfile::flat();
             a.eq.profiles["uid-gone-2"] = audiocore::EQProfile::flat();
         },
         {},
         {{"equalizer.speakerCurves", "[]"}},
         {"audio|Equalizer curves for speakers that are not in this recipe’s gear (2)"},
         {},
         {},
         std::nullopt},
        {"two speakers of one gear item: two curves, same index, UID order",
         [](auto& a) {
             // The curve for b is stored before the one for a, yet a's is expected first: element
             // 0 has a's preamp of -3, and element 1 has b's band of -2 dB. Both carry gear 0,
             // because the speakers are one gear entry.
             a.eq.dynamics.limiterEnabled = true;
             // One gain in the list gives one band, so the expected JSON has just the 32 Hz band.
             a.eq.profiles["uid-speaker-b"] = audiocore::EQProfile::tenBand(std::vector<double>{-2.0}, -2);
             a.eq.profiles["uid-speaker-a"] = audiocore::EQProfile::tenBand(std::vector<double>{3.0}, -3);
         },
         {},
         {{"equalizer.speakerCurves[0].gear", "0"},
          {"equalizer.speakerCurves[0].curve.preampDb", "-3"},
          {"equalizer.speakerCurves[1].gear", "0"},
          {"equalizer.speakerCurves[1].curve.bands", R"([{"hz": 32, "gainDb": -2, "q": 1.41, "kind": "peak"}])"}},
         {},
         {},
         {},
         std::nullopt},
        {"a band that is a number becomes a band of defaults",
         [](auto& a) { a.eq.dynamics.limiterEnabled = true; },
         [](JSONValue& t) { put(t, "eq.defaultProfile.bands", tree("[5]")); },
         {{"equalizer.curve.bands", R"([{"hz": 1000, "gainDb": 0, "q": 1.41, "kind": "peak"}])"}},
         {},
         {},
         {},
         std::nullopt},
        {"the targeted device, unknown keep-awake, unknown and repeated microphones, remembered names",
         [](auto& a) {
             a.eq.dynamics.limiterEnabled = true;
             // This speaker is in the gear, yet the setting is still left out and reported, as it
             // is a device identifier.
             a.eq.targetUID = "uid-speaker-a";
             a.keepAlive["uid-gone"] = {};
             // The values are enabled, level, frequency, pulse interval and burst length, in the
             // order of the expected JSON. Speaker b resolves to gear 0, while "uid-gone" above
             // has no gear and is only reported.
             a.keepAlive["uid-speaker-b"] = {true, -70, 30, 60, 1};
             // The repeated "uid-mic" gives index 1 once, and the microphone from elsewhere is
             // dropped with a sentence, so three entries end as [1].
             a.inputPin = {true, {"uid-mic", "uid-elsewhere", "uid-mic"}};
             // Names are removed even for a device the recipe knows, since they can hold the name
             // of its owner.
             a.knownNames["uid-mic"] = "Ann’s PodMic";
         },
         {},
         {{"keepAwake",
           R"([{"gear": 0, "enabled": true, "levelDb": -70, "frequencyHz": 30, "pulseEverySeconds": 60, "burstSeconds": 1}])"},
          {"keepInput", R"({"enabled": true, "gear": [1]})"}},
         {"audio|The device the equalizer follows (a device identifier)",
          "audio|Keep-awake settings for speakers that are not in this recipe’s gear",
          "audio|Preferred microphones that are not in this recipe’s gear", "audio|Remembered names of audio devices"},
         {},
         {},
         std::nullopt},
        {"plugin slots: maker, enabled, state",
         [](auto& a) {
             a.eq.dynamics.limiterEnabled = true;
             // Three slots take three paths: the first gets a state, the second is disabled, and
             // the third loses members in the tree edit below.
             a.eq.plugins = {audioExportSlot("Room Verb", "Acme"), audioExportSlot("Tape", "Acme"),
                             audioExportSlot("Clean", "Acme")};
             // The state is not exported. It brings the single "Plugin settings" sentence, while
             // the slot itself stays with name, maker and enabled.
             a.eq.plugins[0].state = support::Data(std::string("settings"));
             // A disabled slot stays in the list with "enabled" false rather than being left out.
             a.eq.plugins[1].enabled = false;
         },
         [](JSONValue& t) {
             // These edits are made on the tree because a typed slot can't lack a field. The
             // reference leads into `t`, so the changes reach the section that is exported.
             auto& slots = *t.object()->find("eq")->object()->find("plugins")->array();
             // With both members gone, the export is expected to fill in an empty maker and
             // "enabled" true.
             slots[2].object()->erase("manufacturer");
             slots[2].object()->erase("enabled");
             slots[1].object()->set("state", JSONValue());
             // A slot without a name is not exported, so four slots in the tree give three in the
             // part, and no sentence is expected for it.
             slots.push_back(tree(R"({"manufacturer": "Acme"})"));
         },
         {{"effects.plugins", R"([{"name": "Room Verb", "maker": "Acme", "enabled": true},
                                  {"name": "Tape", "maker": "Acme", "enabled": false},
                                  {"name": "Clean", "maker": "", "enabled": true}])"}},
         {"audio|Plugin settings (plugins load with their own defaults)"},
         {},
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure below, which would otherwise show the same line for
        // every row.
        SCOPED_TRACE(c.name);
        audiocore::AudioSettings settings;
        // Many rows give `{}` for one of the two edits, and calling an empty `std::function`
        // throws, hence the tests. The typed edit has to run before `recordTree`, and the tree
        // edit after it.
        if (c.edit) c.edit(settings);
        JSONValue section = recordTree(settings);
        if (c.editTree) c.editTree(section);
        const auto result = exportOf(recipeOf(audioExportDevices(), {{"audio", treeBytes(section)}}), {{"audio"}});
        const JSONValue part = exportedPart(result, "audio");
        for (const auto& [path, json] : c.expect) EXPECT_EQ(at(part, path), tree(json)) << path;
        // Both lists are compared whole, so an extra sentence fails a case just as a lacking one
        // does.
        EXPECT_EQ(removalTexts(result), c.removed);
        EXPECT_EQ(result.adjusted, c.adjusted);
        // The checks after this read through `result.setup`, so a result without one moves on to
        // the next case.
        if (!result.setup) continue;
        EXPECT_EQ(result.setup->parts, std::vector<std::string>{"audio"});
        EXPECT_EQ(result.setup->requirements.permissions, c.permissions);
        EXPECT_EQ(result.setup->requirements.minMacOS, c.minMacOS);
    }
}

TEST(SharedSetupExportAudio, MicrophoneTable) {
    // The edit here works only on the tree of the whole audio section, as the chain is a member of
    // it under "mic".
    struct MicCase {
        const char* name;
        std::function<void(JSONValue&)> edit; // on the audio section's tree
        std::vector<std::pair<std::string, std::string>> expect;
        std::vector<std::string> removed;
        std::vector<std::string> permissions;
    };
    // The cases capture this chain by reference and read it only when the loop runs their edits,
    // so it has to outlive the table and be filled before the loop.
    audiocore::AudioSettings chain;
    chain.mic.enabled = true;
    chain.mic.sourceUID = "uid-mic";
    chain.mic.gainDB = 6;
    chain.mic.highPassHz = 100;
    // Enabled, threshold, attack and release, matching the expected "gate" object.
    chain.mic.gate = {true, -50, 2, 200};
    chain.mic.compressor.enabled = true;
    chain.mic.plugins = {audioExportSlot("Voice", "Acme")};
    // The state makes the plugin sentence appear for the microphone part; the slot itself is still
    // exported.
    chain.mic.plugins[0].state = support::Data(std::string("x"));
    const std::vector<MicCase> cases = {
        {"no mic member: the default chain",
         [](JSONValue& t) { put(t, "mic", std::nullopt); },
         {{"", R"({"enabled": false, "source": null, "gainDb": 0, "highPass": {"enabled": true, "hz": 80},
                   "equalizer": {"enabled": true, "preampDb": 0, "bands": []},
                   "gate": {"enabled": false, "thresholdDb": -55, "attackMs": 3, "releaseMs": 120},
                   "compressor": {"enabled": false, "thresholdDb": -20, "ratio": 3, "attackMs": 8, "releaseMs": 150, "makeupDb": 3},
                   "plugins": []})"}},
         {},
         {}},
        {"a chain on a known microphone",
         [&](JSONValue& t) { t = recordTree(chain); },
         {{"enabled", "true"},
          {"source", "0"}, // the speakers are narrowed away
          {"gainDb", "6"},
          {"highPass.hz", "100"},
          {"gate", R"({"enabled": true, "thresholdDb": -50, "attackMs": 2, "releaseMs": 200})"},
          {"plugins", R"([{"name": "Voice", "maker": "Acme", "enabled": true}])"}},
         {"microphone|Plugin settings (plugins load with their own defaults)"},
         {"microphone"}},
        {"a source that is not in the recipe",
         [&](JSONValue& t) {
             // Replaces the whole section with the chain's record, then changes two members of it.
             // The order matters, as a `put` made earlier would be lost.
             t = recordTree(chain);
             // No device has this UID, so the source is expected to be null with one sentence. The
             // chain stays enabled and still needs the microphone permission.
             put(t, "mic.sourceUID", JSONValue("uid-elsewhere"));
             // Without plugins there is no state to report, which leaves the source as the only
             // removal.
             put(t, "mic.plugins", tree("[]"));
         },
         {{"source", "null"}},
         {"microphone|The microphone the chain listens to (not in this recipe’s gear)"},
         {"microphone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The audio half holds things that would be removed and adjusted: none of it may show.
        audiocore::AudioSettings settings;
        // If the audio part were exported, this would ask for system audio and 14.2. The first
        // case keeps it and so proves that neither leaks into a microphone export.
        settings.eq.enabled = true;
        settings.eq.targetUID = "uid-speaker-a";
        settings.knownNames["uid-mic"] = "PodMic";
        JSONValue section = recordTree(settings);
        c.edit(section);
        // Set again after the edit, because two of the cases replace the whole section and with it
        // the target set above.
        put(section, "eq.targetUID", JSONValue("uid-speaker-a"));
        // "nonsense" is no part name. It must be ignored, so that the parts come out as
        // "microphone" alone.
        const auto result =
            exportOf(recipeOf(audioExportDevices(), {{"audio", treeBytes(section)}}), {{"microphone", "nonsense"}});
        const JSONValue part = exportedPart(result, "microphone");
        // An empty path stands for the part as a whole, which lets the first case compare the
        // complete default chain in one go.
        for (const auto& [path, json] : c.expect) EXPECT_EQ(path.empty() ? part : at(part, path), tree(json)) << path;
        EXPECT_EQ(removalTexts(result), c.removed);
        // The limiter is off in these sections, which in an audio export would give `kLimiterOn`;
        // here it must not be mentioned.
        EXPECT_TRUE(result.adjusted.empty());
        if (!result.setup) continue;
        EXPECT_EQ(result.setup->parts, std::vector<std::string>{"microphone"});
        EXPECT_FALSE(result.setup->settings.contains("audio"));
        EXPECT_EQ(result.setup->requirements.permissions, c.permissions);
        EXPECT_EQ(result.setup->requirements.minMacOS, std::nullopt);
    }
}

// Names come from both chains into one list. "Chorus" is in each, with different makers, and
// appears once; "Echo" comes before "echo" because capital letters have lower code points (E is
// 69, e is 101).
TEST(SharedSetupExportAudio, PluginNamesOnceInCodePointOrder) {
    audiocore::AudioSettings settings;
    settings.eq.dynamics.limiterEnabled = true;
    settings.eq.plugins = {audioExportSlot("echo", "A"), audioExportSlot("Echo", "A"), audioExportSlot("Chorus", "A")};
    settings.mic.plugins = {audioExportSlot("Chorus", "B"), audioExportSlot("Bass", "B")};
    // No parts are named here, and the export is expected to hold both parts that the one audio
    // section feeds.
    const auto result = exportOf(recipeOf(audioExportDevices(), {{"audio", sectionOf(settings)}}));
    ASSERT_TRUE(result.setup);
    EXPECT_EQ(result.setup->requirements.plugins, (std::vector<std::string>{"Bass", "Chorus", "Echo", "echo"}));
    EXPECT_EQ(result.setup->parts, (std::vector<std::string>{"audio", "microphone"}));
}
