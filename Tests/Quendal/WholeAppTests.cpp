// The app as a whole on the demo desk: every model made by the shell, their settings saved
// into the active recipe by the save bar, and what a restart keeps.
#include "DeskSpeakers.h"
#include "Quendal/Seams/WindowNav.h"
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "AudioCore/HAL.h"
#include "InputCore/HIDMapping.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedMonitor.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/EQBandsView.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Display/CameraSource.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Shell/PageContent.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>

using namespace shell;
using namespace seams;
using namespace onboarding;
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

// Starts the configured app with audio capture granted and the equalizer on; the engine's hold
// device renders as soon as it starts, as a running device does. The desk's audio hardware.
platform::audio::SimulatedAudioHardware* launchWithTheEqualizerOn() {
    namespace pa = platform::audio;
    auto& world = Shared::demoMac();
    world.permissions->set(platform::permissions::Grant::systemAudioRecording,
                           platform::permissions::GrantState::granted);
    auto* hw = world.audio.get();
    shelltest::DeskSpeakers::renderWhenTheHoldDeviceStarts(*hw);
    Shared::features().setEnabled(quendalkit::Feature::audio, true);
    Shared::launch();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    return hw;
}

} // namespace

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
    const auto desk = *Shared::recipes().create("Desk", "desktopcomputer", {"audio"});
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
    EXPECT_TRUE(std::filesystem::exists(Shared::demoMac().root / "Library/Audio/Plug-Ins/HAL/QuendalMic.driver"));
    audio.uninstallDriver();
    rt.runUntilIdle();
    EXPECT_FALSE(listed());
    Shared::quit();
}

// The promise: one setup of six tools that switches with the gear.
TEST_F(WholeApp, ConnectingTheDeskGearSwitchesToDeskAndItsSettingsGoLive) {
    namespace pa = platform::audio;
    namespace pd = platform::displays;
    using displaycore::Control;
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto& world = Shared::demoMac();
    auto& display = Shared::displayModel();
    ASSERT_TRUE(display.value(Control::brightness)) << "the monitor is bound and read";

    // "Travel": built-in only, flat sound, no gap, a short history, the wheel as it is, and no
    // display preset (none was applied by name, so there is none to hold).
    const auto travel =
        *Shared::recipes().create("Travel", "airplane", {"audio", "windows", "clipboard", "input", "display"});
    EXPECT_FALSE(travel.sections.contains("display"));

    // "Desk": the USB headset and the external monitor, switched to automatically.
    auto profile = Shared::audio().eqProfile();
    profile.bands.at(1).gainDB = 6;
    Shared::audio().setEQProfile(profile);
    auto windows = Shared::windowModel().settings.get();
    windows.gap = 8;
    Shared::windowModel().settings.set(windows);
    auto clip = Shared::clipboard().settings();
    clip.maxItems = 400;
    Shared::clipboard().setSettings(clip);
    auto keys = Shared::input().settings.get();
    keys.invertMouseWheel = true;
    Shared::input().settings.set(keys);
    // The monitor dimmed well below its factory brightness (70), kept as the display preset
    // "Desk screen" and applied by that name, so the recipe holds it.
    constexpr std::int64_t deskBrightness = 35;
    display.commit(Control::brightness, deskBrightness);
    rt.advance(runtime::seconds(1));
    display.savePreset("Desk screen", "");
    rt.advance(runtime::seconds(2));
    const auto presets = display.presets.get();
    auto saved = std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.name == "Desk screen"; });
    ASSERT_NE(saved, presets.end());
    ASSERT_EQ(saved->values.at("brightness"), deskBrightness);
    ASSERT_TRUE(display.applyPreset(*saved, "Desk screen"));
    rt.advance(runtime::seconds(2));
    std::vector<quendalkit::DeviceSignature> deskGear;
    for (const auto& d : shell::Shared::gear())
        if (d.key.find(pa::demo::usbHeadsetUID) != std::string::npos ||
            d.kind == quendalkit::DeviceSignature::Kind::display)
            deskGear.push_back(d);
    ASSERT_EQ(deskGear.size(), 3u) << "headset input and output, the monitor";
    // The edits go to a new recipe, as the changes popover's "save as new" does (it takes the
    // gear of the recipe it came from); "Travel" keeps its own settings.
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Desk", deskGear));
    const auto desk = *Shared::recipes().active();
    EXPECT_EQ(desk.name, "Desk");
    ASSERT_TRUE(desk.sections.contains("display"));
    EXPECT_EQ(desk.sections.at("display"), support::Data(std::string(R"({"preset":"Desk screen"})")));
    // Its gear and automatic switching, as the recipe details set them.
    Shared::recipes().setDevices(desk.id, deskGear);
    Shared::recipes().setAutoApply(desk.id, true);

    // Off on travel: unplug the headset and the monitor, go back to "Travel".
    auto headset = world.audio->deviceID(pa::demo::usbHeadsetUID);
    ASSERT_TRUE(world.audio->removeDevice(headset));
    ASSERT_TRUE(world.displays->disconnect(pd::demo::externalID));
    EXPECT_TRUE(Shared::recipes().apply(travel.id).empty());
    rt.advance(runtime::seconds(9));
    EXPECT_EQ(Shared::recipes().activeID(), travel.id);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 0);
    EXPECT_EQ(Shared::audio().eqProfile().bands.at(1).gainDB, 0);

    // Back at the desk: plug both in; the next gear check switches to "Desk".
    for (const auto& spec : pa::demo::deskDevices())
        if (spec.uid == pa::demo::usbHeadsetUID) world.audio->addDevice(spec);
    world.displays->connect(pd::demo::externalDisplay());
    auto monitor = world.displays->monitor(pd::demo::externalID);
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->value(0x10), deskBrightness) << "a monitor keeps its settings while unplugged";
    // Turned up again on its own buttons before the next gear check, so the switch has to set it.
    monitor->osdSet(0x10, 70);
    rt.advance(runtime::seconds(9));
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    EXPECT_EQ(Shared::audio().eqProfile().bands.at(1).gainDB, 6);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 8);
    EXPECT_EQ(Shared::clipboard().settings().maxItems, 400);
    EXPECT_TRUE(Shared::input().settings.get().invertMouseWheel);
    // On the simulated Mac: the monitor shows Desk's brightness.
    EXPECT_EQ(monitor->value(0x10), deskBrightness);
    EXPECT_EQ(display.lastPresetName.get(), "Desk screen");

    // Leaving again: "Travel" has no gear to match, so the switch stays where it is.
    ASSERT_TRUE(world.audio->removeDevice(world.audio->deviceID(pa::demo::usbHeadsetUID)));
    rt.advance(runtime::seconds(9));
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    Shared::quit();
}

// "Put back" and "Copy from" leave a banner with an Undo. The shell's settings watch sees the
// change they made one turn later; that look finds nothing new and leaves the banner, while a
// real later change takes it away.
TEST_F(WholeApp, TheUndoAfterPutBackAndCopyFromOutlivesTheShellsWatch) {
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(1));
    const auto desk = *Shared::recipes().create("Desk", "desktopcomputer", {"audio", "windows"});
    rt.advance(runtime::seconds(1));
    auto& bar = Shared::saveBar();
    auto& windows = Shared::windowModel();
    auto setGap = [&](int gap) {
        auto w = windows.settings.get();
        w.gap = gap;
        windows.settings.set(w);
    };

    setGap(8);
    rt.advance(runtime::seconds(2.5)); // saved into "Desk"
    ASSERT_EQ(bar.changedSections(), std::vector<std::string>{"windows"});
    bar.putBack("windows");
    EXPECT_EQ(windows.settings.get().gap, 0);
    ASSERT_TRUE(bar.confirmation());
    EXPECT_EQ(bar.confirmation()->message, "Windows put back");
    rt.advance(runtime::seconds(1)); // the watch has looked
    ASSERT_TRUE(bar.confirmation()) << "the watch seeing the put-back itself left the banner";
    EXPECT_TRUE(bar.confirmation()->canUndo);
    EXPECT_TRUE(bar.undoSave());
    EXPECT_EQ(windows.settings.get().gap, 8);
    rt.advance(runtime::seconds(3));

    // A real change after the put-back takes its banner away.
    bar.putBack("windows");
    rt.advance(runtime::seconds(1));
    ASSERT_TRUE(bar.confirmation());
    setGap(4);
    rt.advance(runtime::seconds(0.1));
    EXPECT_FALSE(bar.confirmation()) << "the edit took the banner and its Undo away";
    rt.advance(runtime::seconds(3));

    // "Copy from": another gap copied in, saved into the recipe, with "Put back".
    auto replacing = [](const support::Data& current) -> std::optional<support::Data> {
        auto w = quendalkit::RecipeJSON::decode<windowcore::WindowSettings>(current);
        if (!w) return std::nullopt;
        w->gap = 16;
        return quendalkit::RecipeJSON::encode(*w);
    };
    ASSERT_TRUE(bar.copySection("windows", desk.id, replacing));
    EXPECT_EQ(windows.settings.get().gap, 16);
    rt.advance(runtime::seconds(1));
    ASSERT_TRUE(bar.confirmation()) << "the watch seeing the copy itself left the banner";
    EXPECT_EQ(bar.confirmation()->undoTitle, "Put back");
    EXPECT_TRUE(bar.undoSave());
    EXPECT_EQ(windows.settings.get().gap, 4);
    Shared::quit();
}

TEST_F(WholeApp, QuitAndStartAgainKeepsEverySettingAndTheActiveRecipe) {
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(1));
    auto profile = Shared::audio().eqProfile();
    profile.bands.at(0).gainDB = -2;
    Shared::audio().setEQProfile(profile);
    auto windows = Shared::windowModel().settings.get();
    windows.gap = 12;
    Shared::windowModel().settings.set(windows);
    auto clip = Shared::clipboard().settings();
    clip.maxAgeDays = 7;
    Shared::clipboard().setSettings(clip);
    auto keys = Shared::input().settings.get();
    keys.hidMappings = {{inputcore::HIDMapping::capsLock, inputcore::HIDMapping::f18}};
    Shared::input().settings.set(keys);
    Shared::features().setEnabled(quendalkit::Feature::clipboard, false);
    const auto home =
        *Shared::recipes().create("Home", "house", {"audio", "windows", "clipboard", "input", "features"});
    rt.advance(runtime::seconds(3));
    const auto audioBefore = Shared::audio().settings();
    const auto featuresBefore = Shared::features().enabled();
    Shared::quit();

    configure();
    Shared::launch();
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::recipes().activeID(), home.id);
    EXPECT_EQ(Shared::audio().settings(), audioBefore);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 12);
    EXPECT_EQ(Shared::clipboard().settings().maxAgeDays, 7);
    EXPECT_EQ(Shared::input().settings.get().hidMappings, keys.hidMappings);
    EXPECT_EQ(Shared::features().enabled(), featuresBefore);
    EXPECT_TRUE(Shared::saveBar().changedSections().empty()) << "nothing looks edited after a restart";
    Shared::quit();
}

TEST_F(WholeApp, TheMicrophonePageIsListedAndInstallsTheDriverThroughTheApp) {
    const auto pages = AppPage::all();
    const auto audio = std::find(pages.begin(), pages.end(), AppPage::audio());
    ASSERT_NE(audio, pages.end());
    ASSERT_NE(audio + 1, pages.end());
    EXPECT_EQ(*(audio + 1), AppPage::microphone()) << "right after the audio page";
    EXPECT_EQ(AppPage::named("microphone"), AppPage::microphone());
    EXPECT_EQ(AppPage::microphone().title(), "Microphone");
    EXPECT_EQ(AppPage::microphone().symbol(), "mic");
    configure();
    Shared::launch();
    rt.runUntilIdle();
    {
        viewkit::TestHost page(rt, pageContent(*shellRun, AppPage::microphone()), {640, 1400});
        EXPECT_TRUE(page.exists("Norvane Mic is not installed"));
        page.press(viewkit::q::button("Install"));
        rt.runUntilIdle();
        page.settle();
        EXPECT_TRUE(page.exists("Norvane Mic is installed and loaded"));
        EXPECT_TRUE(page.find(viewkit::q::toggle("Process my mic and send it to Norvane Mic")).isEnabled());
        page.press(viewkit::q::button("Remove"));
        rt.runUntilIdle();
        page.settle();
        EXPECT_TRUE(page.exists("Norvane Mic is not installed"));
    }
    Shared::quit();
}

// Dragging the 1 kHz band up on the audio page: the music player's 1 kHz tone comes out of
// the speakers 6 dB louder, and 2 s later the active recipe holds the new curve.
TEST_F(WholeApp, DraggingAnEqualizerBandOnTheAudioPageChangesWhatTheSpeakersPlayAndTheRecipe) {
    configure();
    auto* hw = launchWithTheEqualizerOn();
    const auto desk = *Shared::recipes().create("Desk", "desktopcomputer", {"audio"});
    shelltest::DeskSpeakers speakers{rt, *hw};
    speakers.play(1500);
    ASSERT_EQ(Shared::audio().eqState.get().kind, audioapp::OutputEngine::State::Kind::running);
    const double before = speakers.toneDB(1000);
    ASSERT_GT(before, -40) << "the music player is heard";

    Shared::showWindow(AppPage::audio(), true);
    auto& page = mainWindow().host();
    page.settle();
    auto band = page.find(viewkit::q::label("1k Hz"));
    const double h = audioapp::EQBandsView::sliderHeight;
    band.drag({11, h / 2}, {11, h / 2 - 6.0 * h / 24}, 3);
    EXPECT_EQ(Shared::audio().eqProfile().bands.at(5).gainDB, 6);
    speakers.play(1500);
    EXPECT_NEAR(speakers.toneDB(1000) - before, 6, 0.3);

    rt.advance(runtime::seconds(2.1));
    auto stored = storedActive(dir);
    ASSERT_TRUE(stored && audioPart(*stored));
    EXPECT_EQ(stored->id, desk.id);
    EXPECT_EQ(audioPart(*stored)->eq.defaultProfile.bands.at(5).gainDB, 6);
    Shared::quit();
}

// The audio page's output meter reads what the speakers get, after the mix and the
// equalizer: the preamp turned down 12 dB on the page takes the meter down 12 dB, though
// what the apps play into the mix stays as it was; muting every app by its button leaves
// the System Sounds, which no mixer row holds, 12 dB down.
TEST_F(WholeApp, TheAudioPagesOutputMeterShowsWhatIsPlayedAfterTheEqualizer) {
    configure();
    auto* hw = launchWithTheEqualizerOn();
    shelltest::DeskSpeakers speakers{rt, *hw};
    speakers.play(1500);
    ASSERT_EQ(Shared::audio().eqState.get().kind, audioapp::OutputEngine::State::Kind::running);

    Shared::showWindow(AppPage::audio(), true);
    auto& page = mainWindow().host();
    // The meter's value, "-4 dB", as a number; -100 for "silent" or none.
    auto meterDB = [&] {
        page.settle();
        const auto value = page.find(viewkit::q::label("Output level")).node().semantics()->value.value_or("silent");
        return value.ends_with(" dB") ? std::stod(value) : -100.0;
    };
    speakers.play(900);
    const double playing = meterDB();
    const float mixed = Shared::audio().eqLevel.get();
    ASSERT_GT(playing, -30) << "the apps are heard";

    page.find(viewkit::q::label("Preamp")).slide(-12);
    speakers.play(1500);
    EXPECT_NEAR(meterDB(), playing - 12, 1.01) << "the preamp is in what is played";
    EXPECT_NEAR(Shared::audio().eqLevel.get(), mixed, mixed * 0.05) << "the mix itself is as it was";

    std::size_t muted = 0;
    for (const auto& app : Shared::audio().mixApps.get()) {
        if (!app.isPlaying) continue;
        page.press(viewkit::q::label("Mute " + app.name));
        page.settle();
        ++muted;
    }
    EXPECT_EQ(muted, 3u) << "the browser, the music player and the call";
    speakers.play(1500);
    // The System Sounds play at -24 dB, into no row of the mixer.
    EXPECT_NEAR(meterDB(), -24 - 12, 1.01) << "every app muted: the System Sounds are left";
    EXPECT_LT(speakers.toneDB(1000), -100) << "the music player's tone is gone";
    Shared::quit();
}

// audio.json holding levels no slider reaches (a +99999 dB preamp, then a -99999 dB preamp
// over a +500 dB band) loads and plays each at its slider's end: the speakers get the 1 kHz tone
// 6 dB up, then at its flat level (the band's +12 over the preamp's -12), never a square wave,
// silence or a NaN; the page shows the ends, its meter a number; audio.json keeps what it held.
TEST_F(WholeApp, LevelsInAudioJsonBeyondTheSlidersPlayAndShowAtTheSlidersEnds) {
    configure();
    audiocore::AudioSettings held;
    held.eq.enabled = true;
    held.eq.defaultProfile.preampDB = 99999;
    ASSERT_TRUE(support::files::writeAtomic(dir / "audio.json", *support::encodeJSON(held)));
    namespace pa = platform::audio;
    auto& world = Shared::demoMac();
    world.permissions->set(platform::permissions::Grant::systemAudioRecording,
                           platform::permissions::GrantState::granted);
    auto* hw = world.audio.get();
    shelltest::DeskSpeakers::renderWhenTheHoldDeviceStarts(*hw);
    Shared::features().setEnabled(quendalkit::Feature::audio, true);
    ASSERT_TRUE(Shared::launch());
    shelltest::DeskSpeakers speakers{rt, *hw};
    speakers.play(1500);
    ASSERT_EQ(Shared::audio().eqState.get().kind, audioapp::OutputEngine::State::Kind::running);
    auto playedWell = [&] {
        const auto left = hw->output(speakers.device()).channel(0);
        return !left.empty() && std::all_of(left.begin(), left.end(), [](float x) { return std::fabs(x) < 1.0f; });
    };
    EXPECT_TRUE(playedWell()) << "every sample finite, none at full scale";
    const double loud = speakers.toneDB(1000);

    Shared::showWindow(AppPage::audio(), true);
    auto& page = mainWindow().host();
    page.settle();
    EXPECT_TRUE(page.exists("+6.0 dB")) << "the preamp as it plays";
    EXPECT_FALSE(page.exists("+99999.0 dB"));
    const auto meter = page.find(viewkit::q::label("Output level")).node().semantics()->value.value_or("");
    EXPECT_TRUE(meter.ends_with(" dB") && std::isfinite(std::stod(meter))) << meter;
    auto stored = support::decodeJSON<audiocore::AudioSettings>(*support::files::read(dir / "audio.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->eq.defaultProfile.preampDB, 99999) << "the file keeps what it held";

    page.find(viewkit::q::label("Preamp")).slide(0);
    speakers.play(1500);
    const double flat = speakers.toneDB(1000);
    ASSERT_GT(flat, -40) << "the music player is heard";
    EXPECT_NEAR(loud - flat, 6, 0.3) << "+99999 dB played as +6";

    auto sound = Shared::audio().settings();
    sound.eq.defaultProfile.preampDB = -99999;
    sound.eq.defaultProfile.bands.at(5).gainDB = 500; // 1 kHz
    Shared::audio().setSettings(sound);
    speakers.play(1500);
    EXPECT_TRUE(playedWell());
    EXPECT_NEAR(speakers.toneDB(1000), flat, 0.3) << "+500 dB over -99999 dB played as +12 over -12";
    page.settle();
    EXPECT_TRUE(page.exists("-12.0 dB"));
    EXPECT_TRUE(page.exists("+12")) << "the band's label";
    EXPECT_FALSE(page.exists("+500"));
    Shared::quit();
}

// The audio model reads the system audio recording grant live from the privacy database on the
// simulated Mac's disk: a grant the system writes there, which no copy in memory has heard of,
// ends the model's grant watch within its one-second tick.
TEST_F(WholeApp, AGrantWrittenIntoThePrivacyDatabaseReachesTheAudioModel) {
    namespace pm = platform::permissions;
    configure();
    auto& world = Shared::demoMac();
    world.permissions->set(pm::Grant::systemAudioRecording, pm::GrantState::denied);
    Shared::features().setEnabled(quendalkit::Feature::audio, true);
    Shared::launch();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(3));
    ASSERT_TRUE(Shared::audio().grantTimerScheduled()) << "no grant: the model watches for it";

    const auto file = world.permissions->file();
    auto bytes = support::files::read(file);
    ASSERT_TRUE(bytes);
    const auto at = bytes->find("AudioCapture denied");
    ASSERT_NE(at, std::string::npos) << *bytes;
    bytes->replace(at, std::string_view("AudioCapture denied").size(), "AudioCapture granted");
    ASSERT_TRUE(support::files::writeAtomic(file, *bytes));
    EXPECT_EQ(world.permissions->state(pm::Grant::systemAudioRecording), pm::GrantState::denied)
        << "the database object in memory has not read the file again";
    rt.advance(runtime::seconds(1.1));
    EXPECT_FALSE(Shared::audio().grantTimerScheduled()) << "the grant on disk reached the model";
    EXPECT_FALSE(Shared::audio().grantWatchActive());
    Shared::quit();
}

TEST_F(WholeApp, TurningTheDisplaySwitchOffReleasesTheCamera) {
    configure();
    Shared::demoMac().permissions->set(platform::permissions::Grant::camera,
                                       platform::permissions::GrantState::granted);
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto& display = Shared::displayModel();
    display.togglePreview();
    rt.advance(runtime::seconds(1));
    ASSERT_TRUE(display.previewing.get());
    ASSERT_TRUE(display.camera()->running.get());
    Shared::features().setEnabled(quendalkit::Feature::display, false);
    rt.advance(runtime::seconds(1));
    EXPECT_FALSE(display.previewing.get());
    EXPECT_FALSE(display.camera()->running.get());
    Shared::quit();
}

// Plugging the USB headset in on the simulated desk while a windows edit is not saved in the
// active recipe: the next gear check asks before switching. Escape stays; the next time the
// headset comes, Return adds the edit to the current recipe and then switches.
TEST_F(WholeApp, PluggingTheHeadsetInWithUnsavedEditsAsksAtTheNextGearCheck) {
    namespace pa = platform::audio;
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto& world = Shared::demoMac();
    std::vector<quendalkit::DeviceSignature> headset;
    for (const auto& d : shell::Shared::gear())
        if (d.key.find(pa::demo::usbHeadsetUID) != std::string::npos) headset.push_back(d);
    ASSERT_EQ(headset.size(), 2u);
    auto unplug = [&] { ASSERT_TRUE(world.audio->removeDevice(world.audio->deviceID(pa::demo::usbHeadsetUID))); };
    auto plugIn = [&] {
        for (const auto& spec : pa::demo::deskDevices())
            if (spec.uid == pa::demo::usbHeadsetUID) world.audio->addDevice(spec);
    };
    unplug();
    const auto travel = *Shared::recipes().create("Travel", "airplane", {"windows", "features"}, headset, true);
    const auto home = *Shared::recipes().create("Home", "house", {"features"});
    rt.advance(runtime::seconds(5));
    Shared::showWindow(AppPage::recipes(), true);
    auto settings = Shared::windowModel().settings.get();
    settings.gap = 14;
    Shared::windowModel().settings.set(settings);
    rt.advance(runtime::seconds(0.5));

    plugIn();
    rt.advance(runtime::seconds(4.1));
    auto& host = mainWindow().host();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.sheet().contains(viewkit::q::text("Switch to Travel?")));
    host.pressEscape();
    EXPECT_FALSE(host.hasSheet());
    EXPECT_EQ(Shared::recipes().activeID(), home.id);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 14);

    unplug();
    rt.advance(runtime::seconds(4.1));
    plugIn();
    rt.advance(runtime::seconds(4.1));
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    host.pressReturn();
    EXPECT_EQ(Shared::recipes().activeID(), travel.id);
    auto saved = Shared::recipes().recipe(home.id);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->sections.contains("windows"));
    EXPECT_EQ(quendalkit::RecipeJSON::decode<windowcore::WindowSettings>(saved->sections.at("windows"))->gap, 14);
    Shared::quit();
}

namespace {

// The front window of the demo desk (the text editor's), as the run's window server holds it.
platform::accessibility::Rect frontWindowFrame() {
    auto server = Shared::demoMac().windowServer;
    auto front = Shared::demoMac().workspace->frontmostApplication();
    if (!front) return {};
    auto window = server->focusedWindow(front->pid);
    return window ? server->frame(front->pid, *window).value_or(platform::accessibility::Rect{})
                  : platform::accessibility::Rect{};
}

bool clipboardPickerShown(shelltest::HeadlessWindows& windows) {
    return std::any_of(windows.made.begin(), windows.made.end(), [](shelltest::HeadlessWindow* w) {
        return w->request().title == "Clipboard" && w->isVisible();
    });
}

} // namespace

// The shell's own command list, whole, on the demo desk: a Logitech button learnt on the keys
// page and given "Window: Left half" moves the front window; another left at the learnt
// "Open clipboard history" opens the picker. Before, both lists' entries ran empty closures.
TEST_F(WholeApp, TheShellsCommandListMovesTheFrontWindowAndOpensThePicker) {
    namespace hd = platform::hid::demo;
    using platform::permissions::Grant;
    configure();
    Shared::launch();
    auto& world = Shared::demoMac();
    for (Grant g : {Grant::accessibility, Grant::inputMonitoring})
        world.permissions->set(g, platform::permissions::GrantState::granted);
    for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::clipboard, quendalkit::Feature::windows})
        Shared::features().setEnabled(f, true);
    rt.advance(runtime::seconds(3));
    auto& c = Shared::input();
    ASSERT_EQ(c.status.get(), input::InputController::Status::running);
    ASSERT_EQ(c.logiDevices.get().size(), 2u);

    // The list in its order, each entry with something to run.
    const auto& list = c.commands;
    ASSERT_EQ(list.size(), 9u + 1u + 20u + 21u);
    EXPECT_EQ(list[9].id, "clipboard.open");
    EXPECT_EQ(list[30].id, "window.leftHalf");
    EXPECT_EQ(list[30].title, "Window: Left half");

    Shared::showWindow(AppPage::remap(), true);
    rt.advance(runtime::seconds(0.1));
    auto& page = mainWindow().host();
    auto learn = [&](std::uint16_t cid) {
        page.press(viewkit::q::button("Learn a button"));
        rt.advance(runtime::seconds(0.2));
        world.logitech->mouse.device->press(cid);
        world.logitech->mouse.device->release(cid);
        rt.advance(runtime::seconds(0.2));
        page.settle();
    };
    // The back button: learnt, then "Window: Left half" from the editor's command picker.
    learn(hd::backButton);
    ASSERT_TRUE(c.ruleToEdit.get().has_value());
    page.find(viewkit::q::picker("Command")).pick("Window: Left half");
    page.settle();
    page.press(viewkit::q::button("Save"));
    page.settle();
    // The forward button keeps what learning gives it: clipboard history.
    learn(hd::forwardButton);
    ASSERT_TRUE(c.ruleToEdit.get().has_value());
    page.press(viewkit::q::button("Save"));
    page.settle();
    ASSERT_EQ(c.settings.get().rules.back().tap, inputcore::Output::command("clipboard.open"));
    rt.advance(runtime::seconds(1)); // the hub diverts both buttons

    const auto before = frontWindowFrame();
    world.logitech->mouse.device->press(hd::backButton);
    world.logitech->mouse.device->release(hd::backButton);
    rt.advance(runtime::seconds(0.5));
    const auto screen = platform::accessibility::demo::deskScreens().front().visibleFrame;
    const auto after = frontWindowFrame();
    EXPECT_NE(after, before);
    EXPECT_EQ(after.x, screen.x);
    EXPECT_EQ(after.y, screen.y);
    EXPECT_EQ(after.width, screen.width / 2);
    EXPECT_EQ(after.height, screen.height);

    EXPECT_FALSE(clipboardPickerShown(windows));
    world.logitech->mouse.device->press(hd::forwardButton);
    world.logitech->mouse.device->release(hd::forwardButton);
    rt.advance(runtime::seconds(0.5));
    EXPECT_TRUE(clipboardPickerShown(windows));

    // Every other entry does something the desk can see when it runs: a window moved through
    // the accessibility interface, a key posted, a menu item pressed or a Dock notification.
    // The window actions go first, while the editor's window is in front.
    auto server = world.windowServer;
    auto dock = std::dynamic_pointer_cast<platform::dock::SimulatedDock>(world.dock);
    auto events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
    ASSERT_TRUE(dock && events);
    auto seen = [&] {
        return std::array<std::size_t, 4>{server->writes().size(), server->presses().size(), dock->received().size(),
                                          events->delivered().size()};
    };
    std::vector<const input::InputController::Command*> order;
    for (const auto& command : list)
        if (command.id.starts_with("window.")) order.push_back(&command);
    for (const auto& command : list)
        if (!command.id.starts_with("window.") && command.id != "clipboard.open") order.push_back(&command);
    ASSERT_EQ(order.size(), list.size() - 1);
    for (const auto* command : order) {
        // A window action first finds the window somewhere else (a quarter of the screen), so
        // that it has something to do.
        if (command->id.starts_with("window.")) {
            c.runCommand(command->id == "window.topLeft" ? "window.bottomRight" : "window.topLeft");
            rt.advance(runtime::seconds(0.3));
        }
        const auto before = seen();
        c.runCommand(command->id);
        rt.advance(runtime::seconds(0.3));
        EXPECT_NE(seen(), before) << command->id << " did nothing";
    }
    Shared::quit();
}

// A recipe tied to the MX Master switches with "Keys and mouse" off: the Logitech gear is
// listed from the HID service whatever the features, and an unplugged mouse stops counting.
TEST_F(WholeApp, ARecipeTiedToTheMouseSwitchesWithRemappingOff) {
    namespace hd = platform::hid::demo;
    configure();
    Shared::launch();
    Shared::features().setEnabled(quendalkit::Feature::remap, false);
    rt.advance(runtime::seconds(5));
    EXPECT_FALSE(Shared::input().isActive());
    auto& world = Shared::demoMac();
    auto gear = [] {
        std::vector<std::string> names;
        for (const auto& d : shell::Shared::gear())
            if (d.kind == quendalkit::DeviceSignature::Kind::logitech) names.push_back(d.name);
        return names;
    };
    ASSERT_EQ(gear(), (std::vector<std::string>{"MX Master 3S", "MX Keys S"})) << "both listed with remapping off";
    std::vector<quendalkit::DeviceSignature> mouseGear;
    for (const auto& d : shell::Shared::gear())
        if (d.name == "MX Master 3S") mouseGear.push_back(d);

    const auto travel = *Shared::recipes().create("Travel", "airplane", {"windows"});
    rt.advance(runtime::seconds(1));
    auto w = Shared::windowModel().settings.get();
    w.gap = 6;
    Shared::windowModel().settings.set(w);
    rt.advance(runtime::seconds(0.5));
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Mouse desk", mouseGear));
    const auto desk = *Shared::recipes().active();
    Shared::recipes().setDevices(desk.id, mouseGear);
    Shared::recipes().setAutoApply(desk.id, true);

    // The mouse goes: the next scans see it gone, and Travel can be taken back.
    hd::unplug(*world.hid, world.logitech->mouse.interfaces);
    rt.advance(runtime::seconds(6));
    EXPECT_EQ(gear(), (std::vector<std::string>{"MX Keys S"}));
    EXPECT_TRUE(Shared::recipes().apply(travel.id).empty());
    rt.advance(runtime::seconds(9));
    EXPECT_EQ(Shared::recipes().activeID(), travel.id);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 0);

    // Back: plugged in again, the gear check switches to the mouse's recipe.
    hd::plugBluetooth(*world.hid, world.logitech->mouse.device);
    rt.advance(runtime::seconds(12));
    EXPECT_EQ(Shared::recipes().activeID(), desk.id);
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 6);
    Shared::quit();
}

// A new user's first run, from an empty data folder: the setup window 0.8 s after the start,
// the desk's gear, the starter recipe with one line switched on and one off, each grant in
// setup order (one skipped, its features parked), the optional checks on the desk, order up, the
// fit report kept by the simulated web, and the recipes page with "Desk" active. Starting again
// shows no setup and runs no check.
TEST_F(WholeApp, FirstRunFromAnEmptyDataFolderEndsOnRecipes) {
    namespace pm = platform::permissions;
    using quendalkit::Feature;
    using quendalkit::Permission;
    using quendalkit::SetupStep;
    namespace q = viewkit::q;
    completedSetup = false;
    auto setup = []() -> SetupController& { return Shared::setupController(); };
    auto window = [this]() -> viewkit::TestHost& {
        auto& host = mainWindow().host();
        host.settle();
        return host;
    };
    WebDesk web;
    std::string error;
    ASSERT_TRUE(web.start(dir, error)) << error;
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(0.79));
    EXPECT_EQ(Shared::window(), nullptr);
    rt.advance(runtime::seconds(0.02));
    ASSERT_NE(Shared::window(), nullptr);
    auto& h = window();

    // The gear step: the desk's gear.
    h.press(q::button("Scan my setup"));
    rt.advance(runtime::seconds(5));
    h.settle();
    ASSERT_TRUE(h.exists("Found on this Mac"));
    for (const char* gear : {"Strandvik 27Q", "Corvel HS-40 USB Headset", "MX Master 3S"})
        EXPECT_TRUE(h.exists(q::text(gear))) << gear;
    h.press(q::button("See the proposed setup"));
    h.settle();

    // The recipe step: the Norvane Mic line on, the microphone pin off.
    const auto plan = quendalkit::StarterRecipes::plan(*setup().progress().scan, true);
    ASSERT_EQ(plan.name, "Desk");
    auto toggles = h.findAll(q::role(viewkit::Role::toggle));
    ASSERT_EQ(toggles.size(), plan.lines.size());
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        if (plan.lines[i].id == "mic.source") toggles[i].setOn(true);
        if (plan.lines[i].id == "audio.pin") toggles[i].setOn(false);
    }
    h.settle();
    EXPECT_TRUE(setup().progress().accepted.contains("mic.source"));
    EXPECT_FALSE(setup().progress().accepted.contains("audio.pin"));
    h.press(q::button("Apply Desk and continue"));
    h.settle();
    EXPECT_EQ(setup().step(), SetupStep::permissions);
    EXPECT_TRUE(setup().progress().selected.contains(Feature::microphone));
    EXPECT_TRUE(std::ranges::any_of(Shared::recipes().recipes(), [](const auto& r) { return r.name == "Desk"; }));
    EXPECT_FALSE(Shared::featureAllowed(Feature::windows)) << "no engine before order-up";

    // Each grant in setup order; Input Monitoring skipped, its features parked.
    std::vector<Permission> asked;
    auto& mac = *Shared::demoMac().permissions;
    for (int guard = 0; guard < 12 && setup().currentGrant(); ++guard) {
        const Permission p = *setup().currentGrant();
        asked.push_back(p);
        auto& w = window();
        if (p == Permission::inputMonitoring) {
            w.press(q::button("Not now"));
            w.settle();
            ASSERT_TRUE(w.hasAlert());
            w.answerAlert(SetupView(setup()).skipLabel(p));
            w.settle();
            continue;
        }
        // The assistant may already have moved on to this grant by itself.
        w.press(q::button(SetupView(setup()).grantAction(p)));
        setup().continuePermissionAssistant();
        rt.advance(runtime::seconds(3));
        if (auto g = shelltest::macGrant(p)) mac.set(*g, pm::GrantState::granted);
        setup().pollPermissionAssistant();
        if (p == Permission::systemAudio) {
            // The chime through the equalizer is heard.
            setup().runAssistantAudioCheck();
            Shared::audio().processedPeak = 0.01f;
            setup().pollPermissionAssistant();
        }
        rt.advance(runtime::seconds(2));
        setup().pollPermissionAssistant();
        ASSERT_TRUE(setup().progress().permissionFlow) << quendalkit::title(p);
        EXPECT_EQ(setup().progress().permissionFlow->stage(), quendalkit::PermissionFlow::Stage::ready)
            << quendalkit::title(p);
        setup().finishPermissionAssistant();
        rt.advance(runtime::seconds(1));
        if (setup().step() != SetupStep::permissions) break;
    }
    const auto order = setup().grants();
    EXPECT_EQ(asked, std::vector<Permission>(order.begin(), order.begin() + asked.size())) << "setup order";
    EXPECT_TRUE(setup().progress().skipped.contains(Permission::inputMonitoring));
    EXPECT_TRUE(setup().progress().parked.contains(Feature::remap));

    // The optional checks try each feature on the desk, then order up.
    if (setup().step() == SetupStep::permissions) window().press(q::button("Run optional checks"));
    else setup().showTaste();
    rt.advance(runtime::seconds(60));
    auto& t = window();
    EXPECT_FALSE(setup().checking());
    for (Feature f : setup().diagnosticTargets())
        EXPECT_TRUE(setup().progress().findings.contains(f) || setup().progress().parked.contains(f))
            << quendalkit::id(f);
    t.press(q::button("Continue"));
    t.settle();
    EXPECT_EQ(setup().step(), SetupStep::orderUp);
    EXPECT_TRUE(Shared::featureAllowed(Feature::windows)) << "engines run from order-up on";
    EXPECT_FALSE(Shared::featureAllowed(Feature::remap)) << "parked";

    // Help the next person: the simulated web keeps the report.
    window().press(q::button("Help the next person with this gear?"));
    window().press(q::button("Send report"));
    // The report goes over loopback to the simulated web: wait for its answer, at most 20 s.
    ASSERT_TRUE(rt.waitUntil([&] { return window().exists("Sent. Thank you"); }, std::chrono::seconds(20)))
        << "the fit service did not answer the report within 20 s";
    EXPECT_EQ(web.fit()->reports().size(), 1u);
    window().press(q::button("Open Recipes"));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(setup().step(), SetupStep::complete);
    EXPECT_EQ(Shared::nav().page(), AppPage::recipes());
    ASSERT_TRUE(Shared::recipes().activeID());
    const auto desk = Shared::recipes().recipe(*Shared::recipes().activeID());
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->name, "Desk");
    EXPECT_TRUE(window().exists("Desk"));
    Shared::quit();

    // Starting again: no setup, the engines start, no check runs.
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(Shared::window(), nullptr);
    EXPECT_FALSE(setup().auditing());
    EXPECT_FALSE(setup().checking());
    EXPECT_TRUE(Shared::featureAllowed(Feature::windows));
    EXPECT_TRUE(setup().canAutoSwitch());
    Shared::quit();
    web.stop();
}

// A quit from the drawer while the output engine's work is still on its queues: at the launch,
// before its initial build has run, and after a device change on the desk, with the engine
// running. The engine is held here as the worker running its build holds it. The engine is stopped before the run ends,
// and nothing is left on its queue to build after it: no tap and no aggregate device stay on
// the Mac, and none appears later.
TEST_F(WholeApp, AQuitWhileTheOutputEnginesBuildIsQueuedStopsItAndLeavesItsQueueIdle) {
    for (const bool afterDeviceChange : {false, true}) {
        SCOPED_TRACE(afterDeviceChange ? "after a device change" : "at the launch");
        configure();
        auto* hw = launchWithTheEqualizerOn();
        std::shared_ptr<audioapp::OutputEngine> engine = Shared::audio().engines().output;
        ASSERT_TRUE(engine);
        if (afterDeviceChange) {
            rt.advance(runtime::seconds(2));
            ASSERT_FALSE(hw->processTaps().empty()) << "the engine runs";
            Shared::showDesk();
            rt.runUntilIdle();
            auto* desk = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
            ASSERT_NE(desk, nullptr);
            desk->host().settle();
            desk->host().press(viewkit::q::label("Unplug Corvel HS-40 USB Headset"));
            rt.runUntilIdle();
        } else {
            // Nothing has run yet: the engine's apply and its initial build wait on the queues.
            ASSERT_TRUE(hw->processTaps().empty());
        }

        Shared::openDrawer();
        auto* drawer = dynamic_cast<shelltest::HeadlessWindow*>(Shared::drawer());
        ASSERT_NE(drawer, nullptr);
        const int asked = quitRequests;
        drawer->host().press(viewkit::q::label("Quit Norvane"));
        ASSERT_EQ(quitRequests, asked + 1);
        Shared::quit(); // as the event loop's end runs it

        EXPECT_TRUE(hw->processTaps().empty()) << "the engine is stopped when the quit returns";
        EXPECT_TRUE(hw->aggregateDevices().empty());
        rt.advance(runtime::seconds(5));
        EXPECT_TRUE(hw->processTaps().empty()) << "nothing is built after the quit";
        EXPECT_TRUE(hw->aggregateDevices().empty());
        engine.reset();
        rt.advance(runtime::seconds(5));
    }
}
