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
#include "ViewKit/Node.h"

namespace viewkitqt {

// What the window system measures.
class LeafMetrics {
  public:
    virtual ~LeafMetrics() = default;
    // One text in the node's font and tracking, wrapped to `width` when given (none: one line
    // per paragraph). `maxLines` cuts the height.
    virtual viewkit::Size textSize(const viewkit::Node& node, const std::string& text, std::optional<double> width,
                                   std::optional<int> maxLines) = 0;
    // The drawn part of a control, without its label: a switch, a slider track, a pop-up
    // button, a text field; the proposal is what the control itself is offered.
    virtual viewkit::Size controlSize(const viewkit::Node& node, viewkit::ProposedSize proposal) = 0;
    // The width a vertical scroll indicator takes from the content beside it.
    virtual double scrollIndicatorWidth() const { return 0; }
};

struct LayoutResult {
    std::unordered_map<viewkit::NodeId, viewkit::Rect> frames;         // relative to the parent's widget
    std::unordered_map<viewkit::NodeId, viewkit::Rect> contentFrames;  // inside the modifiers, relative to the node's frame
    std::unordered_map<viewkit::NodeId, viewkit::Size> scrollContent;  // scroll views: the content's size
    std::unordered_map<viewkit::NodeId, viewkit::Size> controls;       // controls: the drawn part's size
};

class QtLayout {
  public:
    QtLayout(viewkit::Host& host, LeafMetrics& metrics) : host_(host), metrics_(metrics) {}

    // The size `node` takes when offered `proposal`.
    viewkit::Size measure(const viewkit::Node& node, viewkit::ProposedSize proposal);
    // Lays `root` out in `bounds` (its size chosen for that proposal, centred in it).
    void layoutRoot(const viewkit::Node& root, viewkit::Rect bounds, LayoutResult& out);
    // Lays `root` out at its ideal size for `proposal`, at (0, 0); returns that size.
    viewkit::Size layoutAtIdeal(const viewkit::Node& root, viewkit::ProposedSize proposal, LayoutResult& out);

    static constexpr double defaultSpacing = 8;
    static constexpr double labelGap = 8;        // between a control's label and the control
    static constexpr double disclosureIndent = 18;

  private:
    struct Impl;
    viewkit::Host& host_;
    LeafMetrics& metrics_;
};

}  // namespace viewkitqt
