/*
 * Follows a key press to a moved window: enabling the manager registers chords through the center,
 * a press only queues the action, and running the main queue performs it on the front
 * application's window. What is registered depends on both setEnabled and the applied
 * WindowSettings, so the tests vary the two in different orders. They also cover chords already
 * taken and a manager destroyed while a press waits.
 */
#include "DeskFixture.h"

#include <gtest/gtest.h>

using namespace windowcore;
namespace ax = platform::accessibility;
namespace demo = platform::accessibility::demo;
using shortcuts::Shortcut;
using Press = platform::events::SimulatedHotKeys::Press;

TEST(WindowHotKeys, PressingAnActionsShortcutMovesTheFrontWindow) {
    Desk desk;
    desk.manager->apply(WindowSettings());
    EXPECT_TRUE(desk.keys->registered().empty()); // the feature is off
    EXPECT_EQ(desk.keys->press(123, Shortcut::ctrl | Shortcut::opt), Press::notHotKey);

    desk.manager->setEnabled(true);
    // One for each of the 21 window actions, since the default settings disable none.
    EXPECT_EQ(desk.keys->registered().size(), 21u);
    EXPECT_EQ(desk.keys->press(123, Shortcut::ctrl | Shortcut::opt), Press::delivered);
    EXPECT_EQ(desk.frontFrame(), (ax::Rect{180, 140, 820, 560})); // on the main queue, not inside the press
    desk.rt.runUntilIdle();
    // The left half of the visible frame {0, 33, 1512, 889}: 1512 / 2 = 756.
    EXPECT_EQ(desk.frontFrame(), (ax::Rect{0, 33, 756, 889}));

    // The front application is the one acted on.
    desk.bringToFront(demo::browserBundle);
    desk.keys->press(36, Shortcut::ctrl | Shortcut::opt); // maximize
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.frontFrame(), (ax::Rect{1512, 25, 2560, 1415}));
}

TEST(WindowHotKeys, CustomDisabledAndSwitchedOffShortcuts) {
    Desk desk;
    desk.manager->setEnabled(true);
    WindowSettings s;
    s.custom[WindowAction::maximize] = Shortcut(46, Shortcut::cmd | Shortcut::ctrl); // ⌃⌘M
    s.disabled.insert(WindowAction::leftHalf);
    desk.manager->apply(s);
    // 21 less the disabled left half; maximize still counts once, because the custom chord
    // replaces its default.
    EXPECT_EQ(desk.keys->registered().size(), 20u);
    EXPECT_EQ(desk.keys->press(123, Shortcut::ctrl | Shortcut::opt), Press::notHotKey);
    EXPECT_EQ(desk.keys->press(36, Shortcut::ctrl | Shortcut::opt), Press::notHotKey);
    desk.keys->press(46, Shortcut::cmd | Shortcut::ctrl);
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.frontFrame(), (ax::Rect{0, 33, 1512, 889}));

    // Equal settings register nothing again.
    const auto calls = desk.keys->unregisterCalls();
    // Registering anew would mean releasing the old keys first, so an unchanged counter shows that
    // it did not happen.
    desk.manager->apply(s);
    EXPECT_EQ(desk.keys->unregisterCalls(), calls);

    s.shortcutsEnabled = false;
    desk.manager->apply(s);
    EXPECT_TRUE(desk.keys->registered().empty());
    s.shortcutsEnabled = true;
    desk.manager->apply(s);
    // The settings still hold the custom chord and the disabled action, so 20 come back, not 21.
    EXPECT_EQ(desk.keys->registered().size(), 20u);
    desk.manager->setEnabled(false);
    EXPECT_TRUE(desk.keys->registered().empty());
}

TEST(WindowHotKeys, ShortcutsHeldElsewhereAreReportedAndOnlyOursAreReleased) {
    Desk desk;
    // Another part of the app holds a hot key in the same center; another app holds ⌃⌥C.
    int clipboardRuns = 0;
    desk.center.registerHotKey(Shortcut(9, Shortcut::cmd | Shortcut::shift), [&] { ++clipboardRuns; });
    desk.keys->occupyByOtherApp(8, Shortcut::ctrl | Shortcut::opt);
    WindowSettings s;
    s.custom[WindowAction::topHalf] = defaultShortcut(WindowAction::leftHalf); // the same chord twice
    desk.manager->apply(s);
    desk.manager->setEnabled(true);
    const auto& keys = desk.manager->hotKeys();
    EXPECT_EQ(keys.at(WindowAction::center).result, shortcuts::HotKeyCenter::Registration::inUse());
    // Exactly one of the two gets the chord; which one is left open.
    EXPECT_EQ(keys.at(WindowAction::leftHalf).result.kind == shortcuts::HotKeyCenter::Registration::Kind::ok,
              !(keys.at(WindowAction::topHalf).result.kind == shortcuts::HotKeyCenter::Registration::Kind::ok));
    EXPECT_EQ(keys.at(WindowAction::maximize).result, shortcuts::HotKeyCenter::Registration::ok());

    // The center outlives the manager, so the manager has to release its own keys as it goes.
    desk.manager.reset();
    EXPECT_EQ(desk.keys->registered().size(), 1u); // the clipboard's stays
    desk.keys->press(9, Shortcut::cmd | Shortcut::shift);
    desk.rt.runUntilIdle();
    EXPECT_EQ(clipboardRuns, 1);
}

TEST(WindowHotKeys, APressQueuedBeforeTheManagerWentRunsNothing) {
    Desk desk;
    desk.manager->setEnabled(true);
    desk.keys->press(123, Shortcut::ctrl | Shortcut::opt);
    // The press is already queued, so its handler must cope with the manager being gone when the
    // queue runs.
    desk.manager.reset();
    desk.rt.runUntilIdle();
    EXPECT_EQ(desk.frontFrame(), (ax::Rect{180, 140, 820, 560}));
}
