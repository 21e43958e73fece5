// The eleven save-bar sections: order, fingerprints that see only their own slice, copies
// that write only their own slice, unreadable parts, and the display section's tests.

#include "../AudioParts.h"
#include "QuendalKit/Recipes/DisplayCheckpoint.h"
#include "QuendalKit/SaveBar/AudioSlices.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;
using audiocore::AudioSettings;
namespace RecipeJSON = quendalkit::RecipeJSON;
using quendalkit::SaveBarSection;
namespace SaveBarSurfaces = quendalkit::SaveBarSurfaces;

namespace {

// Checks the sections that SaveBarSurfaces::sections() lists. Six of them share the one "audio"
// part, so the main concern is the cut between them. The helper below turns an audio part into a
// map from section id to fingerprint, and the tests compare such maps before and after a change,
// or between the source, target and result of a copy. Where a fingerprint cannot tell enough, a
// test decodes the copied part and looks at the fields. The remaining tests cover unreadable
// parts, the display section's value tests and defaults for absent members.
const SaveBarSection& section(const std::vector<SaveBarSection>& list, const std::string& id) {
    // The returned reference points into `list`, so callers keep the vector in a local variable
    // for as long as they use the section. An unknown id throws, because there is no element to
    // refer to.
    for (const auto& s : list)
        if (s.id == id) return s;
    throw std::runtime_error("no section " + id);
}

// Maps each audio section's id to its fingerprint of `part`. An unreadable part still yields all
// the ids, each with an empty optional, so callers must check the value before comparing: two
// empty optionals are equal.
std::map<std::string, std::optional<support::Data>> fingerprints(const support::Data& part) {
    std::map<std::string, std::optional<support::Data>> out;
    for (const auto& s : SaveBarSurfaces::sections())
        if (s.recipePart == "audio") out[s.id] = s.fingerprint(part);
    return out;
}

} // namespace

// Pins ids, titles, parts and order together, so adding, renaming or moving a section means
// editing this table too.
TEST(SaveBarSurfaces, ElevenSectionsInOrder) {
    auto list = SaveBarSurfaces::sections();
    std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"audio.eq", "Equalizer", "audio"},
        {"audio.mix", "Mixer", "audio"},
        {"audio.outputfx", "System effects", "audio"},
        {"audio.mic", "Microphone", "audio"},
        {"audio.inputPin", "Microphone input", "audio"},
        {"audio.keepAlive", "Keep speakers awake", "audio"},
        {"input", "Keys and mouse", "input"},
        {"windows", "Windows", "windows"},
        {"clipboard", "Clipboard", "clipboard"},
        {"display", "Display", "display"},
        {"features", "Installed features", "features"},
    };
    // Stops the test on a size mismatch, since the loop indexes `expected` by positions of `list`.
    ASSERT_EQ(list.size(), expected.size());
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, std::get<0>(expected[i]));
        EXPECT_EQ(list[i].title, std::get<1>(expected[i]));
        EXPECT_EQ(list[i].recipePart, std::get<2>(expected[i]));
        ids.insert(list[i].id);
    }
    // A repeated id would collapse in the set and leave it smaller than the list. Ids must be
    // unique because `section` returns the first match and `fingerprints` uses them as map keys.
    EXPECT_EQ(ids.size(), list.size());
}

// A section built from just an id and a title uses its id as the recipe part. Its copy is the
// whole source: {"a":1} over {"b":2} gives {"a":1}, not a merge of the two.
TEST(SaveBarSurfaces, APlainSectionTakesTheWholePartDefaults) {
    SaveBarSection plain("clipboard", "Clipboard");
    support::Data a = D(R"({"a":1})"), b = D(R"({"b":2})");
    EXPECT_EQ(plain.recipePart, "clipboard");
    EXPECT_EQ(plain.fingerprint(a), a);
    EXPECT_EQ(plain.copying(a, b), a);
    EXPECT_TRUE(plain.isRecipeValue(a));
    EXPECT_TRUE(plain.hasCheckpointValue(a));
}

// Each change touches exactly the sections named: the fingerprint of every other audio
// section stays as it was.
TEST(SaveBarSurfaces, EachAudioFingerprintSeesOnlyItsOwnSlice) {
    struct Case {
        const char* what;
        std::function<void(AudioSettings&)> change;
        // The complete set of sections whose fingerprint must differ; an audio id left out of it
        // is asserted to stay equal.
        std::set<std::string> touched;
    };
    // Each change must really alter the sample, or the named section would show no difference and
    // fail. Two rows edit the same eq record yet belong to different sections: eq.enabled to
    // audio.eq and eq.plugins to audio.outputfx. Device names belong to no section, so their set
    // is empty.
    std::vector<Case> cases{
        {"band", moveBand, {"audio.eq"}},
        {"equalizer off", [](AudioSettings& s) { s.eq.enabled = false; }, {"audio.eq"}},
        {"compressor", changeCompressor, {"audio.outputfx"}},
        {"effects", [](AudioSettings& s) { s.eq.plugins.clear(); }, {"audio.outputfx"}},
        {"mixer", [](AudioSettings& s) { s.mix.set("com.example.player", 0.2, false, "Player"); }, {"audio.mix"}},
        {"mic switch", [](AudioSettings& s) { s.mic.enabled = false; }, {"audio.mic"}},
        {"pin", [](AudioSettings& s) { s.inputPin.preferredUIDs = {"x"}; }, {"audio.inputPin"}},
        {"keep-awake", [](AudioSettings& s) { s.keepAlive["hdmi"].levelDB = -30; }, {"audio.keepAlive"}},
        {"device names", [](AudioSettings& s) { s.knownNames["x"] = "X"; }, {}},
    };
    auto base = fingerprints(audioPart(sampleAudio()));
    for (const auto& c : cases) {
        auto changed = fingerprints(audioPart(c.change));
        for (const auto& [id, fp] : base) {
            // Without this, a part that failed to decode on both sides would compare equal and
            // pass as untouched.
            ASSERT_TRUE(fp) << id;
            // Tests both directions at once: a named section must differ and an unnamed one must
            // not. For "mixer", audio.mix has to change while the other five stay.
            EXPECT_EQ(changed[id] != fp, c.touched.contains(id)) << c.what << " / " << id;
        }
    }
}

// Copying one section from a changed source into the sample writes that slice and leaves
// the target's other slices exactly as they were.
TEST(SaveBarSurfaces, EachAudioCopyWritesOnlyItsOwnSlice) {
    // Alters something in each of the six audio slices. A slice equal to the target's would let a
    // copy that writes nothing pass for that section.
    auto source = audioPart([](AudioSettings& s) {
        moveBand(s);
        changeCompressor(s);
        s.mix.set("com.example.other", 0.3, true, "Other");
        s.mic.enabled = false;
        s.mic.sourceUID = "usb-headset";
        s.inputPin.enabled = false;
        s.keepAlive.clear();
    });
    auto target = audioPart(sampleAudio());
    auto sourcePrints = fingerprints(source);
    auto targetPrints = fingerprints(target);
    for (const auto& s : SaveBarSurfaces::sections()) {
        if (s.recipePart != "audio") continue;
        auto copied = s.copying(source, target);
        ASSERT_TRUE(copied) << s.id;
        auto prints = fingerprints(*copied);
        // For the audio.eq copy, the audio.eq print must be the source's and the other five the
        // target's; the same holds for each section in turn.
        for (const auto& [id, fp] : prints)
            EXPECT_EQ(fp, id == s.id ? sourcePrints[id] : targetPrints[id]) << s.id << " / " << id;
        // Machine-local fields of the target stay.
        auto decoded = RecipeJSON::decode<AudioSettings>(*copied);
        EXPECT_TRUE(decoded->eq.permissionVerified) << s.id;
        // Device names show in no fingerprint, so the loop above could not notice their loss; the
        // decoded record has to be checked.
        EXPECT_EQ(decoded->knownNames, sampleAudio().knownNames) << s.id;
    }
}

TEST(SaveBarSurfaces, TheEqualizerCopyKeepsTheTargetsDynamicsAndEffects) {
    auto list = SaveBarSurfaces::sections();
    // Source and target differ on both sides of the cut, so each field of the result tells where
    // it came from: the source has its own bands, dynamics and permission flag, the target an
    // empty effects list.
    auto source = audioPart([](AudioSettings& s) {
        moveBand(s);
        changeCompressor(s);
        s.eq.permissionVerified = false;
    });
    auto target = audioPart([](AudioSettings& s) { s.eq.plugins.clear(); });
    auto copied = section(list, "audio.eq").copying(source, target);
    ASSERT_TRUE(copied);
    auto out = RecipeJSON::decode<AudioSettings>(*copied);
    auto in = RecipeJSON::decode<AudioSettings>(target);
    EXPECT_EQ(out->eq.plugins, in->eq.plugins);
    // The source holds false here, so true can only have come from the target.
    EXPECT_TRUE(out->eq.permissionVerified);
    EXPECT_EQ(out->eq.dynamics, in->eq.dynamics);
    EXPECT_EQ(out->eq.defaultProfile, RecipeJSON::decode<AudioSettings>(source)->eq.defaultProfile);
}

// Reads the decoded fields because a fingerprint and a copy that both overlooked sourceUID would
// still agree with each other in the slice tests.
TEST(SaveBarSurfaces, TheMicrophoneCopyTakesItsSwitchAndSourceDevice) {
    auto list = SaveBarSurfaces::sections();
    auto source = audioPart([](AudioSettings& s) {
        s.mic.enabled = false;
        s.mic.sourceUID = "usb-headset";
    });
    auto copied = section(list, "audio.mic").copying(source, audioPart(sampleAudio()));
    auto mic = RecipeJSON::decode<AudioSettings>(*copied)->mic;
    EXPECT_FALSE(mic.enabled);
    EXPECT_EQ(mic.sourceUID, std::optional<std::string>("usb-headset"));
}

TEST(SaveBarSurfaces, AnUnreadablePartGivesNoAudioSection) {
    auto good = audioPart(sampleAudio());
    // Four depths of failure: text that is no JSON, JSON that is no object, a member of the wrong
    // type, and a number where a nested record wants a boolean.
    std::vector<support::Data> bad{D("not json"), D("[1]"), D(R"({"mix":3})"),
                                   D(R"({"eq":{"dynamics":{"limiterEnabled":1}}})")};
    for (const auto& s : SaveBarSurfaces::sections()) {
        if (s.recipePart != "audio") continue;
        // A bad part on either side refuses the copy for each audio section, even one whose own
        // slice is not the broken one: {"mix":3} also stops audio.mic.
        for (const auto& b : bad) {
            EXPECT_FALSE(s.copying(b, good)) << s.id << " " << b.bytes;
            EXPECT_FALSE(s.copying(good, b)) << s.id << " " << b.bytes;
        }
        EXPECT_FALSE(s.fingerprint(bad[0])) << s.id;
        EXPECT_FALSE(s.fingerprint(bad[2])) << s.id;
        EXPECT_FALSE(s.fingerprint(bad[3])) << s.id; // unreadable output effects spoil the whole record
    }
    auto list = SaveBarSurfaces::sections();
    // Other parts never fail: their fingerprint is the blob.
    EXPECT_EQ(section(list, "input").fingerprint(bad[0]), bad[0]);
}

TEST(SaveBarSurfaces, TheDisplaySectionsTests) {
    auto list = SaveBarSurfaces::sections();
    const auto& display = section(list, "display");
    // Has a monitor value but no preset, which separates the two tests below: it counts as a
    // checkpoint value and not as a recipe value.
    quendalkit::DisplayCheckpoint withValues{std::nullopt, {{"brightness", 40}}};
    quendalkit::DisplayCheckpoint empty{std::nullopt, {}};
    struct Case {
        support::Data part;
        bool recipe;
        bool checkpoint;
    };
    // A named preset satisfies both tests. A checkpoint with no values, an object without the
    // preset member and text that is no JSON satisfy neither.
    std::vector<Case> cases{
        {D(R"({"preset":"Evening"})"), true, true},
        {*RecipeJSON::encode(withValues), false, true},
        {*RecipeJSON::encode(empty), false, false},
        {D(R"({"name":"Evening"})"), false, false},
        {D("nonsense"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display.isRecipeValue(c.part), c.recipe) << c.part.bytes;
        EXPECT_EQ(display.hasCheckpointValue(c.part), c.checkpoint) << c.part.bytes;
        // The fingerprint is the part itself, even for text that cannot be read.
        EXPECT_EQ(display.fingerprint(c.part), c.part);
    }
}

// A member left out of a stored part reads as its default: a part written out in full with
// the defaults has the same slices as an empty one, so neither shows as a change.
TEST(SaveBarSurfaces, AMissingMemberAndItsWrittenDefaultGiveTheSameSlices) {
    auto written = fingerprints(audioPart(AudioSettings{}));
    auto empty = fingerprints(D("{}"));
    // Both members are written at their default values, inside records that are otherwise
    // incomplete, so filling in must also work below the top level. If either default changes,
    // this literal has to change with it.
    auto partial = fingerprints(D(R"({"eq":{"enabled":false},"mic":{"highPassHz":80}})"));
    for (const auto& [id, fp] : written) {
        ASSERT_TRUE(fp) << id;
        EXPECT_EQ(empty[id], fp) << id;
        EXPECT_EQ(partial[id], fp) << id;
    }
}
