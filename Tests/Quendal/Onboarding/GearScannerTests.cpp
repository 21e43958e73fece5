/*
 * Checks what GearScanner::scan makes of its inputs: displays with their reach, audio devices,
 * Logitech names and the system description. A test builds a ScannerWorld, changes some of its
 * inputs, scans and compares the resulting GearScan with literal values. Hardware is replaced by
 * the simulated system and by callbacks in the inputs, so discovery can be counted as well as
 * answered. The last test puts GearScanner's own HID discovery behind that callback, over
 * simulated buses.
 */
#include "Quendal/Onboarding/GearScanner.h"

#include "Platform/HID/LogitechDemo.h"
#include "Platform/System/SystemInfo.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using onboarding::GearScanner;
using quendalkit::GearScan;
using Reach = GearScanner::Reach;
using audiocore::AudioTransport;

namespace {

// Sets just the fields the screen cases vary; the rest of the descriptor keeps its defaults.
displaycore::DisplayDescriptor scannedDisplay(std::string uuid, std::uint32_t id, std::string name, bool builtIn,
                                              bool endpoint) {
    displaycore::DisplayDescriptor d;
    d.uuid = std::move(uuid);
    d.displayID = id;
    d.identity.productName = std::move(name);
    d.isBuiltIn = builtIn;
    d.hasEndpoint = endpoint;
    return d;
}

// The scan turns in and out into two flags that say whether each is above zero: 1 and 2 give true
// and true, 0 and 2 give false and true.
audiocore::AudioDeviceInfo scannedDevice(std::string uid, std::string name, AudioTransport transport, int in, int out) {
    return {0, std::move(uid), std::move(name), transport, in, out};
}

// The discovery callback holds this world's address, so a copy would still count and answer
// through the original. The table tests build a new world for each case, which also starts the
// count at zero.
struct ScannerWorld {
    std::shared_ptr<platform::system::SimulatedSystem> system = platform::system::SimulatedSystem::demo();
    GearScanner::Inputs inputs;
    int discoveries = 0;
    std::vector<std::string> discovered;

    ScannerWorld() {
        // A bare pointer: the shared_ptr member above keeps the system alive for as long as the
        // inputs are used.
        inputs.system = system.get();
        // The size is derived from the id, so an expected size also proves that the right display
        // was asked about: id 3 gives 1003 by 503.
        inputs.pixelSize = [](std::uint32_t id) -> std::pair<std::int64_t, std::int64_t> {
            return {1000 + id, 500 + id};
        };
        inputs.discoverLogitech = [this] {
            ++discoveries;
            return discovered;
        };
    }
    GearScan scan() { return GearScanner::scan(inputs); }
};

} // namespace

TEST(GearScanner, Screens) {
    struct Case {
        const char* what;
        displaycore::DisplayDescriptor display;
        // Empty means that the display gets no entry in the reach map, which is a different input
        // from an entry that says checking.
        std::optional<Reach> reach;
        GearScan::Screen expected;
    };
    // The last field of an expected screen has three values. A built-in display leaves it empty
    // whatever its reach. For an external one, responds gives true and silent gives false,
    // whatever the endpoint says; while checking, or with no entry, an endpoint leaves it empty
    // and a missing endpoint makes it false.
    const Case cases[] = {
        {"built-in Unknown Display",
         scannedDisplay("b", 1, "Unknown Display", true, true),
         Reach::silent,
         {"MacBook display", 1001, 501, true, std::nullopt}},
        {"built-in with a name",
         scannedDisplay("b", 1, "Color LCD", true, false),
         std::nullopt,
         {"Color LCD", 1001, 501, true, std::nullopt}},
        {"external Unknown Display keeps it",
         scannedDisplay("e", 2, "Unknown Display", false, true),
         Reach::responds,
         {"Unknown Display", 1002, 502, false, true}},
        {"responds without an endpoint",
         scannedDisplay("e", 3, "A", false, false),
         Reach::responds,
         {"A", 1003, 503, false, true}},
        {"silent", scannedDisplay("e", 3, "A", false, true), Reach::silent, {"A", 1003, 503, false, false}},
        {"checking with an endpoint",
         scannedDisplay("e", 3, "A", false, true),
         Reach::checking,
         {"A", 1003, 503, false, std::nullopt}},
        {"checking without one",
         scannedDisplay("e", 3, "A", false, false),
         Reach::checking,
         {"A", 1003, 503, false, false}},
        {"no entry with an endpoint",
         scannedDisplay("e", 3, "A", false, true),
         std::nullopt,
         {"A", 1003, 503, false, std::nullopt}},
        {"no entry without one",
         scannedDisplay("e", 3, "A", false, false),
         std::nullopt,
         {"A", 1003, 503, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerWorld w;
        w.inputs.displays = {c.display};
        if (c.reach) w.inputs.reach[c.display.uuid] = *c.reach;
        // An entry under another uuid must change nothing. If the scan took any entry it found,
        // the silent case could come out as true.
        w.inputs.reach["someone-else"] = Reach::responds;
        const auto scan = w.scan();
        ASSERT_EQ(scan.screens.size(), 1u);
        EXPECT_EQ(scan.screens[0], c.expected);
    }
}

TEST(GearScanner, ScreensKeepTheRegistryOrder) {
    ScannerWorld w;
    // The input is in neither id nor name order and has the built-in display last, so a scan that
    // sorted or put the built-in first would fail here.
    w.inputs.displays = {scannedDisplay("x", 7, "Second", false, true),
                         scannedDisplay("b", 1, "Color LCD", true, true)};
    const auto scan = w.scan();
    ASSERT_EQ(scan.screens.size(), 2u);
    EXPECT_EQ(scan.screens[0].name, "Second");
    EXPECT_EQ(scan.screens[1].name, "Color LCD");
    EXPECT_EQ(scan.externals().size(), 1u);
}

// Two rules apply: the app's own devices go by their uid, and other makers' virtual and aggregate
// devices go by their transport. The usb entry with an own uid shows that the transport alone
// can't decide.
TEST(GearScanner, AudioLeavesOutOwnVirtualAndAggregateDevices) {
    ScannerWorld w;
    w.inputs.audio = {
        scannedDevice("BuiltInSpeakerDevice", "MacBook Pro Speakers", AudioTransport::builtIn, 0, 2),
        scannedDevice("gg.varn.quendal.tap.1", "Norvane tap", AudioTransport::aggregate, 2, 2),
        scannedDevice("gg.varn.quendal.out", "Norvane output", AudioTransport::usb, 0,
                      2), // own, whatever its transport
        scannedDevice("QuendalMicDevice_UID", "Norvane Mic", AudioTransport::virtualDevice, 2, 0),
        scannedDevice("com.other.loopback", "Loopback Audio", AudioTransport::virtualDevice, 2, 2),
        scannedDevice("com.other.agg", "Multi-Output", AudioTransport::aggregate, 0, 2),
        scannedDevice("usb-1", "USB Headset", AudioTransport::usb, 1, 2),
        scannedDevice("hdmi-1", "Monitor", AudioTransport::hdmi, 0, 0),
        scannedDevice("air-1", "Kitchen", AudioTransport::airplay, 0, 2),
    };
    // The survivors keep their input order. The HDMI monitor stays although it has neither input
    // nor output, so a device isn't dropped for having both flags false.
    const std::vector<GearScan::Audio> expected{
        {"BuiltInSpeakerDevice", "MacBook Pro Speakers", "builtIn", false, true},
        {"usb-1", "USB Headset", "usb", true, true},
        {"hdmi-1", "Monitor", "hdmi", false, false},
        {"air-1", "Kitchen", "airplay", false, true},
    };
    EXPECT_EQ(w.scan().audio, expected);
}

TEST(GearScanner, NothingInGivesNothingOut) {
    ScannerWorld w;
    const auto scan = w.scan();
    EXPECT_TRUE(scan.screens.empty());
    EXPECT_TRUE(scan.audio.empty());
    EXPECT_TRUE(scan.logitech.empty());
    EXPECT_EQ(w.discoveries, 1); // no device known: discovery was asked
    EXPECT_TRUE(scan.mac.appleSilicon);
}

TEST(GearScanner, Logitech) {
    struct Case {
        const char* what;
        std::vector<std::string> known;
        std::vector<std::string> discovered;
        std::vector<std::string> expected;
        // How often the discovery callback must run: once when no name is known, otherwise not at
        // all.
        int discoveries;
    };
    // The two sources are cleaned differently. Known names lose spaces and tabs at their ends but
    // keep duplicates and empties, and " \t" alone still yields an empty entry. Discovered names
    // lose empties and duplicates and are sorted, so five come down to three.
    const Case cases[] = {
        {"names trimmed, duplicates and empties kept",
         {"  MX Master 3S\t", "MX Master 3S", " \t"},
         {"ignored"},
         {"MX Master 3S", "MX Master 3S", ""},
         0},
        {"line breaks are not trimmed", {"\nMX Keys S "}, {}, {"\nMX Keys S"}, 0},
        {"discovery deduplicated and sorted",
         {},
         {"USB Receiver", "MX Keys S", "", "USB Receiver", "Lift"},
         {"Lift", "MX Keys S", "USB Receiver"},
         1},
        {"nothing anywhere", {}, {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerWorld w;
        w.inputs.logitechNames = c.known;
        // Setting this after construction works because the callback reads the member when it is
        // called.
        w.discovered = c.discovered;
        EXPECT_EQ(w.scan().logitech, c.expected);
        EXPECT_EQ(w.discoveries, c.discoveries);
    }
}

TEST(GearScanner, MacModelAndSystemVersion) {
    struct Case {
        const char* what;
        std::string model;
        platform::system::OSVersion os;
        bool appleSilicon;
        GearScan::Mac expected;
    };
    // The version keeps major and minor only, so 14.4.1 becomes "14.4", and a zero minor stays, as
    // in "15.0". An empty model falls back to "Mac".
    const Case cases[] = {
        {"patch dropped", "Mac15,6", {14, 4, 1}, true, {"Mac15,6", true, "14.4"}},
        {"no patch", "Mac14,2", {15, 0, 0}, true, {"Mac14,2", true, "15.0"}},
        {"no model value", "", {15, 5, 0}, true, {"Mac", true, "15.5"}},
        {"always Apple silicon", "MacBookPro16,1", {13, 6, 9}, false, {"MacBookPro16,1", true, "13.6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerWorld w;
        // Starts from the demo description and replaces three fields, so whatever else the scan
        // reads stays valid.
        auto d = w.system->describe();
        d.model = c.model;
        d.osVersion = c.os;
        d.appleSilicon = c.appleSilicon;
        w.system->set(d);
        EXPECT_EQ(w.scan().mac, c.expected);
        // The model read by itself must match the scanned one, including the fallback for an empty
        // value.
        EXPECT_EQ(GearScanner::model(*w.system), c.expected.model);
    }
}

// The HID interfaces asked are those of the service handed, never the process's: with the demo
// desk on the process's bus, a second, empty bus finds nothing.
TEST(GearScanner, WithoutKnownDevicesTheHIDInterfacesAreAsked) {
    runtime::TestRuntime rt;
    auto hid = platform::hid::SimulatedHIDService::make();
    const auto desk = platform::hid::demo::populate(*hid);
    platform::hid::ScopedService scoped(hid);
    auto second = platform::hid::SimulatedHIDService::make();
    struct Case {
        const char* what;
        // Not owned: hid and second outlive the table and the lambdas that copy this pointer.
        platform::hid::HIDService* bus;
        std::vector<std::string> known;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the demo desk's bus", hid.get(), {}, {"MX Master 3S", "USB Receiver"}},
        {"a known device first", hid.get(), {"MX Keys S"}, {"MX Keys S"}},
        {"a second, empty bus", second.get(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerWorld w;
        // Replaces the world's counting callback, so w.discovered plays no part in this test.
        w.inputs.discoverLogitech = [bus = c.bus] { return GearScanner::discoveredLogitechNames(*bus); };
        w.inputs.logitechNames = c.known;
        EXPECT_EQ(w.scan().logitech, c.expected);
    }
}
