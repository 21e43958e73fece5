#pragma once
// Where a window opens when no window manager places it: apart from the app's other windows and
// within the usable part of the screen. The place asked for is kept when it covers nothing. Else
// the window goes to the free corner nearest it, at its size or as much of it as the free room
// holds (never below its floor). Without such room, one neighbour that can be made smaller yields
// just enough, narrower where that makes room beside it, else shorter. Without that, the
// neighbours that may be moved are put elsewhere, each as near where it stood and as large as the
// room left holds (never below its floor), the window itself as large as that leaves room for.
// Failing all that, the window opens at its floor where it covers the least, the window being
// worked in counted heavily, so that one stays in view. A window that hangs from its place (placeAt) stays there.

#include <cstddef>
#include <optional>
#include <vector>

#include "ViewKit/Geometry.h"

namespace viewkitqt {

struct WindowPlacement {
    struct Other {
        viewkit::Rect frame;
        viewkit::Size floor;   // the smallest it may be made to make room (its size: never)
        bool workedIn = false; // the window the person is working in
        bool movable = true;   // it may be put elsewhere to make room (not under the pointer)
    };
    viewkit::Rect area;                   // the usable part of the screen
    std::vector<viewkit::Rect> keepClear; // never covered nor moved (the tray item)
    std::vector<Other> others;
    double gap = 8; // between two windows placed apart

    struct Yield {
        std::size_t other; // index into `others`
        viewkit::Rect frame;
    };
    struct Result {
        viewkit::Rect frame;
        std::optional<Yield> yielded; // a neighbour made smaller to make room
        std::vector<Yield> moved;     // else neighbours put elsewhere, and smaller, to make room
        bool apart = true;            // false: it covers part of another window
    };
    // `wanted`: the place and size asked for; `floor`: the smallest the window is of use at.
    Result place(viewkit::Rect wanted, viewkit::Size floor) const;
    // A window that opens where it hangs from (a drawer under the tray item), at its size: the
    // place asked for, within the area. One neighbour yields the least that frees it, never
    // below its floor; failing that, the window stands over the others there (apart: false).
    // The kept-clear places are what it hangs from: it may touch them.
    Result placeAt(viewkit::Rect wanted) const;

  private:
    std::optional<Result> rearranged(viewkit::Rect wanted, viewkit::Size floor) const;
    std::vector<viewkit::Rect> standingWith(const std::optional<Yield>& yield, bool withKeptClear) const;
};

} // namespace viewkitqt
