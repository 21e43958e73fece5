#pragma once
// The screens in the window server's coordinates (origin at the primary screen's top left, y
// downward), the coordinates accessibility frames use, and the conversion back to the
// application framework's bottom-left coordinates.

#include "Platform/Accessibility/Geometry.h"
#include "Platform/Accessibility/Screens.h"

#include <optional>
#include <vector>

namespace windowcore {

using Rect = platform::accessibility::Rect;

struct ScreenMap {
    struct Entry {
        std::uint32_t displayID = 0;
        std::string name;
        Rect frame;        // top-left coordinates
        Rect visibleFrame; // top-left coordinates
        bool operator==(const Entry&) const = default;
    };

    // Every screen's frame and visible frame, primary first, from `screens`.
    static std::vector<Entry> current(const platform::accessibility::Screens& screens);

    // The screen whose frame overlaps `rect` most; when none overlaps, the one nearest to the
    // rectangle's centre; none only when `screens` is empty. Ties go to the earlier screen.
    static std::optional<Entry> best(const Rect& rect, const std::vector<Entry>& screens);

    // Window-server coordinates to the framework's: x, width and height stay; y becomes the
    // primary screen's top (its maximum y, 0 without screens) minus the rectangle's maximum y.
    static Rect toAppKit(const Rect& rect, const platform::accessibility::Screens& screens);
};

} // namespace windowcore
