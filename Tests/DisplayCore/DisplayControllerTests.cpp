/*
 * Runs a DisplayController against a fake transport and checks both the returned results and the
 * exact text of the log lines. The controller shares its transport, generation counter and log
 * with the test, so a test can change the monitor, bump the generation or hook an operation while
 * a request is under way. A request goes out with a target taken from a snapshot, and a target
 * whose generation, UUID or identity no longer fits the latest scan is refused. That is why tests
 * refresh first and take targets afterwards. One test swaps the fake for the simulated hardware,
 * where log lines carry bus times above zero.
 */
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/HardwareTransport.h"
#include "Platform/Displays/DemoDesk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;
using displaycore::testsupport::runTask;

// Each test gets its own fixture, already scanned once at generation 1. The members depend on
// declaration order: the fake needs the two descriptors, and the controller needs the fake, the
// generation and the log.
class ControllerTest : public ::testing::Test {
  protected:
    // The scan in refresh() fills snap, which targetFor() reads. Without it the first target would
    // come from an empty snapshot.
    void SetUp() override {
        fake->setValue({50, 100}, Control::brightness, ext.uuid);
        fake->setValue({2, 4}, Control::colorPreset, ext.uuid);
        refresh();
    }
    // Replaces snap as well as returning it. Targets taken before the call keep the generation and
    // identity they were made with, which the stale tests rely on.
    DisplayController::Snapshot refresh() { return snap = runTask(rt, controller->refresh()); }
    // Meant for displays that can be targeted, since it takes the value without looking at the
    // error. Tests of refused displays call DisplayController::target themselves or build a
    // DisplayTarget by hand.
    DisplayTarget targetFor(const DisplayDescriptor& d) { return DisplayController::target(d, snap).value(); }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& e : log->events()) out.push_back(e.message);
        return out;
    }

    runtime::TestRuntime rt;
    DisplayDescriptor ext = testsupport::externalDisplay();
    DisplayDescriptor mac = testsupport::builtInDisplay();
    std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>(std::vector{mac, ext});
    std::shared_ptr<ConnectionGeneration> generation = std::make_shared<ConnectionGeneration>();
    std::shared_ptr<DiagnosticsLog> log = std::make_shared<DiagnosticsLog>();
    std::shared_ptr<DisplayController> controller = DisplayController::create(fake, generation, log);
    DisplayController::Snapshot snap;
};

TEST_F(ControllerTest, RunsOnItsWorkerQueue) {
    EXPECT_EQ(controller->queue()->label(), "display.ddc.worker");
    bool onWorker = false;
    // The flag is captured by reference, which works because runTask returns the task's result and
    // so outlasts the lambda.
    runTask(rt, controller->onWorker<int>([&] {
        onWorker = controller->queue()->isCurrent();
        return 1;
    }));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(snap.generation, 1u);
    EXPECT_EQ(snap.displays.size(), 2u);
}

TEST_F(ControllerTest, ReadsAreValidatedAndLogged) {
    const auto t = targetFor(ext);
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, t)).value(), (ControlValue{50, 100}));
    // The fake takes no time on the bus, so the line says 0 ms. The message can be compared as a
    // whole because nothing in it varies between runs.
    EXPECT_EQ(messages().back(), "read Brightness = 50/100 on EXT-1 in 0 ms");
    const auto e = log->events().back();
    EXPECT_EQ(e.kind, DiagnosticEvent::Kind::ddc);
    EXPECT_EQ(e.transport, TransportKind::fake);
    EXPECT_EQ(e.ok, true);

    // The fake was given no value for 0xE0, so the read comes back as unsupported. The code has no
    // name to print, and the log falls back to the VCP number.
    EXPECT_EQ(runTask(rt, controller->read(Control(0xE0), t)).error(), DDCFailure::unsupported());
    EXPECT_EQ(messages().back(), "read VCP 0xE0 failed on EXT-1: unsupported after 0 ms");
    EXPECT_EQ(log->events().back().ok, false);

    const auto count = log->events().size();
    // The last argument turns logging off for the successful read as well as for the failing one,
    // so the count must stay the same after both.
    runTask(rt, controller->read(Control::brightness, t, false));
    runTask(rt, controller->read(Control(0xE0), t, false));
    EXPECT_EQ(log->events().size(), count) << "no line either way when failures are not logged";
}

TEST_F(ControllerTest, StaleTargetsAreRefusedWithoutTouchingTheMonitor) {
    const auto before = targetFor(ext);
    // The target still carries generation 1 while the counter has moved to 2. Both calls must
    // notice this before they reach the transport, which the unchanged read count proves.
    generation->bump();
    const auto reads = fake->readCount();
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, before)).error(), DDCFailure::stale());
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, 10, before)).error(), DDCFailure::stale());
    EXPECT_EQ(fake->readCount(), reads);

    refresh();
    auto renamed = ext;
    renamed.identity.productName = "Studio 27 (rev 2)";
    fake->setDisplays({mac, renamed});
    // Taken from the snapshot that still holds the old name. The refresh below replaces the name
    // but not the generation, so the identity comparison alone has to refuse this target.
    const auto t = targetFor(ext);
    refresh();
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, t)).error(), DDCFailure::stale())
        << "same UUID, another product name";
    auto dark = ext;
    dark.hasEndpoint = false;
    fake->setDisplays({mac, dark});
    refresh();
    // Built by hand because target() gives no target for a display without an endpoint. Generation
    // and identity are current here, so the request gets as far as the endpoint check and fails as
    // disconnected instead of stale.
    DisplayTarget darkTarget{dark.uuid, dark.identity, snap.generation};
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, darkTarget)).error(), DDCFailure::disconnected());
    // A UUID that the latest scan doesn't contain counts as stale, not as disconnected, even when
    // generation and identity fit.
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, DisplayTarget{"NONE", ext.identity, snap.generation}))
                  .error(),
              DDCFailure::stale());
}

TEST_F(ControllerTest, TargetsAndResolution) {
    // The built-in display has no endpoint either, so this also fixes the order of the checks:
    // being built in is reported before a missing endpoint.
    EXPECT_EQ(DisplayController::target(mac, snap).error(), DDCFailure::builtInRefused());
    auto dark = ext;
    dark.hasEndpoint = false;
    // The snapshot still lists this display with an endpoint. The descriptor passed in is what
    // decides, and the snapshot supplies the generation, 1 in the next check.
    EXPECT_EQ(DisplayController::target(dark, snap).error(), DDCFailure::disconnected());
    EXPECT_EQ(DisplayController::target(ext, snap).value(), (DisplayTarget{ext.uuid, ext.identity, 1}));

    EXPECT_EQ(DisplayController::resolve(ext.identity, snap).value().uuid, "EXT-1");
    // resolve() is looser than read(): it finds a display by identity even after a name change,
    // whereas a target with an outdated product name is refused when it is used.
    DisplayIdentity renamed = ext.identity;
    renamed.productName = "Other";
    EXPECT_TRUE(DisplayController::resolve(renamed, snap)) << "matching ignores the product name";
    DisplayIdentity elsewhere = ext.identity;
    elsewhere.serial = 99;
    EXPECT_EQ(DisplayController::resolve(elsewhere, snap).error(), DDCFailure::disconnected());

    auto weak = testsupport::externalDisplay("W", 0, std::nullopt);
    DisplayController::Snapshot one{1, {weak}};
    EXPECT_EQ(DisplayController::resolve(weak.identity, one).error(), DDCFailure::ambiguousTarget())
        << "a weak identity, even with exactly one candidate";
    // Same identity under a second UUID. With two matches resolve() must give an error instead of
    // picking one, or a write could land on the wrong monitor.
    auto twin = testsupport::externalDisplay("EXT-2");
    DisplayController::Snapshot two{1, {ext, twin}};
    EXPECT_EQ(DisplayController::resolve(ext.identity, two).error(), DDCFailure::ambiguousTarget());
    // The identity matches, but without an endpoint the display can't be a candidate, so the
    // result equals that for a monitor that isn't there.
    DisplayController::Snapshot darkOnly{1, {dark}};
    EXPECT_EQ(DisplayController::resolve(ext.identity, darkOnly).error(), DDCFailure::disconnected());
    auto builtInTwin = ext;
    builtInTwin.isBuiltIn = true;
    DisplayController::Snapshot builtIns{1, {builtInTwin}};
    EXPECT_EQ(DisplayController::resolve(ext.identity, builtIns).error(), DDCFailure::disconnected())
        << "built-in displays are no candidates";
}

TEST_F(ControllerTest, WritesClampReadBackAndLogEachStep) {
    const auto t = targetFor(ext);
    auto outcome = runTask(rt, controller->write(Control::brightness, 150, t)).value();
    // 150 was requested and 100 applied, because the pre-read reported a maximum of 100. The value
    // before the write was 50, and the last two fields, readback and maximum, are both 100.
    EXPECT_EQ(outcome, (WriteOutcome{Control::brightness, 150, 100, 50, 100, 100}));
    EXPECT_TRUE(outcome.verified());
    const auto m = messages();
    // One write leaves three lines, for the pre-read, the write and the verification. The
    // assertion stops the test before the unsigned subtractions below could wrap around on a
    // shorter log.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[m.size() - 3], "read Brightness = 50/100 on EXT-1 in 0 ms");
    EXPECT_EQ(m[m.size() - 2], "write Brightness 50 -> 100 on EXT-1");
    EXPECT_EQ(m[m.size() - 1], "verify Brightness: wrote 100, readback 100 -> verified");
    EXPECT_EQ(fake->writes().back().value, 100);
}

TEST_F(ControllerTest, ChoiceControlsStretchTheirMaximum) {
    const auto t = targetFor(ext);
    // The monitor reports a current value above its own maximum. The write takes the larger of 5
    // and 4 as the limit, so the requested 5 passes unchanged.
    fake->setValue({5, 4}, Control::colorPreset, ext.uuid);
    auto o = runTask(rt, controller->write(Control::colorPreset, 5, t)).value();
    EXPECT_EQ(o.applied, 5);
    EXPECT_EQ(o.maximum, 5) << "the current value 5 raises the maximum";
    // With the current value back at 2 the limit falls to 4 again and 5 is clamped to it. The 5
    // seen by the previous write must not linger.
    fake->setValue({2, 4}, Control::colorPreset, ext.uuid);
    o = runTask(rt, controller->write(Control::colorPreset, 5, t)).value();
    EXPECT_EQ(o.applied, 4);
    // The reported maximum of 1 would clamp 17 down to 1. For this control the limit comes from
    // the largest known choice, 18, so 17 passes.
    fake->setValue({2, 1}, Control::input, ext.uuid);
    o = runTask(rt, controller->write(Control::input, 17, t)).value();
    EXPECT_EQ(o.applied, 17) << "the largest choice (18) raises the maximum";
    EXPECT_EQ(o.maximum, 18);
    fake->setValue({2, 1}, Control(0xE0), ext.uuid);
    // Without this call the write would fail as not writable. The current value 2 lies above the
    // reported maximum 1 but doesn't raise it here, so 3 becomes 1.
    controller->setWritableControls({Control(0xE0)});
    o = runTask(rt, controller->write(Control(0xE0), 3, t)).value();
    EXPECT_EQ(o.applied, 1) << "a code without an entry keeps the reported maximum";
}

TEST_F(ControllerTest, RefusalsBeforeAnyIO) {
    const auto t = targetFor(ext);
    const auto reads = fake->readCount();
    const auto lines = log->events().size();
    // The two codes fail with different errors: 0x04 is refused outright, while 0xE0 is reported
    // as a control that hasn't been made writable. Neither gets as far as the pre-read.
    EXPECT_EQ(runTask(rt, controller->write(Control(0x04), 1, t)).error(), DDCFailure::refused());
    EXPECT_EQ(runTask(rt, controller->write(Control(0xE0), 1, t)).error(), DDCFailure::notWritable(Control(0xE0)));
    EXPECT_EQ(fake->readCount(), reads);
    EXPECT_EQ(log->events().size(), lines) << "refusals found without the transport are not logged";

    auto reachable = mac;
    reachable.hasEndpoint = true;
    fake->setDisplays({reachable, ext});
    refresh();
    // target() would already turn this display down, so the target is made by hand. With an
    // endpoint present the request can't fail as disconnected, which leaves the write's own check
    // for built-in displays to refuse it.
    DisplayTarget macTarget{reachable.uuid, reachable.identity, snap.generation};
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, 1, macTarget)).error(), DDCFailure::builtInRefused())
        << "even with an endpoint";
}

TEST_F(ControllerTest, NegativeValuesFailAfterThePreRead) {
    const auto t = targetFor(ext);
    const auto reads = fake->readCount();
    // Values above the range are clamped, but negative ones are an error. The error names the
    // maximum, 100, which is known from the pre-read, hence one more read and no write.
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, -1, t)).error(), DDCFailure::outOfRange(-1, 100));
    EXPECT_EQ(fake->readCount(), reads + 1);
    EXPECT_TRUE(fake->writes().empty());
}

TEST_F(ControllerTest, UnverifiedAndAdjustedWrites) {
    const auto t = targetFor(ext);
    // The fake accepts the write but stays at 50. The caller gets an outcome to inspect, and the
    // log entry is marked as not ok.
    fake->setIgnoreWrites(true);
    auto o = runTask(rt, controller->write(Control::brightness, 60, t));
    ASSERT_TRUE(o) << "an ignored write is returned, not failed";
    EXPECT_EQ(o->readback, 50);
    EXPECT_EQ(messages().back(), "verify Brightness: wrote 60, readback 50 -> UNVERIFIED");
    EXPECT_EQ(log->events().back().ok, false);
    fake->setIgnoreWrites(false);

    fake->setValue({48, 100}, Control::sharpness, ext.uuid);
    // With steps of 8 the monitor can't hold 60 and settles on 56, which is 7 x 8. The value did
    // move from 48, and the entry counts as ok although the readback differs from what was
    // written.
    fake->setStep(Control::sharpness, 8);
    o = runTask(rt, controller->write(Control::sharpness, 60, t));
    EXPECT_EQ(o->readback, 56);
    EXPECT_EQ(messages().back(), "verify Sharpness: wrote 60, readback 56 -> adjusted by display");
    EXPECT_EQ(log->events().back().ok, true);

    // The readback itself fails: the write stands, unverified.
    int operations = 0;
    // Operation 1 is the pre-read, 2 the write and 3 the readback. Arming the failure earlier
    // would hit the pre-read and end the request before anything was written.
    fake->setBeforeOperation([&] {
        if (++operations == 3) fake->failReads(Control::brightness, DDCFailure::timeout());
    });
    o = runTask(rt, controller->write(Control::brightness, 70, t));
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->readback);
    EXPECT_EQ(messages().back(), "verify Brightness: wrote 70, readback none -> UNVERIFIED");
}

TEST_F(ControllerTest, TransportFailuresArePassedOnAndLogged) {
    const auto t = targetFor(ext);
    fake->failWrites(Control::brightness, DDCFailure::io(5));
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, 60, t)).error(), DDCFailure::io(5));
    EXPECT_EQ(messages().back(), "write Brightness 60 failed on EXT-1: IOKit error 0x5");
    // Now the pre-read fails, so the request ends there with the read's error, and the last line
    // in the log is about a read although a write was asked for.
    fake->failReads(Control::brightness, DDCFailure::timeout());
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, 60, t)).error(), DDCFailure::timeout());
    EXPECT_EQ(messages().back(), "read Brightness failed on EXT-1: timeout (no valid reply) after 0 ms");
}

TEST_F(ControllerTest, AGenerationBumpDuringTheWriteStopsItOrItsReadback) {
    const auto t = targetFor(ext);
    int operations = 0;
    // The target is valid when the request starts and goes stale during its first operation. The
    // generation therefore has to be checked again between the pre-read and the write, or the
    // value would go to a display that may have changed.
    fake->setBeforeOperation([&] {
        if (++operations == 1) generation->bump(); // during the pre-read
    });
    EXPECT_EQ(runTask(rt, controller->write(Control::brightness, 60, t)).error(), DDCFailure::stale());
    EXPECT_TRUE(fake->writes().empty());

    refresh();
    const auto t2 = targetFor(ext);
    // Reset after the refresh, so that counting starts with the pre-read of the next write and
    // operation 2 is the write itself.
    operations = 0;
    fake->setBeforeOperation([&] {
        if (++operations == 2) generation->bump(); // during the write
    });
    auto o = runTask(rt, controller->write(Control::brightness, 60, t2));
    // The write had already gone to the transport, so reporting it as stale would hide a change
    // that may have happened. The result is an outcome with an empty readback.
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->readback) << "no readback once the generation moved on";
    EXPECT_EQ(operations, 2);
}

TEST_F(ControllerTest, RefreshDropsMaximaOfOlderGenerations) {
    const auto t = targetFor(ext);
    fake->setValue({5, 4}, Control::colorPreset, ext.uuid);
    runTask(rt, controller->read(Control::colorPreset, t));
    refresh();
    // Same generation: the range recorded by this generation's reads is used by writes.
    fake->setValue({1, 100}, Control::brightness, ext.uuid);
    auto o = runTask(rt, controller->write(Control::brightness, 150, targetFor(ext))).value();
    EXPECT_EQ(o.maximum, 100);
    // After the bump the monitor reports 80 instead of 100. A maximum kept from the older
    // generation would let 100 through. Targets are taken anew for each write because the old ones
    // are stale by then.
    generation->bump();
    refresh();
    fake->setValue({1, 80}, Control::brightness, ext.uuid);
    o = runTask(rt, controller->write(Control::brightness, 150, targetFor(ext))).value();
    EXPECT_EQ(o.maximum, 80);
}

TEST(ControllerOverHardware, LogLinesCarryTheTimeOnTheBus) {
    runtime::TestRuntime rt;
    namespace pd = platform::displays;
    auto displays = pd::demo::makeDesk();
    // The hardware transport isn't handed its displays but finds them through this global
    // installation, which the end of the test has to undo.
    pd::installDisplays(displays);
    auto transport = std::make_shared<HardwareTransport>(50000, 4);
    auto log = std::make_shared<DiagnosticsLog>();
    auto controller = DisplayController::create(transport, std::make_shared<ConnectionGeneration>(), log);
    auto snap = runTask(rt, controller->refresh());
    ASSERT_EQ(snap.displays.size(), 2u);
    // The desk lists the built-in display first, and that one can't be targeted, so the test uses
    // index 1.
    const auto t = DisplayController::target(snap.displays[1], snap).value();
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, t)).value(), (ControlValue{70, 100}));
    EXPECT_EQ(log->events().back().message, "read Brightness = 70/100 on " + t.uuid + " in 70 ms");
    EXPECT_EQ(log->events().back().transport, TransportKind::hardware);

    // More silent replies than the read has attempts, so it gives up with a timeout. The logged
    // 430 ms include the waiting, compared with 70 ms for a read that is answered. The faults are
    // cleared afterwards, or the next pre-read would time out too.
    displays->monitor(pd::demo::externalID)->setFaults({.silentReplies = 100});
    EXPECT_EQ(runTask(rt, controller->read(Control::contrast, t)).error(), DDCFailure::timeout());
    EXPECT_EQ(log->events().back().message,
              "read Contrast failed on " + t.uuid + ": timeout (no valid reply) after 430 ms");
    displays->monitor(pd::demo::externalID)->setFaults({});

    auto o = runTask(rt, controller->write(Control::sharpness, 60, t)).value();
    EXPECT_EQ(o.readback, 56) << "the monitor settles on steps of 8";
    EXPECT_EQ(log->events().back().message, "verify Sharpness: wrote 60, readback 56 -> adjusted by display");

    // No registry listens here, so nothing bumps the generation and the target still counts as
    // current. The error therefore comes from the transport. The cast is needed because the
    // literal is too large for a signed 32-bit integer.
    displays->disconnect(pd::demo::externalID);
    EXPECT_EQ(runTask(rt, controller->read(Control::brightness, t)).error(),
              DDCFailure::io(static_cast<std::int32_t>(0xE00002C0)))
        << "an unplugged monitor before anyone noticed";
    // The scan runs while a new set of displays is installed, so that it no longer sees the demo
    // desk. Clearing the installation comes last because the scan still needs one.
    pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
    transport->scan();
    pd::installDisplays(nullptr);
}

} // namespace

// Work on the worker queue that throws fails the task awaiting it (with that exception); the
// worker goes on serving later requests.
TEST_F(ControllerTest, AnExceptionFromWorkerWorkFailsTheAwaitingTask) {
    // A type of its own, so that catching it proves the original exception arrived and not some
    // other runtime_error.
    struct Broken : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The awaiting task ends with the exception; nothing escapes the worker queue.
    std::optional<std::expected<int, std::exception_ptr>> result;
    // Spawned directly instead of through runTask, to look at the stored exception itself. The
    // optional tells a task that never finished from one that failed. The lambda names its return
    // type because a body that just throws would deduce void.
    runtime::spawn(rt.main(), controller->onWorker<int>([]() -> int { throw Broken("the transport broke"); }),
                   [&](std::expected<int, std::exception_ptr> r) { result = std::move(r); });
    EXPECT_NO_THROW(rt.advance(runtime::seconds(1)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_THROW(std::rethrow_exception(result->error()), Broken);
    try {
        // The same failure seen through runTask, which throws it on to the caller. ADD_FAILURE
        // catches the case where the call returns normally.
        runTask(rt, controller->onWorker<std::string>([]() -> std::string { throw std::logic_error("bad state"); }));
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "bad state");
    }
    EXPECT_EQ(runTask(rt, controller->onWorker<int>([] { return 5; })), 5);
    EXPECT_EQ(refresh().displays.size(), 2u);
}

TEST_F(ControllerTest, EveryScanTellsTheLogWhichDisplaysItFound) {
    ASSERT_EQ(log->seenDisplays().size(), 2u);
    // The snapshot shrinks to the displays found by the latest scan, while the log's list keeps
    // the earlier ones.
    fake->setDisplays({mac});
    refresh();
    EXPECT_EQ(snap.displays.size(), 1u);
    EXPECT_EQ(log->seenDisplays().size(), 2u); // the unplugged one is still remembered
}
