// The drawer's window buttons in the running app, in real Qt windows: with Windows on, the
// drawer shows one button per action its window settings name (the default eight when they name
// none), in the order of the window actions; a click, or Tab and Space, moves the simulated
// Mac's front window as the action's shortcut does; other buttons from the settings, or from a
// recipe applied with its windows part, change the row.

#include "QtPagesFixture.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Windows/WindowModel.h"
#include "WindowCore/AXWindow.h"
#include "WindowCore/WindowAction.h"

using pagecontrolstest::QtPages;
using namespace shell;
using namespace seams;
namespace q = viewkit::q;

namespace {

struct DrawerButtons : QtPages {
    viewkitqt::QtHost* drawerHost() {
        return Shared::drawer() ? dynamic_cast<viewkitqt::QtHost*>(&Shared::drawer()->presenter()) : nullptr;
    }
    QWidget* inDrawer(const viewkit::Query& query) { return widgetIn(Shared::drawer(), query); }
    // The window titles of the drawer's buttons, in reading order.
    std::vector<std::string> buttons() {
        settle();
        std::vector<std::string> out;
        auto* h = drawerHost();
        if (!h || !h->host().root()) return out;
        std::function<void(const viewkit::Node&)> walk = [&](const viewkit::Node& n) {
            if (n.kind == viewkit::Kind::button)
                for (auto a : windowcore::allWindowActions)
                    if (n.title() == windowcore::title(a)) out.push_back(n.title());
            n.forEachChild(walk);
        };
        walk(*h->host().root());
        return out;
    }
    static std::optional<platform::accessibility::Rect> frontWindowFrame() {
        auto front = Shared::demoMac().workspace->frontmostApplication();
        if (!front) return std::nullopt;
        auto w = windowcore::AXWindow::focused(*front, Shared::demoMac().windowServer);
        return w ? w->frame() : std::nullopt;
    }
};

std::vector<std::string> titles(std::initializer_list<windowcore::WindowAction> actions) {
    std::vector<std::string> out;
    for (auto a : actions) out.emplace_back(windowcore::title(a));
    return out;
}

} // namespace

TEST_F(DrawerButtons, TheDrawerShowsTheNamedWindowButtonsAndTheyMoveTheFrontWindow) {
    using A = windowcore::WindowAction;
    start();
    Shared::demoMac().permissions->set(platform::permissions::Grant::accessibility,
                                       platform::permissions::GrantState::granted);
    Shared::features().setEnabled(quendalkit::Feature::windows, false);
    settle();
    Shared::openDrawer();
    settle();
    ASSERT_NE(drawerHost(), nullptr);
    EXPECT_TRUE(buttons().empty()) << "Windows is off";

    Shared::features().setEnabled(quendalkit::Feature::windows, true);
    EXPECT_EQ(buttons(), titles({A::leftHalf, A::rightHalf, A::firstThird, A::centerThird, A::lastThird, A::center,
                                 A::nextDisplay, A::restore}))
        << "the default eight";

    const auto before = frontWindowFrame();
    ASSERT_TRUE(before) << "the demo Mac has a front window";
    click(inDrawer(q::button("Left half")));
    settle();
    const auto left = frontWindowFrame();
    ASSERT_TRUE(left);
    EXPECT_NE(*left, *before);
    // As the shortcut does it.
    click(inDrawer(q::button("Restore")));
    settle();
    EXPECT_EQ(frontWindowFrame(), before) << "restored";
    EXPECT_TRUE(Shared::windowModel().perform(A::leftHalf).outcome == windowcore::WindowManager::Outcome::moved);
    const auto byShortcut = frontWindowFrame();
    click(inDrawer(q::button("Restore")));
    settle();
    click(inDrawer(q::button("Left half")));
    settle();
    EXPECT_EQ(frontWindowFrame(), byShortcut) << "the button moves it where the action does";

    // Other buttons from the settings, in action order whatever order they are named in.
    auto s = Shared::windowModel().settings.get();
    s.drawerActions = std::set<A>{A::center, A::maximize, A::topHalf};
    Shared::windowModel().settings.set(s);
    EXPECT_EQ(buttons(), titles({A::topHalf, A::maximize, A::center}));

    // Taken with a recipe's windows part: a recipe made with two buttons; with no recipe active
    // the settings go back to the default buttons; the recipe applied.
    s.drawerActions = std::set<A>{A::rightHalf, A::bottomHalf};
    Shared::windowModel().settings.set(s);
    auto made = Shared::recipes().create("Two buttons", "macwindow", {"windows"});
    ASSERT_TRUE(made);
    auto scratch = Shared::recipes().create("Scratch", "macwindow", {"windows"});
    ASSERT_TRUE(scratch);
    ASSERT_TRUE(Shared::recipes().deleteRecipe(scratch->id));
    ASSERT_FALSE(Shared::recipes().activeID());
    s.drawerActions.reset();
    Shared::windowModel().settings.set(s);
    rt.advance(runtime::seconds(3));
    EXPECT_EQ(buttons().size(), 8u);
    EXPECT_TRUE(Shared::recipes().apply(made->id).empty());
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(buttons(), titles({A::rightHalf, A::bottomHalf}));

    // By keys: Tab to the first button, Space presses it.
    click(inDrawer(q::button("Right half")));
    settle();
    const auto right = frontWindowFrame();
    click(inDrawer(q::button("Bottom half")));
    settle();
    ASSERT_NE(frontWindowFrame(), right);
    QWidget* drawerWindow = Shared::drawer() ? inDrawer(q::button("Right half"))->window() : nullptr;
    ASSERT_NE(drawerWindow, nullptr);
    bool moved = false;
    for (int i = 0; i < 40 && !moved; ++i) {
        QTest::keyClick(drawerWindow->windowHandle(), Qt::Key_Tab);
        settle(1);
        auto* h = drawerHost();
        const viewkit::Node* focused = h ? h->host().node(h->host().focusedNode()) : nullptr;
        if (focused && focused->title() == "Right half") {
            QTest::keyClick(drawerWindow->windowHandle(), Qt::Key_Space);
            settle();
            moved = true;
        }
    }
    ASSERT_TRUE(moved) << "Tab reaches the button";
    EXPECT_EQ(frontWindowFrame(), right) << "Space pressed it";
}
