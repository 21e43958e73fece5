// Makes the settings files the backup comparison's wording is tested on: the demo desk's
// audio.json, input.json and windows.json as the app saves them after edits on its pages.
// Runs only when QUENDAL_BLESS_COMPARISON names the folder to write them to:
//
//     QUENDAL_BLESS_COMPARISON=$PWD/Tests/QuendalKit/Fixtures/comparison
//     build/asan/Tests/Quendal/QuendalTests --gtest_filter=ComparisonFixtures.*
#include "ShellFixture.h"

#include "AudioCore/HAL.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/EQBandsView.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Shell/PageContent.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;
namespace q = viewkit::q;

namespace {

// Both fixture makers start with the shell launched on the demo desk, the audio, microphone and
// remapping features on and system audio recording granted.
struct ComparisonFixtures : ShellFixture {
    void launchWithSoundAndKeys() {
        configure();
        auto& world = Shared::demoMac();
        world.permissions->set(platform::permissions::Grant::systemAudioRecording,
                               platform::permissions::GrantState::granted);
        Shared::features().setEnabled(quendalkit::Feature::audio, true);
        Shared::features().setEnabled(quendalkit::Feature::microphone, true);
        Shared::features().setEnabled(quendalkit::Feature::remap, true);
        Shared::launch();
    }
};

void slide(viewkit::TestHost& page, const std::string& label, double value, std::size_t index = 0) {
    auto all = page.findAll(q::label(label));
    ASSERT_GT(all.size(), index) << label << "\n" << page.dump();
    all[index].slide(value);
    page.settle();
}

void switchOn(viewkit::TestHost& page, const std::string& title) {
    page.find(q::toggle(title)).setOn(true);
    page.settle();
}

} // namespace

TEST_F(ComparisonFixtures, EditsOnThePagesSavedAsTheDemoDeskFiles) {
    const char* out = std::getenv("QUENDAL_BLESS_COMPARISON");
    if (!out) GTEST_SKIP() << "set QUENDAL_BLESS_COMPARISON to the folder the files go to";
    namespace pa = platform::audio;
    launchWithSoundAndKeys();

    // The audio page: equalizer on with the 1 kHz band raised and the preamp lowered, compressor
    // and limiter, the speakers kept awake.
    Shared::showWindow(AppPage::audio(), true);
    {
        auto& page = mainWindow().host();
        page.settle();
        switchOn(page, "Equalizer");
        auto band = page.find(q::label("1k Hz"));
        const double h = audioapp::EQBandsView::sliderHeight;
        band.drag({11, h / 2}, {11, h / 2 - 6.0 * h / 24}, 3);
        page.settle();
        switchOn(page, "Compressor: even out loud and quiet parts");
        slide(page, "Threshold", -24);
        slide(page, "Ratio", 4);
        slide(page, "Attack", 12);
        slide(page, "Release", 180);
        slide(page, "Make-up gain", 3);
        switchOn(page, "Limiter: never louder than a ceiling");
        slide(page, "Ceiling", -2);
        slide(page, "Release", 120, 1);
        slide(page, "Preamp", -3);
        switchOn(page, "Keep Pell Buds awake");
    }

    // The microphone page: the driver installed and the chain on with noise gate, compressor and
    // rumble filter, the input held.
    {
        viewkit::TestHost page(rt, pageContent(*shellRun, AppPage::microphone()), {640, 1400});
        page.settle();
        page.press(q::button("Install"));
        rt.runUntilIdle();
        page.settle();
        switchOn(page, "Process my mic and send it to Norvane Mic");
        switchOn(page, "Always use this input");
        switchOn(page, "Noise gate");
        slide(page, "Threshold", -45);
        switchOn(page, "Compressor");
        slide(page, "Threshold", -30, 1);
        slide(page, "Ratio", 3);
        switchOn(page, "Cut rumble below");
    }

    // The keys-and-mouse page: one rule switched off, the middle button made to copy.
    {
        viewkit::TestHost page(rt, pageContent(*shellRun, AppPage::remap()), {640, 1400});
        page.settle();
        page.find(q::toggle("Rule on: Forward button → Forward")).setOn(false);
        page.settle();
        page.find(q::menu("Assign Middle click")).choose("Edit", "Copy");
        page.settle();
    }

    // Window settings have no page of their own; the window model saves them as a recipe
    // apply would.
    auto windowSettings = Shared::windowModel().settings.get();
    windowSettings.gap = 12;
    windowSettings.snapByDrag = false;
    Shared::windowModel().settings.set(windowSettings);

    rt.advance(runtime::seconds(3));
    Shared::quit();
    std::filesystem::create_directories(out);
    for (const char* name : {"audio.json", "input.json", "windows.json"}) {
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
        std::filesystem::copy_file(dir / name, std::filesystem::path(out) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The demo desk captured as a restore point would be, then again after edits on its pages: an
// equalizer band moved, the microphone's noise gate switched off, the window gap changed, a rule
// renamed and a saved copy made. Written as the kit tests' "desk" pair (the edited settings as
// the current side, the first capture as the point) under pairs/desk in the same folder.
TEST_F(ComparisonFixtures, EditsOnThePagesBetweenTwoCapturesAsTheDeskPair) {
    const char* out = std::getenv("QUENDAL_BLESS_COMPARISON");
    if (!out) GTEST_SKIP() << "set QUENDAL_BLESS_COMPARISON to the folder the files go to";
    launchWithSoundAndKeys();

    // Before the first capture: the equalizer and the microphone chain with its noise gate on.
    Shared::showWindow(AppPage::audio(), true);
    mainWindow().host().settle();
    switchOn(mainWindow().host(), "Equalizer");
    {
        viewkit::TestHost page(rt, pageContent(*shellRun, AppPage::microphone()), {640, 1400});
        page.settle();
        page.press(q::button("Install"));
        rt.runUntilIdle();
        page.settle();
        switchOn(page, "Process my mic and send it to Norvane Mic");
        switchOn(page, "Noise gate");
    }
    rt.advance(runtime::seconds(3));
    auto before = Shared::backups().snapshot();
    ASSERT_TRUE(before);

    // The audio page: the 1 kHz band raised, and the system sound saved as a copy.
    {
        auto& page = mainWindow().host();
        page.settle();
        auto band = page.find(q::label("1k Hz"));
        const double h = audioapp::EQBandsView::sliderHeight;
        band.drag({11, h / 2}, {11, h / 2 - 6.0 * h / 24}, 3);
        page.settle();
        page.find(q::menu("More actions for Equalizer")).choose("Save a copy to reuse");
        ASSERT_TRUE(page.hasSheet()) << page.dump();
        page.sheet().find(q::textField("Name")).type("Desk sound");
        page.sheet().find(q::button("Save")).press();
        page.settle();
    }
    // The microphone page: the noise gate off.
    {
        viewkit::TestHost page(rt, pageContent(*shellRun, AppPage::microphone()), {640, 1400});
        page.settle();
        page.find(q::toggle("Noise gate")).setOn(false);
        page.settle();
    }
    // The keys-and-mouse page: a rule renamed in its editor, which opens in the main window.
    Shared::showWindow(AppPage::remap(), true);
    {
        auto& page = mainWindow().host();
        page.settle();
        page.press(q::label("Edit Back button → Back"));
        page.advance(0.1);
        page.find(q::textField("Name (optional)")).type("Go back");
        page.advance(0.1);
        page.press(q::button("Save"));
        page.advance(0.1);
    }
    // The window gap, as the window model saves it.
    auto windowSettings = Shared::windowModel().settings.get();
    windowSettings.gap = 10;
    Shared::windowModel().settings.set(windowSettings);
    rt.advance(runtime::seconds(3));
    auto after = Shared::backups().snapshot();
    ASSERT_TRUE(after);
    Shared::quit();

    const auto pair = std::filesystem::path(out) / "pairs" / "desk";
    std::filesystem::remove_all(pair);
    for (const auto& [side, backup] : {std::pair{"current", &*after}, std::pair{"target", &*before}}) {
        std::filesystem::create_directories(pair / side);
        for (const auto& [component, bytes] : backup->files)
            std::ofstream(pair / side / (component + ".json"), std::ios::binary) << bytes.bytes;
    }
}
