#pragma once
// An approximate layout pass for the headless test host: gives every node a frame from
// estimated text metrics, so geometry readers, canvases, custom layouts and view-that-fits
// choices work in tests. It follows the proposal rules of the view layer (a parent proposes a
// size, the child chooses its own); text is measured as 0.55 em per character and 1.25 em per
// line, so frames are close to but not exactly what a window system draws.

#include "ViewKit/Geometry.h"
#include "ViewKit/Host.h"
#include "ViewKit/Node.h"

namespace viewkit {

// Lays out `root` in `window`; reports geometry-reader sizes and view-that-fits choices to
// `host` (which rebuilds when they change).
void layoutTree(Host& host, const Node& root, Size window);

// The estimated size of one line of `text` in `font`.
Size estimateText(const std::string& text, const Font& font, double tracking = 0);

} // namespace viewkit
