/*
 * Plays a raw HID++ client against simulated devices and compares the bytes that come back. A
 * request goes out through the opened interface, the device or receiver schedules its answer, and
 * the input callback collects it while the test clock is advanced. Device state such as diverted
 * controls lasts from one request to the next, so the order of rows and calls matters. The later
 * tests cover a receiver speaking for its slots, notifications for diverted buttons, injected
 * faults and the prepared demo desk.
 */
#include "Platform/HID/LogitechDemo.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

using namespace platform::hid;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A long report: the given bytes, zero-padded to 20.
Bytes L(std::initializer_list<std::uint8_t> b) {
    Bytes r(b);
    r.resize(20, 0);
    return r;
}

// Makes mismatches readable in test output. The cast to int matters, because a uint8_t would be
// streamed as a character; values below 16 get a leading zero, so 0x07 prints as "07 ".
std::string hex(const Bytes& b) {
    std::ostringstream s;
    for (auto x : b) s << std::hex << std::uppercase << (x < 16 ? "0" : "") << int(x) << ' ';
    return s.str();
}

// A raw client of one HID++ interface.
struct Wire {
    runtime::TestRuntime& rt;
    std::shared_ptr<runtime::Executor> queue;
    std::shared_ptr<HIDDevice> device;
    std::array<std::uint8_t, 64> buffer{};
    std::vector<Bytes> got;
    int removals = 0;

    // The ID must belong to an interface that is plugged in: device stays null when nothing
    // matches, and open is called on it straight away. Scheduling comes last, once both callbacks
    // are in place, so no report can arrive before there is something to take it.
    Wire(runtime::TestRuntime& r, SimulatedHIDService& hid, std::uint64_t id)
        : rt(r), queue(r.makeSerialQueue("test.wire")) {
        for (auto& d : hid.copyDevices({}))
            if (d->registryEntryID() == id) device = d;
        EXPECT_EQ(device->open(), kIOReturnSuccess);
        // The callbacks capture this and the device is given a view of buffer, so a Wire has to
        // stay at one address while it is registered; moving or copying it would leave both
        // pointing at the old object.
        device->registerInputReportCallback(
            buffer, [this](IOReturn, ReportType, std::uint32_t, std::span<const std::uint8_t> r) {
                // The span is a view of bytes owned elsewhere, so the report is copied before the
                // callback returns.
                got.emplace_back(r.begin(), r.end());
            });
        device->registerRemovalCallback([this](IOReturn) { ++removals; });
        device->scheduleWithExecutor(queue);
    }

    // Sends a request and returns what arrived within 50 ms.
    std::vector<Bytes> ask(const Bytes& request) {
        // Drops earlier replies and notifications so that the result belongs to this request. The
        // first byte doubles as the report ID, so the request must not be empty.
        got.clear();
        EXPECT_EQ(device->setReport(ReportType::output, request[0], request), kIOReturnSuccess);
        // Replies arrive as work on the serial queue, so nothing is collected until the clock
        // moves. An answer due after 50 ms is missing from the result but still lands in got
        // later.
        rt.advance(std::chrono::milliseconds(50));
        return got;
    }
};

struct Row {
    const char* what;
    Bytes request;
    std::vector<Bytes> replies;
};

// Rows run in order against one device, so a row may depend on what an earlier one changed, as the
// reads before and after a diversion do. The ASSERT leaves only this helper when the counts
// differ; the calling test carries on.
void runTable(Wire& wire, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        auto replies = wire.ask(row.request);
        ASSERT_EQ(replies.size(), row.replies.size()) << row.what;
        for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(hex(replies[i]), hex(row.replies[i])) << row.what;
    }
}

} // namespace

// Feature table of the demo mouse: 1 IFeatureSet, 2 0x0003, 3 DeviceName, 4 0x1D4B, 5 0x0020,
// 6 0x1000, 7 ReprogControlsV4, 8 0x1E00, 9 0x2201, ..., 15 0x1802.
TEST(SimulatedHIDPPDevice, TheMouseOnBluetoothAnswersEveryMessageKindByteForByte) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto mouse = demo::plugBluetooth(*hid, SimulatedHIDPPDevice::make(demo::mouseSpec()));
    Wire wire(rt, *hid, mouse.hidppInterface());

    // Requests hold the report ID, device index, feature index, then function and software ID
    // sharing a byte: 0x17 is function 1 from software 7. Successful replies repeat those four
    // bytes before their payload. An error puts 0xFF in the feature position, then the index and
    // function byte that failed, then a code. The name is 12 characters (0x0C), so a read from
    // offset 9 returns its last three. The final three rows expect silence: a foreign device
    // index, six bytes instead of seven, and a long ID on a seven-byte report.
    runTable(
        wire,
        {
            {"ping", {0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A}, {L({0x11, 0xFF, 0x00, 0x17, 0x04, 0x05, 0x5A})}},
            {"feature lookup 0x1B04",
             {0x10, 0xFF, 0x00, 0x07, 0x1B, 0x04, 0x00},
             {L({0x11, 0xFF, 0x00, 0x07, 0x07, 0x00, 0x05})}},
            {"feature lookup 0x0005", {0x10, 0xFF, 0x00, 0x07, 0x00, 0x05, 0x00}, {L({0x11, 0xFF, 0x00, 0x07, 0x03})}},
            {"feature lookup, hidden",
             {0x10, 0xFF, 0x00, 0x07, 0x1E, 0x00, 0x00},
             {L({0x11, 0xFF, 0x00, 0x07, 0x08, 0x40})}},
            {"feature lookup, absent",
             {0x10, 0xFF, 0x00, 0x07, 0x41, 0x00, 0x00},
             {L({0x11, 0xFF, 0x00, 0x07, 0x00, 0x00, 0x00})}},
            {"feature count", {0x10, 0xFF, 0x01, 0x07, 0x00, 0x00, 0x00}, {L({0x11, 0xFF, 0x01, 0x07, 0x0F})}},
            {"feature ID at 7",
             {0x10, 0xFF, 0x01, 0x17, 0x07, 0x00, 0x00},
             {L({0x11, 0xFF, 0x01, 0x17, 0x1B, 0x04, 0x00, 0x05})}},
            {"feature ID beyond",
             {0x10, 0xFF, 0x01, 0x17, 0x10, 0x00, 0x00},
             {L({0x11, 0xFF, 0xFF, 0x01, 0x17, 0x03})}},
            {"name length", {0x10, 0xFF, 0x03, 0x07, 0x00, 0x00, 0x00}, {L({0x11, 0xFF, 0x03, 0x07, 0x0C})}},
            {"name piece 0",
             {0x10, 0xFF, 0x03, 0x17, 0x00, 0x00, 0x00},
             {L({0x11, 0xFF, 0x03, 0x17, 'M', 'X', ' ', 'M', 'a', 's', 't', 'e', 'r', ' ', '3', 'S'})}},
            {"name piece 9", {0x10, 0xFF, 0x03, 0x17, 0x09, 0x00, 0x00}, {L({0x11, 0xFF, 0x03, 0x17, ' ', '3', 'S'})}},
            {"device type", {0x10, 0xFF, 0x03, 0x27, 0x00, 0x00, 0x00}, {L({0x11, 0xFF, 0x03, 0x27, 0x03})}},
            {"control count", {0x10, 0xFF, 0x07, 0x07, 0x00, 0x00, 0x00}, {L({0x11, 0xFF, 0x07, 0x07, 0x08})}},
            {"control info 0",
             {0x10, 0xFF, 0x07, 0x17, 0x00, 0x00, 0x00},
             {L({0x11, 0xFF, 0x07, 0x17, 0x00, 0x50, 0x00, 0x38, 0x01, 0x00, 0x01})}},
            {"control info 6",
             {0x10, 0xFF, 0x07, 0x17, 0x06, 0x00, 0x00},
             {L({0x11, 0xFF, 0x07, 0x17, 0x00, 0xC4, 0x00, 0x9D, 0x31, 0x00, 0x03, 0x03})}},
            {"control info beyond",
             {0x10, 0xFF, 0x07, 0x17, 0x08, 0x00, 0x00},
             {L({0x11, 0xFF, 0xFF, 0x07, 0x17, 0x02})}},
            {"get reporting, plain",
             {0x10, 0xFF, 0x07, 0x27, 0x00, 0xC4, 0x00},
             {L({0x11, 0xFF, 0x07, 0x27, 0x00, 0xC4, 0x00, 0x00, 0xC4})}},
            {"divert", {0x10, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x03}, {L({0x11, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x03})}},
            {"get reporting, diverted",
             {0x10, 0xFF, 0x07, 0x27, 0x00, 0xC4, 0x00},
             {L({0x11, 0xFF, 0x07, 0x27, 0x00, 0xC4, 0x01, 0x00, 0xC4})}},
            {"release", {0x10, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x02}, {L({0x11, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x02})}},
            {"divert a fixed button",
             {0x10, 0xFF, 0x07, 0x37, 0x00, 0x50, 0x03},
             {L({0x11, 0xFF, 0xFF, 0x07, 0x37, 0x02})}},
            {"unknown control", {0x10, 0xFF, 0x07, 0x37, 0x12, 0x34, 0x03}, {L({0x11, 0xFF, 0xFF, 0x07, 0x37, 0x02})}},
            {"long request",
             L({0x11, 0xFF, 0x07, 0x37, 0x00, 0x53, 0x03, 0x00, 0x00}),
             {L({0x11, 0xFF, 0x07, 0x37, 0x00, 0x53, 0x03, 0x00, 0x00})}},
            {"feature index beyond the table",
             {0x10, 0xFF, 0x20, 0x07, 0x00, 0x00, 0x00},
             {L({0x11, 0xFF, 0xFF, 0x20, 0x07, 0x06})}},
            {"function the feature lacks",
             {0x10, 0xFF, 0x03, 0xF7, 0x00, 0x00, 0x00},
             {L({0x11, 0xFF, 0xFF, 0x03, 0xF7, 0x07})}},
            {"function of a feature it only lists",
             {0x10, 0xFF, 0x09, 0x07, 0x00, 0x00, 0x00},
             {L({0x11, 0xFF, 0xFF, 0x09, 0x07, 0x07})}},
            {"another software ID is echoed",
             {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x33},
             {L({0x11, 0xFF, 0x00, 0x1A, 0x04, 0x05, 0x33})}},
            {"another device index", {0x10, 0x01, 0x00, 0x17, 0x00, 0x00, 0x5A}, {}},
            {"a report of the wrong length", {0x10, 0xFF, 0x00, 0x17, 0x00, 0x00}, {}},
            {"a long ID on a short report", {0x11, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A}, {}},
        });
    // Control 0x00C4 was diverted with 0x03 and given back with 0x02, and 0x0050 refused
    // diversion. Only the long request for 0x0053 has a lasting effect.
    EXPECT_EQ(mouse.device->divertedControls(), (std::set<std::uint16_t>{0x0053}));
}

TEST(SimulatedHIDPPDevice, TheReceiverAnswersForItsSlots) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto spec = demo::keyboardSpec();
    // Asks for short replies where the payload fits. Seven bytes less the four-byte header leave
    // three, so the name read returns 'M', 'X' and a space, while control info needs more room and
    // still comes as a long report.
    spec.longReplies = false;
    auto keyboard = SimulatedHIDPPDevice::make(spec);
    auto receiver = demo::plugReceiver(*hid, {keyboard});
    Wire wire(rt, *hid, receiver.hidppInterface());

    // Two error layouts meet here. A fault found by the keyboard carries 0xFF in the third byte,
    // while an answer the receiver makes itself carries 0x8F. An empty slot gives code 0x08, and
    // the receiver's own index and slot 0 give 0x01.
    runTable(
        wire,
        {
            {"ping slot 1", {0x10, 0x01, 0x00, 0x17, 0x00, 0x00, 0x5A}, {{0x10, 0x01, 0x00, 0x17, 0x04, 0x05, 0x5A}}},
            {"name piece in a short reply",
             {0x10, 0x01, 0x03, 0x17, 0x00, 0x00, 0x00},
             {{0x10, 0x01, 0x03, 0x17, 'M', 'X', ' '}}},
            {"control info needs a long reply",
             {0x10, 0x01, 0x09, 0x17, 0x00, 0x00, 0x00},
             {L({0x11, 0x01, 0x09, 0x17, 0x00, 0xC7, 0x00, 0xC7, 0x32, 0x01})}},
            {"error in a short report",
             {0x10, 0x01, 0x09, 0x17, 0x40, 0x00, 0x00},
             {{0x10, 0x01, 0xFF, 0x09, 0x17, 0x02, 0x00}}},
            {"empty slot", {0x10, 0x02, 0x00, 0x17, 0x00, 0x00, 0x5A}, {{0x10, 0x02, 0x8F, 0x00, 0x17, 0x08, 0x00}}},
            {"the receiver itself",
             {0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A},
             {{0x10, 0xFF, 0x8F, 0x00, 0x17, 0x01, 0x00}}},
            {"slot 0", {0x10, 0x00, 0x81, 0x02, 0x00, 0x00, 0x00}, {{0x10, 0x00, 0x8F, 0x81, 0x02, 0x01, 0x00}}},
        });

    // Sets up state to lose: the keyboard is diverted before it is switched off, so the last check
    // of this test can tell that reconnecting reset it.
    runTable(wire,
             {{"divert", {0x10, 0x01, 0x09, 0x37, 0x00, 0xE0, 0x03}, {{0x10, 0x01, 0x09, 0x37, 0x00, 0xE0, 0x03}}}});
    EXPECT_TRUE(keyboard->isDiverted(0x00E0));

    // Switched off: the receiver says the link is gone (bit 6 of the device info), then answers
    // for it. Back on: it announces itself and has lost its diversion.
    wire.got.clear();
    receiver.link->setConnected(1, false);
    rt.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(wire.got.size(), 1u);
    EXPECT_EQ(hex(wire.got[0]), hex({0x10, 0x01, 0x41, 0x10, 0x41, 0x78, 0xB3}));
    // A known but unreachable device gives code 0x09, where an empty slot gave 0x08, so a client
    // can tell the two apart.
    runTable(
        wire,
        {{"switched off", {0x10, 0x01, 0x00, 0x17, 0x00, 0x00, 0x5A}, {{0x10, 0x01, 0x8F, 0x00, 0x17, 0x09, 0x00}}}});
    // Removes the error reply just collected, leaving room for the reconnect notice alone.
    wire.got.clear();
    receiver.link->setConnected(1, true);
    rt.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(wire.got.size(), 1u);
    // The fifth byte is now 0x01, against 0x41 at switch-off: the difference is 0x40, which is bit
    // 6.
    EXPECT_EQ(hex(wire.got[0]), hex({0x10, 0x01, 0x41, 0x10, 0x01, 0x78, 0xB3}));
    EXPECT_FALSE(keyboard->isDiverted(0x00E0));
}

TEST(SimulatedHIDPPDevice, DivertedControlsSendNotificationsOthersActNatively) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto mouse = demo::plugBluetooth(*hid, SimulatedHIDPPDevice::make(demo::mouseSpec()));
    Wire wire(rt, *hid, mouse.hidppInterface());
    // The first request diverts 0x00C4 and the second 0x00C3, so the presses below mix diverted
    // controls with one that is not.
    wire.ask({0x10, 0xFF, 0x07, 0x37, 0x00, 0xC4, 0x03});
    wire.ask({0x10, 0xFF, 0x07, 0x37, 0x00, 0xC3, 0x03});
    wire.got.clear();

    auto& m = *mouse.device;
    // A notification lists the diverted controls held at that moment, not the one that changed.
    // The six actions give four reports: C4; C4 and C3; C3; then none. Pressing and releasing the
    // back button adds no report and shows up as native events instead.
    m.press(demo::smartShiftButton);
    m.press(demo::gestureButton);
    m.press(demo::backButton); // not diverted
    m.release(demo::smartShiftButton);
    m.release(demo::backButton);
    m.release(demo::gestureButton);
    rt.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(wire.got.size(), 4u);
    // The fourth byte is 0x00, so the software ID is 0 here, where replies to this client's
    // requests carry 7. That is how a notification is told from a reply.
    EXPECT_EQ(hex(wire.got[0]), hex(L({0x11, 0xFF, 0x07, 0x00, 0x00, 0xC4})));
    EXPECT_EQ(hex(wire.got[1]), hex(L({0x11, 0xFF, 0x07, 0x00, 0x00, 0xC4, 0x00, 0xC3})));
    EXPECT_EQ(hex(wire.got[2]), hex(L({0x11, 0xFF, 0x07, 0x00, 0x00, 0xC3})));
    EXPECT_EQ(hex(wire.got[3]), hex(L({0x11, 0xFF, 0x07, 0x00})));
    EXPECT_EQ(m.nativeEvents(),
              (std::vector<SimulatedHIDPPDevice::NativeEvent>{{demo::backButton, true}, {demo::backButton, false}}));
}

TEST(SimulatedHIDPPDevice, FaultsHitTheirFeatureAndFunctionAsOftenAsAsked) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto mouse = demo::plugBluetooth(*hid, SimulatedHIDPPDevice::make(demo::mouseSpec()));
    Wire wire(rt, *hid, mouse.hidppInterface());
    auto& m = *mouse.device;
    const Bytes ping{0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A};
    const Bytes lookup{0x10, 0xFF, 0x00, 0x07, 0x1B, 0x04, 0x00};
    const Bytes nameLength{0x10, 0xFF, 0x03, 0x07, 0x00, 0x00, 0x00};

    // The selector holds a feature ID, a function and a number of uses. Ping is function 1 of
    // feature 0x0000, as the high half of 0x17 shows.
    m.addFault(HIDPPFault::noReply({0x0000, 1, 1}));
    EXPECT_TRUE(wire.ask(ping).empty());
    EXPECT_EQ(wire.ask(ping).size(), 1u); // only once
    EXPECT_EQ(wire.ask(lookup).size(), 1u);

    // Faults go by feature ID, not by table index: 0x0005 is the feature the request addresses as
    // index 3. Leaving the function empty matches whichever one is called.
    m.addFault(HIDPPFault::error20({0x0005, std::nullopt, 1}, 0x08));
    runTable(wire, {{"busy", nameLength, {L({0x11, 0xFF, 0xFF, 0x03, 0x07, 0x08})}}});
    // The same request now fails in the older layout, a seven-byte report with 0x8F, even though
    // the device itself answers in the newer one.
    m.addFault(HIDPPFault::error10({0x0005, 0, 1}, 0x07));
    runTable(wire, {{"1.0 busy", nameLength, {{0x10, 0xFF, 0x8F, 0x03, 0x07, 0x07, 0x00}}}});
    // With feature and function both empty, the next request is hit whatever it asks. The 20-byte
    // ping reply is cut to its first 5 bytes, ending after 0x04.
    m.addFault(HIDPPFault::truncate({std::nullopt, std::nullopt, 1}, 5));
    runTable(wire, {{"cut short", ping, {{0x11, 0xFF, 0x00, 0x17, 0x04}}}});
    // The substitute bytes reach the client as they are, with neither the header nor the length of
    // a HID++ report, which lets a test check how a parser copes.
    m.addFault(HIDPPFault::replace({0x0000, 1, 1}, {0x20, 0x01}));
    runTable(wire, {{"other bytes", ping, {{0x20, 0x01}}}});

    m.addFault(HIDPPFault::delayed({0x0000, 1, 1}, std::chrono::milliseconds(300)));
    EXPECT_TRUE(wire.ask(ping).empty());
    // The request already used 50 ms, so another 250 ms reaches the 300 ms delay. The late reply
    // then counts because got was last cleared when the request was sent.
    rt.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(wire.got.size(), 1u);

    m.clearFaults();
    m.addFault(HIDPPFault::vanish({0x1B04, 1}));
    // Index 7 is feature 0x1B04 and 0x17 calls its function 1, so this request triggers the fault:
    // the interface is unplugged in place of an answer. The removal notice runs within the same 50
    // ms.
    EXPECT_TRUE(wire.ask({0x10, 0xFF, 0x07, 0x17, 0x00, 0x00, 0x00}).empty());
    EXPECT_EQ(wire.removals, 1);
    EXPECT_FALSE(hid->isPlugged(mouse.hidppInterface()));
    // The client still holds its handle after the device is gone; using it must give an error
    // code, not fail in some other way.
    EXPECT_EQ(wire.device->setReport(ReportType::output, 0x10, ping), kIOReturnNoDevice);
}

TEST(LogitechDemo, TheDeskHasAKeyboardBehindAReceiverAndAMouseOnBluetooth) {
    auto hid = SimulatedHIDService::make();
    auto desk = demo::populate(*hid);
    EXPECT_EQ(desk.receiver.interfaces.size(), 4u);
    EXPECT_EQ(desk.mouse.interfaces.size(), 2u);
    EXPECT_EQ(desk.receiver.link->device(1), desk.keyboard);
    // The two dictionaries are alternatives: a device on either usage page is found. Of the desk's
    // six interfaces, one matches each page, 0xFF00 on the receiver and 0xFF43 on the mouse.
    auto hidpp = hid->copyDevices(
        {{{"VendorID", 0x046D}, {"PrimaryUsagePage", 0xFF00}}, {{"VendorID", 0x046D}, {"PrimaryUsagePage", 0xFF43}}});
    ASSERT_EQ(hidpp.size(), 2u);
    // Relies on the receiver being listed before the mouse.
    EXPECT_EQ(hidpp[0]->stringProperty(kIOHIDTransportKey), "USB");
    EXPECT_EQ(hidpp[1]->stringProperty(kIOHIDProductKey), "MX Master 3S");
    EXPECT_EQ(desk.keyboard->spec().name, "MX Keys S");
}
