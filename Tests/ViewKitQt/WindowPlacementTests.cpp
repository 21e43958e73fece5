// Where windows open without a window manager, on the two screens people try the app on
// (1600 x 1000 and 1024 x 768, the tray item's stand-in at the top-right corner), with the
// windows the app opens together: the main window, the desk, the test patterns, the picker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewKitQt/WindowPlacement.h"

using viewkit::Rect;
using viewkit::Size;
using viewkitqt::WindowPlacement;

namespace {

Rect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Frames are compared as this text, so a failed check prints both in readable form. The int
// conversion drops fractions: widths of 556 and 556.4 count as equal.
std::string show(const Rect& r) {
    return "(" + std::to_string(int(r.minX())) + "," + std::to_string(int(r.minY())) + " " +
           std::to_string(int(r.width())) + "x" + std::to_string(int(r.height())) + ")";
}

// Shared edges count as apart, so this proves no overlap but not the gap of 8 between windows; the
// exact expected frames hold that.
bool apart(const Rect& a, const Rect& b) {
    return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY();
}
// Edges are inclusive: a window at x 1000 and 600 wide ends at 1600 and is still inside the large
// screen.
bool inside(const Rect& r, const Rect& area) {
    return r.minX() >= area.minX() && r.minY() >= area.minY() && r.maxX() <= area.maxX() && r.maxY() <= area.maxY();
}

const Rect large = rect(0, 0, 1600, 1000);
// The bottom edge is 8 + 36 = 44. With a gap of 8 below it, that gives the y of 52 in the expected
// frames that start under the tray item.
const Rect largeTray = rect(1552, 8, 36, 36);
const Rect small = rect(0, 0, 1024, 768);
const Rect smallTray = rect(976, 8, 36, 36);
// Floors are the least size a window may be given, both when it is placed and when it yields.
const Size mainFloor{640, 420};
const Size standardFloor{360, 240};

// The rows below fill this by position, and `area`, `tray`, `wanted` and `expected` share one
// type, so swapped values would still compile.
struct Case {
    const char* what;
    Rect area, tray;
    std::vector<WindowPlacement::Other> others;
    Rect wanted;
    Size floor;
    Rect expected;
    // The index into `others` of the window that makes room, with its frame afterwards; empty when
    // none has to.
    std::optional<std::pair<std::size_t, Rect>> yielded;
};

} // namespace

TEST(WindowPlacement, OpensWindowsApartWithinTheScreen) {
    const WindowPlacement::Other mainAtCorner{rect(0, 0, 900, 660), mainFloor};
    // This is the frame the desk case below expects: 900 + 8 = 908, and 1600 - 908 leaves 692 of
    // the 1080 wanted. If that result changes, change this too, as later rows build on it.
    const WindowPlacement::Other deskBeside{rect(908, 52, 692, 800), standardFloor, true};
    // Two rows traced. The picker at its floor of 460 high starts at 1000 - 460 = 540, so the main
    // window ends at 532; its x of 260 is 900 - 640, which keeps 8 from the desk at 908. On the
    // small screen the desk shrinks to its floor of 360 and starts at 1024 - 360 = 664, so the
    // main window narrows to 656, still above its floor of 640.
    const std::vector<Case> cases = {
        {"the first window keeps its place",
         large,
         largeTray,
         {},
         rect(0, 0, 900, 660),
         mainFloor,
         rect(0, 0, 900, 660),
         {}},
        {"one wanted past the screen's edge is pulled in",
         large,
         largeTray,
         {},
         rect(1200, 600, 600, 500),
         standardFloor,
         rect(1000, 500, 600, 500),
         {}},
        {"one wanted over the tray item moves just below it",
         large,
         largeTray,
         {},
         rect(1300, 0, 300, 300),
         standardFloor,
         rect(1300, 52, 300, 300),
         {}},
        {"the desk opens beside the main window, as tall as it is, below the tray item",
         large,
         largeTray,
         {mainAtCorner},
         rect(0, 0, 1080, 800),
         standardFloor,
         rect(908, 52, 692, 800),
         {}},
        {"the test patterns go below the main window, apart from the desk",
         large,
         largeTray,
         {mainAtCorner, deskBeside},
         rect(160, 220, 480, 560),
         standardFloor,
         rect(0, 668, 480, 332),
         {}},
        {"the second pattern beside the first",
         large,
         largeTray,
         {mainAtCorner, deskBeside, {rect(0, 668, 480, 332), standardFloor}},
         rect(960, 220, 480, 560),
         standardFloor,
         rect(488, 668, 412, 332),
         {}},
        {"for the picker, the main window gets shorter, which takes less than making the desk room",
         large,
         largeTray,
         {mainAtCorner, deskBeside},
         rect(480, 170, 640, 460),
         Size{640, 460},
         rect(260, 540, 640, 460),
         std::pair<std::size_t, Rect>{0, rect(0, 0, 900, 532)}},
        {"on the small screen the main window gets narrower for the desk",
         small,
         smallTray,
         {mainAtCorner},
         rect(0, 0, 1024, 768),
         standardFloor,
         rect(664, 52, 360, 716),
         std::pair<std::size_t, Rect>{0, rect(0, 0, 656, 660)}},
        {"beside it even where the main window made shorter would leave more room below",
         small,
         smallTray,
         {{rect(0, 0, 900, 688), Size{640, 448}}},
         rect(0, 0, 1024, 768),
         Size{360, 268},
         rect(664, 52, 360, 716),
         std::pair<std::size_t, Rect>{0, rect(0, 0, 656, 688)}},
        {"the desk opened first gets narrower for the main window",
         small,
         smallTray,
         {{rect(0, 0, 968, 768), standardFloor}},
         rect(0, 0, 900, 660),
         mainFloor,
         rect(384, 52, 640, 660),
         std::pair<std::size_t, Rect>{0, rect(0, 0, 376, 768)}},
    };
    for (const Case& c : cases) {
        WindowPlacement p;
        p.area = c.area;
        p.keepClear = {c.tray};
        p.others = c.others;
        const auto placed = p.place(c.wanted, c.floor);
        EXPECT_EQ(show(placed.frame), show(c.expected)) << c.what;
        EXPECT_TRUE(placed.apart) << c.what;
        // ASSERT, since the lines below dereference both optionals. It ends the whole test, so
        // later rows don't run after a mismatch here.
        ASSERT_EQ(placed.yielded.has_value(), c.yielded.has_value()) << c.what;
        if (c.yielded) {
            EXPECT_EQ(placed.yielded->other, c.yielded->first) << c.what;
            EXPECT_EQ(show(placed.yielded->frame), show(c.yielded->second)) << c.what;
        }
        // Whatever the case: within the screen, a gap from every window (as it stands after
        // yielding) and from the tray item.
        EXPECT_TRUE(inside(placed.frame, c.area)) << c.what;
        EXPECT_TRUE(apart(placed.frame, c.tray)) << c.what;
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            // `c.others` still holds the frames from before. In the picker row the main window
            // reaches down to 660 there, and a picker at y 540 is clear of it only with the
            // yielded height of 532.
            const Rect other = placed.yielded && placed.yielded->other == i ? placed.yielded->frame : c.others[i].frame;
            EXPECT_TRUE(apart(placed.frame, other)) << c.what << ": covers window " << i;
        }
    }
}

// With the small screen full (the main window at its floor beside the desk being worked in),
// the picker cannot open apart: it covers the main window, never the desk nor the tray item.
TEST(WindowPlacement, WithNoRoomLeftTheWindowWorkedInStaysInView) {
    // Why nothing fits: stacked under the main window at its floor, the picker needs 420 + 8 + 460
    // = 888 of 768 in height. Side by side, 640 + 8 + 640 is more than 1024 in width.
    WindowPlacement p;
    p.area = small;
    p.keepClear = {smallTray};
    const Rect desk = rect(664, 52, 360, 716);
    p.others = {{rect(0, 0, 656, 660), mainFloor}, {desk, standardFloor, true}};
    const auto placed = p.place(rect(192, 102, 640, 460), Size{640, 460});
    EXPECT_FALSE(placed.apart);
    EXPECT_FALSE(placed.yielded.has_value()) << "neither can make room for a window of the picker's one size";
    EXPECT_EQ(placed.frame.size, (Size{640, 460})) << "the picker has one size";
    EXPECT_TRUE(inside(placed.frame, small)) << show(placed.frame);
    // No exact frame is asked for. Together with the check above, this leaves x between 0 and 24,
    // as the desk starts at 664 and the picker is 640 wide. The main window is left out because it
    // may be covered.
    EXPECT_TRUE(apart(placed.frame, desk)) << show(placed.frame);
    EXPECT_TRUE(apart(placed.frame, smallTray)) << show(placed.frame);
}

// The drawer hangs under the tray item wherever the other windows stand: kept there when that is
// free, a neighbour yielding the least that frees it (beside first), and standing over the
// others when none can; never moved away from the tray item nor made smaller.
TEST(WindowPlacement, TheDrawerHangsUnderTheTrayItem) {
    // It starts at 50, just 6 under the tray item, where `place` keeps 8; the frame is given
    // exactly and must come back unchanged.
    const Rect drawer = rect(1212, 50, 380, 660);
    struct At {
        const char* what;
        std::vector<WindowPlacement::Other> others;
        // In the second row the desk must end 8 before the drawer: 1212 - 8 = 1204, less its x of
        // 648, gives 556. In the third its floor equals its size, so it can't yield.
        std::optional<std::pair<std::size_t, Rect>> yielded;
        bool apart;
    };
    for (const At& c : std::vector<At>{
             {"free room under the tray item", {{rect(0, 0, 900, 660), mainFloor}}, std::nullopt, true},
             {"the desk there gets narrower",
              {{rect(0, 0, 640, 660), mainFloor}, {rect(648, 52, 952, 828), Size{360, 588}}},
              std::pair<std::size_t, Rect>{1, rect(648, 52, 556, 828)},
              true},
             {"a window there at its floor: the drawer stands over it",
              {{rect(0, 0, 900, 660), mainFloor}, {rect(908, 52, 692, 828), Size{692, 828}}},
              std::nullopt,
              false},
         }) {
        WindowPlacement p;
        p.area = large;
        p.keepClear = {largeTray};
        p.others = c.others;
        // Unlike `place`, this takes no floor, as the drawer's size isn't open to change.
        const auto placed = p.placeAt(drawer);
        // Holds for the row that isn't apart too: the drawer then overlaps its neighbour rather
        // than moving.
        EXPECT_EQ(show(placed.frame), show(drawer)) << c.what;
        EXPECT_EQ(placed.apart, c.apart) << c.what;
        ASSERT_EQ(placed.yielded.has_value(), c.yielded.has_value()) << c.what;
        if (c.yielded) {
            EXPECT_EQ(placed.yielded->other, c.yielded->first) << c.what;
            EXPECT_EQ(show(placed.yielded->frame), show(c.yielded->second)) << c.what;
        }
    }
}
