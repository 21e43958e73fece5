#pragma once
// Where to put a panel of our own beside another window (the permission guide beside the
// settings window), kept within one screen's visible frame. In the application framework's
// coordinates (origin at the bottom left, y upward), as windows of our own are placed.

#include "Platform/Accessibility/Geometry.h"

namespace windowcore::PanelPlacement {

using Rect = platform::accessibility::Rect;
using Size = platform::accessibility::Size;

inline constexpr double minimumHeight = 200;

// Left of `anchor` when it fits, else right of it, else at the visible frame's left edge; the
// panel's top level with the anchor's top as far as the visible frame allows.
Rect frame(const Rect& beside, const Size& size, const Rect& visible, double gap);

} // namespace windowcore::PanelPlacement
