/*
 * Drives HIDPPChannel against simulated HID devices on a manual clock, covering how replies are
 * matched, what ends a wait, what stays in the inbox, removal, closing and discovery. The fixture
 * finds a channel through LogitechDiscovery, opens it on one serial queue and spawns its
 * transactions there; their outcome lands in a shared Result. Time moves only when a test calls
 * advance, so faults, transactions and delayed reports are set up first and then played out.
 * Completion times are therefore exact and tell a reply from a timeout.
 */
#include "LogitechCore/HIDPPChannel.h"
#include "LogitechCore/LogitechDiscovery.h"

#include "Platform/HID/LogitechDemo.h"
#include "Runtime/Task.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace logitechcore;
using namespace std::chrono_literals;
namespace hid = platform::hid;

namespace {

// An interface whose device never answers: the test sends its reports by hand.
struct Silent : hid::ReportResponder {
    // Requests are dropped, so a transaction on this interface ends only through an injected
    // report, its timeout, a removal or a close.
    void outputReport(hid::ReportType, std::uint32_t, std::span<const std::uint8_t>) override {}
};

// Tells a transaction that is still waiting (done is false) from one that ended without an answer
// (done is true, parsed is empty). The time is the clock's reading at completion, not a duration,
// so a test that starts later has to subtract its own start.
struct Result {
    bool done = false;
    std::optional<HIDPP::Parsed> parsed;
    runtime::Duration at{};
};

// The runtime is declared first because the queue is made from it; members are destroyed in
// reverse order, so it also goes last.
struct ChannelTest : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<hid::SimulatedHIDService> world = hid::SimulatedHIDService::make();
    std::shared_ptr<runtime::Executor> queue = rt.makeSerialQueue("gg.varn.quendal.logi");

    runtime::Duration now() { return runtime::Duration(rt.manualClock().uptimeNanos()); }

    // Goes through discovery on purpose, so only an interface that discovery lists can be opened.
    // The returned pointer keeps the one channel alive, while the others found by the same call
    // are released when the loop's list goes. An unknown ID records a failure and gives null.
    std::shared_ptr<HIDPPChannel> openChannel(std::uint64_t interfaceID) {
        for (auto& channel : LogitechDiscovery::channels(*world))
            if (channel->device()->registryEntryID() == interfaceID) {
                EXPECT_TRUE(channel->openChannel(queue));
                return channel;
            }
        ADD_FAILURE() << "no such interface";
        return nullptr;
    }

    // Plugs only the last of the demo's interfaces, the one that discovery recognises. The
    // returned ID is what inject, unplug and openChannel work with.
    std::uint64_t silentInterface() {
        auto specs = hid::demo::bluetoothInterfaces("Silent Mouse", 0xB035);
        return world->plug(specs.back(), std::make_shared<Silent>());
    }

    // Starts the transaction and returns at once; the Result fills in later, when the test lets
    // the runtime run. It is shared with the callback so that it lives as long as either side
    // needs it.
    std::shared_ptr<Result> transact(const std::shared_ptr<HIDPPChannel>& channel, std::uint8_t device,
                                     std::uint8_t feature, std::uint8_t function, Bytes params,
                                     runtime::Duration timeout) {
        auto result = std::make_shared<Result>();
        runtime::spawn(*queue, channel->transact(device, feature, function, std::move(params), timeout),
                       [this, result](std::expected<std::optional<HIDPP::Parsed>, std::exception_ptr> r) {
                           result->done = true;
                           // value() throws if the transaction ended in an exception, so such an
                           // end is not mistaken for a missing reply.
                           result->parsed = r.value();
                           result->at = now();
                       });
        return result;
    }

    void inject(std::uint64_t interfaceID, Bytes report, runtime::Duration delay) {
        world->sendInput(interfaceID, std::move(report), delay);
    }
};

// Pads with zeros to 20 bytes, the report ID included; more than 20 would be cut.
Bytes longReport(std::initializer_list<std::uint8_t> b) {
    Bytes r(b);
    r.resize(20, 0);
    return r;
}

} // namespace

TEST_F(ChannelTest, ATransactionSendsTheRequestAndReturnsItsReply) {
    auto mouse = hid::demo::plugBluetooth(*world, hid::SimulatedHIDPPDevice::make(hid::demo::mouseSpec()));
    auto channel = openChannel(mouse.hidppInterface());
    auto ping = transact(channel, 0xFF, 0, 1, {0x00, 0x00, 0x5A}, 250ms);
    rt.advance(1s);
    ASSERT_TRUE(ping->done);
    EXPECT_EQ(ping->at, 4ms); // the device's latency, not the timeout
    // The fourth byte of a report holds the function in its high half and the software ID in its
    // low half, so function 1 with ID 7 is the 0x17 checked below. The request goes out as 7
    // bytes, but the reply carries 16 parameters, hence the padding of the expected message.
    HIDPP::Message expected{0xFF, 0, 1, 7, Bytes{0x04, 0x05, 0x5A}};
    expected.params.resize(16, 0);
    EXPECT_EQ(ping->parsed, HIDPP::Parsed(expected));
    ASSERT_EQ(world->sentReports(mouse.hidppInterface()).size(), 1u);
    EXPECT_EQ(world->sentReports(mouse.hidppInterface())[0].bytes, (Bytes{0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(world->sentReports(mouse.hidppInterface())[0].reportID, 0x10u);
}

TEST_F(ChannelTest, ErrorRepliesEndATransactionOthersTimeOut) {
    using F = hid::HIDPPFault;
    struct Case {
        const char* what;
        hid::HIDPPFault fault;
        std::optional<HIDPP::Parsed> expected;
        runtime::Duration at;
    };
    // The request uses feature index 3, which is where this mouse keeps feature 0x0005. Only the
    // two errors end the wait early. The other replies are missing, malformed, late or do not
    // match, so each runs to the full 800 ms. The 2.0 error comes back with the function split out
    // (0), whereas the 1.0 error keeps the raw byte 0x07, function 0 with software ID 7.
    const Case cases[] = {
        {"2.0 error", F::error20({0x0005}, 0x08), HIDPP::Error{0xFF, 3, 0, 8}, 4ms},
        {"1.0 error", F::error10({0x0005}, 0x09), HIDPP::Error10{0xFF, 3, 0x07, 9}, 4ms},
        {"no reply", F::noReply({0x0005}), std::nullopt, 800ms},
        {"a reply cut to six bytes", F::truncate({0x0005}, 6), std::nullopt, 800ms},
        {"a reply from another report ID", F::replace({0x0005}, {0x20, 0xFF, 0x03, 0x07, 12, 0, 0}), std::nullopt,
         800ms},
        {"a reply without the software ID", F::replace({0x0005}, {0x10, 0xFF, 0x03, 0x00, 12, 0, 0}), std::nullopt,
         800ms},
        {"a reply from another device", F::replace({0x0005}, {0x10, 0x01, 0x03, 0x07, 12, 0, 0}), std::nullopt, 800ms},
        {"a late reply", F::delayed({0x0005}, 900ms), std::nullopt, 800ms},
    };
    for (const auto& c : cases) {
        auto device = hid::SimulatedHIDPPDevice::make(hid::demo::mouseSpec());
        device->addFault(c.fault);
        // Mice from earlier rows stay plugged in, so the channel has to be picked by the interface
        // ID of this one.
        auto mouse = hid::demo::plugBluetooth(*world, device);
        auto channel = openChannel(mouse.hidppInterface());
        auto start = now();
        auto r = transact(channel, 0xFF, 3, 0, {}, 800ms);
        // Two seconds cover the 800 ms timeout as well as the reply delayed by 900 ms, so the late
        // report arrives within its own row.
        rt.advance(2s);
        ASSERT_TRUE(r->done) << c.what;
        EXPECT_EQ(r->parsed, c.expected) << c.what;
        // The clock runs on from row to row, which is why the start is subtracted.
        EXPECT_EQ(r->at - start, c.at) << c.what;
        channel->close();
    }
}

TEST_F(ChannelTest, ALateReplyNeverAnswersALaterRequest) {
    auto device = hid::SimulatedHIDPPDevice::make(hid::demo::mouseSpec());
    auto mouse = hid::demo::plugBluetooth(*world, device);
    auto channel = openChannel(mouse.hidppInterface());

    // The reply of a timed-out ping comes between two transactions: the next one empties the inbox.
    device->addFault(hid::HIDPPFault::delayed({0x0000, 1, 1}, 300ms));
    auto first = transact(channel, 0xFF, 0, 1, {0, 0, 0x5A}, 250ms);
    // The ping gives up at 250 ms and its reply is held back for 300 ms, so by 400 ms the reply
    // sits unread in the inbox.
    rt.advance(400ms);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->parsed);
    EXPECT_EQ(channel->inbox().size(), 1u);
    auto second = transact(channel, 0xFF, 0, 0, {0x1B, 0x04}, 400ms);
    rt.advance(400ms);
    ASSERT_TRUE(second->parsed);
    EXPECT_EQ(std::get<HIDPP::Message>(*second->parsed).params[0], 7); // its own answer: index 7

    // The late reply of a timed-out ping comes while a lookup on the same feature waits: it is
    // not taken for the lookup's answer (the function differs).
    device->addFault(hid::HIDPPFault::delayed({0x0000, 1, 1}, 300ms));
    // Puts the two replies in order: the ping gives up at 250 ms and the lookup starts, the ping's
    // reply arrives around 300 ms while the lookup waits, and the lookup's own follows around 350
    // ms.
    device->addFault(hid::HIDPPFault::delayed({0x0000, 0, 1}, 100ms));
    auto ping = transact(channel, 0xFF, 0, 1, {0, 0, 0x5A}, 250ms);
    rt.advance(250ms);
    auto lookup = transact(channel, 0xFF, 0, 0, {0x00, 0x05}, 400ms);
    rt.advance(400ms);
    EXPECT_FALSE(ping->parsed);
    ASSERT_TRUE(lookup->parsed);
    const auto& m = std::get<HIDPP::Message>(*lookup->parsed);
    EXPECT_EQ(m.function, 0);
    // Index 3 is the lookup's answer for feature 0x0005; the ping's reply would have had function
    // 1.
    EXPECT_EQ(m.params[0], 3);
}

TEST_F(ChannelTest, WhatEndsAWaitAndWhatIsDroppedFromTheInbox) {
    auto id = silentInterface();
    auto channel = openChannel(id);
    std::vector<Bytes> seen;
    channel->onReport = [&](const Bytes& r) { seen.push_back(r); };

    // Waiting on device 2, feature 5, function 1.
    auto r = transact(channel, 2, 5, 1, {}, 800ms);
    inject(id, {0x10, 0x02, 0xFF, 0x06, 0x17, 0x09, 0x00}, 10ms);       // 2.0 error, other feature
    inject(id, {0x10, 0x02, 0xFF, 0x05, 0x27, 0x09, 0x00}, 20ms);       // 2.0 error, other function
    inject(id, longReport({0x11, 0x02, 0x05, 0x00, 0x00, 0xC4}), 30ms); // a notification
    inject(id, {0x10, 0x03, 0x05, 0x17, 1, 2, 3}, 40ms);                // another device
    inject(id, {0x10, 0x02, 0x05, 0x1B, 1, 2, 3}, 50ms);                // another software ID
    inject(id, {0x10, 0x02, 0x05}, 60ms);                               // too short
    // A 1.0 error ends the wait although its 0x81 and 0x00 match neither feature 5 nor function 1,
    // whereas the 2.0 errors above were passed over for naming another feature or function.
    inject(id, {0x10, 0x02, 0x8F, 0x81, 0x00, 0x03, 0x00}, 70ms);       // 1.0 error of the device
    // Stops between the sixth report at 60 ms and the seventh at 70 ms, to show that none of the
    // first six ended the wait.
    rt.advance(65ms);
    EXPECT_FALSE(r->done);
    EXPECT_EQ(seen.size(), 6u);            // onReport saw everything...
    EXPECT_TRUE(channel->inbox().empty()); // ...the transaction dropped it all
    rt.advance(10ms);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->parsed, HIDPP::Parsed(HIDPP::Error10{2, 0x81, 0, 3}));
    EXPECT_EQ(r->at, 70ms);

    auto e = transact(channel, 2, 5, 1, {}, 800ms);
    // Same form as the first two reports, but now feature 5 and 0x17 (function 1, software ID 7)
    // both match, so this one is the answer.
    inject(id, {0x10, 0x02, 0xFF, 0x05, 0x17, 0x04, 0x00}, 10ms);
    rt.advance(20ms);
    EXPECT_EQ(e->parsed, HIDPP::Parsed(HIDPP::Error{2, 5, 1, 4}));

    // Reports between transactions wait in the inbox until the next one begins.
    inject(id, {0x10, 0x02, 0x05, 0x17, 1, 2, 3}, 0ms);
    rt.runUntilIdle();
    EXPECT_EQ(channel->inbox().size(), 1u);
    // The waiting report would fit this request exactly. It still gets no answer, because the
    // inbox is emptied when a transaction begins and nothing else arrives within the 100 ms.
    auto late = transact(channel, 2, 5, 1, {}, 100ms);
    rt.advance(200ms);
    EXPECT_FALSE(late->parsed);
}

TEST_F(ChannelTest, AGoneDeviceFailsAtOnce) {
    auto id = silentInterface();
    auto channel = openChannel(id);
    int removed = 0;
    channel->onRemoved = [&] { ++removed; };
    auto waiting = transact(channel, 0xFF, 0, 1, {}, 800ms);
    rt.advance(100ms);
    world->unplug(id);
    rt.runUntilIdle();
    ASSERT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->parsed);
    EXPECT_EQ(waiting->at, 100ms); // the removal ended the wait
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(channel->isRemoved());

    auto afterwards = transact(channel, 0xFF, 0, 1, {}, 800ms);
    // Runs what is ready without moving the clock, so a transaction that waited for its timeout
    // would not be done here.
    rt.runUntilIdle();
    EXPECT_TRUE(afterwards->done); // sending failed: no waiting
    EXPECT_EQ(afterwards->at, 100ms);
    EXPECT_FALSE(channel->send(Bytes{0x10, 0xFF, 0, 0x17, 0, 0, 0}));
    // An empty report has no first byte to serve as report ID, and has to be refused rather than
    // read.
    EXPECT_FALSE(channel->send(Bytes{}));

    // Closing ends a wait too.
    auto other = openChannel(silentInterface());
    auto closing = transact(other, 0xFF, 0, 1, {}, 800ms);
    rt.advance(10ms);
    other->close();
    rt.runUntilIdle();
    EXPECT_TRUE(closing->done);
    EXPECT_FALSE(closing->parsed);
    other->close(); // nothing on a closed channel
}

TEST_F(ChannelTest, ReportsReachTheInboxWithTheirReportIDFirst) {
    auto channel = openChannel(silentInterface());
    struct Case {
        std::uint32_t reportID;
        Bytes delivered, kept;
    };
    // The low byte of the ID is put in front unless the data already starts with that ID or with a
    // HID++ report ID. So 0x11 with FF 04 gains a 0x11, 0x20 with 12 01 stays as it is, and 0x111
    // counts as 0x11. Empty data leaves the ID alone as a report of one byte.
    const Case cases[] = {
        {0x10, {0x10, 0x01, 0x00, 0x17}, {0x10, 0x01, 0x00, 0x17}},
        {0x11, {0xFF, 0x04, 0x00, 0x00}, {0x11, 0xFF, 0x04, 0x00, 0x00}},
        {0x10, {}, {0x10}},
        {0x00, {}, {0x00}},
        {0x00, {0x11, 0x01}, {0x11, 0x01}},
        {0x00, {0x05, 0x01}, {0x00, 0x05, 0x01}},
        {0x20, {0x20, 0x01}, {0x20, 0x01}},
        {0x20, {0x12, 0x01}, {0x12, 0x01}},
        {0x111, {0xAA}, {0x11, 0xAA}},
    };
    for (const auto& c : cases) {
        // Calls receive directly, past device and queue. No transaction runs to empty the inbox,
        // so the newest report is the last one.
        channel->receive(c.reportID, c.delivered);
        EXPECT_EQ(channel->inbox().back(), c.kept);
    }

    // End to end from a stack that leaves the ID out.
    auto specs = hid::demo::bluetoothInterfaces("Mouse", 0xB036);
    // Makes the simulated stack drop the leading ID on delivery. The report injected below has to
    // come out whole, with the 0x11 put back by the channel.
    specs.back().inputReportsWithoutID = true;
    auto id = world->plug(specs.back(), std::make_shared<Silent>());
    auto stripped = openChannel(id);
    inject(id, {0x11, 0xFF, 0x04, 0x00, 0x00, 0xC4, 0x00}, 0ms);
    rt.runUntilIdle();
    ASSERT_EQ(stripped->inbox().size(), 1u);
    EXPECT_EQ(stripped->inbox()[0], (Bytes{0x11, 0xFF, 0x04, 0x00, 0x00, 0xC4, 0x00}));

    // Longer reports are cut to the 64-byte buffer.
    inject(id, Bytes(100, 0x12), 0ms);
    rt.runUntilIdle();
    EXPECT_EQ(stripped->inbox().back().size(), 64u);
}

TEST_F(ChannelTest, OpeningCanFailAndAReleasedChannelClosesItsDevice) {
    auto id = silentInterface();
    world->setOpenResult(id, hid::kIOReturnNotPermitted);
    auto channels = LogitechDiscovery::channels(*world);
    ASSERT_EQ(channels.size(), 1u);
    // A refused open leaves the channel closed but usable: the same object opens further down once
    // the device allows it.
    EXPECT_FALSE(channels[0]->openChannel(queue));
    EXPECT_FALSE(channels[0]->isOpen());
    world->setOpenResult(id, hid::kIOReturnSuccess);
    ASSERT_TRUE(channels[0]->openChannel(queue));
    EXPECT_EQ(world->openCount(id), 1);
    // The list holds the only reference to the channel, so clearing it destroys the channel, and
    // that must close the device: the open count drops from 1 to 0.
    channels.clear();
    EXPECT_EQ(world->openCount(id), 0);
    inject(id, {0x10, 0xFF, 0x00, 0x17, 0, 0, 0}, 0ms);
    rt.runUntilIdle(); // nothing is delivered into a channel that is gone
}

TEST_F(ChannelTest, DiscoveryListsOnlyLogitechHIDPPInterfaces) {
    EXPECT_TRUE(LogitechDiscovery::channels(*world).empty());

    auto desk = hid::demo::populate(*world);
    auto other = hid::demo::bluetoothInterfaces("Other Mouse", 0x0101);
    // These interfaces are made like the demo's own and given another vendor ID, so the vendor is
    // what keeps them out of the list.
    for (auto& spec : other) spec.vendorID = 0x05AC;
    for (auto& spec : other) world->plug(spec);
    // Sets nothing but vendor and usage page. The interface must still be listed, with its absent
    // properties read as zero and empty texts.
    hid::InterfaceSpec bare;
    bare.vendorID = 0x046D;
    bare.primaryUsagePage = 0xFF43;
    auto bareID = world->plug(bare);

    auto found = LogitechDiscovery::channels(*world);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->info(), (LogiInterface{0xC548, "USB Receiver", "USB", 0xFF00, 1}));
    EXPECT_EQ(found[1]->info(), (LogiInterface{0xB034, "MX Master 3S", "Bluetooth Low Energy", 0xFF43, 0x0202}));
    EXPECT_EQ(found[2]->info(), (LogiInterface{0, "", "", 0xFF43, 0}));
    EXPECT_EQ(found[2]->device()->registryEntryID(), bareID);
    for (const auto& channel : found) {
        EXPECT_FALSE(channel->isOpen());
        EXPECT_TRUE(channel->inbox().empty());
    }
    // Listing interfaces must not open them: the receiver's open count is still 0.
    EXPECT_EQ(world->openCount(desk.receiver.hidppInterface()), 0);
}
