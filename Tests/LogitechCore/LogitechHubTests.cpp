/*
 * Drives a LogitechHub against a simulated HID service on a virtual clock, and checks the exact
 * HID++ requests it sends, the device lists and button events it reports, and what it leaves
 * behind when it stops. The fixture owns the clock, the simulated world and the vectors that the
 * hub's callbacks append to. A test plugs in devices, builds the hub, starts it and then advances
 * time, so a check between two steps pins the moment at which something happens. A test that swaps
 * the world has to build its hub afterwards, because the hub is given the world when it is
 * constructed. One plain test covers the name listing of LogiGear without a hub.
 */
#include "LogitechCore/LogiGear.h"
#include "LogitechCore/LogitechHub.h"

#include "Platform/HID/LogitechDemo.h"
#include "Runtime/TestRuntime.h"
#include "Support/Unicode.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace logitechcore;
using namespace std::chrono_literals;
namespace hid = platform::hid;
namespace demo = platform::hid::demo;
using hid::HIDPPFault;

namespace {

// A key is the product ID in decimal, a colon and the device index in decimal: 0xB034 is 45108,
// and 255 is the index 0xFF that the mouse uses on its own interface.
constexpr const char* mouseKey = "45108:255";  // 0xB034 on Bluetooth
// 0xC548 is 50504 in decimal; the number after the colon is the receiver slot, which is also the
// device index in byte 1 of the reports.
constexpr const char* keyboardKey = "50504:1"; // slot 1 of the 0xC548 receiver
// The index goes into byte 2 of a request. It differs between the two devices for the same
// feature, so a hub that reused one device's index for the other would fail the comparisons below.
constexpr std::uint8_t mouseReprog = 7;        // feature indices on the demo devices
constexpr std::uint8_t keyboardReprog = 9;

// Builds a short report (first byte 0x10), padded with zeros to 7 bytes so that tests can leave
// out the tail. A list of more than 7 bytes would be cut.
Bytes S(std::initializer_list<std::uint8_t> b) {
    Bytes r(b);
    r.resize(7, 0);
    return r;
}
// The same for a long report (first byte 0x11), which is 20 bytes: 4 of header and 16 of payload.
Bytes L(std::initializer_list<std::uint8_t> b) {
    Bytes r(b);
    r.resize(20, 0);
    return r;
}

// One onButton call as recorded. The defaulted equality lets tests compare whole vectors, which
// checks the order of the events as well as their content.
struct Button {
    std::string device;
    std::uint16_t cid;
    bool down;
    bool operator==(const Button&) const = default;
};
// Lets gtest print readable values when a comparison fails, with control IDs in hex as the tests
// write them.
std::ostream& operator<<(std::ostream& o, const Button& b) {
    return o << b.device << " " << std::hex << b.cid << (b.down ? " down" : " up");
}

// Members are destroyed in reverse order of declaration, so the hub goes before the vectors its
// callbacks write to, and the world and the runtime go last. Keep the hub declared after them.
struct HubTest : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<hid::SimulatedHIDService> world = hid::SimulatedHIDService::make();
    // Gains one entry per onDevices call, so its size counts the calls and the index tells which
    // list came when.
    std::vector<std::vector<LogiDevice>> lists;
    std::vector<Button> buttons;
    std::unique_ptr<LogitechHub> hub;

    // Builds a hub on the current world and replaces any earlier one. The callbacks append to the
    // fixture's vectors and clear nothing, so a test that reuses the fixture clears them itself.
    void makeHub() {
        hub = std::make_unique<LogitechHub>(world);
        hub->onDevices = [this](const std::vector<LogiDevice>& list) { lists.push_back(list); };
        hub->onButton = [this](const std::string& device, std::uint16_t cid, bool down) {
            buttons.push_back({device, cid, down});
        };
    }

    demo::Desk desk;
    // The usual setup: a mouse on its own interface and a receiver with a keyboard in slot 1. The
    // hub is built but not started, so a test can still set the wanted controls first.
    void deskAndHub() {
        desk = demo::populate(*world);
        makeHub();
    }

    // Returns the raw bytes the hub wrote to one interface, in order, since the last clear. Whole
    // sequences can then be compared, which catches extra or repeated requests too.
    std::vector<Bytes> sent(std::uint64_t interfaceID) {
        std::vector<Bytes> out;
        for (const auto& r : world->sentReports(interfaceID)) out.push_back(r.bytes);
        return out;
    }
    // Clears the log of the interfaces plugged in at this moment, so that the next comparison sees
    // just what follows.
    void clearSent() {
        for (auto id : world->pluggedIDs()) world->clearSentReports(id);
    }
    // Reduces a list to its keys, for tests that care about which devices are present and in what
    // order.
    std::vector<std::string> ids(const std::vector<LogiDevice>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.id);
        return out;
    }
    std::uint64_t mouseIface() { return desk.mouse.hidppInterface(); }
    std::uint64_t receiverIface() { return desk.receiver.hidppInterface(); }

    // Starts the hub and lets the first scan finish.
    void startAndScan() {
        hub->start();
        // The first scan begins 0.1 s after start and the next one about 5 s later, so one second
        // covers the first without touching the second.
        rt.advance(1s);
    }
};

// Builds the requests of one complete probe in the order the hub must send them. Byte 1 is the
// device index, byte 2 the feature index, and byte 3 holds the function in its high nibble and the
// software ID 7 in its low one: 0x17 is function 1, 0x37 function 3.
std::vector<Bytes> probeRequests(std::uint8_t d, std::uint8_t nameFeature, std::uint8_t reprog, int controls,
                                 std::vector<std::uint16_t> divertable, std::vector<std::uint8_t> pieceOffsets) {
    // Feature index 0 is the root feature: function 1 is the ping, with 0x5A as the byte to echo,
    // and function 0 looks up a feature ID, here 0x0005 for the name. The third request asks for
    // the name's length.
    std::vector<Bytes> r{S({0x10, d, 0x00, 0x17, 0x00, 0x00, 0x5A}), S({0x10, d, 0x00, 0x07, 0x00, 0x05}),
                         S({0x10, d, nameFeature, 0x07})};
    // One request per piece of the name. The offsets depend on how many bytes each reply carried,
    // so the caller supplies them.
    for (auto offset : pieceOffsets) r.push_back(S({0x10, d, nameFeature, 0x17, offset}));
    // Looks up feature 0x1B04, then asks for the number of controls, then for the details of each
    // control by its index.
    r.push_back(S({0x10, d, 0x00, 0x07, 0x1B, 0x04}));
    r.push_back(S({0x10, d, reprog, 0x07}));
    for (int i = 0; i < controls; ++i) r.push_back(S({0x10, d, reprog, 0x17, static_cast<std::uint8_t>(i)}));
    // A probe ends by releasing the controls that can be diverted, which clears what an earlier
    // run may have left. The control ID goes high byte first, so 0x0103 becomes 0x01, 0x03; the
    // last byte is 0x02 to release and 0x03 to divert.
    for (auto cid : divertable)
        r.push_back(
            S({0x10, d, reprog, 0x37, static_cast<std::uint8_t>(cid >> 8), static_cast<std::uint8_t>(cid), 0x02}));
    return r;
}

} // namespace

TEST_F(HubTest, TheFirstScanProbesEveryDeviceWithTheseRequests) {
    deskAndHub();
    hub->start();
    EXPECT_TRUE(hub->isRunning());
    // One millisecond short of the delay, so a hub that scanned too early would fail here.
    rt.advance(99ms);
    EXPECT_TRUE(sent(mouseIface()).empty());
    EXPECT_TRUE(sent(receiverIface()).empty());
    rt.advance(1ms);
    EXPECT_EQ(sent(receiverIface()).size(), 1u); // the first scan, 0.1 s after start
    rt.advance(1s);

    // The controls 0x50 and 0x51 carry flags 0x01 and get no release; the six with flags 0x31 or
    // 0x71 do. The name has 12 characters and fits one long reply, hence the single offset 0.
    EXPECT_EQ(sent(mouseIface()), probeRequests(0xFF, 3, mouseReprog, 8, {0x52, 0x53, 0x56, 0xC3, 0xC4, 0xD7}, {0}));
    auto receiver = probeRequests(0x01, 3, keyboardReprog, 7, {0xC7, 0xC8, 0xE0, 0xE3, 0x103, 0x104}, {0});
    // The slots 2 to 6 are empty, so each costs one ping and no further request.
    for (std::uint8_t slot = 2; slot <= 6; ++slot) receiver.push_back(S({0x10, slot, 0x00, 0x17, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(sent(receiverIface()), receiver);
    // Nothing else opened: the standard interfaces are left alone.
    for (auto id : desk.receiver.interfaces) EXPECT_EQ(world->openCount(id), id == receiverIface() ? 1 : 0);

    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(ids(lists[0]), (std::vector<std::string>{mouseKey, keyboardKey})); // sorted by id
    const auto& mouse = lists[0][0];
    EXPECT_EQ(mouse.name, "MX Master 3S");
    EXPECT_EQ(mouse.protocolVersion, "4.5");
    EXPECT_EQ(mouse.controls, (std::vector<Reprog::Control>{{0, 0x50, 0x38, 0x01},
                                                            {1, 0x51, 0x39, 0x01},
                                                            {2, 0x52, 0x3A, 0x31},
                                                            {3, 0x53, 0x3C, 0x71},
                                                            {4, 0x56, 0x3E, 0x71},
                                                            {5, 0xC3, 0xA9, 0x71},
                                                            {6, 0xC4, 0x9D, 0x31},
                                                            {7, 0xD7, 0xB4, 0x31}}));
    EXPECT_EQ(lists[0][1].name, "MX Keys S");
    EXPECT_EQ(lists[0][1].controls.size(), 7u);

    // Later scans only ping the known devices; the list is not sent again.
    clearSent();
    // The clock goes from 1.1 s to 6.1 s, which takes in exactly one more scan, at about 5.1 s.
    rt.advance(5s);
    EXPECT_EQ(sent(mouseIface()), (std::vector<Bytes>{S({0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A})}));
    // One ping for the keyboard and one for each of the five empty slots, which are tried again on
    // each scan so that a newly paired device can be found.
    EXPECT_EQ(sent(receiverIface()).size(), 6u);
    EXPECT_EQ(lists.size(), 1u);
}

// The hub compares the wanted set with what it has already diverted on each device and sends just
// the difference, as 0x03 to divert and 0x02 to release.
TEST_F(HubTest, DivertingAndReleasingFollowTheWantedSet) {
    deskAndHub();
    startAndScan();
    clearSent();

    // Controls that a device lacks or cannot divert are skipped without an error, so a caller may
    // pass one set for all devices.
    hub->setDiverted({0x00C4, 0x0050, 0x1234}); // left click cannot be diverted; 0x1234 is nowhere
    EXPECT_TRUE(sent(mouseIface()).empty());    // it happens on the hub's queue
    rt.advance(1s);
    EXPECT_EQ(sent(mouseIface()), (std::vector<Bytes>{S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x03})}));
    EXPECT_TRUE(sent(receiverIface()).empty());
    EXPECT_EQ(desk.mouse.device->divertedControls(), (std::set<std::uint16_t>{0x00C4}));

    clearSent();
    // 0xC4 stays wanted and costs no request; 0xE0 belongs to the keyboard, so the new request
    // goes to the receiver with device index 1.
    hub->setDiverted({0x00C4, 0x00E0});
    rt.advance(1s);
    EXPECT_TRUE(sent(mouseIface()).empty()); // already diverted
    EXPECT_EQ(sent(receiverIface()), (std::vector<Bytes>{S({0x10, 0x01, keyboardReprog, 0x37, 0x00, 0xE0, 0x03})}));
    EXPECT_TRUE(desk.keyboard->isDiverted(0x00E0));

    clearSent();
    // An empty set means that nothing is wanted, so each device gets a release for what was
    // diverted on it.
    hub->setDiverted({});
    rt.advance(1s);
    EXPECT_EQ(sent(mouseIface()), (std::vector<Bytes>{S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x02})}));
    EXPECT_EQ(sent(receiverIface()), (std::vector<Bytes>{S({0x10, 0x01, keyboardReprog, 0x37, 0x00, 0xE0, 0x02})}));
    EXPECT_TRUE(desk.mouse.device->divertedControls().empty());
    EXPECT_TRUE(desk.keyboard->divertedControls().empty());
}

TEST_F(HubTest, AWantedSetGivenBeforeStartIsAppliedAfterTheFirstScan) {
    deskAndHub();
    hub->setDiverted({0x00C3});
    EXPECT_EQ(hub->wanted(), (std::set<std::uint16_t>{0x00C3}));
    // The set is stored at once, but a hub that was not started opens nothing and sends nothing,
    // however long one waits.
    rt.advance(10s);
    EXPECT_TRUE(sent(mouseIface()).empty());
    EXPECT_FALSE(hub->isRunning());

    startAndScan();
    auto requests = sent(mouseIface());
    ASSERT_FALSE(requests.empty());
    // The order matters: the probe ends with releases for the divertable controls, 0xC3 among
    // them, so a divert sent earlier would be undone.
    EXPECT_EQ(requests.back(), S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC3, 0x03})); // after the resets
    EXPECT_TRUE(desk.mouse.device->isDiverted(0x00C3));
}

// A notification lists the controls held at that moment, two bytes each from byte 4 on. The hub
// compares it with the previous list and turns the differences into presses and releases.
TEST_F(HubTest, NotificationsBecomePressesAndReleases) {
    deskAndHub();
    hub->setDiverted({0x00C3, 0x00C4});
    startAndScan();
    auto& mouse = *desk.mouse.device;

    mouse.press(0x00C4);
    rt.advance(10ms);
    mouse.release(0x00C4);
    rt.advance(10ms);
    EXPECT_EQ(buttons, (std::vector<Button>{{mouseKey, 0xC4, true}, {mouseKey, 0xC4, false}}));
    mouse.press(0x0053); // not diverted: the mouse acts on it itself
    mouse.release(0x0053);
    rt.advance(10ms);
    EXPECT_EQ(buttons.size(), 2u);
    // The press and the release both went to the mouse's own handling, and the hub heard of
    // neither.
    EXPECT_EQ(mouse.nativeEvents().size(), 2u);

    // From {C4} to {53, 56}: both downs before the up.
    buttons.clear();
    mouse.press(0x00C4);
    rt.advance(10ms);
    // The slots hold 0x56 before 0x53, yet the presses come out in ascending order. 0x53 is not in
    // the wanted set either: the hub reports what a notification lists without checking it against
    // that set.
    world->sendInput(mouseIface(), L({0x11, 0xFF, mouseReprog, 0x00, 0x00, 0x56, 0x00, 0x53}));
    rt.runUntilIdle();
    EXPECT_EQ(buttons,
              (std::vector<Button>{
                  {mouseKey, 0xC4, true}, {mouseKey, 0x53, true}, {mouseKey, 0x56, true}, {mouseKey, 0xC4, false}}));

    // Not a diverted-buttons notification: another feature, a reply, another function, another
    // device index, a short report holding one slot.
    buttons.clear();
    world->sendInput(mouseIface(), L({0x11, 0xFF, 0x03, 0x00, 0x00, 0xC3}));
    // A nonzero low nibble in byte 3 marks an answer to some request, while events carry zero
    // there.
    world->sendInput(mouseIface(), L({0x11, 0xFF, mouseReprog, 0x07, 0x00, 0xC3}));
    world->sendInput(mouseIface(), L({0x11, 0xFF, mouseReprog, 0x10, 0x00, 0xC3}));
    world->sendInput(mouseIface(), L({0x11, 0x01, mouseReprog, 0x00, 0x00, 0xC3}));
    rt.runUntilIdle();
    EXPECT_TRUE(buttons.empty());
    // The short form does count. Its 3 payload bytes hold one whole slot, 0x00C3, and the odd last
    // byte is ignored. The held set goes from {53, 56} to {C3}, which gives one press and then two
    // releases.
    world->sendInput(mouseIface(), S({0x10, 0xFF, mouseReprog, 0x00, 0x00, 0xC3, 0x00}));
    rt.runUntilIdle();
    EXPECT_EQ(buttons, (std::vector<Button>{{mouseKey, 0xC3, true}, {mouseKey, 0x53, false}, {mouseKey, 0x56, false}}));

    // The keyboard behind the receiver reports under its own key.
    buttons.clear();
    world->sendInput(receiverIface(), L({0x11, 0x01, keyboardReprog, 0x00, 0x00, 0xE0}));
    // The device index picks the device on a shared interface; with no known device in slot 2 the
    // report is dropped.
    world->sendInput(receiverIface(), L({0x11, 0x02, keyboardReprog, 0x00, 0x00, 0xE0})); // slot 2 is empty
    rt.runUntilIdle();
    EXPECT_EQ(buttons, (std::vector<Button>{{keyboardKey, 0xE0, true}}));
}

// Stopping must hand the devices back: diverted controls are released, held buttons are reported
// as up, and the interfaces are closed before the callback's result is checked.
TEST_F(HubTest, StoppingReleasesWhatItDivertedAndClosesEverything) {
    deskAndHub();
    hub->setDiverted({0x00C3, 0x00C4, 0x00E0});
    startAndScan();
    desk.mouse.device->press(0x00C4);
    rt.advance(10ms);
    clearSent();
    buttons.clear();

    bool stopped = false;
    hub->stop([&] { stopped = true; });
    // The hub counts as stopped at once, while the release requests and the closing follow on the
    // virtual clock.
    EXPECT_FALSE(hub->isRunning());
    rt.advance(2s);
    EXPECT_TRUE(stopped);
    // One release for each diverted control in ascending order, and none for controls the hub had
    // not diverted.
    EXPECT_EQ(sent(mouseIface()), (std::vector<Bytes>{S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC3, 0x02}),
                                                      S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x02})}));
    EXPECT_EQ(sent(receiverIface()), (std::vector<Bytes>{S({0x10, 0x01, keyboardReprog, 0x37, 0x00, 0xE0, 0x02})}));
    EXPECT_TRUE(desk.mouse.device->divertedControls().empty());
    EXPECT_TRUE(desk.keyboard->divertedControls().empty());
    EXPECT_EQ(world->openCount(mouseIface()), 0);
    EXPECT_EQ(world->openCount(receiverIface()), 0);
    EXPECT_EQ(buttons, (std::vector<Button>{{mouseKey, 0xC4, false}})); // the held button is let go
    EXPECT_EQ(lists.size(), 1u);                                        // no list when stopping

    // Afterwards the mouse handles its buttons itself and the hub sends nothing.
    desk.mouse.device->release(0x00C4);
    desk.mouse.device->press(0x00C3);
    rt.advance(20s);
    EXPECT_EQ(buttons.size(), 1u);
    // The earlier press of 0xC4 was diverted and is not counted here, so the two events are the
    // release of 0xC4 and the press of 0xC3.
    EXPECT_EQ(desk.mouse.device->nativeEvents().size(), 2u);
    EXPECT_EQ(sent(mouseIface()).size(), 2u);
    // No timer may remain, or a stopped hub would go on scanning.
    EXPECT_EQ(rt.pendingCount(), 0u);
}

TEST_F(HubTest, StartAndStopAreIdempotent) {
    deskAndHub();
    bool stopped = false;
    // With nothing to undo, the callback runs inside the call itself, before the clock moves.
    hub->stop([&] { stopped = true; }); // never started: at once
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(hub->stopAndWait());

    hub->start();
    // A second start must not open the interface again or run a second scan beside the first; the
    // counts below would show either.
    hub->start();
    rt.advance(1s);
    EXPECT_EQ(lists.size(), 1u);
    EXPECT_EQ(world->openCount(mouseIface()), 1);

    // Under the test runtime the wait runs the hub's queue on the virtual clock: the stop work
    // is done when it returns.
    EXPECT_TRUE(hub->stopAndWait());
    EXPECT_EQ(world->openCount(mouseIface()), 0);
    hub->stop();
    rt.advance(10s);
    EXPECT_EQ(lists.size(), 1u);
}

// Losing an interface has to clear the state kept for it, including held buttons and the record of
// diverted controls, or the returning device would not be diverted again.
TEST_F(HubTest, ADeviceThatGoesAwayIsDroppedAndFoundAgainWhenItComesBack) {
    deskAndHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    desk.mouse.device->press(0x00C4);
    rt.advance(10ms);
    buttons.clear();

    demo::unplug(*world, desk.mouse.interfaces);
    // The clock is not advanced here, so the drop must come from the removal itself and not from
    // the next scan.
    rt.runUntilIdle();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(ids(lists[1]), (std::vector<std::string>{keyboardKey}));
    EXPECT_EQ(buttons, (std::vector<Button>{{mouseKey, 0xC4, false}}));

    // Plugged in again (a new interface; the mouse reconnected without its diversion).
    auto again = demo::plugBluetooth(*world, desk.mouse.device);
    EXPECT_FALSE(desk.mouse.device->isDiverted(0x00C4));
    rt.advance(5s);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(ids(lists[2]), (std::vector<std::string>{mouseKey, keyboardKey}));
    EXPECT_TRUE(desk.mouse.device->isDiverted(0x00C4));
    // The device came back on another interface, so the hub has to open that one; the earlier
    // handle is of no use.
    EXPECT_EQ(world->openCount(again.hidppInterface()), 1);

    // A second receiver plugged in later is found too.
    auto extra = demo::plugReceiver(*world, {hid::SimulatedHIDPPDevice::make(demo::mouseSpec())}, 0x14300000);
    rt.advance(5s);
    ASSERT_EQ(lists.size(), 3u); // same product ID and slot: the same key as the keyboard
    EXPECT_EQ(world->openCount(extra.hidppInterface()), 1);
    EXPECT_EQ(lists.back().size(), 2u);
}

TEST_F(HubTest, APairedDeviceThatSwitchesOffAndOnIsProbedAgain) {
    deskAndHub();
    hub->setDiverted({0x00E0});
    startAndScan();
    ASSERT_TRUE(desk.keyboard->isDiverted(0x00E0));

    // Off across a scan: the receiver answers for it, it is dropped; back on, the next scan finds it.
    desk.receiver.link->setConnected(1, false);
    rt.advance(5s);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(ids(lists[1]), (std::vector<std::string>{mouseKey}));
    desk.receiver.link->setConnected(1, true);
    rt.advance(5s);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(desk.keyboard->isDiverted(0x00E0));

    // Off and on between two scans, with a control held down: the receiver says the link is
    // gone, so the keyboard leaves the list at once with a release for what it held (not at
    // the next scan); back on, it lost its diversion and says so, and it is probed again at once.
    world->sendInput(receiverIface(), L({0x11, 0x01, keyboardReprog, 0x00, 0x00, 0xE0}));
    rt.advance(10ms);
    ASSERT_EQ(buttons, (std::vector<Button>{{keyboardKey, 0xE0, true}}));
    desk.receiver.link->setConnected(1, false);
    // Far less than the time between scans, so the drop and the release must come from the
    // receiver's message.
    rt.advance(100ms);
    EXPECT_EQ(buttons, (std::vector<Button>{{keyboardKey, 0xE0, true}, {keyboardKey, 0xE0, false}}));
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(ids(lists[3]), (std::vector<std::string>{mouseKey}));
    desk.receiver.link->setConnected(1, true);
    // The diversion lives in the device and is lost with the link, so the hub cannot rely on its
    // own record and has to send the request again.
    EXPECT_FALSE(desk.keyboard->isDiverted(0x00E0));
    rt.advance(1s);
    EXPECT_TRUE(desk.keyboard->isDiverted(0x00E0));
    ASSERT_EQ(lists.size(), 5u);
    EXPECT_EQ(ids(lists[4]), (std::vector<std::string>{mouseKey, keyboardKey}));
}

// The name is read by offset: each reply moves the offset on by the bytes it carried, until the
// announced length is reached or a piece brings nothing.
TEST_F(HubTest, NamesArriveInPiecesUpToTheFirstZero) {
    struct Case {
        const char* what;
        std::string name;
        bool longReplies;
        std::vector<std::uint8_t> offsets;
        std::string expected;
    };
    // A long reply carries 16 bytes and a short one 3, so 20 characters need offsets 0 and 16, and
    // 9 characters need 0, 3 and 6. The Ü takes bytes 15 and 16, so the pieces must be joined
    // before decoding. For the zero inside, the first piece yields 2 bytes, the request at offset
    // 2 yields none, and the reading ends. A length of 0 asks for no piece at all.
    const Case cases[] = {
        {"twenty characters, long replies", "Logitech MX Anywhere", true, {0, 16}, "Logitech MX Anywhere"},
        {"short replies", "MX Keys S", false, {0, 3, 6}, "MX Keys S"},
        {"a character across two pieces", "ABCDEFGHIJKLMNOÜ", true, {0, 16}, "ABCDEFGHIJKLMNOÜ"},
        {"bytes that are not UTF-8", "Mouse \xFF\xFE", true, {0}, "Mouse \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an empty name", "", true, {}, "Logitech device"},
        {"a zero inside", std::string("MX\0Hidden", 9), true, {0, 2}, "MX"},
    };
    for (const auto& c : cases) {
        auto spec = demo::mouseSpec();
        spec.name = c.name;
        spec.longReplies = c.longReplies;
        // Each case gets a fresh world, so the sent reports and plugged devices of the previous
        // one cannot mix in. It has to be set before makeHub.
        world = hid::SimulatedHIDService::make();
        auto mouse = demo::plugBluetooth(*world, hid::SimulatedHIDPPDevice::make(spec));
        lists.clear();
        makeHub();
        startAndScan();
        ASSERT_EQ(lists.size(), 1u) << c.what;
        EXPECT_EQ(lists[0][0].name, c.expected) << c.what;
        std::vector<std::uint8_t> offsets;
        // Index 3 is the name feature and 0x17 its function 1. Both are checked because the ping
        // uses 0x17 too, on index 0.
        for (const auto& r : sent(mouse.hidppInterface()))
            if (r[2] == 3 && r[3] == 0x17) offsets.push_back(r[4]);
        EXPECT_EQ(offsets, c.offsets) << c.what;
        hub.reset();
    }
}

// A failure costs just the part that was asked for. Without a ping answer there is no device; a
// failed name gives the default name; a failed control count gives an empty control list.
TEST_F(HubTest, FailedRequestsLeaveDefaultsOrShorterListsAndAreNotRetried) {
    struct Case {
        const char* what;
        std::vector<HIDPPFault> faults;
        std::optional<std::string> name; // none: no device at all
        std::vector<std::uint16_t> controls;
    };
    const std::vector<std::uint16_t> all{0x50, 0x51, 0x52, 0x53, 0x56, 0xC3, 0xC4, 0xD7};
    // A fault names a feature ID and a function, and an optional third number limits how often it
    // applies. In the case without a name feature the limit of 1 matters: the lookup of 0x0005
    // gets index 0, meaning absent, while the later lookup of 0x1B04 still works.
    const Case cases[] = {
        {"no ping reply", {HIDPPFault::noReply({0x0000, 1})}, std::nullopt, {}},
        {"a 1.0 error to the ping", {HIDPPFault::error10({0x0000, 1}, 0x01)}, std::nullopt, {}},
        {"no name feature",
         {HIDPPFault::replace({0x0000, 0, 1}, L({0x11, 0xFF, 0x00, 0x07, 0x00}))},
         "Logitech device",
         all},
        {"the name length fails", {HIDPPFault::error20({0x0005, 0}, 0x05)}, "Logitech device", all},
        {"a name piece fails", {HIDPPFault::noReply({0x0005, 1})}, "Logitech device", all},
        {"the control count fails", {HIDPPFault::error20({0x1B04, 0}, 0x04)}, "MX Master 3S", {}},
        {"a control whose info says 0",
         {HIDPPFault::replace({0x1B04, 1, 1}, L({0x11, 0xFF, 7, 0x17, 0, 0, 0, 0x38, 0x31}))},
         "MX Master 3S",
         {0x51, 0x52, 0x53, 0x56, 0xC3, 0xC4, 0xD7}},
    };
    for (const auto& c : cases) {
        world = hid::SimulatedHIDService::make();
        auto device = hid::SimulatedHIDPPDevice::make(demo::mouseSpec());
        // Faults go in before the device is plugged, so they are in place for the first probe.
        for (const auto& f : c.faults) device->addFault(f);
        demo::plugBluetooth(*world, device);
        lists.clear();
        makeHub();
        startAndScan();
        if (!c.name) {
            // An empty result equals what the hub began with, so the callback is not called at
            // all.
            EXPECT_TRUE(lists.empty()) << c.what;
            hub.reset();
            continue;
        }
        ASSERT_EQ(lists.size(), 1u) << c.what;
        EXPECT_EQ(lists[0][0].name, *c.name) << c.what;
        std::vector<std::uint16_t> cids;
        for (const auto& control : lists[0][0].controls) cids.push_back(control.cid);
        EXPECT_EQ(cids, c.controls) << c.what;
        hub.reset();
    }

    // One failed info request: the control is left out, the rest stay in order.
    world = hid::SimulatedHIDService::make();
    auto device = hid::SimulatedHIDPPDevice::make(demo::mouseSpec());
    device->addFault(HIDPPFault::error20({0x1B04, 1, 1}, 0x02));
    auto plugged = demo::plugBluetooth(*world, device);
    lists.clear();
    makeHub();
    startAndScan();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][0].controls.size(), 7u);
    // The index is the position in the device's own table, not in this vector. With the first
    // entry left out, the vector starts with index 1.
    EXPECT_EQ(lists[0][0].controls[0].index, 1);

    // A refused divert is not asked again; the hub counts it as diverted and releases it later.
    device->addFault(HIDPPFault::error20({0x1B04, 3, 1}, 0x08));
    world->clearSentReports(plugged.hidppInterface());
    hub->setDiverted({0x00C4});
    rt.advance(6s);
    EXPECT_FALSE(device->isDiverted(0x00C4));
    // The 6 seconds include one scan, which sends its ping but does not repeat the refused divert.
    EXPECT_EQ(sent(plugged.hidppInterface()), (std::vector<Bytes>{S({0x10, 0xFF, 7, 0x37, 0x00, 0xC4, 0x03}),
                                                                  S({0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A})}));
    hub->setDiverted({});
    rt.advance(1s);
    EXPECT_EQ(sent(plugged.hidppInterface()).back(), S({0x10, 0xFF, 7, 0x37, 0x00, 0xC4, 0x02}));
}

// With no answer to the control count the hub knows no control it may divert, so the wanted set
// leads to no request, neither diverts nor the releases that end a probe.
TEST_F(HubTest, WithoutAControlCountADeviceIsNeverDiverted) {
    world = hid::SimulatedHIDService::make();
    auto device = hid::SimulatedHIDPPDevice::make(demo::mouseSpec());
    device->addFault(HIDPPFault::noReply({0x1B04, 0}));
    auto plugged = demo::plugBluetooth(*world, device);
    makeHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    for (const auto& r : sent(plugged.hidppInterface())) EXPECT_NE(r[3], 0x37) << "no set-reporting request";
    // Feature index 0 belongs to the root feature. A device without usable controls must not have
    // such a report taken for a button notification.
    world->sendInput(plugged.hidppInterface(), L({0x11, 0xFF, 0x00, 0x00, 0x00, 0xC4})); // a root event
    rt.runUntilIdle();
    EXPECT_TRUE(buttons.empty());
}

TEST_F(HubTest, TheFirstVersionOfTheFeatureIsUsedWhenTheFourthIsMissing) {
    auto spec = demo::mouseSpec();
    for (auto& f : spec.features)
        if (f.id == 0x1B04) f.id = 0x1B00;
    auto device = hid::SimulatedHIDPPDevice::make(spec);
    auto plugged = demo::plugBluetooth(*world, device);
    makeHub();
    hub->setDiverted({0x00C3});
    startAndScan();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][0].controls.size(), 8u);
    EXPECT_TRUE(device->isDiverted(0x00C3));
    auto requests = sent(plugged.hidppInterface());
    // Counting from 0: ping, name lookup, name length, one name piece, lookup of 0x1B04, and then
    // this fallback lookup of 0x1B00.
    EXPECT_EQ(requests[5], S({0x10, 0xFF, 0x00, 0x07, 0x1B, 0x00})); // asked after 0x1B04 came back absent
}

TEST_F(HubTest, StoppingInTheMiddleOfAScanEndsItForGood) {
    deskAndHub();
    hub->setDiverted({0x00E0, 0x00C4});
    hub->start();
    // The scan began at 100 ms and takes the receiver before the mouse, so 30 ms later it is still
    // busy with the keyboard.
    rt.advance(130ms); // inside the keyboard's probe
    ASSERT_FALSE(sent(receiverIface()).empty());
    hub->stop();
    rt.advance(2s);
    auto receiverCount = sent(receiverIface()).size();
    auto mouseCount = sent(mouseIface()).size();
    // Long enough for several scans, so a leftover timer or a resumed probe would change the
    // counts.
    rt.advance(20s);
    EXPECT_EQ(sent(receiverIface()).size(), receiverCount);
    EXPECT_EQ(sent(mouseIface()).size(), mouseCount);
    EXPECT_EQ(mouseCount, 0u); // the scan never got to it
    // A scan that was cut short reports no list, not even for the devices it had reached.
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(world->openCount(receiverIface()), 0);
    EXPECT_TRUE(desk.keyboard->divertedControls().empty());

    // Stopped during a later scan, after diverting: everything is released once.
    lists.clear();
    hub->start();
    rt.advance(1s);
    ASSERT_TRUE(desk.mouse.device->isDiverted(0x00C4));
    // That is 5.11 s after the restart, just after its second scan began at about 5.1 s.
    rt.advance(4s + 110ms); // the second scan is running
    clearSent();
    hub->stop();
    rt.advance(5s);
    EXPECT_EQ(sent(mouseIface()).back(), S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x02}));
    EXPECT_TRUE(desk.mouse.device->divertedControls().empty());
    EXPECT_TRUE(desk.keyboard->divertedControls().empty());
    EXPECT_EQ(lists.size(), 1u);
}

TEST_F(HubTest, ARestartWaitsForTheStopWorkThatIsStillGoingOn) {
    deskAndHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    // Added once the control is diverted, so the next call of function 3, the release sent by
    // stop, is the one that is slow.
    desk.mouse.device->addFault(HIDPPFault::delayed({0x1B04, 3, 1}, 700ms)); // a slow release
    clearSent();

    hub->stop();
    rt.advance(10ms);
    // The start is accepted at once but has to wait its turn. If both ran together, the old work
    // could release controls and close the interface under the new run.
    hub->start(); // before the old stop work is done
    rt.advance(3s);

    auto requests = sent(mouseIface());
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0], S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x02})); // the old release first
    EXPECT_EQ(requests[1], S({0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A}));        // then the new probe
    EXPECT_EQ(requests.back(), S({0x10, 0xFF, mouseReprog, 0x37, 0x00, 0xC4, 0x03}));
    EXPECT_TRUE(desk.mouse.device->isDiverted(0x00C4));
    EXPECT_EQ(world->openCount(mouseIface()), 1);
    // The keys are the same as before, yet a second list arrives: the comparison with the last
    // list starts afresh with each start.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 2u);
}

// Calls pile up faster than their work can finish. Each stop must still report once, three from
// the loop and one after it, and the last call decides the final state: released and closed.
TEST_F(HubTest, QuickRestartsAllFinishTheirStopWork) {
    deskAndHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    int stopped = 0;
    for (int i = 0; i < 3; ++i) {
        hub->stop([&] { ++stopped; });
        hub->start();
    }
    hub->stop([&] { ++stopped; });
    rt.advance(10s);
    EXPECT_EQ(stopped, 4);
    EXPECT_FALSE(desk.mouse.device->isDiverted(0x00C4));
    EXPECT_EQ(world->openCount(mouseIface()), 0);
    EXPECT_EQ(rt.pendingCount(), 0u);
}

TEST_F(HubTest, TheDeviceListIsSentOnlyWhenItsKeysChange) {
    deskAndHub();
    startAndScan();
    ASSERT_EQ(lists.size(), 1u);
    // The mouse misses a ping and is probed again, now naming itself differently: same key, no list.
    desk.mouse.device->addFault(HIDPPFault::noReply({0x0000, 1, 1}));
    desk.mouse.device->addFault(
        HIDPPFault::replace({0x0005, 1, 1}, L({0x11, 0xFF, 0x03, 0x17, 'R', 'e', 'n', 'a', 'm', 'e', 'd'})));
    rt.advance(5s);
    EXPECT_EQ(lists.size(), 1u);
    // One probe of this mouse takes 20 requests: 6 up to the control count, 8 for the controls and
    // 6 releases. Two probes and the missed ping make 41.
    EXPECT_GT(desk.mouse.device->requestCount(), 40u); // it was probed twice
}

// Both keyboards sit in slot 1 behind the same product ID, so both get the key 50504:1. The list
// holds one entry per key, and the keyboard behind the receiver plugged second provides it.
TEST_F(HubTest, TwoInterfacesWithTheSameProductIDShareKeysAndTheLaterWins) {
    auto first = hid::demo::keyboardSpec();
    first.name = "First Keys";
    auto second = hid::demo::keyboardSpec();
    second.name = "Second Keys";
    demo::plugReceiver(*world, {hid::SimulatedHIDPPDevice::make(first)}, 0x14100000);
    demo::plugReceiver(*world, {hid::SimulatedHIDPPDevice::make(second)}, 0x14200000);
    makeHub();
    startAndScan();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].id, keyboardKey);
    EXPECT_EQ(lists[0][0].name, "Second Keys");
}

TEST_F(HubTest, APressDuringAScanIsNotLostWhenTheScanEnds) {
    deskAndHub();
    hub->setDiverted({0x00E0});
    startAndScan();
    // The second scan starts at 5.1 s; the keyboard answers its ping at 5.104 s, then the scan
    // pings the empty slots and the mouse until about 5.118 s.
    rt.advance(4s + 106ms);
    // At about 5.106 s the keyboard has already answered its ping but the scan is still running. A
    // scan that wrote back the state it had read earlier would lose this press, and the release
    // would then have nothing to match.
    desk.keyboard->press(0x00E0);
    rt.advance(500ms); // the scan is over; the key is still held
    EXPECT_EQ(buttons, (std::vector<Button>{{keyboardKey, 0xE0, true}}));
    desk.keyboard->release(0x00E0);
    rt.advance(10ms);
    EXPECT_EQ(buttons, (std::vector<Button>{{keyboardKey, 0xE0, true}, {keyboardKey, 0xE0, false}}));
}

// No answer at all has to end in a timeout for each slot, one after the other, and must neither
// stop the scan nor cause repeats.
TEST_F(HubTest, SilentDevicesCostTheirTimeoutsInVirtualTime) {
    auto specs = demo::receiverInterfaces();
    struct Silent : hid::ReportResponder {
        void outputReport(hid::ReportType, std::uint32_t, std::span<const std::uint8_t>) override {}
    };
    auto id = world->plug(specs.back(), std::make_shared<Silent>());
    makeHub();
    hub->start();
    // The pings go out at 100, 350, 600, 850, 1100 and 1350 ms, so 1351 ms is just enough for the
    // sixth.
    rt.advance(100ms + 5 * 250ms + 1ms);
    EXPECT_EQ(sent(id).size(), 6u); // six pings, 0.25 s apart
    rt.advance(1s);
    EXPECT_EQ(sent(id).size(), 6u);
    EXPECT_TRUE(lists.empty());
}

TEST_F(HubTest, HostileReportsAndDevicesDoNoHarm) {
    deskAndHub();
    hub->setDiverted({0x00C3, 0x00C4, 0x00E0});
    startAndScan();

    // The fixed seed makes each run produce the same reports, so a failure can be repeated.
    std::mt19937 random(7);
    const std::uint8_t firsts[] = {0x10, 0x11, 0x12, 0x00, 0x20};
    const std::uint8_t thirds[] = {mouseReprog, keyboardReprog, 0x41, 0xFF, 0x8F, 0x00};
    for (int i = 0; i < 3000; ++i) {
        // Sizes run from 0 to 79, so empty, cut-off and overlong reports all occur.
        Bytes report(random() % 80);
        for (auto& b : report) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 3);
        // Two thirds of the reports with at least 4 bytes get a plausible header, so that they
        // pass the first checks and reach the code that reads the payload. The size test also
        // guards the writes to bytes 0 to 3.
        if (report.size() > 3 && i % 3 != 0) {
            report[0] = firsts[random() % 5];
            report[1] = random() % 2 ? 0xFF : 0x01;
            report[2] = thirds[random() % 6];
            report[3] = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0x00;
        }
        // The delays stay below 12 s, so the 13 s that follow deliver the whole batch.
        world->sendInput(i % 2 ? mouseIface() : receiverIface(), report, std::chrono::milliseconds(random() % 12000));
    }
    rt.advance(13s); // two scans run among them
    EXPECT_TRUE(hub->isRunning());

    // The hub still works, and every press it reported is released by the time it stops.
    auto before = buttons.size();
    // The search starts at the old size because the noise may already have produced the same
    // event.
    desk.mouse.device->press(0x00C4);
    rt.advance(10ms);
    EXPECT_NE(
        std::find(buttons.begin() + static_cast<std::ptrdiff_t>(before), buttons.end(), Button{mouseKey, 0xC4, true}),
        buttons.end());
    hub->stop();
    rt.advance(5s);
    std::map<std::pair<std::string, std::uint16_t>, int> balance;
    // A press adds 1 and a release takes 1 away, so after the stop each control must be at zero:
    // no press without its release and no release without a press.
    for (const auto& b : buttons) balance[{b.device, b.cid}] += b.down ? 1 : -1;
    for (const auto& [key, n] : balance) EXPECT_EQ(n, 0) << key.first << " " << key.second;

    // A device with the longest name and control table it can describe, filled with noise.
    world = hid::SimulatedHIDService::make();
    hid::HIDPPDeviceSpec noisy = demo::mouseSpec();
    noisy.name.clear();
    // The values run from 1 to 255. A zero would end the name early and spoil the test of the
    // greatest length.
    for (int i = 0; i < 255; ++i) noisy.name += static_cast<char>(1 + random() % 255);
    noisy.controls.clear();
    for (int i = 0; i < 255; ++i)
        noisy.controls.push_back({static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                                  static_cast<std::uint8_t>(random())});
    demo::plugBluetooth(*world, hid::SimulatedHIDPPDevice::make(noisy));
    lists.clear();
    makeHub();
    hub->start();
    rt.advance(10s);
    ASSERT_EQ(lists.size(), 1u);
    const auto& name = lists[0][0].name;
    std::size_t offset = 0, characters = 0;
    // Walks the reported name one code point at a time; the loop ends because each call moves the
    // offset forward.
    while (offset < name.size()) {
        support::unicode::nextCodePoint(name, offset);
        ++characters;
    }
    EXPECT_GT(characters, 0u);
    EXPECT_LE(lists[0][0].controls.size(), 255u);
    // Random tables may contain the ID 0, which the hub leaves out, so the list can be shorter
    // than 255 but not longer.
    for (const auto& c : lists[0][0].controls) EXPECT_NE(c.cid, 0);
}

TEST(LogiGear, DevicesAreListedByTheirTrimmedNames) {
    // Besides spaces and tabs, the cases use U+2003 and U+00A0 written as UTF-8 bytes. The literal
    // is split before Ergo because E is a hex digit and would otherwise be read as part of the
    // escape.
    std::vector<LogiDevice> devices{{"45108:255", "  MX Master 3S\t", "4.5", {}},
                                    {"50504:1", "MX Keys S", "4.5", {}},
                                    {"50504:2",
                                     "\xE2\x80\x83"
                                     "Ergo\xC2\xA0",
                                     "4.5",
                                     {}},
                                    {"50504:3", "   ", "4.5", {}}};
    // The order of the devices is kept, and a name made of spaces alone becomes empty but still
    // gets its entry, so no device vanishes from the listing.
    EXPECT_EQ(LogiGear::listing(devices), (std::vector<LogiGear>{{"MX Master 3S", "MX Master 3S", "45108:255"},
                                                                 {"MX Keys S", "MX Keys S", "50504:1"},
                                                                 {"Ergo", "Ergo", "50504:2"},
                                                                 {"", "", "50504:3"}}));
}

// Quitting right after switching remapping off: the second stop is done only when the first
// one's release work is, so nothing is left diverted when it reports.
TEST_F(HubTest, ALaterStopWaitsForTheEarlierStopsReleaseWork) {
    deskAndHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    desk.mouse.device->addFault(HIDPPFault::delayed({0x1B04, 3, 1}, 700ms)); // a slow release

    bool first = false, second = false;
    hub->stop([&] { first = true; });
    rt.advance(10ms);
    hub->stop([&] { second = true; });
    rt.advance(10ms);
    // Just 20 ms have passed and the release takes 700 ms, so neither callback may have run yet.
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    rt.advance(2s);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(desk.mouse.device->isDiverted(0x00C4));
    // Once that work is done a further stop reports at once (on the hub's queue).
    bool third = false;
    hub->stop([&] { third = true; });
    rt.runUntilIdle();
    EXPECT_TRUE(third);
}

// The owner's callbacks never run after the hub is destroyed, though its stop work still
// releases the diverted controls.
TEST_F(HubTest, NoCallbackRunsAfterTheHubIsDestroyed) {
    deskAndHub();
    hub->setDiverted({0x00C4});
    startAndScan();
    desk.mouse.device->press(0x00C4);
    rt.advance(10ms);
    ASSERT_EQ(buttons, (std::vector<Button>{{mouseKey, 0xC4, true}}));
    const auto listsBefore = lists.size();
    // Destroyed while 0xC4 is held. A normal stop would report its release, but here the count of
    // button events must stay at 1.
    hub.reset();
    rt.advance(10s);
    EXPECT_EQ(buttons.size(), 1u);
    EXPECT_EQ(lists.size(), listsBefore);
    EXPECT_FALSE(desk.mouse.device->isDiverted(0x00C4));
    EXPECT_EQ(world->openCount(mouseIface()), 0);
}
