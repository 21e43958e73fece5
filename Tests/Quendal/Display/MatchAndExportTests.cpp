/*
 * Runs a display model through colour matching, undo, the camera preview, pattern windows and the
 * diagnostics export, checking both what the user is shown and what reaches the monitor. Most
 * tests use the simulated desk set up by the fixture and read the external monitor directly, so
 * the model's own idea of a value can be held against the real one. Time is virtual: matching,
 * undo and preset writes need h.advance or h.runUntil before their outcome is checked, while the
 * pattern and export tests check straight after the call.
 */
#include "ModelHarness.h"

#include "Support/Files.h"

#include <gtest/gtest.h>

namespace {

using namespace displaycore;
using displayapp::AppModel;
using displayapp::testing::Harness;
namespace pd = platform::displays;

struct DemoDesk : ::testing::Test {
    Harness h;
    std::shared_ptr<pd::SimulatedMonitor> monitor;
    // The order matters: makeDesk fills h.displays and h.model, and start lets the registry find
    // the monitor within five virtual seconds. A failed ASSERT here keeps the test body from
    // running on a model without controls.
    void SetUp() override {
        h.makeDesk();
        h.start(5);
        ASSERT_TRUE(h.model->controlsEnabled());
        monitor = h.displays->monitor(pd::demo::externalID);
    }
    AppModel& m() { return *h.model; }
    // Reads the monitor itself, not the model. A code with no value is stored as -1, so the map
    // has the same five keys each time and two snapshots compare entry by entry.
    std::map<std::uint8_t, std::int64_t> colourValues() {
        std::map<std::uint8_t, std::int64_t> v;
        for (std::uint8_t c : {0x10, 0x14, 0x16, 0x18, 0x1A}) v[c] = monitor->value(c).value_or(-1);
        return v;
    }
    bool overlaysShown() {
        for (const auto& s : h.displays->screens())
            if (s.overlay) return true;
        return false;
    }
};

TEST_F(DemoDesk, AutoMatchConvergesAndUndoRestoresTheEarlierValues) {
    const auto before = colourValues();
    ASSERT_TRUE(m().canAutoMatch());
    m().startMatch();
    // These flags are checked before time moves on, so startMatch has to set them within the call
    // itself. While they are up, a second run is refused.
    EXPECT_TRUE(m().matching.get());
    EXPECT_TRUE(m().busy.get());
    EXPECT_FALSE(m().canAutoMatch());
    EXPECT_TRUE(m().hasEscapeMonitor());
    ASSERT_TRUE(h.runUntil([&] { return !m().matching.get(); }, 600));

    const auto& log = m().matchLog.get();
    // The opening line and the closing line make two, so at least one progress line must lie
    // between them.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "Starting. Screens will flash gray full-screen. Press Esc to cancel.");
    EXPECT_TRUE(log.back().starts_with("Matched in ")) << log.back();
    EXPECT_TRUE(log.back().ends_with(" rounds."));
    EXPECT_EQ(m().status.get(), log.back());
    ASSERT_TRUE(m().lastReport.get());
    // The report keeps the values from before the run, which is what restoreLast writes back
    // below.
    EXPECT_EQ(m().lastReport.get()->baseline.at(Control::brightness), before.at(0x10));
    EXPECT_LT(monitor->value(0x10).value(), before.at(0x10)) << "the monitor was brighter than the MacBook";
    EXPECT_EQ(m().value(Control::brightness)->current, monitor->value(0x10)) << "re-read after the run";
    EXPECT_FALSE(m().busy.get());
    EXPECT_FALSE(m().hasEscapeMonitor());
    EXPECT_FALSE(m().camera()->running.get()) << "the camera stops with the run when no preview is on";
    EXPECT_FALSE(overlaysShown());
    EXPECT_FALSE(h.windows->pressKey(displayapp::kEscapeKeyCode)) << "Escape is no longer intercepted";

    // Undo goes out to the monitor as timed work, so the values are compared only after three
    // virtual seconds.
    m().restoreLast();
    h.advance(3);
    EXPECT_EQ(colourValues(), before);
}

// Escape in the middle of a run: "Cancelled.", and Undo has the values from before the run even
// though the matcher handed back no report.
TEST_F(DemoDesk, EscapeCancelsAndTheBaselineIsRestorable) {
    const auto before = colourValues();
    EXPECT_FALSE(m().lastReport.get());
    m().startMatch();
    // Escape has to wait for a first write: a run stopped earlier leaves no baseline to undo, as
    // the refused camera shows in the next test.
    ASSERT_TRUE(h.runUntil([&] { return colourValues() != before; }, 300)) << "a round wrote something";
    EXPECT_FALSE(h.windows->pressKey(12)) << "other keys pass through";
    EXPECT_TRUE(h.windows->pressKey(displayapp::kEscapeKeyCode));
    ASSERT_TRUE(h.runUntil([&] { return !m().matching.get(); }, 60));

    EXPECT_EQ(m().matchLog.get().back(), "Cancelled.");
    EXPECT_EQ(m().status.get(), "Auto match cancelled. Use Undo to return to the earlier values.");
    EXPECT_FALSE(overlaysShown());
    EXPECT_FALSE(m().hasEscapeMonitor());
    EXPECT_FALSE(m().camera()->running.get());
    ASSERT_TRUE(m().lastReport.get());
    // The lookup with at() throws for a control outside the five codes in the snapshot, so the
    // baseline may hold only controls that colourValues also reads.
    for (const auto& [c, v] : m().lastReport.get()->baseline) EXPECT_EQ(v, before.at(c.rawValue)) << c.label();
    EXPECT_NE(colourValues(), before) << "a cancelled run leaves what it wrote";

    m().restoreLast();
    h.advance(3);
    EXPECT_EQ(colourValues(), before);
}

// A run that stops before writing anything hands back no report: the one of the earlier apply
// stays, so its Undo still puts the values from before that apply back.
TEST_F(DemoDesk, CameraRefusedStopsTheRunWithItsMessageAndKeepsTheEarlierReport) {
    const auto before = colourValues();
    h.cameras->setAuthorization(platform::camera::CameraAuthorization::denied);
    m().startMatch();
    ASSERT_TRUE(h.runUntil([&] { return !m().matching.get(); }, 60));
    const std::string denied(displayapp::cameraError::denied);
    EXPECT_EQ(m().matchLog.get().back(), "Stopped: " + denied);
    EXPECT_EQ(m().status.get(), "Auto match stopped: " + denied);
    EXPECT_FALSE(m().lastReport.get()) << "nothing was written, so there is nothing to undo";
    EXPECT_FALSE(m().busy.get());

    m().savePreset("Evening", "");
    h.advance(2);
    ASSERT_EQ(m().presets.get().size(), 1u);
    // This is a copy, so setting brightness to 25 changes what is applied below and leaves the
    // saved preset as it was.
    Preset evening = m().presets.get()[0];
    evening.values["brightness"] = 25;
    ASSERT_TRUE(m().applyPreset(evening, "Evening"));
    h.advance(3);
    ASSERT_EQ(monitor->value(0x10), 25);
    ASSERT_TRUE(m().lastReport.get());
    // Copied by value, because the next run could replace the model's report; the later comparison
    // is then of contents.
    const auto applied = *m().lastReport.get();

    m().startMatch();
    ASSERT_TRUE(h.runUntil([&] { return !m().matching.get(); }, 60));
    EXPECT_EQ(m().matchLog.get().back(), "Stopped: " + denied);
    ASSERT_TRUE(m().lastReport.get());
    EXPECT_EQ(*m().lastReport.get(), applied) << "the failed run kept the apply's report";
    m().restoreLast();
    h.advance(3);
    EXPECT_EQ(colourValues(), before) << "Undo still reaches back before the apply";
}

// Every run ends at the same place, where the camera stops unless the preview shows it; the run
// here ends once its first round has written (Escape), so the preview's frames, each drawn in
// full, are few.
TEST_F(DemoDesk, PreviewKeepsTheCameraRunningAfterARun) {
    m().togglePreview();
    // The camera does not start inside togglePreview, so half a virtual second passes before its
    // state is read.
    h.advance(0.5);
    ASSERT_TRUE(m().previewing.get());
    EXPECT_TRUE(m().camera()->preview.get());
    const auto before = colourValues();
    m().startMatch();
    ASSERT_TRUE(h.runUntil([&] { return colourValues() != before; }, 60)) << "no round wrote within a minute";
    EXPECT_TRUE(h.windows->pressKey(displayapp::kEscapeKeyCode));
    ASSERT_TRUE(h.runUntil([&] { return !m().matching.get(); }, 30)) << "the run did not end within 30 s of Escape";
    EXPECT_EQ(m().matchLog.get().back(), "Cancelled.");
    EXPECT_TRUE(m().camera()->running.get());
    EXPECT_TRUE(m().previewing.get());
    m().togglePreview();
    // Turning the preview off takes effect at once, with no time moved on. With the run over as
    // well, nothing holds the camera any longer.
    EXPECT_FALSE(m().previewing.get());
    EXPECT_FALSE(m().camera()->running.get());
}

TEST_F(DemoDesk, PreviewThatCannotStartShowsTheCameraError) {
    // The device is removed before the preview asks for it, so the failure shows up as a status
    // text and previewing falls back to false.
    h.cameras->remove(std::string(platform::camera::demo::phoneCameraID));
    m().togglePreview();
    h.advance(0.5);
    EXPECT_FALSE(m().previewing.get());
    EXPECT_EQ(m().status.get(), displayapp::cameraError::noDevice);
}

TEST_F(DemoDesk, PatternsOpenOnBothScreensOrSay) {
    m().openPatterns();
    EXPECT_EQ(m().status.get(), "Pattern open on both displays. Drag the windows side by side.");
    EXPECT_EQ(h.windows->openPatternScreens(), (std::vector<std::uint32_t>{pd::demo::builtInID, pd::demo::externalID}));
    // With no display selected, only one pattern window can open, and the status says so.
    m().select(std::nullopt);
    m().openPatterns();
    EXPECT_EQ(m().status.get(), "Pattern opened on 1 display(s). Select the Samsung to open on both.");
}

TEST_F(DemoDesk, DiagnosticsExportWritesRedactedAndUnredactedFiles) {
    const std::string uuid(pd::demo::externalUUID);
    // The harness hands exportTo back when the model asks for a file, so it must be set before
    // each export call.
    h.exportTo = h.folder / "redacted.json";
    m().exportDiagnostics(true);
    EXPECT_EQ(m().status.get(), "Diagnostics exported (redacted).");
    h.exportTo = h.folder / "plain.json";
    m().exportDiagnostics(false);
    EXPECT_EQ(m().status.get(), "Diagnostics exported (UNREDACTED).");
    EXPECT_EQ(h.suggestedNames,
              (std::vector<std::string>{"display-diagnostics-redacted.json", "display-diagnostics.json"}));

    const auto redacted = support::files::read(h.folder / "redacted.json").value();
    const auto plain = support::files::read(h.folder / "plain.json").value();
    // Finding the UUID in the plain file shows that the export does contain it, which gives its
    // absence from the redacted file a meaning.
    EXPECT_NE(plain.find(uuid), std::string::npos);
    EXPECT_EQ(redacted.find(uuid), std::string::npos);
    EXPECT_NE(redacted.find("\"redacted\" : true"), std::string::npos);
    EXPECT_NE(plain.find("\"redacted\" : false"), std::string::npos);
    // The version is the model's own Mac's.
    EXPECT_NE(plain.find("\"macOS\" : \"Version 14.6.1 (Build 24F74)\""), std::string::npos) << plain;

    h.exportTo = std::nullopt; // the user cancels the panel
    m().exportDiagnostics(false);
    EXPECT_EQ(m().status.get(), "Diagnostics exported (UNREDACTED).");

    // plain.json already exists as a regular file, so a path that treats it as a folder cannot be
    // written.
    h.exportTo = h.folder / "plain.json" / "inside-a-file.json";
    m().exportDiagnostics(false);
    EXPECT_TRUE(m().status.get().starts_with("Export failed: ")) << m().status.get();
}

TEST(DisplayModelMatch, NoBuiltInDisplayMeansNoAutoMatch) {
    auto fake = std::make_shared<FakeTransport>(std::vector{displayapp::testing::external("EXT-A", 1, 5)});
    // Seeded before the model exists, so its first read finds values: 60 of 100 for each control,
    // then 2 of 4 for the colour preset.
    displayapp::testing::seed(*fake, "EXT-A");
    Harness h;
    h.makeWith(fake);
    h.start();
    // Controls work here, so the refusal below comes from the missing built-in panel and not from
    // an unusable external display.
    ASSERT_TRUE(h.model->controlsEnabled());
    EXPECT_FALSE(h.model->canAutoMatch());
    // startMatch checks the condition itself: called anyway, it returns without starting a run or
    // writing a log line.
    h.model->startMatch();
    EXPECT_FALSE(h.model->matching.get());
    EXPECT_TRUE(h.model->matchLog.get().empty());
}

} // namespace
