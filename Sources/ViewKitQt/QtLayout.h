#pragma once
// The layout pass of the Qt backend: the view layer's proposal rules (a parent offers a size,
// the child chooses its own) with sizes measured by the window system: text through font
// metrics, controls through what the backend draws for them.
//
// Frames come out relative to the widget of the node's parent (the widget tree mirrors the
// node tree), so the backend can hand them to setGeometry() as they are. A scroll view's
// content starts a space of its own at (0, 0).

#include <optional>
#include <string>
#include <unordered_map>

#include "ViewKit/Geometry.h"
#include "ViewKit/Host.h"
#include "ViewKit/LayoutEngine.h"
#include "ViewKit/Node.h"

namespace viewkitqt {

// What the window system measures: text through font metrics, controls as drawn.
using LeafMetrics = viewkit::LayoutMetrics;

struct LayoutResult {
    std::unordered_map<viewkit::NodeId, viewkit::Rect> frames; // relative to the parent's widget
    std::unordered_map<viewkit::NodeId, viewkit::Rect>
        contentFrames; // inside the modifiers, relative to the node's frame
    std::unordered_map<viewkit::NodeId, viewkit::Size> scrollContent; // scroll views: the content's size
    std::unordered_map<viewkit::NodeId, viewkit::Size> controls;      // controls: the drawn part's size
};

class QtLayout {
  public:
    QtLayout(viewkit::Host& host, LeafMetrics& metrics) : host_(host), metrics_(metrics) {}

    // The size `node` takes when offered `proposal`.
    viewkit::Size measure(const viewkit::Node& node, viewkit::ProposedSize proposal);
    // Lays `root` out in `bounds` (its size chosen for that proposal, centred in it).
    void layoutRoot(const viewkit::Node& root, viewkit::Rect bounds, LayoutResult& out);

  private:
    viewkit::Host& host_;
    LeafMetrics& metrics_;
};

} // namespace viewkitqt
