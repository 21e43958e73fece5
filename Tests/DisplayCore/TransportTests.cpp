/*
 * Checks the two display transports: HardwareTransport run against simulated monitors, and the
 * in-memory FakeTransport. The hardware fixture installs a simulated desk process-wide, and a test
 * scans before it addresses a display by uuid. Faults are then set on a simulated monitor, and the
 * test looks at the DDCFailure that comes back, at the monitor's own values or at the virtual time
 * spent. The FakeTransport tests pin down which failure wins, what the write log holds and how
 * steps round.
 */
#include "DisplayCore/FakeTransport.h"
#include "DisplayCore/HardwareTransport.h"
#include "Platform/Displays/DemoDesk.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;
namespace pd = platform::displays;

class HardwareTransportTest : public ::testing::Test {
  protected:
    void SetUp() override { install(pd::demo::deskDisplays()); }
    // Order matters: the scan runs while a fresh simulated desk is installed in place of the
    // test's one, and the installed source is taken away last. The transport is a member, so it
    // still exists at this point and is destroyed afterwards.
    void TearDown() override {
        pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
        transport.scan();
        pd::installDisplays(nullptr);
    }
    // Keeps a shared pointer next to the installed one so a test can reach the monitors behind the
    // transport. Tests that change the desk scan again to get the new records.
    void install(std::vector<pd::DisplaySpec> desk) {
        displays = std::make_shared<pd::SimulatedDisplays>(std::move(desk));
        pd::installDisplays(displays);
    }
    runtime::TestRuntime rt;
    std::shared_ptr<pd::SimulatedDisplays> displays;
    HardwareTransport transport{50000, 4};
    const std::string uuid{pd::demo::externalUUID};
};

TEST_F(HardwareTransportTest, ScanTurnsRecordsIntoDescriptors) {
    auto desk = pd::demo::deskDisplays();
    // An empty product name gets a placeholder, while an empty serial or manufacturer further down
    // becomes no value at all.
    desk[0].productName = std::string("");
    install(desk);
    const auto found = transport.scan();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].identity.productName, "Unknown Display") << "an empty product name";
    EXPECT_FALSE(found[0].edidUUID);
    EXPECT_FALSE(found[0].identity.alphaSerial);
    EXPECT_EQ(found[0].identity.manufacturer, std::string("APP"));
    EXPECT_TRUE(found[0].isBuiltIn);
    EXPECT_FALSE(found[0].hasEndpoint);
    EXPECT_EQ(found[1].uuid, uuid);
    EXPECT_EQ(found[1].identity, DisplayIdentity(20171, 29746, 808531533, "H4ZR900123", "Strandvik 27Q", "SVK"));
    EXPECT_TRUE(found[1].hasEndpoint);

    desk = pd::demo::deskDisplays();
    desk[1].alphaSerial = "";
    desk[1].manufacturer = "";
    install(desk);
    const auto bare = transport.scan();
    EXPECT_FALSE(bare[1].identity.alphaSerial);
    EXPECT_FALSE(bare[1].identity.manufacturer);
}

TEST_F(HardwareTransportTest, ReadsAndWritesMapTheWireStatuses) {
    transport.scan();
    EXPECT_EQ(transport.read(Control::brightness, uuid).value(), (ControlValue{70, 100}));
    EXPECT_TRUE(transport.write(Control::brightness, 40, uuid));
    // Asks the simulated monitor itself, so the write is known to have arrived under code 0x10 and
    // not just to have been reported as done.
    EXPECT_EQ(displays->monitor(pd::demo::externalID)->value(0x10), 40);
    EXPECT_EQ(transport.read(Control(0x33), uuid).error(), DDCFailure::unsupported());
    EXPECT_EQ(transport.read(Control::brightness, "nope").error(), DDCFailure::disconnected());
    EXPECT_EQ(transport.read(Control(0xD6), uuid).value().current, 1) << "reads of denied codes are sent";
    EXPECT_EQ(transport.write(Control(0xD6), 4, uuid).error(), DDCFailure::refused());

    auto monitor = displays->monitor(pd::demo::externalID);
    // Drops the traffic of the reads and writes above, so the empty log below speaks for the
    // out-of-range writes alone.
    monitor->clearTransactions();
    // The values sit just outside 0 to 65535. Cut down to 16 bits they would pass as 0 and 65535,
    // so the check has to come before any narrowing.
    for (std::int64_t bad : {65536, -1}) {
        EXPECT_EQ(transport.write(Control::brightness, bad, uuid).error(), DDCFailure::outOfRange(bad, 65535));
    }
    EXPECT_TRUE(monitor->transactions().empty()) << "nothing is sent";

    // The count is high enough to outlast the retries of both reads below; with fewer bad replies
    // a retry could succeed and hide the failure.
    monitor->setFaults({.badChecksumReplies = 100});
    EXPECT_EQ(transport.read(Control::brightness, uuid).error(), DDCFailure::timeout());
    EXPECT_EQ(transport.read(Control::brightness, uuid).error().description(), "timeout (no valid reply)");
    monitor->setFaults({.failingWrites = 100});
    // The code does not fit a positive 32-bit integer and is held as -536870212; the description
    // prints the same bits as unsigned hex.
    EXPECT_EQ(transport.read(Control::brightness, uuid).error(), DDCFailure::io(static_cast<std::int32_t>(0xE00002BC)));
    EXPECT_EQ(transport.write(Control::brightness, 1, uuid).error().description(), "IOKit error 0xE00002BC");
}

TEST_F(HardwareTransportTest, AttemptsAreHandedOnAndClamped) {
    transport.scan();
    // With no reply coming, an attempt runs its full course, so the virtual time spent tells how
    // many attempts were made: 70 ms stands for one.
    displays->monitor(pd::demo::externalID)->setFaults({.silentReplies = 100});
    const auto start = rt.clock().uptimeNanos();
    EXPECT_EQ(transport.readRaw(0x10, uuid, 1).error(), DDCFailure::timeout());
    EXPECT_EQ(rt.clock().uptimeNanos() - start, 70'000'000u) << "one attempt";
    const auto again = rt.clock().uptimeNanos();
    // The low 32 bits of this number are zero, so plain narrowing would give a count of 0.
    // Clamping first keeps it negative, and it still results in one attempt.
    EXPECT_EQ(transport.readRaw(0x10, uuid, -(std::int64_t(1) << 40)).error(), DDCFailure::timeout());
    EXPECT_EQ(rt.clock().uptimeNanos() - again, 70'000'000u) << "a count below the 32-bit range is one attempt";
}

// The second argument becomes the io code for status 5 and also for the unknown 42, so an
// unexpected status still ends as a failure with its code. Statuses 1 and 2 share one failure.
TEST(CheckMapping, StatusesToFailures) {
    EXPECT_TRUE(HardwareTransport::check(0, 0));
    EXPECT_EQ(HardwareTransport::check(1, 0).error(), DDCFailure::disconnected());
    EXPECT_EQ(HardwareTransport::check(2, 0).error(), DDCFailure::disconnected());
    EXPECT_EQ(HardwareTransport::check(3, 0).error(), DDCFailure::unsupported());
    EXPECT_EQ(HardwareTransport::check(4, 0).error(), DDCFailure::timeout());
    EXPECT_EQ(HardwareTransport::check(5, 7).error(), DDCFailure::io(7));
    EXPECT_EQ(HardwareTransport::check(6, 0).error(), DDCFailure::refused());
    EXPECT_EQ(HardwareTransport::check(42, 9).error(), DDCFailure::io(9));
}

TEST(FakeTransport, ReadsWritesFailuresAndSteps) {
    DisplayDescriptor ext{"E", std::nullopt, 2, DisplayIdentity(1, 2, 3, std::nullopt, "X"), false, true};
    // Differs from ext in having no endpoint, so it is listed by scan but its reads fail as
    // disconnected, like those of an unknown uuid.
    DisplayDescriptor dark{"D", std::nullopt, 3, DisplayIdentity(1, 2, 4, std::nullopt, "Y"), false, false};
    FakeTransport fake({ext, dark});
    EXPECT_EQ(fake.kind(), TransportKind::fake);
    EXPECT_EQ(fake.scan().size(), 2u);

    EXPECT_EQ(fake.read(Control::brightness, "nope").error(), DDCFailure::disconnected());
    EXPECT_EQ(fake.read(Control::brightness, "D").error(), DDCFailure::disconnected());
    EXPECT_EQ(fake.read(Control::brightness, "E").error(), DDCFailure::unsupported());
    EXPECT_EQ(fake.readCount(), 3) << "failed reads count too";

    EXPECT_TRUE(fake.write(Control::contrast, 10, "E")) << "a control without a value";
    EXPECT_FALSE(fake.currentValue(Control::contrast, "E")) << "no value is created";

    fake.setValue({50, 100}, Control::brightness, "E");
    // The write still reports success while the value stays at 50, which models a monitor that
    // accepts a command and does nothing.
    fake.setIgnoreWrites(true);
    EXPECT_TRUE(fake.write(Control::brightness, 70, "E"));
    EXPECT_EQ(fake.currentValue(Control::brightness, "E"), 50);
    fake.setIgnoreWrites(false);

    fake.setValue({48, 100}, Control::sharpness, "E");
    // Steps round towards zero: 60 holds seven whole steps of 8 and becomes 56, and -60 becomes
    // -56 where rounding down would give -64.
    fake.setStep(Control::sharpness, 8);
    fake.write(Control::sharpness, 60, "E");
    EXPECT_EQ(fake.currentValue(Control::sharpness, "E"), 56);
    fake.write(Control::sharpness, -60, "E");
    EXPECT_EQ(fake.currentValue(Control::sharpness, "E"), -56);
    // Zero has to be handled apart, since rounding to a multiple of it would divide by zero.
    fake.setStep(Control::sharpness, 0);
    fake.write(Control::sharpness, 61, "E");
    EXPECT_EQ(fake.currentValue(Control::sharpness, "E"), 61) << "a step of 0 is no step";
    EXPECT_EQ(fake.read(Control::sharpness, "E").value(), (ControlValue{61, 100})) << "the maximum stays";

    fake.failWrites(Control::brightness, DDCFailure::timeout());
    const auto logged = fake.writes().size();
    EXPECT_EQ(fake.write(Control::brightness, 1, "E").error(), DDCFailure::timeout());
    EXPECT_EQ(fake.writes().size(), logged) << "a failed write is not logged";
    // Passing no failure lifts the one set before, so the next write goes through and becomes the
    // last log entry checked below.
    fake.failWrites(Control::brightness, std::nullopt);
    EXPECT_TRUE(fake.write(Control::brightness, 1, "E"));
    fake.failReads(Control::brightness, DDCFailure::io(3));
    EXPECT_EQ(fake.read(Control::brightness, "E").error(), DDCFailure::io(3));

    // The first entry is the contrast write that found no value to change, so a write is logged
    // even when it alters nothing.
    EXPECT_EQ(fake.writes().front(), (FakeTransport::WriteRecord{"E", Control::contrast, 10}));
    EXPECT_EQ(fake.writes().back(), (FakeTransport::WriteRecord{"E", Control::brightness, 1}));
}

TEST(FakeTransport, TheActionBeforeEachOperationMayUseTheFake) {
    DisplayDescriptor ext{"E", std::nullopt, 2, DisplayIdentity(1, 2, 3, std::nullopt, "X"), false, true};
    FakeTransport fake({ext});
    fake.setValue({1, 10}, Control::brightness, "E");
    int calls = 0;
    // The action calls back into the fake, so the fake must not hold a non-recursive lock while it
    // runs. The count of 2 also shows that setValue does not trigger the action itself; otherwise
    // it would recurse.
    fake.setBeforeOperation([&] {
        ++calls;
        fake.setValue({9, 10}, Control::brightness, "E");
    });
    // Gives 9, not the 1 set at the start, because the value is looked up after the action has
    // run.
    EXPECT_EQ(fake.read(Control::brightness, "E").value().current, 9);
    fake.write(Control::brightness, 3, "E");
    EXPECT_EQ(calls, 2);
}

} // namespace

namespace {

TEST(FakeTransport, TheSampleDesk) {
    auto displays = displaycore::FakeTransport::sampleDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_TRUE(displays[0].isBuiltIn);
    EXPECT_FALSE(displays[0].hasEndpoint);
    EXPECT_TRUE(displays[1].identity.isStrong());
    displaycore::FakeTransport fake(displays);
    fake.loadSampleValues();
    // A control added to allCases without a sample value makes this loop fail and names the
    // control by its label.
    for (const auto c : displaycore::Control::allCases()) EXPECT_TRUE(fake.read(c, displays[1].uuid)) << c.label();
    // Loading sample values does not make the built-in display readable; without an endpoint it
    // stays disconnected.
    EXPECT_EQ(fake.read(displaycore::Control::brightness, displays[0].uuid).error(),
              displaycore::DDCFailure::disconnected());
}

} // namespace
