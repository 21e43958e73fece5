// The recipe surfaces of the features, each driven through a fake model: what a capture
// holds, what an apply takes from the blob and what it keeps from the live settings, and
// the canonical forms parts are compared in.

#include "../AudioParts.h"
#include "../FakeFeatureModels.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Recipes/AudioRecipeSurface.h"
#include "QuendalKit/Recipes/DisplaySurface.h"
#include "QuendalKit/Recipes/FeaturesSurface.h"
#include "QuendalKit/Recipes/SettingsRecipeSurface.h"
#include "QuendalKit/SaveBar/AudioSlices.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace testing_support;
using audiocore::AudioSettings;
using audiocore::MixSettings;
using quendalkit::Data;
namespace RecipeJSON = quendalkit::RecipeJSON;

namespace {

// In-memory owner of one settings record. The base class does the encoding and decoding, and this
// class only hands out the record and takes a new one, so a test can read settings directly and
// use writes to tell an apply that stored something from one that was turned down earlier.
template <class Settings> struct FakeSettingsModel final : quendalkit::SettingsRecipeSurface<Settings> {
    using Base = quendalkit::SettingsRecipeSurface<Settings>;
    using Base::Base;
    Settings settings{};
    int writes = 0;
    Settings recipeSettings() const override { return settings; }
    // Accepts whatever it is given, so when applyRecipeData returns false in the tests below, the
    // refusal happened before the record got here.
    bool assignRecipeSettings(Settings s) override {
        settings = std::move(s);
        ++writes;
        return true;
    }
};

} // namespace

TEST(AudioRecipeSurface, CapturesBlankTheMachineLocalFields) {
    FakeAudioModel model;
    EXPECT_EQ(model.recipeKey(), "audio");
    EXPECT_EQ(model.recipeTitle(), "Audio");
    auto live = RecipeJSON::decode<AudioSettings>(*model.captureLiveRecipeData());
    EXPECT_EQ(model.syncs, 0); // the cheap capture never asks the effect racks
    EXPECT_FALSE(live->eq.permissionVerified);
    EXPECT_TRUE(live->knownNames.empty());
    EXPECT_EQ(live->mix, model.settings.mix);

    // The full capture syncs the effect racks once before it reads the settings, which is why the
    // count goes from 0 to 1 and the plugin state below is the synced one.
    auto full = RecipeJSON::decode<AudioSettings>(*model.captureRecipeData());
    EXPECT_EQ(model.syncs, 1);
    ASSERT_EQ(full->eq.plugins.size(), 1u);
    EXPECT_EQ(full->eq.plugins[0].state, support::Data(std::string("synced"))); // the states synced first
    // The synced states also land in the model's own settings, not just in the captured copy, so
    // both lists match afterwards.
    EXPECT_EQ(full->eq.plugins, model.settings.eq.plugins);
    EXPECT_TRUE(full->knownNames.empty());
    // The live settings themselves keep both fields.
    EXPECT_TRUE(model.settings.eq.permissionVerified);
    EXPECT_FALSE(model.settings.knownNames.empty());
}

TEST(AudioRecipeSurface, ApplyKeepsTheLiveMachineFieldsAndRenamesMixerEntries) {
    FakeAudioModel model;
    model.running["com.example.player"] = "Player 2";
    // The blob carries its own values for the two machine-local fields as well as a mixer entry
    // and a moved band, so a single apply shows both what is kept and what is taken over.
    auto blob = audioPart([](AudioSettings& s) {
        s.knownNames = {{"other", "Other device"}};
        s.eq.permissionVerified = false;
        s.mix.set("com.example.player", 0.25, true, "Old name");
        moveBand(s);
    });
    // Copied before the apply, because the apply replaces the settings and a reference would then
    // be compared with itself.
    auto liveNames = model.settings.knownNames;
    ASSERT_TRUE(model.applyRecipeData(blob));
    EXPECT_EQ(model.writes, 1);
    EXPECT_EQ(model.settings.knownNames, liveNames);
    EXPECT_TRUE(model.settings.eq.permissionVerified);
    const auto& entry = model.settings.mix.apps().at("com.example.player");
    // The name of the running app replaces the "Old name" stored in the blob, while the volume
    // 0.25 and the mute flag of the same entry come from the blob.
    EXPECT_EQ(entry.name, "Player 2");
    EXPECT_EQ(entry.volume, 0.25);
    EXPECT_TRUE(entry.muted);
    EXPECT_EQ(model.settings.eq.defaultProfile.bands[0].gainDB, 6.0);

    auto before = model.settings;
    // Valid JSON with an array where the mix object belongs, then JSON that is cut off. Both must
    // be turned down before anything is assigned, so the write count stays at 1 and the settings
    // equal the copy taken above.
    EXPECT_FALSE(model.applyRecipeData(D(R"({"mix":[]})")));
    EXPECT_FALSE(model.applyRecipeData(D("{")));
    EXPECT_EQ(model.writes, 1);
    EXPECT_EQ(model.settings, before);
}

TEST(AudioRecipeSurface, MixerNamesAndNeutralEntriesDoNotCountInTheCanonicalForm) {
    FakeAudioModel model;
    auto a = audioPart([](AudioSettings& s) { s.mix.set("com.example.player", 0.5, false, "Player"); });
    auto b = audioPart([](AudioSettings& s) { s.mix.set("com.example.player", 0.5, false, "Renamed"); });
    // The raw blobs have to differ first, otherwise equal canonical forms would prove nothing
    // about names being ignored.
    EXPECT_NE(a, b);
    EXPECT_EQ(model.canonicalRecipeData(a), model.canonicalRecipeData(b));
    // An entry at full volume and not muted, and the system-sounds row, written by hand.
    auto base = support::json::parse(a.view());
    // This is a copy of the mix object, so the two added rows reach the blob only once it is set
    // back into base.
    auto mix = *(*base)["mix"]->object();
    support::JSONObject neutral;
    neutral.set("volume", support::JSONValue(1.0));
    neutral.set("muted", support::JSONValue(false));
    neutral.set("name", support::JSONValue("Idle"));
    mix.set("com.example.idle", support::JSONValue(neutral));
    mix.set(std::string(MixSettings::systemSoundsID), support::JSONValue(neutral));
    base->object()->set("mix", support::JSONValue(mix));
    Data withNeutral(support::json::encoded(*base, false));
    // The blob now has two rows more than a, and both vanish in the canonical form.
    EXPECT_EQ(model.canonicalRecipeData(withNeutral), model.canonicalRecipeData(a));
    // An unreadable blob is its own canonical form.
    EXPECT_EQ(model.canonicalRecipeData(D("nope")), D("nope"));
    // A different level does count.
    auto c = audioPart([](AudioSettings& s) { s.mix.set("com.example.player", 0.6, false, "Player"); });
    // Same app and same name, 0.5 against 0.6: the level alone makes the forms differ.
    EXPECT_NE(model.canonicalRecipeData(a), model.canonicalRecipeData(c));
}

TEST(SettingsRecipeSurface, ClipboardAndInputAreTheirRecordsComparedByteForByte) {
    FakeSettingsModel<clipboardcore::ClipboardSettings> clipboard("clipboard", "Clipboard");
    FakeSettingsModel<inputcore::InputSettings> input("input", "Keys and mouse");
    EXPECT_EQ(clipboard.recipeTitle(), "Clipboard");
    EXPECT_EQ(input.recipeTitle(), "Keys and mouse");

    clipboard.settings.maxItems = 50;
    auto blob = *clipboard.captureRecipeData();
    EXPECT_EQ(blob, *RecipeJSON::encode(clipboard.settings));
    // No field is blanked or synced here, so the cheap capture and the full one give the same
    // bytes.
    EXPECT_EQ(clipboard.captureLiveRecipeData(), blob);
    // Moves the live value away from the captured 50, so the 50 read after the apply must come
    // from the blob.
    clipboard.settings.maxItems = 10;
    ASSERT_TRUE(clipboard.applyRecipeData(blob));
    EXPECT_EQ(clipboard.settings.maxItems, 50);
    EXPECT_EQ(clipboard.writes, 1);
    EXPECT_FALSE(clipboard.applyRecipeData(D(R"({"enabled":true})"))); // every key is required
    EXPECT_EQ(clipboard.writes, 1);

    input.settings.invertMouseWheel = true;
    auto inputBlob = *input.captureRecipeData();
    input.settings = {};
    ASSERT_TRUE(input.applyRecipeData(inputBlob));
    EXPECT_TRUE(input.settings.invertMouseWheel);

    // Byte for byte: the same record with its keys in another order is another part.
    auto tree = support::json::parse(blob.view());
    Data pretty(support::json::encoded(*tree, true));
    // The blob comes back untouched, since in this mode nothing evens out its layout.
    EXPECT_EQ(clipboard.canonicalRecipeData(pretty), pretty);
}

namespace {
// Two fields only, so the expected canonical JSON can be written out in full in the test.
struct Pair {
    bool snap = false;
    double gap = 4;
    bool operator==(const Pair&) const = default;
};
} // namespace
// The specialization has to be declared before the first use that needs Record<Pair>, and outside
// the unnamed namespace because the template belongs to support.
template <> struct support::Record<Pair> {
    static constexpr auto fields = std::make_tuple(defaulted("snap", &Pair::snap), defaulted("gap", &Pair::gap));
};

TEST(SettingsRecipeSurface, AReencodedCanonicalFormIgnoresKeyOrder) {
    FakeSettingsModel<Pair> windows("windows", "Windows",
                                    quendalkit::SettingsRecipeSurface<Pair>::Canonical::reencoded);
    Data sorted = D(R"({"gap":4,"snap":true})");
    Data shuffled = D(R"({ "snap": true, "gap": 4.0 })");
    // Decoding to Pair and encoding again drops the spaces, puts gap before snap and turns 4.0
    // into 4.
    EXPECT_EQ(windows.canonicalRecipeData(shuffled), sorted);
    // A blob already in canonical form stays as it is, so applying the conversion twice changes
    // nothing.
    EXPECT_EQ(windows.canonicalRecipeData(sorted), sorted);
    EXPECT_EQ(windows.canonicalRecipeData(D("[")), D("["));
}

TEST(FeaturesSurface, CapturesSortedNamesAndAppliesEveryFeature) {
    runtime::TestRuntime rt;
    auto store = std::make_shared<quendalkit::FeatureStore>(std::make_shared<platform::defaults::MemoryDefaults>(),
                                                            platform::system::SimulatedSystem::demo());
    quendalkit::FeaturesSurface surface(store);
    EXPECT_EQ(surface.recipeKey(), "features");
    EXPECT_EQ(surface.recipeTitle(), "Installed features");
    using F = quendalkit::Feature;
    store->setEnabled(std::set<F>{F::microphone, F::audio, F::display});
    // Names come out alphabetically although the set was written in another order, so equal sets
    // give equal bytes.
    EXPECT_EQ(surface.captureRecipeData(), D(R"(["audio","display","microphone"])"));

    // The list replaces the whole set: display and microphone are switched off because they are
    // absent. The unknown name "teleport" is skipped and does not fail the apply.
    ASSERT_TRUE(surface.applyRecipeData(D(R"(["audio","teleport"])")));
    EXPECT_EQ(store->enabled(), std::set<F>{F::audio});
    // An empty list is a valid value that switches every feature off, unlike the malformed blobs
    // below.
    ASSERT_TRUE(surface.applyRecipeData(D("[]")));
    EXPECT_TRUE(store->enabled().empty());
    EXPECT_FALSE(surface.applyRecipeData(D(R"({"audio":true})")));
    // One element that is not a string rejects the whole list, so audio before it is not enabled
    // either.
    EXPECT_FALSE(surface.applyRecipeData(D(R"(["audio",3])")));
    EXPECT_TRUE(store->enabled().empty());
}

namespace {

// The random id keeps two presets with the same name distinguishable.
displaycore::Preset namedPreset(std::string name) {
    displaycore::Preset p;
    p.id = support::UUID::random();
    p.name = std::move(name);
    return p;
}

} // namespace

TEST(DisplaySurface, APresetNameIsTheOnlyRecipeValue) {
    auto model = std::make_shared<FakeDisplayModel>();
    model->checkpoint.identity = displaycore::DisplayIdentity(4268, 41136, 0, std::nullopt, "Strandvik 27Q");
    model->checkpoint.values = {{"brightness", 40}};
    quendalkit::DisplaySurface surface(model);
    EXPECT_EQ(surface.recipeTitle(), "Display preset");

    // No preset applied: no recipe value, a checkpoint as live value, whose canonical form is empty.
    EXPECT_FALSE(surface.captureRecipeData());
    auto live = surface.captureLiveRecipeData();
    ASSERT_TRUE(live);
    EXPECT_EQ(RecipeJSON::decode<quendalkit::DisplayCheckpoint>(*live), model->checkpoint);
    EXPECT_TRUE(surface.canonicalRecipeData(*live).empty());
    // This check tells a checkpoint, which only serves as a live value, from a preset reference
    // that a recipe may hold.
    EXPECT_FALSE(quendalkit::DisplaySurface::isRecipeValue(*live));

    // Applying the checkpoint restores it and leaves no preset name.
    model->presetName = "Evening";
    EXPECT_TRUE(surface.applyRecipeData(*live));
    EXPECT_EQ(model->restored, model->checkpoint);
    EXPECT_FALSE(surface.captureRecipeData());
    // With the name gone, the live capture falls back to a checkpoint again.
    EXPECT_TRUE(RecipeJSON::decode<quendalkit::DisplayCheckpoint>(*surface.captureLiveRecipeData()));

    model->presetName = "Evening";
    EXPECT_EQ(surface.captureRecipeData(), D(R"({"preset":"Evening"})"));
    // While a preset is applied, both captures return the same reference, and that reference is
    // its own canonical form.
    EXPECT_EQ(surface.captureLiveRecipeData(), D(R"({"preset":"Evening"})"));
    EXPECT_EQ(surface.canonicalRecipeData(D(R"({"preset":"Evening"})")), D(R"({"preset":"Evening"})"));
}

TEST(DisplaySurface, APresetReferenceAppliesTheFirstExactName) {
    auto model = std::make_shared<FakeDisplayModel>();
    auto first = namedPreset("Evening");
    auto second = namedPreset("Evening");
    // "Day" comes first so that taking the front entry would fail, and the two "Evening" presets
    // differ only by id.
    model->presets = {namedPreset("Day"), first, second};
    quendalkit::DisplaySurface surface(model);
    EXPECT_TRUE(surface.applyRecipeData(D(R"({"preset":"Evening"})")));
    // The log entry includes the id, which is what shows that the first of the two equal names was
    // chosen.
    EXPECT_EQ(model->applied, std::vector<std::string>{first.id.string() + " Evening"});
    // Matching is case-sensitive. The next three blobs fail for a wrong key, a value that is not a
    // string, and text that is not JSON.
    EXPECT_FALSE(surface.applyRecipeData(D(R"({"preset":"evening"})")));
    EXPECT_FALSE(surface.applyRecipeData(D(R"({"name":"Evening"})")));
    EXPECT_FALSE(surface.applyRecipeData(D(R"({"preset":3})")));
    EXPECT_FALSE(surface.applyRecipeData(D("nonsense")));
    model->presets.clear(); // no selected display
    EXPECT_FALSE(surface.applyRecipeData(D(R"({"preset":"Evening"})")));
    // Still the single entry from the first apply: none of the five refused calls reached the
    // model's apply.
    EXPECT_EQ(model->applied.size(), 1u);
}
