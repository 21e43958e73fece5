/*
 * Performs window actions on the front window of a simulated desk, then checks the Result returned
 * and the frame the server holds. A table gives the expected frame for each action; further tests
 * cover what depends on earlier calls, namely the restore memory and the cycling halves, and
 * windows that limit or refuse changes. A new Desk starts with none of that state. perform acts at
 * once, so no queue has to be run.
 */
#include "DeskFixture.h"

#include "WindowCore/WindowGeometry.h"

#include <gtest/gtest.h>

using namespace windowcore;
namespace ax = platform::accessibility;
namespace demo = platform::accessibility::demo;
using Outcome = WindowManager::Outcome;

namespace {

const Rect editorStart{180, 140, 820, 560}; // the editor's window on the built-in screen

// Where each action puts the editor's window. The built-in screen's visible frame is
// {0, 33, 1512, 889}; the external monitor's {1512, 25, 2560, 1415}.
struct Row {
    // Rows stand in the order of allWindowActions; the test compares them index by index.
    WindowAction action;
    Rect gap0;
    // With a gap of 8 the outer edges move in by 8 and neighbours stay 8 apart: the left half ends
    // at 8 + 744 = 752, the right half starts at 760.
    Rect gap8;
};

// Edges are rounded, not sizes, so neighbouring zones meet. At gap 8 the width left for thirds is
// 1512 - 4 * 8 = 1480, or 493.33 each: edges at 8, 501.33, 509.33, 1002.67, 1010.67 and 1504 round
// to widths of 493, 494 and 493. On the other display the window's centre keeps its proportional
// place: 590 of 1512 becomes 998.9 of 2560, so the left edge is 1512 + 998.9 - 410, rounded to
// 2101.
const std::vector<Row> kTable = {
    {WindowAction::leftHalf, {0, 33, 756, 889}, {8, 41, 744, 873}},
    {WindowAction::rightHalf, {756, 33, 756, 889}, {760, 41, 744, 873}},
    {WindowAction::topHalf, {0, 33, 1512, 445}, {8, 41, 1496, 433}},
    {WindowAction::bottomHalf, {0, 478, 1512, 444}, {8, 482, 1496, 432}},
    {WindowAction::topLeft, {0, 33, 756, 445}, {8, 41, 744, 433}},
    {WindowAction::topRight, {756, 33, 756, 445}, {760, 41, 744, 433}},
    {WindowAction::bottomLeft, {0, 478, 756, 444}, {8, 482, 744, 432}},
    {WindowAction::bottomRight, {756, 478, 756, 444}, {760, 482, 744, 432}},
    {WindowAction::firstThird, {0, 33, 504, 889}, {8, 41, 493, 873}},
    {WindowAction::centerThird, {504, 33, 504, 889}, {509, 41, 494, 873}},
    {WindowAction::lastThird, {1008, 33, 504, 889}, {1011, 41, 493, 873}},
    {WindowAction::firstTwoThirds, {0, 33, 1008, 889}, {8, 41, 995, 873}},
    {WindowAction::lastTwoThirds, {504, 33, 1008, 889}, {509, 41, 995, 873}},
    {WindowAction::maximize, {0, 33, 1512, 889}, {8, 41, 1496, 873}},
    {WindowAction::maximizeHeight, {180, 33, 820, 889}, {180, 41, 820, 873}},
    {WindowAction::center, {346, 198, 820, 560}, {346, 198, 820, 560}},
    {WindowAction::larger, {150, 110, 880, 620}, {150, 110, 880, 620}},
    {WindowAction::smaller, {210, 170, 760, 500}, {210, 170, 760, 500}},
    // Onto the external monitor, at the same relative place; on one screen they do nothing.
    {WindowAction::nextDisplay, {2101, 361, 820, 560}, {2100, 360, 820, 560}},
    {WindowAction::previousDisplay, {2101, 361, 820, 560}, {2100, 360, 820, 560}},
    // After leftHalf: back where it started.
    {WindowAction::restore, editorStart, editorStart},
};

// With two screens the next and the previous one are the same, hence the equal rows; with one
// there is no target.
bool movesScreens(WindowAction a) { return a == WindowAction::nextDisplay || a == WindowAction::previousDisplay; }

} // namespace

TEST(WindowActions, EveryActionOnOneAndTwoScreensWithAndWithoutAGap) {
    // A new action without a row stops the test here; equal sizes also keep the index below in
    // range.
    ASSERT_EQ(kTable.size(), allWindowActions.size());
    for (std::size_t i = 0; i < kTable.size(); ++i) ASSERT_EQ(kTable[i].action, allWindowActions[i]);

    for (bool twoScreens : {false, true}) {
        for (double gap : {0.0, 8.0}) {
            for (const auto& row : kTable) {
                SCOPED_TRACE(std::string(rawValue(row.action)) + (twoScreens ? " two screens" : " one screen") +
                             " gap " + std::to_string(gap));
                // A new desk per row, as an earlier action would leave restore memory and could
                // make a half cycle.
                Desk desk(twoScreens ? demo::deskScreens() : demo::laptopScreens());
                WindowSettings settings;
                settings.gap = gap;
                desk.manager->apply(settings);
                ASSERT_EQ(desk.frontFrame(), editorStart);
                if (row.action == WindowAction::restore) {
                    // Restore needs something to undo; leftHalf moves the window and so records
                    // editorStart.
                    ASSERT_EQ(desk.manager->perform(WindowAction::leftHalf).outcome, Outcome::moved);
                }

                const auto result = desk.manager->perform(row.action);
                if (!twoScreens && movesScreens(row.action)) {
                    EXPECT_EQ(result.outcome, Outcome::noScreen);
                    EXPECT_EQ(desk.frontFrame(), editorStart);
                    continue;
                }
                const Rect expected = gap == 0 ? row.gap0 : row.gap8;
                EXPECT_EQ(result.outcome, Outcome::moved);
                EXPECT_EQ(result.frame, expected);
                EXPECT_EQ(desk.frontFrame(), expected);
            }
        }
    }
}

TEST(WindowActions, PreviousDisplayFromTheExternalMonitorComesBackToTheBuiltInScreen) {
    Desk desk;
    desk.bringToFront(demo::browserBundle); // {1800, 160, 1400, 980} on the external monitor
    auto back = desk.manager->perform(WindowAction::previousDisplay);
    EXPECT_EQ(back.outcome, Outcome::moved);
    // Too large for the built-in screen: it takes the whole visible height and stays inside.
    const Rect f = desk.frontFrame();
    EXPECT_EQ(f.width, 1400);
    // Width 1400 fits within 1512 and is kept; height 980 exceeds 889 and is cut to it.
    EXPECT_EQ(f.height, 889);
    EXPECT_GE(f.minX(), 0);
    EXPECT_LE(f.maxX(), 1512);
    EXPECT_EQ(f.minY(), 33);
    EXPECT_EQ(desk.manager->perform(WindowAction::nextDisplay).outcome, Outcome::moved);
    EXPECT_GE(desk.frontFrame().minX(), 1512);
}

TEST(WindowActions, RestoreReturnsToTheFrameBeforeTheFirstActionOfARun) {
    Desk desk;
    EXPECT_EQ(desk.manager->perform(WindowAction::restore).outcome, Outcome::nothingToRestore);
    desk.manager->perform(WindowAction::leftHalf);
    desk.manager->perform(WindowAction::maximize);
    desk.manager->perform(WindowAction::center);
    // Three actions make one run, so the memory is still the frame before leftHalf, not the one
    // before center.
    EXPECT_EQ(desk.manager->perform(WindowAction::restore), (WindowManager::Result{Outcome::moved, editorStart}));
    EXPECT_EQ(desk.frontFrame(), editorStart);
    // Restoring twice does nothing more.
    EXPECT_EQ(desk.manager->perform(WindowAction::restore).outcome, Outcome::nothingToRestore);

    // A window the user moved after our action starts a new run from where the user put it.
    desk.manager->perform(WindowAction::rightHalf);
    const auto editor = desk.app(demo::editorBundle);
    desk.server->setAttributeValue({editor.pid, *desk.server->focusedWindow(editor.pid)}, ax::attribute::position,
                                   ax::Point{300, 300});
    const Rect userPlaced = desk.frontFrame();
    // The frame no longer matches what rightHalf left, so the manager must remember this one in
    // place of the older.
    desk.manager->perform(WindowAction::topHalf);
    desk.manager->perform(WindowAction::restore);
    EXPECT_EQ(desk.frontFrame(), userPlaced);

    // Each window has its own memory.
    desk.manager->perform(WindowAction::maximize);
    desk.bringToFront(demo::browserBundle);
    // The editor's pending memory must not be applied to the browser's window.
    EXPECT_EQ(desk.manager->perform(WindowAction::restore).outcome, Outcome::nothingToRestore);
    desk.bringToFront(demo::editorBundle);
    desk.manager->perform(WindowAction::restore);
    EXPECT_EQ(desk.frontFrame(), userPlaced);
}

TEST(WindowActions, AWindowWithAMinimumSizeIsPlacedByWhatItBecameAndStaysOnItsScreen) {
    // The mail window keeps at least 860 x 520 (and its app's enhanced user interface is on).
    struct Case {
        WindowAction action;
        double gap;
        Rect expected;
    };
    // A window too big for its zone keeps the zone edge that lies at the screen's edge: the right
    // half gives 1512 - 860 = 652, or 1504 - 860 = 644 with the gap. The middle third touches
    // neither side, so its centre is kept instead: 756 - 430 = 326. Bottom right also keeps its
    // lower edge: 922 - 520 = 402.
    const std::vector<Case> cases = {
        {WindowAction::rightHalf, 0, {652, 33, 860, 889}}, // right edge on the screen's right edge
        {WindowAction::rightHalf, 8, {644, 41, 860, 873}},
        {WindowAction::leftHalf, 0, {0, 33, 860, 889}},
        {WindowAction::centerThird, 0, {326, 33, 860, 889}}, // centred on the middle third
        {WindowAction::lastThird, 8, {644, 41, 860, 873}},
        {WindowAction::bottomRight, 0, {652, 402, 860, 520}}, // bottom right corner kept
        {WindowAction::topLeft, 8, {8, 41, 860, 520}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)) + " gap " + std::to_string(c.gap));
        Desk desk;
        desk.bringToFront(demo::mailBundle);
        WindowSettings s;
        s.gap = c.gap;
        desk.manager->apply(s);
        const auto result = desk.manager->perform(c.action);
        EXPECT_EQ(result.outcome, Outcome::moved);
        EXPECT_EQ(desk.frontFrame(), c.expected);
        // The result carries the frame the window took, not the smaller zone it was asked to fill.
        EXPECT_EQ(result.frame, c.expected);
        const Rect f = desk.frontFrame();
        EXPECT_GE(f.minX(), 0 + c.gap);
        EXPECT_LE(f.maxX(), 1512 - c.gap);
        EXPECT_LE(f.maxY(), 922 - c.gap);
    }

    // Shrinking below the minimum: the window keeps its minimum, centred where it was.
    Desk desk;
    desk.bringToFront(demo::mailBundle);
    desk.manager->perform(WindowAction::smaller); // 960 x 680 -> 900 x 620
    desk.manager->perform(WindowAction::smaller); // -> 860 x 560 (width held at its minimum)
    // The second step asks for {320, 180, 840, 560}; held at 860 wide, the window keeps its centre
    // at 740, so x is 740 - 430 = 310.
    EXPECT_EQ(desk.frontFrame(), (Rect{310, 180, 860, 560}));
}

TEST(WindowActions, RepeatedHalvesCycleThroughTwoThirdsAndOneThirdWhenAskedTo) {
    Desk desk;
    std::vector<Rect> seen;
    for (int i = 0; i < 4; ++i) {
        desk.manager->perform(WindowAction::leftHalf);
        seen.push_back(desk.frontFrame());
    }
    // Of 1512, half is 756, two thirds 1008 and one third 504; the fourth press is back at the
    // half.
    EXPECT_EQ(seen, (std::vector<Rect>{{0, 33, 756, 889}, {0, 33, 1008, 889}, {0, 33, 504, 889}, {0, 33, 756, 889}}));

    // Another action in between starts again at one half.
    desk.manager->perform(WindowAction::rightHalf);
    desk.manager->perform(WindowAction::rightHalf);
    EXPECT_EQ(desk.frontFrame(), (Rect{504, 33, 1008, 889}));
    desk.manager->perform(WindowAction::bottomHalf);
    desk.manager->perform(WindowAction::bottomHalf);
    // Two thirds of 889 is 592.67, so the top edge is 922 - 592.67 = 329.33, rounded to 329, and
    // the height is 922 - 329 = 593.
    EXPECT_EQ(desk.frontFrame(), (Rect{0, 329, 1512, 593}));

    WindowSettings noCycle;
    noCycle.cycleHalves = false;
    desk.manager->apply(noCycle);
    desk.manager->perform(WindowAction::leftHalf);
    // Without cycling the second press asks for the frame the window already has, which is
    // reported as unchanged, not moved.
    EXPECT_EQ(desk.manager->perform(WindowAction::leftHalf).outcome, Outcome::unchanged);
    EXPECT_EQ(desk.frontFrame(), (Rect{0, 33, 756, 889}));
}

TEST(WindowActions, WhatGoesWrongIsReportedAndLeavesTheWindowAlone) {
    {
        Desk desk;
        desk.server->setTrusted(false);
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::notTrusted);
        // The refusal is not remembered, so the same manager works once the grant is given.
        desk.server->setTrusted(true);
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::moved);
    }
    {
        Desk desk;
        // No other application's window is taken in place of the ended one's.
        desk.workspace->terminate(desk.app(demo::editorBundle).pid);
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::noWindow);
    }
    {
        Desk desk;
        const auto editor = desk.app(demo::editorBundle);
        desk.server->closeWindow(editor.pid, *desk.server->focusedWindow(editor.pid));
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::noWindow);
    }
    {
        Desk desk;
        const auto editor = desk.app(demo::editorBundle);
        const auto id = *desk.server->focusedWindow(editor.pid);
        desk.server->setFrameUnreadable(editor.pid, id, true);
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::unreadable);
        // The unreadable flag does not block this direct read, so the test can show that nothing
        // moved.
        EXPECT_EQ(desk.server->frame(editor.pid, id), editorStart);
    }
    {
        // A window that neither moves nor resizes.
        Desk desk;
        const auto app = desk.workspace->launch("com.example.fixed", "Fixed");
        desk.server->addApplication(app.pid);
        ax::WindowSpec spec;
        spec.frame = {100, 100, 400, 300};
        spec.resizable = false;
        spec.movable = false;
        desk.server->openWindow(app.pid, spec);
        desk.workspace->activate(app.pid);
        // A refused action still reports the frame the window really has.
        EXPECT_EQ(desk.manager->perform(WindowAction::leftHalf),
                  (WindowManager::Result{Outcome::refused, Rect{100, 100, 400, 300}}));
    }
    {
        // One that moves but keeps its size goes to the zone's corner with its own size.
        Desk desk;
        const auto app = desk.workspace->launch("com.example.fixedsize", "Fixed size");
        desk.server->addApplication(app.pid);
        ax::WindowSpec spec;
        spec.frame = {100, 100, 400, 300};
        spec.resizable = false;
        desk.server->openWindow(app.pid, spec);
        desk.workspace->activate(app.pid);
        // The zone's bottom right corner is (1512, 922), so the window lands at 1512 - 400 = 1112
        // and 922 - 300 = 622.
        EXPECT_EQ(desk.manager->perform(WindowAction::bottomRight).frame, (Rect{1112, 622, 400, 300}));
    }
    {
        Desk desk(std::vector<ax::ScreenSpec>{});
        EXPECT_EQ(desk.manager->perform(WindowAction::maximize).outcome, Outcome::noScreen);
    }
}

TEST(WindowActions, CommandsNamedAfterActionsRunThem) {
    Desk desk;
    EXPECT_TRUE(desk.manager->runCommand("window.maximize"));
    EXPECT_EQ(desk.frontFrame(), (Rect{0, 33, 1512, 889}));
    // The prefix alone is not enough, and neither is the action's name alone; both must match.
    EXPECT_FALSE(desk.manager->runCommand("window.sideways"));
    EXPECT_FALSE(desk.manager->runCommand("common.copy"));
    EXPECT_FALSE(desk.manager->runCommand("maximize"));
}

TEST(WindowGeometry, GapsOutsideTheAllowedSpanAreClamped) {
    const Rect visible{0, 0, 1000, 800};
    EXPECT_EQ(geometry::zoneFor(WindowAction::maximize, visible, -20), (Rect{0, 0, 1000, 800}));
    // Held at 30 a side: 1000 - 60 = 940 and 800 - 60 = 740.
    EXPECT_EQ(geometry::zoneFor(WindowAction::maximize, visible, 500), (Rect{30, 30, 940, 740}));
    // A fractional gap within the span is kept and the edges are rounded: 12.5 to 13 and 987.5 to
    // 988 give a width of 975, 787.5 to 788 a height of 775.
    EXPECT_EQ(geometry::zoneFor(WindowAction::maximize, visible, 12.5), (Rect{13, 13, 975, 775}));
}
