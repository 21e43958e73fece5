#include "WindowCore/PanelPlacement.h"

#include <algorithm>

namespace windowcore::PanelPlacement {

Rect frame(const Rect& anchor, const Size& size, const Rect& visible, double gap) {
    const double width = std::min(size.width, visible.width);
    double x = anchor.minX() - gap - width;
    if (x < visible.minX()) {
        x = anchor.maxX() + gap;
        if (x + width > visible.maxX()) x = visible.minX();
    }
    // The room below the anchor's top edge bounds the height, down to a usable minimum.
    const double height =
        std::max(minimumHeight, std::min({visible.height, size.height, anchor.maxY() - visible.minY()}));
    double y = anchor.maxY() - height;
    y = std::max(y, visible.minY());
    y = std::min(y, visible.maxY() - height);
    return {x, y, width, height};
}

} // namespace windowcore::PanelPlacement
