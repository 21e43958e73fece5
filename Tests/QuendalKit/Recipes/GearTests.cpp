// Connected gear: which devices count, their keys and order, de-duplication and demo mode;
// and the list on the demo desk, read through the engines that list its devices.

#include "AudioCore/CoreAudioSystem.h"
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/DisplayRegistry.h"
#include "DisplayCore/HardwareTransport.h"
#include "LogitechCore/LogitechHub.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/HID/LogitechDemo.h"
#include "QuendalKit/Recipes/Gear.h"
#include "Runtime/TestRuntime.h"

#include "../DemoDeskGear.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using audiocore::AudioDeviceInfo;
using audiocore::AudioTransport;
using Kind = DeviceSignature::Kind;

namespace {

AudioDeviceInfo device(std::string uid, std::string name, AudioTransport t, int in, int out) {
    AudioDeviceInfo d;
    d.uid = std::move(uid);
    d.name = std::move(name);
    d.transport = t;
    d.inputChannels = in;
    d.outputChannels = out;
    return d;
}

displaycore::DisplayDescriptor display(std::optional<std::string> edid, bool builtIn, std::string name,
                                       std::uint32_t vendor = 4268, std::uint32_t model = 41136) {
    displaycore::DisplayDescriptor d;
    d.uuid = "uuid-" + name;
    d.edidUUID = std::move(edid);
    d.isBuiltIn = builtIn;
    d.identity = displaycore::DisplayIdentity(vendor, model, 0, std::nullopt, name);
    return d;
}

std::vector<std::string> ids(const std::vector<DeviceSignature>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id() + " | " + s.name);
    return out;
}

} // namespace

TEST(Gear, WhatCountsAndInWhichOrder) {
    GearSources sources;
    sources.audioDevices = {
        device("BuiltInSpeakerDevice", "Built-in Speakers", AudioTransport::builtIn, 0, 2),
        device("usb-1", "USB Headset", AudioTransport::usb, 1, 2),
        device("gg.varn.quendal.mic-aggregate", "Quendal Mic Tap", AudioTransport::usb, 2, 2),
        device("virtual-mic", "Quendal Mic", AudioTransport::virtualDevice, 2, 0),
        device("agg-1", "Multi-Output", AudioTransport::aggregate, 0, 2),
        device("bt-1", "Buds", AudioTransport::bluetooth, 0, 2),
        device("usb-1", "USB Headset", AudioTransport::usb, 1, 2), // listed twice
        device("dead", "No channels", AudioTransport::other, 0, 0),
    };
    sources.displays = {display("EDID-1", false, "Strandvik 27Q"), display(std::nullopt, true, "Color LCD"),
                        display(std::nullopt, false, "Plain Monitor")};
    sources.logitechNames = {"  MX Master 3S \t", "Unifying Receiver", "Unifying Receiver"};
    EXPECT_EQ(ids(Gear::from(sources)), (std::vector<std::string>{
                                            "audioInput:usb-1 | USB Headset",
                                            "audioOutput:usb-1 | USB Headset",
                                            "audioOutput:bt-1 | Buds",
                                            "display:EDID-1 | Strandvik 27Q",
                                            "display:4268-41136-0 | Plain Monitor",
                                            "logitech:MX Master 3S | MX Master 3S",
                                            "logitech:Unifying Receiver | Unifying Receiver",
                                        }));
    // Role and model come from the kind and name.
    auto list = Gear::from(sources);
    EXPECT_EQ(list[0], DeviceSignature::make(Kind::audioInput, "usb-1", "USB Headset"));
}

TEST(Gear, DemoModeLeavesOutNamesWithAnApostrophe) {
    GearSources sources;
    sources.audioDevices = {device("a", "Ann’s AirPods", AudioTransport::bluetooth, 1, 2),
                            device("b", "Bob's Speaker", AudioTransport::usb, 0, 2),
                            device("c", "Desk Speaker", AudioTransport::usb, 0, 2)};
    EXPECT_EQ(Gear::from(sources).size(), 4u);
    sources.demoMode = true;
    EXPECT_EQ(ids(Gear::from(sources)), std::vector<std::string>{"audioOutput:c | Desk Speaker"});
}

// The gear is what it is handed and nothing else: no lists, no gear.
TEST(Gear, FromReadsOnlyTheListsItIsGiven) {
    EXPECT_TRUE(Gear::from(GearSources{}).empty());
    GearSources s;
    s.logitechNames = {"MX Keys S"};
    EXPECT_EQ(Gear::from(s).size(), 1u);
    EXPECT_EQ(Gear::from(s), Gear::from(s));
}

TEST(Gear, TheDemoDesk) {
    auto gear = kittest::demoDeskGear();
    // The built-in speakers, microphone and screen give nothing; the headset gives input
    // before output; then the HDMI monitor's audio, the Bluetooth headset, the external
    // monitor by its EDID UUID, and the two Logitech devices.
    EXPECT_EQ(ids(gear), (std::vector<std::string>{
                             "audioInput:USB:Corvel:HS-40:0100 | Corvel HS-40 USB Headset",
                             "audioOutput:USB:Corvel:HS-40:0100 | Corvel HS-40 USB Headset",
                             "audioOutput:HDMI:Strandvik 27Q:0 | Strandvik 27Q",
                             "audioInput:8C-2A-11-04-5E-90:output | Pell Buds",
                             "audioOutput:8C-2A-11-04-5E-90:output | Pell Buds",
                             "display:4ECB7432-0000-0000-1F21-0104B53C2278 | Strandvik 27Q",
                             "logitech:MX Master 3S | MX Master 3S",
                             "logitech:MX Keys S | MX Keys S",
                         }));
    ASSERT_EQ(gear.size(), 8u);
    EXPECT_EQ(gear[0].role, roleOf(Kind::audioInput, "Corvel HS-40 USB Headset"));
}

// A Logitech name padded with Unicode blanks (a no-break space, an ideographic space, a line
// separator) makes the key and name of the plain one; a recipe stored with the padded key by an
// earlier build still finds the device.
TEST(Gear, NamesLoseUnicodeBlanksAndStoredPaddedKeysStillMatch) {
    const std::vector<std::string> padded = {"MX Keys S\u00A0", "\u00A0MX Keys S", "MX Keys S\u3000",
                                             "\u2028MX Keys S\u2009", " MX Keys S\u202F\t"};
    for (const auto& name : padded) {
        SCOPED_TRACE(name);
        GearSources s;
        s.logitechNames = {name};
        s.audioDevices = {device("usb-1", "USB Headset\u00A0", AudioTransport::usb, 0, 2)};
        s.displays = {display("EDID-1", false, "\u00A0Strandvik 27Q")};
        EXPECT_EQ(ids(Gear::from(s)), (std::vector<std::string>{
                                          "audioOutput:usb-1 | USB Headset",
                                          "display:EDID-1 | Strandvik 27Q",
                                          "logitech:MX Keys S | MX Keys S",
                                      }));
        const auto stored = DeviceSignature::make(Kind::logitech, name, name);
        const auto recipe = Recipe::make("Desk", "desktopcomputer", {stored}, {}, false, support::Date{0});
        EXPECT_EQ(recipe.gear(Gear::from(s)).present.size(), 1u) << "the key stored padded still matches";
        EXPECT_TRUE(recipe.gear(Gear::from(s)).missing.empty());
    }
}

// One key for a display, whoever asks: an empty EDID UUID counts as none for every caller, and a
// remembered key stored by an earlier build in that case (the empty text) still names it.
TEST(Gear, OneDisplayKeyForEveryCaller) {
    struct Case {
        std::optional<std::string> edid;
        std::string key;
    };
    for (const Case& c :
         {Case{"EDID-1", "EDID-1"}, Case{std::string(), "4268-41136-0"}, Case{std::nullopt, "4268-41136-0"}}) {
        SCOPED_TRACE(c.key);
        const auto d = display(c.edid, false, "Plain Monitor");
        EXPECT_EQ(Gear::displayKey(d), c.key);
        EXPECT_EQ(displaycore::displayKey(d), c.key);
        GearSources s;
        s.displays = {d};
        EXPECT_EQ(Gear::from(s).at(0).key, c.key);
        EXPECT_TRUE(displaycore::displayKeyMatches(d, c.key));
        EXPECT_EQ(displaycore::displayKeyMatches(d, ""), c.edid && c.edid->empty()) << "the old stored form";
        EXPECT_FALSE(displaycore::displayKeyMatches(d, "4268-41136-1"));
    }
}
