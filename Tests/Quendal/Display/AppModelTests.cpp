/*
 * Drives the display model from discovery to the written value, with a fake transport or a
 * simulated desk in place of real monitors. Tests prepare the displays and remembered defaults,
 * then start the registry and advance the test runtime, while the model probes the displays, picks
 * and binds one and reads its controls. The checks compare the model's observable state (status,
 * reach, target, values, drafts) with what the fake display holds. Several tests turn on the
 * connection generation: bumping it makes the bound target and the probe results stale until a
 * newer snapshot is handled.
 */
#include "ModelHarness.h"

#include "QuendalKit/Recipes/Gear.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace displaycore;
using displayapp::AppModel;
using displayapp::testing::external;
using displayapp::testing::Harness;
using displayapp::testing::seed;
using Reach = AppModel::Reach;

// Looks for an exact match anywhere in the list. The tests use it on the harness's history of
// statuses, where a message such as the reading notice is still found after the current status has
// moved on to Ready.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The fake flag (the shell sets it from KVT_FAKE=1) picks the fake transport; by default the
// model drives the displays' hardware.
TEST(DisplayModelConstruction, FakeFlagPicksTheFakeTransport) {
    runtime::TestRuntime rt;
    AppModel::Setup setup;
    setup.displayFolder = displayapp::testing::freshFolder("env");
    EXPECT_EQ(AppModel::create(setup)->transport()->kind(), TransportKind::hardware);
    setup.useFake = true;
    auto model = AppModel::create(setup);
    EXPECT_EQ(model->transport()->kind(), TransportKind::fake);
    model->registry()->start();
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(model->selectedUUID.get(), "FAKE-EXT");
}

TEST(DisplayModelFake, ProbesOnlyTheExternalDisplayBindsAndReadsIt) {
    Harness h;
    h.makeFake();
    EXPECT_EQ(h.model->status.get(), "Looking for external displays…");
    // Running the queued work before start() lets the model handle a snapshot without displays, so
    // the status moves from looking to none found.
    h.rt.runUntilIdle();
    EXPECT_EQ(h.model->status.get(), "No external display found.") << "the first snapshot has no displays";

    h.start();
    const auto& m = *h.model;
    ASSERT_EQ(m.registry()->displays.get().size(), 2u);
    EXPECT_EQ(m.reach.get(), (std::map<std::string, Reach>{{"FAKE-EXT", Reach::responds}}))
        << "only the external is probed";
    EXPECT_EQ(m.selectedUUID.get(), "FAKE-EXT");
    ASSERT_TRUE(m.target.get());
    EXPECT_TRUE(contains(h.statuses, "Reading S34CG50 (fake)…"));
    EXPECT_EQ(m.status.get(), "Ready. These are hardware (DDC) settings, not software dimming.");
    EXPECT_TRUE(m.controlsEnabled());
    EXPECT_FALSE(m.busy.get());
    EXPECT_EQ(m.value(Control::brightness), (ControlValue{60, 100}));
    // The pair is current value and maximum, and the current one may lie above the maximum: 5 with
    // a maximum of 4 is the custom colour preset, outside the selectable 1 to 4.
    EXPECT_EQ(m.value(Control::colorPreset), (ControlValue{5, 4}));
    EXPECT_EQ(m.value(Control::input), (ControlValue{15, 18}));
    EXPECT_EQ(m.states.get().size(), 9u);
    EXPECT_EQ(m.drafts.get().at(Control::contrast), 60.0);
    EXPECT_EQ(m.externals().size(), 1u);
    EXPECT_EQ(m.selected()->uuid, "FAKE-EXT");
    // Binding stores the display key without a choice by the user. This one is made of vendor
    // 19501, model 29455 and serial 1, the form used when there is no EDID UUID.
    EXPECT_EQ(h.defaults->string(displayapp::kLastDisplayKey).value(), "19501-29455-1");
    EXPECT_TRUE(m.unreachableDisplayKeys().empty());
}

TEST(DisplayModelDesk, ProbesBindsAndReadsTheSimulatedMonitorOverDDC) {
    Harness h;
    h.makeDesk();
    h.start(5);
    const auto& m = *h.model;
    EXPECT_EQ(m.reach.get().size(), 1u) << "the built-in panel is never probed";
    EXPECT_EQ(m.reach.get().at(std::string(platform::displays::demo::externalUUID)), Reach::responds);
    EXPECT_EQ(m.selectedUUID.get(), std::string(platform::displays::demo::externalUUID));
    EXPECT_EQ(m.status.get(), "Ready. These are hardware (DDC) settings, not software dimming.");
    EXPECT_TRUE(m.controlsEnabled());
    EXPECT_EQ(m.value(Control::brightness)->current, 70);
    EXPECT_EQ(m.value(Control::colorPreset)->current, 2);
}

// Commits on the fake display: each row of the status table, the guards and the colour re-reads.
TEST(DisplayModelCommit, StatusesFollowWhatTheDisplayReadsBack) {
    // The steps share one display and one model, and later expectations rest on earlier ones:
    // contrast stays 60 because its three commits are refused, ignored and failed, and the model
    // still shows brightness 40 from the first commit near the end.
    Harness h;
    h.makeFake();
    h.start();
    auto fake = h.fake();
    auto& m = *h.model;
    const std::string uuid = "FAKE-EXT";

    m.commit(Control::brightness, 40);
    // commit() sets busy before it returns, without the runtime having advanced. That is why the
    // next commit, issued at once, is turned away.
    EXPECT_TRUE(m.busy.get());
    m.commit(Control::contrast, 10); // refused while the first is writing
    h.advance(1);
    EXPECT_EQ(m.status.get(), "Brightness: wrote 40, readback 40 — verified.");
    EXPECT_EQ(fake->currentValue(Control::contrast, uuid), 60) << "the second commit did nothing";
    EXPECT_EQ(m.value(Control::brightness), (ControlValue{40, 100}));
    EXPECT_EQ(m.drafts.get().at(Control::brightness), 40.0);
    EXPECT_EQ(m.lastOutcomes.get().at(Control::brightness).readback, 40);
    EXPECT_FALSE(m.busy.get());

    // The write is accepted here but has no effect, unlike the failing write further down. The
    // model takes the value read back, 60, and not the 30 it asked for.
    fake->setIgnoreWrites(true);
    m.commit(Control::contrast, 30);
    h.advance(1);
    EXPECT_EQ(m.status.get(), "Contrast: wrote 30 but readback was 60 — UNVERIFIED.");
    EXPECT_EQ(m.value(Control::contrast)->current, 60);
    fake->setIgnoreWrites(false);

    // The fake rounds down to a multiple of the step: 45 becomes 5 × 8 = 40. Such a readback
    // counts as settled, not as unverified, and the slider draft follows the display to 40.
    fake->setStep(Control::sharpness, 8);
    m.commit(Control::sharpness, 45);
    h.advance(1);
    EXPECT_EQ(m.status.get(), "Sharpness: display settled on 40 (steps).");
    EXPECT_EQ(m.drafts.get().at(Control::sharpness), 40.0);

    // The read after the write fails: the write is the second operation of the commit.
    int ops = 0;
    // The failure starts at the second operation and touches reads alone, so the write still goes
    // through and the readback after it is what fails. The hook refers to the local counter and is
    // removed once the commit has run.
    fake->setBeforeOperation([&] {
        if (++ops == 2) fake->failReads(Control::volume, DDCFailure::timeout());
    });
    m.commit(Control::volume, 20);
    h.advance(1);
    fake->setBeforeOperation({});
    EXPECT_EQ(m.status.get(), "Volume: wrote 20 but readback was missing — UNVERIFIED.");
    fake->failReads(Control::volume, std::nullopt);

    // A write that fails outright gets a different status from a missing readback, and the draft
    // returns to the last known value, since a slider left at 31 would show something the display
    // never took.
    fake->failWrites(Control::contrast, DDCFailure::timeout());
    m.commit(Control::contrast, 31);
    h.advance(1);
    EXPECT_EQ(m.status.get(), "Contrast not written: " + DDCFailure::timeout().description());
    EXPECT_EQ(m.drafts.get().at(Control::contrast), 60.0) << "the slider went back";
    fake->failWrites(Control::contrast, std::nullopt);

    // Writing the red gain re-reads the preset, green and blue, not red.
    fake->setValue({33, 100}, Control::green, uuid);
    fake->setValue({3, 4}, Control::colorPreset, uuid);
    fake->setValue({90, 100}, Control::brightness, uuid);
    m.commit(Control::red, 50);
    h.advance(1);
    EXPECT_EQ(m.value(Control::green)->current, 33);
    EXPECT_EQ(m.value(Control::colorPreset)->current, 3);
    EXPECT_EQ(m.value(Control::brightness)->current, 40) << "brightness is not a colour control";

    // Colour preset 5 is never written.
    const auto writes = fake->writes().size();
    // The refusal happens inside commit(), so the status can be checked without advancing time.
    // The draft falls back to 3, the preset picked up by the colour re-read above.
    m.commit(Control::colorPreset, 5);
    EXPECT_EQ(m.status.get(), "Custom is entered by moving any RGB gain. Presets 1–4 are selectable.");
    EXPECT_EQ(m.drafts.get().at(Control::colorPreset), 3.0);
    EXPECT_EQ(fake->writes().size(), writes);

    // The input source asks first; Cancel leaves the display alone.
    h.answerSwitch = false;
    m.commit(Control::input, 17);
    h.advance(1);
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0].first, "Switch Input source to HDMI 1?");
    EXPECT_EQ(h.alerts[0].second,
              "Switching to an input with no signal blanks the screen; only the OSD or this app can switch back.");
    EXPECT_EQ(fake->currentValue(Control::input, uuid), 15);
    EXPECT_EQ(m.drafts.get().at(Control::input), 15.0);
    h.answerSwitch = true;
    m.commit(Control::input, 17);
    h.advance(1);
    EXPECT_EQ(fake->currentValue(Control::input, uuid), 17);
}

// The main queue runs while the input-source question is open. Whatever happens to the target
// meanwhile (unplugged, bound again under a new generation, or a read making the model busy), the
// answer no longer applies: nothing is written and the slider goes back.
TEST(DisplayModelCommit, ChangesWhileTheInputQuestionIsOpenDropTheWrite) {
    struct Case {
        const char* name;
        // Runs inside commit(), while the question is open, and changes the model or its displays
        // before the answer comes back.
        std::function<void(Harness&, FakeTransport&)> meanwhile;
    };
    const std::vector<Case> cases{
        {"unplugged",
         [](Harness& h, FakeTransport& fake) {
             fake.setDisplays({});
             h.rescan();
         }},
        {"bound again",
         [](Harness& h, FakeTransport&) {
             // The bump makes the target stale, and the rescan gives the model time to bind the
             // same display again. Merely asking whether some target is bound would pass here, so
             // the answer must belong to the binding it was asked for.
             h.model->controller()->generation()->bump();
             h.rescan(5);
         }},
        {"busy", [](Harness& h, FakeTransport&) { h.model->runFullScan(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A uuid too long for the short-string buffer: a target read after it was destroyed
        // is a heap use-after-free that the sanitizer reports.
        const std::string uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
        auto fake = std::make_shared<FakeTransport>(std::vector{external(uuid, 1, 5)});
        seed(*fake, uuid);
        fake->setValue({15, 18}, Control::input, uuid);
        Harness h;
        h.makeWith(fake);
        h.start();
        ASSERT_TRUE(h.model->controlsEnabled());
        const auto writes = fake->writes().size();
        h.whileAsking = [&] { c.meanwhile(h, *fake); };
        h.model->commit(Control::input, 17);
        h.whileAsking = {};
        // In the busy case a scan is still running when commit() returns, so the write count is
        // compared after it ends.
        EXPECT_TRUE(h.runUntil([&] { return !h.model->busy.get(); }));
        // One alert proves that the commit got as far as the question; without this check an early
        // refusal would satisfy the ones below just as well.
        ASSERT_EQ(h.alerts.size(), 1u);
        EXPECT_EQ(fake->writes().size(), writes) << "nothing was written";
        EXPECT_EQ(fake->currentValue(Control::input, uuid), 15);
        EXPECT_FALSE(h.model->busy.get());
    }
}

TEST(DisplayModelReads, BrightnessUnreadableKeepsControlsDisabled) {
    auto fake = std::make_shared<FakeTransport>(std::vector{external("EXT-A", 1, 5)});
    seed(*fake, "EXT-A");
    Harness h;
    h.makeWith(fake);
    h.start();
    ASSERT_TRUE(h.model->target.get());
    // The display is bound and working first, then loses just its brightness read. The rescan
    // still finds contrast at 60, yet that one failure disables the controls and turns reach to
    // silent.
    fake->failReads(Control::brightness, DDCFailure::timeout());
    h.rescan();
    EXPECT_EQ(h.model->status.get(), "Brightness could not be read. Controls stay disabled.");
    EXPECT_EQ(h.model->states.get().at(Control::brightness).kind, AppModel::ControlState::Kind::failed);
    EXPECT_EQ(h.model->value(Control::contrast)->current, 60);
    EXPECT_FALSE(h.model->controlsEnabled());
    EXPECT_EQ(h.model->reach.get().at("EXT-A"), Reach::silent);
    h.model->commit(Control::contrast, 10);
    h.advance(1);
    EXPECT_EQ(fake->currentValue(Control::contrast, "EXT-A"), 60);
}

// Two full reads overlap (a new binding while the first still reads): `busy` stays set until
// the last of them ends.
TEST(DisplayModelReads, BusyClearsOnlyWhenTheLastReadEnds) {
    auto fake = std::make_shared<FakeTransport>(std::vector{external("EXT-A", 1, 5)});
    seed(*fake, "EXT-A");
    Harness h;
    h.makeWith(fake);
    h.start();
    ASSERT_FALSE(h.model->busy.get());
    bool busyWhenFirstEnded = false;
    bool firstDone = false, secondDone = false;
    auto model = h.model;
    // Both reads are started before time advances, so they overlap. The first callback samples
    // busy at the moment that read ends; a plain flag cleared by whichever read ends first would
    // already be false there.
    runtime::spawn(h.rt.main(), model->readAll(), [&](auto) {
        firstDone = true;
        busyWhenFirstEnded = model->busy.get();
    });
    runtime::spawn(h.rt.main(), model->readAll(), [&](auto) { secondDone = true; });
    h.advance(1);
    ASSERT_TRUE(firstDone && secondDone);
    EXPECT_TRUE(busyWhenFirstEnded) << "the second read still ran";
    EXPECT_FALSE(model->busy.get());
}

TEST(DisplayModelReads, StaleFailureStopsTheFullRead) {
    auto fake = std::make_shared<FakeTransport>(std::vector{external("EXT-A", 1, 5)});
    seed(*fake, "EXT-A");
    Harness h;
    h.makeWith(fake);
    h.start();
    auto model = h.model;
    // Values changed on the display itself tell which controls the full read reached: 11 and 12
    // arrive in the model, while red stays at the old 60 although the display holds 13.
    fake->setValue({11, 100}, Control::brightness, "EXT-A");
    fake->setValue({12, 100}, Control::contrast, "EXT-A");
    fake->setValue({13, 100}, Control::red, "EXT-A");
    int reads = 0;
    fake->setBeforeOperation([&] {
        // The read in progress at the bump still delivers 12. The next one, the colour preset,
        // fails as stale, and the full read stops there instead of marking the remaining controls
        // as failed.
        if (++reads == 2) model->controller()->generation()->bump(); // after the second read
    });
    // A stale failure says nothing about whether the display answers, so reach must come out
    // exactly as it went in.
    const auto reachBefore = model->reach.get();
    runtime::spawn(h.rt.main(), model->readAll());
    h.advance(1);
    fake->setBeforeOperation({});
    EXPECT_EQ(model->value(Control::brightness)->current, 11);
    EXPECT_EQ(model->value(Control::contrast)->current, 12);
    EXPECT_EQ(model->states.get().at(Control::colorPreset),
              AppModel::ControlState::failedWith(DDCFailure::stale().description()));
    EXPECT_EQ(model->value(Control::red)->current, 60) << "the rest keep their old states";
    EXPECT_EQ(model->status.get(), "Connection changed. Refreshing…");
    EXPECT_EQ(model->reach.get(), reachBefore);
    EXPECT_FALSE(model->busy.get());
    EXPECT_FALSE(model->controlsEnabled()) << "the target is of an older generation";
}

// ---- selection

struct TwoDisplays : ::testing::Test {
    std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>(
        std::vector{displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A"), external("EXT-B", 2, 6)});
    Harness h;
    void SetUp() override {
        seed(*fake, "EXT-A");
        seed(*fake, "EXT-B", 50);
    }
    // Kept out of SetUp so that a test can first fill the defaults or replace the display list,
    // which must be in place before the registry starts.
    void make() {
        h.makeWith(fake);
        h.start();
    }
};

TEST_F(TwoDisplays, RememberedDisplayIsChosenAmongTwoResponders) {
    h.defaults->set(displayapp::kLastDisplayKey, support::JSONValue("4660-22136-2"));
    make();
    EXPECT_EQ(h.model->selectedUUID.get(), "EXT-B");
    EXPECT_FALSE(contains(h.statuses, "Choose which display to control."));
    EXPECT_EQ(h.model->status.get(), "Ready. These are hardware (DDC) settings, not software dimming.");
}

TEST_F(TwoDisplays, NothingRememberedAsksTheUserThenRemembersTheChoice) {
    // A key that matches neither display counts the same as none: two responders and no match
    // leave the choice to the user.
    h.defaults->set(displayapp::kLastDisplayKey, support::JSONValue("1-2-3"));
    make();
    EXPECT_FALSE(h.model->selectedUUID.get());
    EXPECT_EQ(h.model->status.get(), "Choose which display to control.");
    EXPECT_EQ(h.model->reach.get().size(), 2u);

    h.model->select("EXT-A");
    h.advance(1);
    EXPECT_EQ(h.defaults->string(displayapp::kLastDisplayKey).value(), "EDID-A") << "a display key is its EDID UUID";
    EXPECT_TRUE(h.model->controlsEnabled());

    Harness later;
    // A second model on the same defaults and displays acts as the next launch. The defaults are
    // handed over before makeWith() builds the model.
    later.defaults = h.defaults;
    later.makeWith(fake);
    later.start();
    EXPECT_EQ(later.model->selectedUUID.get(), "EXT-A");
}

// A display whose EDID UUID is empty is keyed as the gear keys it (vendor-model-serial), and
// the empty key an earlier build remembered for it still chooses it among two responders.
TEST_F(TwoDisplays, AnEmptyEDIDUUIDIsKeyedAsTheGearKeysItAndItsOldRememberedKeyStillChoosesIt) {
    auto emptyEDID = std::make_shared<FakeTransport>(std::vector{external("EXT-A", 1, 5, ""), external("EXT-B", 2, 6)});
    seed(*emptyEDID, "EXT-A");
    seed(*emptyEDID, "EXT-B", 50);
    const auto a = external("EXT-A", 1, 5, "");
    // Comparing with the gear's key and then with a literal catches both a drift between the two
    // functions and a change made to both at once.
    EXPECT_EQ(AppModel::displayKey(a), quendalkit::Gear::displayKey(a));
    EXPECT_EQ(AppModel::displayKey(a), "4660-22136-1");
    h.defaults->set(displayapp::kLastDisplayKey, support::JSONValue(""));
    h.makeWith(emptyEDID);
    h.start();
    EXPECT_EQ(h.model->selectedUUID.get(), "EXT-A") << "the old remembered key";
    EXPECT_EQ(h.defaults->string(displayapp::kLastDisplayKey).value(), "4660-22136-1") << "remembered anew";
}

TEST_F(TwoDisplays, TheOnlyResponderIsChosenWhateverIsRemembered) {
    h.defaults->set(displayapp::kLastDisplayKey, support::JSONValue("EDID-A"));
    auto silentA =
        std::make_shared<FakeTransport>(std::vector{external("EXT-A", 1, 5, "EDID-A"), external("EXT-B", 2, 6)});
    seed(*silentA, "EXT-B"); // EXT-A answers nothing
    h.makeWith(silentA);
    h.start();
    // Being remembered does not help a silent display: EXT-B is the single one that answered, so
    // no question is needed.
    EXPECT_EQ(h.model->selectedUUID.get(), "EXT-B");
    EXPECT_EQ(h.model->reach.get().at("EXT-A"), Reach::silent);
    EXPECT_EQ(h.model->unreachableDisplayKeys(), (std::set<std::string>{"EDID-A"}));
}

TEST_F(TwoDisplays, TheBuiltInDisplayIsNeverRememberedOrBound) {
    make();
    // Selecting the built-in display leads to a notice instead of a binding, and its key does not
    // reach the defaults.
    h.model->select("MAC-0");
    EXPECT_EQ(h.model->status.get(), "Built-in display is the comparison reference. It is never written.");
    EXPECT_FALSE(h.model->target.get());
    EXPECT_FALSE(h.defaults->object(displayapp::kLastDisplayKey));
    h.rescan();
    EXPECT_FALSE(h.model->target.get()) << "a later snapshot does not bind it either";
}

TEST_F(TwoDisplays, UUIDChangeIsResolvedByIdentityAndUnplugWaitsForTheDisplay) {
    make();
    h.model->select("EXT-B");
    h.advance(1);
    ASSERT_TRUE(h.model->controlsEnabled());

    // Same serial under a new uuid. While a target is bound the model can compare identities, so
    // both the selection and the target move to EXT-B2.
    auto moved = external("EXT-B2", 2, 6);
    fake->setDisplays({displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A"), moved});
    seed(*fake, "EXT-B2");
    h.rescan();
    EXPECT_EQ(h.model->selectedUUID.get(), "EXT-B2");
    EXPECT_EQ(h.model->target.get()->uuid, "EXT-B2");
    EXPECT_TRUE(h.model->controlsEnabled());

    // Unplugging clears the target but not the selection; the kept uuid is what later snapshots
    // are matched against.
    fake->setDisplays({displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A")});
    h.rescan();
    EXPECT_EQ(h.model->status.get(), "Display changed or went away.");
    EXPECT_FALSE(h.model->target.get());
    EXPECT_EQ(h.model->selectedUUID.get(), "EXT-B2") << "the choice is kept";

    auto renamed = external("EXT-B3", 2, 6);
    fake->setDisplays({displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A"), renamed});
    // Seeded like the others, so silence is not the reason it stays unbound.
    seed(*fake, "EXT-B3");
    h.rescan();
    EXPECT_FALSE(h.model->target.get()) << "back under a new uuid: no previous target to resolve";
    EXPECT_EQ(h.model->status.get(), "Display changed or went away.");

    fake->setDisplays({displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A"), moved});
    h.rescan();
    EXPECT_EQ(h.model->target.get()->uuid, "EXT-B2") << "back under the same uuid: bound and read again";
    EXPECT_EQ(h.model->status.get(), "Ready. These are hardware (DDC) settings, not software dimming.");

    // Another unit of the same model without serials cannot be told apart: nothing is bound.
    fake->setDisplays({displayapp::testing::builtIn()});
    h.rescan();
    auto twin = [](std::string uuid) {
        auto d = external(std::move(uuid), 0, 7);
        return d;
    };
    fake->setDisplays({twin("EXT-B2")});
    h.rescan();
    EXPECT_TRUE(h.model->target.get())
        << "a non-built-in display under the chosen uuid is bound, whatever its identity";
}

TEST_F(TwoDisplays, ANewGenerationEmptiesReachAndProbesAgain) {
    make();
    ASSERT_EQ(h.model->reach.get().size(), 2u);
    std::vector<std::size_t> sizes;
    // Subscribed while reach holds two entries. A first recorded size of 0 therefore shows the old
    // results being dropped before a new probe adds any.
    auto sub = h.model->reach.subscribe([&](const auto& r) { sizes.push_back(r.size()); });
    const auto before = h.model->reachGeneration();
    h.model->controller()->generation()->bump(); // a wake, say
    // The bump alone is enough: the target's generation no longer matches the current one, even
    // before a new snapshot arrives.
    EXPECT_FALSE(h.model->controlsEnabled()) << "the target generation is stale";
    h.rescan();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), 0u) << "reach was emptied first";
    EXPECT_GT(h.model->reachGeneration(), before);
    EXPECT_EQ(h.model->reach.get().size(), 2u);
    EXPECT_EQ(h.model->reach.get().at("EXT-A"), Reach::responds);
}

TEST_F(TwoDisplays, UnreachableKeysAreEmptyWhileTheSnapshotIsOld) {
    auto noEndpoint = external("EXT-C", 3, 8);
    noEndpoint.hasEndpoint = false;
    fake->setDisplays({displayapp::testing::builtIn(), external("EXT-A", 1, 5, "EDID-A"), noEndpoint});
    make();
    EXPECT_EQ(h.model->unreachableDisplayKeys(), (std::set<std::string>{"4660-22136-3"}));
    // Results gathered under an older generation say nothing about the present connection, so no
    // display is called unreachable on their account.
    h.model->controller()->generation()->bump();
    EXPECT_TRUE(h.model->unreachableDisplayKeys().empty());
}

// A snapshot of a new generation arrives while a probe run reads: what the run learns about the
// old connection is dropped, and the displays are probed again for the new one, so both count
// as responders.
TEST_F(TwoDisplays, ProbeRunOverlappingANewGenerationProbesAgain) {
    auto model = std::shared_ptr<AppModel>();
    bool fired = false;
    fake->setBeforeOperation([&] {
        if (fired || !model) return;
        // Set before the snapshot is published, so that operations started as a result do not bump
        // the generation again and again.
        fired = true;
        auto snap = model->registry()->snapshot.get();
        // The copied snapshot keeps its displays and takes the number bump() returns, so it is
        // current at once and the model sees a new connection of the same desk.
        snap.generation = model->controller()->generation()->bump();
        model->registry()->snapshot.set(snap);
    });
    h.makeWith(fake);
    model = h.model;
    h.start();
    fake->setBeforeOperation({});
    ASSERT_TRUE(fired);
    EXPECT_EQ(model->reach.get(),
              (std::map<std::string, Reach>{{"EXT-A", Reach::responds}, {"EXT-B", Reach::responds}}));
    EXPECT_FALSE(model->selectedUUID.get());
    EXPECT_EQ(model->status.get(), "Choose which display to control.");
}

TEST(DisplayModelKeys, DisplayKeyIsTheEDIDUUIDElseVendorModelSerial) {
    EXPECT_EQ(AppModel::displayKey(external("X", 1, 1, "EDID-9")), "EDID-9");
    auto d = external("X", 1, 1);
    d.identity.vendor = 19501;
    d.identity.model = 29455;
    EXPECT_EQ(AppModel::displayKey(d), "19501-29455-1");
}

} // namespace

// ---- steps of a slider

// A slider's steps on a control the display keeps coarser than one: from the bottom, each step
// of stepOf() reaches the next value the display takes, up to the top, and back down; the step
// known for a quantized control is used, and where the display moves otherwise (in 7s where 8
// is known, in 5s or 3s where nothing is known) the step it was seen to move in.
TEST(DisplayModelSteps, EveryValueOfACoarseControlIsReachedByStepsBothWays) {
    struct Case {
        Control control;
        std::int64_t quantum;
    };
    for (const Case& c : {Case{Control::sharpness, 8}, Case{Control::sharpness, 7}, Case{Control::brightness, 5},
                          Case{Control::contrast, 3}}) {
        SCOPED_TRACE(c.control.label() + " in steps of " + std::to_string(c.quantum));
        Harness h;
        h.makeFake();
        h.fake()->setStep(c.control, c.quantum);
        h.start();
        auto& m = *h.model;
        m.commit(c.control, 0);
        h.advance(1);
        ASSERT_EQ(m.value(c.control)->current, 0);
        std::vector<std::int64_t> takes;
        // The top is the last multiple within the range, not always 100: 96 for steps of 8, 98 for
        // 7, 100 for 5 and 99 for 3.
        for (std::int64_t v = 0; v <= 100; v += c.quantum) takes.push_back(v);
        // Steps in one direction until a commit leaves the value where it was, and returns the
        // values met, the start included. The limit of 200 rounds ends a walk that never settles;
        // the finest case, steps of 3, has 34 values.
        const auto walk = [&](int direction) {
            std::vector<std::int64_t> reached{m.value(c.control)->current};
            for (int i = 0; i < 200; ++i) {
                const std::int64_t from = m.value(c.control)->current;
                // stepOf() is asked anew each round because it may change as the display is seen
                // to move. Where a small step is rounded back to the old value, commitStep() tries
                // further on: with steps of 3, writing 1 from 0 reads back 0, and the display
                // first moves at 3.
                m.commitStep(c.control, from + direction * m.stepOf(c.control));
                h.advance(3);
                EXPECT_FALSE(m.busy.get());
                const std::int64_t now = m.value(c.control)->current;
                if (now == from) break;
                reached.push_back(now);
            }
            return reached;
        };
        EXPECT_EQ(walk(1), takes) << "up";
        EXPECT_EQ(m.stepOf(c.control), c.quantum);
        // The downward walk starts where the upward one ended, so the two calls must stay in this
        // order.
        EXPECT_EQ(walk(-1), std::vector<std::int64_t>(takes.rbegin(), takes.rend())) << "down";
        EXPECT_EQ(m.lastOutcomes.get().at(c.control).readback, 0);
    }
}

// A display that keeps its value whatever is written (a locked control) is written at most up to
// the end of the range, and the row says it was not confirmed.
TEST(DisplayModelSteps, AStepTheDisplayNeverTakesEndsAtTheEndOfTheRange) {
    Harness h;
    h.makeFake();
    h.start();
    auto& m = *h.model;
    h.fake()->setIgnoreWrites(true);
    // 61 is one above the current 60. As the readback stays at 60, the model tries on toward 100,
    // and having reached it gives up and clears busy.
    m.commitStep(Control::contrast, 61);
    h.advance(5);
    EXPECT_FALSE(m.busy.get());
    EXPECT_EQ(m.value(Control::contrast)->current, 60);
    EXPECT_EQ(m.lastOutcomes.get().at(Control::contrast).applied, 100) << "the last try is the end of the range";
    EXPECT_EQ(m.status.get(), "Contrast: wrote 100 but readback was 60 — UNVERIFIED.");
    EXPECT_EQ(m.stepOf(Control::contrast), 1) << "nothing was seen to move";
}
