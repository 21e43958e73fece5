#pragma once
// The layout pass of the view layer, shared by every backend: a parent proposes a size, the
// child chooses its own. What differs between backends is only how leaves are measured (text,
// the drawn part of controls, scroll-bar room) and where the results go; both come in through
// the two small interfaces below.
//
// Each placed node is reported with its frame in absolute coordinates and relative to the
// node it sits in. A scroll view's content starts a space of its own: its relative frames
// count from the content's top-left corner.

#include <optional>
#include <string>
#include <unordered_map>

#include "ViewKit/Geometry.h"
#include "ViewKit/Host.h"
#include "ViewKit/Node.h"

namespace viewkit {

// How a backend measures leaves.
class LayoutMetrics {
  public:
    virtual ~LayoutMetrics() = default;
    // One text in the node's font and tracking, wrapped to `width` when given (none: one line
    // per paragraph). `maxLines` cuts the height.
    virtual Size textSize(const Node& node, const std::string& text, std::optional<double> width,
                          std::optional<int> maxLines) = 0;
    // Images, labels, sliders, text fields and progress views whole; of toggles, pickers and
    // steppers the drawn part without their label. The proposal is what the view is offered.
    virtual Size controlSize(const Node& node, ProposedSize proposal) = 0;
    // The width a vertical scroll indicator takes from the content beside it.
    virtual double scrollIndicatorWidth() const { return 0; }
};

// Where a backend takes the results.
class LayoutSink {
  public:
    virtual ~LayoutSink() = default;
    virtual void framePlaced(const Node& node, Rect absolute, Rect relative) = 0;
    // Inside the node's modifiers; `relative` counts from the node's frame.
    virtual void contentPlaced(const Node& node, Rect absolute, Rect relative) = 0;
    virtual void controlMeasured(const Node&, Size) {}
    virtual void scrollContentSized(const Node&, Size) {}
};

class LayoutEngine {
  public:
    LayoutEngine(Host& host, LayoutMetrics& metrics, LayoutSink& sink) : host_(host), metrics_(metrics), sink_(sink) {
        cache_.reserve(2048);
    }

    // The size `node` takes when offered `proposal` (cached for the life of the engine).
    Size measure(const Node& node, ProposedSize proposal);
    // Places `node` in `frame`; `origin` is the top-left corner of what it sits in.
    void place(const Node& node, Rect frame, Point origin = {});

    static constexpr double defaultSpacing = 8;
    static constexpr double labelGap = 8; // between a control's label and the control
    static constexpr double disclosureIndent = 18;
    // A pop-up picker is as wide as its longest option up to the widest here, and narrows to what
    // its row offers down to the narrowest, eliding its title: no option's text, however long,
    // widens the row that holds it.
    static constexpr double menuPickerMaxWidth = 360;
    static constexpr double menuPickerMinWidth = 80;
    // The width of a pop-up picker whose longest option asks `ideal`, offered `offered`.
    static double menuPickerWidth(double ideal, std::optional<double> offered);

    // `child` placed in `in` by `alignment`.
    static Rect align(Size child, Rect in, Alignment alignment);

  private:
    struct Key {
        const Node* node;
        double w, h;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    class Proxy;
    template <class Use> void withSubviews(const Node& n, Use&& use);

    Size measureAt(const Node& n, ProposedSize p, std::size_t k);
    void placeAt(const Node& n, Rect r, std::size_t k);
    void placeIn(const Node& n, Rect r);
    const Node* decorationNode(const Node& n, std::size_t decIndex) const;
    Size labelSize(const Node& n, ProposedSize p) { return n.label ? measure(*n.label, p) : Size{}; }
    // A view-that-fits: the first child whose ideal size fits `p` along its axis, else the last.
    std::size_t fittingChild(const Node& n, ProposedSize p);
    Size stack(const Node& n, ProposedSize p, Axis a, std::vector<Size>* sizes);
    Size lazyStack(const Node& n, ProposedSize p, std::vector<Size>* sizes, std::vector<double>* heights);
    void placeLazyStack(const Node& n, Rect r);
    Size content(const Node& n, ProposedSize p);
    void placeContent(const Node& n, Rect r);

    Host& host_;
    LayoutMetrics& metrics_;
    LayoutSink& sink_;
    Point origin_{};                  // the top-left corner of what the node being placed sits in
    std::optional<double> scrollTop_; // the top of the innermost vertical scroll view's content
    std::unordered_map<Key, Size, KeyHash> cache_;
};

} // namespace viewkit
