#pragma once
// Inside the Qt backend (not for other modules): the widget base class of the views, the host's
// state and the helpers its files share. QtHost.cpp holds the host itself and its Presenter,
// NodeWidgets.cpp the widgets of each kind of view, Menus.cpp the pop-up menus,
// Presentations.cpp sheets and popovers, KeyRouting.cpp the route of keys to the key rules.

#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/WidgetTraits.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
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
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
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

namespace qtdetail {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QRectF qr(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
inline QRect snapped(const Rect& r) {
    const int x0 = int(std::lround(r.minX())), y0 = int(std::lround(r.minY()));
    const int x1 = int(std::lround(r.maxX())), y1 = int(std::lround(r.maxY()));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

inline double symbolWeight(FontWeight w) {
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

inline double symbolSide(const Font& f) { return std::ceil(f.size * 1.2); }

inline Qt::Alignment textAlignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::leading: return Qt::AlignLeft;
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::trailing: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// A wrapped text, its first bytes maybe a semibold lead-in, laid out in lines `width` wide (none:
// one line per paragraph), at most `maxLines` of them, a line spacing apart. A word wider than a
// line (an outside name, a quoted command) is broken where it reaches the line's end rather than
// run past the frame. Gives the widest line's own width and the number of lines. Measuring and
// drawing both lay it out here, so that they break its lines alike.
struct LeadInLines {
    double widest = 0;
    int lines = 0;
    // Where the lowest line's descenders end: below lines × the font's line height when a line
    // holds characters drawn in a font of taller lines (a fallback font for another script).
    double bottom = 0;
};
inline LeadInLines layOutLeadIn(QTextLayout& layout, const Node& n, std::optional<double> width,
                                std::optional<int> maxLines) {
    QFont f = toQFont(n.style.font, n.style.tracking);
    f.setStrikeOut(n.style.strikethrough.has_value());
    const std::string text = n.displayText();
    const std::size_t lead = std::min(n.displayLeadIn(), text.size());
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(f);
    QTextOption option(textAlignment(n.style.multilineAlignment));
    option.setWrapMode(width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    layout.setTextOption(option);
    QTextLayout::FormatRange leadIn;
    leadIn.start = 0;
    leadIn.length = int(QString::fromStdString(text.substr(0, lead)).size());
    leadIn.format.setFontWeight(std::max(int(QFont::DemiBold), int(f.weight())));
    layout.setFormats({leadIn});
    const double lineHeight = std::ceil(QFontMetricsF(f).lineSpacing());
    LeadInLines out;
    layout.beginLayout();
    for (;;) {
        if (maxLines && out.lines >= *maxLines) break;
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width ? std::max(1.0, *width) : 1e6);
        line.setPosition(QPointF(0, out.lines * lineHeight));
        out.widest = std::max(out.widest, line.naturalTextWidth());
        out.bottom = std::max(out.bottom, out.lines * lineHeight + line.height());
        ++out.lines;
    }
    layout.endLayout();
    return out;
}

inline Qt::TextElideMode elideMode(TruncationMode m) {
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
    std::optional<Fill> defaultForeground; // inside prominent buttons, links, ...
};

// The opacity a node's modifiers from `from` on give, as shown now (animations included).
inline double opacityProduct(const Host& host, const Node& n, std::size_t from) {
    double o = 1;
    const auto& decs = n.desc->decorations;
    for (std::size_t i = from; i < decs.size(); ++i)
        if (decs[i].type == Decoration::Type::opacity) o *= host.presentedValue(n, i);
    return o;
}

// The offsets a node's modifiers give as built (the layout placed it there).
inline Point builtOffset(const Node& n) {
    Point sum{};
    for (const Decoration& d : n.desc->decorations)
        if (d.type == Decoration::Type::offset) {
            sum.x += d.offset.x;
            sum.y += d.offset.y;
        }
    return sum;
}

inline const Decoration* shadowOf(const Node& n) {
    for (const Decoration& d : n.desc->decorations)
        if (d.type == Decoration::Type::shadow) return &d;
    return nullptr;
}

// Draws a view and everything inside it scaled about an anchor and, when asked, over a soft
// shadow of what it draws: the scale of a view with children, and the shadow of any view.
class ViewEffect final : public QGraphicsEffect {
  public:
    using QGraphicsEffect::QGraphicsEffect;
    struct Look {
        double sx = 1, sy = 1;
        QPointF anchor;
        std::optional<QColor> shadow;
        double radius = 0;
        QPointF shadowOffset;
        bool operator==(const Look&) const = default;
    };
    void setLook(const Look& l) {
        if (l == look_) return;
        look_ = l;
        updateBoundingRect();
        update();
    }

  protected:
    QRectF boundingRectFor(const QRectF& r) const override {
        if (!look_.shadow) return r;
        const double m = look_.radius * 2 + 1;
        return r.united(r.translated(look_.shadowOffset).adjusted(-m, -m, m, m));
    }
    void draw(QPainter* p) override {
        QPoint at;
        const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
        if (px.isNull()) return;
        p->save();
        if (look_.sx != 1 || look_.sy != 1) {
            p->translate(look_.anchor);
            p->scale(look_.sx, look_.sy);
            p->translate(-look_.anchor);
        }
        if (look_.shadow) {
            QImage shade = px.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                QPainter sp(&shade);
                sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                sp.fillRect(shade.rect(), *look_.shadow);
            }
            // A soft edge: down to a few pixels a blur radius and back up, smoothly, twice.
            const double dpr = px.devicePixelRatio();
            const int steps = std::max(1, int(std::round(look_.radius * dpr / 3)));
            const QSize full = shade.size();
            const int pad = int(std::ceil(look_.radius * 2 * dpr));
            QImage padded(full + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
            padded.fill(Qt::transparent);
            {
                QPainter pp(&padded);
                pp.drawImage(pad, pad, shade);
            }
            QImage soft = padded;
            for (int i = 0; i < 2; ++i)
                soft = soft.scaled(std::max(1, padded.width() / steps), std::max(1, padded.height() / steps),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .scaled(padded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            soft.setDevicePixelRatio(dpr);
            p->drawImage(QPointF(at) + look_.shadowOffset - QPointF(pad / dpr, pad / dpr), soft);
        }
        p->drawPixmap(at, px);
        p->restore();
    }

  private:
    Look look_;
};

inline bool isBuiltinBezel(const Resolved& s) {
    if (s.buttonStyle) return false;
    switch (s.builtinButtonStyle) {
    case BuiltinButtonStyle::plain:
    case BuiltinButtonStyle::borderless:
    case BuiltinButtonStyle::link: return false;
    default: return true;
    }
}

} // namespace qtdetail
using namespace qtdetail;

// ---- node widgets

class NodeWidget : public QWidget {
  public:
    NodeWidget(QtHost::Impl& impl, Kind kind) : impl_(impl), kind_(kind) {
        setAttribute(Qt::WA_NoSystemBackground, true);
        setAutoFillBackground(false);
        // Marked before anything asks for its accessibility interface, which Qt keeps.
        setAccessibleTraits(*this, false, false);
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
        scale_ = hostRef().presentedScale(n);
        const Point shown = hostRef().presentedOffset(n), built = builtOffset(n);
        const QPoint shift(int(std::lround(shown.x - built.x)), int(std::lround(shown.y - built.y)));
        if (shift != shift_) {
            shift_ = shift;
            if (placed_) setGeometry(laidGeometry_.translated(shift_));
        }
        const bool composite = !n.children.empty() || n.label || !n.decorations.empty();
        const Decoration* shadow = shadowOf(n);
        if (shadow || (composite && !scale_.identity())) {
            ViewEffect::Look look;
            if (composite) {
                look.sx = scale_.x;
                look.sy = scale_.y;
            }
            look.anchor = QPointF(width() * scale_.anchor.x, height() * scale_.anchor.y);
            if (shadow) {
                look.shadow = toQColor(shadow->color, n.style.colorScheme);
                look.radius = shadow->value;
                look.shadowOffset = QPointF(shadow->offset.x, shadow->offset.y);
            }
            if (!effect_) {
                effect_ = new ViewEffect(this);
                setGraphicsEffect(effect_);
            }
            effect_->setLook(look);
            scalesInEffect_ = composite;
        } else if (effect_) {
            setGraphicsEffect(nullptr); // deletes it
            effect_ = nullptr;
            scalesInEffect_ = false;
        }
        setEnabled(n.style.enabled);
        const Semantics* sem = n.semantics();
        setAccessibleName(sem && sem->label ? qs(*sem->label) : QString());
        setAccessibleTraits(*this, sem && sem->isSelected, sem && sem->updatesFrequently);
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
    // What the focus ring goes around while the view has the keyboard focus, in the widget's
    // coordinates; empty for none (a text field's own frame shows its focus).
    virtual QRectF ringRect() const { return contentF(); }
    void focusFocusableAround();
    // Gives the node's view the host's keyboard focus (a click on one of Qt's own controls).
    void takeViewFocus();
    void repaintLook() { update(); }
    // The content area (inside padding and frames) and the drawn control, after a layout pass.
    void setLayoutRects(Rect content, std::optional<Size> control) {
        if (laidOut_ && content == content_ && control == control_) return; // nothing to redraw
        laidOut_ = true;
        content_ = content;
        control_ = control;
        placeInner();
        update();
    }
    // Follows the node of a rebuilt tree that shows the same (nothing to redraw).
    void rebind(const Node& n) { node_ = &n; }
    // The frame the layout gave it; an offset on its way to its built value moves it from there.
    void place(const QRect& g) {
        placed_ = true;
        laidGeometry_ = g;
        setGeometry(g.translated(shift_));
    }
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
            if (!owner_->scale_.identity() && !owner_->scalesInEffect_) {
                // Scaled about its anchor in the content.
                const QRectF r = owner_->contentF();
                const QPointF c(r.left() + r.width() * owner_->scale_.anchor.x,
                                r.top() + r.height() * owner_->scale_.anchor.y);
                p.translate(c);
                p.scale(owner_->scale_.x, owner_->scale_.y);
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
        // A drag that needs no distance starts with the press: a plain click already delivers
        // its first change (a slider's track jumps to the click), and no tap follows.
        if (h->dragChanged && h->dragMinimumDistance <= 0 && (e->button() == Qt::LeftButton)) {
            dragging_ = true;
            DragValue v{{dragStart_.x(), dragStart_.y()}, {dragStart_.x(), dragStart_.y()}};
            auto f = h->dragChanged;
            perform([f, v] { f(v); });
        }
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
    Host::PresentedScale scale_;
    QPoint shift_; // presented offset less the built one
    QRect laidGeometry_;
    bool placed_ = false;
    ViewEffect* effect_ = nullptr;
    bool scalesInEffect_ = false;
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
    // Rebuilds applied to the widgets, and the last click that ran a button's action: the second
    // click of a double click that lands on what that action put in its place is not a click of
    // its own (the new view takes no click in the moment it appears).
    std::uint64_t rebuilds = 0;
    struct ActionClick {
        quint64 at = 0;
        QPointF where;
        std::uint64_t rebuilds = 0;
    };
    std::optional<ActionClick> lastActionClick;
    bool isSecondClickOnWhatChanged(const QMouseEvent& e) const {
        if (!lastActionClick || lastActionClick->rebuilds == rebuilds) return false;
        const quint64 since = e.timestamp() - lastActionClick->at;
        if (e.timestamp() < lastActionClick->at ||
            since > quint64(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval())))
            return false;
        return (e.globalPosition() - lastActionClick->where).manhattanLength() <= QApplication::startDragDistance();
    }
    std::function<void()> onRebuilt;

    struct PresentationWindow {
        QPointer<QWidget> window;
        QPointer<QWidget> content;
        Kind kind = Kind::sheet;
        std::uint64_t order = 0;
    };
    std::map<NodeId, PresentationWindow> presentations;
    std::unordered_set<NodeId> presentationsSeen;
    // Over the presenting window while a sheet or popover is open (Presentations.cpp).
    QPointer<QWidget> backdrop;

    struct ShownAlert {
        QPointer<QMessageBox> box;
        std::vector<QPointer<QPushButton>> buttons; // in the order shown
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

    // Measured texts by font, text and proposal: shaping text is the most costly part of a
    // layout pass, and a rebuild mostly measures the same texts again.
    std::unordered_map<std::string, Size> measured;

    Size textSize(const Node& n, const std::string& text, std::optional<double> width,
                  std::optional<int> maxLines) override {
        const Font& f = n.style.font;
        std::string key;
        key.reserve(text.size() + 64);
        key.append(reinterpret_cast<const char*>(&f.size), sizeof f.size);
        key.push_back(char(f.weight));
        key.push_back(char(f.design));
        key.push_back(char(f.monospacedDigit));
        key.push_back(char(f.italic));
        key.append(reinterpret_cast<const char*>(&n.style.tracking), sizeof n.style.tracking);
        const double w = width ? *width : -1;
        key.append(reinterpret_cast<const char*>(&w), sizeof w);
        const int lines = maxLines ? *maxLines : -1, minLines = n.style.lineLimitMin ? *n.style.lineLimitMin : -1;
        key.append(reinterpret_cast<const char*>(&lines), sizeof lines);
        key.append(reinterpret_cast<const char*>(&minLines), sizeof minLines);
        key.push_back(char(n.style.multilineAlignment));
        const std::size_t leadIn = n.kind == Kind::text ? n.displayLeadIn() : 0;
        key.append(reinterpret_cast<const char*>(&leadIn), sizeof leadIn);
        key.push_back(char(n.kind == Kind::text)); // a text wraps by its own layout
        key.append(text);
        if (auto it = measured.find(key); it != measured.end()) return it->second;
        if (measured.size() > 20000) measured.clear();
        const Size s = measureText(n, text, width, maxLines);
        measured.emplace(std::move(key), s);
        return s;
    }

    Size measureText(const Node& n, const std::string& text, std::optional<double> width, std::optional<int> maxLines) {
        const QFontMetricsF m(toQFont(n.style.font, n.style.tracking));
        if (n.kind == Kind::text && n.displayLeadIn() > 0 && !text.empty()) {
            QTextLayout layout;
            const LeadInLines laid = layOutLeadIn(layout, n, width, maxLines);
            double lines = std::max(1, laid.lines);
            if (n.style.lineLimitMin) lines = std::max(lines, double(*n.style.lineLimitMin));
            const double w = std::ceil(laid.widest);
            return {width ? std::min(w, *width) : w,
                    std::max(lines * std::ceil(m.lineSpacing()), std::ceil(laid.bottom))};
        }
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
        const int flags = int(Qt::TextWordWrap) | int(textAlignment(n.style.multilineAlignment));
        auto wrapped = [&](double w) { return m.boundingRect(QRectF(0, 0, std::max(1.0, w), 1e6), flags, t); };
        const QRectF box = wrapped(*width);
        if (n.kind == Kind::text && box.width() > *width + 0.5) {
            // A word wider than the line: laid out as it is drawn (layOutLeadIn), which breaks it.
            QTextLayout layout;
            const LeadInLines laid = layOutLeadIn(layout, n, width, maxLines);
            double lines = std::max(1, laid.lines);
            if (n.style.lineLimitMin) lines = std::max(lines, double(*n.style.lineLimitMin));
            return {std::min(std::ceil(laid.widest), *width), std::max(lines * lineH, std::ceil(laid.bottom))};
        }
        const double laidLines = std::max(1.0, std::round(box.height() / m.lineSpacing()));
        double lines = laidLines;
        if (maxLines) lines = std::min(lines, double(*maxLines));
        if (n.style.lineLimitMin) lines = std::max(lines, double(*n.style.lineLimitMin));
        // The text is placed, measured again and drawn at the width returned here, so that width
        // must break the lines the same way. Qt counts the space at a line's break against the
        // line, so the widest line's own width can be too narrow to hold it: then the width with
        // that space, else the whole width offered.
        double w = std::min(std::ceil(box.width()), *width);
        if (w < *width && wrapped(w).size() != box.size()) {
            w = std::min(std::ceil(box.width() + m.horizontalAdvance(QLatin1Char(' '))), *width);
            if (w < *width && wrapped(w).size() != box.size()) w = *width;
        }
        // A line that holds characters of a font with taller lines (a right-to-left name, the
        // isolates around it) is laid out taller than the text's own line height: the text is as
        // tall as its lines are laid out, so that the last one's descenders are not cut off.
        return {w, std::max(lines * lineH, std::ceil(box.height() * lines / laidLines))};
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
            const double lines =
                n.desc->axis == Axis::vertical ? std::max(1.0, double(st.lineLimitMin.value_or(1))) : 1.0;
            const double h = std::ceil(lines * m.lineSpacing()) + (st.textFieldStyle == TextFieldStyle::plain ? 2 : 8);
            return {finite(p.width) ? std::max(*finite(p.width), 40.0) : 160, h};
        }
        case Kind::progress: {
            Size s;
            const bool linear =
                n.control() && n.control()->progressValue && st.progressStyle != ProgressStyle::circular;
            if (linear) s = {finite(p.width) ? *finite(p.width) : 160, 6};
            else {
                const double d = st.controlSize == ControlSize::mini    ? 10
                                 : st.controlSize == ControlSize::small ? 16
                                                                        : 28;
                s = {d, d};
            }
            if (!n.desc->string.empty()) {
                const Size t = textSize(n, n.desc->string, std::nullopt, 1);
                s = linear ? Size{std::max(s.width, t.width), s.height + 4 + t.height}
                           : Size{s.width + 6 + t.width, std::max(s.height, t.height)};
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
                for (const auto& o : c->options)
                    w += std::ceil(m.horizontalAdvance(qs(o.title))) +
                         (o.symbol.empty() ? 0 : symbolSide(st.font) + 4) + 20;
                return {std::max(w, 40.0), h};
            case PickerStyle::radioGroup:
            case PickerStyle::inline_:
                for (const auto& o : c->options) w = std::max(w, std::ceil(m.horizontalAdvance(qs(o.title))) + 22);
                return {w, double(c->options.size()) * 20};
            default:
                for (const auto& o : c->options)
                    w = std::max(w, std::ceil(m.horizontalAdvance(qs(o.title))) +
                                        (o.symbol.empty() ? 0 : symbolSide(st.font) + 4));
                return {LayoutEngine::menuPickerWidth(w + 38, finite(p.width)), h};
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

    std::uint64_t refreshed = 0; // widgets brought in line with a node (tests, benchmarks)

    // Applies a rebuild's change list: when it only updated views (none inserted, moved or
    // removed), the kept widgets follow the new tree without redrawing and only the updated
    // views (and what is inside them) are refreshed; otherwise everything is synced.
    void apply(const Patch& patch) {
        if (!container || syncing) return;
        ++rebuilds;
        if (!patch.inserted.empty() || !patch.removed.empty() || !patch.moved.empty()) return sync();
        const Node* root = host->root();
        if (!root) return sync();
        // Decided before the widgets follow the new tree: they still show the old nodes.
        const bool sameLayout = keepsLayout(patch);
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
        if (!sameLayout || !presentations.empty()) layout();
        applyFocus();
        for (const auto& r : host->takeScrollRequests()) scroll(r);
        placeRing();
    }

    // Whether the updated views keep every frame: leaves whose measured size cannot have changed
    // (the same font and modifiers; a text of the same size at the widths a layout offers).
    // When in doubt the answer is no, and the layout pass runs.
    bool keepsLayout(const Patch& patch) {
        for (const Node* n : patch.updated) {
            auto it = widgets.find(n->id);
            if (it == widgets.end() || !it->second->node()) return false;
            const Node& o = *it->second->node();
            if (o.kind != n->kind || n->label || !n->children.empty() || !n->decorations.empty() ||
                !n->presented.empty())
                return false;
            const auto& od = o.desc->decorations;
            const auto& nd = n->desc->decorations;
            if (od.size() != nd.size()) return false;
            for (std::size_t i = 0; i < nd.size(); ++i) {
                if (od[i].type != nd[i].type) return false;
                switch (nd[i].type) {
                case Decoration::Type::padding:
                    if (!(od[i].insets == nd[i].insets)) return false;
                    break;
                case Decoration::Type::frame:
                    if (!(od[i].frame == nd[i].frame)) return false;
                    break;
                case Decoration::Type::fixedSize:
                    if (od[i].horizontal != nd[i].horizontal || od[i].vertical != nd[i].vertical) return false;
                    break;
                case Decoration::Type::layoutPriority:
                case Decoration::Type::offset:
                    if (od[i].value != nd[i].value || !(od[i].offset == nd[i].offset)) return false;
                    break;
                default: break; // drawing only
                }
            }
            const Resolved& a = o.style;
            const Resolved& b = n->style;
            if (!(a.font == b.font) || a.tracking != b.tracking || a.lineLimitMin != b.lineLimitMin ||
                a.lineLimitMax != b.lineLimitMax || a.textCase != b.textCase || a.controlSize != b.controlSize ||
                a.toggleStyle != b.toggleStyle || a.labelsHidden != b.labelsHidden)
                return false;
            switch (n->kind) {
            case Kind::text: {
                const std::string ot = o.displayText(), nt = n->displayText();
                if (ot == nt) break;
                const double width = it->second->contentRect().size.width;
                for (std::optional<double> w :
                     {std::optional<double>(), std::optional<double>(width), std::optional<double>(0.0)})
                    if (!(textSize(o, ot, w, a.lineLimitMax) == textSize(*n, nt, w, b.lineLimitMax))) return false;
                break;
            }
            case Kind::shape:
            case Kind::toggle:
            case Kind::slider:
            case Kind::progress:
            case Kind::divider:
                if (o.desc->string != n->desc->string) return false; // a progress view's label
                break;
            default: return false;
            }
        }
        return true;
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
            widgets[n->id]->animating = host->isAnimating(n->id); // once more after the last frame
        }
        syncing = false;
        placeRing();
    }

    void sync() {
        if (!container || syncing) return;
        ++rebuilds;
        syncing = true;
        seen.clear();
        presentationsSeen.clear();
        if (const Node* root = host->root()) syncNode(*root, container, Context{});
        // Sheets and popovers first: their widgets count as seen, so they are kept, not made anew.
        syncPresentations();
        for (auto it = widgets.begin(); it != widgets.end();) {
            if (!seen.count(it->first)) {
                drop(it->second);
                it = widgets.erase(it);
            } else {
                ++it;
            }
        }
        buryGraveyard();
        syncing = false;
        layout();
        applyFocus();
        for (const auto& r : host->takeScrollRequests()) scroll(r);
        placeRing();
    }

    static void scrollIntoView(NodeWidget* scroller, QWidget* target);
    void scrollIntoView(NodeId scrollView, NodeId target) {
        auto s = widgets.find(scrollView);
        auto t = widgets.find(target);
        if (s != widgets.end() && t != widgets.end()) scrollIntoView(s->second, t->second);
    }

    // Whether a node itself answers the mouse (a control, a gesture, hovering or a tooltip).
    static bool takesMouse(const Node& n) {
        if (isControl(n.kind) || n.kind == Kind::scrollView) return true;
        if (n.kind == Kind::text && n.style.textSelectable) return true;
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
            if ((d.type != Decoration::Type::background && d.type != Decoration::Type::overlay) || !d.content ||
                d.content->isEmpty())
                continue;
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
        if (!n.desc->allowsHitTesting) mouse = false; // clicks go through it to what lies below
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) == mouse)
            w->setAttribute(Qt::WA_TransparentForMouseEvents, !mouse);
        if (w->isHidden()) w->show();
        return mouse;
    }

    void childContext(const Node& n, Context& c) {
        const Resolved& st = n.style;
        if (n.kind == Kind::button && !st.buttonStyle) {
            if (st.builtinButtonStyle == BuiltinButtonStyle::borderedProminent)
                c.defaultForeground = Fill(Color::white());
            else if (st.builtinButtonStyle == BuiltinButtonStyle::link)
                c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
            else if (st.builtinButtonStyle == BuiltinButtonStyle::borderless)
                c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
            if (!st.enabled) c.opacity *= 0.45;
        }
        if (n.kind == Kind::link) c.defaultForeground = Fill(st.tint ? *st.tint : Color::accent());
        if ((n.kind == Kind::toggle || n.kind == Kind::picker || n.kind == Kind::stepper || n.kind == Kind::menu) &&
            !st.enabled)
            c.opacity *= 0.45;
    }

    void syncPresentations();

    // ---- layout

    void layout() {
        if (!container || layingOut || !host->root()) return;
        layingOut = true;
        QtLayout pass(*host, *this);
        LayoutResult result;
        result.frames.reserve(widgets.size());
        result.contentFrames.reserve(widgets.size());
        result.controls.reserve(widgets.size() / 4 + 8);
        const QSize size = container->size();
        pass.layoutRoot(*host->root(), {{0, 0}, {double(size.width()), double(size.height())}}, result);
        for (auto& [id, pw] : presentations) {
            const Node* root = host->node(id);
            if (!root || !pw.window) continue;
            layoutPresentation(pass, *root, pw, result);
        }
        apply(result);
        layingOut = false;
        placeRing();
    }

    void layoutPresentation(QtLayout& pass, const Node& root, PresentationWindow& pw, LayoutResult& result);

    void apply(const LayoutResult& result) {
        for (auto& [id, w] : widgets) {
            auto f = result.frames.find(id);
            if (f == result.frames.end()) {
                if (w->isVisible() && w->kind() != Kind::sheet && w->kind() != Kind::popover)
                    w->setGeometry(0, 0, 0, 0);
                continue;
            }
            w->place(snapped(f->second));
            Rect content{};
            if (auto c = result.contentFrames.find(id); c != result.contentFrames.end()) content = c->second;
            std::optional<Size> control;
            if (auto c = result.controls.find(id); c != result.controls.end()) control = c->second;
            w->setLayoutRects(content, control);
            if (auto s = result.scrollContent.find(id); s != result.scrollContent.end())
                scrollContentSize(w, s->second);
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
        if (syncing) return;
        applyFocus();
        // A Tab owes the scrolls that bring the newly focused view into view.
        for (const auto& r : host->takeScrollRequests()) scroll(r);
        placeRing();
    }
    void scroll(const Host::ScrollRequest& r) {
        if (r.toTop) scrollToTop(r.scrollView);
        else scrollIntoView(r.scrollView, r.target);
    }
    void scrollToTop(NodeId scrollView);

    // The ring around the view with the keyboard focus: a widget of its own over the focused
    // view's, stacked above it, so it can lie just outside what the view draws and over Qt's
    // controls inside it (FocusRing in NodeWidgets.cpp).
    QPointer<QWidget> ring;
    // Puts the ring around the focused view where it is shown now, or hides it.
    void placeRing();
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
        if (it == widgets.end()) return; // made by the coming sync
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
};

// Menus.cpp: the items of a menu view as a Qt menu.
void fillMenu(QtHost::Impl& impl, QMenu& menu, const Node& n);
// Presentations.cpp: whether a presented view refuses Escape and clicks outside; tells a
// popover window that the host (not the user) is closing it.
bool dismissRefused(const Node& n);
void markClosingByHost(QWidget* presentationWindow);
// Puts the backdrop over the presenting window in line with the open sheets and popovers.
void followPresentations(QtHost::Impl& impl);
// KeyRouting.cpp: the live hosts, and the route of keys to them (installed once).
std::vector<QtHost::Impl*>& liveHosts();
void ensureKeyRouter();

} // namespace viewkitqt
