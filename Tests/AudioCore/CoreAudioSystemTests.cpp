/*
 * Runs the audio system layer against simulated hardware: devices are plugged in, faults are
 * injected into single property reads or writes, and the results are compared with what the layer
 * reports. The first group covers device lists and default devices, the second the change
 * listeners. Notifications are delivered when the test runs the simulated queues until idle, so
 * counts are checked only after that. Two small tests at the end pin queue labels and transport
 * names.
 */
#include "AudioCore/HAL.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace audiocore;
namespace pa = platform::audio;
using pa::DeviceSpec;
using pa::StreamSpec;

namespace {

// Each number in `in` and `out` adds one stream with that many channels, so {2, 6} is a device
// with two streams and eight channels. Passing nullopt as UID or name builds a device that lacks
// that property.
DeviceSpec spec(std::optional<std::string> uid, std::optional<std::string> name, std::uint32_t transport,
                std::vector<std::uint32_t> in, std::vector<std::uint32_t> out) {
    DeviceSpec d;
    d.uid = std::move(uid);
    d.name = std::move(name);
    d.transport = transport;
    for (auto c : in) d.input.push_back(StreamSpec{c});
    for (auto c : out) d.output.push_back(StreamSpec{c});
    return d;
}

pa::PropertyAddress global(pa::Selector s) { return {s}; }

} // namespace

struct DeviceList : SimulatedDesk {};

TEST_F(DeviceList, AllDevicesAndTheUserListFollowTheReadRules) {
    namespace t = pa::transport;
    // Each device below exercises one rule for reading, and those whose id is kept get a fault
    // further down. The order of plugging matters, because the expected rows are compared in the
    // same order.
    plug(spec("spk", "Built-in Speakers", t::builtIn, {}, {2}));
    auto hidden = spec("hidden", "Hidden", t::virtualDevice, {2}, {2});
    hidden.hidden = true;
    plug(hidden);
    auto hiddenUnreadable = spec("hidden-unreadable", "Flag Unreadable", t::usb, {1}, {});
    // The device really is hidden, but reading that flag will fail, so it is expected in the list
    // all the same.
    hiddenUnreadable.hidden = true;
    pa::ObjectID flagFault = plug(hiddenUnreadable);
    plug(spec(std::nullopt, "No UID", t::usb, {1}, {2}));
    pa::ObjectID uidFault = plug(spec("uid-unreadable", "UID Unreadable", t::usb, {1}, {}));
    plug(spec("noname", std::nullopt, t::usb, {1}, {}));
    pa::ObjectID nameFault = plug(spec("name-unreadable", "Name", t::usb, {1}, {}));
    plug(spec("ble", "Buds LE", t::bluetoothLE, {1}, {2}));
    plug(spec("bt", "Buds", t::bluetooth, {1}, {2}));
    plug(spec("tb", "Thunderbolt Dock", t::thunderbolt, {}, {2}));
    plug(spec("multi", "Interface", t::usb, {2, 6}, {2}));
    plug(spec("gg.varn.quendal.eq.1F2E", "Norvane EQ", t::aggregate, {2}, {2}));
    plug(spec("gg.varn.quendalmic", "Near Miss", t::virtualDevice, {2}, {2}));
    plug(spec("QuendalMicDevice_UID", "Norvane Mic", t::virtualDevice, {2}, {2}));
    pa::ObjectID tranFault = plug(spec("tran-unreadable", "Odd", t::hdmi, {}, {2}));
    pa::ObjectID layoutFault = plug(spec("layout-unreadable", "Odd Layout", t::displayPort, {2}, {2}));
    plug(spec("air", "Living Room", t::airPlay, {}, {2}));
    plug(spec("unknown", "Unknown", 0x12345678, {}, {2}));

    hw->injectFault({flagFault, pa::sel::isHidden, pa::scope::wildcard, pa::op::read, pa::status::unspecified});
    hw->injectFault({uidFault, pa::sel::deviceUID, pa::scope::wildcard, pa::op::read, pa::status::unspecified});
    hw->injectFault({nameFault, pa::sel::name, pa::scope::wildcard, pa::op::read, pa::status::unspecified});
    hw->injectFault({tranFault, pa::sel::transportType, pa::scope::wildcard, pa::op::read, pa::status::unspecified});
    // The two directions fail at different steps, input when asking for the size and output when
    // reading the data. Either way the device stays listed with 0 channels, although it was built
    // with 2 and 2.
    hw->injectFault(
        {layoutFault, pa::sel::streamConfiguration, pa::scope::input, pa::op::size, pa::status::unspecified});
    hw->injectFault(
        {layoutFault, pa::sel::streamConfiguration, pa::scope::output, pa::op::read, pa::status::unspecified});

    using T = AudioTransport;
    // Three plugged devices have no row: the hidden one, the one without a UID and the one whose
    // UID cannot be read. A missing or unreadable name falls back to the UID, an unreadable or
    // unknown transport becomes `other`, and channels are summed over the streams, so 2 + 6 gives
    // 8.
    struct Row {
        const char* uid;
        const char* name;
        T transport;
        int in, out;
    } rows[] = {
        {"spk", "Built-in Speakers", T::builtIn, 0, 2},
        {"hidden-unreadable", "Flag Unreadable", T::usb, 1, 0}, // a failed hidden read counts as visible
        {"noname", "noname", T::usb, 1, 0},
        {"name-unreadable", "name-unreadable", T::usb, 1, 0},
        {"ble", "Buds LE", T::bluetooth, 1, 2},
        {"bt", "Buds", T::bluetooth, 1, 2},
        {"tb", "Thunderbolt Dock", T::other, 0, 2},
        {"multi", "Interface", T::usb, 8, 2},
        {"gg.varn.quendal.eq.1F2E", "Norvane EQ", T::aggregate, 2, 2},
        {"gg.varn.quendalmic", "Near Miss", T::virtualDevice, 2, 2},
        {"QuendalMicDevice_UID", "Norvane Mic", T::virtualDevice, 2, 2},
        {"tran-unreadable", "Odd", T::other, 0, 2},
        {"layout-unreadable", "Odd Layout", T::displayPort, 0, 0},
        {"air", "Living Room", T::airplay, 0, 2},
        {"unknown", "Unknown", T::other, 0, 2},
    };
    std::vector<AudioDeviceInfo> expected;
    for (auto& r : rows) expected.push_back({id(r.uid), r.uid, r.name, r.transport, r.in, r.out});

    EXPECT_EQ(HAL::allDevices(*hw), expected);
    // The full list contains the equalizer's aggregate device, while the user's list leaves it
    // out. The near miss and the virtual microphone stay in both.
    std::erase_if(expected, [](auto& d) { return d.uid == "gg.varn.quendal.eq.1F2E"; });
    EXPECT_EQ(system->devices(), expected);

    auto aggregate = HAL::device("gg.varn.quendal.eq.1F2E", *hw);
    ASSERT_TRUE(aggregate);
    EXPECT_TRUE(aggregate->isQuendalInternal());
    EXPECT_FALSE(HAL::device("hidden", *hw));
    EXPECT_FALSE(HAL::device("SPK", *hw)) << "UIDs match exactly";
}

TEST_F(DeviceList, AnUnreadableDeviceListIsEmpty) {
    plug(output("spk"));
    // Reading the list takes two calls, one for its size and one for its data, and a failure of
    // either must give an empty list.
    for (unsigned operation : {pa::op::size, pa::op::read}) {
        hw->injectFault({pa::kSystemObject, pa::sel::devices, pa::scope::wildcard, operation, pa::status::unspecified});
        EXPECT_TRUE(system->devices().empty());
        // Without this the size fault would still be active in the second round and the read fault
        // would go untested.
        hw->clearFaults();
    }
    // Shows that the failure is not remembered: once the faults are gone, the same device is
    // listed again.
    EXPECT_EQ(system->devices().size(), 1u);
    unplug("spk");
    EXPECT_TRUE(system->devices().empty());
}

TEST_F(DeviceList, DefaultsAreReportedUnfilteredAndOnlyInputsCanBeTheDefaultInput) {
    EXPECT_FALSE(system->defaultInputUID());
    EXPECT_FALSE(system->defaultOutputUID());
    plug(output("spk"));
    plug(input("mic"));
    // Plugged in after the speakers, so it does not become the default output by itself; the
    // default is set by hand below.
    plug(spec("gg.varn.quendal.eq.AB", "Norvane EQ", pa::transport::aggregate, {}, {2}));
    auto hiddenMic = input("hidden-mic");
    hiddenMic.hidden = true;
    plug(hiddenMic);
    EXPECT_EQ(system->defaultOutputUID(), "spk");
    EXPECT_EQ(system->defaultInputUID(), "mic");

    // Sets the default on the hardware directly, bypassing the layer's own checks. A default
    // device is reported even when the user's list would leave it out.
    hw->setDefaultDevice(pa::Direction::output, id("gg.varn.quendal.eq.AB"));
    EXPECT_EQ(system->defaultOutputUID(), "gg.varn.quendal.eq.AB");
    hw->setDefaultDevice(pa::Direction::input, id("hidden-mic"));
    EXPECT_EQ(system->defaultInputUID(), "hidden-mic");

    // An unknown UID, a device with outputs only and a hidden input are each refused, and the
    // check after them shows that the default was left alone.
    EXPECT_FALSE(system->setDefaultInput("nothing"));
    EXPECT_FALSE(system->setDefaultInput("spk"));
    EXPECT_FALSE(system->setDefaultInput("hidden-mic")) << "not visible";
    EXPECT_EQ(system->defaultInputUID(), "hidden-mic");
    EXPECT_TRUE(system->setDefaultInput("mic"));
    EXPECT_EQ(system->defaultInputUID(), "mic");

    plug(input("usb"));
    // With the write failing, the call must return false and the old default must still be
    // reported.
    hw->injectFault(
        {pa::kSystemObject, pa::sel::defaultInputDevice, pa::scope::wildcard, pa::op::write, pa::status::unspecified});
    EXPECT_FALSE(system->setDefaultInput("usb"));
    EXPECT_EQ(system->defaultInputUID(), "mic");

    hw->injectFault(
        {pa::kSystemObject, pa::sel::defaultOutputDevice, pa::scope::wildcard, pa::op::read, pa::status::unspecified});
    EXPECT_FALSE(system->defaultOutputUID());
}

struct Observing : SimulatedDesk {};

TEST_F(Observing, ListenersInstallOnceOnTheirOwnQueuesAndStayAfterTheLastCancel) {
    int a = 0, b = 0;
    auto cancelA = system->observe([&] { ++a; });
    auto cancelB = system->observe([&] { ++b; });
    // Two observers are registered, yet each property has exactly one listener: the observers
    // share it.
    for (auto s : {pa::sel::devices, pa::sel::defaultInputDevice, pa::sel::defaultOutputDevice}) {
        EXPECT_EQ(hw->listenerQueueLabels(pa::kSystemObject, global(s)),
                  std::vector<std::string>{"gg.varn.quendal.audio.listen"});
    }

    plug(output("spk")); // the device list and the default output change: two notifications
    rt.runUntilIdle();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);

    cancelA();
    cancelA(); // harmless
    // Again two changes, the device list and the default input. Only b still counts them, going
    // from 2 to 4.
    plug(input("mic"));
    rt.runUntilIdle();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);

    cancelB();
    unplug("mic");
    rt.runUntilIdle();
    EXPECT_EQ(b, 4);
    // The hardware listener remains after the last observer has gone, and this is why observing
    // again below still finds a count of 1.
    EXPECT_EQ(hw->listenerCount(pa::kSystemObject, global(pa::sel::devices)), 1u);

    // Observing again installs nothing new.
    auto cancelC = system->observe([] {});
    EXPECT_EQ(hw->listenerCount(pa::kSystemObject, global(pa::sel::devices)), 1u);
    cancelC();
}

TEST_F(Observing, HandlersMayReenterTheLayer) {
    plug(input("mic"));
    plug(input("usb"));
    std::vector<std::string> log;
    // Both are declared before the handler because it captures them by reference. `self` is
    // assigned by the time the handler first runs, since delivery waits for runUntilIdle().
    CancelAction self;
    CancelAction added;
    self = system->observe([&] {
        log.push_back("devices " + std::to_string(system->devices().size()));
        // The check keeps a repeated call from registering a second observer and losing the first
        // one's cancel action.
        if (!added) added = system->observe([&] { log.push_back("added"); });
        if (system->defaultInputUID() != "usb") system->setDefaultInput("usb");
        self(); // cancels itself from inside its own call
    });
    rt.runUntilIdle();
    // The two inputs were plugged in before observing began, and those earlier changes must not
    // reach the new handler.
    EXPECT_TRUE(log.empty());
    plug(output("spk"));
    rt.runUntilIdle();
    ASSERT_FALSE(log.empty());
    // The list read inside the handler already includes the new speakers: two inputs and one
    // output make 3.
    EXPECT_EQ(log.front(), "devices 3");
    EXPECT_EQ(system->defaultInputUID(), "usb");
    // The observer registered from within the handler must be called in the same run. The log is
    // searched rather than compared whole, so the exact number of calls is left open.
    EXPECT_NE(std::find(log.begin(), log.end(), "added"), log.end());
    // The handler holds a reference to the local log, so it is cancelled before the log goes out
    // of scope.
    added();
}

TEST_F(Observing, ACancelOutlivingTheSystemDoesNothing) {
    CancelAction cancel;
    {
        auto other = CoreAudioSystem::make(hw);
        cancel = other->observe([] {});
    }
    // By now the system that issued this action has been released with the inner block, so the
    // call must cope with its absence.
    cancel();
    plug(output("spk"));
    rt.runUntilIdle(); // the listener holds the released system weakly
    SUCCEED();
}

TEST(CoreAudioSystemQueues, Labels) { EXPECT_EQ(CoreAudioSystem::halQueueLabel, "gg.varn.quendal.audio.hal"); }

TEST(AudioTransport, RawValuesAndHardwareCodes) {
    // The stored names differ from the enumerators in places, such as "virtual" for virtualDevice.
    // Unknown names and other spellings in case give nothing, unlike unknown hardware codes, which
    // become `other`.
    EXPECT_EQ(transportFromRawValue("virtual"), AudioTransport::virtualDevice);
    EXPECT_EQ(transportFromRawValue("displayPort"), AudioTransport::displayPort);
    EXPECT_FALSE(transportFromRawValue("thunderbolt"));
    EXPECT_FALSE(transportFromRawValue("USB"));
    EXPECT_EQ(rawValue(AudioTransport::airplay), "airplay");
    EXPECT_EQ(transportFromCode(pa::fourCC("1394")), AudioTransport::other);
    // This is the code for Bluetooth LE, which is folded into the same transport as classic
    // Bluetooth.
    EXPECT_EQ(transportFromCode(pa::fourCC("blea")), AudioTransport::bluetooth);
    EXPECT_EQ(*support::encodeJSON(std::vector<AudioTransport>{AudioTransport::virtualDevice, AudioTransport::usb}),
              R"(["virtual","usb"])");
}
