/*
 * Tests how a saved preset is read from a monitor, planned, applied and undone. The plan decides
 * per control whether to write it or why to skip it; applying first reads a baseline, then writes
 * field by field and stops at the first write that does not take; restoring uses the baseline kept
 * in the report. Most tests share a fixture with a fake transport, which can be told to fail or
 * ignore writes and records the writes it gets. The final test runs the same cycle through
 * HardwareTransport on the simulated desk.
 */
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/HardwareTransport.h"
#include "Platform/Displays/DemoDesk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;
using displaycore::testsupport::runTask;
using Kind = FieldResult::Status::Kind;

class PresetApplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each pair is the current value and the maximum. All nine catalogue controls get one,
        // because a control without a value is read as unsupported and would end a run at its
        // baseline.
        for (auto [c, v] : std::vector<std::pair<Control, ControlValue>>{{Control::brightness, {50, 100}},
                                                                         {Control::contrast, {50, 100}},
                                                                         {Control::colorPreset, {2, 4}},
                                                                         {Control::red, {50, 100}},
                                                                         {Control::green, {50, 100}},
                                                                         {Control::blue, {50, 100}},
                                                                         {Control::sharpness, {48, 100}},
                                                                         {Control::volume, {30, 100}},
                                                                         {Control::input, {15, 18}}})
            fake->setValue(v, c, ext.uuid);
        snap = runTask(rt, controller->refresh());
        // The target has to come from the snapshot of this refresh: it is tied to the connection
        // as it was then, and a later bump of the generation makes it stale.
        target = DisplayController::target(ext, snap).value();
    }
    // The preset carries the identity of the fixture's display, so it passes the identity check
    // unless a test changes it. Without maximums the range check has nothing to compare and lets
    // any value through.
    Preset preset(std::map<std::string, std::int64_t> values, std::map<std::string, std::int64_t> maximums = {}) {
        Preset p =
            Preset::fromKeys(support::UUID::random(), "P", support::Date{0}, ext.identity, std::move(values), "");
        p.maximums = std::move(maximums);
        return p;
    }
    // Flattens a plan to pairs of control and skip reason, with "apply" where there is no reason,
    // so order and decisions are compared in one go.
    std::vector<std::pair<Control, std::string>> planned(const Preset& p) {
        std::vector<std::pair<Control, std::string>> out;
        for (const auto& item : controller->plan(p))
            out.emplace_back(item.control, item.status.skipped.value_or("apply"));
        return out;
    }
    // Lists what reached the transport, in order. The report says what the controller believes it
    // did; this shows what it sent.
    std::vector<std::pair<std::uint8_t, std::int64_t>> written() {
        std::vector<std::pair<std::uint8_t, std::int64_t>> out;
        for (const auto& w : fake->writes()) out.emplace_back(w.control.rawValue, w.value);
        return out;
    }

    // Initialisation follows the order of declaration: the controller is built from fake,
    // generation and log, and fake from ext, so these must stay above it. The test keeps its own
    // pointers to the shared parts so that it can change values or bump the generation behind the
    // controller's back.
    runtime::TestRuntime rt;
    DisplayDescriptor ext = testsupport::externalDisplay();
    std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>(std::vector{ext});
    std::shared_ptr<DiagnosticsLog> log = std::make_shared<DiagnosticsLog>();
    std::shared_ptr<ConnectionGeneration> generation = std::make_shared<ConnectionGeneration>();
    std::shared_ptr<DisplayController> controller = DisplayController::create(fake, generation, log);
    DisplayController::Snapshot snap;
    DisplayTarget target;
};

TEST_F(PresetApplyTest, SnapshotReadsEveryCatalogueControlAndTheExtras) {
    fake->setValue({7, 8}, Control(0xE0), ext.uuid);
    // Nine catalogue controls and 0xE0 make ten values. 0xDC has no value in the fake, so it ends
    // up among the failures and does not spoil the rest of the reading.
    auto r = runTask(rt, controller->snapshot(target, {Control(0xE0), Control(0xDC)}));
    EXPECT_EQ(r.values.size(), 10u);
    EXPECT_EQ(r.values.at(Control::volume), 30) << "volume and input are saved too";
    EXPECT_EQ(r.maximums.at(Control(0xE0)), 8);
    EXPECT_EQ(r.failures, (std::map<Control, DDCFailure>{{Control(0xDC), DDCFailure::unsupported()}}));
    const Preset p =
        Preset::fromControls(support::UUID::random(), "S", support::Date{0}, ext.identity, r.values, r.maximums, "");
    EXPECT_EQ(p.values.at("vcpe0"), 7);
    EXPECT_EQ(p.maximums.at("brightness"), 100);
}

TEST_F(PresetApplyTest, PlanOrderAndReasons) {
    // Twelve keys give ten items: "bogus" names no control, and "vcp10" is another spelling of
    // brightness. The item order is that of Control::allCases(), then the remaining codes
    // ascending, whatever the order of the keys. Brightness is skipped because 80 lies above its
    // saved maximum of 50.
    Preset p = preset({{"vcpe0", 1},
                       {"vcp04", 1},
                       {"blue", 10},
                       {"brightness", 80},
                       {"volume", 5},
                       {"input", 17},
                       {"colorPreset", 3},
                       {"red", 10},
                       {"green", 10},
                       {"contrast", 60},
                       {"vcp10", 99},
                       {"bogus", 1}},
                      {{"brightness", 50}});
    // The set is built by a lambda that is called on the spot. It enables 0x04 to show that the
    // ban on that code holds even then, and removes input to show that a known control also needs
    // to be enabled.
    controller->setWritableControls([] {
        auto all = Control::defaultWritable();
        all.insert(Control(0x04));
        all.insert(Control(0xE0));
        all.erase(Control::input);
        return all;
    }());
    EXPECT_EQ(planned(p), (std::vector<std::pair<Control, std::string>>{
                              {Control::brightness, "saved value exceeds saved range"},
                              {Control::contrast, "apply"},
                              {Control::colorPreset, "apply"},
                              {Control::red, "set by the color preset"},
                              {Control::green, "set by the color preset"},
                              {Control::blue, "set by the color preset"},
                              {Control::volume, "not part of presets"},
                              {Control::input, "write not enabled until proven on this hardware"},
                              {Control(0x04), "never written by this app"},
                              {Control(0xE0), "apply"},
                          }));
    // The value 80 comes from the key "brightness", not the 99 from "vcp10".
    EXPECT_EQ(controller->plan(p)[0].saved, 80);
    EXPECT_TRUE(controller->plan(preset({})).empty());
}

TEST_F(PresetApplyTest, PlanRulesInDetail) {
    // Tone 5 is the custom one. It is not written itself and so does not block the gains, whereas
    // an ordinary tone such as 3 makes the gains be skipped.
    EXPECT_EQ(planned(preset({{"colorPreset", 5}, {"red", 60}})),
              (std::vector<std::pair<Control, std::string>>{
                  {Control::colorPreset, "Custom tone is restored through the RGB gains"}, {Control::red, "apply"}}));
    EXPECT_EQ(planned(preset({{"brightness", 80}})),
              (std::vector<std::pair<Control, std::string>>{{Control::brightness, "apply"}}))
        << "no saved maximum passes";
    EXPECT_EQ(planned(preset({{"colorPreset", 9}}, {{"colorPreset", 4}})),
              (std::vector<std::pair<Control, std::string>>{{Control::colorPreset, "apply"}}))
        << "choices are never compared with a maximum";
    // Two reasons apply here, since 80 is also above the saved maximum of 4. The missing
    // permission is checked first and is the one reported.
    EXPECT_EQ(planned(preset({{"vcpe0", 80}}, {{"vcpe0", 4}})),
              (std::vector<std::pair<Control, std::string>>{
                  {Control(0xE0), "write not enabled until proven on this hardware"}}));
    // One code spelt two ways is planned once, with the value under its own key.
    controller->setWritableControls({Control(0xE0)});
    // All three keys mean 0xE0. "vcpe0" is what key() returns, so its value 2 wins; the next case
    // shows that another spelling is still used when that key is absent.
    auto items = controller->plan(preset({{"vcpE0", 1}, {"vcpe0", 2}, {"vcp0e0", 3}}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].saved, 2);
    items = controller->plan(preset({{"vcpE0", 1}}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].saved, 1);
}

TEST_F(PresetApplyTest, AToneAppliesOnlyThePresetAndRestoresAsATone) {
    fake->setValue({3, 4}, Control::colorPreset, ext.uuid); // baseline tone Warm 1
    auto r =
        runTask(rt, controller->apply(preset({{"colorPreset", 1}, {"red", 10}, {"green", 10}, {"blue", 10}}), target));
    ASSERT_TRUE(r);
    // All four colour controls are in the baseline, including the gains that are going to be
    // skipped, so the state before the run is known as a whole.
    EXPECT_EQ(r->baseline,
              (std::map<Control, std::int64_t>{
                  {Control::colorPreset, 3}, {Control::red, 50}, {Control::green, 50}, {Control::blue, 50}}));
    ASSERT_EQ(r->fields.size(), 4u);
    EXPECT_EQ(r->fields[0].status.kind, Kind::applied);
    EXPECT_TRUE(r->fields[0].isVerifiedSuccess());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(r->fields[i].status, FieldResult::Status::skipped("set by the color preset"));
    // One write in total. Setting a tone also sets the gains on the monitor, so writing them
    // afterwards would undo the tone.
    EXPECT_EQ(written(), (std::vector<std::pair<std::uint8_t, std::int64_t>>{{0x14, 1}}));

    // The baseline tone was 3, an ordinary one, so writing the tone back is enough and the three
    // gains in the baseline are not written.
    auto restored = runTask(rt, controller->restore(*r));
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].control, Control::colorPreset);
    EXPECT_EQ(fake->currentValue(Control::colorPreset, ext.uuid), 3);
}

TEST_F(PresetApplyTest, ACustomBaselineRestoresTheGains) {
    // The monitor itself starts on the custom tone, which decides how the run is undone: the gains
    // are written back and the tone is not.
    fake->setValue({5, 4}, Control::colorPreset, ext.uuid);
    auto r =
        runTask(rt, controller->apply(preset({{"colorPreset", 5}, {"red", 60}, {"green", 61}, {"blue", 62}}), target));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fields[0].status, FieldResult::Status::skipped("Custom tone is restored through the RGB gains"));
    EXPECT_EQ(written(), (std::vector<std::pair<std::uint8_t, std::int64_t>>{{0x16, 60}, {0x18, 61}, {0x1A, 62}}));
    auto restored = runTask(rt, controller->restore(*r));
    std::vector<Control> order;
    for (const auto& f : restored) order.push_back(f.control);
    EXPECT_EQ(order, (std::vector<Control>{Control::red, Control::green, Control::blue}));
    EXPECT_EQ(fake->currentValue(Control::red, ext.uuid), 50);
}

TEST_F(PresetApplyTest, AWriteTheMonitorIgnoresEndsTheRun) {
    auto p = preset({{"brightness", 60}, {"contrast", 70}, {"sharpness", 16}});
    // The contrast write is read back at its old value.
    fake->setBeforeOperation([&] { fake->setIgnoreWrites(fake->writes().size() == 1); });
    auto r = runTask(rt, controller->apply(p, target));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->fields.size(), 3u);
    EXPECT_EQ(r->fields[0].status.kind, Kind::applied);
    // Applied means the write was sent without an error, not that the monitor took it. The value
    // was 50 before and reads 50 after, so the outcome is not accepted, and sharpness is not tried
    // any more.
    EXPECT_EQ(r->fields[1].status.kind, Kind::applied);
    EXPECT_FALSE(r->fields[1].isAccepted());
    EXPECT_EQ(r->fields[1].status.outcome->readback, 50);
    EXPECT_EQ(r->fields[2].status.kind, Kind::notRun);
    // The hook has to go as well as the flag, as it would set the flag anew before the next
    // operation.
    fake->setBeforeOperation({});
    fake->setIgnoreWrites(false);
    auto restored = runTask(rt, controller->restore(*r));
    ASSERT_EQ(restored.size(), 2u) << "both applied fields are written back";
    EXPECT_EQ(restored[0].control, Control::brightness);
    EXPECT_EQ(restored[1].control, Control::contrast);
    EXPECT_EQ(fake->currentValue(Control::brightness, ext.uuid), 50);
}

TEST_F(PresetApplyTest, FailuresEndTheRun) {
    // A baseline read fails: nothing is written.
    fake->failReads(Control::contrast, DDCFailure::timeout());
    auto r = runTask(rt, controller->apply(preset({{"brightness", 60}, {"contrast", 70}}), target));
    ASSERT_TRUE(r);
    // The baseline is read for all fields before the first write. Brightness was read and stays in
    // the baseline, contrast carries the failure, and brightness is marked as not run because the
    // run ended before any write.
    EXPECT_EQ(r->fields[1].status, FieldResult::Status::failed(DDCFailure::timeout()));
    EXPECT_EQ(r->fields[0].status.kind, Kind::notRun);
    EXPECT_EQ(r->baseline, (std::map<Control, std::int64_t>{{Control::brightness, 50}}));
    EXPECT_TRUE(fake->writes().empty());
    // An empty optional takes the set failure away again, so the next part starts with working
    // reads.
    fake->failReads(Control::contrast, std::nullopt);

    // A colour-group control that the preset does not hold fails its baseline read: no field changes.
    fake->failReads(Control::blue, DDCFailure::io(1));
    r = runTask(rt, controller->apply(preset({{"red", 60}}), target));
    // Blue is read because the colour controls are recorded as a group, though the preset holds
    // red alone. Its failure has no field to appear in, so the one sign of it is that red was not
    // run.
    EXPECT_EQ(r->fields[0].status.kind, Kind::notRun);
    fake->failReads(Control::blue, std::nullopt);

    // A write fails.
    fake->failWrites(Control::contrast, DDCFailure::io(7));
    r = runTask(rt, controller->apply(preset({{"brightness", 60}, {"contrast", 70}, {"sharpness", 8}}), target));
    // The failure comes at the second write, when brightness has already been sent. It stays
    // marked as applied, so a caller can see that the monitor was changed before the run ended.
    EXPECT_EQ(r->fields[0].status.kind, Kind::applied);
    EXPECT_EQ(r->fields[1].status, FieldResult::Status::failed(DDCFailure::io(7)));
    EXPECT_EQ(r->fields[2].status.kind, Kind::notRun);
}

TEST_F(PresetApplyTest, IdentityAndGenerationGuards) {
    Preset other = preset({{"brightness", 60}});
    other.identity.serial = 1;
    // A preset for another display is refused as a whole, with an error and no report. A stale
    // target, further down, gives a report whose field carries the failure, so callers have to
    // look in both places.
    EXPECT_EQ(runTask(rt, controller->apply(other, target)).error(), DDCFailure::identityMismatch());
    Preset renamed = preset({{"brightness", 60}});
    renamed.identity.productName = "Renamed";
    EXPECT_TRUE(runTask(rt, controller->apply(renamed, target))) << "a preset matches by serials, not names";

    auto r = runTask(rt, controller->apply(preset({{"brightness", 70}}), target)).value();
    // The bump stands for a changed connection. The report from before it can no longer be
    // restored, and the old target no longer be used for applying; both attempts leave brightness
    // at 70.
    generation->bump();
    auto restored = runTask(rt, controller->restore(r));
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].status, FieldResult::Status::failed(DDCFailure::stale()));
    auto stale = runTask(rt, controller->apply(preset({{"brightness", 20}}), target)).value();
    EXPECT_EQ(stale.fields[0].status, FieldResult::Status::failed(DDCFailure::stale()));
    EXPECT_EQ(fake->currentValue(Control::brightness, ext.uuid), 70);
}

TEST_F(PresetApplyTest, AnEmptyPresetDoesNothing) {
    auto r = runTask(rt, controller->apply(preset({}), target)).value();
    EXPECT_TRUE(r.fields.empty());
    EXPECT_TRUE(r.baseline.empty());
    // The count is taken after the run so that it covers the restore alone, which must not touch
    // the transport when there is nothing to put back.
    const auto reads = fake->readCount();
    EXPECT_TRUE(runTask(rt, controller->restore(r)).empty());
    EXPECT_EQ(fake->readCount(), reads);
}

TEST(PresetOnTheDemoMonitor, SaveApplyAndUndoOverDDC) {
    runtime::TestRuntime rt;
    namespace pd = platform::displays;
    auto displays = pd::demo::makeDesk();
    pd::installDisplays(displays);
    auto controller =
        DisplayController::create(std::make_shared<HardwareTransport>(50000, 4),
                                  std::make_shared<ConnectionGeneration>(), std::make_shared<DiagnosticsLog>());
    auto snap = runTask(rt, controller->refresh());
    const auto t = DisplayController::target(snap.displays[1], snap).value();
    auto reading = runTask(rt, controller->snapshot(t, {Control(0xDC)}));
    EXPECT_TRUE(reading.failures.empty());
    // The preset takes the identity from the target and the keys from the controls, so 0xDC is
    // saved as "vcpdc" along with the catalogue controls.
    Preset saved = Preset::fromControls(support::UUID::random(), "Day", support::Date{0}, t.identity, reading.values,
                                        reading.maximums, "");
    // Reading 0xDC needed no permission, but writing it does. Without this the plan would skip it
    // and the value 5 set below would stay.
    controller->setWritableControls([] {
        auto w = Control::defaultWritable();
        w.insert(Control(0xDC));
        return w;
    }());

    auto monitor = displays->monitor(pd::demo::externalID);
    // These changes are made on the monitor, past the controller. The baseline that apply reads is
    // therefore 20, 4 and 5, which is what the restore has to bring back.
    monitor->osdSet(0x10, 20);
    monitor->osdSet(0x14, 4); // the OSD picks Warm 2 (the gains stay where they were here)
    monitor->osdSet(0xDC, 5);
    auto report = runTask(rt, controller->apply(saved, t)).value();
    EXPECT_EQ(monitor->value(0x10), 70);
    EXPECT_EQ(monitor->value(0x14), 2);
    EXPECT_EQ(monitor->value(0xDC), 0);
    for (const auto& f : report.fields) {
        // Skipped fields have no outcome to judge, so only the applied ones are checked. Accepted
        // also covers a value that the monitor moved to one of its own steps.
        if (f.status.kind == Kind::applied) {
            EXPECT_TRUE(f.isAccepted()) << f.control.label();
        }
    }

    runTask(rt, controller->restore(report));
    EXPECT_EQ(monitor->value(0x10), 20);
    EXPECT_EQ(monitor->value(0x14), 4);
    // The baseline tone 4 is an ordinary one, so the tone alone is written and the monitor sets
    // the gains that belong to it. The 86 comes from that, not from the gain in the baseline.
    EXPECT_EQ(monitor->value(0x18), 86) << "the tone set the gains";
    EXPECT_EQ(monitor->value(0xDC), 5);
    // The desk must not stay installed for other tests: it is replaced, scanned once in its new
    // state and then taken away.
    pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
    HardwareTransport(0, 1).scan();
    pd::installDisplays(nullptr);
}

} // namespace
