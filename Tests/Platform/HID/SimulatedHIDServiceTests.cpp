/*
 * Tests the simulated HID service from both ends: a responder playing the device and handles
 * playing client programs. Output travels from an open handle to the responder at once, while
 * input, removal notices and manager callbacks are posted to an executor and arrive when the test
 * runtime runs. Opening and scheduling belong to the handle rather than the interface, so several
 * handles on one interface can behave differently. Much of the checking concerns work already
 * queued when a handle closes, an interface is unplugged or an executor disappears.
 */
#include "Platform/HID/SimulatedHIDService.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace platform::hid;
using Bytes = std::vector<std::uint8_t>;

namespace {

InterfaceSpec spec(std::int64_t vendor, std::int64_t page, std::int64_t usage = 1) {
    InterfaceSpec s;
    s.vendorID = vendor;
    s.productID = 0x1234;
    s.product = "Test Product";
    s.transport = "USB";
    s.primaryUsagePage = page;
    s.primaryUsage = usage;
    return s;
}

// Keeps what a responder was sent, and answers nothing.
struct Recorder : ReportResponder {
    // Filled in by attach once the responder is plugged in, so a test can send input through it
    // only after plug.
    InterfaceLink link;
    std::vector<Bytes> got;
    int detached = 0;
    void attach(InterfaceLink l) override { link = l; }
    void detach() override { ++detached; }
    void outputReport(ReportType, std::uint32_t, std::span<const std::uint8_t> r) override {
        // Keeps a copy, since the span refers to the sender's bytes.
        got.emplace_back(r.begin(), r.end());
    }
};

// Unlike a ready-made client it does not open the device, so a test can leave a handle closed or
// unscheduled. Its callbacks capture this and use buffer in place, so it must stay where it is
// once listen has been called.
struct Client {
    std::shared_ptr<HIDDevice> device;
    // Small on purpose: 8 bytes is less than the 11-byte report sent later, which makes the cut
    // visible.
    std::array<std::uint8_t, 8> buffer{};
    std::vector<std::pair<std::uint32_t, Bytes>> reports;
    int removals = 0;

    void listen(std::shared_ptr<runtime::Executor> on) {
        device->registerInputReportCallback(
            buffer, [this](IOReturn, ReportType, std::uint32_t id, std::span<const std::uint8_t> r) {
                reports.emplace_back(id, Bytes(r.begin(), r.end()));
            });
        device->registerRemovalCallback([this](IOReturn) { ++removals; });
        device->scheduleWithExecutor(std::move(on));
    }
};

} // namespace

TEST(SimulatedHIDService, MatchesByEveryKeyOfAnyDictionaryAndReadsProperties) {
    auto hid = SimulatedHIDService::make();
    auto a = hid->plug(spec(0x046D, 0xFF00));
    hid->plug(spec(0x046D, kHIDPage_GenericDesktop, kHIDUsage_GD_Mouse));
    hid->plug(spec(0x05AC, 0xFF00));
    // Sets nothing but the vendor, to show how absent properties behave in matching and reading.
    InterfaceSpec bare;
    bare.vendorID = 0x046D;
    hid->plug(bare);

    EXPECT_EQ(hid->copyDevices({}).size(), 4u);
    // Three of the four share this vendor: the vendor page, the mouse and the bare interface.
    EXPECT_EQ(hid->copyDevices({{{"VendorID", 0x046D}}}).size(), 3u);
    auto vendorPage = hid->copyDevices({{{"VendorID", 0x046D}, {"PrimaryUsagePage", 0xFF00}}});
    ASSERT_EQ(vendorPage.size(), 1u);
    EXPECT_EQ(vendorPage[0]->registryEntryID(), a);
    // Keys within a dictionary must all agree, but one fitting dictionary is enough: the first
    // finds the 0x05AC interface, the second the mouse, making two.
    EXPECT_EQ(hid->copyDevices({{{"VendorID", 0x05AC}}, {{"PrimaryUsage", kHIDUsage_GD_Mouse}}}).size(), 2u);
    EXPECT_TRUE(hid->copyDevices({{{"VendorID", std::string("0x046D")}}}).empty()); // types must agree

    EXPECT_EQ(vendorPage[0]->stringProperty(kIOHIDProductKey), "Test Product");
    EXPECT_EQ(vendorPage[0]->integerProperty(kIOHIDProductIDKey), 0x1234);
    EXPECT_EQ(vendorPage[0]->integerProperty(kIOHIDProductKey), std::nullopt); // a string, not a number
    // back() picks the bare interface because results follow the order of plugging and it came
    // last.
    auto plain = hid->copyDevices({{{"VendorID", 0x046D}}}).back();
    EXPECT_EQ(plain->property(kIOHIDProductKey), std::nullopt);
    // A property that was not set reads as absent, not as zero, so a client can tell the two
    // apart.
    EXPECT_EQ(plain->property(kIOHIDPrimaryUsagePageKey), std::nullopt);

    hid->unplug(a);
    EXPECT_EQ(hid->copyDevices({{{"VendorID", 0x046D}, {"PrimaryUsagePage", 0xFF00}}}).size(), 0u);
    EXPECT_NE(hid->plug(spec(0x046D, 0xFF00)), a); // a replugged interface is a new entry
}

TEST(SimulatedHIDService, OutputReportsNeedAnOpenPluggedDeviceAndReachTheResponder) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto recorder = std::make_shared<Recorder>();
    auto id = hid->plug(spec(0x046D, 0xFF00), recorder);
    auto device = hid->copyDevices({})[0];
    const Bytes report{0x10, 0xFF, 0x00, 0x17, 0x00, 0x00, 0x5A};

    EXPECT_EQ(device->setReport(ReportType::output, 0x10, report), kIOReturnNotOpen);
    // The chosen result holds for later calls to open until it is set again, hence the reset to
    // success below. The refused attempt is not counted, so openCount is 1 after the good one.
    hid->setOpenResult(id, kIOReturnExclusiveAccess);
    EXPECT_EQ(device->open(), kIOReturnExclusiveAccess);
    hid->setOpenResult(id, kIOReturnSuccess);
    ASSERT_EQ(device->open(), kIOReturnSuccess);
    EXPECT_EQ(hid->openCount(id), 1);

    // An empty report and one of 65 bytes are both rejected as bad arguments.
    EXPECT_EQ(device->setReport(ReportType::output, 0, {}), kIOReturnBadArgument);
    EXPECT_EQ(device->setReport(ReportType::output, 0x10, Bytes(65, 0x10)), kIOReturnBadArgument);
    // The last argument limits the failure to one report, so the identical send after it goes
    // through.
    hid->failOutputReports(id, kIOReturnTimeout, 1);
    EXPECT_EQ(device->setReport(ReportType::output, 0x10, report), kIOReturnTimeout);
    EXPECT_EQ(device->setReport(ReportType::output, 0x10, report), kIOReturnSuccess);
    // Four sends were made while open, but only the successful one reached the responder and the
    // log; rejected and failed reports leave no trace in either.
    ASSERT_EQ(recorder->got.size(), 1u);
    EXPECT_EQ(recorder->got[0], report);
    ASSERT_EQ(hid->sentReports(id).size(), 1u);
    EXPECT_EQ(hid->sentReports(id)[0].bytes, report);

    EXPECT_EQ(device->close(), kIOReturnSuccess);
    EXPECT_EQ(device->close(), kIOReturnNotOpen);
    EXPECT_EQ(hid->openCount(id), 0);
    // Reopened so that the unplug strikes an open handle. The errors after it are then about the
    // missing device, not about a handle that was closed.
    ASSERT_EQ(device->open(), kIOReturnSuccess);
    hid->unplug(id);
    EXPECT_EQ(recorder->detached, 1);
    EXPECT_EQ(device->setReport(ReportType::output, 0x10, report), kIOReturnNoDevice);
    EXPECT_EQ(device->open(), kIOReturnNoDevice);
}

TEST(SimulatedHIDService, InputReachesOpenScheduledClientsOnTheirExecutorCutToTheBuffer) {
    runtime::TestRuntime rt;
    auto queue = rt.makeSerialQueue("test.hid");
    auto hid = SimulatedHIDService::make();
    auto recorder = std::make_shared<Recorder>();
    auto id = hid->plug(spec(0x046D, 0xFF00), recorder);

    // Three handles to the same interface, differing only in state: open and scheduled, scheduled
    // but not open, and open but taken off its executor.
    Client open, closed, unscheduled;
    open.device = hid->copyDevices({})[0];
    closed.device = hid->copyDevices({})[0];
    unscheduled.device = hid->copyDevices({})[0];
    ASSERT_EQ(open.device->open(), kIOReturnSuccess);
    ASSERT_EQ(unscheduled.device->open(), kIOReturnSuccess);
    open.listen(queue);
    closed.listen(queue);
    unscheduled.listen(queue);
    unscheduled.device->unscheduleFromExecutor();

    recorder->link.sendInput({0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::chrono::milliseconds(10));
    // Stops 1 ms short of the 10 ms delay, to show that input is not delivered early.
    rt.advance(std::chrono::milliseconds(9));
    EXPECT_TRUE(open.reports.empty()); // not yet due
    rt.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(open.reports.size(), 1u);
    EXPECT_EQ(open.reports[0].first, 0x11u);
    EXPECT_EQ(open.reports[0].second, (Bytes{0x11, 1, 2, 3, 4, 5, 6, 7})); // the 8-byte buffer's worth
    EXPECT_TRUE(closed.reports.empty());
    EXPECT_TRUE(unscheduled.reports.empty());

    // A report on its way when the device is closed or unplugged is dropped.
    hid->sendInput(id, {0x10, 1}, std::chrono::milliseconds(5));
    // The report is in flight when the handle closes. By the time it is due the handle is open and
    // scheduled again, yet it is still dropped, so delivery belongs to the opening it was sent
    // under.
    open.device->close();
    ASSERT_EQ(open.device->open(), kIOReturnSuccess);
    // Scheduled again so that a missing executor cannot be the reason the report fails to arrive.
    open.device->scheduleWithExecutor(queue);
    rt.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(open.reports.size(), 1u);

    hid->sendInput(id, {0x10, 2}, std::chrono::milliseconds(5));
    hid->unplug(id);
    rt.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(open.reports.size(), 1u);
    // The removal notice follows the same rule as input: it needs a handle that is both open and
    // scheduled, so the other two hear nothing.
    EXPECT_EQ(open.removals, 1);
    EXPECT_EQ(closed.removals, 0);
    EXPECT_EQ(unscheduled.removals, 0);
}

TEST(SimulatedHIDService, ReportsWithoutIDAndGoneExecutorsDeliverNothingWrong) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto s = spec(0x046D, 0xFF00);
    // The ID byte is taken off the data and passed separately: of the 7 bytes sent, 0x10 arrives
    // as the report ID and the other 6 as the content.
    s.inputReportsWithoutID = true;
    auto id = hid->plug(s);
    Client c;
    c.device = hid->copyDevices({})[0];
    ASSERT_EQ(c.device->open(), kIOReturnSuccess);
    auto queue = rt.makeSerialQueue("test.hid");
    c.listen(queue);
    hid->sendInput(id, {0x10, 0xFF, 0x04, 0x00, 0x00, 0xC4, 0x00});
    rt.runUntilIdle();
    ASSERT_EQ(c.reports.size(), 1u);
    EXPECT_EQ(c.reports[0].first, 0x10u);
    EXPECT_EQ(c.reports[0].second, (Bytes{0xFF, 0x04, 0x00, 0x00, 0xC4, 0x00}));

    // Client and handle must not keep the executor alive, or this reset would not end it and the
    // report and removal would still arrive.
    queue.reset(); // the executor went away: nothing is posted anywhere
    hid->sendInput(id, {0x10, 1, 2, 3, 4, 5, 6});
    hid->unplug(id);
    rt.runUntilIdle();
    EXPECT_EQ(c.reports.size(), 1u);
    EXPECT_EQ(c.removals, 0);
}

// A scan every few seconds of an interface that never sends anything leaves no handle behind
// once the scanner drops it; a handle still held stays tracked.
TEST(SimulatedHIDService, DroppedHandlesDoNotPileUpAcrossScans) {
    auto service = SimulatedHIDService::make();
    InterfaceSpec spec;
    spec.vendorID = 0x046D;
    spec.productID = 0xB034;
    const auto id = service->plug(spec);
    // found goes out of scope at the end of each round, so its handle is dropped before the next
    // scan. Tracking that ignored this would reach 1000 entries.
    for (int scan = 0; scan < 1000; ++scan) {
        auto found = service->copyDevices({});
        ASSERT_EQ(found.size(), 1u);
    }
    // One entry is allowed because the last scan's dropped handle may remain until something
    // clears it out.
    EXPECT_LE(service->trackedHandleCount(id), 1u);
    auto kept = service->copyDevices({});
    for (int scan = 0; scan < 10; ++scan) (void)service->copyDevices({});
    EXPECT_EQ(service->trackedHandleCount(id), 2u); // the kept one and the last scan's
}

// A manager tells of the matching interfaces there when it opens and of those plugged in
// later, and of each of them going away (with the handle it was told of), as its queue's work;
// other interfaces, and anything after close, it leaves alone.
TEST(SimulatedHIDService, AManagerTellsOfMatchingInterfacesComingAndGoing) {
    runtime::TestRuntime rt;
    auto hid = SimulatedHIDService::make();
    auto keyboard = hid->plug(spec(0x2F1A, kHIDPage_GenericDesktop, kHIDUsage_GD_Keyboard));
    // Plugged in before the manager opens but outside its matching, so neither its presence nor
    // its later removal may be reported.
    auto vendor = hid->plug(spec(0x046D, 0xFF00));
    auto queue = rt.makeSerialQueue("hid.manager");

    auto manager = hid->createManager();
    ASSERT_TRUE(manager);
    // Two alternatives, keyboard or mouse; within each, page and usage must both fit.
    manager->setDeviceMatchingMultiple(
        {{{"PrimaryUsagePage", kHIDPage_GenericDesktop}, {"PrimaryUsage", kHIDUsage_GD_Keyboard}},
         {{"PrimaryUsagePage", kHIDPage_GenericDesktop}, {"PrimaryUsage", kHIDUsage_GD_Mouse}}});
    std::vector<std::uint64_t> matched, removed;
    // Holding the handles lets the removal callback compare pointers, which proves it gets the
    // same object and not a new handle to the same interface.
    std::map<std::uint64_t, std::shared_ptr<HIDDevice>> handles;
    manager->registerDeviceMatchingCallback([&](IOReturn result, std::shared_ptr<HIDDevice> d) {
        EXPECT_EQ(result, kIOReturnSuccess);
        EXPECT_TRUE(queue->isCurrent());
        matched.push_back(d->registryEntryID());
        handles[d->registryEntryID()] = d;
    });
    manager->registerDeviceRemovalCallback([&](IOReturn, std::shared_ptr<HIDDevice> d) {
        EXPECT_EQ(handles[d->registryEntryID()], d) << "the handle it was told of";
        removed.push_back(d->registryEntryID());
    });
    // Matching, callbacks and executor are all set before open, because open queues notices for
    // the interfaces already present.
    manager->scheduleWithExecutor(queue);
    EXPECT_EQ(manager->open(), kIOReturnSuccess);
    EXPECT_TRUE(matched.empty()) << "delivered as the queue's work";
    rt.runUntilIdle();
    EXPECT_EQ(matched, (std::vector<std::uint64_t>{keyboard}));

    auto mouse = hid->plug(spec(0x2F1A, kHIDPage_GenericDesktop, kHIDUsage_GD_Mouse));
    // Unplugging the vendor interface queues no notice, as it never matched; the keyboard's
    // removal is the one that appears below.
    hid->unplug(vendor);
    hid->unplug(keyboard);
    rt.runUntilIdle();
    EXPECT_EQ(matched, (std::vector<std::uint64_t>{keyboard, mouse}));
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{keyboard}));

    // A notice still on its way when the manager closes is dropped; nothing comes after.
    hid->unplug(mouse);
    EXPECT_EQ(manager->close(), kIOReturnSuccess);
    hid->plug(spec(0x2F1A, kHIDPage_GenericDesktop, kHIDUsage_GD_Keyboard));
    rt.runUntilIdle();
    // Neither the mouse's removal nor the new keyboard was reported: both lists are as they were
    // before the close.
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{keyboard}));
    EXPECT_EQ(matched.size(), 2u);
}
