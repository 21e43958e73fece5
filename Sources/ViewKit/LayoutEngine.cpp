/*
 * Turns a tree of nodes into sizes and absolute rectangles. Measuring goes down from measure
 * through a node's modifiers to its content, and asks the children in turn; sizes are cached per
 * node and proposal. Placing starts from a final rectangle, runs through the same modifiers,
 * measures again with that rectangle as the proposal, and reports frames to the sink and some
 * sizes and choices to the host. The two halves mirror each other, so a padding, gap or proposal
 * changed in one has to change in the other. origin_ and scrollTop_ carry the surrounding
 * coordinate space during placing and are restored after each subtree.
 */
#include "ViewKit/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ViewKit/Layout.h"

namespace viewkit {

namespace {

constexpr double kHuge = 1e6; // an unbounded proposal when probing how far a child stretches

double along(const Size& s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
double across(const Size& s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
std::optional<double> along(const ProposedSize& p, Axis a) { return a == Axis::horizontal ? p.width : p.height; }

// Takes the insets off the sides that have an offer. An unspecified side stays unspecified, so the
// child is still asked for its ideal size there. A width of 10 with 16 of horizontal insets
// becomes 0, not -6.
ProposedSize shrink(ProposedSize p, const EdgeInsets& e) {
    if (p.width) p.width = std::max(0.0, *p.width - e.horizontal());
    if (p.height) p.height = std::max(0.0, *p.height - e.vertical());
    return p;
}

// A fixed width or height does not count here; a frame with nothing else takes the shorter path in
// measureAt.
bool flexible(const FrameSpec& f) {
    return f.minWidth || f.idealWidth || f.maxWidth || f.minHeight || f.idealHeight || f.maxHeight;
}

// What a frame offers its child on one axis. A fixed length wins over the offer; otherwise the
// offer is raised to the minimum and then cut to the maximum, so the maximum wins if the two
// conflict. With a minimum of 100 and a maximum of 300, an offer of 50 becomes 100 and an infinite
// one 300. With no offer the result is the ideal, which may itself be unspecified.
std::optional<double> childProposal(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
                                    std::optional<double> ideal, std::optional<double> mx) {
    if (fixed) return fixed;
    if (p) {
        double v = *p;
        if (mn) v = std::max(v, *mn);
        if (mx) v = std::min(v, *mx);
        return v;
    }
    return ideal;
}

// The length a frame takes on one axis once its child is measured. The child's length stands in
// for a missing bound: with a maximum of 300 alone, a child of 80 and an offer of 200, the range
// is 80 to 300 and the frame takes 200; an offer of 50 gives 80.
double resultAxis(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
                  std::optional<double> ideal, std::optional<double> mx, double child) {
    if (fixed) return *fixed;
    // Without a minimum or maximum the frame follows the child, and the ideal counts just when
    // nothing was offered.
    if (!mn && !mx) return ideal && !p ? *ideal : child;
    double lower = mn ? *mn : child;
    double upper = mx ? *mx : child;
    // std::clamp needs lower <= upper. A maximum of 50 around a child that came out at 80 gives
    // the range 80 to 80.
    if (lower > upper) upper = lower;
    double want = p ? *p : (ideal ? *ideal : child);
    // An infinite length cannot be a frame's size, so the child's length replaces it before the
    // bounds apply.
    if (std::isinf(want)) want = child;
    return std::clamp(want, lower, upper);
}

ProposedSize frameProposal(const FrameSpec& f, ProposedSize p) {
    return {childProposal(p.width, f.width, f.minWidth, f.idealWidth, f.maxWidth),
            childProposal(p.height, f.height, f.minHeight, f.idealHeight, f.maxHeight)};
}

// A toggle's label: its ideal width, but no wider than the width left beside the control.
ProposedSize toggleLabelProposal(ProposedSize p, Size control) {
    if (!p.width) return {};
    return {std::max(0.0, *p.width - LayoutEngine::labelGap - control.width), std::nullopt};
}

// Size of two items in a row. The gap is dropped when the first has no width, so an empty label
// does not push the control aside.
Size beside(Size a, double gap, Size b) {
    return {a.width + (a.width > 0 ? gap : 0) + b.width, std::max(a.height, b.height)};
}

// Tells whether the label sits next to the control and adds to its width. content and placeContent
// both ask this, which keeps the measured width and the label's place in step. A button-style
// toggle has its label inside, so it answers false.
bool hasLabelBeside(const Node& n) {
    switch (n.kind) {
    case Kind::toggle: return !n.style.labelsHidden && n.style.toggleStyle != ToggleStyle::button;
    case Kind::picker:
    case Kind::stepper: return !n.style.labelsHidden;
    default: return false;
    }
}

double spacingOf(const Node& n) { return n.desc->spacing ? *n.desc->spacing : LayoutEngine::defaultSpacing; }

// The last layoutPriority in the list wins, which is the outermost one; without any it is 0.
double priority(const Node& n) {
    double p = 0;
    for (const auto& d : n.desc->decorations)
        if (d.type == Decoration::Type::layoutPriority) p = d.value;
    return p;
}

} // namespace

// The ideal width, capped at menuPickerMaxWidth, is the most a picker takes. A finite offer can
// narrow it down to menuPickerMinWidth. The inner min keeps the lower bound from passing the upper
// one when the ideal is itself below that minimum, so a short picker is not stretched.
double LayoutEngine::menuPickerWidth(double ideal, std::optional<double> offered) {
    const double most = std::min(ideal, menuPickerMaxWidth);
    if (!offered || std::isinf(*offered)) return most;
    return std::clamp(*offered, std::min(most, menuPickerMinWidth), most);
}

// The running hash is shifted into each step, so the order of the parts matters: proposals of 100
// by 50 and 50 by 100 for one node generally hash differently.
std::size_t LayoutEngine::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>{}(k.node);
    h ^= std::hash<double>{}(k.w) + 0x9E3779B9 + (h << 6) + (h >> 2);
    h ^= std::hash<double>{}(k.h) + 0x9E3779B9 + (h << 6) + (h >> 2);
    return h;
}

// Gives the child's rectangle inside `in` without changing its size. A child larger than the space
// hangs over: 120 wide centred in 100 starts 10 to the left. Baselines are not computed here; the
// first counts as top and the last as bottom.
Rect LayoutEngine::align(Size child, Rect in, Alignment a) {
    double x = in.minX(), y = in.minY();
    switch (a.horizontal) {
    case HorizontalAlignment::leading: break;
    case HorizontalAlignment::center: x += (in.width() - child.width) / 2; break;
    case HorizontalAlignment::trailing: x += in.width() - child.width; break;
    }
    switch (a.vertical) {
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline: break;
    case VerticalAlignment::center: y += (in.height() - child.height) / 2; break;
    case VerticalAlignment::bottom:
    case VerticalAlignment::lastTextBaseline: y += in.height() - child.height; break;
    }
    return {{x, y}, child};
}

// Index of the first child whose ideal length along the axis fits the offer, with half a unit of
// tolerance. For an offer of 100 and ideals of 140, 100.4 and 60 it is 1. Without a limit the
// first child is taken, and when none fits, the last. It returns 0 for a node without children, so
// callers check for that before indexing.
std::size_t LayoutEngine::fittingChild(const Node& n, ProposedSize p) {
    const Axis a = n.desc->axis;
    const auto limit = along(p, a);
    for (std::size_t i = 0; i < n.children.size(); ++i) {
        const ProposedSize ideal =
            a == Axis::horizontal ? ProposedSize{std::nullopt, p.height} : ProposedSize{p.width, std::nullopt};
        if (!limit || along(measure(*n.children[i], ideal), a) <= *limit + 0.5) return i;
    }
    return n.children.empty() ? 0 : n.children.size() - 1;
}

Size LayoutEngine::measure(const Node& n, ProposedSize p) {
    // -1 marks an unspecified side, which keeps it apart from an offer of 0. The key holds the
    // node's address, so an entry is right just as long as that node lives and its content stays
    // the same.
    const Key key{&n, p.width ? *p.width : -1, p.height ? *p.height : -1};
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    Size s = measureAt(n, p, n.desc->decorations.size());
    s.width = std::max(0.0, s.width);
    s.height = std::max(0.0, s.height);
    // Measuring the content may have added entries for the children and rehashed the map, so this
    // inserts by key instead of reusing the iterator from the lookup.
    cache_.emplace(key, s);
    return s;
}

// Entry point for placing a subtree: `origin` is the point from which the node's own relative
// frame is counted.
void LayoutEngine::place(const Node& n, Rect r, Point origin) {
    const Point saved = origin_;
    origin_ = origin;
    placeIn(n, r);
    origin_ = saved;
}

// Reports the node's frame in absolute coordinates and relative to origin_, then makes its own
// corner the origin for what lies inside. A node at (110, 60) in a parent at (100, 40) is reported
// relative as (10, 20). The report comes before the descent, so a parent reaches the sink before
// its children.
void LayoutEngine::placeIn(const Node& n, Rect r) {
    sink_.framePlaced(n, r, {{r.minX() - origin_.x, r.minY() - origin_.y}, r.size});
    const Point saved = origin_;
    origin_ = r.origin;
    placeAt(n, r, n.desc->decorations.size());
    origin_ = saved;
}

// ---- modifiers, outermost last

Size LayoutEngine::measureAt(const Node& n, ProposedSize p, std::size_t k) {
    // k is the number of modifiers still to apply, and each call peels off the outermost one left.
    // For padding of 8 on all sides inside a frame of width 100, the frame offers 100, the padding
    // passes on 84 and adds 16 to what the content takes, and the frame answers 100 whatever came
    // back.
    if (k == 0) return content(n, p);
    const Decoration& dec = n.desc->decorations[k - 1];
    switch (dec.type) {
    case Decoration::Type::padding: {
        const Size s = measureAt(n, shrink(p, dec.insets), k - 1);
        return {s.width + dec.insets.horizontal(), s.height + dec.insets.vertical()};
    }
    case Decoration::Type::frame: {
        const FrameSpec& f = dec.frame;
        const Size child = measureAt(n, frameProposal(f, p), k - 1);
        if (!flexible(f)) return {f.width ? *f.width : child.width, f.height ? *f.height : child.height};
        return {resultAxis(p.width, f.width, f.minWidth, f.idealWidth, f.maxWidth, child.width),
                resultAxis(p.height, f.height, f.minHeight, f.idealHeight, f.maxHeight, child.height)};
    }
    case Decoration::Type::fixedSize: {
        // Dropping the offer on an axis makes everything inside answer with its ideal length
        // there, even if that is more than the space at hand.
        ProposedSize q = p;
        if (dec.horizontal) q.width.reset();
        if (dec.vertical) q.height.reset();
        return measureAt(n, q, k - 1);
    }
    // Backgrounds, overlays, offsets and the other modifiers leave the size as it is.
    default: return measureAt(n, p, k - 1);
    }
}

// n.decorations has no entries for modifiers such as padding, so a modifier's index cannot be used
// on it directly. The position is the number of backgrounds and overlays with non-empty content
// that come before decIndex.
const Node* LayoutEngine::decorationNode(const Node& n, std::size_t decIndex) const {
    std::size_t built = 0;
    for (std::size_t i = 0; i < decIndex; ++i) {
        const auto& d = n.desc->decorations[i];
        if ((d.type == Decoration::Type::background || d.type == Decoration::Type::overlay) && d.content &&
            !d.content->isEmpty())
            ++built;
    }
    return built < n.decorations.size() ? n.decorations[built].get() : nullptr;
}

void LayoutEngine::placeAt(const Node& n, Rect r, std::size_t k) {
    // Same peeling as in measureAt, with r as the rectangle that the modifiers left so far occupy
    // together. At 0 what remains is the content's own rectangle, inside all padding and frames.
    if (k == 0) {
        sink_.contentPlaced(n, r, {{r.minX() - origin_.x, r.minY() - origin_.y}, r.size});
        placeContent(n, r);
        return;
    }
    const Decoration& dec = n.desc->decorations[k - 1];
    switch (dec.type) {
    case Decoration::Type::padding:
        placeAt(
            n,
            {{r.minX() + dec.insets.leading, r.minY() + dec.insets.top},
             {std::max(0.0, r.width() - dec.insets.horizontal()), std::max(0.0, r.height() - dec.insets.vertical())}},
            k - 1);
        return;
    case Decoration::Type::frame: {
        // The proposal used while measuring is not kept, so the child is measured again with the
        // frame's final size as the offer, then aligned in it.
        const Size child = measureAt(n, frameProposal(dec.frame, {r.width(), r.height()}), k - 1);
        placeAt(n, align(child, r, dec.frame.alignment), k - 1);
        return;
    }
    case Decoration::Type::fixedSize: {
        ProposedSize q{r.width(), r.height()};
        if (dec.horizontal) q.width.reset();
        if (dec.vertical) q.height.reset();
        placeAt(n, align(measureAt(n, q, k - 1), r, Alignment::center()), k - 1);
        return;
    }
    case Decoration::Type::background:
    case Decoration::Type::overlay: {
        // The decoration is offered the rectangle at this depth: a background applied after
        // padding covers the padding, one applied before it does not. Its size has no effect on
        // the node's own.
        if (const Node* c = decorationNode(n, k - 1))
            placeIn(*c, align(measure(*c, {r.width(), r.height()}), r, dec.alignment));
        placeAt(n, r, k - 1);
        return;
    }
    case Decoration::Type::offset:
        // Moves just what is inside this modifier. The frame that placeIn reported for the node
        // stays where it was, so neighbours do not shift.
        placeAt(n, {{r.minX() + dec.offset.x, r.minY() + dec.offset.y}, r.size}, k - 1);
        return;
    default: placeAt(n, r, k - 1); return;
    }
}

// ---- content

// A lazy stack: its built rows at their ideal height for the width offered, the others at their
// measured height, else at the mean of the measured ones (of these rows while none is kept).
// Placing keeps what was measured for the next builds.
Size LayoutEngine::lazyStack(const Node& n, ProposedSize p, std::vector<Size>* sizes, std::vector<double>* heights) {
    const LazyStack& l = *n.lazy;
    std::vector<Size> result(n.children.size());
    double cross = 0, builtSum = 0;
    // children[k] is the row with index built[k]. The indexes have to ascend, because the walk
    // below moves on to the next built row only after meeting the current one.
    const std::size_t built = std::min(n.children.size(), l.built.size());
    for (std::size_t k = 0; k < built; ++k) {
        result[k] = measure(*n.children[k], {p.width, std::nullopt});
        builtSum += result[k].height;
        cross = std::max(cross, result[k].width);
    }
    const auto& measured = l.measures->heights;
    const double mean = !measured.empty() ? l.measures->sum / double(measured.size())
                        : built           ? builtSum / double(built)
                                          : l.estimate;
    // The gaps count all rows, built or not: 100 rows with a spacing of 4 add 396.
    double main = l.heights.empty() ? 0 : l.spacing * double(l.heights.size() - 1);
    if (heights) heights->resize(l.heights.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < l.heights.size(); ++i) {
        double h;
        if (k < built && l.built[k] == i) h = result[k++].height;
        else if (auto it = measured.find(l.keys[i]); it != measured.end()) h = it->second;
        else h = mean;
        if (heights) (*heights)[i] = h;
        main += h;
    }
    if (sizes) *sizes = std::move(result);
    return {cross, main};
}

void LayoutEngine::placeLazyStack(const Node& n, Rect r) {
    LazyStack& l = *n.lazy;
    std::vector<Size> sizes;
    // l.heights is both input and output here: lazyStack reads just its length, which stays the
    // same, and then overwrites the values.
    lazyStack(n, {r.width(), r.height()}, &sizes, &l.heights);
    // Keeps the stack's offset from the top of the enclosing vertical scroll view's content;
    // outside of one the old value stays.
    if (scrollTop_) l.measures->top = r.minY() - *scrollTop_;
    double y = r.minY();
    std::size_t k = 0;
    for (std::size_t i = 0; i < l.heights.size(); ++i) {
        if (k < sizes.size() && k < l.built.size() && l.built[k] == i) {
            const Size s = sizes[k];
            placeIn(*n.children[k], align(s, {{r.minX(), y}, {r.width(), s.height}},
                                          {n.desc->alignment.horizontal, VerticalAlignment::top}));
            // The positions of this pass come from l.heights, filled above, so a newly recorded
            // height does not move the rows further down.
            l.measures->record(l.keys[i], s.height);
            ++k;
        }
        // Rows that are not built still take up their height, which puts the built ones at their
        // place in the full list.
        y += l.heights[i] + l.spacing;
    }
}

Size LayoutEngine::stack(const Node& n, ProposedSize p, Axis a, std::vector<Size>* sizes) {
    if (n.lazy && a == Axis::vertical) return lazyStack(n, p, sizes, nullptr);
    const auto& kids = n.children;
    const double spacing = spacingOf(n);
    // The check for no children matters: size() - 1 is unsigned and would wrap to a huge number.
    const double gaps = kids.empty() ? 0 : spacing * double(kids.size() - 1);
    std::vector<Size> result(kids.size());
    const auto crossP = a == Axis::vertical ? p.width : p.height;
    auto propose = [&](std::optional<double> main) {
        return a == Axis::vertical ? ProposedSize{crossP, main} : ProposedSize{main, crossP};
    };
    const auto mainP = along(p, a);
    // With no finite length there is nothing to share out, so each child, spacers included, gets
    // an unspecified length.
    if (!mainP || std::isinf(*mainP)) {
        for (std::size_t i = 0; i < kids.size(); ++i) result[i] = measure(*kids[i], propose(std::nullopt));
    } else {
        // Spacers come last: they keep their minimum length and take what the others
        // leave. The others go by higher layout priority first and, within one priority,
        // the least flexible first, each offered an equal share of what is left, or its
        // ideal length when that is more and the ideals of all still to come fit: a long
        // text beside a short one keeps its one line when the row has room for both.
        std::vector<std::size_t> order, spacers;
        std::vector<double> flex(kids.size()), prio(kids.size()), ideal(kids.size());
        double reserved = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (kids[i]->kind == Kind::spacer) {
                spacers.push_back(i);
                reserved += kids[i]->desc->minLength;
                continue;
            }
            order.push_back(i);
            // Flexibility is the length at a huge offer minus the length at zero: 0 for a fixed
            // icon of 50, a million for a plain shape. Rigid children are served first, so what
            // they leave unused goes to those that can stretch.
            flex[i] = along(measure(*kids[i], propose(kHuge)), a) - along(measure(*kids[i], propose(0.0)), a);
            prio[i] = priority(*kids[i]);
            ideal[i] = along(measure(*kids[i], propose(std::nullopt)), a);
        }
        // Stable, so children equal in priority and flexibility are served in their declared
        // order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            if (prio[x] != prio[y]) return prio[x] > prio[y];
            return flex[x] < flex[y];
        });
        // Gaps and the spacers' minimum lengths are set aside before anything is shared out.
        double remaining = std::max(0.0, *mainP - gaps - reserved);
        std::size_t left = order.size();
        double idealsLeft = 0;
        for (std::size_t i : order) idealsLeft += ideal[i];
        for (std::size_t idx = 0; idx < order.size(); ++idx) {
            const std::size_t i = order[idx];
            // Children of a higher priority may take everything lower ones would need at least.
            double reserve = 0;
            // Uses the lengths at a zero offer, the least that the children of lower priority
            // still to come will take.
            for (std::size_t j = idx + 1; j < order.size(); ++j)
                if (prio[order[j]] < prio[i]) reserve += along(measure(*kids[order[j]], propose(0.0)), a);
            // With 200 left and lower children needing 60, a child of priority 1 is offered 140.
            // Without such a reserve the offer is an equal part of the rest; `left` counts this
            // child too, so it is not zero here.
            double share = prio[i] > 0 && reserve > 0 ? std::max(0.0, remaining - reserve) : remaining / double(left);
            // With 200 to share and ideals of 150 and 40, an equal share would give the first just
            // 100. As 190 fits, its offer rises to 150, and the second still has 50 for its 40.
            if (idealsLeft <= remaining + 0.5) share = std::max(share, ideal[i]);
            idealsLeft -= ideal[i];
            result[i] = measure(*kids[i], propose(share));
            // A child may take more than its share, so the rest is held at zero; one that takes
            // less leaves more for those after it.
            remaining = std::max(0.0, remaining - along(result[i], a));
            --left;
        }
        remaining += reserved;
        for (std::size_t k = 0; k < spacers.size(); ++k) {
            const std::size_t i = spacers[k];
            // Dividing by the spacers still to come spreads what one takes beyond its part. With
            // 60 left and three spacers each gets 20, but if the first has a minimum of 30, the
            // other two get 15.
            result[i] = measure(*kids[i], propose(remaining / double(spacers.size() - k)));
            remaining = std::max(0.0, remaining - along(result[i], a));
        }
    }
    // The total is what the children really took, so it can be more than was offered.
    double main = gaps, cross = 0;
    for (const auto& s : result) {
        main += along(s, a);
        cross = std::max(cross, across(s, a));
    }
    if (sizes) *sizes = std::move(result);
    return a == Axis::vertical ? Size{cross, main} : Size{main, cross};
}

// Stands for one child towards a custom layout. place works in absolute coordinates, like the
// bounds the layout receives, and sizes the child by measuring it for the given proposal. It
// refers to the engine and the node without owning them.
class LayoutEngine::Proxy final : public LayoutSubview {
  public:
    Proxy(LayoutEngine& engine, const Node& n) : engine_(engine), n_(n) {}
    Size sizeThatFits(ProposedSize p) const override { return engine_.measure(n_, p); }
    void place(Point at, ProposedSize p) const override { engine_.placeIn(n_, {at, engine_.measure(n_, p)}); }

  private:
    LayoutEngine& engine_;
    const Node& n_;
};

// Runs `use` with a custom layout node's layout and one proxy per child; nothing without a layout.
template <class Use> void LayoutEngine::withSubviews(const Node& n, Use&& use) {
    const auto* layout = n.control() ? n.control()->layout.get() : nullptr;
    if (!layout) return;
    std::vector<Proxy> proxies;
    proxies.reserve(n.children.size());
    for (const auto& c : n.children) proxies.emplace_back(*this, *c);
    // Pointers are taken once all proxies exist, since a growing vector would move them. The
    // proxies go away when this call returns, so a layout must not keep its subviews.
    std::vector<const LayoutSubview*> ptrs;
    for (const auto& px : proxies) ptrs.push_back(&px);
    use(*layout, LayoutSubviews(std::move(ptrs)));
}

Size LayoutEngine::content(const Node& n, ProposedSize p) {
    const Resolved& st = n.style;
    const Kind parentKind = n.parent ? n.parent->kind : Kind::empty;
    switch (n.kind) {
    case Kind::text: {
        std::optional<double> width = p.width;
        // An infinite width is no limit for wrapping, so the text is measured as if no width were
        // given.
        if (width && std::isinf(*width)) width.reset();
        return metrics_.textSize(n, n.displayText(), width, st.lineLimitMax);
    }
    case Kind::image:
        if (const BitmapImage* img = n.desc->bitmap.get()) {
            const Size natural = img->size();
            // An image that is not resizable ignores the offer.
            if (!n.desc->resizable) return natural;
            const auto finite = [](std::optional<double> v) { return v && !std::isinf(*v) ? v : std::nullopt; };
            const auto w = finite(p.width), h = finite(p.height);
            const auto& mode = n.desc->contentMode;
            // Without a content mode each side stretches on its own, so the proportions can
            // change.
            if (!mode) return {w.value_or(natural.width), h.value_or(natural.height)};
            if (natural.width <= 0 || natural.height <= 0) return {};
            if (!w && !h) return natural;
            // With one side offered, its scale serves for both. A 200 by 100 image offered 100 by
            // 100 has scales 0.5 and 1: fit takes the smaller and gives 100 by 50, fill the larger
            // and gives 200 by 100, which passes the offer.
            const double sx = w ? *w / natural.width : *h / natural.height;
            const double sy = h ? *h / natural.height : sx;
            const double k = *mode == ContentMode::fit ? std::min(sx, sy) : std::max(sx, sy);
            return {natural.width * k, natural.height * k};
        }
        return metrics_.controlSize(n, p);
    case Kind::label:
    case Kind::slider:
    case Kind::textField:
    case Kind::progress: return metrics_.controlSize(n, p);
    case Kind::shape:
    case Kind::canvas:
    case Kind::geometry: {
        // These have no size of their own: they fill a finite offer and fall back to 10 on a side
        // without one.
        auto w = p.width && !std::isinf(*p.width) ? *p.width : 10.0;
        auto h = p.height && !std::isinf(*p.height) ? *p.height : 10.0;
        return {w, h};
    }
    case Kind::spacer: {
        const double m = n.desc->minLength;
        auto finite = [](std::optional<double> v) { return v && !std::isinf(*v) ? *v : 0.0; };
        // The direct parent decides the direction. A spacer stretches along its stack and takes
        // nothing across it; under any other kind of parent, even one that itself sits in a stack,
        // it has no size.
        if (parentKind == Kind::hstack) return {std::max(finite(p.width), m), 0};
        if (parentKind == Kind::vstack) return {0, std::max(finite(p.height), m)};
        return {0, 0};
    }
    case Kind::divider:
        // One unit thick and as long as the finite offer across the stack, or 20 without one.
        // Outside an hstack the line runs horizontally.
        if (parentKind == Kind::hstack) return {1, p.height && !std::isinf(*p.height) ? *p.height : 20};
        return {p.width && !std::isinf(*p.width) ? *p.width : 20, 1};
    case Kind::vstack: return stack(n, p, Axis::vertical, nullptr);
    case Kind::hstack: return stack(n, p, Axis::horizontal, nullptr);
    case Kind::zstack:
    case Kind::component:
    case Kind::timeline:
    case Kind::sheet:
    case Kind::popover: {
        Size s{};
        for (const auto& c : n.children) {
            // All children get the same offer, and the largest width and height may come from
            // different ones.
            const Size cs = measure(*c, p);
            s = {std::max(s.width, cs.width), std::max(s.height, cs.height)};
        }
        return s;
    }
    case Kind::layout: {
        Size s{};
        withSubviews(
            n, [&](const Layout& layout, const LayoutSubviews& subviews) { s = layout.sizeThatFits(p, subviews); });
        return s;
    }
    case Kind::scrollView: {
        const Axis a = n.desc->axis;
        const ProposedSize inner =
            a == Axis::vertical ? ProposedSize{p.width, std::nullopt} : ProposedSize{std::nullopt, p.height};
        // The content is free along the scrolling axis, and just the first child counts. The
        // scroll view itself takes the offered size and follows its content where no finite one is
        // given.
        const Size c = n.children.empty() ? Size{} : measure(*n.children.front(), inner);
        auto pick = [](std::optional<double> v, double fallback) { return v && !std::isinf(*v) ? *v : fallback; };
        return {pick(p.width, c.width), pick(p.height, c.height)};
    }
    case Kind::viewThatFits: {
        if (n.children.empty()) return {};
        // Measuring only: a parent may measure at several proposals (its ideal size among
        // them), so the choice shown is the one for the size the view is placed in.
        return measure(*n.children[fittingChild(n, p)], p);
    }
    case Kind::button: {
        const Size l = labelSize(n, p);
        // With a custom style the label is the whole button, so no padding or minimum height is
        // added.
        if (st.buttonStyle) return l;
        switch (st.builtinButtonStyle) {
        case BuiltinButtonStyle::plain:
        case BuiltinButtonStyle::borderless:
        case BuiltinButtonStyle::link: return l;
        default: {
            const double h = st.controlSize == ControlSize::large   ? 28
                             : st.controlSize == ControlSize::small ? 19
                             : st.controlSize == ControlSize::mini  ? 16
                                                                    : 22;
            const double pad = st.controlSize == ControlSize::large     ? 12
                               : st.controlSize == ControlSize::regular ? 10
                                                                        : 7;
            // A regular button with a 40 by 16 label is 60 by 22; with a label 20 high it is 26
            // high, as the height grows once the label plus 6 passes the minimum.
            return {l.width + 2 * pad, std::max(l.height + 6, h)};
        }
        }
    }
    case Kind::link: return labelSize(n, p);
    case Kind::menu: {
        const Size l = labelSize(n, p);
        const bool bordered = st.menuStyle != MenuStyle::borderlessButton;
        // A bordered menu with its indicator and a 50 by 14 label is 84 by 22. The 16 and 18 have
        // to match the insets that placeContent takes off around the label.
        return {l.width + (st.menuIndicatorVisible ? 16 : 0) + (bordered ? 18 : 0),
                std::max(l.height + (bordered ? 6 : 0), bordered ? 22.0 : 0.0)};
    }
    case Kind::toggle: {
        if (st.toggleStyle == ToggleStyle::button) {
            const Size l = labelSize(n, p);
            return {l.width + 20, std::max(l.height + 6, 22.0)};
        }
        const Size control = metrics_.controlSize(n, p);
        // The sink gets the size of the control alone, without its label. A size answered from the
        // cache does not come through here again.
        sink_.controlMeasured(n, control);
        // A label beside the switch wraps in what the switch leaves of the width.
        return hasLabelBeside(n) ? beside(labelSize(n, toggleLabelProposal(p, control)), labelGap, control) : control;
    }
    case Kind::stepper:
    case Kind::picker: {
        const Size control = metrics_.controlSize(n, p);
        sink_.controlMeasured(n, control);
        // Unlike a toggle's, this label is measured without any offer, so it keeps its ideal width
        // however narrow the space is.
        return hasLabelBeside(n) ? beside(labelSize(n, {}), labelGap, control) : control;
    }
    case Kind::disclosure: {
        Size row = beside({12, 12}, 6,
                          labelSize(n, p.width ? ProposedSize{std::max(0.0, *p.width - disclosureIndent), std::nullopt}
                                               : ProposedSize{}));
        // The header row is at least 20 high and each child adds its height and a gap of 6: a 16
        // high label with two children of 30 gives 20 + 36 + 36 = 92. The placing code uses the
        // same 20 and 6.
        row.height = std::max(row.height, 20.0);
        for (const auto& c : n.children) {
            const Size cs = measure(*c, {p.width, std::nullopt});
            row = {std::max(row.width, cs.width), row.height + 6 + cs.height};
        }
        return row;
    }
    default: return {};
    }
}

void LayoutEngine::placeContent(const Node& n, Rect r) {
    switch (n.kind) {
    case Kind::vstack:
    case Kind::hstack: {
        if (n.lazy) return placeLazyStack(n, r);
        const Axis a = n.kind == Kind::vstack ? Axis::vertical : Axis::horizontal;
        std::vector<Size> sizes;
        // The final rectangle may differ from the proposal this stack was last measured with, so
        // the lengths are shared out again for the size it really got.
        stack(n, {r.width(), r.height()}, a, &sizes);
        const double spacing = spacingOf(n);
        double pos = a == Axis::vertical ? r.minY() : r.minX();
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            const Size s = sizes[i];
            Rect slot;
            if (a == Axis::vertical) {
                // The slot spans the stack's full width but has just the child's height, so the
                // alignment moves the child across the stack and not along it.
                slot = align(s, {{r.minX(), pos}, {r.width(), s.height}},
                             {n.desc->alignment.horizontal, VerticalAlignment::top});
                pos += s.height + spacing;
            } else {
                slot = align(s, {{pos, r.minY()}, {s.width, r.height()}},
                             {HorizontalAlignment::leading, n.desc->alignment.vertical});
                pos += s.width + spacing;
            }
            placeIn(*n.children[i], slot);
        }
        return;
    }
    case Kind::zstack:
    case Kind::component:
    case Kind::timeline:
    case Kind::sheet:
    case Kind::popover:
    case Kind::geometry: {
        const Alignment al = n.kind == Kind::zstack     ? n.desc->alignment
                             : n.kind == Kind::geometry ? Alignment::topLeading()
                                                        : Alignment::center();
        // Each child is measured against the final rectangle and may come out larger than it;
        // align then lets it hang over.
        for (const auto& c : n.children) placeIn(*c, align(measure(*c, {r.width(), r.height()}), r, al));
        // The host learns the size the view was placed at, not the ones tried while measuring.
        if (n.kind == Kind::geometry) host_.setSize(n.id, r.size);
        return;
    }
    case Kind::canvas: host_.setSize(n.id, r.size); return;
    case Kind::layout: {
        withSubviews(n, [&](const Layout& layout, const LayoutSubviews& subviews) {
            layout.placeSubviews(r, {r.width(), r.height()}, subviews);
        });
        return;
    }
    case Kind::scrollView:
        if (!n.children.empty()) {
            const Axis a = n.desc->axis;
            const ProposedSize inner =
                a == Axis::vertical ? ProposedSize{r.width(), std::nullopt} : ProposedSize{std::nullopt, r.height()};
            Size s = measure(*n.children.front(), inner);
            const double bar = metrics_.scrollIndicatorWidth();
            // A vertical scroll indicator takes room from the content. In a view 300 wide with a
            // 15 wide indicator, content that is too tall at 300 is measured again at 285, where
            // text may wrap into more lines. Overflow of up to half a unit does not count.
            if (a == Axis::vertical && bar > 0 && s.height > r.height() + 0.5)
                s = measure(*n.children.front(), {std::max(0.0, r.width() - bar), std::nullopt});
            // The content is at least as large as the visible area across the scrolling axis.
            if (a == Axis::vertical)
                s.width = std::max(s.width, s.height > r.height() + 0.5 ? r.width() - bar : r.width());
            else s.height = std::max(s.height, r.height());
            sink_.scrollContentSized(n, s);
            // The content's own space: its frame counts from its own top-left corner.
            const Point saved = origin_;
            const std::optional<double> savedTop = scrollTop_;
            origin_ = r.origin;
            // Lazy stacks inside measure their offset from this. A horizontal scroll view clears
            // it, so that a stack within does not relate itself to a vertical one further out.
            scrollTop_ = a == Axis::vertical ? std::optional<double>(r.minY()) : std::nullopt;
            placeIn(*n.children.front(), {r.origin, s});
            origin_ = saved;
            scrollTop_ = savedTop;
        }
        return;
    case Kind::viewThatFits:
        if (!n.children.empty()) {
            const std::size_t pickIndex = fittingChild(n, {r.width(), r.height()});
            // The host is told just when the choice differs from the node's current one, so
            // placing again with the same outcome reports nothing.
            if (int(pickIndex) != n.chosen) host_.setChoice(n.id, int(pickIndex));
            const auto& c = *n.children[pickIndex];
            placeIn(c, align(measure(c, {r.width(), r.height()}), r, Alignment::center()));
        }
        return;
    case Kind::disclosure: {
        double y = r.minY();
        if (n.label) {
            // The same offer as in content, so the label wraps as it did when the row's height was
            // measured. It is then centred in a row of at least 20.
            const Size l = measure(*n.label, {std::max(0.0, r.width() - disclosureIndent), std::nullopt});
            const double rowH = std::max(l.height, 20.0);
            placeIn(*n.label, {{r.minX() + disclosureIndent, y + (rowH - l.height) / 2}, l});
            y += rowH + 6;
        } else {
            // Without a label the header still takes its minimum height of 20 and the gap of 6.
            y += 26;
        }
        for (const auto& c : n.children) {
            const Size s = measure(*c, {r.width(), std::nullopt});
            placeIn(*c, {{r.minX(), y}, s});
            y += s.height + 6;
        }
        return;
    }
    case Kind::toggle:
    case Kind::picker:
    case Kind::stepper:
        if (n.label && hasLabelBeside(n)) {
            const Size l =
                n.kind == Kind::toggle
                    ? measure(*n.label, toggleLabelProposal({r.width(), r.height()},
                                                            metrics_.controlSize(n, {r.width(), r.height()})))
                    : measure(*n.label, {});
            // The slot is exactly as wide as the label, so the label starts at the left edge.
            placeIn(*n.label, align(l, {r.origin, {l.width, r.height()}}, Alignment::leading()));
        } else if (n.label && n.kind == Kind::toggle && n.style.toggleStyle == ToggleStyle::button) {
            placeIn(*n.label, align(measure(*n.label, {r.width(), r.height()}), r, Alignment::center()));
        }
        return;
    case Kind::menu:
        if (n.label) {
            const bool bordered = n.style.menuStyle != MenuStyle::borderlessButton;
            const double indicator = n.style.menuIndicatorVisible ? 16 : 0;
            // Undoes the extra width from content: 84 less 16 for the indicator and 18 for the
            // border leaves the 50 of the label, starting 9 in from the left.
            const Rect inner{{r.minX() + (bordered ? 9 : 0), r.minY()},
                             {std::max(0.0, r.width() - indicator - (bordered ? 18 : 0)), r.height()}};
            placeIn(*n.label, align(measure(*n.label, {inner.width(), inner.height()}), inner, Alignment::leading()));
        }
        return;
    default:
        // Buttons and links end up here. The label is centred in the whole rectangle, which leaves
        // a button's padding evenly on both sides.
        if (n.label) placeIn(*n.label, align(measure(*n.label, {r.width(), r.height()}), r, Alignment::center()));
        return;
    }
}

} // namespace viewkit
