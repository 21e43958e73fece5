/*
 * Lays out a node tree with sizes worked out by arithmetic from font sizes and fixed control
 * dimensions, so no real text measurement is needed. layoutTree gives the layout engine two
 * helpers: EstimatedMetrics supplies the sizes of leaves, and NodeSink stores the resulting frames
 * on the nodes. Measuring comes first, because its result sets the rectangle used for placing.
 * estimateText is the common basis for text, labels, captions and picker options.
 */
#include "ViewKit/HeadlessLayout.h"

#include <algorithm>
#include <cmath>

#include "ViewKit/LayoutEngine.h"

namespace viewkit {

namespace {

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

double lineHeight(const Font& f) { return std::round(f.size * 1.25); }

// Leaves measured from estimated text metrics and fixed control sizes.
class EstimatedMetrics final : public LayoutMetrics {
  public:
    // Starts from the unwrapped size and wraps by dividing widths, without looking at word
    // boundaries. "Hello" at 13 points regular is 36 wide; offered 20, it needs ceil(36 / 20) = 2
    // lines and becomes 20 by 32. A zero or missing width means no wrapping, and so does an
    // infinite one.
    Size textSize(const Node& n, const std::string& t, std::optional<double> width,
                  std::optional<int> maxLines) override {
        const Size one = estimateText(t, n.style.font, n.style.tracking);
        double lines = 1 + static_cast<double>(std::count(t.begin(), t.end(), '\n'));
        double w = one.width;
        if (width && one.width > *width && *width > 0) {
            lines = std::max(lines, std::ceil(one.width / *width));
            w = *width;
        }
        if (maxLines) lines = std::min(lines, static_cast<double>(*maxLines));
        // Applied after the maximum, so the reserved minimum wins if the two conflict. A single 13
        // point line with a minimum of 3 takes 48 points of height.
        if (n.style.lineLimitMin) lines = std::max(lines, static_cast<double>(*n.style.lineLimitMin));
        return {w, lines * lineHeight(n.style.font)};
    }

    Size controlSize(const Node& n, ProposedSize p) override {
        const Resolved& st = n.style;
        // Treats an infinite offer like a missing one, so controls that fill their width fall back
        // to a default instead of becoming infinitely wide.
        const auto finite = [](std::optional<double> v) { return v && !std::isinf(*v) ? v : std::nullopt; };
        switch (n.kind) {
        case Kind::image: {
            const double s = std::round(st.font.size * 1.2);
            return {s, s};
        }
        case Kind::label: {
            const double s = std::round(st.font.size * 1.2);
            return beside({s, s}, 6, estimateText(n.desc->string, st.font, st.tracking));
        }
        // An offer of 200 is taken whole, 20 is raised to 40, and no finite offer gives 120.
        case Kind::slider: return {finite(p.width) ? std::max(*p.width, 40.0) : 120, 20};
        case Kind::textField: {
            const double lines = std::max(1.0, static_cast<double>(st.lineLimitMin.value_or(1)));
            // At 13 points one line is 16 high, so the field is 22; a minimum of three lines makes
            // it 54.
            return {finite(p.width) ? std::max(*p.width, 40.0) : 120, lines * lineHeight(st.font) + 6};
        }
        case Kind::progress: {
            Size s;
            // A known progress value gives a bar that takes the offered width; without one the
            // size is a square chosen by control size.
            if (n.control() && n.control()->progressValue) s = {finite(p.width) ? *p.width : 120, 6};
            else {
                const double d = st.controlSize == ControlSize::mini    ? 10
                                 : st.controlSize == ControlSize::small ? 16
                                                                        : 32;
                s = {d, d};
            }
            if (!n.desc->string.empty()) s = beside(s, 6, estimateText(n.desc->string, st.font));
            return s;
        }
        case Kind::toggle: return st.toggleStyle == ToggleStyle::checkbox ? Size{14, 14} : Size{32, 18};
        case Kind::stepper: return {13, 22};
        case Kind::picker: {
            Size control{};
            if (!n.control()) return control;
            for (const auto& o : n.control()->options) {
                const double w = estimateText(o.title, st.font).width;
                // Segments lie side by side, so their widths add up; other styles are sized by the
                // widest option. Options 30 and 50 wide give 120 when segmented and 78 otherwise.
                if (st.pickerStyle == PickerStyle::segmented) control.width += w + 20;
                else control.width = std::max(control.width, w + 28);
            }
            control.height = 22;
            if (st.pickerStyle == PickerStyle::automatic || st.pickerStyle == PickerStyle::menu)
                control.width = LayoutEngine::menuPickerWidth(control.width, finite(p.width));
            return control;
        }
        default: return {};
        }
    }

  private:
    // Puts b to the right of a. The gap is dropped when a has no width, so an empty leading part
    // leaves no indent.
    static Size beside(Size a, double gap, Size b) {
        return {a.width + (a.width > 0 ? gap : 0) + b.width, std::max(a.height, b.height)};
    }
};

// Writes absolute frames onto the nodes, where the test host's queries read them.
class NodeSink final : public LayoutSink {
  public:
    // The nodes arrive as const, so the fields written here must be mutable members of Node.
    void framePlaced(const Node& n, Rect absolute, Rect) override {
        n.frame = absolute;
        n.laidOut = true;
    }
    void contentPlaced(const Node& n, Rect absolute, Rect) override { n.contentFrame = absolute; }
};

} // namespace

// Returns the width of the widest line but the height of just one line; textSize multiplies by the
// line count itself. Tracking is added once per code point, and the width is rounded up: 5
// characters at 13 points regular give 35.75, hence 36.
Size estimateText(const std::string& text, const Font& font, double tracking) {
    double widest = 0;
    std::size_t start = 0;
    double factor = 0.55;
    // Tested before weight, so bold monospaced text keeps 0.6. The weight test depends on
    // FontWeight being declared from lightest to heaviest.
    if (font.design == FontDesign::monospaced) factor = 0.6;
    else if (font.weight >= FontWeight::semibold) factor = 0.58;
    // Using <= lets empty text, or text ending in a newline, pass through once more with an empty
    // line; the break below ends the loop.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const double n = static_cast<double>(codePoints(line));
        widest = std::max(widest, n * font.size * factor + n * tracking);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {std::ceil(widest), lineHeight(font)};
}

void layoutTree(Host& host, const Node& root, Size window) {
    EstimatedMetrics metrics;
    NodeSink sink;
    LayoutEngine engine(host, metrics, sink);
    const Size s = engine.measure(root, {window.width, window.height});
    // Width is capped at the window but height is not: content measured at 500 by 700 in a 400 by
    // 300 window is placed at 400 by 700.
    engine.place(root, {{0, 0}, {std::min(s.width, window.width), s.height}});
}

} // namespace viewkit
