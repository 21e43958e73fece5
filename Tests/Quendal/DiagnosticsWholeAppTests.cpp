// The diagnostics report of the running app on the demo desk, copied where a check failed: what
// it says of the displays, the devices and the audio chains, from the run's own models; what it
// keeps out; the button that says it copied; and the clipboard history, which names the app as
// the copy's source.

#include "ShellFixture.h"

#include "ClipboardCore/ClipStore.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/DeviceSpec.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Displays/SimulatedMonitor.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Query.h"

namespace {

using namespace shell;
using quendalkit::Feature;
namespace q = viewkit::q;
namespace pa = platform::audio;
namespace pd = platform::displays;

struct DiagnosticsWholeApp : shelltest::ShellFixture {
    viewkit::TestHost& window() {
        auto& h = mainWindow().host();
        h.settle();
        return h;
    }
    static bool has(const std::string& report, const std::string& line) {
        return report.find(line) != std::string::npos;
    }
};

} // namespace

// The monitor does not answer, so the optional checks offer "Copy diagnostics". The report holds
// each display with its identity, connection and last answer, each audio device with what it is
// to the app (a device named with a direction override among them, its name revealed), and the
// output and microphone chains as set; display serials and EDID UUIDs only as tokens.
TEST_F(DiagnosticsWholeApp, TheReportOfTheDemoDeskHoldsItsDisplaysDevicesAndChains) {
    configure();
    auto& world = Shared::demoMac();
    world.displays->monitor(pd::demo::externalID)->setFaults({.silentReplies = 1'000'000});
    world.audio->addDevice(pa::DeviceSpec::outputDevice("USB:Desk:DAC", "Desk \u202EDAC", pa::transport::usb));
    ASSERT_TRUE(Shared::launch());
    using platform::permissions::Grant;
    for (Grant g : {Grant::pasteboard, Grant::microphone, Grant::systemAudioRecording})
        world.permissions->set(g, platform::permissions::GrantState::granted);
    for (auto f : {Feature::display, Feature::audio, Feature::microphone, Feature::clipboard})
        Shared::features().setEnabled(f, true);
    rt.advance(runtime::seconds(3));
    ASSERT_TRUE(Shared::clipboard().active());
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    sound.eq.targetUID = "USB:Desk:DAC";
    sound.eq.dynamics.limiterEnabled = true;
    sound.mic.enabled = true;
    sound.mic.sourceUID = std::string(pa::demo::usbHeadsetUID);
    sound.mic.compressor.enabled = true;
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(3));

    Shared::showWindow(seams::AppPage::permissions(), true);
    window().press(q::button("Run optional checks"));
    auto& setup = Shared::setupController();
    for (int i = 0; i < 200 && (setup.checking() || !setup.progress().findings.contains(Feature::display)); ++i)
        rt.advance(runtime::seconds(0.1));
    ASSERT_TRUE(setup.progress().findings.contains(Feature::display));
    ASSERT_EQ(setup.progress().findings.at(Feature::display).detail, "No external display answered a brightness read.");
    ASSERT_TRUE(window().exists(q::button("Copy diagnostics")));
    window().press(q::button("Copy diagnostics"));
    EXPECT_TRUE(window().exists(q::button("Copied"))) << "the button says it copied";
    EXPECT_FALSE(window().exists(q::button("Copy diagnostics")));

    const std::string report = world.pasteboard->string().value_or("");
    SCOPED_TRACE(report);
    // The displays.
    EXPECT_TRUE(has(report, "Displays (2):\n"));
    EXPECT_TRUE(has(report, "- \u201CStrandvik 27Q\u201D: vendor "));
    EXPECT_TRUE(has(report, "; DDC/CI link; did not answer a brightness read\n"));
    EXPECT_TRUE(has(report, "(built-in, reference)\u201D: vendor "));
    EXPECT_TRUE(has(report, "; built-in, never written\n"));
    EXPECT_TRUE(has(report, ", EDID UUID edid#"));
    EXPECT_FALSE(has(report, "4ECB7432-0000-0000-1F21-0104B53C2278")) << "no EDID UUID as it is";
    EXPECT_FALSE(has(report, std::string(pd::demo::externalUUID))) << "no display UUID";
    // The devices, each with its roles; a name from outside is shown as it is made.
    EXPECT_TRUE(has(report, "Audio devices:\n"));
    EXPECT_TRUE(has(report, "- \u201CCorvel HS-40 USB Headset\u201D (USB:Corvel:HS-40:0100): output (2 ch), "
                            "input (1 ch)"));
    EXPECT_TRUE(has(report, "the microphone chain\u2019s source"));
    EXPECT_TRUE(has(report, "- \u201CDesk \\u{202E}DAC\u201D (USB:Desk:DAC): output (2 ch)"));
    EXPECT_TRUE(has(report, "the output chain\u2019s device"));
    EXPECT_FALSE(has(report, "\u202E")) << "no direction override as it is";
    EXPECT_TRUE(has(report, "- \u201CMX Master 3S\u201D: mouse\n"));
    // The chains as set.
    EXPECT_TRUE(has(report, "Output chain: on; device \u201CDesk \\u{202E}DAC\u201D; equalizer preamp 0 dB, flat; "
                            "compressor off; limiter at -1 dB; no plugins\n"));
    EXPECT_TRUE(has(report, "Microphone chain: on; source \u201CCorvel HS-40 USB Headset\u201D; gain 0 dB; "
                            "high-pass at 80 Hz; equalizer preamp 0 dB, flat; gate off; compressor -20 dB, 3:1, "
                            "makeup 3 dB; no plugins\n"));

    // The clipboard history takes the copy in as the app's own.
    rt.advance(runtime::seconds(1));
    auto store = Shared::clipboard().store();
    ASSERT_TRUE(store);
    const auto items = store->list(clipboardcore::ClipListFilter::all, "", 5);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().preview.substr(0, 7), "Norvane");
    const auto own = [&]() -> std::optional<std::string> {
        for (const auto& app : world.workspace->runningApplications())
            if (app.pid == world.workspace->ownPID()) return app.localizedName;
        return std::nullopt;
    }();
    ASSERT_TRUE(own);
    EXPECT_EQ(items.front().sourceApp, own) << "the app itself, not the desk's front app "
                                            << world.workspace->frontmostApplication()->localizedName.value_or("");
    Shared::quit();
}

// The report a person pastes holds no hardware address and no data folder's path (on a Mac, the
// home folder and the user's name): the Bluetooth headset's UID, and a microphone chosen while
// unplugged that only its UID names, show their addresses as tokens, one address one token in
// either spelling; the data folder is a token too. Copied by the optional checks' button.
TEST_F(DiagnosticsWholeApp, TheReportTokensHardwareAddressesAndTheDataFolder) {
    configure();
    auto& world = Shared::demoMac();
    world.displays->monitor(pd::demo::externalID)->setFaults({.silentReplies = 1'000'000});
    world.audio->addDevice(
        pa::DeviceSpec::outputDevice("8c:2a:11:04:5e:90", "Pell Buds speaker", pa::transport::bluetooth));
    ASSERT_TRUE(Shared::launch());
    world.permissions->set(platform::permissions::Grant::pasteboard, platform::permissions::GrantState::granted);
    for (auto f : {Feature::display, Feature::audio, Feature::clipboard}) Shared::features().setEnabled(f, true);
    rt.advance(runtime::seconds(3));
    auto sound = Shared::audio().settings();
    sound.mic.sourceUID = "A4-83-E7-1B-22-0F:input";
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(3));

    Shared::showWindow(seams::AppPage::permissions(), true);
    window().press(q::button("Run optional checks"));
    auto& setup = Shared::setupController();
    for (int i = 0; i < 200 && (setup.checking() || !setup.progress().findings.contains(Feature::display)); ++i)
        rt.advance(runtime::seconds(0.1));
    ASSERT_TRUE(window().exists(q::button("Copy diagnostics")));
    window().press(q::button("Copy diagnostics"));
    const std::string report = world.pasteboard->string().value_or("");
    SCOPED_TRACE(report);
    ASSERT_TRUE(has(report, "Audio devices:\n"));

    // "address#" and eight hexadecimal digits, at `at`; the token.
    auto tokenAt = [&](std::size_t at) -> std::string {
        const std::string token = report.substr(at, 16);
        const bool hex = token.size() == 16 && token.starts_with("address#") &&
                         std::all_of(token.begin() + 8, token.end(), [](char c) { return std::isxdigit(c); });
        return hex ? token : "";
    };
    const std::size_t buds = report.find("\u201CPell Buds\u201D (");
    ASSERT_NE(buds, std::string::npos);
    const std::string token = tokenAt(buds + std::string("\u201CPell Buds\u201D (").size());
    ASSERT_FALSE(token.empty()) << "the headset's address as a token";
    EXPECT_TRUE(has(report, "\u201CPell Buds\u201D (" + token + ":output):"));
    EXPECT_TRUE(has(report, "\u201CPell Buds speaker\u201D (" + token + "):")) << "the same address, the same token";
    EXPECT_TRUE(has(report, "; source address#")) << "the unplugged microphone's UID";
    EXPECT_TRUE(has(report, ":input (not connected)"));
    for (const char* raw : {"8C-2A-11-04-5E-90", "8c:2a:11:04:5e:90", "A4-83-E7-1B-22-0F"})
        EXPECT_FALSE(has(report, raw)) << raw;

    EXPECT_TRUE(has(report, "\nData folder: folder#"));
    EXPECT_FALSE(has(report, dir.string()));
    EXPECT_TRUE(has(report, "- \u201CCorvel HS-40 USB Headset\u201D (USB:Corvel:HS-40:0100):"))
        << "other UIDs as they are";
    Shared::quit();
}
