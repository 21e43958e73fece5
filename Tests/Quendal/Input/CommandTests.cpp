// The command list on the demo desk: every id runs; common actions try the front app's menu,
// then the key for their character on the current layout, then their alternative chord, then
// the ANSI position; system actions use the Dock where it exists. Menu pressing by shortcut:
// the cached index path, its eviction, disabled items, the bracket translation.

#include "InputWorld.h"

#include "Quendal/Input/CommonActions.h"
#include "Quendal/Input/MenuShortcut.h"
#include "Quendal/Input/SystemActions.h"

#include <gtest/gtest.h>

using namespace inputtest;
using input::InputController;
using input::MenuShortcut;
using inputcore::Mods;

namespace {

struct CommandTest : ::testing::Test, World {
    int clipboardOpened = 0;
    std::vector<windowcore::WindowAction> windowActions;

    void SetUp() override {
        auto& c = make();
        c.commands = input::commandList(
            controller, [this] { ++clipboardOpened; },
            [this](windowcore::WindowAction a) { windowActions.push_back(a); });
        events->takeDelivered();
    }
    std::vector<std::string> run(const std::string& id) {
        controller->runCommand(id);
        return keys();
    }
    std::optional<ws::RunningApp> app(std::string_view bundle) {
        for (const auto& a : workspace->runningApplications())
            if (a.bundleIdentifier == bundle) return a;
        return std::nullopt;
    }
    using Strings = std::vector<std::string>;
};

} // namespace

TEST_F(CommandTest, TheListIsInItsOrderAndEveryIdRuns) {
    const auto& list = controller->commands;
    ASSERT_EQ(list.size(), 9u + 1u + 20u + windowcore::windowCommands().size());
    EXPECT_EQ(list[0].id, "system.missionControl");
    EXPECT_EQ(list[9].id, "clipboard.open");
    EXPECT_EQ(list[9].title, "Open clipboard history");
    EXPECT_EQ(list[10].id, "common.back");
    EXPECT_EQ(list[30].id, windowcore::windowCommands().front().id);
    EXPECT_TRUE(list[30].title.starts_with("Window: "));

    for (const auto& command : list) {
        const auto pressesBefore = server->presses().size();
        const auto dockBefore = dock->received().size();
        const auto clipsBefore = clipboardOpened;
        const auto windowsBefore = windowActions.size();
        const auto posted = run(command.id);
        const bool acted = !posted.empty() || server->presses().size() > pressesBefore ||
                           dock->received().size() > dockBefore || clipboardOpened > clipsBefore ||
                           windowActions.size() > windowsBefore;
        EXPECT_TRUE(acted) << command.id;
        if (!posted.empty()) {
            EXPECT_EQ(posted.size(), 2u) << command.id; // one key down, one key up
        }
    }
    EXPECT_EQ(clipboardOpened, 1);
    EXPECT_EQ(windowActions.size(), windowcore::windowCommands().size());
}

TEST_F(CommandTest, CommonActionsOnTheUSLayout) {
    // The editor is in front; it has no Back, Forward or tab items.
    EXPECT_EQ(run("common.back"), (Strings{"down 33 ⌘", "up 33 ⌘"}));
    EXPECT_EQ(run("common.prevTab"), (Strings{"down 33 ⇧⌘", "up 33 ⇧⌘"}));
    EXPECT_EQ(run("common.newTab"), (Strings{"down 17 ⌘", "up 17 ⌘"}));
    EXPECT_EQ(run("common.selectAll"), (Strings{"down 0 ⌘", "up 0 ⌘"}));
    EXPECT_EQ(run("common.fullscreen"), (Strings{"down 3 ⌃⌘", "up 3 ⌃⌘"}));
    const auto reads = server->menuReads();
    EXPECT_EQ(run("common.pageDown"), (Strings{"down 121", "up 121"}));
    EXPECT_EQ(run("common.top"), (Strings{"down 126 ⌘", "up 126 ⌘"}));
    EXPECT_EQ(server->menuReads(), reads); // fixed keys never look at menus
    EXPECT_TRUE(server->presses().empty());

    // The browser's own items: Back, and Show Next Tab with shift.
    activate(ax::demo::browserBundle);
    EXPECT_TRUE(run("common.back").empty());
    EXPECT_TRUE(run("common.nextTab").empty());
    EXPECT_EQ(server->presses(), (std::vector<ax::SimulatedWindowServer::Press>{
                                     {app(ax::demo::browserBundle)->pid, {"History", "Back"}},
                                     {app(ax::demo::browserBundle)->pid, {"Window", "Show Next Tab"}}}));
}

TEST_F(CommandTest, CommonActionsOnOtherLayouts) {
    // French: no key types "[" (and no menu item matches): the alternative chord; "a" sits
    // where the ANSI "q" is.
    ASSERT_EQ(sources->select("com.apple.keylayout.French"), platform::keyboard::SelectResult::ok);
    EXPECT_EQ(run("common.back"), (Strings{"down 123 ⌘", "up 123 ⌘"}));
    EXPECT_EQ(run("common.nextTab"), (Strings{"down 48 ⌃", "up 48 ⌃"}));
    EXPECT_EQ(run("common.selectAll"), (Strings{"down 12 ⌘", "up 12 ⌘"}));
    EXPECT_EQ(run("common.undo"), (Strings{"down 13 ⌘", "up 13 ⌘"}));
    // Russian: no key types "t" or "c" alone: the ANSI positions.
    ASSERT_EQ(sources->select("com.apple.keylayout.Russian"), platform::keyboard::SelectResult::ok);
    EXPECT_EQ(run("common.newTab"), (Strings{"down 17 ⌘", "up 17 ⌘"}));
    EXPECT_EQ(run("common.copy"), (Strings{"down 8 ⌘", "up 8 ⌘"}));
    EXPECT_EQ(run("common.forward"), (Strings{"down 50 ⌘", "up 50 ⌘"})); // "]" is on the key left of 1
}

TEST_F(CommandTest, SystemActionsUseTheDockWhenItIsThere) {
    EXPECT_TRUE(run("system.missionControl").empty());
    EXPECT_TRUE(run("system.appExpose").empty());
    EXPECT_TRUE(run("system.showDesktop").empty());
    EXPECT_EQ(dock->received(),
              (Strings{"com.apple.expose.awake", "com.apple.expose.front.awake", "com.apple.showdesktop.awake"}));
    dock->setAvailable(false);
    EXPECT_TRUE(run("system.missionControl").empty());
    EXPECT_EQ(opened, (Strings{"/System/Applications/Mission Control.app"}));
    EXPECT_EQ(run("system.appExpose"), (Strings{"down 125 ⌃", "up 125 ⌃"}));
    EXPECT_EQ(run("system.showDesktop"), (Strings{"down 103", "up 103"}));
    EXPECT_EQ(dock->lookups(), 6u); // looked up on every run
    EXPECT_EQ(run("system.lock"), (Strings{"down 12 ⌃⌘", "up 12 ⌃⌘"}));
    EXPECT_EQ(run("system.screenshot"), (Strings{"down 21 ⇧⌘", "up 21 ⇧⌘"}));
}

TEST_F(CommandTest, UnknownAndRepeatedIds) {
    run("nothing.here");
    EXPECT_TRUE(keys().empty());
    int first = 0, second = 0;
    controller->commands.insert(controller->commands.begin(), {"twice", "First", [&] { ++first; }});
    controller->commands.push_back({"twice", "Second", [&] { ++second; }});
    controller->runCommand("twice");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(CommandTest, ARuleCommandRunsOnTheMainQueue) {
    auto& c = *controller;
    inputcore::Rule r("F1 copies", inputcore::Trigger::key(122), Mods(), inputcore::Output::command("common.copy"));
    c.save(r);
    c.setActive(true);
    settle();
    events->takeDelivered();
    keyboard.keyDown(122);
    keyboard.keyUp(122);
    EXPECT_TRUE(keys().empty()); // not on the tap thread
    settle(0.1);
    EXPECT_EQ(keys(), (Strings{"down 8 ⌘", "up 8 ⌘"}));
}

// ---- Menu pressing

TEST_F(CommandTest, ACachedPathIsReusedAndEvictedWhenStale) {
    auto& menus = controller->menuShortcut();
    const auto browser = app(ax::demo::browserBundle);
    ASSERT_TRUE(menus.press("[", Mods(), browser, false));
    const MenuShortcut::Key key{std::string(ax::demo::browserBundle), "[", 0};
    ASSERT_TRUE(menus.cache().contains(key));
    EXPECT_EQ(menus.cache().at(key), (std::vector<std::size_t>{4, 0}));

    const auto before = server->menuReads();
    ASSERT_TRUE(menus.press("[", Mods(), browser, false));
    const auto cachedReads = server->menuReads() - before;
    EXPECT_LE(cachedReads, 8u); // the path and one item's attributes, no search
    EXPECT_EQ(server->presses().size(), 2u);

    // The browser rebuilds its menus with another menu in front of History.
    auto rebuilt = ax::demo::deskMenus(ax::demo::browserBundle);
    ax::MenuItemSpec reload, stop;
    reload.title = "Reload Page";
    reload.cmdChar = "r";
    stop.title = "Stop";
    stop.cmdChar = ".";
    rebuilt.insert(rebuilt.begin() + 4, ax::MenuSpec{"View", {reload, stop}});
    server->setMenuBar(browser->pid, rebuilt);
    ASSERT_TRUE(menus.press("[", Mods(), browser, false));
    EXPECT_EQ(menus.cache().at(key), (std::vector<std::size_t>{5, 0}));
    EXPECT_EQ(server->presses().back().titlePath, (std::vector<std::string>{"History", "Back"}));
}

TEST_F(CommandTest, ADisabledItemCountsAsHandled) {
    auto& menus = controller->menuShortcut();
    const auto mail = app(ax::demo::mailBundle);
    EXPECT_TRUE(menus.press("[", Mods(), mail, false));
    EXPECT_TRUE(server->presses().empty());
    EXPECT_EQ(menus.cache().at({std::string(ax::demo::mailBundle), "[", 0}), (std::vector<std::size_t>{2, 1, 0}));
    // So "common.back" in the mail app posts nothing either; Forward in the same submenu works.
    activate(ax::demo::mailBundle);
    EXPECT_TRUE(run("common.back").empty());
    EXPECT_TRUE(run("common.forward").empty());
    EXPECT_EQ(server->presses().size(), 1u);
    EXPECT_EQ(server->presses()[0].titlePath, (std::vector<std::string>{"Mailbox", "Go To", "Forward"}));
}

TEST_F(CommandTest, ModifiersTrustDryRunsAndMissingApps) {
    auto& menus = controller->menuShortcut();
    const auto browser = app(ax::demo::browserBundle);
    // Show Previous Tab is shift-command-[; Next Window option-command-`.
    EXPECT_TRUE(menus.press("[", Mods::shift, browser, true));
    EXPECT_FALSE(menus.press("[", Mods::control, browser, false));
    EXPECT_TRUE(menus.press("`", Mods::option, browser, true));
    EXPECT_FALSE(menus.press("`", Mods(), browser, true));
    EXPECT_TRUE(server->presses().empty()); // dry runs press nothing
    EXPECT_EQ(menus.cache().size(), 2u);    // but their paths are kept
    // A disabled item is found by a dry run too.
    EXPECT_TRUE(menus.press("[", Mods(), app(ax::demo::mailBundle), true));

    EXPECT_FALSE(menus.press("[", Mods(), std::nullopt, false));
    server->setTrusted(false);
    const auto cached = menus.cache();
    EXPECT_FALSE(menus.press("w", Mods(), browser, false));
    EXPECT_EQ(menus.cache(), cached);
    server->setTrusted(true);
}

TEST_F(CommandTest, BracketsAreTranslatedThroughTheFileManagersGoMenu) {
    auto& menus = controller->menuShortcut();
    const auto finder = app(ax::demo::fileManagerBundle);
    const auto browser = app(ax::demo::browserBundle);
    // On this layout the system shows Back and Forward as "^" and "$"; so do the browser's.
    server->setMenuBar(finder->pid, ax::demo::fileManagerMenus("^", "$"));
    auto browserMenus = ax::demo::deskMenus(ax::demo::browserBundle);
    browserMenus[4].items[0].cmdChar = "^";
    server->setMenuBar(browser->pid, browserMenus);
    EXPECT_TRUE(menus.press("[", Mods(), browser, false));
    EXPECT_EQ(server->presses().back().titlePath, (std::vector<std::string>{"History", "Back"}));
    EXPECT_EQ(menus.translation()->back, "^");
    EXPECT_EQ(menus.translation()->forward, "$");
    EXPECT_TRUE(menus.cache().contains({std::string(ax::demo::browserBundle), "^", 0}));

    // Without a running file manager the brackets stay themselves for the next 20 seconds.
    menus = MenuShortcut(server, workspace);
    workspace->terminate(finder->pid);
    EXPECT_FALSE(menus.press("[", Mods(), browser, false)); // the browser shows "^" now
    EXPECT_EQ(menus.translation()->back, "[");
    const auto relaunched = workspace->launch(std::string(ax::demo::fileManagerBundle), "Finder");
    server->addApplication(relaunched.pid);
    server->setMenuBar(relaunched.pid, ax::demo::fileManagerMenus("^", "$"));
    rt.advance(runtime::seconds(19));
    EXPECT_FALSE(menus.press("[", Mods(), browser, false));
    rt.advance(runtime::seconds(1.5));
    EXPECT_TRUE(menus.press("[", Mods(), browser, false));
    EXPECT_EQ(menus.translation()->back, "^");
}
