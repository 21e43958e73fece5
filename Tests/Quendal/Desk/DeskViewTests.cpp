// The desk's window in the headless host, used as a person would: each control does its thing
// through the simulated services. And the shell opens it as a window of its own.

#include "DeskWorld.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "../HeadlessWindows.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/DeskWindow.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "ViewKit/TestHost.h"
#include <gtest/gtest.h>

using namespace desk;
using desktest::DeskWorld;
using viewkit::TestHost;
namespace q = viewkit::q;
namespace audio = platform::audio;

TEST(DeskView, EachControlActsOnTheSimulatedMac) {
    DeskWorld w;
    TestHost host(w.rt, viewkit::make<DeskView>(w.desk), {DeskView::width, DeskView::height});

    // Gear: the headset's plug.
    host.press(q::label("Unplug Corvel HS-40 USB Headset"));
    EXPECT_EQ(w.audio->deviceID(audio::demo::usbHeadsetUID), audio::kUnknownObject);
    host.press(q::label("Plug in Corvel HS-40 USB Headset"));
    EXPECT_NE(w.audio->deviceID(audio::demo::usbHeadsetUID), audio::kUnknownObject);
    host.press(q::label("Unplug Logitech MX Keys S"));
    EXPECT_FALSE(w.hid->isPlugged(w.logitech->receiver.hidppInterface()));
    EXPECT_TRUE(host.exists(q::label("Plug in Logitech MX Keys S")));

    // The front app.
    auto front = host.find(q::picker("In front"));
    EXPECT_EQ(front.options(), (std::vector<std::string>{"None", "Wayfarer", "Tunebox", "Callio"}));
    front.pick("Callio");
    ASSERT_TRUE(w.workspace->frontmostApplication());
    EXPECT_EQ(w.workspace->frontmostApplication()->bundleIdentifier, std::string(audio::demo::callID));
    EXPECT_EQ(host.find(q::picker("In front")).options(), (std::vector<std::string>{"Wayfarer", "Tunebox", "Callio"}));

    // A copy as another app: the front one until another is picked.
    EXPECT_EQ(host.find(q::picker("Copy as")).selection(), "Callio");
    host.find(q::picker("Copy as")).pick("Tunebox");
    host.find(q::textField("Text to copy")).type("Song title");
    const auto count = w.pasteboard->changeCount();
    host.press("Copy Text");
    EXPECT_EQ(w.pasteboard->changeCount(), count + 1);
    EXPECT_EQ(w.pasteboard->writerBundle(), std::string(audio::demo::musicID));
    EXPECT_EQ(w.pasteboard->string(), "Song title");
    EXPECT_TRUE(host.exists(q::containing("written by com.tunebox.player")));
    host.find(q::toggle("Mark the copy as concealed, as password managers do")).setOn(true);
    host.press("Copy Image");
    EXPECT_TRUE(w.pasteboard->data(platform::pasteboard::kConcealedType));
    EXPECT_TRUE(w.pasteboard->data(platform::pasteboard::kTypePNG));

    // A key typed on the built-in keyboard, and what the apps got.
    EXPECT_TRUE(host.exists("Nothing delivered yet: click a key."));
    host.press(q::label("Left ⌘"));
    host.press(q::label("V"));
    EXPECT_TRUE(host.exists("Key down  V · code 9 · ⌘"));
    EXPECT_TRUE(host.find(q::button("Release All Keys")).isEnabled());
    host.press("Release All Keys");
    EXPECT_TRUE(host.exists("Flags changed  Left ⌘ · code 55"));
    EXPECT_TRUE(host.exists("4 events"));
    host.press("Clear");
    EXPECT_TRUE(host.exists("Nothing delivered yet: click a key."));

    // The monitor's values, read again while the window is shown.
    EXPECT_TRUE(host.exists("70 of 100"));
    w.displays->monitor(platform::displays::demo::externalID)->osdSet(0x10, 35);
    host.advance(1.0);
    EXPECT_TRUE(host.exists("35 of 100"));
    host.press(q::label("Unplug Strandvik 27Q"));
    EXPECT_TRUE(host.exists("No monitor that speaks DDC/CI is connected."));
}

TEST(DeskView, TheShellOpensItAsAWindowOfItsOwnAndTheEnvironmentAsksForIt) {
    runtime::TestRuntime rt{720000000};
    char tmpl[] = "/tmp/quendal-desk-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    shelltest::HeadlessWindows windows(rt);
    shell::Shared::Setup setup;
    setup.dataDirectory = dir;
    setup.windows = &windows;
    setup.environment = seams::ShellEnvironment{};
    setup.processSlots = shell::installProcessSlots;
    shell::Shared::configure(std::move(setup));
    // The menu-bar item's menu opens it.
    const auto menu = shell::trayMenu(*shell::Run::current());
    auto entry = std::find_if(menu.begin(), menu.end(), [](const auto& i) { return i.title == "Simulated Desk…"; });
    ASSERT_NE(entry, menu.end());
    EXPECT_TRUE(std::prev(entry)->title.empty() && std::next(entry)->title.empty())
        << "set apart from the app's own items";
    entry->action();
    ASSERT_EQ(windows.made.size(), 1u);
    EXPECT_EQ(windows.made[0]->request().title, "Simulated desk — not part of Norvane");
    // A standard window of its own kind: the person's hands, which take no key status from the app.
    EXPECT_EQ(windows.made[0]->request().kind, seams::WindowRequest::Kind::desk);
    EXPECT_TRUE(windows.made[0]->isVisible());
    EXPECT_EQ(shell::Shared::desk(), windows.made[0]);
    auto& host = windows.made[0]->host();
    EXPECT_TRUE(host.exists("Simulated desk"));
    // The desk acts on the world's services: its audio hardware, the HID service installed for
    // the process (the one the input controller's Logitech hub reads), and the displays.
    auto& world = shell::Shared::demoMac();
    ASSERT_TRUE(world.audio);
    host.press(q::label("Unplug Corvel HS-40 USB Headset"));
    EXPECT_EQ(world.audio->deviceID(audio::demo::usbHeadsetUID), audio::kUnknownObject);
    ASSERT_TRUE(world.hid);
    EXPECT_EQ(platform::hid::sharedService(), world.hid);
    host.press(q::label("Unplug Logitech MX Master 3S"));
    EXPECT_FALSE(world.hid->isPlugged(world.logitech->mouse.hidppInterface()));
    EXPECT_FALSE(host.exists(q::text("Not simulated")));
    host.press(q::label("Unplug Strandvik 27Q"));
    EXPECT_TRUE(world.displays->onlineIDs() == std::vector<std::uint32_t>{platform::displays::demo::builtInID});
    // Shown again, not made twice.
    windows.made[0]->userClose();
    shell::Shared::showDesk();
    EXPECT_EQ(windows.made.size(), 1u);
    EXPECT_TRUE(windows.made[0]->isVisible());
    shell::Shared::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    auto env = [](const char* view) {
        return seams::ShellEnvironment::read([view](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "QUENDAL_VIEW") return std::string(view);
            return std::nullopt;
        });
    };
    EXPECT_TRUE(env("desk").showDesk);
    EXPECT_FALSE(env("desk").snapshotDrawer);
    EXPECT_FALSE(env("drawer").showDesk);
}

TEST(DeskView, OpenInNorvaneHandsThePickedFileToTheApp) {
    DeskWorld w;
    TestHost host(w.rt, viewkit::make<DeskView>(w.desk), {DeskView::width, DeskView::height});
    host.press(q::button(std::string("Open in ") + seams::AppInfo::name + "…"));
    ASSERT_TRUE(host.hasOpenPanel());
    host.cancelOpenPanel();
    EXPECT_TRUE(w.handedOver->empty()) << "a cancelled panel hands nothing over";
    host.press(q::button(std::string("Open in ") + seams::AppInfo::name + "…"));
    host.answerOpenPanel({"/Users/demo/Documents/desk.norvane-backup"});
    EXPECT_EQ(*w.handedOver, std::vector<std::string>{"/Users/demo/Documents/desk.norvane-backup"});
}
