#include "ViewKitQt/QtWindow.h"

#include <algorithm>
#include <cstdint>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/WindowManagerStandIn.h"
#include "ViewKitQt/WindowPlacement.h"

#include <cmath>
#include <vector>

namespace viewkitqt {

namespace {

class HostWindow;
void growBack(HostWindow& w, const HostWindow* gone);
void placeApart(HostWindow& w, const HostWindow* gone = nullptr);
// The app's own window that was active last (none before any was).
QPointer<HostWindow>& lastActiveInside() {
    static QPointer<HostWindow> last;
    return last;
}
bool standsOutside(QWidget* w);
// The app's windows in the order they last had the keys, the latest last.
std::vector<QPointer<HostWindow>>& keyOrder() {
    static std::vector<QPointer<HostWindow>> order;
    return order;
}
// Counts the moments a window got the keys or asked for them, so that the order of the two is
// known.
std::uint64_t nextKeysMoment() {
    static std::uint64_t moment = 0;
    return ++moment;
}
void keysToTheWindowBefore(const HostWindow* gone, std::uint64_t hadThemSince);
// Every host window that exists.
std::vector<HostWindow*>& hostWindows() {
    static std::vector<HostWindow*> all;
    return all;
}

// The close control of a window's own title strip: a cross that turns into a red disc under the
// pointer.
class CloseControl final : public QAbstractButton {
  public:
    explicit CloseControl(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("windowCloseControl"));
        setAccessibleName(QStringLiteral("Close"));
        setToolTip(QStringLiteral("Close"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(5, 5, -5, -5);
        const bool lit = underMouse() || isDown();
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? QColor(0xC4, 0x2B, 0x2B) : QColor(0xE0, 0x43, 0x43));
            p.drawEllipse(r);
        }
        p.setPen(
            QPen(lit ? QColor(Qt::white) : palette().color(QPalette::WindowText), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        const double d = r.width() * 0.22;
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }
};

// The title strip a window draws where no window manager draws one: the title, a close control
// at the trailing end, and dragging it moves the window.
class TitleStrip final : public QWidget {
  public:
    static constexpr int thickness = 28;

    explicit TitleStrip(QWidget* window) : QWidget(window), closeControl(new CloseControl(this)) {
        setObjectName(QStringLiteral("windowTitleStrip"));
        QObject::connect(closeControl, &QAbstractButton::clicked, window, [window] { window->close(); });
    }
    CloseControl* closeControl;

  protected:
    void resizeEvent(QResizeEvent*) override {
        closeControl->setGeometry(width() - thickness, 0, thickness, thickness);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor window = palette().color(QPalette::Window);
        p.fillRect(rect(), window.lightness() > 128 ? window.darker(106) : window.lighter(125));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, height() - 1, width(), height() - 1);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect text = rect().adjusted(thickness, 0, -thickness, 0);
        p.drawText(text, Qt::AlignCenter,
                   QFontMetrics(f).elidedText(QWidget::window()->windowTitle(), Qt::ElideRight, text.width()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            grab_ = e->globalPosition().toPoint() - QWidget::window()->pos();
            dragging_ = true;
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_ && (e->buttons() & Qt::LeftButton))
            QWidget::window()->move(e->globalPosition().toPoint() - grab_);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        dragging_ = false;
        e->accept();
    }

  private:
    QPoint grab_;
    bool dragging_ = false;
};

// Keeps a dialog's title strip across its top, its content below the strip.
class StripFollower final : public QObject {
  public:
    StripFollower(QWidget* dialog, TitleStrip* strip) : QObject(dialog), strip_(strip) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* dialog = static_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && !shifted_) {
            // The dialog's own layout is made by the time it shows.
            if (QLayout* layout = dialog->layout()) {
                QMargins m = layout->contentsMargins();
                m.setTop(m.top() + TitleStrip::thickness);
                layout->setContentsMargins(m);
                shifted_ = true;
                dialog->resize(dialog->size() + QSize(0, TitleStrip::thickness));
            }
        }
        if (e->type() == QEvent::Show || e->type() == QEvent::Resize) {
            strip_->setGeometry(0, 0, dialog->width(), TitleStrip::thickness);
            strip_->raise();
        }
        return false;
    }

  private:
    TitleStrip* strip_;
    bool shifted_ = false;
};

viewkit::Rect rectOf(const QRect& g) {
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}
QRect qrectOf(const viewkit::Rect& r) {
    return QRect(int(std::lround(r.minX())), int(std::lround(r.minY())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

// Puts a top-level window's frame (what the platform draws around it included) at `frame`.
void setFrameOf(QWidget* w, const QRect& frame) {
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    w->setGeometry(frame.marginsRemoved(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                 outer.right() - inner.right(), outer.bottom() - inner.bottom())));
}

void watchTheHand();

class HostWindow final : public QWidget {
  public:
    HostWindow(QtWindow::Style style) : style_(style) {
        Qt::WindowFlags flags = Qt::Window;
        if (style == QtWindow::Style::drawer) flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        if (style == QtWindow::Style::floating) flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        if (style == QtWindow::Style::panel) flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        if (style == QtWindow::Style::cover)
            flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
        setWindowFlags(flags);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAutoFillBackground(true);
        content = new QWidget(this);
        content->setAutoFillBackground(false);
        hostWindows().push_back(this);
        watchTheHand();
        // Where no window manager runs, the window draws its own title strip and places itself
        // apart from the others each time it is shown; a full-screen cover does neither.
        placesItself_ = style != QtWindow::Style::cover && style != QtWindow::Style::floating && !windowManagerRuns();
        if (placesItself_) {
            strip = new TitleStrip(this);
            strip->setGeometry(0, 0, width(), TitleStrip::thickness);
        }
    }
    ~HostWindow() override {
        giveBackRoom();
        std::erase(hostWindows(), this);
    }

    int stripHeight() const { return strip ? TitleStrip::thickness : 0; }
    bool placesItself() const { return placesItself_; }
    bool isCover() const { return style_ == QtWindow::Style::cover; }

    bool hangsFromItsPlace() const { return style_ == QtWindow::Style::drawer; }
    bool isPanel() const { return style_ == QtWindow::Style::panel; }

    // The smallest the window is of use at, when room is short: the usable size it was given,
    // else its minimum size, else the picker's or the drawer's one size (every row of it), or a
    // small window's worth of its content, never less than its content needs.
    QSize placementFloor() const {
        if (usable.isValid()) return usable.boundedTo(size());
        if (minimumWidth() > 0 || minimumHeight() > 0) {
            // Never narrower than what it shows can be laid out at (a view with a minimum width of
            // its own, wider than the window's), or it would show only a scrolled part of it.
            QSize floor = minimumSize().expandedTo(QSize(1, 1));
            if (host) floor.setWidth(std::max(floor.width(), int(std::ceil(host->idealSize(1.0).width))));
            return floor.boundedTo(size());
        }
        switch (style_) {
        case QtWindow::Style::panel:
        case QtWindow::Style::drawer: return size();
        default: {
            // A small window's worth, but never narrower than its content can be laid out at nor
            // shorter than its content at its width: a window squeezed below that clips its
            // content's side or cuts off its lower part (an assistant's buttons, say).
            QSize floor = size().boundedTo(QSize(360, 240 + stripHeight()));
            if (host) {
                floor.setWidth(std::max(floor.width(), int(std::ceil(host->idealSize(1.0).width))));
                floor.setHeight(std::max(
                    floor.height(), int(std::ceil(host->idealSize(double(content->width())).height)) + stripHeight()));
            }
            return floor.boundedTo(size());
        }
        }
    }

    // The size the app made it at (its content's and its strip's, within any frame the platform
    // draws), asked for each time it is placed: a window placed smaller for want of room is
    // never kept that small.
    QSize madeFor;
    // When it last got the keys, and when it last asked for them (shown to be worked in).
    std::uint64_t gotKeysAt = 0, askedKeysAt = 0;
    // Its outer frame at that size, where it stands.
    QRect frameMadeFor() const {
        const QRect now = frameGeometry();
        return madeFor.isValid() ? QRect(now.topLeft(), madeFor + (now.size() - size())) : now;
    }

    // Where it was placed when last shown, and the frame it asked for then.
    void notePlaced(const QRect& asked, const QRect& placed, bool apart) {
        asked_ = asked;
        placed_ = placed;
        apart_ = apart;
    }
    // Placed smaller than it asked, and neither moved nor resized since.
    bool placedShort() const {
        return isVisible() && frameGeometry() == placed_ &&
               (placed_.width() < asked_.width() || placed_.height() < asked_.height());
    }
    const QRect& asked() const { return asked_; }
    // Placed over part of another window for want of room, and neither moved nor resized since.
    bool placedOver() const { return isVisible() && frameGeometry() == placed_ && !apart_; }

    // Made smaller to make room for `to`; it gets its frame back when `to` goes, unless it was
    // moved or resized since. A window shown meanwhile where the frame would go holds it back
    // until that one goes too. Room made for several windows comes back as each goes, in any
    // order.
    void yieldTo(HostWindow* to, const QRect& frame) {
        yields_.push_back({to, frameGeometry(), frame});
        setFrameOf(this, frame);
    }
    void giveBackRoom() {
        for (HostWindow* h : hostWindows()) {
            if (h == this) continue;
            auto& yields = h->yields_;
            for (std::size_t i = yields.size(); i-- > 0;) {
                if (yields[i].to != this) continue;
                const Yielded y = yields[i];
                yields.erase(yields.begin() + std::ptrdiff_t(i));
                if (i < yields.size()) {
                    // Made smaller again since: the room comes back whole when that goes.
                    yields[i].before = y.before;
                    continue;
                }
                if (h->frameGeometry() != y.after) {
                    yields.clear();
                    continue;
                }
                HostWindow* inTheWay = nullptr;
                for (HostWindow* o : hostWindows())
                    if (!inTheWay && h->isVisible() && o != h && o != this && o->isVisible() && !o->isCover() &&
                        o->frameGeometry().intersects(y.before))
                        inTheWay = o;
                if (inTheWay) {
                    yields.push_back({inTheWay, y.before, y.after});
                    continue;
                }
                // One the pointer is in stays as it is: it would move under the next click.
                if (h->isVisible() && h->pointerIn()) continue;
                const auto kept = shownKeptAbove();
                if (!h->isVisible() || std::none_of(kept.begin(), kept.end(), [&](QWidget* k) {
                        return k->frameGeometry().intersects(y.before);
                    }))
                    setFrameOf(h, y.before);
            }
        }
        // A window placed over another for want of the room this one stood in is put apart
        // again; one placed smaller than it asked grows back into what is free now.
        const auto all = hostWindows();
        for (HostWindow* h : all) {
            if (h == this || !h->placesItself() || h->isCover() || h->pointerIn()) continue;
            if (h->placedOver() && !h->hangsFromItsPlace()) placeApart(*h, this);
            else if (h->placedShort()) growBack(*h, this);
        }
    }

    // A drawer or panel closes when the user turns to another window of the app, as a menu
    // would; a window outside the app's own is no other window of it.
    void turnedAway() {
        if ((style_ != QtWindow::Style::drawer && style_ != QtWindow::Style::panel) || isActiveWindow() ||
            !isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        QWidget* active = QApplication::activeWindow();
        const bool ownChild = active && active->parentWidget() && active->parentWidget()->window() == this;
        if (ownChild || !active || standsOutside(active)) return;
        hide();
        if (onAutoHide) onAutoHide();
    }

    QWidget* content;
    QtHost* host = nullptr;
    std::function<void()> onUserClose, onAutoHide;
    bool hidingByOwner = false;
    bool outside = false; // stands outside the app's own windows
    bool closesOnEscape = true;
    QSize usable;           // the smallest outer size it is of use at; invalid: none given
    QSize roomy;            // the outer size at which it shows all it holds; invalid: none given
    bool roomyKept = false; // nor made smaller than that for another

    // The pointer moved or pressed in it since it last came in: the person's hand is there (a
    // pointer resting where the window came up is not).
    bool handIn = false;
    bool pointerIn() const { return handIn && underMouse(); }

    // The smallest it may be made to make room for another: never while the pointer is in it (a
    // window moving under the pointer takes the next click elsewhere), never below its roomy size.
    QSize yieldFloor() const {
        if (pointerIn()) return size();
        const QSize floor = placementFloor();
        return roomy.isValid() && roomyKept ? floor.expandedTo(roomy).boundedTo(size()) : floor;
    }
    TitleStrip* strip = nullptr;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect().adjusted(0, stripHeight(), 0, 0));
        if (strip) strip->setGeometry(0, 0, width(), TitleStrip::thickness);
        QWidget::resizeEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the window (see QtHost); this is what they left.
        if (e->key() == Qt::Key_Escape && style_ == QtWindow::Style::drawer) {
            hide();
            if (onAutoHide) onAutoHide();
            return;
        }
        // A window with its own title strip closes on Escape, as its close control does, unless
        // it is one a person keeps open to work in (see setClosesOnEscape).
        if (e->key() == Qt::Key_Escape && strip && closesOnEscape &&
            (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Leave) handIn = false;
        return QWidget::event(e);
    }
    void hideEvent(QHideEvent* e) override {
        handIn = false;
        const bool hadTheKeys = !keyOrder().empty() && keyOrder().back() == this;
        QWidget::hideEvent(e);
        giveBackRoom();
        if (hadTheKeys) keysToTheWindowBefore(this, gotKeysAt);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        // A window with a sheet up stays until the sheet is answered (its Cancel or its other
        // buttons): its close control only brings the sheet forward, as every sheet is kept.
        if (QWidget* over = keyTakerOver(this)) {
            QApplication::beep();
            over->raise();
            over->activateWindow();
            return;
        }
        hide();
        if (onUserClose) onUserClose();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowTitleChange && strip) strip->update();
        if (e->type() == QEvent::ActivationChange) {
            if (isActiveWindow()) {
                auto& order = keyOrder();
                std::erase_if(order, [this](const QPointer<HostWindow>& w) { return !w || w == this; });
                order.emplace_back(this);
                gotKeysAt = nextKeysMoment();
            }
            if (!isActiveWindow()) turnedAway();
            else if (QWidget* over = keyTakerOver(this); over && !over->isActiveWindow()) {
                // What it presents has the keys (the panel or alert over it, else its sheet), as
                // one that opened before its window came forward.
                over->activateWindow();
            }
            if (isActiveWindow() && !outside) {
                lastActiveInside() = this;
                // One that lost the focus to a window outside the app closes now that the user
                // turned to another window of it.
                const auto all = hostWindows();
                for (HostWindow* w : all)
                    if (w != this) w->turnedAway();
            }
        }
        QWidget::changeEvent(e);
    }

  private:
    struct Yielded {
        QPointer<HostWindow> to;
        QRect before, after;
    };
    QtWindow::Style style_;
    bool placesItself_ = false;
    std::vector<Yielded> yields_; // oldest first
    QRect asked_, placed_;
    bool apart_ = true;
};

// Notes the windows the pointer moves or presses in (HostWindow::handIn).
class HandWatch final : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto type = e->type();
        if ((type == QEvent::MouseMove || type == QEvent::MouseButtonPress) && o->isWindowType())
            for (HostWindow* h : hostWindows())
                if (h->windowHandle() == o) h->handIn = true;
        return false;
    }
};

void watchTheHand() {
    static QPointer<HandWatch> watch;
    if (watch || !qApp) return;
    watch = new HandWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}

// The room for `w`, asked for at `g`, among the app's other shown windows (`gone`, a window
// going away, left out, and the drawer with `besideDrawer`), within the usable part of its
// screen and clear of the windows kept above (the tray item); `standing` gets the others in the
// placement's order.
std::optional<WindowPlacement> placementFor(const HostWindow& w, const QRect& g, const HostWindow* gone,
                                            std::vector<HostWindow*>& standing, bool besideDrawer = false) {
    QScreen* screen = QGuiApplication::screenAt(g.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    WindowPlacement placement;
    placement.area = rectOf(screen->availableGeometry());
    for (QWidget* k : shownKeptAbove()) placement.keepClear.push_back(rectOf(k->frameGeometry()));
    for (HostWindow* o : hostWindows()) {
        if (o == &w || o == gone || !o->isVisible() || o->isCover() || (besideDrawer && o->hangsFromItsPlace()))
            continue;
        const QSize floor = o->yieldFloor();
        // Put elsewhere to make room: never one the pointer is in, nor a drawer or a key panel.
        placement.others.push_back({rectOf(o->frameGeometry()),
                                    {double(floor.width()), double(floor.height())},
                                    o->isActiveWindow(),
                                    !o->pointerIn() && !o->hangsFromItsPlace() && !o->isPanel()});
        standing.push_back(o);
    }
    return placement;
}

// Puts a window about to be shown apart from the app's other shown windows (a drawer where it
// hangs from, the others making room for it where they can), at the size it was made for where
// there is room for that. Where the open drawer leaves no room apart from every window, it goes
// apart from the windows and under the drawer, which stands above them for the moment it is open,
// rather than over a window.
void placeApart(HostWindow& w, const HostWindow* gone) {
    w.winId(); // made on the platform, so that its frame is known
    const QRect g = w.frameMadeFor();
    std::vector<HostWindow*> standing;
    auto placement = placementFor(w, g, gone, standing);
    if (!placement) return;
    const QSize floor = w.placementFloor();
    auto placed = w.hangsFromItsPlace() ? placement->placeAt(rectOf(g))
                                        : placement->place(rectOf(g), {double(floor.width()), double(floor.height())});
    if (!placed.apart && !w.hangsFromItsPlace()) {
        std::vector<HostWindow*> windows;
        if (auto beside = placementFor(w, g, gone, windows, true)) {
            if (auto under = beside->place(rectOf(g), {double(floor.width()), double(floor.height())}); under.apart) {
                placement = std::move(beside);
                standing = std::move(windows);
                placed = std::move(under);
            }
        }
    }
    // At the size that shows all it holds where room can be made for that, else as small as it
    // is of use.
    const QSize roomy = w.roomy.expandedTo(floor).boundedTo(g.size());
    if (!w.hangsFromItsPlace() && w.roomy.isValid() &&
        (placed.frame.width() < roomy.width() || placed.frame.height() < roomy.height())) {
        if (const auto whole = placement->place(rectOf(g), {double(roomy.width()), double(roomy.height())});
            whole.apart)
            placed = whole;
    }
    if (placed.yielded) standing[placed.yielded->other]->yieldTo(&w, qrectOf(placed.yielded->frame));
    for (const auto& m : placed.moved) standing[m.other]->yieldTo(&w, qrectOf(m.frame));
    setFrameOf(&w, qrectOf(placed.frame));
    w.notePlaced(g, w.frameGeometry(), placed.apart);
}

// A window placed smaller than it asked takes a larger room once `gone` leaves, if one is free
// without any other window making room: at its size where it stands when that is free, else in
// the free room nearest.
void growBack(HostWindow& w, const HostWindow* gone) {
    const QRect wanted(w.frameGeometry().topLeft(), w.asked().size());
    std::vector<HostWindow*> standing;
    const auto placement = placementFor(w, wanted, gone, standing);
    if (!placement) return;
    const QSize floor = w.placementFloor();
    const auto placed = placement->place(rectOf(wanted), {double(floor.width()), double(floor.height())});
    const QRect now = w.frameGeometry(), next = qrectOf(placed.frame);
    if (placed.yielded || !placed.moved.empty() || !placed.apart ||
        qint64(next.width()) * next.height() <= qint64(now.width()) * now.height())
        return;
    setFrameOf(&w, next);
    w.notePlaced(w.asked(), w.frameGeometry(), true);
}

bool standsOutside(QWidget* w) {
    auto* host = dynamic_cast<HostWindow*>(w ? w->window() : nullptr);
    return host && host->outside;
}

// Where no window manager runs, a window that goes while it has the keys leaves them with no
// window at all: they go to the shown window that had them before it (which hands them on to
// what it presents), as a window manager gives them to the window below. A window that asked for
// the keys since the gone one got them (one shown in its place) keeps them.
void keysToTheWindowBefore(const HostWindow* gone, std::uint64_t hadThemSince) {
    if (windowManagerRuns() || !qApp) return;
    QTimer::singleShot(0, qApp, [gone, hadThemSince] {
        if (QWidget* active = QApplication::activeWindow(); active && active->isVisible() && active != gone) return;
        for (const HostWindow* h : hostWindows())
            if (h != gone && h->isVisible() && h->askedKeysAt > hadThemSince) return;
        const auto& order = keyOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            HostWindow* w = it->data();
            if (!w || w == gone || !w->isVisible()) continue;
            w->raise();
            w->activateWindow();
            if (QWindow* handle = w->windowHandle()) handle->requestActivate();
            return;
        }
    });
}

} // namespace

void keysToTheLastShownWindow() {
    if (windowManagerRuns() || !qApp) return;
    QTimer::singleShot(0, qApp, [] {
        // Qt may still count a window as active whose keys the X server gave up with the window
        // that went: the window it counts (else the last shown one that had them) asks again.
        QWidget* to = QApplication::activeWindow();
        if (!to || !to->isVisible()) {
            to = nullptr;
            const auto& order = keyOrder();
            for (auto it = order.rbegin(); it != order.rend() && !to; ++it)
                if (HostWindow* w = it->data(); w && w->isVisible()) to = w;
        }
        if (!to) return;
        if (QWidget* over = keyTakerOver(to)) to = over;
        to->raise();
        to->activateWindow();
        if (QWindow* handle = to->windowHandle()) handle->requestActivate();
    });
}

QWidget* modalOver(const QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!window || !modal || !modal->isVisible() || modal == window) return nullptr;
    for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget())
        if (p->window() == window) return modal;
    return nullptr;
}

QWidget* keyTakerOver(const QWidget* window) {
    if (QWidget* modal = modalOver(window)) return modal;
    auto* host = dynamic_cast<const HostWindow*>(window);
    return host && host->host ? host->host->shownSheet() : nullptr;
}

bool standsOutsideApp(const QWidget* w) {
    for (const QWidget* top = w ? w->window() : nullptr; top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr)
        if (auto* host = dynamic_cast<const HostWindow*>(top)) return host->outside;
    return false;
}

namespace {

// Brings `w` forward with the dialogs, sheets and popovers it presents above it (each over
// its own, oldest first), so that a window-modal dialog never ends up behind its window.
void raiseWithPresented(QWidget* w) {
    w->raise();
    for (QObject* child : w->children())
        if (auto* shown = qobject_cast<QWidget*>(child); shown && shown->isWindow() && shown->isVisible())
            raiseWithPresented(shown);
}

} // namespace

struct QtWindow::Impl {
    HostWindow* window = nullptr;
    std::unique_ptr<QtHost> host;
};

QtWindow::QtWindow(std::string title, viewkit::Size size, Style style) : impl_(std::make_unique<Impl>()) {
    impl_->window = new HostWindow(style);
    impl_->window->setWindowTitle(QString::fromStdString(title));
    resize(size);
    impl_->host = std::make_unique<QtHost>(impl_->window->content);
    impl_->window->host = impl_->host.get();
    impl_->window->setPalette(paletteFor(currentAppearance()));
    impl_->host->setColorScheme(currentAppearance());
}

QtWindow::~QtWindow() {
    impl_->window->host = nullptr;
    impl_->window->onUserClose = nullptr;
    impl_->window->onAutoHide = nullptr;
    impl_->host.reset();
    delete impl_->window;
}

QtHost& QtWindow::host() { return *impl_->host; }
QWidget* QtWindow::widget() const { return impl_->window; }

void QtWindow::show(bool activate) {
    HostWindow* w = impl_->window;
    impl_->host->settle();
    if (!w->isVisible() && w->placesItself()) placeApart(*w);
    if (activate && w->isMinimized()) w->showNormal();
    else w->show();
    raiseWithPresented(w);
    raiseKeptAbove();
    if (activate) {
        w->askedKeysAt = nextKeysMoment();
        w->activateWindow();
        if (QWindow* handle = w->windowHandle()) handle->requestActivate();
    }
}

void QtWindow::hide() { impl_->window->hide(); }
bool QtWindow::isVisible() const { return impl_->window->isVisible(); }
bool QtWindow::isActive() const {
    HostWindow* w = impl_->window;
    if (w->isActiveWindow()) return true;
    return !w->outside && w->isVisible() && lastActiveInside() == w && standsOutside(QApplication::activeWindow());
}

void QtWindow::setStandsOutside(bool outside) { impl_->window->outside = outside; }
void QtWindow::setClosesOnEscape(bool closes) { impl_->window->closesOnEscape = closes; }

viewkit::Rect QtWindow::frame() const {
    const QRect g = impl_->window->frameGeometry();
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

std::string QtWindow::screenName() const {
    QScreen* s = impl_->window->screen();
    return s ? s->name().toStdString() : std::string();
}

viewkit::Rect QtWindow::screenFrame() const {
    QScreen* s = impl_->window->screen();
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return {};
    const QRect g = s->availableGeometry();
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

void QtWindow::resize(viewkit::Size size) {
    HostWindow* w = impl_->window;
    w->resize(int(size.width), int(size.height) + w->stripHeight());
    w->madeFor = w->size();
}
void QtWindow::moveTo(viewkit::Point p) {
    impl_->window->move(int(p.x), int(p.y));
    keepApartIfShown();
}
void QtWindow::setFrame(viewkit::Rect frame) {
    setFrameAsAsked(frame);
    keepApartIfShown();
}
void QtWindow::setFrameAsAsked(viewkit::Rect frame) {
    // A window with its own title strip is all frame; a window manager's frame comes around the
    // window, which takes what is left inside it.
    setFrameOf(impl_->window, qrectOf(frame));
    impl_->window->madeFor = impl_->window->size();
}
viewkit::Size QtWindow::frameSizeFor(viewkit::Size content) const {
    const QWidget* w = impl_->window;
    const QSize around = w->frameGeometry().size() - w->size();
    return {content.width + around.width(), content.height + around.height() + impl_->window->stripHeight()};
}
viewkit::Size QtWindow::contentSize() const {
    const QWidget* w = impl_->window;
    return {double(w->width()), double(w->height() - impl_->window->stripHeight())};
}
// Put elsewhere while on the screen, a window that places itself asks for that place as it
// does when shown: kept there when that covers nothing, else put apart again.
void QtWindow::keepApartIfShown() {
    HostWindow* w = impl_->window;
    if (w->isVisible() && w->placesItself()) placeApart(*w);
}
void QtWindow::setUsableSize(viewkit::Size size) {
    impl_->window->usable = QSize(int(size.width), int(size.height) + impl_->window->stripHeight());
}
void QtWindow::setRoomySize(viewkit::Size size, bool kept) {
    impl_->window->roomy = QSize(int(size.width), int(size.height) + impl_->window->stripHeight());
    impl_->window->roomyKept = kept;
}
void QtWindow::setMinimumSize(viewkit::Size size) {
    impl_->window->setMinimumSize(int(size.width), int(size.height) + impl_->window->stripHeight());
}

void QtWindow::setColorScheme(viewkit::ColorScheme scheme) {
    impl_->window->setPalette(paletteFor(scheme));
    impl_->host->setColorScheme(scheme);
}

std::vector<QtWindow::ScreenInfo> QtWindow::screens() {
    std::vector<ScreenInfo> out;
    auto rect = [](const QRect& g) {
        return viewkit::Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
    };
    for (QScreen* s : QGuiApplication::screens())
        out.push_back({s->name().toStdString(), rect(s->geometry()), rect(s->availableGeometry())});
    return out;
}

namespace {
QScreen* screenNamed(const std::string& name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == name) return s;
    return nullptr;
}
} // namespace

bool QtWindow::cover(const std::string& screenName) {
    QScreen* s = screenNamed(screenName);
    if (!s) return false;
    QWidget* w = impl_->window;
    if (!w->windowHandle()) w->winId();
    if (QWindow* h = w->windowHandle()) h->setScreen(s);
    w->setGeometry(s->geometry());
    return true;
}

void QtWindow::centreOn(const std::string& screenName, double raise) {
    QScreen* s = screenNamed(screenName);
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return;
    QWidget* w = impl_->window;
    const QRect v = s->availableGeometry();
    // A window larger than the screen's usable part is made to fit it, and none is placed past
    // its edges.
    const QSize outer = w->frameGeometry().size();
    const QSize inner = w->size();
    const QSize room(std::max(1, v.width() - (outer.width() - inner.width())),
                     std::max(1, v.height() - (outer.height() - inner.height())));
    if (inner.width() > room.width() || inner.height() > room.height()) w->resize(inner.boundedTo(room));
    const QSize size = w->frameGeometry().size();
    const int x = v.center().x() - size.width() / 2;
    const int y = v.center().y() - size.height() / 2 - int(v.height() * raise);
    w->move(std::clamp(x, v.left(), std::max(v.left(), v.right() + 1 - size.width())),
            std::clamp(y, v.top(), std::max(v.top(), v.bottom() + 1 - size.height())));
}

namespace {
int& hideCount() {
    static int count = 0;
    return count;
}
} // namespace

void hidePointer() {
    if (hideCount()++ == 0) QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void showPointer() {
    if (hideCount() == 0) return;
    if (--hideCount() == 0) QGuiApplication::restoreOverrideCursor();
}

int pointerHideCount() { return hideCount(); }

QWidget* shownKeyPanel() {
    for (HostWindow* w : hostWindows())
        if (w->isPanel() && w->isVisible()) return w;
    return nullptr;
}

void wearTitleStrip(QWidget* dialog) {
    if (!dialog || windowManagerRuns() ||
        dialog->findChild<QWidget*>(QStringLiteral("windowTitleStrip"), Qt::FindDirectChildrenOnly))
        return;
    auto* strip = new TitleStrip(dialog);
    dialog->installEventFilter(new StripFollower(dialog, strip));
    strip->setGeometry(0, 0, dialog->width(), TitleStrip::thickness);
}

std::optional<double> focusWindowAvailableHeight() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    QWindow* key = QGuiApplication::focusWindow();
    if (!key || !key->screen()) return std::nullopt;
    return double(key->screen()->availableGeometry().height());
}

void beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

void QtWindow::setOnUserClose(std::function<void()> f) { impl_->window->onUserClose = std::move(f); }
void QtWindow::setOnAutoHide(std::function<void()> f) { impl_->window->onAutoHide = std::move(f); }

bool QtWindow::renderToPNG(const std::string& path, std::string* error) {
    QWidget* w = impl_->window;
    impl_->host->settle();
    if (!w->isVisible()) {
        w->setAttribute(Qt::WA_DontShowOnScreen, true);
        w->show();
    }
    QCoreApplication::processEvents();
    impl_->host->settle();
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.dir().exists()) {
        if (error) *error = "the folder " + info.dir().path().toStdString() + " does not exist";
        return false;
    }
    QPixmap pixmap = w->grab();
    if (pixmap.isNull()) {
        if (error) *error = "the window could not be drawn";
        return false;
    }
    // The open sheets and popovers are windows of their own: drawn in where they stand over
    // this one (clipped to their shape), as a person sees them.
    {
        QPainter p(&pixmap);
        for (QWidget* shown : impl_->host->presentationWindows()) {
            if (!shown->isVisible()) continue;
            const QPoint at = w->mapFromGlobal(shown->mapToGlobal(QPoint(0, 0)));
            p.save();
            if (!shown->mask().isEmpty()) p.setClipRegion(shown->mask().translated(at));
            p.drawPixmap(at, shown->grab());
            p.restore();
        }
    }
    if (!pixmap.save(file, "PNG")) {
        if (error) *error = "could not write " + path;
        return false;
    }
    return true;
}

} // namespace viewkitqt
