#include "ViewKitQt/QtHost.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ViewKit/View.h"
#include "ViewKitQt/KeyMapping.h"
#include "ViewKitQt/QtLayout.h"
#include "ViewKitQt/QtPainter.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/Symbols.h"

namespace viewkitqt {

using namespace viewkit;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QRectF qr(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
QRect snapped(const Rect& r) {
    const int x0 = int(std::lround(r.minX())), y0 = int(std::lround(r.minY()));
    const int x1 = int(std::lround(r.maxX())), y1 = int(std::lround(r.maxY()));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

double symbolWeight(FontWeight w) {
    switch (w) {
    case FontWeight::ultraLight:
    case FontWeight::thin: return 0.6;
    case FontWeight::light: return 0.8;
    case FontWeight::regular: return 1.0;
    case FontWeight::medium: return 1.15;
    case FontWeight::semibold: return 1.3;
    case FontWeight::bold: return 1.5;
    case FontWeight::heavy:
    case FontWeight::black: return 1.7;
    }
    return 1.0;
}

double symbolSide(const Font& f) { return std::ceil(f.size * 1.2); }

Qt::Alignment textAlignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::leading: return Qt::AlignLeft;
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::trailing: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

Qt::TextElideMode elideMode(TruncationMode m) {
    switch (m) {
    case TruncationMode::tail: return Qt::ElideRight;
    case TruncationMode::head: return Qt::ElideLeft;
    case TruncationMode::middle: return Qt::ElideMiddle;
    }
    return Qt::ElideRight;
}

// What a parent hands its children while the widgets are brought in line.
struct Context {
    double opacity = 1;
    std::optional<Fill> defaultForeground;  // inside prominent buttons, links, ...
};

// The opacity a node's modifiers from `from` on give, as shown now (animations included).
double opacityProduct(const Host& host, const Node& n, std::size_t from) {
    double o = 1;
    const auto& decs = n.desc->decorations;
    for (std::size_t i = from; i < decs.size(); ++i)
        if (decs[i].type == Decoration::Type::opacity) o *= host.presentedValue(n, i);
    return o;
}

double scaleProduct(const Host& host, const Node& n) {
    double s = 1;
    const auto& decs = n.desc->decorations;
    for (std::size_t i = 0; i < decs.size(); ++i)
        if (decs[i].type == Decoration::Type::scale) s *= host.presentedValue(n, i);
    return s;
}

bool isBuiltinBezel(const Resolved& s) {
    if (s.buttonStyle) return false;
    switch (s.builtinButtonStyle) {
    case BuiltinButtonStyle::plain:
    case BuiltinButtonStyle::borderless:
    case BuiltinButtonStyle::link: return false;
    default: return true;
    }
}

}  // namespace

// ---- node widgets

class NodeWidget : public QWidget {
  public:
    NodeWidget(QtHost::Impl& impl, Kind kind) : impl_(impl), kind_(kind) {
        setAttribute(Qt::WA_NoSystemBackground, true);
        setAutoFillBackground(false);
    }

    Kind kind() const { return kind_; }
    NodeId id() const { return id_; }
    const Node* node() const { return node_; }
    const Context& context() const { return ctx_; }

    // Takes the node's look and values; repaints when they changed.
    void refresh(const Node& n, const Context& ctx) {
        const bool fresh = node_ == nullptr;
        id_ = n.id;
        node_ = &n;
        ctx_ = ctx;
        opacity_ = ctx.opacity * opacityProduct(hostRef(), n, 0);
        scale_ = scaleProduct(hostRef(), n);
        setEnabled(n.style.enabled);
        const Semantics* sem = n.semantics();
        setAccessibleName(sem && sem->label ? qs(*sem->label) : QString());
        setToolTip(sem && sem->help ? qs(*sem->help) : QString());
        const Hooks* h = n.hooks();
        setMouseTracking(h && h->hover);
        setAttribute(Qt::WA_Hover, h && h->hover);
        takeNode(n, fresh);
        update();
    }
    void clearNode() { node_ = nullptr; }

    // Where the widgets of the node's children go.
    virtual QWidget* childParent() { return this; }
    // The Qt widget that takes the keyboard focus when the view has it.
    virtual QWidget* focusTarget() { return this; }
    bool hasViewFocus() const;
    void focusFocusableAround();
    void repaintLook() { update(); }
    // The content area (inside padding and frames) and the drawn control, after a layout pass.
    void setLayoutRects(Rect content, std::optional<Size> control) {
        if (laidOut_ && content == content_ && control == control_) return;  // nothing to redraw
        laidOut_ = true;
        content_ = content;
        control_ = control;
        placeInner();
        update();
    }
    // Follows the node of a rebuilt tree that shows the same (nothing to redraw).
    void rebind(const Node& n) { node_ = &n; }
    bool animating = false;
    Rect contentRect() const { return content_; }
    double opacity() const { return opacity_; }

  protected:
    virtual void takeNode(const Node&, bool /*fresh*/) {}
    virtual void placeInner() {}
    virtual void paint(QPainter&) {}
    virtual bool paints() const { return false; }

    QRectF contentF() const { return qr(content_); }
    ColorScheme scheme() const { return node_ ? node_->style.colorScheme : ColorScheme::light; }
    Fill foregroundFill() const {
        if (node_ && node_->style.foreground) return *node_->style.foreground;
        if (ctx_.defaultForeground) return *ctx_.defaultForeground;
        return Color::primary();
    }
    QColor foreground() const { return toQColor(foregroundFill().representative(), scheme()); }
    void perform(const std::function<void()>& action);
    // Sets the node's bound flag to the opposite of `shown`, the state the widget shows.
    void flipBoundFlag(bool shown) {
        const auto* c = node_ ? node_->control() : nullptr;
        if (!c) return;
        auto binding = c->boolValue;
        // From the bound value when there is one: a second click may come before the rebuild.
        perform([binding, shown] { binding.set(binding ? !binding.get() : !shown); });
    }

    // The node's own drawing happens on a layer above its background views (which are child
    // widgets too) and below its children and overlays.
    class PaintLayer final : public QWidget {
      public:
        explicit PaintLayer(NodeWidget* owner) : QWidget(owner), owner_(owner) {
            setAttribute(Qt::WA_TransparentForMouseEvents, true);
            setAttribute(Qt::WA_NoSystemBackground, true);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            if (!owner_->node_) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.setOpacity(owner_->opacity_);
            if (owner_->scale_ != 1) {
                // Scaled about the centre of the content.
                const QPointF c = owner_->contentF().center();
                p.translate(c);
                p.scale(owner_->scale_, owner_->scale_);
                p.translate(-c);
            }
            owner_->paint(p);
        }

      private:
        NodeWidget* owner_;
    };

  public:
    // Widgets of the node itself (its drawing layer, Qt controls), in painting order.
    std::vector<QWidget*> innerWidgets() {
        std::vector<QWidget*> out;
        if (paints()) {
            if (!layer_) {
                layer_ = new PaintLayer(this);
                layer_->setGeometry(rect());
                layer_->show();
            }
            out.push_back(layer_);
        }
        const std::size_t first = out.size();
        addControls(out);
        // Qt's own controls never take the focus by themselves (a window that opens does not
        // put it in the first field): Tab is the key rules', a click still focuses.
        for (std::size_t i = first; i < out.size(); ++i)
            if (out[i]->focusPolicy() & Qt::TabFocus) out[i]->setFocusPolicy(Qt::ClickFocus);
        return out;
    }

  protected:
    virtual void addControls(std::vector<QWidget*>&) {}
    void resizeEvent(QResizeEvent* e) override {
        if (layer_) layer_->setGeometry(rect());
        QWidget::resizeEvent(e);
    }
    void update() {
        QWidget::update();
        if (layer_) layer_->update();
    }
    PaintLayer* layer_ = nullptr;

    // Taps, drags and hovering from the node's hooks.
    void mousePressEvent(QMouseEvent* e) override {
        const Hooks* h = node_ ? node_->hooks() : nullptr;
        // A click in a focusable view (or a view inside it) gives it the focus.
        focusFocusableAround();
        if (!h || (h->taps.empty() && !h->dragChanged && !h->dragEnded)) {
            e->ignore();
            return;
        }
        dragStart_ = e->position();
        dragging_ = false;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const Hooks* h = node_ ? node_->hooks() : nullptr;
        if (!h || !h->dragChanged || !(e->buttons() & Qt::LeftButton)) {
            e->ignore();
            return;
        }
        const QPointF d = e->position() - dragStart_;
        if (!dragging_ && std::hypot(d.x(), d.y()) < h->dragMinimumDistance) return;
        dragging_ = true;
        DragValue v{{dragStart_.x(), dragStart_.y()}, {e->position().x(), e->position().y()}};
        auto f = h->dragChanged;
        perform([f, v] { f(v); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const Hooks* h = node_ ? node_->hooks() : nullptr;
        if (!h) {
            e->ignore();
            return;
        }
        if (dragging_) {
            dragging_ = false;
            if (h->dragEnded) {
                DragValue v{{dragStart_.x(), dragStart_.y()}, {e->position().x(), e->position().y()}};
                auto f = h->dragEnded;
                perform([f, v] { f(v); });
            }
            return;
        }
        if (!rect().contains(e->position().toPoint())) return;
        for (const auto& [count, action] : h->taps)
            if (count == 1 && action) {
                perform(action);
                return;
            }
        e->ignore();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        const Hooks* h = node_ ? node_->hooks() : nullptr;
        if (h)
            for (const auto& [count, action] : h->taps)
                if (count == 2 && action) {
                    perform(action);
                    return;
                }
        QWidget::mouseDoubleClickEvent(e);
    }
    void enterEvent(QEnterEvent* e) override {
        hoverChanged(true);
        QWidget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hoverChanged(false);
        QWidget::leaveEvent(e);
    }
    void hoverChanged(bool inside) {
        const Hooks* h = node_ ? node_->hooks() : nullptr;
        if (h && h->hover) {
            auto f = h->hover;
            perform([f, inside] { f(inside); });
        }
    }

    QtHost::Impl& impl_;
    Kind kind_;
    NodeId id_ = 0;
    const Node* node_ = nullptr;
    Context ctx_;
    double opacity_ = 1;
    double scale_ = 1;
    bool laidOut_ = false;
    const Host& hostRef() const;
    Rect content_{};
    std::optional<Size> control_;
    QPointF dragStart_;
    bool dragging_ = false;
};

struct QtHost::Impl final : LeafMetrics {
    explicit Impl(QtHost& owner, QWidget* c) : self(owner), container(c) {}

    QtHost& self;
    Host* host = nullptr;
    QPointer<QWidget> container;
    ColorScheme scheme = ColorScheme::light;
    std::unordered_map<NodeId, NodeWidget*> widgets;
    std::unordered_set<NodeId> seen;
    std::vector<NodeWidget*> graveyard;
    std::uint64_t created = 0;
    bool syncing = false;
    bool layingOut = false;

    struct PresentationWindow {
        QPointer<QWidget> window;
        QPointer<QWidget> content;
        Kind kind = Kind::sheet;
        std::uint64_t order = 0;
    };
    std::map<NodeId, PresentationWindow> presentations;
    std::unordered_set<NodeId> presentationsSeen;

    struct ShownAlert {
        QPointer<QMessageBox> box;
        std::function<void(AlertResponse)> done;
        std::shared_ptr<void> keepAlive;
        bool answered = false;
    };
    std::unordered_map<PresentationToken, std::shared_ptr<ShownAlert>> alerts;
    PresentationToken nextToken = 1;
    std::function<void(const std::string&)> urlHandler;
    std::vector<std::string> announced;

    QObject* watcher = nullptr;

    // Open pop-up menus by the menu view's identity. A menu is not owned by its view's widget
    // and runs no nested event loop, so a rebuild that drops the view while the menu is open
    // only closes the menu.
    std::unordered_map<NodeId, QPointer<QMenu>> openMenus;
    void closeMenu(NodeId id) {
        auto it = openMenus.find(id);
        if (it == openMenus.end()) return;
        QPointer<QMenu> m = it->second;
        openMenus.erase(it);
        if (m) {
            m->close();
            m->deleteLater();
        }
    }

    // ---- measuring (LeafMetrics)

    Size textSize(const Node& n, const std::string& text, std::optional<double> width, std::optional<int> maxLines) override {
        const QFontMetricsF m(toQFont(n.style.font, n.style.tracking));
        const QString t = qs(text);
        const double lineH = std::ceil(m.lineSpacing());
        double oneLine = 0;
        int paragraphs = 0;
        for (const QString& line : t.split(QLatin1Char('\n'))) {
            oneLine = std::max(oneLine, m.horizontalAdvance(line));
            ++paragraphs;
        }
        oneLine = std::ceil(oneLine);
        if (text.empty()) return {0, lineH};
        if (maxLines && *maxLines == 1) return {width ? std::min(oneLine, *width) : oneLine, lineH};
        if (!width || oneLine <= *width + 0.5) {
            double lines = paragraphs;
            if (maxLines) lines = std::min(lines, double(*maxLines));
            return {oneLine, lines * lineH};
        }
        const QRectF box = m.boundingRect(QRectF(0, 0, std::max(1.0, *width), 1e6), int(Qt::TextWordWrap) | int(textAlignment(n.style.multilineAlignment)), t);
        double lines = std::max(1.0, std::round(box.height() / m.lineSpacing()));
        if (maxLines) lines = std::min(lines, double(*maxLines));
        if (n.style.lineLimitMin) lines = std::max(lines, double(*n.style.lineLimitMin));
        return {std::min(std::ceil(box.width()), *width), lines * lineH};
    }

    Size controlSize(const Node& n, ProposedSize p) override {
        const Resolved& st = n.style;
        auto finite = [](std::optional<double> v) -> std::optional<double> {
            if (v && !std::isinf(*v)) return v;
            return std::nullopt;
        };
        switch (n.kind) {
        case Kind::image: {
            const double s = symbolSide(st.font);
            return {s, s};
        }
        case Kind::label: {
            const double s = symbolSide(st.font);
            const Size t = textSize(n, n.desc->string, std::nullopt, 1);
            return {s + 6 + t.width, std::max(s, t.height)};
        }
        case Kind::slider: return {finite(p.width) ? std::max(*finite(p.width), 40.0) : 160, 20};
        case Kind::textField: {
            const QFontMetricsF m(toQFont(st.font));
            const double lines = n.desc->axis == Axis::vertical ? std::max(1.0, double(st.lineLimitMin.value_or(1))) : 1.0;
            const double h = std::ceil(lines * m.lineSpacing()) + (st.textFieldStyle == TextFieldStyle::plain ? 2 : 8);
            return {finite(p.width) ? std::max(*finite(p.width), 40.0) : 160, h};
        }
        case Kind::progress: {
            Size s;
            const bool linear = n.control() && n.control()->progressValue && st.progressStyle != ProgressStyle::circular;
            if (linear) s = {finite(p.width) ? *finite(p.width) : 160, 6};
            else {
                const double d = st.controlSize == ControlSize::mini ? 10 : st.controlSize == ControlSize::small ? 16 : 28;
                s = {d, d};
            }
            if (!n.desc->string.empty()) {
                const Size t = textSize(n, n.desc->string, std::nullopt, 1);
                s = linear ? Size{std::max(s.width, t.width), s.height + 4 + t.height} : Size{s.width + 6 + t.width, std::max(s.height, t.height)};
            }
            return s;
        }
        case Kind::toggle:
            if (st.toggleStyle == ToggleStyle::checkbox) return {14, 14};
            switch (st.controlSize) {
            case ControlSize::mini: return {22, 13};
            case ControlSize::small: return {26, 15};
            case ControlSize::regular: return {32, 18};
            case ControlSize::large: return {38, 22};
            }
            return {32, 18};
        case Kind::stepper: return {15, 22};
        case Kind::picker: {
            const QFontMetricsF m(toQFont(st.font));
            const auto* c = n.control();
            double w = 0;
            const double h = std::max(22.0, std::ceil(m.lineSpacing()) + 6);
            if (!c) return {40, h};
            switch (st.pickerStyle) {
            case PickerStyle::segmented:
                for (const auto& o : c->options) w += std::ceil(m.horizontalAdvance(qs(o.title))) + (o.symbol.empty() ? 0 : symbolSide(st.font) + 4) + 20;
                return {std::max(w, 40.0), h};
            case PickerStyle::radioGroup:
            case PickerStyle::inline_:
                for (const auto& o : c->options) w = std::max(w, std::ceil(m.horizontalAdvance(qs(o.title))) + 22);
                return {w, double(c->options.size()) * 20};
            default:
                for (const auto& o : c->options) w = std::max(w, std::ceil(m.horizontalAdvance(qs(o.title))) + (o.symbol.empty() ? 0 : symbolSide(st.font) + 4));
                return {w + 38, h};
            }
        }
        default: return {};
        }
    }

    double scrollIndicatorWidth() const override {
        return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 14;
    }

    // ---- bringing the widgets in line with the tree

    NodeWidget* make(Kind kind);

    void drop(NodeWidget* w) {
        closeMenu(w->id());
        w->hide();
        w->clearNode();
        graveyard.push_back(w);
    }

    void buryGraveyard() {
        // Detach first: a widget going away must not take reused children with it.
        for (NodeWidget* w : graveyard) w->setParent(nullptr);
        for (NodeWidget* w : graveyard) delete w;
        graveyard.clear();
    }

    std::uint64_t refreshed = 0;  // widgets brought in line with a node (tests, benchmarks)

    // Applies a rebuild's change list: when it only updated views (none inserted, moved or
    // removed), the kept widgets follow the new tree without redrawing and only the updated
    // views (and what is inside them) are refreshed; otherwise everything is synced.
    void apply(const Patch& patch) {
        if (!container || syncing) return;
        if (!patch.inserted.empty() || !patch.removed.empty() || !patch.moved.empty()) return sync();
        const Node* root = host->root();
        if (!root) return sync();
        bool complete = true;
        std::function<void(const Node&)> rebindTree = [&](const Node& n) {
            auto it = widgets.find(n.id);
            if (it == widgets.end()) {
                complete = false;
                return;
            }
            it->second->rebind(n);
            if (n.label) rebindTree(*n.label);
            if (n.kind != Kind::menu)
                for (const auto& c : n.children) rebindTree(*c);
            for (const auto& c : n.decorations) rebindTree(*c);
            for (const auto& c : n.presented) rebindTree(*c);
        };
        rebindTree(*root);
        if (!complete) return sync();
        syncing = true;
        for (const Node* n : patch.updated) resyncSubtree(*n);
        syncing = false;
        layout();
        applyFocus();
        for (const auto& r : host->takeScrollRequests()) scrollIntoView(r.scrollView, r.target);
    }

    // Refreshes one view's widget and those inside it, in place.
    void resyncSubtree(const Node& n) {
        auto it = widgets.find(n.id);
        if (it == widgets.end()) return;
        NodeWidget* w = it->second;
        QWidget* parent = w->parentWidget();
        if (!parent) return;
        syncNode(n, parent, w->context());
    }

    // An animation frame: only the views that move are drawn again.
    void animationFrame() {
        if (!container || syncing || !host->root()) return;
        syncing = true;
        std::vector<const Node*> moving;
        for (auto& [id, w] : widgets)
            if (host->isAnimating(id) || w->animating)
                if (const Node* n = host->node(id)) moving.push_back(n);
        for (const Node* n : moving) {
            resyncSubtree(*n);
            widgets[n->id]->animating = host->isAnimating(n->id);  // once more after the last frame
        }
        syncing = false;
    }

    void sync() {
        if (!container || syncing) return;
        syncing = true;
        seen.clear();
        presentationsSeen.clear();
        if (const Node* root = host->root()) syncNode(*root, container, Context{});
        for (auto it = widgets.begin(); it != widgets.end();) {
            if (!seen.count(it->first)) {
                drop(it->second);
                it = widgets.erase(it);
            } else {
                ++it;
            }
        }
        syncPresentations();
        buryGraveyard();
        syncing = false;
        layout();
        applyFocus();
        for (const auto& r : host->takeScrollRequests()) scrollIntoView(r.scrollView, r.target);
    }

    static void scrollIntoView(NodeWidget* scroller, QWidget* target);
    void scrollIntoView(NodeId scrollView, NodeId target) {
        auto s = widgets.find(scrollView);
        auto t = widgets.find(target);
        if (s != widgets.end() && t != widgets.end()) scrollIntoView(s->second, t->second);
    }

    // Whether a node itself answers the mouse (a control, a gesture, hovering or a tooltip).
    static bool takesMouse(const Node& n) {
        switch (n.kind) {
        case Kind::button:
        case Kind::link:
        case Kind::menu:
        case Kind::toggle:
        case Kind::slider:
        case Kind::stepper:
        case Kind::picker:
        case Kind::textField:
        case Kind::disclosure:
        case Kind::scrollView: return true;
        default: break;
        }
        if (const Hooks* h = n.hooks())
            if (!h->taps.empty() || h->dragChanged || h->dragEnded || h->hover || h->focusable) return true;
        const Semantics* sem = n.semantics();
        return sem && sem->help;
    }

    // Brings the node's widget (and those of everything inside) in line with the node. Returns
    // whether anything in it answers the mouse: a subtree that does not is transparent to the
    // mouse, so an overlay drawn over a card lets clicks through to the controls beneath.
    bool syncNode(const Node& n, QWidget* parent, const Context& ctx) {
        NodeWidget* w = nullptr;
        bool mouse = takesMouse(n);
        if (auto it = widgets.find(n.id); it != widgets.end()) {
            w = it->second;
            if (w->kind() != n.kind) {
                drop(w);
                widgets.erase(it);
                w = nullptr;
            }
        }
        if (!w) {
            w = make(n.kind);
            ++created;
            widgets[n.id] = w;
            w->setParent(parent);
        } else if (w->parentWidget() != parent) {
            w->setParent(parent);
        }
        seen.insert(n.id);
        w->refresh(n, ctx);
        ++refreshed;

        // Order of painting: backgrounds, the content, overlays.
        std::vector<QWidget*> below, above, content;
        std::size_t decorationNode = 0;
        for (std::size_t i = 0; i < n.desc->decorations.size() && decorationNode < n.decorations.size(); ++i) {
            const Decoration& d = n.desc->decorations[i];
            if ((d.type != Decoration::Type::background && d.type != Decoration::Type::overlay) || !d.content || d.content->isEmpty()) continue;
            const Node& dn = *n.decorations[decorationNode++];
            Context dc = ctx;
            dc.opacity = ctx.opacity * opacityProduct(*host, n, i + 1);
            mouse = syncNode(dn, w, dc) || mouse;
            (d.type == Decoration::Type::background ? below : above).push_back(widgets[dn.id]);
        }
        Context inner = ctx;
        inner.opacity = w->opacity();
        childContext(n, inner);
        if (n.label) {
            mouse = syncNode(*n.label, w->childParent(), inner) || mouse;
            content.push_back(widgets[n.label->id]);
        }
        if (n.kind != Kind::menu) {
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                const Node& c = *n.children[i];
                mouse = syncNode(c, w->childParent(), inner) || mouse;
                NodeWidget* cw = widgets[c.id];
                if (n.kind == Kind::viewThatFits) cw->setVisible(int(i) == n.chosen);
                content.push_back(cw);
            }
        }
        for (auto* b : below) b->raise();
        for (auto* i : w->innerWidgets()) i->raise();
        for (auto* c : content) c->raise();
        for (auto* a : above) a->raise();
        for (const auto& p : n.presented) presentationsSeen.insert(p->id);
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) == mouse) w->setAttribute(Qt::WA_TransparentForMouseEvents, !mouse);
        if (w->isHidden()) w->show();
        return mouse;
    }

    void childContext(const Node& n, Context& c) {
        const Resolved& st = n.style;
        if (n.kind == Kind::button && !st.buttonStyle) {
            if (st.builtinButtonStyle == BuiltinButtonStyle::borderedProminent) c.defaultForeground = Fill(Color::white());
            else if (st.builtinButtonStyle == BuiltinButtonStyle::link) c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
            else if (st.builtinButtonStyle == BuiltinButtonStyle::borderless) c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
            if (!st.enabled) c.opacity *= 0.45;
        }
        if (n.kind == Kind::link) c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
        if ((n.kind == Kind::toggle || n.kind == Kind::picker || n.kind == Kind::stepper || n.kind == Kind::menu) && !st.enabled) c.opacity *= 0.45;
    }

    void syncPresentations();

    // ---- layout

    void layout() {
        if (!container || layingOut || !host->root()) return;
        layingOut = true;
        QtLayout pass(*host, *this);
        LayoutResult result;
        const QSize size = container->size();
        pass.layoutRoot(*host->root(), {{0, 0}, {double(size.width()), double(size.height())}}, result);
        for (auto& [id, pw] : presentations) {
            const Node* root = host->node(id);
            if (!root || !pw.window) continue;
            layoutPresentation(pass, *root, pw, result);
        }
        apply(result);
        layingOut = false;
    }

    void layoutPresentation(QtLayout& pass, const Node& root, PresentationWindow& pw, LayoutResult& result);

    void apply(const LayoutResult& result) {
        for (auto& [id, w] : widgets) {
            auto f = result.frames.find(id);
            if (f == result.frames.end()) {
                if (w->isVisible() && w->kind() != Kind::sheet && w->kind() != Kind::popover) w->setGeometry(0, 0, 0, 0);
                continue;
            }
            w->setGeometry(snapped(f->second));
            Rect content{};
            if (auto c = result.contentFrames.find(id); c != result.contentFrames.end()) content = c->second;
            std::optional<Size> control;
            if (auto c = result.controls.find(id); c != result.controls.end()) control = c->second;
            w->setLayoutRects(content, control);
            if (auto s = result.scrollContent.find(id); s != result.scrollContent.end()) scrollContentSize(w, s->second);
        }
    }

    static void scrollContentSize(NodeWidget* w, Size s);

    // ---- focus: the host's focused view has the Qt focus

    NodeId focusWanted = 0;
    bool focusPending = false;
    NodeId focusShown = 0;
    void focusChanged(NodeId id) {
        focusWanted = id;
        focusPending = true;
        if (!syncing) applyFocus();
    }
    void applyFocus() {
        if (!focusPending) return;
        auto repaint = [&](NodeId id) {
            if (auto it = widgets.find(id); it != widgets.end()) it->second->repaintLook();
        };
        repaint(focusShown);
        if (!focusWanted) {
            focusPending = false;
            focusShown = 0;
            QWidget* f = QApplication::focusWidget();
            if (f && container && (container->isAncestorOf(f) || f == container.data())) f->clearFocus();
            return;
        }
        auto it = widgets.find(focusWanted);
        if (it == widgets.end()) return;  // made by the coming sync
        focusPending = false;
        focusShown = focusWanted;
        QWidget* target = it->second->focusTarget();
        if (target && !target->hasFocus()) target->setFocus(Qt::TabFocusReason);
        it->second->repaintLook();
    }

    void performOn(NodeId id, const std::function<void()>& action) {
        if (!action || !host) return;
        if (const Node* n = host->node(id)) host->perform(*n, action);
    }

    // ---- keys

    const Node* topTree() const {
        auto open = host->presentations();
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if ((*it)->kind == Kind::sheet) return *it;
        return host->root();
    }

    template <class F>
    static const Node* findNode(const Node& n, F&& pred) {
        if (pred(n)) return &n;
        if (n.label)
            if (auto* f = findNode(*n.label, pred)) return f;
        if (n.kind != Kind::menu)
            for (const auto& c : n.children)
                if (auto* f = findNode(*c, pred)) return f;
        return nullptr;
    }

    bool pressButton(const Node& b) {
        if (!b.style.enabled || !b.control()) return false;
        performOn(b.id, b.control()->action);
        return true;
    }
};

void NodeWidget::perform(const std::function<void()>& action) { impl_.performOn(id_, action); }
void NodeWidget::focusFocusableAround() {
    for (const Node* n = node_; n; n = n->parent)
        if (n->hooks() && n->hooks()->focusable) {
            if (impl_.host && impl_.host->focusedNode() != n->id) impl_.host->focus(n->id);
            return;
        }
}
const Host& NodeWidget::hostRef() const { return *impl_.host; }
bool NodeWidget::hasViewFocus() const { return impl_.host && node_ && impl_.host->focusedNode() == id_; }

namespace {

// A ring around a control that has the keyboard focus.
void paintFocusRing(QPainter& p, const QRectF& r, const Resolved& st) {
    QPainterPath path;
    const double radius = std::min(7.0, r.height() / 2 + 1);
    path.addRoundedRect(r.adjusted(-1.5, -1.5, 1.5, 1.5), radius, radius);
    QColor c = toQColor(st.tint ? *st.tint : Color::accent(), st.colorScheme);
    c.setAlphaF(0.55);
    p.strokePath(path, QPen(c, 2.5));
}

}  // namespace

namespace {

// ---- painted views

class TextWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        const QFont f = toQFont(st.font, st.tracking);
        p.setFont(f);
        p.setPen(QPen(toBrush(foregroundFill(), scheme(), contentF()), 1));
        const QString text = qs(node_->displayText());
        const QRectF r = contentF();
        const QFontMetricsF m(f);
        const int lines = std::max(1, int(std::round(r.height() / std::ceil(m.lineSpacing()))));
        const Qt::Alignment al = textAlignment(st.multilineAlignment) | Qt::AlignTop;
        if (lines == 1 && !text.contains(QLatin1Char('\n'))) {
            const QString shown = m.horizontalAdvance(text) > r.width() + 0.5 ? m.elidedText(text, elideMode(st.truncation), r.width()) : text;
            p.drawText(r, int(al) | Qt::TextSingleLine, shown);
        } else {
            p.save();
            p.setClipRect(r.adjusted(-1, 0, 1, 0));
            p.drawText(r, int(al) | Qt::TextWordWrap, text);
            p.restore();
        }
    }
};

class SymbolWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const QRectF r = contentF();
        if (const BitmapImage* img = node_->desc->bitmap.get()) {
            const Rect room{{r.x(), r.y()}, {r.width(), r.height()}};
            drawBitmap(p, *img, qr(imageRect(img->size(), room, node_->desc->resizable, node_->desc->contentMode)));
            return;
        }
        const double side = std::min({r.width(), r.height(), symbolSide(node_->style.font)});
        const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        drawSymbol(p, node_->desc->symbol, box, foreground(), symbolWeight(node_->style.font.weight));
    }
};

class LabelWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        const QRectF r = contentF();
        const double side = symbolSide(st.font);
        drawSymbol(p, node_->desc->symbol, QRectF(r.left(), r.center().y() - side / 2, side, side), foreground(), symbolWeight(st.font.weight));
        const QFont f = toQFont(st.font, st.tracking);
        p.setFont(f);
        p.setPen(foreground());
        const QRectF tr(r.left() + side + 6, r.top(), std::max(0.0, r.width() - side - 6), r.height());
        const QFontMetricsF m(f);
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m.elidedText(qs(node_->desc->string), Qt::ElideRight, tr.width()));
    }
};

class ShapeWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const ShapePaint& sp = node_->desc->paint;
        QRectF r = contentF();
        if (!sp.fill && !sp.stroke) {
            p.fillPath(shapePath(node_->desc->shape, r), toBrush(foregroundFill(), scheme(), r));
            return;
        }
        if (sp.fill) p.fillPath(shapePath(node_->desc->shape, r), toBrush(*sp.fill, scheme(), r));
        if (sp.stroke) {
            const double lw = sp.lineWidth;
            const QRectF sr = sp.strokeInside ? r.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2) : r;
            viewkit::Shape shape = node_->desc->shape;
            if (sp.strokeInside && shape.type == ShapeType::roundedRectangle) shape.cornerRadius = std::max(0.0, shape.cornerRadius - lw / 2);
            QPen pen(toBrush(*sp.stroke, scheme(), r), lw);
            p.strokePath(shapePath(shape, sr), pen);
        }
    }
};

class DividerWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const QRectF r = contentF();
        p.fillRect(r, toQColor(Color(Color::Semantic::separator), scheme()));
    }
};

class CanvasWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const auto* c = node_->control();
        if (!c || !c->draw) return;
        const QRectF r = contentF();
        p.save();
        p.translate(r.topLeft());
        p.setClipRect(QRectF(0, 0, r.width(), r.height()));
        QtPainter painter(p, scheme());
        c->draw(painter, {r.width(), r.height()});
        p.restore();
    }
};

// ---- controls

void paintBezel(QPainter& p, const QRectF& r, const Resolved& st, bool pressed, bool prominent) {
    const ColorScheme s = st.colorScheme;
    const double radius = std::min(6.0, r.height() / 2);
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (prominent) {
        QColor fill = toQColor(st.tint ? *st.tint : Color::accent(), s);
        if (pressed) fill = fill.darker(120);
        p.fillPath(path, fill);
        return;
    }
    QColor fill = s == ColorScheme::dark ? QColor(255, 255, 255, 40) : QColor(255, 255, 255);
    if (pressed) fill = s == ColorScheme::dark ? QColor(255, 255, 255, 70) : QColor(225, 225, 225);
    p.fillPath(path, fill);
    QColor line = toQColor(Color(Color::Semantic::separator), s);
    if (s == ColorScheme::light) line = QColor(0, 0, 0, 45);
    p.strokePath(path, QPen(line, 0.8));
}

class ButtonWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        if (hasViewFocus()) paintFocusRing(p, contentF(), st);
        if (!isBuiltinBezel(st)) return;
        paintBezel(p, contentF(), st, pressed_, st.builtinButtonStyle == BuiltinButtonStyle::borderedProminent);
    }
    void takeNode(const Node& n, bool) override {
        setFocusPolicy(Qt::NoFocus);
        setCursor(n.style.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !node_ || !node_->style.enabled) return e->ignore();
        pressed_ = true;
        if (node_->style.buttonStyle) impl_.host->setPressed(id_, true);
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!pressed_) return e->ignore();
        pressed_ = false;
        if (node_ && node_->style.buttonStyle) impl_.host->setPressed(id_, false);
        update();
        if (rect().contains(e->position().toPoint()) && node_ && node_->control()) perform(node_->control()->action);
    }

  private:
    bool pressed_ = false;
};

class LinkWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    void takeNode(const Node&, bool) override { setCursor(Qt::PointingHandCursor); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!node_ || !rect().contains(e->position().toPoint())) return;
        const std::string url = node_->desc->string;
        QtHost& self = impl_.self;
        perform([&self, url] { self.openURL(url); });
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

void paintUpDownChevrons(QPainter& p, const QRectF& r, const QColor& c) {
    QPen pen(c, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const double cx = r.center().x(), cy = r.center().y();
    p.drawPolyline(QPolygonF({QPointF(cx - 3, cy - 2), QPointF(cx, cy - 5), QPointF(cx + 3, cy - 2)}));
    p.drawPolyline(QPolygonF({QPointF(cx - 3, cy + 2), QPointF(cx, cy + 5), QPointF(cx + 3, cy + 2)}));
}

class MenuWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        const QRectF r = contentF();
        if (st.menuStyle != MenuStyle::borderlessButton) paintBezel(p, r, st, false, false);
        if (st.menuIndicatorVisible) {
            QColor c = toQColor(Color::secondary(), scheme());
            paintUpDownChevrons(p, QRectF(r.right() - (st.menuStyle != MenuStyle::borderlessButton ? 20 : 14), r.top(), 12, r.height()), c);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled) return e->ignore();
        e->accept();
        popUp();
    }
    void mouseReleaseEvent(QMouseEvent*) override {}

  private:
    void popUp();
};

class ToggleWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void takeNode(const Node& n, bool) override {
        setCursor(n.style.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAccessibleName(qs(n.title()));
    }
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{32, 18};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        const bool on = node_->on;
        if (st.toggleStyle == ToggleStyle::button) {
            paintBezel(p, contentF(), st, on, false);
            return;
        }
        const QRectF r = controlRect();
        if (hasViewFocus()) paintFocusRing(p, r, st);
        const QColor accent = toQColor(st.tint ? *st.tint : Color::accent(), scheme());
        if (st.toggleStyle == ToggleStyle::checkbox) {
            QPainterPath box;
            box.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            if (on) {
                p.fillPath(box, accent);
                drawSymbol(p, "checkmark", r.adjusted(1.5, 1.5, -1.5, -1.5), Qt::white, 1.5);
            } else {
                p.fillPath(box, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 30) : QColor(Qt::white));
                p.strokePath(box, QPen(QColor(0, 0, 0, scheme() == ColorScheme::dark ? 0 : 70), 0.8));
            }
            return;
        }
        QPainterPath track;
        track.addRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor off = scheme() == ColorScheme::dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 30);
        p.fillPath(track, on ? accent : off);
        const double d = r.height() - 4;
        const double x = on ? r.right() - 2 - d : r.left() + 2;
        p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, r.top() + 2, d, d));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled) return e->ignore();
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled || !rect().contains(e->position().toPoint())) return;
        flipBoundFlag(node_->on);
    }
};

class SliderWidget final : public NodeWidget {
  public:
    SliderWidget(QtHost::Impl& impl, Kind kind) : NodeWidget(impl, kind), slider_(new QSlider(Qt::Horizontal, this)) {
        slider_->setRange(0, kSteps);
        QObject::connect(slider_, &QSlider::valueChanged, [this](int v) {
            if (updating_ || !node_ || !node_->control()) return;
            const auto* c = node_->control();
            double value = c->minimum + (c->maximum - c->minimum) * double(v) / kSteps;
            if (c->step && *c->step > 0) value = c->minimum + std::round((value - c->minimum) / *c->step) * *c->step;
            value = std::clamp(value, c->minimum, c->maximum);
            auto b = c->number;
            perform([b, value] { b.set(value); });
        });
        QObject::connect(slider_, &QSlider::sliderPressed, [this] { editing(true); });
        QObject::connect(slider_, &QSlider::sliderReleased, [this] { editing(false); });
    }

  protected:
    void takeNode(const Node& n, bool) override {
        const auto* c = n.control();
        if (!c) return;
        updating_ = true;
        const double span = c->maximum - c->minimum;
        slider_->setValue(span > 0 ? int(std::lround((n.number - c->minimum) / span * kSteps)) : 0);
        updating_ = false;
        slider_->setAccessibleName(accessibleName());
    }
    void placeInner() override { slider_->setGeometry(snapped(content_)); }
    void addControls(std::vector<QWidget*>& out) override { out.push_back(slider_); }

  private:
    void editing(bool on) {
        if (!node_ || !node_->control() || !node_->control()->editingChanged) return;
        auto f = node_->control()->editingChanged;
        perform([f, on] { f(on); });
    }
    static constexpr int kSteps = 1000;
    QSlider* slider_;
    bool updating_ = false;
};

class StepperWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{15, 22};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    void paint(QPainter& p) override {
        const QRectF r = controlRect();
        paintBezel(p, r, node_->style, false, false);
        paintUpDownChevrons(p, r, toQColor(Color::primary(), scheme()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled || !node_->control()) return e->ignore();
        const QRectF r = controlRect();
        if (!r.contains(e->position())) return e->ignore();
        const auto* c = node_->control();
        const double step = c->step ? *c->step : 1;
        // From the bound value itself: a second click may come before the rebuild of the first.
        const double now = c->number ? c->number.get() : node_->number;
        const double next = std::clamp(now + (e->position().y() < r.center().y() ? step : -step), c->minimum, c->maximum);
        auto b = c->number;
        perform([b, next] { b.set(next); });
    }
    // Quick clicks are steps each (the second press of a pair comes as a double click).
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
};

class PickerWidget final : public NodeWidget {
  public:
    PickerWidget(QtHost::Impl& impl, Kind kind) : NodeWidget(impl, kind) {}

  protected:
    bool paints() const override { return !combo_; }
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{r.width(), r.height()};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    void takeNode(const Node& n, bool) override {
        const Resolved& st = n.style;
        const bool menu = st.pickerStyle == PickerStyle::automatic || st.pickerStyle == PickerStyle::menu;
        if (menu && !combo_) {
            combo_ = new QComboBox(this);
            QObject::connect(combo_, &QComboBox::activated, [this](int index) { choose(index); });
            combo_->show();
        } else if (!menu && combo_) {
            delete combo_;
            combo_ = nullptr;
        }
        if (combo_) {
            const auto* c = n.control();
            QStringList titles;
            if (c)
                for (const auto& o : c->options) titles << qs(o.title);
            QStringList current;
            for (int i = 0; i < combo_->count(); ++i) current << combo_->itemText(i);
            if (current != titles) {
                combo_->clear();
                combo_->addItems(titles);
            }
            combo_->setCurrentIndex(n.selectedIndex);
            combo_->setFont(toQFont(st.font));
            combo_->setAccessibleName(qs(n.title()));
            combo_->setEnabled(st.enabled);
        }
    }
    void addControls(std::vector<QWidget*>& out) override {
        if (combo_) out.push_back(combo_);
    }
    void placeInner() override {
        if (combo_) combo_->setGeometry(snapped({{controlRect().x(), controlRect().y()}, {controlRect().width(), controlRect().height()}}));
    }
    void paint(QPainter& p) override {
        const auto* c = node_->control();
        if (!c) return;
        const Resolved& st = node_->style;
        const QRectF r = controlRect();
        const QFont f = toQFont(st.font);
        p.setFont(f);
        const QFontMetricsF m(f);
        if (st.pickerStyle == PickerStyle::segmented) {
            QPainterPath track;
            track.addRoundedRect(r, 6, 6);
            p.fillPath(track, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 25) : QColor(0, 0, 0, 18));
            segments_.clear();
            double total = 0;
            std::vector<double> widths;
            for (const auto& o : c->options) {
                widths.push_back(std::ceil(m.horizontalAdvance(qs(o.title))) + 20);
                total += widths.back();
            }
            const double scale = total > 0 ? r.width() / total : 1;
            double x = r.left();
            for (std::size_t i = 0; i < c->options.size(); ++i) {
                const QRectF seg(x, r.top(), widths[i] * scale, r.height());
                segments_.push_back(seg);
                if (int(i) == node_->selectedIndex) {
                    QPainterPath sel;
                    sel.addRoundedRect(seg.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
                    p.fillPath(sel, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 70) : QColor(Qt::white));
                }
                p.setPen(foreground());
                p.drawText(seg, Qt::AlignCenter | Qt::TextSingleLine, qs(c->options[i].title));
                x += seg.width();
            }
            return;
        }
        // Radio group: one row per option.
        segments_.clear();
        const QColor accent = toQColor(st.tint ? *st.tint : Color::accent(), scheme());
        for (std::size_t i = 0; i < c->options.size(); ++i) {
            const QRectF row(r.left(), r.top() + double(i) * 20, r.width(), 20);
            segments_.push_back(row);
            const QRectF dot(row.left() + 1, row.center().y() - 7, 14, 14);
            p.setPen(QPen(QColor(0, 0, 0, 70), 0.8));
            p.setBrush(int(i) == node_->selectedIndex ? accent : QColor(Qt::white));
            p.drawEllipse(dot);
            if (int(i) == node_->selectedIndex) {
                p.setBrush(Qt::white);
                p.setPen(Qt::NoPen);
                p.drawEllipse(dot.center(), 3, 3);
            }
            p.setPen(foreground());
            p.drawText(row.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qs(c->options[i].title));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (combo_ || !node_ || !node_->style.enabled) return e->ignore();
        for (std::size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].contains(e->position())) {
                choose(int(i));
                return;
            }
        e->ignore();
    }

  private:
    void choose(int index) {
        if (!node_ || !node_->control() || !node_->control()->select) return;
        auto f = node_->control()->select;
        perform([f, index] { f(index); });
    }
    QComboBox* combo_ = nullptr;
    std::vector<QRectF> segments_;
};

class TextFieldWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    void takeNode(const Node& n, bool) override {
        const bool multi = n.desc->axis == Axis::vertical;
        if (multi && !plain_) {
            delete line_;
            line_ = nullptr;
            plain_ = new QPlainTextEdit(this);
            plain_->installEventFilter(this);
            QObject::connect(plain_, &QPlainTextEdit::textChanged, [this] {
                if (!updating_) write(plain_->toPlainText().toStdString());
            });
            plain_->show();
        } else if (!multi && !line_) {
            delete plain_;
            plain_ = nullptr;
            line_ = new QLineEdit(this);
            QObject::connect(line_, &QLineEdit::textEdited, [this](const QString& t) { write(t.toStdString()); });
            QObject::connect(line_, &QLineEdit::returnPressed, [this] {
                if (node_ && node_->hooks() && node_->hooks()->submit) perform(node_->hooks()->submit);
            });
            line_->installEventFilter(this);
            line_->show();
        }
        updating_ = true;
        const QString text = qs(n.textValue);
        const QFont f = toQFont(n.style.font);
        if (line_) {
            if (line_->text() != text) line_->setText(text);
            line_->setPlaceholderText(qs(n.desc->string));
            line_->setEchoMode(n.control() && n.control()->secure ? QLineEdit::Password : QLineEdit::Normal);
            line_->setFrame(n.style.textFieldStyle != TextFieldStyle::plain);
            line_->setFont(f);
            line_->setAccessibleName(accessibleName().isEmpty() ? qs(n.desc->string) : accessibleName());
        }
        if (plain_) {
            if (plain_->toPlainText() != text) plain_->setPlainText(text);
            plain_->setPlaceholderText(qs(n.desc->string));
            plain_->setFont(f);
        }
        updating_ = false;
    }
    QWidget* focusTarget() override { return line_ ? static_cast<QWidget*>(line_) : plain_ ? static_cast<QWidget*>(plain_) : this; }
    void addControls(std::vector<QWidget*>& out) override {
        if (line_) out.push_back(line_);
        if (plain_) out.push_back(plain_);
    }
    void placeInner() override {
        if (line_) line_->setGeometry(snapped(content_));
        if (plain_) plain_->setGeometry(snapped(content_));
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // Clicking into the field gives it the focus (its `.focused` binding follows).
        // (A press counts too: a window that is not active gets no focus events.)
        if ((e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) && node_ && impl_.host && impl_.host->focusedNode() != id_)
            impl_.host->focus(id_);
        return QWidget::eventFilter(o, e);
    }

  public:
    bool submits() const { return node_ && node_->hooks() && node_->hooks()->submit; }

  private:
    void write(std::string text) {
        if (updating_ || !node_ || !node_->control()) return;
        auto b = node_->control()->text;
        perform([b, text = std::move(text)] { b.set(text); });
    }
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* plain_ = nullptr;
    bool updating_ = false;
};

class ProgressWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const auto* c = node_->control();
        const Resolved& st = node_->style;
        const QRectF r = contentF();
        const QColor accent = toQColor(st.tint ? *st.tint : Color::accent(), scheme());
        const QColor track = scheme() == ColorScheme::dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 25);
        const bool linear = c && c->progressValue && st.progressStyle != ProgressStyle::circular;
        if (linear) {
            const QRectF bar(r.left(), r.top(), r.width(), 6);
            QPainterPath t;
            t.addRoundedRect(bar, 3, 3);
            p.fillPath(t, track);
            const double total = c->progressTotal && *c->progressTotal > 0 ? *c->progressTotal : 1.0;
            const double frac = std::clamp(*c->progressValue / total, 0.0, 1.0);
            QPainterPath v;
            v.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * frac, bar.height()), 3, 3);
            p.fillPath(v, accent);
            if (!node_->desc->string.empty()) {
                p.setFont(toQFont(st.font));
                p.setPen(foreground());
                p.drawText(QRectF(r.left(), bar.bottom() + 4, r.width(), r.height() - 10), Qt::AlignLeft | Qt::AlignTop, qs(node_->desc->string));
            }
            return;
        }
        const double d = st.controlSize == ControlSize::mini ? 10 : st.controlSize == ControlSize::small ? 16 : 28;
        const QRectF circle(r.left(), r.center().y() - d / 2, d, d);
        QPen pen(track, std::max(1.5, d / 9));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawEllipse(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()));
        pen.setColor(foreground());
        p.setPen(pen);
        if (c && c->progressValue) {
            const double total = c->progressTotal && *c->progressTotal > 0 ? *c->progressTotal : 1.0;
            p.drawArc(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()), 90 * 16, int(-360 * 16 * std::clamp(*c->progressValue / total, 0.0, 1.0)));
        } else {
            p.drawArc(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()), 90 * 16, -100 * 16);
        }
        if (!node_->desc->string.empty()) {
            p.setFont(toQFont(st.font));
            p.setPen(foreground());
            p.drawText(QRectF(circle.right() + 6, r.top(), r.width() - d - 6, r.height()), Qt::AlignLeft | Qt::AlignVCenter, qs(node_->desc->string));
        }
    }
};

class DisclosureWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void takeNode(const Node& n, bool) override { setAccessibleName(qs(n.title())); }
    void paint(QPainter& p) override {
        const QRectF r = contentF();
        const QRectF chevron(r.left() + 1, r.top() + 4, 12, 12);
        drawSymbol(p, node_->expanded ? "chevron.down" : "chevron.right", chevron, toQColor(Color::secondary(), scheme()), 1.3);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled) return e->ignore();
        const QRectF r = contentF();
        double rowH = 26;
        if (node_->label) {
            if (QWidget* lw = impl_.widgets.count(node_->label->id) ? impl_.widgets[node_->label->id] : nullptr)
                rowH = std::max(20.0, double(lw->geometry().bottom() - int(r.top()))) + 3;
        }
        if (e->position().y() > r.top() + rowH) return e->ignore();
        flipBoundFlag(node_->expanded);
    }
};

class ScrollWidget final : public NodeWidget {
  public:
    ScrollWidget(QtHost::Impl& impl, Kind kind) : NodeWidget(impl, kind), area_(new QScrollArea(this)), content_w(new QWidget) {
        area_->setFrameShape(QFrame::NoFrame);
        area_->setWidgetResizable(false);
        area_->setWidget(content_w);
        area_->viewport()->setAutoFillBackground(false);
        content_w->setAutoFillBackground(false);
        area_->setAttribute(Qt::WA_NoSystemBackground, true);
    }
    QWidget* childParent() override { return content_w; }
    void setContentSize(Size s) { content_w->resize(int(std::ceil(s.width)), int(std::ceil(s.height))); }
    // The smallest scroll that shows `w` (a widget inside).
    void reveal(QWidget* w) { area_->ensureWidgetVisible(w, 0, 0); }
    QScrollArea* area() const { return area_; }

  protected:
    void takeNode(const Node& n, bool) override {
        const bool vertical = n.desc->axis == Axis::vertical;
        const Qt::ScrollBarPolicy shown = n.desc->flag ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        area_->setVerticalScrollBarPolicy(vertical ? shown : Qt::ScrollBarAlwaysOff);
        area_->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : shown);
    }
    void placeInner() override { area_->setGeometry(snapped(content_)); }
    void addControls(std::vector<QWidget*>& out) override { out.push_back(area_); }

  private:
    QScrollArea* area_;
    QWidget* content_w;
};

}  // namespace

void QtHost::Impl::scrollContentSize(NodeWidget* w, Size s) {
    if (auto* sw = dynamic_cast<ScrollWidget*>(w)) sw->setContentSize(s);
}

void QtHost::Impl::scrollIntoView(NodeWidget* scroller, QWidget* target) {
    if (auto* sw = dynamic_cast<ScrollWidget*>(scroller)) sw->reveal(target);
}

NodeWidget* QtHost::Impl::make(Kind kind) {
    switch (kind) {
    case Kind::text: return new TextWidget(*this, kind);
    case Kind::image: return new SymbolWidget(*this, kind);
    case Kind::label: return new LabelWidget(*this, kind);
    case Kind::shape: return new ShapeWidget(*this, kind);
    case Kind::divider: return new DividerWidget(*this, kind);
    case Kind::canvas: return new CanvasWidget(*this, kind);
    case Kind::button: return new ButtonWidget(*this, kind);
    case Kind::link: return new LinkWidget(*this, kind);
    case Kind::menu: return new MenuWidget(*this, kind);
    case Kind::toggle: return new ToggleWidget(*this, kind);
    case Kind::slider: return new SliderWidget(*this, kind);
    case Kind::stepper: return new StepperWidget(*this, kind);
    case Kind::picker: return new PickerWidget(*this, kind);
    case Kind::textField: return new TextFieldWidget(*this, kind);
    case Kind::progress: return new ProgressWidget(*this, kind);
    case Kind::disclosure: return new DisclosureWidget(*this, kind);
    case Kind::scrollView: return new ScrollWidget(*this, kind);
    default: return new NodeWidget(*this, kind);
    }
}

// ---- menus

namespace {

void fillMenu(QtHost::Impl& impl, QMenu& menu, const Node& n) {
    for (const auto& c : n.children) {
        const Node& item = *c;
        if (item.hidden()) continue;
        switch (item.kind) {
        case Kind::divider: menu.addSeparator(); break;
        case Kind::menu: {
            QMenu* sub = menu.addMenu(qs(item.title()));
            sub->setEnabled(item.style.enabled);
            fillMenu(impl, *sub, item);
            break;
        }
        case Kind::toggle: {
            QAction* a = menu.addAction(qs(item.title()));
            a->setCheckable(true);
            a->setChecked(item.on);
            a->setEnabled(item.style.enabled);
            const NodeId id = item.id;
            const bool on = item.on;
            auto binding = item.control() ? item.control()->boolValue : Binding<bool>();
            QObject::connect(a, &QAction::triggered, [&impl, id, on, binding] { impl.performOn(id, [binding, on] { binding.set(!on); }); });
            break;
        }
        case Kind::button:
        case Kind::link: {
            QAction* a = menu.addAction(qs(item.title()));
            a->setEnabled(item.style.enabled);
            const NodeId id = item.id;
            if (item.kind == Kind::button) {
                auto action = item.control() ? item.control()->action : std::function<void()>();
                QObject::connect(a, &QAction::triggered, [&impl, id, action] { impl.performOn(id, action); });
            } else {
                const std::string url = item.desc->string;
                QObject::connect(a, &QAction::triggered, [&impl, url] { impl.self.openURL(url); });
            }
            break;
        }
        case Kind::picker: {
            QMenu* sub = menu.addMenu(qs(item.title()));
            const auto* pc = item.control();
            if (!pc) break;
            for (std::size_t i = 0; i < pc->options.size(); ++i) {
                QAction* a = sub->addAction(qs(pc->options[i].title));
                a->setCheckable(true);
                a->setChecked(int(i) == item.selectedIndex);
                const NodeId id = item.id;
                auto select = pc->select;
                const int index = int(i);
                QObject::connect(a, &QAction::triggered, [&impl, id, select, index] { impl.performOn(id, [select, index] { select(index); }); });
            }
            break;
        }
        case Kind::text: {
            QAction* a = menu.addAction(qs(item.displayText()));
            a->setEnabled(false);
            break;
        }
        default:
            // Groups inside a menu: their items in place.
            fillMenu(impl, menu, item);
            break;
        }
    }
}

}  // namespace

void MenuWidget::popUp() {
    if (!node_) return;
    impl_.closeMenu(id_);
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->setPalette(paletteFor(scheme()));
    fillMenu(impl_, *menu, *node_);
    impl_.openMenus[id_] = menu;
    const NodeId id = id_;
    QtHost::Impl* impl = &impl_;
    QPointer<QMenu> guard(menu);
    QObject::connect(menu, &QMenu::aboutToHide, menu, [impl, id, guard] {
        auto it = impl->openMenus.find(id);
        if (it != impl->openMenus.end() && it->second == guard) impl->openMenus.erase(it);
    });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

// ---- sheets and popovers

namespace {

// Whether a presented view asks that Escape and clicks outside leave it open.
bool dismissRefused(const Node& n) {
    if (n.hooks() && n.hooks()->dismissDisabled && *n.hooks()->dismissDisabled) return true;
    for (const auto& c : n.children)
        if (dismissRefused(*c)) return true;
    return false;
}

class SheetDialog final : public QDialog {
  public:
    SheetDialog(QtHost::Impl& impl, NodeId id, QWidget* parent) : QDialog(parent), impl_(impl), id_(id) {
        setWindowModality(Qt::WindowModal);
        setModal(false);
        setAutoFillBackground(true);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect());
        QDialog::resizeEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the sheet (KeyRouter); Escape was theirs.
        if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
        QDialog::keyPressEvent(e);
    }
    void reject() override { userDismiss(); }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        userDismiss();
    }

  private:
    void userDismiss() {
        const Node* root = impl_.host ? impl_.host->node(id_) : nullptr;
        if (!root) return;
        if (!dismissRefused(*root)) impl_.host->dismissPresentation(id_);
    }
    QtHost::Impl& impl_;
    NodeId id_;
};

class PopoverWindow final : public QWidget {
  public:
    PopoverWindow(QtHost::Impl& impl, NodeId id, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), impl_(impl), id_(id) {
        setAttribute(Qt::WA_TranslucentBackground, false);
        setAutoFillBackground(true);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;
    bool closingByHost = false;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect().adjusted(1, 1, -1, -1));
        QWidget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(toQColor(Color(Color::Semantic::separator), impl_.scheme));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        if (!closingByHost && impl_.host && impl_.host->node(id_)) {
            // Clicking outside closes a popover as the user would: its binding is set back.
            QPointer<QWidget> guard(this);
            impl_.host->dismissPresentation(id_);
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the popover (KeyRouter); what they left
        // alone stays here, never reaching the window behind.
        e->accept();
    }

  private:
    QtHost::Impl& impl_;
    NodeId id_;
};

}  // namespace

void QtHost::Impl::syncPresentations() {
    // Close what is no longer presented.
    for (auto it = presentations.begin(); it != presentations.end();) {
        if (presentationsSeen.count(it->first)) {
            ++it;
            continue;
        }
        if (auto* pop = dynamic_cast<PopoverWindow*>(it->second.window.data())) pop->closingByHost = true;
        if (it->second.window) {
            it->second.window->hide();
            it->second.window->deleteLater();
        }
        it = presentations.erase(it);
    }
    QWidget* top = container ? container->window() : nullptr;
    for (const Node* root : host->presentations()) {
        auto& pw = presentations[root->id];
        if (!pw.window) {
            pw.kind = root->kind;
            pw.order = root->openOrder;
            if (root->kind == Kind::sheet) {
                auto* d = new SheetDialog(*this, root->id, top);
                pw.window = d;
                pw.content = d->content;
            } else {
                auto* w = new PopoverWindow(*this, root->id, top);
                pw.window = w;
                pw.content = w->content;
            }
        }
        syncNode(*root, pw.content, Context{});
    }
}

void QtHost::Impl::layoutPresentation(QtLayout& pass, const Node& root, PresentationWindow& pw, LayoutResult& result) {
    QWidget* top = container ? container->window() : nullptr;
    const bool first = !pw.window->isVisible();
    Size ideal = pass.measure(root, {});
    QSize limit(1200, 900);
    if (top && top->isVisible()) limit = top->size() * 0.95;
    ideal.width = std::clamp(ideal.width, root.kind == Kind::sheet ? 260.0 : 40.0, double(limit.width()));
    ideal.height = std::clamp(ideal.height, 20.0, double(limit.height()));
    LayoutResult local;
    pass.layoutRoot(root, {{0, 0}, ideal}, local);
    for (auto& [k, v] : local.frames) result.frames[k] = v;
    for (auto& [k, v] : local.contentFrames) result.contentFrames[k] = v;
    for (auto& [k, v] : local.scrollContent) result.scrollContent[k] = v;
    for (auto& [k, v] : local.controls) result.controls[k] = v;
    const QSize size(int(std::ceil(ideal.width)) + (pw.kind == Kind::popover ? 2 : 0), int(std::ceil(ideal.height)) + (pw.kind == Kind::popover ? 2 : 0));
    if (pw.window->size() != size) pw.window->resize(size);
    if (first) {
        if (pw.kind == Kind::sheet) {
            if (top) pw.window->move(top->geometry().center().x() - size.width() / 2, top->geometry().top() + 28);
            pw.window->show();
        } else {
            const Node* anchor = root.presenter;
            QWidget* aw = anchor && widgets.count(anchor->id) ? widgets[anchor->id] : container.data();
            const PresentationSpec* spec = root.presentation();
            const Edge edge = spec ? spec->arrowEdge : Edge::top;
            QPoint at;
            if (aw) {
                const QRect g(aw->mapToGlobal(QPoint(0, 0)), aw->size());
                switch (edge) {
                case Edge::bottom: at = QPoint(g.center().x() - size.width() / 2, g.top() - size.height() - 4); break;
                case Edge::leading: at = QPoint(g.right() + 4, g.center().y() - size.height() / 2); break;
                case Edge::trailing: at = QPoint(g.left() - size.width() - 4, g.center().y() - size.height() / 2); break;
                default: at = QPoint(g.center().x() - size.width() / 2, g.bottom() + 4); break;
                }
            }
            pw.window->move(at);
            pw.window->show();
        }
    }
}

// ---- key routing

namespace {

std::vector<QtHost::Impl*>& liveHosts() {
    static std::vector<QtHost::Impl*> hosts;
    return hosts;
}

// Sees every key and other-mouse event as it reaches one of our windows (once, before Qt hands
// it to the focused widget): the local monitors first, then the window's key rules. Keys they
// take go no further; the rest reach the focused control as usual.
class KeyRouter final : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress) return false;
        if (!o->isWindowType()) return false;
        QtHost::Impl* impl = hostFor(static_cast<QWindow*>(o));
        if (!impl || !impl->host) return false;
        if (type == QEvent::MouseButtonPress) {
            auto ev = otherMouseEvent(*static_cast<QMouseEvent*>(e));
            return ev && !platform::events::localEventMonitors().dispatch(*ev);
        }
        auto ev = appEvent(*static_cast<QKeyEvent*>(e));
        if (!ev) return false;
        if (ev->type != platform::events::SystemEventType::keyDown) return !platform::events::localEventMonitors().dispatch(*ev);
        return taken(impl->host->handleKey(*ev));
    }

  private:
    static QtHost::Impl* hostFor(QWindow* w) {
        for (QtHost::Impl* impl : liveHosts()) {
            for (auto& [id, pw] : impl->presentations)
                if (pw.window && pw.window->windowHandle() == w) return impl;
            if (impl->container && impl->container->window() && impl->container->window()->windowHandle() == w) return impl;
        }
        return nullptr;
    }
};

void ensureKeyRouter() {
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

}  // namespace

// ---- QtHost

namespace {
class ResizeFilter final : public QObject {
  public:
    explicit ResizeFilter(QtHost::Impl& impl) : impl_(impl) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) impl_.layout();
        return QObject::eventFilter(o, e);
    }

  private:
    QtHost::Impl& impl_;
};
}  // namespace

QtHost::QtHost(QWidget* container) : impl_(std::make_unique<Impl>(*this, container)), host_(std::make_unique<Host>(*this)) {
    impl_->host = host_.get();
    host_->setPatchListener([impl = impl_.get()](const Patch& patch) { impl->apply(patch); });
    host_->setFocusListener([impl = impl_.get()](NodeId id) { impl->focusChanged(id); });
    host_->setAnimationFrameListener([impl = impl_.get()] { impl->animationFrame(); });
    liveHosts().push_back(impl_.get());
    ensureKeyRouter();
    auto* filter = new ResizeFilter(*impl_);
    filter->setParent(container);
    impl_->watcher = filter;
    container->installEventFilter(filter);
    impl_->urlHandler = [](const std::string& url) { QDesktopServices::openUrl(QUrl(qs(url))); };
}

QtHost::~QtHost() {
    // The widgets let go of the tree first, then the host goes: it stops timers and jobs and
    // takes down the alerts it showed.
    std::erase(liveHosts(), impl_.get());
    for (auto& [id, w] : impl_->widgets) w->clearNode();
    host_->setPatchListener({});
    host_->setFocusListener({});
    host_->setAnimationFrameListener({});
    host_.reset();
    for (auto& [token, a] : impl_->alerts) {
        a->answered = true;
        if (a->box) delete a->box.data();
    }
    impl_->alerts.clear();
    for (auto& [id, m] : impl_->openMenus) delete m.data();
    impl_->openMenus.clear();
    // The view widgets first (detached, so that a sheet or popover window going away next does
    // not delete them a second time), then the presentation windows.
    for (auto& [id, w] : impl_->widgets) impl_->graveyard.push_back(w);
    impl_->widgets.clear();
    impl_->buryGraveyard();
    for (auto& [id, pw] : impl_->presentations) {
        if (auto* pop = dynamic_cast<PopoverWindow*>(pw.window.data())) pop->closingByHost = true;
        delete pw.window.data();
    }
    impl_->presentations.clear();
    if (impl_->container && impl_->watcher) {
        impl_->container->removeEventFilter(impl_->watcher);
        delete impl_->watcher;
    }
}

void QtHost::setRoot(Element root) {
    host_->setRoot(std::move(root));
    if (!host_->hasTree()) host_->setNeedsRebuild();
}

void QtHost::setColorScheme(ColorScheme scheme) {
    impl_->scheme = scheme;
    host_->setColorScheme(scheme);
    if (impl_->container) {
        impl_->container->setPalette(paletteFor(scheme));
        impl_->container->update();
    }
}

ColorScheme QtHost::colorScheme() const { return impl_->scheme; }
QWidget* QtHost::container() const { return impl_->container; }

void QtHost::settle() {
    bool built = false;
    for (int i = 0; i < 4 && (!host_->hasTree() || host_->rebuildPending()); ++i) {
        host_->rebuild();  // the widgets follow through the change list
        built = true;
    }
    if (!built) impl_->sync();
    // A layout pass may choose other view-that-fits children or report new geometry sizes.
    for (int i = 0; i < 3 && host_->rebuildPending(); ++i) {
        host_->rebuild();
        impl_->sync();
    }
}

Size QtHost::idealSize(std::optional<double> width) {
    if (!host_->hasTree()) settle();
    const Node* root = host_->root();
    if (!root) return {};
    QtLayout pass(*host_, *impl_);
    return pass.measure(*root, {width, std::nullopt});
}

QWidget* QtHost::widgetFor(NodeId id) const {
    auto it = impl_->widgets.find(id);
    return it == impl_->widgets.end() ? nullptr : it->second;
}

std::size_t QtHost::widgetCount() const { return impl_->widgets.size(); }
std::uint64_t QtHost::widgetsRefreshed() const { return impl_->refreshed; }
std::uint64_t QtHost::widgetsCreated() const { return impl_->created; }

std::vector<QWidget*> QtHost::presentationWindows() const {
    std::vector<std::pair<std::uint64_t, QWidget*>> v;
    for (const auto& [id, pw] : impl_->presentations)
        if (pw.window) v.emplace_back(pw.order, pw.window.data());
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<QWidget*> out;
    for (auto& [o, w] : v) out.push_back(w);
    return out;
}

bool QtHost::handleKey(int key, int modifiers, const std::string& text) {
    return taken(host_->handleKey(appKeyDown(key, modifiers, text)));
}

// ---- Presenter

PresentationToken QtHost::presentAlert(AlertRequest request, std::function<void(AlertResponse)> done) {
    const PresentationToken token = impl_->nextToken++;
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setText(qs(request.messageText));
    box->setInformativeText(qs(request.informativeText));
    box->setIcon(request.style == AlertRequest::Style::critical ? QMessageBox::Critical
                 : request.style == AlertRequest::Style::informational ? QMessageBox::Information
                                                                       : QMessageBox::Warning);
    box->setPalette(paletteFor(impl_->scheme));
    if (request.buttons.empty()) request.buttons.push_back(AlertButton("OK"));
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const AlertButton& b = request.buttons[i];
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        if (b.role == ButtonRole::cancel || b.title == "Cancel") role = QMessageBox::RejectRole;
        else if (b.role == ButtonRole::destructive) role = QMessageBox::DestructiveRole;
        else if (i == 0) role = QMessageBox::AcceptRole;
        QPushButton* pb = box->addButton(qs(b.title), role);
        pb->setAutoDefault(false);
        pb->setDefault(false);
        buttons.push_back(pb);
    }
    if (auto i = request.buttonForKey(returnKey)) {
        buttons[*i]->setAutoDefault(true);
        box->setDefaultButton(buttons[*i]);
    } else {
        // No button answers Return: keep Qt from choosing one.
        box->setDefaultButton(static_cast<QPushButton*>(nullptr));
    }
    if (auto i = request.buttonForKey(escapeKey)) box->setEscapeButton(buttons[*i]);
    else box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));

    auto shown = std::make_shared<Impl::ShownAlert>();
    shown->box = box;
    shown->done = std::move(done);
    shown->keepAlive = host_ ? host_->actionKeepAlive() : nullptr;
    impl_->alerts[token] = shown;
    Impl* impl = impl_.get();
    auto finish = [impl, token, shown](AlertResponse response) {
        if (shown->answered) return;
        shown->answered = true;
        impl->alerts.erase(token);
        auto done = std::move(shown->done);
        auto keep = std::move(shown->keepAlive);
        if (shown->box) shown->box->deleteLater();
        if (done) done(response);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, finish](QAbstractButton* clicked) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == clicked) return finish(alertFirstButton + AlertResponse(i));
        finish(alertAborted);
    });
    QObject::connect(box, &QObject::destroyed, [finish] { finish(alertAborted); });
    box->open();
    return token;
}

void QtHost::dismissAlert(PresentationToken token) {
    auto it = impl_->alerts.find(token);
    if (it == impl_->alerts.end()) return;
    auto shown = it->second;
    impl_->alerts.erase(it);
    shown->answered = true;
    shown->done = nullptr;
    if (shown->box) {
        shown->box->hide();
        shown->box->deleteLater();
    }
}

std::string nameFilterFor(const std::vector<std::string>& types) {
    static const std::map<std::string, std::vector<std::string>> known = {
        {"public.json", {"json"}},
        {"public.png", {"png"}},
        {"public.jpeg", {"jpg", "jpeg"}},
        {"public.image", {"png", "jpg", "jpeg", "gif", "tiff", "bmp", "heic"}},
        {"public.plain-text", {"txt"}},
        {"public.text", {"txt"}},
        {"public.zip-archive", {"zip"}},
        {"com.apple.application", {"app"}},
        {"com.apple.application-bundle", {"app"}},
    };
    std::vector<std::string> patterns;
    for (const auto& t : types) {
        auto it = known.find(t);
        if (it != known.end()) {
            for (const auto& e : it->second) patterns.push_back("*." + e);
        } else if (!t.empty()) {
            const auto dot = t.rfind('.');
            patterns.push_back("*." + (dot == std::string::npos ? t : t.substr(dot + 1)));
        }
    }
    if (patterns.empty()) return "All files (*)";
    std::string joined;
    for (const auto& p : patterns) joined += (joined.empty() ? "" : " ") + p;
    return "Files (" + joined + ")";
}

void QtHost::runOpenPanel(OpenPanelRequest request, std::function<void(std::optional<std::vector<std::string>>)> done) {
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    auto* dialog = new QFileDialog(parent, qs(request.message), qs(request.directory));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) dialog->setFileMode(QFileDialog::Directory);
    else dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (request.canChooseFiles) dialog->setNameFilter(qs(nameFilterFor(request.allowedContentTypes)));
    if (!request.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, qs(request.prompt));
    dialog->setWindowModality(Qt::WindowModal);
    auto keep = host_->actionKeepAlive();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done), keep](int result) {
        std::optional<std::vector<std::string>> chosen;
        if (result == QDialog::Accepted) {
            std::vector<std::string> paths;
            for (const QString& f : dialog->selectedFiles()) paths.push_back(f.toStdString());
            chosen = std::move(paths);
        }
        dialog->deleteLater();
        if (done) done(chosen);
    });
    dialog->open();
}

void QtHost::runSavePanel(SavePanelRequest request, std::function<void(std::optional<std::string>)> done) {
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    auto* dialog = new QFileDialog(parent, qs(request.message), qs(request.directory));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setNameFilter(qs(nameFilterFor(request.allowedContentTypes)));
    dialog->selectFile(qs(request.nameFieldStringValue));
    dialog->setWindowModality(Qt::WindowModal);
    auto keep = host_->actionKeepAlive();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done), keep](int result) {
        std::optional<std::string> chosen;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) chosen = dialog->selectedFiles().front().toStdString();
        dialog->deleteLater();
        if (done) done(chosen);
    });
    dialog->open();
}

void QtHost::announce(std::string text) {
    impl_->announced.push_back(text);
    if (impl_->container) {
        QWidget* w = impl_->container->window();
        w->setAccessibleDescription(qs(text));
        QAccessibleEvent event(w, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void QtHost::openURL(std::string url) {
    if (impl_->urlHandler) impl_->urlHandler(url);
}

void QtHost::setURLHandler(std::function<void(const std::string&)> handler) { impl_->urlHandler = std::move(handler); }
const std::vector<std::string>& QtHost::announcements() const { return impl_->announced; }

}  // namespace viewkitqt
