/*
 * Drives a DisplayRegistry with simulated display and power events and checks when it rescans,
 * what it publishes and what it logs. An event bumps the shared generation, which makes the
 * published snapshot outdated, and may schedule a scan that replaces a pending one. When the scan
 * is done, the registry publishes its snapshot and displays. Time is simulated, so the waits are
 * tested by advancing the runtime to just before and just after a scan is due.
 */
#include "DisplayCore/DisplayRegistry.h"
#include "DisplayCore/HardwareTransport.h"
#include "Platform/Displays/DemoDesk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace displaycore;
namespace pd = platform::displays;
using displaycore::testsupport::runTask;

// A fake transport whose scans can run an action (an event arriving mid-scan) and are counted.
class CountingTransport final : public DDCTransport {
  public:
    // Forwards to the same fake that the test holds, so changing the displays on the fake changes
    // what the next scan finds.
    explicit CountingTransport(std::shared_ptr<FakeTransport> fake) : fake_(std::move(fake)) {}
    TransportKind kind() const override { return fake_->kind(); }
    std::vector<DisplayDescriptor> scan() override {
        ++scans;
        // Runs before the inner scan but after the scan has been requested, so an event delivered
        // here falls in the middle of a refresh.
        if (duringScan) duringScan();
        return fake_->scan();
    }
    DDCResult<ControlValue> read(Control c, const std::string& u) override { return fake_->read(c, u); }
    DDCResult<void> write(Control c, std::int64_t v, const std::string& u) override { return fake_->write(c, v, u); }
    int scans = 0;
    std::function<void()> duringScan;

  private:
    std::shared_ptr<FakeTransport> fake_;
};

class RegistryTest : public ::testing::Test {
  protected:
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& e : log->events()) out.push_back(std::string(support::rawValue(e.kind)) + ": " + e.message);
        return out;
    }
    // Adds up the comparison results, true counting as 1, over lines that begin with their kind,
    // such as "sleepWake: ".
    int count(std::string_view prefix) {
        int n = 0;
        for (const auto& l : lines()) n += l.starts_with(prefix);
        return n;
    }
    // Moves simulated time forward and runs what falls due. No real waiting takes place.
    void settle(double s) { rt.advance(runtime::seconds(s)); }

    runtime::TestRuntime rt;
    std::shared_ptr<FakeTransport> fake =
        std::make_shared<FakeTransport>(std::vector{testsupport::builtInDisplay(), testsupport::externalDisplay()});
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>(fake);
    std::shared_ptr<ConnectionGeneration> generation = std::make_shared<ConnectionGeneration>();
    std::shared_ptr<DiagnosticsLog> log = std::make_shared<DiagnosticsLog>();
    std::shared_ptr<DisplayController> controller = DisplayController::create(transport, generation, log);
    // Events come from this service, but scan results come from the fake. Disconnecting a display
    // here triggers a rescan without changing what the scan finds.
    std::shared_ptr<pd::SimulatedDisplays> service = pd::demo::makeDesk();
    std::shared_ptr<DisplayRegistry> registry = DisplayRegistry::create(controller, service);
};

TEST_F(RegistryTest, StartsOnceAndPublishesTheFirstScan) {
    // Generation 0 marks a registry that hasn't scanned yet. It can't equal the running
    // generation, which the first scan reports as 1, so the empty snapshot doesn't count as
    // current.
    EXPECT_EQ(registry->snapshot.get().generation, 0u);
    EXPECT_TRUE(registry->displays.get().empty());
    EXPECT_FALSE(registry->snapshotIsCurrent());

    registry->start();
    // The second call must change nothing: one display callback, one pair of power observers, one
    // scan and a single start line in the log.
    registry->start();
    EXPECT_EQ(service->callbackCount(), 1u);
    EXPECT_EQ(service->powerObserverCount(), 2u);
    settle(0.01);
    EXPECT_EQ(transport->scans, 1);
    EXPECT_TRUE(registry->snapshotIsCurrent());
    EXPECT_EQ(registry->displays.get(), registry->snapshot.get().displays);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "info: Registry started (fake transport)",
                           "topology: scan gen 1: Color LCD [built-in] [no DDC endpoint], Studio 27",
                       }));
    EXPECT_EQ(registry->events.get(), log->events()) << "the timeline follows the log after a main-queue turn";
}

TEST_F(RegistryTest, ReconfigurationBumpsAndSchedulesAScanAfterTheBurst) {
    registry->start();
    settle(0.01);
    const auto g = generation->current();
    // The generation rises within the callback itself, before any time passes, so targets are
    // refused as soon as a change begins. The scan waits for a later event because the change
    // isn't finished yet.
    service->deliverCallback(2, pd::change::beginConfiguration);
    EXPECT_EQ(generation->current(), g + 1);
    settle(0.01);
    EXPECT_FALSE(registry->hasPendingRefresh()) << "a begin call schedules nothing";
    EXPECT_FALSE(registry->needsRefresh.get());
    EXPECT_FALSE(registry->snapshotIsCurrent());
    EXPECT_EQ(lines().back(), "topology: display 2 reconfigured: begin");

    service->disconnect(pd::demo::externalID); // begin, then removed|disabled
    EXPECT_EQ(lines().back(), "topology: display 2 reconfigured: removed,disabled");
    // The second event comes at 0.3 s. At 0.8 s there is still no new scan, though the first
    // event's wait would have ended by then. At 1.0 s, 0.7 s after the second event, the scan has
    // run once.
    settle(0.3);
    service->reconfigure(1, pd::change::moved);
    settle(0.5);
    EXPECT_EQ(transport->scans, 1) << "the later callback replaced the pending scan";
    settle(0.2);
    EXPECT_EQ(transport->scans, 2);
    EXPECT_TRUE(registry->snapshotIsCurrent());
    EXPECT_FALSE(registry->needsRefresh.get()) << "reconfiguration never sets needsRefresh";
}

TEST_F(RegistryTest, FlagsAreDescribedInTableOrder) {
    namespace c = pd::change;
    struct Case {
        std::uint32_t flags;
        const char* text;
    };
    // The order of the words is fixed and doesn't depend on how the flags are combined. Flags
    // without a word of their own, and no flags at all, both give "other".
    const Case cases[] = {
        {c::added | c::enabled, "added,enabled"},
        {c::desktopShapeChanged, "other"},
        {0, "other"},
        {c::beginConfiguration | c::unmirror, "begin,unmirror"},
        {c::moved | c::added, "added,moved"},
        {c::removed | c::disabled | c::setMain | c::setMode | c::mirror, "removed,disabled,main,mode,mirror"},
    };
    for (const auto& k : cases) EXPECT_EQ(DisplayRegistry::describe(k.flags), k.text) << k.flags;
}

TEST_F(RegistryTest, SleepAndWake) {
    registry->start();
    settle(0.01);
    const auto g = generation->current();
    service->systemWillSleep();
    // Power events take effect once the queued work has run, so the generation is checked after
    // this call and not straight after the event.
    rt.runUntilIdle();
    EXPECT_EQ(generation->current(), g + 1);
    EXPECT_EQ(count("sleepWake: system will sleep"), 1);
    settle(0.01);
    EXPECT_FALSE(registry->needsRefresh.get()) << "the immediate scan cleared it";
    EXPECT_EQ(transport->scans, 2);

    service->systemDidWake();
    // Going to sleep is followed by a scan at once, but waking waits about two seconds: no scan at
    // 1.9 s, one at 2.1 s. Until it has run, needsRefresh stays set.
    rt.runUntilIdle();
    EXPECT_EQ(generation->current(), g + 2);
    EXPECT_TRUE(registry->needsRefresh.get());
    settle(1.9);
    EXPECT_TRUE(registry->needsRefresh.get());
    EXPECT_EQ(transport->scans, 2);
    settle(0.2);
    EXPECT_FALSE(registry->needsRefresh.get());
    EXPECT_EQ(transport->scans, 3);
    EXPECT_EQ(count("sleepWake:"), 2);
}

TEST_F(RegistryTest, AReconfigurationSoonAfterWakeReplacesTheTwoSecondWait) {
    registry->start();
    settle(0.01);
    service->systemDidWake();
    settle(0.1);
    // The event comes 0.1 s after waking, and its shorter wait is over by 0.8 s, giving scan 2.
    // Three more seconds without a third scan show that the wake's own refresh was replaced and
    // not merely overtaken.
    service->reconfigure(2, pd::change::setMode);
    settle(0.7);
    EXPECT_EQ(transport->scans, 2);
    settle(3);
    EXPECT_EQ(transport->scans, 2);
}

TEST_F(RegistryTest, ScansWithNothingAndEventsDuringAScan) {
    registry->start();
    settle(0.01);
    fake->setDisplays({});
    // A scan that finds nothing is still published and logged, so the list becomes empty instead
    // of keeping the old displays.
    runTask(rt, registry->refreshNow());
    EXPECT_EQ(lines().back(), "topology: scan gen 1: ");
    EXPECT_TRUE(registry->displays.get().empty());
    // The callback moves the generation to 2 while the scan is running. The snapshot keeps the 1
    // read beforehand and so counts as outdated. Labelled with 2, it would pass as current
    // although it may show the state before the change.
    transport->duringScan = [&] { service->deliverCallback(2, pd::change::beginConfiguration); };
    runTask(rt, registry->refreshNow());
    EXPECT_EQ(registry->snapshot.get().generation, 1u) << "the generation is read before the scan";
    EXPECT_FALSE(registry->snapshotIsCurrent());
}

TEST_F(RegistryTest, RefreshesAreReplacedNotStacked) {
    registry->scheduleRefresh(0.6);
    settle(0.1);
    // At 0.65 s the first request would have been due, but the second is just 0.55 s old, so
    // nothing has run. A further 0.1 s brings exactly one scan, and no other follows.
    registry->scheduleRefresh(0.6);
    settle(0.55);
    EXPECT_EQ(transport->scans, 0);
    settle(0.1);
    EXPECT_EQ(transport->scans, 1);
    settle(2);
    EXPECT_EQ(transport->scans, 1);
}

TEST_F(RegistryTest, BlackoutMarks) {
    // A mark made by the user belongs to no request, so it carries neither a transport nor a
    // success flag.
    registry->markBlackout();
    const auto e = log->events().back();
    EXPECT_EQ(e.kind, DiagnosticEvent::Kind::userMark);
    EXPECT_EQ(e.message, "User marked: screen went blank / No Signal");
    EXPECT_FALSE(e.transport);
    EXPECT_FALSE(e.ok);
}

TEST_F(RegistryTest, AReleasedRegistryIsLeftAloneByEverythingItStarted) {
    registry->start();
    registry->scheduleRefresh(1.0);
    // The weak pointer expires only if the callbacks, the observers and the pending refresh hold
    // no owning reference. The events below then reach for a registry that is gone and must cause
    // no scan.
    std::weak_ptr<DisplayRegistry> weak = registry;
    registry.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(service->callbackCount(), 0u);
    EXPECT_EQ(service->powerObserverCount(), 0u);
    service->disconnect(pd::demo::externalID);
    service->systemWillSleep();
    log->record(DiagnosticEvent::Kind::info, "after");
    settle(3);
    EXPECT_EQ(transport->scans, 0);
}

TEST(RegistryOverHardware, TheDemoDeskEndToEnd) {
    runtime::TestRuntime rt;
    auto displays = pd::demo::makeDesk();
    // The transport finds the displays through this installation and the registry gets them as an
    // argument. Both must be the same object, so that unplugging a monitor reaches the bus and the
    // event handling alike.
    pd::installDisplays(displays);
    auto log = std::make_shared<DiagnosticsLog>();
    auto controller = DisplayController::create(std::make_shared<HardwareTransport>(50000, 4),
                                                std::make_shared<ConnectionGeneration>(), log);
    auto registry = DisplayRegistry::create(controller, displays);
    registry->start();
    rt.advance(runtime::seconds(0.1));
    ASSERT_EQ(registry->displays.get().size(), 2u);
    EXPECT_EQ(log->events().back().message, "scan gen 1: Color LCD [built-in] [no DDC endpoint], Strandvik 27Q");
    const auto t = DisplayController::target(registry->displays.get()[1], registry->snapshot.get()).value();
    EXPECT_EQ(runTask(rt, controller->read(Control::contrast, t)).value(), (ControlValue{75, 100}));

    displays->disconnect(pd::demo::externalID);
    // Refused as stale before any rescan, because the registry's callback has already bumped the
    // generation.
    EXPECT_EQ(runTask(rt, controller->read(Control::contrast, t)).error(), DDCFailure::stale());
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(registry->displays.get().size(), 1u);
    displays->connect(pd::demo::externalDisplay());
    rt.advance(runtime::seconds(1));
    ASSERT_EQ(registry->displays.get().size(), 2u);
    EXPECT_EQ(runTask(rt, controller->read(Control::contrast, t)).error(), DDCFailure::stale())
        << "the old target stays refused after the monitor came back";
    // The identity survives the reconnection although the target doesn't. Resolving it against the
    // new snapshot yields a target with the current generation.
    const auto fresh = DisplayController::resolve(t.identity, registry->snapshot.get()).value();
    EXPECT_EQ(runTask(rt, controller->read(Control::contrast, fresh)).value().current, 75);
    // The registry goes first, while its displays are still in place. The scan then needs an
    // installed service, so the installation is cleared after it.
    registry.reset();
    pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
    HardwareTransport(0, 1).scan();
    pd::installDisplays(nullptr);
}

} // namespace

// A delay that is not a number refreshes at once; a huge one is capped, never overflows.
TEST_F(RegistryTest, RefreshDelaysAreChecked) {
    // Holds the delay passed in, how long to wait afterwards, and how many scans that wait should
    // bring.
    struct Case {
        double after;
        double settleFor;
        int scans;
    };
    const Case cases[] = {
        {std::nan(""), 0.01, 1},
        {-5, 0.01, 1},
        {1e300, 3600, 0},
        {std::numeric_limits<double>::infinity(), 3600, 0},
    };
    // A running total, since the cases share one registry and one scan counter.
    int expected = 0;
    for (const auto& c : cases) {
        registry->scheduleRefresh(c.after);
        settle(c.settleFor);
        expected += c.scans;
        EXPECT_EQ(transport->scans, expected) << c.after;
        EXPECT_EQ(registry->hasPendingRefresh(), c.scans == 0) << c.after;
    }
    // The infinite delay replaced the one of 1e300, so a single refresh is left. An hour has
    // already passed for it, and it must run within another day.
    settle(86400);
    EXPECT_EQ(transport->scans, expected + 1); // the capped one comes after a day
}
