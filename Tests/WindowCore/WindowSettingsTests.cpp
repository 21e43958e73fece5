/*
 * These tests pin down how window actions map to stored names, titles, shortcuts and command
 * entries, and how the settings travel to and from JSON. The first two walk the action list, whose
 * order the command list shares. The rest build a settings value, read it through its lookup
 * methods, then encode and decode it. The expected JSON is compared as exact text, so renaming a
 * key or an action's raw value fails here and would also stop already saved settings from loading
 * as before.
 */
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

using namespace windowcore;
using shortcuts::Shortcut;

TEST(WindowAction, RawValuesTitlesAndOrder) {
    const std::vector<std::string> raw = {
        "leftHalf",       "rightHalf",  "topHalf",     "bottomHalf", "topLeft",        "topRight",        "bottomLeft",
        "bottomRight",    "firstThird", "centerThird", "lastThird",  "firstTwoThirds", "lastTwoThirds",   "maximize",
        "maximizeHeight", "center",     "larger",      "smaller",    "nextDisplay",    "previousDisplay", "restore"};
    // This has to be an ASSERT, because the loop below indexes allWindowActions by the length of
    // raw and would read past its end if the list were shorter.
    ASSERT_EQ(allWindowActions.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(rawValue(allWindowActions[i]), raw[i]);
        EXPECT_EQ(windowAction(raw[i]), allWindowActions[i]);
    }
    // Lookup by name is case-sensitive, and a name with no match gives nullopt instead of a
    // fallback action.
    EXPECT_EQ(windowAction("LeftHalf"), std::nullopt);
    EXPECT_EQ(title(WindowAction::leftHalf), "Left half");
    EXPECT_EQ(title(WindowAction::firstTwoThirds), "First two thirds");
    EXPECT_EQ(title(WindowAction::maximizeHeight), "Maximize height");
    EXPECT_EQ(title(WindowAction::previousDisplay), "Previous display");
    // Every action has a title and a default shortcut with modifiers, no two alike.
    std::set<std::string_view> titles;
    // The pair holds both key code and modifiers, so two actions may share a key as long as their
    // modifiers differ.
    std::set<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (auto a : allWindowActions) {
        titles.insert(title(a));
        const Shortcut s = defaultShortcut(a);
        EXPECT_NE(s.modifiers, 0u) << rawValue(a);
        keys.insert({s.keyCode, s.modifiers});
    }
    EXPECT_EQ(titles.size(), 21u);
    EXPECT_EQ(keys.size(), 21u);
    EXPECT_EQ(defaultShortcut(WindowAction::leftHalf), Shortcut(123, Shortcut::ctrl | Shortcut::opt));
}

TEST(WindowAction, CommandsForTheCommandList) {
    const auto commands = windowCommands();
    ASSERT_EQ(commands.size(), 21u);
    EXPECT_EQ(commands.front(), (WindowCommand{"window.leftHalf", "Window: Left half", WindowAction::leftHalf}));
    // Index 13 is maximize's place in the raw list above, counting from leftHalf at 0, so
    // inserting an action before it shifts this check.
    EXPECT_EQ(commands[13], (WindowCommand{"window.maximize", "Window: Maximize", WindowAction::maximize}));
    EXPECT_EQ(commands.back(), (WindowCommand{"window.restore", "Window: Restore", WindowAction::restore}));
}

TEST(WindowSettings, DefaultsAndShortcuts) {
    const WindowSettings s;
    EXPECT_TRUE(s.shortcutsEnabled);
    EXPECT_TRUE(s.custom.empty());
    EXPECT_TRUE(s.disabled.empty());
    EXPECT_EQ(s.gap, 0);
    EXPECT_TRUE(s.cycleHalves);
    EXPECT_TRUE(s.snapByDrag);
    // The drawer choice is optional: while it is unset, drawer() supplies the eight actions below.
    EXPECT_FALSE(s.drawerActions);
    EXPECT_EQ(s.drawer(),
              (std::set<WindowAction>{WindowAction::leftHalf, WindowAction::rightHalf, WindowAction::firstThird,
                                      WindowAction::centerThird, WindowAction::lastThird, WindowAction::center,
                                      WindowAction::nextDisplay, WindowAction::restore}));
    // An unset drawerActions is left out of the JSON altogether, while empty custom and disabled
    // collections are still written.
    EXPECT_EQ(*support::encodeJSON(s, {.pretty = false}),
              R"({"custom":{},"cycleHalves":true,"disabled":[],"gap":0,"shortcutsEnabled":true,"snapByDrag":true})");

    WindowSettings t;
    t.custom[WindowAction::center] = Shortcut(8, Shortcut::cmd | Shortcut::opt);
    t.disabled.insert(WindowAction::restore);
    // shortcut() gives nullopt for a disabled action, otherwise the custom entry, and the default
    // when neither applies.
    EXPECT_EQ(t.shortcut(WindowAction::center), Shortcut(8, Shortcut::cmd | Shortcut::opt));
    EXPECT_EQ(t.shortcut(WindowAction::restore), std::nullopt);
    EXPECT_EQ(t.shortcut(WindowAction::maximize), defaultShortcut(WindowAction::maximize));
    // Disabled wins over a custom shortcut.
    t.custom[WindowAction::restore] = Shortcut(51, Shortcut::cmd);
    EXPECT_EQ(t.shortcut(WindowAction::restore), std::nullopt);
}

TEST(WindowSettings, RoundTripsEveryField) {
    WindowSettings s;
    // Each field gets a value other than its default, so one lost in encoding or decoding would
    // come back as the default and break the equality check.
    s.shortcutsEnabled = false;
    s.custom[WindowAction::leftHalf] = Shortcut(0, Shortcut::ctrl | Shortcut::opt | Shortcut::cmd);
    s.custom[WindowAction::nextDisplay] = Shortcut(124, Shortcut::ctrl | Shortcut::cmd);
    s.disabled = {WindowAction::larger, WindowAction::smaller};
    s.gap = 12.5;
    s.cycleHalves = false;
    s.snapByDrag = false;
    s.drawerActions = std::set<WindowAction>{WindowAction::maximize, WindowAction::center};
    const auto bytes = *support::encodeJSON(s, {.pretty = false});
    // Object keys come out alphabetically, but the drawer array follows the set's own order, with
    // maximize before center. Modifiers are stored as one combined number: 6400 for ctrl, opt and
    // cmd, 4352 without opt, a difference of 2048.
    EXPECT_EQ(bytes,
              R"({"custom":{"leftHalf":{"keyCode":0,"modifiers":6400},"nextDisplay":{"keyCode":124,"modifiers":4352}},)"
              R"("cycleHalves":false,"disabled":["larger","smaller"],"drawerActions":["maximize","center"],)"
              R"("gap":12.5,"shortcutsEnabled":false,"snapByDrag":false})");
    EXPECT_EQ(support::decodeJSON<WindowSettings>(bytes).value(), s);

    // An empty drawer is kept apart from the default one.
    s.drawerActions = std::set<WindowAction>{};
    const auto empty = support::decodeJSON<WindowSettings>(*support::encodeJSON(s)).value();
    // If the empty set were dropped on writing, this optional would come back unset and drawer()
    // would return the eight defaults.
    ASSERT_TRUE(empty.drawerActions);
    EXPECT_TRUE(empty.drawer().empty());
}

TEST(WindowSettings, MissingKeysDefaultUnknownActionsAreSkippedWrongTypesFail) {
    EXPECT_EQ(support::decodeJSON<WindowSettings>("{}").value(), WindowSettings());
    // For these two keys an explicit null counts the same as a missing key.
    EXPECT_EQ(support::decodeJSON<WindowSettings>(R"({"drawerActions":null,"gap":null})").value(), WindowSettings());

    // Unknown action names are dropped from all three collections while their known neighbours
    // stay, the repeated center collapses into one set entry, and the unknown futureSwitch key is
    // ignored.
    const auto newer = support::decodeJSON<WindowSettings>(R"({
        "custom": {"leftHalf": {"keyCode": 4, "modifiers": 256}, "almostMaximize": {"keyCode": 5, "modifiers": 256}},
        "disabled": ["restore", "almostMaximize"],
        "drawerActions": ["center", "tile", "center"],
        "gap": 6, "futureSwitch": true})");
    ASSERT_TRUE(newer) << newer.error().describe();
    EXPECT_EQ(newer->custom, (std::map<WindowAction, Shortcut>{{WindowAction::leftHalf, Shortcut(4, 256)}}));
    EXPECT_EQ(newer->disabled, std::set<WindowAction>{WindowAction::restore});
    EXPECT_EQ(newer->drawerActions, std::set<WindowAction>{WindowAction::center});
    EXPECT_EQ(newer->gap, 6);
    EXPECT_TRUE(newer->cycleHalves);

    // A wrong type fails the whole decode instead of falling back to a default. So 3 in disabled
    // is an error, though an unknown string there is merely skipped.
    for (const char* bad :
         {R"([])", R"({"gap":"8"})", R"({"shortcutsEnabled":1})", R"({"disabled":"restore"})", R"({"disabled":[3]})",
          R"({"custom":[]})", R"({"custom":{"center":{"keyCode":8}}})", R"({"drawerActions":{}})"}) {
        EXPECT_FALSE(support::decodeJSON<WindowSettings>(bad)) << bad;
    }
    // The error text gives the dotted path down to the absent field, here through the action's
    // name inside custom.
    EXPECT_EQ(support::decodeJSON<WindowSettings>(R"({"custom":{"center":{"keyCode":8}}})").error().describe(),
              "custom.center.modifiers: missing key");
}
