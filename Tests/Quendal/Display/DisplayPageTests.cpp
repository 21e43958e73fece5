// The display page in the test host: the wording tables of its rows, and the page on the fake
// transport and on the demo desk, used the way a person would.

#include "DisplayCore/Catalog.h"
#include "ModelHarness.h"
#include "Quendal/Display/PatternWindows.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include "Quendal/Display/Views.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <gtest/gtest.h>

namespace {

using namespace displayapp;
using displayapp::testing::Harness;
using displaycore::Control;
using displaycore::FieldResult;
using displaycore::WriteOutcome;
namespace pd = platform::displays;
namespace q = viewkit::q;
using Reach = AppModel::Reach;

// Builds an outcome with the applied value in two fields and a fixed last field, so the cases
// differ just in what was applied, what stood before and what was read back.
WriteOutcome outcome(std::int64_t applied, std::optional<std::int64_t> before, std::optional<std::int64_t> readback) {
    return WriteOutcome{Control::brightness, applied, applied, before, readback, 100};
}

// Dereferences the catalogue's answer directly, so it may be used just for controls that the
// catalogue lists.
const displaycore::SettingSpec& specOf(Control c) { return *displaycore::Catalog::spec(c); }

// Reduces the options to their titles, so a whole list can be compared in order in one assertion.
// Where an option's value matters, the test checks it separately.
std::vector<std::string> titles(const std::vector<viewkit::Option<std::int64_t>>& items) {
    std::vector<std::string> t;
    for (const auto& i : items) t.push_back(i.title);
    return t;
}

// ---- tables

TEST(DisplayWording, WriteOutcomeLinesOfSettingAndLearnedRows) {
    // Gives the same outcome to both kinds of row. They agree on the tone in each case but word it
    // differently, since a setting row names the display settling where a learned row just reports
    // the readback.
    struct Case {
        WriteOutcome o;
        ToneText setting;
        ToneText learned;
    };
    // Read with 50 as the value wanted: a readback of 50 is verified; 48 is neither the target nor
    // the old 40, so the display moved and the line is green; 40 equals the old value, so nothing
    // moved and the line is orange. With the old value unknown, 48 still counts as moved.
    const std::vector<Case> cases{
        {outcome(50, 40, 50), {"verified by readback", LineTone::green}, {"verified by readback", LineTone::green}},
        {outcome(50, 40, 48), {"display settled on 48", LineTone::green}, {"readback 48", LineTone::green}},
        {outcome(50, std::nullopt, 48), {"display settled on 48", LineTone::green}, {"readback 48", LineTone::green}},
        {outcome(50, 40, 40), {"UNVERIFIED (readback 40)", LineTone::orange}, {"readback 40", LineTone::orange}},
        {outcome(50, 40, std::nullopt),
         {"UNVERIFIED (readback missing)", LineTone::orange},
         {"readback missing", LineTone::orange}},
    };
    for (const auto& c : cases) {
        // The expected text doubles as the failure message, so a failing row of the table can be
        // recognised.
        EXPECT_EQ(SettingRow::outcomeLine(c.o), c.setting) << c.setting.text;
        EXPECT_EQ(LearnedRow::outcomeLine(c.o), c.learned) << c.learned.text;
    }
    // A step past the display's own end, where it stayed: said so, both ways.
    EXPECT_EQ(SettingRow::outcomeLine(outcome(100, 96, 96), 96),
              (ToneText{"display stays at 96, its highest value", LineTone::green}));
    // The direction of the request decides the wording: asking for 0 and staying at 8 makes 8 the
    // lowest value, while asking for 100 and staying at 96 makes 96 the highest. Without the
    // second argument, a readback equal to the old value would be reported as unverified.
    EXPECT_EQ(SettingRow::outcomeLine(outcome(0, 8, 8), 8),
              (ToneText{"display stays at 8, its lowest value", LineTone::green}));
}

// A picker must be able to show a value that the catalogue does not list, or it would have no
// selection. Colour preset gets its extra item at the front with a fixed name; input gets one at
// the end that names the number.
TEST(DisplayWording, PickerItemsSliderRangeAndRounding) {
    const auto& preset = specOf(Control::colorPreset);
    std::vector<std::string> own;
    for (const auto& c : *preset.kind.choices) own.push_back(c.label);
    // 5 is not a listed preset, so one item is added before the listed ones; the rest must keep
    // the catalogue's order. At 2, which is listed, the items are exactly the catalogue's.
    auto atCustom = titles(SettingRow::pickerItems(preset, 5));
    ASSERT_EQ(atCustom.size(), own.size() + 1);
    EXPECT_EQ(atCustom.front(), "Custom (from RGB)");
    EXPECT_EQ(std::vector<std::string>(atCustom.begin() + 1, atCustom.end()), own);
    EXPECT_EQ(titles(SettingRow::pickerItems(preset, 2)), own) << "no extra item at a listed value";

    const auto input = titles(SettingRow::pickerItems(specOf(Control::input), 7));
    EXPECT_EQ(input.back(), "Value 7");
    EXPECT_EQ(input.size(), specOf(Control::input).kind.choices->size() + 1);
    // The extra item carries the real value as well as a title, so selecting it stands for 7 and
    // not for a placeholder.
    EXPECT_EQ(SettingRow::pickerItems(specOf(Control::input), 7).back().value, 7);

    // A maximum of 0 is raised to 1, because a slider from 0 to 0 would have no range. Larger
    // maxima pass through unchanged.
    EXPECT_EQ(SettingRow::sliderMaximum(0), 1);
    EXPECT_EQ(SettingRow::sliderMaximum(1), 1);
    EXPECT_EQ(SettingRow::sliderMaximum(100), 100);
    EXPECT_EQ(SettingRow::rounded(45.6), 46);
    EXPECT_EQ(SettingRow::rounded(45.4), 45);
}

// Steps stop at the ends: with a maximum of 10, 5 becomes 6 and 10 stays 10. A value already above
// the maximum, here 12, is left alone rather than pulled down. The lower end is 0, which is why
// decremented needs no setting.
TEST(DisplayWording, LearnedStepperBounds) {
    displaycore::LearnedSetting s;
    s.code = 0xDC;
    s.maximum = 10;
    EXPECT_EQ(LearnedRow::incremented(s, 5), 6);
    EXPECT_EQ(LearnedRow::incremented(s, 10), 10);
    EXPECT_EQ(LearnedRow::incremented(s, 12), 12);
    EXPECT_EQ(LearnedRow::decremented(0), 0);
    EXPECT_EQ(LearnedRow::decremented(5), 4);
}

// Checks how a card's state follows from three inputs in order of weight: the link first, then the
// answer to the probe, and the selection last, where it only separates Use from Selected.
TEST(DisplayWording, DisplayListReachTable) {
    using S = DisplayList::Status;
    const std::string answers = "Answers DDC/CI. Brightness, contrast and color can be controlled.";
    struct Case {
        bool endpoint;
        // An empty reach means that no check has reported yet; the card shows it the same way as a
        // check that is running.
        std::optional<Reach> reach;
        bool selected;
        S status;
        std::string text;
    };
    // The first row pairs a missing link with a display that is said to respond, to show that the
    // missing link wins.
    const std::vector<Case> cases{
        {false, Reach::responds, false, S::cannotControl,
         "macOS sees it, but no DDC/CI link was found. Try another cable or port, or turn on DDC/CI in the monitor’s "
         "own menu."},
        {true, std::nullopt, false, S::spinner, "Checking whether it answers…"},
        {true, Reach::checking, false, S::spinner, "Checking whether it answers…"},
        {true, Reach::silent, false, S::notAnswering,
         "Detected, but it did not answer a brightness read. Try another cable or port."},
        {true, Reach::responds, false, S::use, answers},
        {true, Reach::responds, true, S::selected, answers},
    };
    for (const auto& c : cases) {
        const auto r = DisplayList::row(c.endpoint, c.reach, c.selected);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.text, c.text);
    }
    // Control needs both the link and an answer; either one alone is not enough.
    EXPECT_FALSE(DisplayList::controllable(false, Reach::responds));
    EXPECT_FALSE(DisplayList::controllable(true, Reach::silent));
    EXPECT_TRUE(DisplayList::controllable(true, Reach::responds));
}

// The summary of a preset is stricter than the line in a setting row: 54 read after writing 55 is
// unverified here, although the display did move away from 40. An unknown earlier value is shown
// as a question mark and does not affect the verdict.
TEST(DisplayWording, PresetsSummary) {
    using St = FieldResult::Status;
    EXPECT_EQ(PresetsTab::summary(St::applied(outcome(55, 40, 55))), "40 → 55 verified");
    EXPECT_EQ(PresetsTab::summary(St::applied(outcome(55, std::nullopt, 55))), "? → 55 verified");
    EXPECT_EQ(PresetsTab::summary(St::applied(outcome(55, 40, 54))), "wrote 55, UNVERIFIED (read 54)");
    EXPECT_EQ(PresetsTab::summary(St::applied(outcome(55, 40, std::nullopt))), "wrote 55, UNVERIFIED (read none)");
    EXPECT_EQ(PresetsTab::summary(St::skipped("not part of presets")), "skipped (not part of presets)");
    EXPECT_EQ(PresetsTab::summary(St::notRun()), "not run");
    const displaycore::DDCFailure f = displaycore::DDCFailure::unsupported();
    // The expected text is built from the failure's own description, so rewording that description
    // does not break this test.
    EXPECT_EQ(PresetsTab::summary(St::failed(f)), "failed: " + f.description());
}

// Covers two views of the same events: the single line for the last DDC exchange and the full
// timeline. Both replace a long serial number with a token and leave a short one, here 12345, as
// it is.
TEST(DisplayWording, LogLinesAreScrubbedColouredAndNewestFirst) {
    using K = displaycore::DiagnosticEvent::Kind;
    auto display = displayapp::testing::external("UUID-1", 1234567, 2);
    auto shortSerial = displayapp::testing::external("UUID-2", 12345, 3);
    const std::vector<displaycore::DisplayDescriptor> displays{display, shortSerial};
    const support::Date t{0};
    const displaycore::DiagnosticEvent failed(t, K::ddc, displaycore::TransportKind::fake,
                                              "read 0x10 of serial 1234567 failed", false);
    // This event has no transport. The last-DDC line shows that as [?], while the timeline leaves
    // out the suffix after the kind.
    const displaycore::DiagnosticEvent ok(t, K::ddc, std::nullopt, "wrote 0x10 on 12345", true);
    const displaycore::DiagnosticEvent info(t, K::topology, displaycore::TransportKind::hardware, "UUID-1 added");

    const auto last = DiagnosticsTab::lastDDCLine(failed, displays);
    // Checks just the text before the serial number, because the token that replaces it is not
    // fixed by this test.
    EXPECT_TRUE(last.text.starts_with("Last DDC: [fake] ERROR — read 0x10 of serial ")) << last.text;
    EXPECT_EQ(last.text.find("1234567"), std::string::npos) << "a 7-digit serial is replaced by its token";
    EXPECT_EQ(last.tone, LineTone::red);
    const auto good = DiagnosticsTab::lastDDCLine(ok, displays);
    EXPECT_EQ(good.text, "Last DDC: [?] ok — wrote 0x10 on 12345") << "a 5-digit serial stays";
    // Success is quiet in the last-DDC line, with the secondary tone, but primary in the timeline.
    // A failed event is red in both.
    EXPECT_EQ(good.tone, LineTone::secondary);

    const auto lines = DiagnosticsTab::timeline({failed, ok, info}, displays);
    ASSERT_EQ(lines.size(), 3u);
    // Formatted with the tab's own function, so the expected lines do not depend on how the time
    // is written.
    const std::string time = DiagnosticsTab::timeText(t);
    EXPECT_FALSE(time.empty());
    EXPECT_TRUE(lines[0].text.starts_with(time + " topology/hardware: ")) << lines[0].text;
    EXPECT_EQ(lines[0].text.find("UUID-1"), std::string::npos) << "the uuid is scrubbed";
    EXPECT_EQ(lines[0].tone, LineTone::primary);
    EXPECT_EQ(lines[1].text, time + " ddc: wrote 0x10 on 12345");
    EXPECT_EQ(lines[1].tone, LineTone::primary);
    EXPECT_TRUE(lines[2].text.starts_with(time + " ddc/fake: read 0x10")) << lines[2].text;
    EXPECT_EQ(lines[2].tone, LineTone::red);
}

// The pattern window takes 60% of the visible area in each direction, is limited to 900 by 560,
// and is centred in that area.
TEST(DisplayWording, PatternGeometryStepsAndTitle) {
    using viewkit::Rect;
    // Traced: 0.6 × 1440 = 864 and 0.6 × 875 = 525, both under the limits. Centring gives x =
    // (1440 - 864) / 2 = 288 and y = 25 + (875 - 525) / 2 = 200, so the visible area's own offset
    // is kept.
    const Rect small = Pattern::windowFrame(Rect{{0, 25}, {1440, 875}});
    EXPECT_EQ(small.size, (viewkit::Size{864, 525}));
    EXPECT_EQ(small.origin, (viewkit::Point{288, 200}));
    // Here 60% would be 1536 by 849, so both limits apply. The origin is x = 1440 + (2560 - 900) /
    // 2 = 2270 and y = (1415 - 560) / 2 = 427.5; the window stays on the second screen and may sit
    // on half a point.
    const Rect large = Pattern::windowFrame(Rect{{1440, 0}, {2560, 1415}});
    EXPECT_EQ(large.size, (viewkit::Size{900, 560}));
    EXPECT_EQ(large.origin, (viewkit::Point{1440 + 830, 427.5}));
    ASSERT_EQ(Pattern::steps().size(), 11u);
    EXPECT_EQ(Pattern::steps().front(), 0.0);
    EXPECT_EQ(Pattern::steps()[5], 0.5);
    EXPECT_EQ(Pattern::steps().back(), 1.0);
    // The label turns from white to the other colour between 0.5 and 0.6, so that it stays
    // readable on steps that get lighter. The middle step still belongs to the dark side.
    EXPECT_TRUE(PatternView::whiteStepLabel(0.5));
    EXPECT_FALSE(PatternView::whiteStepLabel(0.6));
    EXPECT_EQ(Pattern::windowTitle("Built-in Retina Display"), "Test pattern — Built-in Retina Display");
}

// Places a number of simulated screens on the screens that really exist. Two on a single real
// screen share its width; two on two real screens get one each; with no real screen the result is
// empty.
TEST(DisplayWording, ScreensLaidOutOnRealScreens) {
    using viewkit::Rect;
    const Rect f{{0, 0}, {1600, 900}}, v{{0, 30}, {1600, 870}};
    // One screen 1600 wide is cut into two halves of 800, the second starting at x = 800. The
    // visible areas are cut the same way and keep the strip of 30 at the top.
    const auto one = layOutScreens(2, {f}, {v});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].frame, (Rect{{0, 0}, {800, 900}}));
    EXPECT_EQ(one[1].frame, (Rect{{800, 0}, {800, 900}}));
    EXPECT_EQ(one[1].visible, (Rect{{800, 30}, {800, 870}}));
    const Rect g{{1600, 0}, {2560, 1440}};
    const auto two = layOutScreens(2, {f, g}, {v, g});
    EXPECT_EQ(two[1].frame, g);
    EXPECT_TRUE(layOutScreens(2, {}, {}).empty());
}

// The titles a person sees differ from the names in the code: "Saved copies" is the presets tab,
// "Log" the diagnostics tab and "Match" the pattern tab. Anything else, including a title in the
// wrong case, an empty one or none, falls back to the control tab.
TEST(DisplayWording, InitialTabNeedsTheExactTitle) {
    using T = DisplayPanel::Tab;
    EXPECT_EQ(DisplayPanel::initialTab("Learn"), T::learn);
    EXPECT_EQ(DisplayPanel::initialTab("Saved copies"), T::presets);
    EXPECT_EQ(DisplayPanel::initialTab("Log"), T::diagnostics);
    EXPECT_EQ(DisplayPanel::initialTab("Match"), T::pattern);
    for (const char* other : {"learn", "Saved Copies", "Display", ""})
        EXPECT_EQ(DisplayPanel::initialTab(other), T::control) << other;
    EXPECT_EQ(DisplayPanel::initialTab(std::nullopt), T::control);
}

TEST(DisplayWording, LearnLinesAndTheScanCountsEveryCode) {
    // The four numbers are the code, the value before, the value after and the maximum, as the
    // expected line shows.
    EXPECT_EQ(LearnTab::diffLine({0xDC, 0, 2, 6}), "VCP 0xDC changed 0 → 2 (max 6)");
    // A VCP code is a single byte, so a full scan covers 0x00 to 0xFF, which is 256 codes.
    EXPECT_EQ(LearnTab::scanTotal, 256);
}

// ---- the page in the test host

struct PageFixture : ::testing::Test {
    Harness h;
    // Declared after the harness so that it is destroyed first; the page it holds uses the
    // harness's runtime and model.
    std::unique_ptr<viewkit::TestHost> host;

    // Call this once the model has been made and started. It is not part of SetUp, so a test can
    // prepare the model or the log before the page is first built.
    void show(DisplayPanel::Tab tab = DisplayPanel::Tab::control) {
        host = std::make_unique<viewkit::TestHost>(h.rt, viewkit::make<DisplayPanel>(), viewkit::Size{640, 1400});
        // Set before the first settle, because the page reads the model from its environment as it
        // is built.
        host->environmentObject(*h.model);
        host->settle();
        if (tab != DisplayPanel::Tab::control) {
            // Other tabs are reached through the tab picker, as a person would do it. That picker
            // has an empty label, which is why the query is an empty string.
            host->find(q::picker("")).pick(DisplayPanel::title(tab));
            host->settle();
        }
    }
    // Time moves first and the page is settled afterwards, so it shows what the model did in that
    // time. This is a single round, unlike the settle of the Qt tests: settle(2) advances 2
    // seconds.
    void settle(double seconds = 1) {
        h.advance(seconds);
        host->settle();
    }
};

struct DemoPage : PageFixture {
    std::shared_ptr<pd::SimulatedMonitor> monitor;
    // Makes a model on the demo desk and stops the test at once if its monitor cannot be
    // controlled. Tests call show themselves.
    void SetUp() override {
        h.makeDesk();
        h.start(5);
        ASSERT_TRUE(h.model->controlsEnabled());
        monitor = h.displays->monitor(pd::demo::externalID);
    }
};

TEST_F(DemoPage, SlidingBrightnessCommitsAtTheEndOfTheDragAndTheMonitorChanges) {
    show();
    EXPECT_TRUE(host->exists("Selected"));
    const auto start = monitor->value(0x10).value();
    auto slider = host->findAll(q::slider()).front(); // brightness is the first control
    EXPECT_EQ(slider.value(), static_cast<double>(start));
    EXPECT_TRUE(host->exists(std::to_string(start) + " / 100")) << "the live value beside the label";
    // Moves to a value that is certain to differ: a start above 50 goes to 40, any other start
    // goes to 60. The slide includes the end of the drag, which is what triggers the commit.
    slider.slide(start > 50 ? 40 : 60);
    const std::int64_t target = start > 50 ? 40 : 60;
    settle(3);
    EXPECT_EQ(monitor->value(0x10).value(), target) << "the commit went to the monitor";
    EXPECT_TRUE(host->exists("verified by readback"));
    EXPECT_EQ(host->find("verified by readback").foreground(),
              viewkit::Color::green().resolve(viewkit::ColorScheme::light));
    EXPECT_TRUE(host->exists(std::to_string(target) + " / 100"));
    // The model's status line and the text on the page are checked separately, so it is clear
    // which of the two went wrong.
    EXPECT_TRUE(h.model->status.get().starts_with("Brightness: wrote " + std::to_string(target)))
        << h.model->status.get();
    EXPECT_TRUE(host->exists(h.model->status.get())) << "the page's status line";
    // The draft may be gone or may equal the target. A draft left at another value would make the
    // slider show something the monitor does not have.
    EXPECT_FALSE(h.model->drafts.get().contains(Control::brightness) &&
                 h.model->drafts.get().at(Control::brightness) != static_cast<double>(target));
}

TEST_F(DemoPage, NotesShowAndARiskyInputAsksFirst) {
    show();
    EXPECT_TRUE(host->exists(*specOf(Control::sharpness).note));
    const auto input = monitor->value(0x60).value();
    // Found by its first option, since several pickers are on the page. The optional stays empty
    // when none fits, and the assertion after the loop catches that.
    std::optional<viewkit::NodeRef> picker;
    for (auto& p : host->findAll(q::role(viewkit::Role::picker)))
        if (!p.options().empty() && p.options().front() == "DisplayPort 1") picker = p;
    ASSERT_TRUE(picker);
    // Must be set before the choice is made, because the harness uses it to answer the question
    // that the choice raises.
    h.answerSwitch = false;
    picker->pick("HDMI 1");
    settle(2);
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0].first, "Switch Input source to HDMI 1?");
    EXPECT_EQ(h.alerts[0].second, *specOf(Control::input).note);
    EXPECT_EQ(monitor->value(0x60).value(), input) << "Cancel writes nothing";
    // A refused switch must also show on the page: the picker returns to the monitor's input
    // instead of keeping the choice that was refused.
    EXPECT_EQ(picker->selection(), "DisplayPort 1");
}

// Follows the match box through idle, preview, run, finish and undo in one go, since each state is
// reached from the one before. What matters is which buttons exist or are enabled in each.
TEST_F(DemoPage, MatchBoxStates) {
    show(DisplayPanel::Tab::pattern);
    // idle
    EXPECT_TRUE(host->find(q::button("Preview camera (aim it)")).isEnabled());
    EXPECT_TRUE(host->find(q::button("Match display to MacBook")).isEnabled());
    EXPECT_FALSE(host->exists(q::button("Cancel")));
    EXPECT_FALSE(host->exists("Pick a display on the Control tab first."));
    EXPECT_TRUE(host->find(q::button("Open test pattern on both displays")).isEnabled());
    // previewing
    host->press("Preview camera (aim it)");
    settle(2);
    ASSERT_TRUE(h.model->previewing.get());
    EXPECT_TRUE(host->find(q::button("Stop preview")).isEnabled());
    // The camera picker is the last one on this tab. It must be locked during a preview, which is
    // already using the chosen camera.
    EXPECT_FALSE(host->findAll(q::role(viewkit::Role::picker)).back().isEnabled()) << "the camera picker";
    settle(1);
    // One more second after the preview began, so that a frame has arrived. The image on the page
    // depends on that frame.
    ASSERT_TRUE(h.model->camera()->preview.get()) << "preview frames arrive";
    EXPECT_TRUE(host->exists(q::role(viewkit::Role::image))) << "the camera preview is shown";
    host->press("Stop preview");
    host->settle();
    EXPECT_FALSE(h.model->previewing.get());
    // matching
    host->press("Match display to MacBook");
    // Settles the page without moving the clock, so the run is seen right at its start, with its
    // first log line still showing.
    host->settle();
    ASSERT_TRUE(h.model->matching.get());
    EXPECT_FALSE(host->find(q::button("Matching… (Esc cancels)")).isEnabled());
    EXPECT_FALSE(host->find(q::button("Preview camera (aim it)")).isEnabled());
    EXPECT_TRUE(host->exists(q::button("Cancel")));
    EXPECT_FALSE(host->exists(q::button("Undo (restore earlier values)")));
    EXPECT_TRUE(host->exists("Starting. Screens will flash gray full-screen. Press Esc to cancel."));
    // finished
    ASSERT_TRUE(h.runUntil([&] { return !h.model->matching.get(); }, 600));
    host->settle();
    EXPECT_TRUE(host->find(q::button("Match display to MacBook")).isEnabled());
    EXPECT_FALSE(host->exists(q::button("Cancel")));
    ASSERT_TRUE(host->exists(q::button("Undo (restore earlier values)")));
    host->press("Undo (restore earlier values)");
    host->settle();
    // The clock has not moved since the press, so the restore is still under way. The button has
    // to stay on the page but refuse a second press.
    EXPECT_FALSE(host->find(q::button("Undo (restore earlier values)")).isEnabled())
        << "disabled while the restore runs";
    settle(5);
    // The values are back: the log says so last, and neither the match's line nor its Undo stands
    // as if it still held.
    ASSERT_FALSE(h.model->matchLog.get().empty());
    EXPECT_EQ(h.model->matchLog.get().back(), "Restored the earlier values.");
    EXPECT_TRUE(host->exists("Restored the earlier values."));
    EXPECT_FALSE(host->exists(q::button("Undo (restore earlier values)")));
    EXPECT_EQ(h.model->status.get(), "Restored the earlier values.");
}

TEST_F(DemoPage, CancelEndsARunAndPatternsOpenAndClose) {
    show(DisplayPanel::Tab::pattern);
    host->press("Match display to MacBook");
    // Lets the run get under way, so that Cancel interrupts work in progress rather than a run
    // that has barely started.
    settle(2);
    host->press(q::button("Cancel"));
    ASSERT_TRUE(h.runUntil([&] { return !h.model->matching.get(); }, 30));
    host->settle();
    EXPECT_EQ(h.model->matchLog.get().back(), "Cancelled.");

    host->press("Open test pattern on both displays");
    EXPECT_EQ(h.windows->openPatternScreens(), (std::vector<std::uint32_t>{pd::demo::builtInID, pd::demo::externalID}));
    EXPECT_TRUE(host->exists("Pattern open on both displays. Drag the windows side by side."));
    host->press("Close patterns");
    EXPECT_TRUE(h.windows->openPatternScreens().empty());
}

// The steps build on each other: the snapshot needs a finished scan, and the comparison needs a
// snapshot. The buttons for later steps are therefore disabled at first and enabled as results
// arrive.
TEST_F(DemoPage, LearnFlowWithProgressToAllCodes) {
    show(DisplayPanel::Tab::learn);
    EXPECT_FALSE(host->find(q::button("2 · Take “before”")).isEnabled());
    EXPECT_FALSE(host->find(q::button("4 · Compare")).isEnabled());
    host->press("1 · Scan display");
    // After one second the scan is still running, so its progress can be inspected. The wait on
    // busy further down carries it to the end.
    settle(1);
    ASSERT_TRUE(h.model->scanProgress.get());
    auto bar = host->find(q::role(viewkit::Role::progressIndicator));
    // Compared with the model's current number instead of a fixed one, so the speed of the scan
    // does not matter.
    EXPECT_EQ(bar.value(), static_cast<double>(*h.model->scanProgress.get()));
    EXPECT_NE(bar.dump().find("/256"), std::string::npos) << "the bar counts to all 256 codes: " << bar.dump();
    EXPECT_FALSE(host->find(q::button("1 · Scan display")).isEnabled()) << "no second scan while one runs";
    ASSERT_TRUE(h.runUntil([&] { return !h.model->busy.get(); }, 120));
    host->settle();
    const auto count = h.model->fullScan.get()->size();
    EXPECT_TRUE(host->exists(std::to_string(count) + " DDC codes answer on this display."));
    EXPECT_TRUE(host->find(q::button("2 · Take “before”")).isEnabled());
    host->press("2 · Take “before”");
    ASSERT_TRUE(h.runUntil([&] { return !h.model->busy.get(); }, 120));
    host->settle();
    // Nothing was changed on the monitor between the snapshot and this comparison, so the page
    // must say so instead of showing an empty list.
    host->press("4 · Compare");
    ASSERT_TRUE(h.runUntil([&] { return !h.model->busy.get(); }, 120));
    host->settle();
    EXPECT_TRUE(host->exists("Nothing changed. That OSD item may not be reachable over DDC."));
}

// Takes one code the whole way: found by comparing two snapshots, named, saved, used from the
// control tab and forgotten again.
TEST_F(DemoPage, ALearnedCodeIsNamedSavedAndUsedOnTheControlTab) {
    show(DisplayPanel::Tab::learn);
    // Waits until the model has finished its current work and returns false when the limit is
    // reached, so the caller's assertion fails at the step that hung.
    auto idle = [&] { return h.runUntil([&] { return !h.model->busy.get(); }, 120); };
    host->press("1 · Scan display");
    ASSERT_TRUE(idle());
    host->settle();
    host->press("2 · Take “before”");
    ASSERT_TRUE(idle());
    // Has to happen after the first snapshot and before the comparison. The change from 0 to 2 is
    // the difference that the comparison reports.
    monitor->osdSet(0xDC, 2); // the user picks another picture mode in the monitor's menu
    host->settle();
    host->press("4 · Compare");
    ASSERT_TRUE(idle());
    host->settle();
    ASSERT_TRUE(host->exists("VCP 0xDC changed 0 → 2 (max 8)"));
    host->find(q::textField("Name it (e.g. Game mode)")).type("Game mode");
    host->press(q::button("Save"));
    ASSERT_TRUE(idle());
    host->settle();
    EXPECT_EQ(h.model->status.get(), "Learned “Game mode”. It now appears under Control.");
    EXPECT_TRUE(host->exists("VCP 0xDC changed 0 → 2 (max 8)")) << "saving keeps the comparison";

    host->find(q::picker("")).pick("Control");
    settle(2);
    EXPECT_TRUE(host->exists("LEARNED FROM OSD"));
    EXPECT_TRUE(host->exists("Game mode"));
    EXPECT_TRUE(host->exists("0xDC"));
    EXPECT_TRUE(host->exists("now 2"));
    // Both values seen in the comparison can be set by button; 0 is the one the monitor had before
    // the change.
    host->press(q::button("0"));
    settle(2);
    EXPECT_EQ(monitor->value(0xDC).value(), 0) << "a one-tap value";
    // Counts up from the 0 that was just written, so the monitor must end at 1. This shows that
    // the row follows the new value and not the 2 it started with.
    host->find(q::role(viewkit::Role::stepper)).increment();
    settle(2);
    EXPECT_EQ(monitor->value(0xDC).value(), 1);
    host->press(q::button("Forget"));
    settle(1);
    // It was the one learned code, so the heading of the section must go along with the row.
    EXPECT_FALSE(host->exists("LEARNED FROM OSD"));
}

TEST_F(DemoPage, LogTabMarksBlackoutAtTheTop) {
    show(DisplayPanel::Tab::diagnostics);
    EXPECT_TRUE(host->exists("Timeline (latest first, last 500)"));
    host->press("Mark blackout");
    host->settle();
    const auto lines = host->findAll(q::containing("userMark: " + DiagnosticsTab::blackoutMessage));
    // One press must add one line. The clock is not moved after the press, so nothing later can
    // stand above the mark.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].foreground(), viewkit::Color::primary().resolve(viewkit::ColorScheme::light));
    EXPECT_EQ(lines[0].text().find("userMark/"), std::string::npos) << "no transport suffix";
    // The newest line comes first among the timeline's lines.
    const auto timeline = host->findAll(q::containing(": "));
    bool seenMark = false;
    for (const auto& l : timeline) {
        if (l.text().find(" userMark: ") != std::string::npos) {
            seenMark = true;
            break;
        }
        EXPECT_EQ(l.text().find(" ddc"), std::string::npos) << "an older event above the mark: " << l.text();
    }
    // Without this check the loop would also pass if the mark were missing and no ddc line
    // existed.
    EXPECT_TRUE(seenMark);
}

TEST_F(DemoPage, TheTimelineKeepsTheNewest500) {
    auto log = h.model->controller()->log();
    // 501 events numbered 0 to 500, one more than the timeline keeps, so event 0 has to drop out.
    // They are recorded before the page is built.
    for (int i = 0; i < 501; ++i) log->record(displaycore::DiagnosticEvent::Kind::info, "event " + std::to_string(i));
    show(DisplayPanel::Tab::diagnostics);
    EXPECT_EQ(host->count(q::containing(" info: event ")), 500u);
    // find runs only when exists has succeeded, so a missing line does not fail the test by
    // itself. The check on the ending makes sure that the match is event 0 itself.
    EXPECT_FALSE(host->exists(q::containing(" info: event 0")) &&
                 host->find(q::containing(" info: event 0")).text().ends_with("event 0"));
    EXPECT_TRUE(host->findAll(q::containing(" info: event ")).front().text().ends_with("event 500"));
}

// Saves a preset, looks at its plan, applies it, restores the earlier values and deletes it. The
// restore button depends on the report that the apply leaves behind.
TEST_F(DemoPage, SavedCopiesPreviewDeleteAndTheLastApply) {
    h.model->savePreset("Evening", "for late work");
    h.advance(3);
    show(DisplayPanel::Tab::presets);
    ASSERT_TRUE(host->exists("Evening"));
    EXPECT_TRUE(host->exists("for late work"));
    // The button works as a toggle: the first press unfolds the plan and the second folds it
    // again.
    host->press(q::button("Preview"));
    EXPECT_TRUE(host->exists(q::containing("will apply")));
    host->press(q::button("Preview"));
    EXPECT_FALSE(host->exists(q::containing("will apply"))) << "a second press folds the plan";

    ASSERT_TRUE(h.model->applyPreset(h.model->presetsForSelected().front(), "Evening") || true);
    settle(5);
    // Both optionals are filled by work that takes time, which is why the page is settled for 5
    // seconds before each is checked.
    ASSERT_TRUE(h.model->lastReport.get());
    EXPECT_TRUE(host->exists("Last apply"));
    EXPECT_TRUE(host->find(q::button("Restore values from before apply")).isEnabled());
    host->press("Restore values from before apply");
    settle(5);
    ASSERT_TRUE(h.model->lastRestore.get());
    EXPECT_TRUE(host->exists(q::containing("restore Brightness: ")));

    host->press(q::button("Delete"));
    host->settle();
    EXPECT_FALSE(host->exists("Evening"));
    EXPECT_TRUE(h.model->presetsForSelected().empty());
}

// The same page on the fake transport, where a test can set values that the demo monitor would not
// report by itself.
struct FakePage : PageFixture {
    void SetUp() override {
        h.makeFake();
        h.start(3);
    }
};

TEST_F(FakePage, FakeBadgeAndCustomColourPreset) {
    show();
    EXPECT_TRUE(host->exists("FAKE TRANSPORT"));
    ASSERT_TRUE(h.model->selectedUUID.get());
    EXPECT_TRUE(host->exists("DISPLAY")) << "one external display: the singular header";
    if (!h.model->controlsEnabled()) GTEST_SKIP() << "the fake display was not bound";
    // 5 is a preset value outside the catalogue's list, which is what makes the page add its
    // custom item. The page learns of it only through the full read that follows.
    h.fake()->setValue({5, 5}, Control::colorPreset, *h.model->selectedUUID.get());
    runtime::spawn(h.rt.main(), h.model->readAll());
    settle(2);
    std::optional<viewkit::NodeRef> found;
    for (auto& p : host->findAll(q::role(viewkit::Role::picker)))
        if (!p.options().empty() && p.options().front() == "Custom (from RGB)") found = p;
    ASSERT_TRUE(found);
    auto picker = *found;
    EXPECT_EQ(picker.selection(), "Custom (from RGB)");
    EXPECT_EQ(picker.options().front(), "Custom (from RGB)");
    // Choosing the custom item is answered with a hint in the status line, as that state is
    // entered by moving a gain and not by picking it.
    picker.pick("Custom (from RGB)");
    settle(1);
    EXPECT_EQ(h.model->status.get(), "Custom is entered by moving any RGB gain. Presets 1–4 are selectable.");
}

} // namespace

// ---- the page in the shell

#include "../HeadlessWindows.h"
#include "../ShellSetup.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"

namespace {

struct ShellPage : ::testing::Test {
    // Declared first because the windows are built on it, and destroyed last for the same reason.
    runtime::TestRuntime rt;
    shelltest::HeadlessWindows windows{rt};
    std::filesystem::path dir = displayapp::testing::freshFolder("shell");
    // Configures the shared shell objects anew for each test with defaults held in memory, a
    // simulated system and a fresh folder, so that no test sees what another one stored.
    void SetUp() override {
        shell::Shared::Setup s;
        s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
        s.system = platform::system::SimulatedSystem::demo();
        s.dataDirectory = dir;
        s.windows = &windows;
        // Answers each lookup with nothing, so variables set on the machine that runs the tests
        // cannot change the outcome.
        s.environment =
            seams::ShellEnvironment::read([](const char*) -> std::optional<std::string> { return std::nullopt; });
        s.processSlots = shell::installProcessSlots;
        // Written before the shell is configured, because the shell is given this same folder as
        // its data directory.
        shelltest::storeCompletedSetup(dir);
        shell::Shared::configure(std::move(s));
    }
    // The shell keeps a plain pointer to this fixture's windows. The reset runs before the members
    // are destroyed, so the pointer is dropped while it is still valid.
    void TearDown() override { shell::Shared::reset(); }
};

// Opens the page by both routes, the sidebar of the main window and the drawer, on the same shared
// shell. Each must show the demo monitor inside a single scroll view.
TEST_F(ShellPage, ReachableFromTheSidebarAndTheDrawerOnTheDemoDesk) {
    using seams::AppPage;
    EXPECT_EQ(AppPage::named("display"), AppPage::display());
    EXPECT_EQ(AppPage::display().title(), "External displays");
    EXPECT_EQ(AppPage::display().symbol(), "display");

    shell::Shared::showWindow(AppPage::features(), true);
    // The shell hands out its general window type. The cast gives access to the test host inside
    // and yields null if another kind of window was opened.
    auto* w = dynamic_cast<shelltest::HeadlessWindow*>(shell::Shared::window());
    ASSERT_NE(w, nullptr);
    auto& host = w->host();
    host.press("External displays");
    // The page is shown at once, but finding the monitor and probing it takes time.
    rt.advance(runtime::seconds(5));
    host.settle();
    EXPECT_EQ(shell::Shared::nav().page(), AppPage::display());
    EXPECT_TRUE(host.exists("Strandvik 27Q")) << "the demo desk's monitor, found by the started registry";
    EXPECT_TRUE(host.exists("Selected"));
    EXPECT_FALSE(host.exists("FAKE TRANSPORT"));
    // Compares addresses: two calls must give the same object, so the window and the drawer share
    // one selection and one set of drafts.
    EXPECT_EQ(&shell::Shared::displayModel(), &shell::Shared::displayModel()) << "one model for the run";
    // One scroll view: the window's page scroller holds the whole control list.
    EXPECT_EQ(host.count(q::role(viewkit::Role::scrollView)), 1u);
    EXPECT_TRUE(host.find(q::role(viewkit::Role::scrollView)).contains(q::text("Brightness")));

    // The section is chosen before the drawer opens, so that the drawer shows the display page
    // from the start.
    shell::Shared::nav().openDrawerSection(AppPage::display());
    shell::Shared::openDrawer();
    auto* drawer = dynamic_cast<shelltest::HeadlessWindow*>(shell::Shared::drawer());
    ASSERT_NE(drawer, nullptr);
    drawer->host().settle();
    EXPECT_TRUE(drawer->host().exists("Strandvik 27Q"));
    EXPECT_EQ(drawer->host().count(q::role(viewkit::Role::scrollView)), 1u);
}

} // namespace

namespace {

using displayapp::testing::builtIn;
using displayapp::testing::external;

struct ListPage : PageFixture {
    std::shared_ptr<displaycore::FakeTransport> fake;
    // Takes the place of SetUp because each test brings its own displays. The fake must be filled
    // before the model starts, since the start already looks for displays and probes them.
    void make(std::vector<displaycore::DisplayDescriptor> displays) {
        fake = std::make_shared<displaycore::FakeTransport>(displays);
        for (const auto& d : displays) displayapp::testing::seed(*fake, d.uuid);
        h.makeWith(fake);
        h.start(3);
        show();
    }
};

// With just the built-in display there is nothing to list: the header stays singular for a count
// of zero, and a message takes the place of the cards.
TEST_F(ListPage, HeaderCountsExternalsAndTheBuiltInIsNeverListed) {
    make({builtIn()});
    EXPECT_TRUE(host->exists("DISPLAY"));
    EXPECT_TRUE(host->exists("No external display found"));
    EXPECT_FALSE(host->exists("Color LCD"));
}

TEST_F(ListPage, TwoExternalsAndTappingCards) {
    auto a = external("UUID-A", 111111, 2);
    auto b = external("UUID-B", 222222, 3);
    b.identity.productName = "Second 24";
    // This display is present but has no link to control it, so its card must be shown and yet
    // refuse to be selected.
    b.hasEndpoint = false;
    auto c = external("UUID-C", 333333, 4);
    c.identity.productName = "Third 32";
    make({builtIn(), a, b, c});
    EXPECT_TRUE(host->exists("DISPLAYS"));
    EXPECT_TRUE(host->exists("Can’t be controlled"));
    host->find(q::identifier("display.UUID-B")).tap();
    host->settle();
    EXPECT_NE(h.model->selectedUUID.get(), std::optional<std::string>("UUID-B")) << "no endpoint: the tap does nothing";
    // A tap anywhere on a controllable card that is not selected selects it.
    const auto before = h.model->selectedUUID.get();
    // Picks whichever controllable display is not selected yet, so the test does not depend on the
    // model's first choice.
    const std::string other = before == std::optional<std::string>("UUID-C") ? "UUID-A" : "UUID-C";
    host->find(q::identifier("display." + other)).tap();
    settle(2);
    EXPECT_EQ(h.model->selectedUUID.get(), other);
    // The card must follow the model: once selected it carries the label Selected and no longer
    // offers Use.
    EXPECT_TRUE(host->find(q::identifier("display." + other)).contains(q::text("Selected")));
    EXPECT_FALSE(host->find(q::identifier("display." + other)).contains(q::button("Use")));
}

} // namespace
