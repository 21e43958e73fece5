/*
 * Runs the layout engine with a sink that records each reported frame and size in maps keyed by
 * node id, so a later report for the same id replaces the earlier one.
 */
#include "ViewKitQt/QtLayout.h"

#include <algorithm>

#include "ViewKit/LayoutEngine.h"

namespace viewkitqt {

using namespace viewkit;

namespace {

// Keeps frames relative to the widget each node sits in, as setGeometry() takes them.
class ResultSink final : public LayoutSink {
  public:
    explicit ResultSink(LayoutResult& out) : out_(out) {}
    void framePlaced(const Node& n, Rect, Rect relative) override { out_.frames[n.id] = relative; }
    void contentPlaced(const Node& n, Rect, Rect relative) override { out_.contentFrames[n.id] = relative; }
    void controlMeasured(const Node& n, Size s) override { out_.controls[n.id] = s; }
    void scrollContentSized(const Node& n, Size s) override { out_.scrollContent[n.id] = s; }

  private:
    LayoutResult& out_;
};

} // namespace

Size QtLayout::measure(const Node& node, ProposedSize proposal) {
    // Only the returned size matters here; whatever the engine reports while measuring goes into
    // this scratch result and is dropped.
    LayoutResult scratch;
    ResultSink sink(scratch);
    return LayoutEngine(host_, metrics_, sink).measure(node, proposal);
}

void QtLayout::layoutRoot(const Node& root, Rect bounds, LayoutResult& out) {
    ResultSink sink(out);
    LayoutEngine engine(host_, metrics_, sink);
    const Size s = engine.measure(root, {bounds.width(), bounds.height()});
    // The size is clamped so that an oversized root isn't centred with an overhang: 500x100
    // measured in bounds of 400x300 is placed as 400x100, 100 below the top.
    engine.place(root,
                 LayoutEngine::align({std::min(s.width, bounds.width()), std::min(s.height, bounds.height())}, bounds,
                                     Alignment::center()),
                 bounds.origin);
}

} // namespace viewkitqt
