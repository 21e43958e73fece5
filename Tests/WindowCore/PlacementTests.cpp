#include "DeskFixture.h"

#include "WindowCore/AXWindow.h"
#include "WindowCore/PanelPlacement.h"
#include "WindowCore/ScreenMap.h"

#include <gtest/gtest.h>

using namespace windowcore;
namespace ax = platform::accessibility;
namespace demo = platform::accessibility::demo;

TEST(ScreenMap, ScreensInTopLeftCoordinatesAndBackToTheFrameworks) {
    auto server = ax::SimulatedWindowServer::make();
    server->setScreens(demo::deskScreens());
    // The framework's view: the primary screen at the origin, the taller external one reaching below it.
    const auto raw = server->screens();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].frame, (Rect{0, 0, 1512, 982}));
    EXPECT_EQ(raw[0].visibleFrame, (Rect{0, 60, 1512, 889})); // the Dock at the bottom
    EXPECT_EQ(raw[1].frame, (Rect{1512, -458, 2560, 1440}));

    const auto screens = ScreenMap::current(*server);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1512, 982}));
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 33, 1512, 889}));
    EXPECT_EQ(screens[1].frame, (Rect{1512, 0, 2560, 1440}));
    EXPECT_EQ(screens[1].visibleFrame, (Rect{1512, 25, 2560, 1415}));
    EXPECT_EQ(screens[1].displayID, demo::externalDisplayID);

    EXPECT_EQ(ScreenMap::toAppKit(Rect{100, 50, 300, 200}, *server), (Rect{100, 732, 300, 200}));
    EXPECT_EQ(ScreenMap::toAppKit(Rect{1600, 1000, 300, 200}, *server), (Rect{1600, -218, 300, 200}));
    auto none = ax::SimulatedWindowServer::make();
    EXPECT_EQ(ScreenMap::toAppKit(Rect{100, 50, 300, 200}, *none), (Rect{100, -250, 300, 200}));
}

TEST(ScreenMap, BestScreenByOverlapThenNearness) {
    auto server = ax::SimulatedWindowServer::make();
    server->setScreens(demo::deskScreens());
    const auto screens = ScreenMap::current(*server);
    EXPECT_EQ(ScreenMap::best({100, 100, 400, 300}, screens)->displayID, 1u);
    // Straddling: more of it on the external monitor.
    EXPECT_EQ(ScreenMap::best({1400, 100, 400, 300}, screens)->displayID, 2u);
    EXPECT_EQ(ScreenMap::best({1200, 100, 400, 300}, screens)->displayID, 1u);
    // Off every screen: the nearest.
    EXPECT_EQ(ScreenMap::best({-900, 100, 400, 300}, screens)->displayID, 1u);
    EXPECT_EQ(ScreenMap::best({5000, 1500, 400, 300}, screens)->displayID, 2u);
    EXPECT_EQ(ScreenMap::best({200, 1200, 100, 100}, screens)->displayID, 1u);
    EXPECT_EQ(ScreenMap::best({100, 100, 10, 10}, {}), std::nullopt);
}

TEST(PanelPlacement, LeftOfTheAnchorElseRightElseAtTheLeftEdge) {
    const Rect visible{0, 0, 1512, 889}; // bottom-left coordinates
    const ax::Size size{400, 600};
    // Room on the left: left of it, tops level.
    EXPECT_EQ(PanelPlacement::frame({800, 100, 600, 700}, size, visible, 8), (Rect{392, 200, 400, 600}));
    // No room on the left: right of it.
    EXPECT_EQ(PanelPlacement::frame({100, 100, 600, 700}, size, visible, 8), (Rect{708, 200, 400, 600}));
    // Room on neither side: at the left edge.
    EXPECT_EQ(PanelPlacement::frame({100, 100, 1200, 700}, size, visible, 8), (Rect{0, 200, 400, 600}));
    // Wider than the screen: as wide as the visible frame.
    EXPECT_EQ(PanelPlacement::frame({100, 100, 1200, 700}, {2000, 300}, visible, 8).width, 1512);
    // Little room below the anchor's top: shorter, but never below 200 points, and kept on screen.
    EXPECT_EQ(PanelPlacement::frame({800, 0, 600, 350}, size, visible, 8), (Rect{392, 0, 400, 350}));
    EXPECT_EQ(PanelPlacement::frame({800, 0, 600, 120}, size, visible, 8), (Rect{392, 0, 400, 200}));
    // An anchor reaching above the visible top: lowered so the panel fits.
    EXPECT_EQ(PanelPlacement::frame({800, 500, 600, 500}, size, visible, 8), (Rect{392, 289, 400, 600}));
}

TEST(AXWindow, FocusedWindowFrameAndSettingItWithTheEnhancedInterfaceOffMeanwhile) {
    Desk desk;
    const auto mail = desk.app(demo::mailBundle);
    ASSERT_TRUE(desk.server->enhancedUserInterface(mail.pid));
    auto window = AXWindow::focused(mail, desk.server);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frame(), (Rect{260, 120, 960, 680}));

    desk.server->clearWrites();
    EXPECT_TRUE(window->setFrame({100, 90, 900, 600}));
    EXPECT_EQ(window->frame(), (Rect{100, 90, 900, 600}));
    EXPECT_TRUE(desk.server->enhancedUserInterface(mail.pid)); // put back
    const auto writes = desk.server->writes();
    std::vector<std::string> order;
    for (const auto& w : writes) {
        order.push_back(w.attribute);
        if (w.attribute == ax::attribute::size || w.attribute == ax::attribute::position) {
            EXPECT_FALSE(w.enhancedUserInterface);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"AXEnhancedUserInterface", "AXSize", "AXPosition", "AXSize",
                                               "AXEnhancedUserInterface"}));

    // Written with the enhanced interface on, the window would not have moved.
    desk.server->setAttributeValue(window->element(), ax::attribute::position, ax::Point{0, 0});
    EXPECT_EQ(window->frame(), (Rect{100, 90, 900, 600}));

    // A failing write is reported; the interface is put back all the same.
    desk.server->failNextWrites(2, ax::AXError::cannotComplete);
    EXPECT_FALSE(window->setFrame({0, 33, 900, 600}));
    EXPECT_TRUE(desk.server->enhancedUserInterface(mail.pid));

    // Without a focused window, or without the grant, there is none.
    desk.server->setTrusted(false);
    EXPECT_FALSE(AXWindow::focused(mail, desk.server));
    EXPECT_FALSE(window->frame());
    desk.server->setTrusted(true);
    desk.server->closeWindow(mail.pid, window->element().window);
    EXPECT_FALSE(AXWindow::focused(mail, desk.server));
    EXPECT_FALSE(window->frame());
    EXPECT_FALSE(window->setFrame({0, 0, 100, 100}));
}
