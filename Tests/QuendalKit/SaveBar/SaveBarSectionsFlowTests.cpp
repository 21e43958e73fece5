// The save bar with the system's own sections over the audio and display surfaces: several
// slices of one part saved together, a slice put back, a startup part kept while another
// of its sections is edited, and the display's checkpoint and non-recipe values.

#include "../FakeFeatureModels.h"
#include "../RecipeStoreHarness.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"

#include <gtest/gtest.h>

using namespace testing_support;
using quendalkit::SaveBarController;
namespace RecipeJSON = quendalkit::RecipeJSON;
namespace SaveBarSurfaces = quendalkit::SaveBarSurfaces;

namespace {

// Runs the save bar controller over fake audio and display models and checks what reaches the
// recipe store's file. Each test calls open once, which seeds one recipe and the applied parts,
// registers both surfaces and starts the bar. A test then changes the fakes directly, reports it
// with settingsDidChange and advances virtual time so the delayed save can happen. Results are
// read from the bar and from disk, where the recipe's part and the applied part are separate
// copies that may differ.
struct SectionsFlow : ::testing::Test {
    Harness h;
    std::shared_ptr<FakeAudioModel> audio = std::make_shared<FakeAudioModel>();
    std::shared_ptr<FakeDisplayModel> displayModel = std::make_shared<FakeDisplayModel>();
    // Declared after h, so the fixture releases its hold on the bar before the harness and its
    // store are destroyed.
    std::shared_ptr<SaveBarController> bar;
    Recipe desk;

    // The audio part as the live model's capture gives it.
    Data liveAudio() { return *audio->captureLiveRecipeData(); }

    // The store is seeded and both surfaces are registered before the bar is made and started, so
    // its first comparison already sees them. Live values a test wants as its starting point must
    // be set before this call.
    void open(PartMap sections, PartMap applied) {
        desk = recipeNamed("Desk", std::move(sections));
        h.seed({desk}, desk.id, std::move(applied));
        h.store->registerSurface(audio);
        h.store->registerSurface(std::make_shared<quendalkit::DisplaySurface>(displayModel));
        bar = SaveBarController::make(*h.store, nullptr, h.dir / "save-draft.json");
        bar->start(SaveBarSurfaces::sections());
    }
    // Decodes from disk, not from the bar. Index 0 is Desk, the only recipe seeded, and the
    // "audio" part must be present.
    AudioSettings storedAudio() const {
        return *RecipeJSON::decode<AudioSettings>(h.onDisk().recipes.at(0).sections.at("audio"));
    }
    AudioSettings appliedAudio() const {
        return *RecipeJSON::decode<AudioSettings>(h.onDisk().appliedSections.at("audio"));
    }
};

TEST_F(SectionsFlow, EqualizerAndMixerEditsAreMergedIntoTheRecipesAudioPart) {
    // The recipe's microphone differs from the applied one: a slice nobody edited.
    Data recipeAudio = audioPart([](AudioSettings& s) {
        s.mic.gainDB = 9.0;
        s.eq.permissionVerified = false;
        s.knownNames.clear();
    });
    // The applied part equals the live one, so nothing counts as a startup part, although the
    // recipe's own microphone gain of 9.0 differs from the live 3.0.
    open({{"audio", recipeAudio}}, {{"audio", liveAudio()}});
    EXPECT_TRUE(bar->startupParts().empty());

    moveBand(audio->settings);
    audio->settings.mix.set("com.example.player", 0.1, false, "Player");
    bar->settingsDidChange();
    // Edits are tracked by slice, so one audio part can hold two of them.
    EXPECT_EQ(bar->edits(), (std::set<std::string>{"audio.eq", "audio.mix"}));
    h.rt.advance(runtime::seconds(2.0));

    auto stored = storedAudio();
    EXPECT_EQ(stored.eq.defaultProfile, audio->settings.eq.defaultProfile);
    EXPECT_EQ(stored.mix.apps().at("com.example.player").volume, 0.1);
    EXPECT_EQ(stored.mic.gainDB, 9.0); // the recipe's own slice stays
    // The two edited slices are merged into each copy on its own: the recipe keeps its gain of 9.0
    // and the applied part its 3.0. Writing the whole live part would have turned the 9.0 into
    // 3.0.
    EXPECT_EQ(appliedAudio().mic.gainDB, 3.0);
    EXPECT_EQ(bar->confirmation()->message, "Saved to Desk");
    // Both sections are still listed after the save, so saving does not move the checkpoint they
    // are compared with.
    EXPECT_EQ(bar->changedTitles(), (std::vector<std::string>{"Equalizer", "Mixer"}));
}

TEST_F(SectionsFlow, PuttingBackTheEqualizerLeavesTheMixerLive) {
    open({{"audio", liveAudio()}}, {{"audio", liveAudio()}});
    // This is a copy taken before moveBand changes the live profile, so it still holds the old
    // value to compare with.
    auto checkpointProfile = audio->settings.eq.defaultProfile;
    moveBand(audio->settings);
    audio->settings.mix.set("com.example.player", 0.1, false, "Player");
    bar->settingsDidChange();
    h.rt.advance(runtime::seconds(2.0));

    bar->putBack("audio.eq");
    EXPECT_EQ(audio->settings.eq.defaultProfile, checkpointProfile);
    EXPECT_EQ(audio->settings.mix.apps().at("com.example.player").volume, 0.1);
    // No time is advanced after putBack, so the restored equalizer is already on disk when the
    // call returns, beside the saved mixer volume of 0.1.
    EXPECT_EQ(storedAudio().eq.defaultProfile, checkpointProfile);
    EXPECT_EQ(storedAudio().mix.apps().at("com.example.player").volume, 0.1);
    EXPECT_EQ(bar->confirmation()->message, "Equalizer put back");
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"audio.mix"});
    // The put back went through the surface: the machine-local fields stayed.
    EXPECT_TRUE(audio->settings.eq.permissionVerified);
}

TEST_F(SectionsFlow, AnAudioStartupPartStaysWhileAnotherAudioSectionIsEdited) {
    Data applied = audioPart([](AudioSettings& s) {
        s.mix = {};
        s.inputPin.enabled = false;
        s.eq.permissionVerified = false;
        s.knownNames.clear();
    });
    open({{"audio", applied}}, {{"audio", applied}});
    EXPECT_EQ(bar->startupParts(), std::set<std::string>{"audio"});
    // The applied part also differs in permissionVerified and knownNames, yet only the mixer and
    // input pin are listed: those two fields do not count as changes.
    EXPECT_EQ(bar->changedSections(), (std::vector<std::string>{"audio.mix", "audio.inputPin"}));
    h.rt.advance(runtime::seconds(5));
    EXPECT_EQ(h.onDisk().recipes.at(0).sections.at("audio"), applied); // protected

    bar->putBack("audio.mix");
    EXPECT_TRUE(audio->settings.mix.apps().empty());
    // The part stays a startup part while one of its sections still differs. Here the input pin
    // remains, and only the second put back clears it.
    EXPECT_EQ(bar->startupParts(), std::set<std::string>{"audio"});
    bar->putBack("audio.inputPin");
    EXPECT_TRUE(bar->startupParts().empty());
    EXPECT_TRUE(bar->changedSections().empty());
}

TEST_F(SectionsFlow, ADisplayCheckpointWithoutValuesFollowsTheLiveReadings) {
    open({{"audio", liveAudio()}}, {{"audio", liveAudio()}});
    // The display has a checkpoint although neither seeded map holds a display part.
    EXPECT_TRUE(bar->checkpoint().contains("display"));
    displayModel->checkpoint.identity = displaycore::DisplayIdentity(4268, 41136, 0, std::nullopt, "Strandvik 27Q");
    displayModel->checkpoint.values = {{"brightness", 70}};
    bar->settingsDidChange();
    EXPECT_TRUE(bar->changedSections().empty());
    // That checkpoint had no values, so the first readings, brightness 70, become the new
    // checkpoint instead of showing up as a change.
    EXPECT_EQ(bar->checkpoint().at("display"), *RecipeJSON::encode(displayModel->checkpoint));
}

TEST_F(SectionsFlow, AnEditedDisplayWithoutAPresetLeavesTheRecipe) {
    // Set before open so that the live display matches the stored and applied "Day" part and the
    // test starts with no change.
    displayModel->presetName = "Day";
    Data day = D(R"({"preset":"Day"})");
    open({{"audio", liveAudio()}, {"display", day}}, {{"audio", liveAudio()}, {"display", day}});
    EXPECT_TRUE(bar->changedSections().empty());
    // The user moved a control by hand: no preset, only readings.
    displayModel->presetName.reset();
    displayModel->checkpoint.values = {{"brightness", 20}};
    bar->settingsDidChange();
    EXPECT_EQ(bar->changedSections(), std::vector<std::string>{"display"});
    EXPECT_FALSE(bar->keepPart("display")); // a non-recipe value cannot be kept
    h.rt.advance(runtime::seconds(2.0));
    // The save removes the display key from both copies, so the old "Day" preset does not linger,
    // and the recipe's audio part is left in place.
    EXPECT_FALSE(h.onDisk().recipes.at(0).sections.contains("display"));
    EXPECT_FALSE(h.onDisk().appliedSections.contains("display"));
    EXPECT_TRUE(h.onDisk().recipes.at(0).sections.contains("audio"));
}

} // namespace
