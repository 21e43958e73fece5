// The app as a whole on the demo desk: every model made by the shell, their settings saved
// into the active recipe by the save bar, and what a restart keeps.
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Quendal/Audio/AudioModel.h"
#include "QuendalKit/RecipeFile.h"
#include "QuendalKit/RecipeStore.h"
#include "QuendalKit/SaveBarController.h"

#include <algorithm>
#include <set>

using namespace shell;
using shelltest::ShellFixture;

namespace {

// The active recipe as recipes.json holds it now.
std::optional<quendalkit::Recipe> storedActive(const std::filesystem::path& dir) {
    auto loaded = quendalkit::RecipeFileStore(dir / "recipes.json").load();
    if (!loaded.file.activeID) return std::nullopt;
    for (const auto& r : loaded.file.recipes)
        if (r.id == *loaded.file.activeID) return r;
    return std::nullopt;
}

std::optional<audiocore::AudioSettings> audioPart(const quendalkit::Recipe& r) {
    auto it = r.sections.find("audio");
    if (it == r.sections.end()) return std::nullopt;
    return quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(it->second);
}

using WholeApp = ShellFixture;

}  // namespace

TEST_F(WholeApp, EverySurfaceIsRegistered) {
    configure();
    Shared::launch();
    std::set<std::string> keys;
    for (const auto& [key, surface] : Shared::recipes().surfaces()) keys.insert(surface->recipeKey());
    EXPECT_EQ(keys, (std::set<std::string>{"audio", "clipboard", "display", "features", "input", "windows"}));
    Shared::quit();
}

TEST_F(WholeApp, AnEqualizerChangeLandsInTheActiveRecipeTwoSecondsLaterAndARestartKeepsIt) {
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(1));
    const auto desk = Shared::recipes().create("Desk", "desktopcomputer", {"audio"});
    rt.advance(runtime::seconds(1));

    auto profile = Shared::audio().eqProfile();
    profile.bands.at(3).gainDB = 4.5;
    Shared::audio().setEQProfile(profile);
    rt.advance(runtime::seconds(1.9));
    auto stored = storedActive(dir);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, desk.id);
    EXPECT_NE(audioPart(*stored)->eq.defaultProfile.bands.at(3).gainDB, 4.5) << "not before 2 s";

    rt.advance(runtime::seconds(0.2));
    stored = storedActive(dir);
    ASSERT_TRUE(stored && audioPart(*stored));
    EXPECT_EQ(audioPart(*stored)->eq.defaultProfile.bands.at(3).gainDB, 4.5);
    EXPECT_FALSE(Shared::saveBar().saveFailed());

    // Quit and start again: the same settings are live and the same recipe is active.
    Shared::quit();
    configure();
    Shared::launch();
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    EXPECT_EQ(Shared::audio().eqProfile().bands.at(3).gainDB, 4.5);
    EXPECT_TRUE(Shared::saveBar().changedSections().empty());
    Shared::quit();
}

TEST_F(WholeApp, AnEditStillWaitingAtQuitIsSaved) {
    configure();
    Shared::launch();
    Shared::recipes().create("Desk", "desktopcomputer", {"audio"});
    rt.advance(runtime::seconds(1));
    auto profile = Shared::audio().eqProfile();
    profile.preampDB = -3;
    Shared::audio().setEQProfile(profile);
    rt.advance(runtime::seconds(0.5));
    Shared::quit();
    auto stored = storedActive(dir);
    ASSERT_TRUE(stored && audioPart(*stored));
    EXPECT_EQ(audioPart(*stored)->eq.defaultProfile.preampDB, -3);
}

TEST_F(WholeApp, InstallingTheDriverFromTheAppMakesNorvaneMicAppear) {
    configure();
    Shared::launch();
    auto& audio = Shared::audio();
    rt.runUntilIdle();
    auto listed = [&] {
        const auto devices = audio.devices.get();
        return std::ranges::any_of(devices, [](const auto& d) { return d.name == "Norvane Mic"; });
    };
    EXPECT_FALSE(listed());
    EXPECT_FALSE(audio.driverInstalled.get());
    audio.installDriver();
    rt.runUntilIdle();
    EXPECT_EQ(audio.installMessage.get(), std::nullopt);
    EXPECT_TRUE(audio.driverInstalled.get());
    EXPECT_TRUE(listed());
    EXPECT_TRUE(std::filesystem::exists(Shared::world().root / "Library/Audio/Plug-Ins/HAL/QuendalMic.driver"));
    audio.uninstallDriver();
    rt.runUntilIdle();
    EXPECT_FALSE(listed());
    Shared::quit();
}
