#include "ViewKit/HeadlessLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "ViewKit/Layout.h"

namespace viewkit {

namespace {

constexpr double kHuge = 1e6;  // stands for an unbounded proposal when probing flexibility
constexpr double kDefaultSpacing = 8;

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

double lineHeight(const Font& f) { return std::round(f.size * 1.25); }

struct CacheKey {
    const Node* node;
    double w, h;
    bool operator==(const CacheKey&) const = default;
};
struct CacheHash {
    std::size_t operator()(const CacheKey& k) const {
        auto h = std::hash<const void*>{}(k.node);
        h ^= std::hash<double>{}(k.w) + 0x9E3779B9 + (h << 6) + (h >> 2);
        h ^= std::hash<double>{}(k.h) + 0x9E3779B9 + (h << 6) + (h >> 2);
        return h;
    }
};

double axis(const Size& s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
std::optional<double> axis(const ProposedSize& p, Axis a) { return a == Axis::horizontal ? p.width : p.height; }

class LayoutPass {
  public:
    explicit LayoutPass(Host& host) : host_(host) {}

    Size measure(const Node& n, ProposedSize p) {
        const CacheKey key{&n, p.width ? *p.width : -1, p.height ? *p.height : -1};
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        const Size s = measureAt(n, p, n.desc->decorations.size());
        cache_.emplace(key, s);
        return s;
    }

    void place(const Node& n, Rect r) {
        n.frame = r;
        n.laidOut = true;
        placeAt(n, r, n.desc->decorations.size());
    }

  private:
    // ---- decorations, outermost last

    static ProposedSize shrink(ProposedSize p, const EdgeInsets& e) {
        if (p.width) p.width = std::max(0.0, *p.width - e.horizontal());
        if (p.height) p.height = std::max(0.0, *p.height - e.vertical());
        return p;
    }

    static bool flexible(const FrameSpec& f) {
        return f.minWidth || f.idealWidth || f.maxWidth || f.minHeight || f.idealHeight || f.maxHeight;
    }

    static std::optional<double> childProposal(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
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

    static double resultAxis(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
                             std::optional<double> ideal, std::optional<double> mx, double child) {
        if (fixed) return *fixed;
        if (!mn && !mx) return ideal && !p ? *ideal : child;
        double lower = mn ? *mn : child;
        double upper = mx ? *mx : child;
        if (lower > upper) upper = lower;
        const double want = p ? *p : (ideal ? *ideal : child);
        return std::clamp(want, lower, upper);
    }

    ProposedSize frameProposal(const FrameSpec& f, ProposedSize p) {
        return {childProposal(p.width, f.width, f.minWidth, f.idealWidth, f.maxWidth),
                childProposal(p.height, f.height, f.minHeight, f.idealHeight, f.maxHeight)};
    }

    Size measureAt(const Node& n, ProposedSize p, std::size_t k) {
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
            ProposedSize q = p;
            if (dec.horizontal) q.width.reset();
            if (dec.vertical) q.height.reset();
            return measureAt(n, q, k - 1);
        }
        default: return measureAt(n, p, k - 1);
        }
    }

    static Rect align(Size child, Rect in, Alignment a) {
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

    const Node* decorationNode(const Node& n, std::size_t decIndex) {
        std::size_t built = 0;
        for (std::size_t i = 0; i < decIndex; ++i) {
            const auto& d = n.desc->decorations[i];
            if ((d.type == Decoration::Type::background || d.type == Decoration::Type::overlay) && d.content && !d.content->isEmpty()) ++built;
        }
        return built < n.decorations.size() ? n.decorations[built].get() : nullptr;
    }

    void placeAt(const Node& n, Rect r, std::size_t k) {
        if (k == 0) {
            n.contentFrame = r;
            placeContent(n, r);
            return;
        }
        const Decoration& dec = n.desc->decorations[k - 1];
        switch (dec.type) {
        case Decoration::Type::padding:
            placeAt(n, {{r.minX() + dec.insets.leading, r.minY() + dec.insets.top},
                        {std::max(0.0, r.width() - dec.insets.horizontal()), std::max(0.0, r.height() - dec.insets.vertical())}},
                    k - 1);
            return;
        case Decoration::Type::frame: {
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
            if (const Node* c = decorationNode(n, k - 1)) {
                const Size s = measure(*c, {r.width(), r.height()});
                place(*c, align(s, r, dec.alignment));
            }
            placeAt(n, r, k - 1);
            return;
        }
        case Decoration::Type::offset:
            placeAt(n, {{r.minX() + dec.offset.x, r.minY() + dec.offset.y}, r.size}, k - 1);
            return;
        default: placeAt(n, r, k - 1); return;
        }
    }

    // ---- content

    Size labelSize(const Node& n, ProposedSize p) { return n.label ? measure(*n.label, p) : Size{}; }

    static Size beside(Size a, double gap, Size b) { return {a.width + (a.width > 0 ? gap : 0) + b.width, std::max(a.height, b.height)}; }

    Size textSize(const Node& n, ProposedSize p) {
        const std::string t = n.displayText();
        const Size one = estimateText(t, n.style.font, n.style.tracking);
        const double lh = lineHeight(n.style.font);
        double lines = 1 + static_cast<double>(std::count(t.begin(), t.end(), '\n'));
        double width = one.width;
        if (p.width && one.width > *p.width && *p.width > 0) {
            lines = std::max(lines, std::ceil(one.width / *p.width));
            width = *p.width;
        }
        if (n.style.lineLimitMax) lines = std::min(lines, static_cast<double>(*n.style.lineLimitMax));
        if (n.style.lineLimitMin) lines = std::max(lines, static_cast<double>(*n.style.lineLimitMin));
        return {width, lines * lh};
    }

    Size stack(const Node& n, ProposedSize p, Axis a, std::vector<Size>* sizes) {
        const auto& kids = n.children;
        const double spacing = n.desc->spacing ? *n.desc->spacing : kDefaultSpacing;
        const double gaps = kids.empty() ? 0 : spacing * static_cast<double>(kids.size() - 1);
        std::vector<Size> out(kids.size());
        const auto cross = a == Axis::vertical ? p.width : p.height;
        auto propose = [&](std::optional<double> main) {
            return a == Axis::vertical ? ProposedSize{cross, main} : ProposedSize{main, cross};
        };
        const auto mainP = axis(p, a);
        if (!mainP) {
            for (std::size_t i = 0; i < kids.size(); ++i) out[i] = measure(*kids[i], propose(std::nullopt));
        } else {
            std::vector<std::size_t> order(kids.size());
            std::iota(order.begin(), order.end(), 0);
            std::vector<double> flex(kids.size());
            for (std::size_t i = 0; i < kids.size(); ++i)
                flex[i] = axis(measure(*kids[i], propose(kHuge)), a) - axis(measure(*kids[i], propose(0.0)), a);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return flex[x] < flex[y]; });
            double remaining = std::max(0.0, *mainP - gaps);
            std::size_t left = kids.size();
            for (std::size_t i : order) {
                const double share = remaining / static_cast<double>(left);
                out[i] = measure(*kids[i], propose(share));
                remaining = std::max(0.0, remaining - axis(out[i], a));
                --left;
            }
        }
        double main = gaps, across = 0;
        for (const auto& s : out) {
            main += axis(s, a);
            across = std::max(across, a == Axis::vertical ? s.width : s.height);
        }
        if (sizes) *sizes = std::move(out);
        return a == Axis::vertical ? Size{across, main} : Size{main, across};
    }

    class Proxy final : public LayoutSubview {
      public:
        Proxy(LayoutPass& pass, const Node& n) : pass_(pass), n_(n) {}
        Size sizeThatFits(ProposedSize p) const override { return pass_.measure(n_, p); }
        void place(Point origin, ProposedSize p) const override { pass_.place(n_, {origin, pass_.measure(n_, p)}); }

      private:
        LayoutPass& pass_;
        const Node& n_;
    };

    Size content(const Node& n, ProposedSize p) {
        const Resolved& st = n.style;
        const Kind parentKind = n.parent ? n.parent->kind : Kind::empty;
        switch (n.kind) {
        case Kind::text: return textSize(n, p);
        case Kind::image: {
            const double s = std::round(st.font.size * 1.2);
            return {s, s};
        }
        case Kind::label: {
            const double s = std::round(st.font.size * 1.2);
            return beside({s, s}, 6, estimateText(n.desc->string, st.font, st.tracking));
        }
        case Kind::shape:
        case Kind::canvas:
        case Kind::geometry: return {p.width ? *p.width : 10, p.height ? *p.height : 10};
        case Kind::spacer: {
            const double m = n.desc->minLength;
            if (parentKind == Kind::hstack) return {p.width ? std::max(*p.width, m) : m, 0};
            if (parentKind == Kind::vstack) return {0, p.height ? std::max(*p.height, m) : m};
            return {0, 0};
        }
        case Kind::divider:
            if (parentKind == Kind::hstack) return {1, p.height ? *p.height : 20};
            return {p.width ? *p.width : 20, 1};
        case Kind::vstack: return stack(n, p, Axis::vertical, nullptr);
        case Kind::hstack: return stack(n, p, Axis::horizontal, nullptr);
        case Kind::zstack:
        case Kind::component:
        case Kind::timeline:
        case Kind::sheet:
        case Kind::popover: {
            Size s{};
            for (const auto& c : n.children) {
                const Size cs = measure(*c, p);
                s = {std::max(s.width, cs.width), std::max(s.height, cs.height)};
            }
            return s;
        }
        case Kind::layout: {
            std::vector<Proxy> proxies;
            proxies.reserve(n.children.size());
            std::vector<const LayoutSubview*> ptrs;
            for (const auto& c : n.children) proxies.emplace_back(*this, *c);
            for (const auto& px : proxies) ptrs.push_back(&px);
            const auto* layout = n.control() ? n.control()->layout.get() : nullptr;
            return layout ? layout->sizeThatFits(p, LayoutSubviews(ptrs)) : Size{};
        }
        case Kind::scrollView: {
            const Axis a = n.desc->axis;
            const ProposedSize inner = a == Axis::vertical ? ProposedSize{p.width, std::nullopt} : ProposedSize{std::nullopt, p.height};
            const Size c = n.children.empty() ? Size{} : measure(*n.children.front(), inner);
            return a == Axis::vertical ? Size{p.width ? *p.width : c.width, p.height ? *p.height : c.height}
                                       : Size{p.width ? *p.width : c.width, p.height ? *p.height : c.height};
        }
        case Kind::viewThatFits: {
            if (n.children.empty()) return {};
            const Axis a = n.desc->axis;
            const auto limit = axis(p, a);
            std::size_t pick = n.children.size() - 1;
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                const ProposedSize ideal = a == Axis::horizontal ? ProposedSize{std::nullopt, p.height} : ProposedSize{p.width, std::nullopt};
                if (!limit || axis(measure(*n.children[i], ideal), a) <= *limit + 0.5) {
                    pick = i;
                    break;
                }
            }
            if (static_cast<int>(pick) != n.chosen) host_.setChoice(n.id, static_cast<int>(pick));
            return measure(*n.children[pick], p);
        }
        case Kind::button: {
            const Size l = labelSize(n, p);
            if (st.buttonStyle) return l;
            switch (st.builtinButtonStyle) {
            case BuiltinButtonStyle::plain:
            case BuiltinButtonStyle::borderless:
            case BuiltinButtonStyle::link: return l;
            default: return {l.width + 16, std::max(l.height + 6, 22.0)};
            }
        }
        case Kind::link: return labelSize(n, p);
        case Kind::menu: {
            const Size l = labelSize(n, p);
            return {l.width + (st.menuIndicatorVisible ? 20 : 0) + (st.menuStyle == MenuStyle::borderlessButton ? 0 : 16), std::max(l.height, 22.0)};
        }
        case Kind::toggle: {
            const Size control = st.toggleStyle == ToggleStyle::checkbox ? Size{14, 14} : Size{32, 18};
            return st.labelsHidden ? control : beside(labelSize(n, {}), 8, control);
        }
        case Kind::slider: return {p.width ? std::max(*p.width, 40.0) : 120, 20};
        case Kind::stepper: return st.labelsHidden ? Size{13, 22} : beside(labelSize(n, {}), 8, {13, 22});
        case Kind::picker: {
            Size control{};
            if (n.control()) {
                if (st.pickerStyle == PickerStyle::segmented) {
                    for (const auto& o : n.control()->options) control.width += estimateText(o.title, st.font).width + 20;
                    control.height = 22;
                } else {
                    for (const auto& o : n.control()->options) control.width = std::max(control.width, estimateText(o.title, st.font).width + 28);
                    control.height = 22;
                }
            }
            return st.labelsHidden ? control : beside(labelSize(n, {}), 8, control);
        }
        case Kind::textField: {
            const double lines = std::max(1.0, static_cast<double>(st.lineLimitMin.value_or(1)));
            return {p.width ? std::max(*p.width, 40.0) : 120, lines * lineHeight(st.font) + 6};
        }
        case Kind::progress: {
            Size s;
            if (n.control() && n.control()->progressValue) s = {p.width ? *p.width : 120, 6};
            else {
                const double d = st.controlSize == ControlSize::mini ? 10 : st.controlSize == ControlSize::small ? 16 : 32;
                s = {d, d};
            }
            if (!n.desc->string.empty()) s = beside(s, 6, estimateText(n.desc->string, st.font));
            return s;
        }
        case Kind::disclosure: {
            Size row = beside({12, 12}, 6, labelSize(n, p));
            for (const auto& c : n.children) {
                const Size cs = measure(*c, p);
                row = {std::max(row.width, cs.width), row.height + 6 + cs.height};
            }
            return row;
        }
        default: return {};
        }
    }

    void placeContent(const Node& n, Rect r) {
        switch (n.kind) {
        case Kind::vstack:
        case Kind::hstack: {
            const Axis a = n.kind == Kind::vstack ? Axis::vertical : Axis::horizontal;
            std::vector<Size> sizes;
            stack(n, {r.width(), r.height()}, a, &sizes);
            const double spacing = n.desc->spacing ? *n.desc->spacing : kDefaultSpacing;
            double pos = a == Axis::vertical ? r.minY() : r.minX();
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                const Size s = sizes[i];
                Rect slot;
                if (a == Axis::vertical) {
                    slot = align(s, {{r.minX(), pos}, {r.width(), s.height}}, {n.desc->alignment.horizontal, VerticalAlignment::top});
                    pos += s.height + spacing;
                } else {
                    slot = align(s, {{pos, r.minY()}, {s.width, r.height()}}, {HorizontalAlignment::leading, n.desc->alignment.vertical});
                    pos += s.width + spacing;
                }
                place(*n.children[i], slot);
            }
            return;
        }
        case Kind::zstack:
        case Kind::component:
        case Kind::timeline:
        case Kind::sheet:
        case Kind::popover:
        case Kind::geometry:
            for (const auto& c : n.children) place(*c, align(measure(*c, {r.width(), r.height()}), r, n.kind == Kind::zstack ? n.desc->alignment : Alignment::topLeading()));
            if (n.kind == Kind::geometry) host_.setSize(n.id, r.size);
            return;
        case Kind::layout: {
            std::vector<Proxy> proxies;
            proxies.reserve(n.children.size());
            std::vector<const LayoutSubview*> ptrs;
            for (const auto& c : n.children) proxies.emplace_back(*this, *c);
            for (const auto& px : proxies) ptrs.push_back(&px);
            if (const auto* layout = n.control() ? n.control()->layout.get() : nullptr)
                layout->placeSubviews(r, {r.width(), r.height()}, LayoutSubviews(ptrs));
            return;
        }
        case Kind::scrollView:
            if (!n.children.empty()) {
                const Axis a = n.desc->axis;
                const ProposedSize inner = a == Axis::vertical ? ProposedSize{r.width(), std::nullopt} : ProposedSize{std::nullopt, r.height()};
                place(*n.children.front(), {r.origin, measure(*n.children.front(), inner)});
            }
            return;
        case Kind::viewThatFits:
            if (!n.children.empty()) {
                const auto& c = *n.children[static_cast<std::size_t>(n.chosen)];
                place(c, align(measure(c, {r.width(), r.height()}), r, Alignment::center()));
            }
            return;
        case Kind::disclosure: {
            double y = r.minY();
            if (n.label) {
                const Size l = measure(*n.label, {r.width(), std::nullopt});
                place(*n.label, {{r.minX() + 18, y}, l});
                y += std::max(l.height, 12.0) + 6;
            }
            for (const auto& c : n.children) {
                const Size s = measure(*c, {r.width(), std::nullopt});
                place(*c, {{r.minX(), y}, s});
                y += s.height + 6;
            }
            return;
        }
        default:
            if (n.label) place(*n.label, align(measure(*n.label, {r.width(), r.height()}), r, Alignment::center()));
            return;
        }
    }

    Host& host_;
    std::unordered_map<CacheKey, Size, CacheHash> cache_;
};

}  // namespace

Size estimateText(const std::string& text, const Font& font, double tracking) {
    double widest = 0;
    std::size_t start = 0;
    double factor = 0.55;
    if (font.design == FontDesign::monospaced) factor = 0.6;
    else if (font.weight >= FontWeight::semibold) factor = 0.58;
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
    LayoutPass pass(host);
    const Size s = pass.measure(root, {window.width, window.height});
    pass.place(root, {{0, 0}, {std::min(s.width, window.width), s.height}});
}

}  // namespace viewkit
