// The widgets of each kind of view: painted views, controls over Qt's own, scroll views.

#include "ViewKitQt/QtHostImpl.h"

#include <QStylePainter>

namespace viewkitqt {

// Runs `action` on this view's behalf by handing it to performOn with the view's id. The slider,
// stepper, picker and text field pass lambdas that hold their own copies of the binding or
// callback, so nothing in the action has to read node_ again once it has started to change state.
void NodeWidget::perform(const std::function<void()>& action) { impl_.performOn(id_, action); }
// Walks from this view's own node up through its parents to the nearest one marked focusable and
// focuses that. The walk ends there even if that node already has the focus, so an outer focusable
// view does not take it over.
void NodeWidget::focusFocusableAround() {
    for (const Node* n = node_; n; n = n->parent)
        if (n->hooks() && n->hooks()->focusable) {
            if (impl_.host && impl_.host->focusedNode() != n->id) impl_.host->focus(n->id);
            return;
        }
}
// Asks the host for the focus when another view has it, so a repeated press on the same control
// does not focus it again. Callers that need node_ afterwards should test it again, as the stepper
// does.
void NodeWidget::takeViewFocus() {
    if (impl_.host && node_ && impl_.host->focusedNode() != id_) impl_.host->focus(id_);
}
// Needs impl_.host to be set: it is dereferenced as it stands, whereas the two focus methods above
// test it first.
const Host& NodeWidget::hostRef() const { return *impl_.host; }

namespace {

// The wheel over a value control (a slider, stepper or pop-up menu) is the page's: it never
// changes the value (a page scrolled past the control would change a setting unseen); the
// nearest scroll view around it that can move takes the turn instead. Passed on by hand: Qt
// hands a wheel event that did not come from the window system to one widget only. True when
// a scroll view took it.
bool passWheelToPage(QWidget* from, QWheelEvent* e) {
    // Ignored at the start, so that if the loop finds no scroll view to take the turn, the event
    // goes back to Qt unaccepted and the function returns false.
    e->ignore();
    // Starts at the parent, so `from` itself is not a candidate. The loop goes on past a scroll
    // view that leaves the event unaccepted, for instance one already at its end, and tries the
    // next one out.
    for (QWidget* w = from->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) continue;
        QWidget* viewport = area->viewport();
        // A fresh event for each viewport, because the local position differs in each while the
        // global one stays: for a viewport at (100, 200) on the screen, a pointer at (130, 260) is
        // passed on as (30, 60).
        QWheelEvent passed(viewport->mapFromGlobal(e->globalPosition()), e->globalPosition(), e->pixelDelta(),
                           e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source(),
                           e->pointingDevice());
        // Qt builds events already accepted. Without this reset a viewport that left the flag
        // alone would count as having taken the wheel, and the search would stop there.
        passed.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &passed);
        if (passed.isAccepted()) {
            e->accept();
            return true;
        }
    }
    return false;
}

// The ring around the view with the keyboard focus, drawn just outside `around` (in its parent's
// coordinates): a widget over the focused view's, in one of the widgets around it (ringParent),
// stacked above the rest, that takes no clicks.
class FocusRing final : public QWidget {
  public:
    // Room around the view for the stroke. The ring's path runs 1.5 outside the view and the pen
    // is 2.5 wide, so the colour reaches 1.5 + 1.25 = 2.75 outside, within these 4.
    static constexpr int margin = 4;
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
        setFocusPolicy(Qt::NoFocus);
    }
    void surround(const QRectF& around, const QColor& colour) {
        // The widget needs whole coordinates, the ring keeps its fractions. For `around` at (10.5,
        // 20) and 50 by 22, the aligned rect is (10, 20), 51 by 22; with the margin the box is (6,
        // 16), 59 by 30, and around_ becomes (4.5, 4) inside it.
        const QRect box = around.toAlignedRect().adjusted(-margin, -margin, margin, margin);
        around_ = around.translated(-box.topLeft());
        colour_ = colour;
        if (geometry() != box) setGeometry(box);
        // Raised on each call, since sibling widgets made or raised after the ring would otherwise
        // cover it.
        raise();
        show();
        // Asked for even when the box is unchanged: the colour or the fraction inside the box may
        // differ while the geometry stays the same.
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // Keeps the corners within half the height of the path, which is 3 taller than the view. A
        // view 22 high gets min(7, 12) = 7; one 8 high gets 5, in a path 11 high.
        const double radius = std::min(7.0, around_.height() / 2 + 1);
        path.addRoundedRect(around_.adjusted(-1.5, -1.5, 1.5, 1.5), radius, radius);
        p.strokePath(path, QPen(colour_, 2.5));
    }

  private:
    QRectF around_;
    QColor colour_;
};

// Where the ring of a view's widget goes: as high up as nothing but a scroll view cuts it off,
// so the views around the focused one do not clip its edges. The content of the nearest scroll
// view around it (the ring scrolls with the view), else the window's content.
QWidget* ringParent(QWidget* w) {
    QWidget* p = w->parentWidget();
    while (p && !p->isWindow()) {
        QWidget* up = p->parentWidget();
        // `p` is then the direct child of the window, the content that holds the rest. If `w`
        // itself sits directly in a window, the loop does not run and the window is returned.
        if (!up || up->isWindow()) return p;
        // In a QScrollArea the content's parent is the viewport and the viewport's parent is the
        // area, so the test looks two levels up from `p`. Stopping at `p` keeps the ring inside
        // the part that scrolls.
        auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up) return p;
        p = up;
    }
    return p;
}

} // namespace

// Works the ring out afresh from the host's current focus: finds the widget of the focused view,
// asks it for its ringRect, picks the parent to draw in, then moves the ring there or hides it. An
// id of 0 is treated as no focus.
void QtHost::Impl::placeRing() {
    const NodeId id = host ? host->focusedNode() : 0;
    auto it = id ? widgets.find(id) : widgets.end();
    NodeWidget* w = it != widgets.end() ? it->second : nullptr;
    // In the widget's own coordinates until the last line maps it to the parent. A widget turns
    // the ring off by returning an empty rect, as the text field does.
    const QRectF around = w && w->node() ? w->ringRect() : QRectF();
    QWidget* parent = w ? ringParent(w) : nullptr;
    // isVisibleTo asks whether the view would show if its window did, so a window that is not on
    // the screen yet still gets its ring placed, while a view inside a hidden one does not.
    if (!w || !parent || around.isEmpty() || !w->isVisibleTo(w->window())) {
        if (ring) ring->hide();
        return;
    }
    // The ring lives as a child of the widget it is drawn over. When the focus moves into or out
    // of a scroll view's content, the old ring is deleted and a new one made under the new parent;
    // within one parent the same ring is reused.
    if (!ring || ring->parentWidget() != parent) {
        delete ring.data();
        ring = new FocusRing(parent);
    }
    const Resolved& st = w->node()->style;
    QColor colour = toQColor(st.tint ? *st.tint : Color::accent(), st.colorScheme);
    colour.setAlphaF(0.55);
    // mapTo needs `parent` to be an ancestor of `w`, which holds because ringParent climbs from
    // `w`. It moves the rect from the view's coordinates to those the ring's geometry is set in.
    static_cast<FocusRing*>(ring.data())->surround(around.translated(QPointF(w->mapTo(parent, QPoint(0, 0)))), colour);
}

namespace {

// ---- painted views

class TextWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    // Keeps label_ in step with textSelectable: made when it is first wanted, restyled on later
    // calls, deleted when selection is turned off. From then on paint() draws the text itself.
    void takeNode(const Node& n, bool) override {
        // A selectable text is a Qt label that takes the mouse for selecting and copying.
        if (!n.style.textSelectable) {
            delete label_;
            label_ = nullptr;
            return;
        }
        if (!label_) {
            label_ = new QLabel(this);
            label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // By default QLabel guesses whether its text is markup; plain text makes a string such
            // as "<b>" show as written.
            label_->setTextFormat(Qt::PlainText);
            label_->setAttribute(Qt::WA_TranslucentBackground, true);
            // Margins and indent are all set to zero so that the label's text starts at the edge
            // of the content, as painted text does.
            label_->setContentsMargins(0, 0, 0, 0);
            label_->setIndent(0);
            label_->setMargin(0);
            label_->show();
        }
        const Resolved& st = n.style;
        QFont f = toQFont(st.font, st.tracking);
        f.setStrikeOut(st.strikethrough.has_value());
        label_->setFont(f);
        QPalette pal = label_->palette();
        // The palette entry takes one colour here, so the fill is reduced to a representative one;
        // paint() uses the whole fill as a brush.
        pal.setColor(QPalette::WindowText, toQColor(foregroundFill().representative(), st.colorScheme));
        label_->setPalette(pal);
        label_->setWordWrap(true);
        label_->setAlignment(textAlignment(st.multilineAlignment) | Qt::AlignTop);
        const QString text = qs(n.displayText());
        // Left alone when unchanged, so a rebuild with the same text does not disturb what the
        // user has selected.
        if (label_->text() != text) label_->setText(text);
    }
    void addControls(std::vector<QWidget*>& out) override {
        if (label_) out.push_back(label_);
    }
    void placeInner() override {
        // One wider than the snapped content, so that a width lost to rounding does not push the
        // last word onto another line.
        if (label_) label_->setGeometry(snapped(content_).adjusted(0, 0, 1, 0));
    }
    // Draws in one of three ways: through a QTextLayout when there is a lead-in or a word too wide
    // for the line, as one elided line when the height holds one, or as word-wrapped text. Does
    // nothing while label_ exists, or the text would show twice.
    void paint(QPainter& p) override {
        if (label_) return; // the label draws it
        const Resolved& st = node_->style;
        const QFont f = toQFont(st.font, st.tracking);
        p.setFont(f);
        p.setPen(QPen(toBrush(foregroundFill(), scheme(), contentF()), 1));
        const QString text = qs(node_->displayText());
        const QRectF r = contentF();
        const QFontMetricsF m(f);
        // The number of lines is read back from the height the layout gave. With a line spacing of
        // 16.4, rounded up to 17, a height of 51 gives 3 lines; a height too small for one still
        // counts as 1.
        const int lines = std::max(1, int(std::round(r.height() / std::ceil(m.lineSpacing()))));
        // A line break in the text forces the wrapping path even in a box one line high, as the
        // single-line path would not break there.
        const bool wraps = lines > 1 || text.contains(QLatin1Char('\n'));
        const Qt::Alignment al = textAlignment(st.multilineAlignment) | Qt::AlignTop;
        // A word wider than the line is broken by the layout, as the measure broke it.
        const bool overlong =
            wraps &&
            m.boundingRect(QRectF(0, 0, std::max(1.0, r.width()), 1e6), int(al) | Qt::TextWordWrap, text).width() >
                r.width() + 0.5;
        if ((node_->displayLeadIn() > 0 || overlong) && !text.isEmpty()) {
            // Laid out as it was measured; a point wider, so that the measured width rounded
            // up breaks the lines where the measure did.
            QTextLayout layout;
            layOutLeadIn(layout, *node_, r.width() + 1, lines);
            p.save();
            // Leaves one point of room on either side and none above or below. The save and
            // restore around it keep the clip from reaching anything painted later.
            p.setClipRect(r.adjusted(-1, 0, 1, 0));
            layout.draw(&p, r.topLeft());
            p.restore();
            return;
        }
        if (!wraps) {
            // The half point is a tolerance for rounding: a text 100.4 wide in a box of 100 is
            // drawn whole, one of 100.6 is elided.
            const QString shown = m.horizontalAdvance(text) > r.width() + 0.5
                                      ? m.elidedText(text, elideMode(st.truncation), r.width())
                                      : text;
            // Filled by drawText with the rect the text really took up, so the line below is as
            // long as the letters (after eliding and alignment), not as the box.
            QRectF drawn;
            p.drawText(r, int(al) | Qt::TextSingleLine, shown, &drawn);
            if (st.strikethrough) {
                // A solid line through the middle of the lower-case letters, in its own colour.
                const double y = std::round(drawn.top() + m.ascent() - m.xHeight() / 2) + 0.5;
                p.setPen(QPen(toQColor(*st.strikethrough, scheme()), std::max(1.0, f.pointSizeF() / 13)));
                p.drawLine(QPointF(drawn.left(), y), QPointF(drawn.right(), y));
            }
        } else {
            // A single line drawn by hand would not do for several rows of text, so here the
            // font's own strike-out is used. It takes the colour of the text's pen, not the
            // strikethrough's.
            QFont wrapped = f;
            wrapped.setStrikeOut(st.strikethrough.has_value());
            p.setFont(wrapped);
            p.save();
            p.setClipRect(r.adjusted(-1, 0, 1, 0));
            p.drawText(r, int(al) | Qt::TextWordWrap, text);
            p.restore();
        }
    }

  private:
    // A child of this widget; null unless the text is selectable. Its presence decides whether
    // paint() draws.
    QLabel* label_ = nullptr;
};

class SymbolWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    void paint(QPainter& p) override {
        const QRectF r = contentF();
        // A bitmap takes precedence over the symbol; imageRect fits it to the content by the
        // node's resizable flag and content mode.
        if (const BitmapImage* img = node_->desc->bitmap.get()) {
            const Rect room{{r.x(), r.y()}, {r.width(), r.height()}};
            drawBitmap(p, *img, qr(imageRect(img->size(), room, node_->desc->resizable, node_->desc->contentMode)));
            return;
        }
        // A symbol stays square and no larger than its font asks for: in a box of 40 by 20 with a
        // font side of 16 it is 16 by 16 around the centre; with a font side of 30 it shrinks to
        // 20.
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
        drawSymbol(p, node_->desc->symbol, QRectF(r.left(), r.center().y() - side / 2, side, side), foreground(),
                   symbolWeight(st.font.weight));
        const QFont f = toQFont(st.font, st.tracking);
        p.setFont(f);
        p.setPen(foreground());
        // The title gets what the symbol and a gap of 6 leave: in a width of 100 with a symbol of
        // 16 it starts at 22 and is 78 wide. Held at zero when the box is narrower than the symbol
        // and the gap.
        const QRectF tr(r.left() + side + 6, r.top(), std::max(0.0, r.width() - side - 6), r.height());
        const QFontMetricsF m(f);
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   m.elidedText(qs(node_->desc->string), Qt::ElideRight, tr.width()));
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
        // A shape given neither a fill nor a stroke is filled with the foreground. Once either is
        // set, just what was set is drawn, the stroke over the fill.
        if (!sp.fill && !sp.stroke) {
            p.fillPath(shapePath(node_->desc->shape, r), toBrush(foregroundFill(), scheme(), r));
            return;
        }
        if (sp.fill) p.fillPath(shapePath(node_->desc->shape, r), toBrush(*sp.fill, scheme(), r));
        if (sp.stroke) {
            const double lw = sp.lineWidth;
            // A pen straddles its path, half on each side. For a stroke inside, the path moves in
            // by half the line: with a width of 4 in a box of 100 it is 96 wide, and the outer
            // edge of the stroke lands on the box.
            const QRectF sr = sp.strokeInside ? r.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2) : r;
            viewkit::Shape shape = node_->desc->shape;
            // The path's corners tighten by the same half line so that the outer edge keeps the
            // radius asked for: 10 with a line of 4 becomes 8 on the path. Held at zero for thick
            // lines on small corners.
            if (sp.strokeInside && shape.type == ShapeType::roundedRectangle)
                shape.cornerRadius = std::max(0.0, shape.cornerRadius - lw / 2);
            // The brush is made for the full rect, as the fill's is, not for the inset one.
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
        // The drawing callback works from (0, 0) in a space of the content's size and cannot paint
        // outside it. The restore undoes both the shift and the clip.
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
    // The half-point inset keeps the outline in the rect: a pen 0.8 wide on this path covers 0.1
    // to 0.9 from the edge.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A prominent bezel is a flat fill in the tint, or the accent without one, and returns before
    // the outline is drawn.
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
        // With other button styles the widget paints nothing of its own and just handles the
        // mouse.
        if (!isBuiltinBezel(st)) return;
        paintBezel(p, contentF(), st, pressed_, st.builtinButtonStyle == BuiltinButtonStyle::borderedProminent);
    }
    void takeNode(const Node& n, bool) override {
        setFocusPolicy(Qt::NoFocus);
        setCursor(n.style.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !node_ || !node_->style.enabled) return e->ignore();
        // Accepted, so that the press does not pass to a view behind, but pressed_ stays false and
        // the release that follows runs no action. The check belongs with the lastActionClick that
        // mouseReleaseEvent records.
        if (impl_.isSecondClickOnWhatChanged(*e)) return e->accept();
        pressed_ = true;
        // The host is told of the press just for a button with a buttonStyle; the built-in bezels
        // read pressed_ in paint().
        if (node_->style.buttonStyle) impl_.host->setPressed(id_, true);
        update();
    }
    // The action runs on the release, and just when it is still inside the button, so dragging off
    // before letting go cancels it. A release without a press taken here is passed on.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!pressed_) return e->ignore();
        // Cleared before the host is called. node_ is then tested again further down, after
        // setPressed.
        pressed_ = false;
        if (node_ && node_->style.buttonStyle) impl_.host->setPressed(id_, false);
        update();
        if (rect().contains(e->position().toPoint()) && node_ && node_->control()) {
            // Recorded before the action runs, so the rebuilds value kept is the one from before
            // whatever the action changes.
            impl_.lastActionClick = QtHost::Impl::ActionClick{e->timestamp(), e->globalPosition(), impl_.rebuilds};
            perform(node_->control()->action);
        }
    }

  private:
    bool pressed_ = false;
};

class LinkWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    void takeNode(const Node&, bool) override { setCursor(Qt::PointingHandCursor); }
    // A little room around the text, so the ring does not touch the letters.
    QRectF ringRect() const override { return contentF().adjusted(-2, -1, 2, 1); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!node_ || !rect().contains(e->position().toPoint())) return;
        // Copied into the lambda, so opening the link does not depend on the node staying as it
        // is.
        const std::string url = node_->desc->string;
        QtHost& self = impl_.self;
        perform([&self, url] { self.openURL(url); });
    }
    // Qt sends the release to the widget that accepted the press; without this the press would go
    // on to the parent and the link would not see the release.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

void paintUpDownChevrons(QPainter& p, const QRectF& r, const QColor& c) {
    QPen pen(c, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const double cx = r.center().x(), cy = r.center().y();
    // Two open arrows around the centre with a gap of 4 between them: centred on (10, 11), the
    // upper one has its tip at (10, 6) and its feet at y 9, the lower one mirrors it at 16 and 13.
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
            // The chevrons' box is 12 wide. With a bezel it ends 8 short of the right edge,
            // without one 2 short.
            paintUpDownChevrons(
                p, QRectF(r.right() - (st.menuStyle != MenuStyle::borderlessButton ? 20 : 14), r.top(), 12, r.height()),
                c);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled) return e->ignore();
        e->accept();
        popUp();
    }
    // Left empty on purpose of the event's default: it stays accepted, so the release of the click
    // that opened the menu does not travel to a parent.
    void mouseReleaseEvent(QMouseEvent*) override {}

  public:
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
    // The switch or box sits at the right end of the content, centred in its height. Without a
    // measured control_ it is 32 by 18: in a content of 200 by 30 that is (168, 6).
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{32, 18};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    // Around the switch or box; around the whole of a toggle drawn as a button.
    QRectF ringRect() const override {
        return node_ && node_->style.toggleStyle == ToggleStyle::button ? contentF() : controlRect();
    }
    void paint(QPainter& p) override {
        const Resolved& st = node_->style;
        const bool on = node_->on;
        if (st.toggleStyle == ToggleStyle::button) {
            // A toggle drawn as a button shows "on" as a pressed bezel.
            paintBezel(p, contentF(), st, on, false);
            return;
        }
        const QRectF r = controlRect();
        // A switch that cannot be used is drawn faded, as its label is: an "on" in full colour
        // would read as live.
        if (!st.enabled) p.setOpacity(0.4);
        const QColor accent = toQColor(st.tint ? *st.tint : Color::accent(), scheme());
        if (st.toggleStyle == ToggleStyle::checkbox) {
            QPainterPath box;
            box.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            if (on) {
                p.fillPath(box, accent);
                drawSymbol(p, "checkmark", r.adjusted(1.5, 1.5, -1.5, -1.5), Qt::white, 1.5);
            } else {
                p.fillPath(box, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 30) : QColor(Qt::white));
                // On a dark scheme the outline's alpha is 0, so the faint fill alone marks the
                // empty box.
                p.strokePath(box, QPen(QColor(0, 0, 0, scheme() == ColorScheme::dark ? 0 : 70), 0.8));
            }
            return;
        }
        QPainterPath track;
        track.addRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor off = scheme() == ColorScheme::dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 30);
        p.fillPath(track, on ? accent : off);
        // The knob leaves 2 all round: in a track of 32 by 18 it is 14 across and covers 2 to 16
        // when off, 16 to 30 when on.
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
    // Flips on a release anywhere in the widget, not just on the switch; letting go outside leaves
    // the value alone. The press handler accepts the press so that this release arrives.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled || !rect().contains(e->position().toPoint())) return;
        flipBoundFlag(node_->on);
    }
};

// Qt's slider, with the view layer's rules for a value control: the wheel is the page's, a
// press on the track moves the value to the point and goes on as a drag of the handle (one
// edit from the press to the release), and keys are the key rules' (ViewKit/Keys.h, rule 8:
// one of the control's own steps), never Qt's thousandth of the range.
class PageSlider final : public QSlider {
  public:
    explicit PageSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
    std::function<void()> pressed; // before the press moves anything

  protected:
    void wheelEvent(QWheelEvent* e) override { passWheelToPage(this, e); }
    // Ignored keys go on to the parent widget, which is how they reach the key rules instead of
    // QSlider's own handling.
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && isEnabled()) {
            // Called before the handle moves, so the change of value made by the jump below
            // already falls inside the edit that the callback begins.
            if (pressed) pressed();
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            if (!handle.contains(e->position().toPoint())) {
                // The handle comes under the pointer; the press below then takes it as a drag.
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
                // The handle's left edge travels the groove less the handle's own width. With a
                // groove of 200 from 0 and a handle of 20, a press at 110 gives at = 100 of 180,
                // which on a range of 0 to 1000 is 556. Positions beyond either end give the
                // minimum or maximum.
                const int span = groove.width() - handle.width();
                const int at = int(std::lround(e->position().x())) - groove.x() - handle.width() / 2;
                setSliderPosition(
                    QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::max(1, span), opt.upsideDown));
            }
        }
        QSlider::mousePressEvent(e);
    }
};

class SliderWidget final : public NodeWidget {
  public:
    // The inner slider counts whole steps from 0 to kSteps; valueChanged turns a step into the
    // control's value and takeNode does the reverse. The slider is a child of this widget, so Qt
    // deletes it with it.
    SliderWidget(QtHost::Impl& impl, Kind kind) : NodeWidget(impl, kind), slider_(new PageSlider(this)) {
        slider_->setRange(0, kSteps);
        QObject::connect(slider_, &QSlider::valueChanged, [this](int v) {
            // updating_ is set while takeNode moves the handle, so a value coming from the model
            // is not written back to it as if the user had dragged.
            if (updating_ || !node_ || !node_->control()) return;
            const auto* c = node_->control();
            // Steps are counted from the minimum, not from zero. With 0 to 50 and a step of 5,
            // position 333 is 16.65, which is 3.33 steps, rounded to 3, so 15.
            double value = c->minimum + (c->maximum - c->minimum) * double(v) / kSteps;
            if (c->step && *c->step > 0) value = c->minimum + std::round((value - c->minimum) / *c->step) * *c->step;
            // Rounding to a step can pass the end: from 0 to 10 with a step of 4, the far right is
            // 2.5 steps, rounded to 3, so 12, brought back to 10.
            value = std::clamp(value, c->minimum, c->maximum);
            auto b = c->number;
            perform([b, value] { b.set(value); });
        });
        slider_->pressed = [this] {
            // An edit with keys under way ends first: the press starts an edit of its own.
            if (impl_.host) impl_.host->endKeyEdit();
            takeViewFocus();
            editing(true);
        };
        // Qt's own signal for a press that takes the handle. It follows the callback above in the
        // same press, and editing() drops the repeat.
        QObject::connect(slider_, &QSlider::sliderPressed, [this] { editing(true); });
        QObject::connect(slider_, &QSlider::sliderReleased, [this] { editing(false); });
    }

  protected:
    void takeNode(const Node& n, bool) override {
        const auto* c = n.control();
        if (!c) return;
        // Must surround setValue, which emits valueChanged at once when the position differs.
        updating_ = true;
        const double span = c->maximum - c->minimum;
        // The reverse of the mapping above: 12.5 between 10 and 20 is position 250. A range that
        // is empty or reversed puts the handle at 0 instead of dividing by it.
        slider_->setValue(span > 0 ? int(std::lround((n.number - c->minimum) / span * kSteps)) : 0);
        updating_ = false;
        slider_->setAccessibleName(accessibleName());
        // A tint colours the filled part of the track.
        QPalette palette = paletteFor(scheme());
        if (n.style.tint) palette.setColor(QPalette::Highlight, toPaletteColor(*n.style.tint, scheme()));
        // The handle is drawn in the button colour: on a dark window a dark handle all but
        // disappears, so it is light there, as the platform's knobs are.
        if (scheme() == ColorScheme::dark) palette.setColor(QPalette::Button, QColor(0xC9, 0xC9, 0xCE));
        slider_->setPalette(palette);
        // Disabled for a while (a write under way), it gave Qt's focus away; the view still has
        // the focus, so its ring comes back with it.
        if (n.style.enabled && impl_.host && impl_.host->focusedNode() == n.id && !slider_->hasFocus() &&
            window()->isActiveWindow())
            slider_->setFocus(Qt::OtherFocusReason);
    }
    // Qt's focus goes to the inner slider, not to this widget around it.
    QWidget* focusTarget() override { return slider_; }
    void placeInner() override { slider_->setGeometry(snapped(content_)); }
    void addControls(std::vector<QWidget*>& out) override { out.push_back(slider_); }

  private:
    // An edit begins at the press and ends at the release, once each however the press came.
    void editing(bool on) {
        // Makes begin and end strictly alternate: a second "begin" from sliderPressed, or a
        // release with no edit open, is dropped here.
        if (editing_ == on) return;
        // Set before the callback runs and even when there is none, so a call coming back in while
        // it runs sees the new state.
        editing_ = on;
        if (!node_ || !node_->control() || !node_->control()->editingChanged) return;
        auto f = node_->control()->editingChanged;
        perform([f, on] { f(on); });
    }
    // How finely a drag can place the value before any step is applied: over a range of 0 to 50
    // the positions are 0.05 apart.
    static constexpr int kSteps = 1000;
    PageSlider* slider_;
    bool updating_ = false;
    bool editing_ = false;
};

class StepperWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    bool paints() const override { return true; }
    // Right-aligned and centred like the toggle's, with 15 by 22 when no size was measured. The
    // painting, the ring and the press test share it, so they agree on where the arrows are.
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{15, 22};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    QRectF ringRect() const override { return controlRect(); }
    void paint(QPainter& p) override {
        const QRectF r = controlRect();
        paintBezel(p, r, node_->style, false, false);
        paintUpDownChevrons(p, r, toQColor(Color::primary(), scheme()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled || !node_->control()) return e->ignore();
        const QRectF r = controlRect();
        if (!r.contains(e->position())) return e->ignore();
        takeViewFocus(); // the arrow keys step it from now on
        // Tested again because focusing the view runs host code, after which the node seen above
        // need not still be there.
        if (!node_ || !node_->control()) return;
        const auto* c = node_->control();
        const double step = c->step ? *c->step : 1;
        // From the bound value itself: a second click may come before the rebuild of the first.
        const double now = c->number ? c->number.get() : node_->number;
        // A press in the upper half adds a step, one in the lower half takes it away, and the
        // result is held in range: from 9 with a step of 2 and a maximum of 10, up gives 10.
        const double next =
            std::clamp(now + (e->position().y() < r.center().y() ? step : -step), c->minimum, c->maximum);
        auto b = c->number;
        perform([b, next] { b.set(next); });
    }
    // Quick clicks are steps each (the second press of a pair comes as a double click).
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void wheelEvent(QWheelEvent* e) override { passWheelToPage(this, e); }
};

// A pop-up menu: the wheel over it is the page's (passWheelToPage); a press on it gives its view
// the keyboard focus.
class PopUpComboBox final : public QComboBox {
  public:
    // QComboBox by default also takes the focus from the wheel; strong focus leaves just tabbing
    // and clicking.
    explicit PopUpComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }
    std::function<void()> pressed;

  protected:
    void wheelEvent(QWheelEvent* e) override { passWheelToPage(this, e); }
    void mousePressEvent(QMouseEvent* e) override {
        // Before QComboBox sees the press, as that opens the list: the view has its focus by then.
        if (pressed) pressed();
        QComboBox::mousePressEvent(e);
    }
    // The chosen option's title, elided to the box the layout gave it (the style would draw it
    // whole, past the arrow).
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        // The label is drawn after the icon, so the room for the text starts past the icon and a
        // gap of 4. Otherwise the elided title would still be too long by that much.
        if (!opt.currentIcon.isNull()) field.setLeft(field.left() + opt.iconSize.width() + 4);
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

class PickerWidget final : public NodeWidget {
  public:
    PickerWidget(QtHost::Impl& impl, Kind kind) : NodeWidget(impl, kind) {}

  protected:
    // With a combo box the box draws itself; the segmented and radio styles are painted here.
    bool paints() const override { return !combo_; }
    QRectF controlRect() const {
        const QRectF r = contentF();
        const Size c = control_ ? *control_ : Size{r.width(), r.height()};
        return QRectF(r.right() - c.width, r.center().y() - c.height / 2, c.width, c.height);
    }
    void takeNode(const Node& n, bool) override {
        const Resolved& st = n.style;
        // The automatic and menu styles use a combo box, the others are painted. A change of style
        // between rebuilds makes or deletes it here, so combo_ also tells the rest of the class
        // which of the two is in use.
        const bool menu = st.pickerStyle == PickerStyle::automatic || st.pickerStyle == PickerStyle::menu;
        if (menu && !combo_) {
            auto* popUp = new PopUpComboBox(this);
            popUp->pressed = [this] { takeViewFocus(); };
            combo_ = popUp;
            // `activated` comes from a choice by the user and not from setCurrentIndex, so the
            // update below needs no guard against writing back.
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
            // The list is refilled just when the titles differ, so an ordinary rebuild leaves it
            // be. The index is set afterwards in either case, since clearing drops it.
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
    QWidget* focusTarget() override { return combo_ ? static_cast<QWidget*>(combo_) : this; }
    QRectF ringRect() const override { return controlRect(); }
    void addControls(std::vector<QWidget*>& out) override {
        if (combo_) out.push_back(combo_);
    }

  public:
    // The pop-up's list, as a click on it opens it.
    bool showPopUp() {
        // False when there is no list to open: a segmented or radio picker, or a disabled one.
        if (!combo_ || !combo_->isEnabled()) return false;
        combo_->showPopup();
        return true;
    }

  protected:
    void placeInner() override {
        if (combo_)
            combo_->setGeometry(
                snapped({{controlRect().x(), controlRect().y()}, {controlRect().width(), controlRect().height()}}));
    }
    void paint(QPainter& p) override {
        const auto* c = node_->control();
        if (!c) return;
        const Resolved& st = node_->style;
        const QRectF r = controlRect();
        const QFont f = toQFont(st.font);
        p.setFont(f);
        // The same rects the mouse handler tests. There is one for each option, in order, so `i`
        // indexes both `parts` and c->options.
        const std::vector<QRectF> parts = optionRects();
        if (st.pickerStyle == PickerStyle::segmented) {
            QPainterPath track;
            track.addRoundedRect(r, 6, 6);
            p.fillPath(track, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 25) : QColor(0, 0, 0, 18));
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const QRectF& seg = parts[i];
                if (int(i) == node_->selectedIndex) {
                    QPainterPath sel;
                    sel.addRoundedRect(seg.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
                    p.fillPath(sel, scheme() == ColorScheme::dark ? QColor(255, 255, 255, 70) : QColor(Qt::white));
                }
                p.setPen(foreground());
                p.drawText(seg, Qt::AlignCenter | Qt::TextSingleLine, qs(c->options[i].title));
            }
            return;
        }
        // Radio group: one row per option.
        const QColor accent = toQColor(st.tint ? *st.tint : Color::accent(), scheme());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const QRectF& row = parts[i];
            // The dot is 14 across in a row 20 high; it ends 15 from the left and the title starts
            // at 22.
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
            p.drawText(row.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       qs(c->options[i].title));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (combo_ || !node_ || !node_->style.enabled) return e->ignore();
        const std::vector<QRectF> parts = optionRects();
        // The first match wins. QRectF counts its edges as inside, so a click exactly between two
        // options picks the earlier one.
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].contains(e->position())) {
                choose(int(i));
                return;
            }
        e->ignore();
    }

  private:
    // Where each option sits: segments share the track in proportion to their titles' widths;
    // radio rows stack 20 points apart. Worked out from the current geometry and font, so a
    // click lands right even before the widget is first drawn at its new size.
    std::vector<QRectF> optionRects() const {
        std::vector<QRectF> out;
        const auto* c = node_ ? node_->control() : nullptr;
        if (!c) return out;
        const QRectF r = controlRect();
        if (node_->style.pickerStyle == PickerStyle::segmented) {
            const QFontMetricsF m(toQFont(node_->style.font));
            double total = 0;
            std::vector<double> widths;
            for (const auto& o : c->options) {
                // Each title's width rounded up, plus 20 of padding. Titles of 40 and 60 count as
                // 60 and 80; in a track of 280 the scale is 280 / 140 = 2, giving segments of 120
                // and 160 that fill it exactly.
                widths.push_back(std::ceil(m.horizontalAdvance(qs(o.title))) + 20);
                total += widths.back();
            }
            // The total is zero when there are no options; the scale is then unused and the result
            // is empty.
            const double scale = total > 0 ? r.width() / total : 1;
            double x = r.left();
            for (double w : widths) {
                out.emplace_back(x, r.top(), w * scale, r.height());
                x += w * scale;
            }
        } else {
            for (std::size_t i = 0; i < c->options.size(); ++i)
                out.emplace_back(r.left(), r.top() + double(i) * 20, r.width(), 20);
        }
        return out;
    }
    // Reports the choice through the control's callback and changes nothing here: the mark moves
    // when a node with the new selectedIndex arrives.
    void choose(int index) {
        if (!node_ || !node_->control() || !node_->control()->select) return;
        auto f = node_->control()->select;
        perform([f, index] { f(index); });
    }
    QComboBox* combo_ = nullptr;
};

class TextFieldWidget final : public NodeWidget {
  public:
    using NodeWidget::NodeWidget;

  protected:
    // Leaves exactly one of line_ and plain_ in place: a vertical axis means the many-line editor,
    // otherwise the one-line field. A change of axis deletes the old editor, and the new one takes
    // its text from the node.
    void takeNode(const Node& n, bool) override {
        const bool multi = n.desc->axis == Axis::vertical;
        if (multi && !plain_) {
            delete line_;
            line_ = nullptr;
            plain_ = new QPlainTextEdit(this);
            plain_->installEventFilter(this);
            // textChanged also fires when the code sets the text, hence the updating_ test; the
            // one-line field uses textEdited, which reports the user's typing alone.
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
        // The field's fill and text follow the appearance of its place, not the application's
        // palette (a dark sheet in a light app, or the other way round).
        QPalette palette = paletteFor(scheme());
        // A plain field is only its text: what is behind it shows through.
        if (n.style.textFieldStyle == TextFieldStyle::plain) palette.setColor(QPalette::Base, Qt::transparent);
        // Compared first, so a rebuild that changes no colour does not restyle the editor.
        if (line_ && line_->palette() != palette) line_->setPalette(palette);
        if (plain_ && plain_->palette() != palette) plain_->setPalette(palette);
        if (line_) {
            // Set just when it differs: setText moves the cursor to the end and drops the
            // selection and undo history, which would get in the way after each letter typed,
            // since the typing itself brings the node back with the same text.
            if (line_->text() != text) line_->setText(text);
            line_->setPlaceholderText(qs(n.desc->string));
            line_->setEchoMode(n.control() && n.control()->secure ? QLineEdit::Password : QLineEdit::Normal);
            line_->setFrame(n.style.textFieldStyle != TextFieldStyle::plain);
            line_->setFont(f);
            line_->setAccessibleName(accessibleName().isEmpty() ? qs(n.desc->string) : accessibleName());
        }
        if (plain_) {
            // The same care as for the one-line field: setPlainText would send the cursor back to
            // the start and clear the undo history.
            if (plain_->toPlainText() != text) plain_->setPlainText(text);
            plain_->setPlaceholderText(qs(n.desc->string));
            plain_->setFont(f);
        }
        updating_ = false;
    }
    QWidget* focusTarget() override {
        return line_ ? static_cast<QWidget*>(line_) : plain_ ? static_cast<QWidget*>(plain_) : this;
    }
    // An empty rect makes placeRing hide the ring, so a focused field has none drawn around it.
    QRectF ringRect() const override { return {}; }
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
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) takeViewFocus();
        // The filter just watches: the event still goes on to the editor, which needs the press to
        // place its cursor.
        return QWidget::eventFilter(o, e);
    }

  public:
    bool submits() const { return node_ && node_->hooks() && node_->hooks()->submit; }

  private:
    // Sends the typed text to the binding. The updating_ test keeps text set by takeNode from
    // being written back; the binding and the text are moved or copied into the action, so it does
    // not rely on this widget's node.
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
        // A bar needs a value to show. Without one, or with the circular style, the ring below is
        // drawn instead.
        const bool linear = c && c->progressValue && st.progressStyle != ProgressStyle::circular;
        if (linear) {
            const QRectF bar(r.left(), r.top(), r.width(), 6);
            QPainterPath t;
            t.addRoundedRect(bar, 3, 3);
            p.fillPath(t, track);
            // A missing total, or one of zero or less, counts as 1, so the value is then read as a
            // fraction. 30 of 40 gives 0.75, and values beyond the total fill the bar without
            // passing its end.
            const double total = c->progressTotal && *c->progressTotal > 0 ? *c->progressTotal : 1.0;
            const double frac = std::clamp(*c->progressValue / total, 0.0, 1.0);
            QPainterPath v;
            v.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * frac, bar.height()), 3, 3);
            p.fillPath(v, accent);
            if (!node_->desc->string.empty()) {
                p.setFont(toQFont(st.font));
                p.setPen(foreground());
                // The text starts 4 below the bar; the 10 taken off the height are the bar's 6 and
                // that gap.
                p.drawText(QRectF(r.left(), bar.bottom() + 4, r.width(), r.height() - 10), Qt::AlignLeft | Qt::AlignTop,
                           qs(node_->desc->string));
            }
            return;
        }
        const double d = st.controlSize == ControlSize::mini ? 10 : st.controlSize == ControlSize::small ? 16 : 28;
        const QRectF circle(r.left(), r.center().y() - d / 2, d, d);
        QPen pen(track, std::max(1.5, d / 9));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Drawn inside its square by the pen's full width, so the thick stroke is not cut off at
        // the edges. The arcs use the same inset to lie on this track.
        p.drawEllipse(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()));
        pen.setColor(foreground());
        p.setPen(pen);
        if (c && c->progressValue) {
            const double total = c->progressTotal && *c->progressTotal > 0 ? *c->progressTotal : 1.0;
            // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. 90 *
            // 16 starts at the top and the minus sign runs clockwise: a fraction of 0.25 gives
            // -1440, a quarter turn.
            p.drawArc(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()), 90 * 16,
                      int(-360 * 16 * std::clamp(*c->progressValue / total, 0.0, 1.0)));
        } else {
            // With no value to show, an arc of 100 degrees stands in for the share done.
            p.drawArc(circle.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF()), 90 * 16, -100 * 16);
        }
        if (!node_->desc->string.empty()) {
            p.setFont(toQFont(st.font));
            p.setPen(foreground());
            p.drawText(QRectF(circle.right() + 6, r.top(), r.width() - d - 6, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, qs(node_->desc->string));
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
        drawSymbol(p, node_->expanded ? "chevron.down" : "chevron.right", chevron,
                   toQColor(Color::secondary(), scheme()), 1.3);
    }
    // The row with the chevron and the label, not the content shown below it.
    QRectF ringRect() const override {
        const QRectF r = contentF();
        return QRectF(r.left(), r.top(), r.width(), std::min(r.height(), rowHeight()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!node_ || !node_->style.enabled) return e->ignore();
        // Presses below the row belong to the content shown there and are passed on, so a click in
        // the open content does not close it.
        if (e->position().y() > contentF().top() + rowHeight()) return e->ignore();
        flipBoundFlag(node_->expanded);
    }

  private:
    double rowHeight() const {
        // The height used when there is no label or its widget is not found. Otherwise the row
        // reaches to the label's lower edge, at least 20, plus 3: an edge 23 below the top gives
        // 26, one at 12 gives 23.
        double rowH = 26;
        if (node_ && node_->label) {
            auto it = impl_.widgets.find(node_->label->id);
            if (it != impl_.widgets.end())
                rowH = std::max(20.0, double(it->second->geometry().bottom() - int(contentF().top()))) + 3;
        }
        return rowH;
    }
};

class ScrollWidget final : public NodeWidget {
  public:
    // content_w is made without a parent; setWidget hands it to the scroll area, which then owns
    // it.
    ScrollWidget(QtHost::Impl& impl, Kind kind)
        : NodeWidget(impl, kind), area_(new QScrollArea(this)), content_w(new QWidget) {
        area_->setFrameShape(QFrame::NoFrame);
        // The area must not stretch the content to its own size: the layout decides that through
        // setContentSize.
        area_->setWidgetResizable(false);
        area_->setWidget(content_w);
        area_->viewport()->setAutoFillBackground(false);
        content_w->setAutoFillBackground(false);
        area_->setAttribute(Qt::WA_NoSystemBackground, true);
        // Wheel, scroll bar and keyboard scrolls all move the bar: lazy stacks inside follow.
        QObject::connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportViewport(); });
    }
    // Child views go into the content widget, so they move with the scroll; put into this widget
    // they would stay in place.
    QWidget* childParent() override { return content_w; }
    // Tells the host what a vertical scroll view shows.
    void reportViewport() {
        // Horizontal scroll views report nothing. The bar's value is the distance scrolled from
        // the top, and the content rect's height is how much shows at once.
        if (!node_ || node_->desc->axis != Axis::vertical || !impl_.host) return;
        impl_.host->setScrollViewport(id_, area_->verticalScrollBar()->value(), content_.height());
    }
    // Rounded up, so a content 100.2 high gets 101 and its last fraction can still be scrolled to.
    void setContentSize(Size s) { content_w->resize(int(std::ceil(s.width)), int(std::ceil(s.height))); }
    // The smallest scroll that shows `w` (a widget inside).
    void reveal(QWidget* w) { area_->ensureWidgetVisible(w, 0, 0); }
    QScrollArea* area() const { return area_; }

  protected:
    void takeNode(const Node& n, bool) override {
        const bool vertical = n.desc->axis == Axis::vertical;
        // Turning a bar off hides it but does not stop the scrolling: the hidden bar still holds
        // the position that reportViewport and scrollToTop work with. The bar across the axis is
        // off in either case.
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

} // namespace

// Reports the viewport after resizing, because a new size need not move the scroll bar and then no
// valueChanged would tell the host. Widgets of other kinds are left alone.
void QtHost::Impl::scrollContentSize(NodeWidget* w, Size s) {
    if (auto* sw = dynamic_cast<ScrollWidget*>(w)) {
        sw->setContentSize(s);
        sw->reportViewport();
    }
}

void QtHost::Impl::scrollIntoView(NodeWidget* scroller, QWidget* target) {
    if (auto* sw = dynamic_cast<ScrollWidget*>(scroller)) sw->reveal(target);
}

// Does nothing for an id that is unknown or not a scroll view's. Moving the vertical bar emits
// valueChanged, so the host hears of the new position through reportViewport.
void QtHost::Impl::scrollToTop(NodeId scrollView) {
    auto it = widgets.find(scrollView);
    auto* sw = it != widgets.end() ? dynamic_cast<ScrollWidget*>(it->second) : nullptr;
    if (!sw) return;
    sw->area()->verticalScrollBar()->setValue(0);
    sw->area()->horizontalScrollBar()->setValue(0);
}

// Opens what a click would, for a menu or a pop-up picker; any other view, or an unknown id, is
// ignored. The picker's answer about whether it opened is dropped.
void QtHost::openMenu(NodeId id) {
    auto it = impl_->widgets.find(id);
    if (it == impl_->widgets.end()) return;
    if (auto* menu = dynamic_cast<MenuWidget*>(it->second)) menu->popUp();
    else if (auto* picker = dynamic_cast<PickerWidget*>(it->second)) picker->showPopUp();
}

// Makes the widget class for a kind; kinds without a case get a plain NodeWidget. The caller
// receives a bare pointer to a new widget. A new widget class above needs its case here to come
// into use.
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

// Closes a menu already open for this view, builds a new one from the current node and shows it
// under the widget. The order matters: the old entry has to be gone before openMenus gets the new
// menu under the same id.
void MenuWidget::popUp() {
    if (!node_) return;
    impl_.closeMenu(id_);
    // Has no parent and deletes itself when it closes, so it does not depend on this widget
    // staying alive.
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->setPalette(paletteFor(scheme()));
    fillMenu(impl_, *menu, *node_);
    impl_.openMenus[id_] = menu;
    // The handler below captures the id and the Impl pointer instead of `this`, because the widget
    // may be deleted while its menu is open.
    const NodeId id = id_;
    QtHost::Impl* impl = &impl_;
    QPointer<QMenu> guard(menu);
    // Takes the entry out just if it is still this menu: when the view's menu has been opened
    // again in the meantime, the entry belongs to the newer one and must stay.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [impl, id, guard] {
        auto it = impl->openMenus.find(id);
        if (it != impl->openMenus.end() && it->second == guard) impl->openMenus.erase(it);
    });
    // Puts the menu's corner at the widget's lower left. popup() returns at once, unlike exec(),
    // so the mouse handler finishes while the menu is open.
    menu->popup(mapToGlobal(QPoint(0, height())));
}
} // namespace viewkitqt
