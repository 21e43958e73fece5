/*
 * Drives the display model against a simulated monitor and a clock the test moves by hand. A call
 * on the model starts the work, h.advance lets it finish, and the model's observable fields are
 * then read with get(). Setting a value on the fake changes the monitor behind the model's back,
 * so comparing the two shows what was really read or written. Saved copies, checkpoints and
 * learned codes share that one model and the stores under it, and several tests go to the stores
 * directly to tell the file from the model's own list.
 */
#include "ModelHarness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace displaycore;
using displayapp::AppModel;
using displayapp::testing::external;
using displayapp::testing::Harness;
using displayapp::testing::seed;

// Takes the save bar's place and runs each write at once, keeping what it was told so that a test
// can check it and call the undo itself.
class RecordingBar final : public displayapp::SaveBar {
  public:
    bool savePreset(const std::string& name, bool expires, std::function<std::function<bool()>()> write) override {
        names.push_back(name);
        expiring.push_back(expires);
        // The write does the saving and hands back its own undo. An empty function means that
        // nothing was saved, which is why the result is the undo turned into a bool.
        undo = write();
        return static_cast<bool>(undo);
    }
    void setProblem(std::string message) override { problems.push_back(std::move(message)); }
    std::vector<std::string> names, problems;
    std::vector<bool> expiring;
    // Holds the undo of the latest save only; a test that needs an earlier one must copy it out
    // first.
    std::function<bool()> undo;
};

struct FakeDesk : ::testing::Test {
    Harness h;
    std::shared_ptr<FakeTransport> fake;
    const std::string uuid = "FAKE-EXT";
    void SetUp() override {
        h.makeFake();
        h.start();
        fake = h.fake();
        // A fatal failure here keeps the test body from running, so each test can rely on a bound
        // display that takes commands.
        ASSERT_TRUE(h.model->controlsEnabled());
    }
    AppModel& m() { return *h.model; }
};

TEST_F(FakeDesk, SavedCopySavesAppliesAndUndoes) {
    m().savePreset("Desk", "evening");
    h.advance(1);
    ASSERT_EQ(m().presets.get().size(), 1u);
    // Taken by value, because the list it comes from can change while the test still needs the
    // copy as first saved.
    const Preset copy = m().presets.get()[0];
    EXPECT_EQ(m().status.get(), "Saved “Desk” (" + std::to_string(copy.values.size()) + " values).");
    EXPECT_EQ(copy.values.at("brightness"), 60);
    EXPECT_FALSE(copy.values.contains("vcpe0")) << "a code is read only once it is learned";
    EXPECT_EQ(m().lastSavedCopyID.get(), copy.id);
    EXPECT_EQ(m().presetsForSelected().size(), 1u);

    // Both values are moved off the saved 60, to 20 and 30, so that applying has something to
    // write and the later restore has different values to go back to.
    fake->setValue({20, 100}, Control::brightness, uuid);
    fake->setValue({30, 100}, Control::contrast, uuid);
    EXPECT_TRUE(m().applyPreset(copy, "Desk"));
    h.advance(2);
    EXPECT_EQ(fake->currentValue(Control::brightness, uuid), 60);
    EXPECT_EQ(fake->currentValue(Control::contrast, uuid), 60);
    EXPECT_EQ(m().status.get(), "Applied “Desk”: see per-field results.");
    ASSERT_TRUE(m().lastReport.get());
    // The baseline is what the monitor held just before the apply, here 20, and not the copy's 60.
    // It is what restoreLast returns to.
    EXPECT_EQ(m().lastReport.get()->baseline.at(Control::brightness), 20);
    EXPECT_EQ(m().lastPresetName.get(), "Desk");
    EXPECT_EQ(m().value(Control::brightness)->current, 60) << "re-read after applying";
    EXPECT_FALSE(m().busy.get());

    m().restoreLast();
    h.advance(2);
    EXPECT_EQ(fake->currentValue(Control::brightness, uuid), 20);
    EXPECT_EQ(fake->currentValue(Control::contrast, uuid), 30);
    ASSERT_TRUE(m().lastRestore.get());
    EXPECT_FALSE(m().lastRestore.get()->empty());
    EXPECT_EQ(m().value(Control::brightness)->current, 20);

    // Applying again clears the last restore first.
    m().applyPreset(copy, "Desk");
    // Checked before the clock moves: the old restore result goes as soon as an apply is asked
    // for, not when it finishes.
    EXPECT_FALSE(m().lastRestore.get());
    h.advance(2);

    // A copy of another display is refused by identity.
    Preset other = copy;
    // Both serial fields are altered, so the copy no longer matches the connected unit although
    // its other identity fields do.
    other.identity.serial = 99;
    other.identity.alphaSerial = std::nullopt;
    m().applyPreset(other, "Other");
    h.advance(2);
    EXPECT_EQ(m().status.get(), "Preset not applied: " + DDCFailure::identityMismatch().description());
}

TEST_F(FakeDesk, CheckpointsRoundTripThroughJSON) {
    const auto checkpoint = m().displayCheckpoint();
    ASSERT_TRUE(checkpoint.identity);
    EXPECT_EQ(checkpoint.values.at("brightness"), 60);
    EXPECT_EQ(checkpoint.values.size(), 9u);

    auto json = support::encodeJSON(checkpoint).value();
    auto back = support::decodeJSON<AppModel::DisplayCheckpoint>(json);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, checkpoint);

    fake->setValue({10, 100}, Control::brightness, uuid);
    // The monitor was moved to 10 after the checkpoint was taken, so a reading of 60 after the
    // clock moves can only come from this restore.
    EXPECT_TRUE(m().restoreDisplayCheckpoint(*back));
    EXPECT_FALSE(m().lastPresetName.get());
    EXPECT_FALSE(m().lastSavedCopyID.get());
    h.advance(2);
    EXPECT_EQ(fake->currentValue(Control::brightness, uuid), 60);

    // Without a values object the text does not decode at all. A missing identity does decode, as
    // the next case shows, and is refused only when the restore is asked for.
    EXPECT_FALSE(support::decodeJSON<AppModel::DisplayCheckpoint>(R"({"preset":"Desk"})")) << "not a checkpoint";
    auto anonymous = support::decodeJSON<AppModel::DisplayCheckpoint>(R"({"values":{"brightness":5}})");
    ASSERT_TRUE(anonymous);
    EXPECT_FALSE(m().restoreDisplayCheckpoint(*anonymous));
    auto otherUnit = *back;
    // One differing serial field is enough for a refusal, even with all the values intact.
    otherUnit.identity->alphaSerial = "OTHER";
    EXPECT_FALSE(m().restoreDisplayCheckpoint(otherUnit));
    auto empty = *back;
    empty.values.clear();
    EXPECT_FALSE(m().restoreDisplayCheckpoint(empty));
}

TEST_F(FakeDesk, SharedCopiesAreNamedPerDisplayAndRemoved) {
    const std::string key = "19501-29455-1";
    EXPECT_EQ(m().addSharedPreset("Desk", key, {{"brightness", 40}}), "Desk");
    // A taken name gets the next free number, so three calls with "Desk" give "Desk", "Desk 2" and
    // "Desk 3". The caller needs the returned name, since removal goes by name and display key.
    EXPECT_EQ(m().addSharedPreset("Desk", key, {{"brightness", 41}}), "Desk 2");
    EXPECT_EQ(m().addSharedPreset("Desk", key, {{"brightness", 42}}), "Desk 3");
    EXPECT_FALSE(m().addSharedPreset("Desk", "no-such-display", {{"brightness", 1}}));
    ASSERT_EQ(m().presets.get().size(), 3u);
    EXPECT_EQ(m().presets.get()[0].notes, "From a shared setup");
    m().removeSharedPreset("Desk 2", key);
    ASSERT_EQ(m().presets.get().size(), 2u);
    // The copies left keep their names: taking out "Desk 2" does not renumber "Desk 3".
    EXPECT_EQ(m().presets.get()[1].name, "Desk 3");
    m().removeSharedPreset("Desk 2", "no-such-display");
    EXPECT_EQ(m().presets.get().size(), 2u);
}

TEST_F(FakeDesk, ReplacingASavedCopyGoesThroughTheSaveBarWithUndo) {
    m().savePreset("Desk", "");
    h.advance(1);
    const Preset copy = m().presets.get()[0];
    // Changed on the monitor only, so the 25 found in the replaced copy proves that replacing
    // reads the display afresh.
    fake->setValue({25, 100}, Control::brightness, uuid);
    auto bar = std::make_shared<RecordingBar>();
    m().replaceSavedCopy(copy, bar);
    h.advance(1);
    ASSERT_EQ(bar->names, std::vector<std::string>{"Desk"});
    EXPECT_EQ(bar->expiring, std::vector<bool>{false});
    EXPECT_EQ(m().presets.get()[0].values.at("brightness"), 25);
    ASSERT_TRUE(bar->undo);
    EXPECT_TRUE(bar->undo());
    // Undo brings back the whole earlier copy, compared field by field, and not just its
    // brightness.
    EXPECT_EQ(m().presets.get()[0], copy);

    // Undo after the copy changed elsewhere leaves the file alone and says so.
    m().replaceSavedCopy(copy, bar);
    h.advance(1);
    auto undo = bar->undo;
    Preset edited = m().presets.get()[0];
    edited.notes = "changed elsewhere";
    // Saved straight through the store, past the model, as another writer would. The undo must
    // notice that the file no longer holds what the replace wrote.
    ASSERT_TRUE(m().store().save(edited));
    EXPECT_FALSE(undo());
    EXPECT_EQ(m().store().load().value()[0].notes, "changed elsewhere");

    // While busy nothing happens.
    m().runFullScan();
    m().replaceSavedCopy(m().presets.get()[0], bar);
    // Still two, from the two replaces above: a running scan keeps the third from reaching the
    // bar.
    EXPECT_EQ(bar->names.size(), 2u);
    h.advance(5);
}

TEST_F(FakeDesk, ABackupRestoreReloadsCopiesAndLearnedCodesAndForgetsTheLastCopy) {
    m().savePreset("Desk", "");
    h.advance(1);
    ASSERT_TRUE(m().lastSavedCopyID.get());
    // What a restored backup leaves on disk: another copy (under another product name of the
    // same unit) and a learned code.
    auto identity = m().target.get()->identity;
    identity.productName = "Renamed";
    ASSERT_TRUE(
        m().store().save(Preset::fromKeys(support::UUID::random(), "Restored", {}, identity, {{"brightness", 5}}, "")));
    // Written by the store alone, so reloadAfterBackup has to read both files again for the model
    // to list the new copy and code.
    ASSERT_TRUE(m().learnedStore().save(LearnedSetting{identity, 0xE0, "Mode", {1}, 255}));
    m().reloadAfterBackup();
    EXPECT_EQ(m().presets.get().size(), 2u);
    EXPECT_EQ(m().presetsForSelected().size(), 2u) << "product names are not compared";
    EXPECT_EQ(m().learned.get().size(), 1u);
    EXPECT_FALSE(m().lastSavedCopyID.get());
    EXPECT_FALSE(m().lastPresetName.get());
}

TEST(DisplayModelPresets, UnreadablePresetsFileIsReportedAndKept) {
    Harness h;
    std::filesystem::create_directories(h.folder);
    { std::ofstream(h.folder / "presets.json") << "{not json"; }
    h.makeFake();
    // The error is there before start is called, so the broken file has to be on disk before
    // makeFake.
    EXPECT_TRUE(h.model->presetError.get());
    EXPECT_TRUE(h.model->presetError.get()->starts_with("Presets file: "));
    h.start();
    h.model->savePreset("Desk", "");
    h.advance(1);
    EXPECT_TRUE(h.model->presetError.get()->starts_with("Could not save: "));
    std::ifstream in(h.folder / "presets.json");
    // The save was refused rather than replacing text it could not parse, so whatever the person
    // had in the file can still be recovered.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

TEST_F(FakeDesk, ACodeIsLearnedWrittenAndForgotten) {
    m().takeBefore();
    m().compare();
    EXPECT_FALSE(m().busy.get()) << "nothing to snapshot or compare yet";

    m().runFullScan();
    // Progress is set to 0 within the call itself and is empty again once the scan ends, so an
    // empty value means that no scan is running.
    EXPECT_EQ(m().scanProgress.get(), 0);
    m().runFullScan(); // busy: ignored
    EXPECT_EQ(m().status.get(), "Scanning all 256 DDC codes (about 25 s)…");
    h.advance(5);
    ASSERT_TRUE(m().fullScan.get());
    EXPECT_EQ(m().fullScan.get()->size(), 10u);
    EXPECT_FALSE(m().scanProgress.get());
    EXPECT_EQ(m().status.get(),
              "Scan found 10 codes. Now take a “before” snapshot, change one OSD item, then compare.");

    m().takeBefore();
    h.advance(1);
    ASSERT_TRUE(m().beforeScan.get());
    EXPECT_EQ(m().status.get(), "Snapshot taken. Change ONE setting in the monitor OSD, then press Compare.");

    m().compare();
    h.advance(1);
    EXPECT_EQ(m().status.get(), "No code changed. That OSD item may not be exposed over DDC.");
    fake->setValue({3, 255}, Control(0xE0), uuid); // the user changed one OSD item
    // The snapshot outlives the compare that found nothing, so this one still measures against it:
    // 0xE0 was 1 then and is 3 now.
    m().compare();
    h.advance(1);
    ASSERT_TRUE(m().diff.get());
    ASSERT_EQ(m().diff.get()->size(), 1u);
    const ScanDiffItem item = m().diff.get()->front();
    EXPECT_EQ(item.code, 0xE0);
    EXPECT_EQ(m().status.get(), "1 code(s) changed.");

    m().saveLearned(item, "");
    EXPECT_EQ(m().status.get(), "Learned “VCP 0xE0”. It now appears under Control.");
    ASSERT_EQ(m().learned.get().size(), 1u);
    // The value in the snapshot and the value after the change are both kept as observed.
    EXPECT_EQ(m().learned.get()[0].observed, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(m().learned.get()[0].maximum, 255);
    EXPECT_TRUE(m().controller()->writableControls().contains(Control(0xE0)));
    h.advance(1);
    EXPECT_EQ(m().value(Control(0xE0))->current, 3) << "re-read with the learned code";
    // Learning adds the code to the end of the codes that are read, besides making it writable.
    EXPECT_EQ(m().readList().back(), Control(0xE0));

    m().commit(Control(0xE0), 2);
    h.advance(1);
    EXPECT_TRUE(h.alerts.empty()) << "a learned code is written without asking";
    EXPECT_EQ(m().status.get(), "VCP 0xE0: wrote 2, readback 2 — verified.");

    // The same code saved again keeps one entry with the union of what was observed.
    m().saveLearned(ScanDiffItem{0xE0, 2, 7, 0}, "Game mode");
    ASSERT_EQ(m().learned.get().size(), 1u);
    // {1, 3} joined with the new 2 and 7 gives {1, 2, 3, 7}, sorted and without repeats.
    EXPECT_EQ(m().learned.get()[0].observed, (std::vector<std::int64_t>{1, 2, 3, 7}));

    // A new binding clears the learning results.
    h.rescan();
    EXPECT_FALSE(m().fullScan.get());
    EXPECT_FALSE(m().diff.get());

    m().forget(m().learned.get()[0]);
    EXPECT_TRUE(m().learned.get().empty());
    // Forgetting also takes back the right to write the code, not just its entry in the list.
    EXPECT_FALSE(m().controller()->writableControls().contains(Control(0xE0)));
}

TEST_F(FakeDesk, LearnedNameDefaultsAndMaximumCoversTheValues) {
    // Code 220 is 0xDC, which supplies the default name. The reported maximum of 0 is below both
    // observed values, so the larger of 40 and 60 is stored instead.
    m().saveLearned(ScanDiffItem{220, 40, 60, 0}, "");
    ASSERT_EQ(m().learned.get().size(), 1u);
    EXPECT_EQ(m().learned.get()[0].name, "VCP 0xDC");
    EXPECT_EQ(m().learned.get()[0].observed, (std::vector<std::int64_t>{40, 60}));
    EXPECT_EQ(m().learned.get()[0].maximum, 60);
}

} // namespace
