// Sheets (window-modal dialogs) and popovers (pop-up windows beside their view).

#include "ViewKitQt/QtHostImpl.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/WindowManagerStandIn.h"

namespace viewkitqt {

// ---- sheets and popovers

namespace {

// The first text field a person can type into under `n`, in reading order.
const Node* firstTypingField(const Node& n) {
    if (n.hidden() || !n.style.enabled) return nullptr;
    if (n.kind == Kind::textField) return &n;
    for (const auto& c : n.children)
        if (const Node* f = firstTypingField(*c)) return f;
    return nullptr;
}

bool isUnder(const Node* n, const Node& root) {
    for (; n; n = n->parent)
        if (n == &root) return true;
    return false;
}

} // namespace

// Whether a presented view asks that Escape and clicks outside leave it open.
bool dismissRefused(const Node& n) {
    if (n.hooks() && n.hooks()->dismissDisabled && *n.hooks()->dismissDisabled) return true;
    for (const auto& c : n.children)
        if (dismissRefused(*c)) return true;
    return false;
}

namespace {

constexpr int kSheetRadius = 10;
constexpr int kPopoverRadius = 8;
constexpr int kEdge = 1; // the hairline edge inside a sheet's or popover's bounds

// The surface of a sheet or popover: the window's background, lifted a little in the dark
// appearance, where a shadow alone would not tell it from the page.
QColor surfaceColour(ColorScheme scheme) {
    QColor c = toQColor(Color(Color::Semantic::windowBackground), scheme);
    if (scheme == ColorScheme::dark)
        c = QColor::fromRgbF(c.redF() * 0.9f + 0.1f, c.greenF() * 0.9f + 0.1f, c.blueF() * 0.9f + 0.1f);
    return c;
}

QColor edgeColour(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 64);
}

// Draws the rounded surface and its hairline edge over the whole widget, and clips the window to
// the rounded shape (a mask needs no compositor).
void paintSurface(QWidget& w, ColorScheme scheme, int radius) {
    QPainter p(&w);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(w.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(edgeColour(scheme), kEdge));
    p.setBrush(surfaceColour(scheme));
    p.drawRoundedRect(r, radius, radius);
}

void clipToRoundedShape(QWidget& w, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(w.rect()), radius, radius);
    w.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

class SheetDialog final : public QDialog {
  public:
    SheetDialog(QtHost::Impl& impl, NodeId id, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), impl_(impl), id_(id) {
        setWindowModality(Qt::WindowModal);
        setModal(false);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect().adjusted(kEdge, kEdge, -kEdge, -kEdge));
        clipToRoundedShape(*this, kSheetRadius);
        QDialog::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override { paintSurface(*this, impl_.scheme, kSheetRadius); }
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
    PopoverWindow(QtHost::Impl& impl, NodeId id, QWidget* parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), impl_(impl), id_(id) {
        setAttribute(Qt::WA_TranslucentBackground, false);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;
    bool closingByHost = false;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect().adjusted(kEdge, kEdge, -kEdge, -kEdge));
        clipToRoundedShape(*this, kPopoverRadius);
        QWidget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override { paintSurface(*this, impl_.scheme, kPopoverRadius); }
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

// Laid over the window that presents: dims the page while a sheet is up (the page behind is
// not for use) and draws the soft shadow under each open sheet and popover, so that either
// stands off the page. It takes no clicks.
class PresentationBackdrop final : public QWidget {
  public:
    PresentationBackdrop(QtHost::Impl& impl, QWidget* window) : QWidget(window), impl_(impl) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void follow() {
        QWidget* w = parentWidget();
        if (!w) return;
        bool any = false;
        for (const auto& [id, pw] : impl_.presentations) any = any || (pw.window && pw.window->isVisible());
        if (!any) {
            hide();
            return;
        }
        setGeometry(w->rect());
        raise();
        show();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = impl_.scheme == ColorScheme::dark;
        bool sheet = false;
        for (const auto& [id, pw] : impl_.presentations)
            sheet = sheet || (pw.kind == Kind::sheet && pw.window && pw.window->isVisible());
        if (sheet) p.fillRect(rect(), QColor(0, 0, 0, dark ? 110 : 56));
        // The shadow: rings of falling strength around each window's shape, a little lower
        // than the window, as light from above gives.
        for (const auto& [id, pw] : impl_.presentations) {
            if (!pw.window || !pw.window->isVisible()) continue;
            const int radius = pw.kind == Kind::sheet ? kSheetRadius : kPopoverRadius;
            const int spread = pw.kind == Kind::sheet ? 18 : 10;
            const QRectF r(mapFromGlobal(pw.window->mapToGlobal(QPoint(0, 0))), QSizeF(pw.window->size()));
            p.setPen(Qt::NoPen);
            for (int i = spread; i > 0; --i) {
                const double t = 1.0 - double(i) / spread;
                p.setBrush(QColor(0, 0, 0, int((dark ? 30 : 16) * t * t + 1)));
                const QRectF ring = r.adjusted(-i, -i + spread / 3.0, i, i + spread / 3.0);
                p.drawRoundedRect(ring, radius + i, radius + i);
            }
        }
    }

  private:
    QtHost::Impl& impl_;
};

} // namespace

void followPresentations(QtHost::Impl& impl) {
    QWidget* top = impl.container ? impl.container->window() : nullptr;
    if (!top) return;
    if (!impl.backdrop) {
        bool any = false;
        for (const auto& [id, pw] : impl.presentations) any = any || pw.window;
        if (!any) return;
        impl.backdrop = new PresentationBackdrop(impl, top);
    }
    static_cast<PresentationBackdrop*>(impl.backdrop.data())->follow();
}

void markClosingByHost(QWidget* w) {
    if (auto* pop = dynamic_cast<PopoverWindow*>(w)) pop->closingByHost = true;
}

void QtHost::Impl::syncPresentations() {
    // Close what is no longer presented.
    bool closedWithTheKeys = false;
    for (auto it = presentations.begin(); it != presentations.end();) {
        if (presentationsSeen.count(it->first)) {
            ++it;
            continue;
        }
        if (auto* pop = dynamic_cast<PopoverWindow*>(it->second.window.data())) pop->closingByHost = true;
        if (it->second.window) {
            // While the keys are on their way to a window (asked of the X server, its answer not
            // yet read), Qt counts none of the app's as active, or still counts the one they
            // left: the one going may be where they go, as the server tells.
            const QWidget* active = QApplication::activeWindow();
            closedWithTheKeys = closedWithTheKeys || it->second.window->isActiveWindow() || !active ||
                                !active->isVisible() || hasTheKeysOnTheServer(it->second.window);
            it->second.window->hide();
            it->second.window->deleteLater();
        }
        it = presentations.erase(it);
    }
    // A sheet or popover that goes with the keys leaves them to the window it stood over, where no
    // window manager gives them back.
    if (closedWithTheKeys) keysToTheLastShownWindow();
    followPresentations(*this);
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
    // The content sits inside the hairline edge.
    const QSize size(int(std::ceil(ideal.width)) + 2 * kEdge, int(std::ceil(ideal.height)) + 2 * kEdge);
    if (pw.window->size() != size) pw.window->resize(size);
    if (first) {
        if (pw.kind == Kind::sheet) {
            if (top) pw.window->move(top->geometry().center().x() - size.width() / 2, top->geometry().top() + 28);
            pw.window->show();
            // A sheet takes the keyboard from the window it covers, as the platform's sheets do
            // (without a window manager nothing else gives it the focus); a window made active
            // later hands it on to its sheet (see QtWindow).
            if (top && top->isActiveWindow()) pw.window->activateWindow();
            // Its first text field has the keys, unless a view in it asked for them.
            if (!isUnder(host->node(host->focusedNode()), root))
                if (const Node* field = firstTypingField(root)) host->focus(field->id);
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
                case Edge::trailing:
                    at = QPoint(g.left() - size.width() - 4, g.center().y() - size.height() / 2);
                    break;
                default: at = QPoint(g.center().x() - size.width() / 2, g.bottom() + 4); break;
                }
            }
            // Beside its view, but kept within the presenting window (and the screen) where it
            // fits, as a platform popover shifts rather than hang off the edge.
            auto keepWithin = [&](const QRect& area, bool vertically) {
                if (size.width() <= area.width() - 8)
                    at.setX(std::clamp(at.x(), area.left() + 4, area.right() - size.width() - 3));
                if (vertically && size.height() <= area.height() - 8)
                    at.setY(std::clamp(at.y(), area.top() + 4, area.bottom() - size.height() - 3));
            };
            if (top) keepWithin(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()), false);
            if (QScreen* screen = top ? top->screen() : nullptr) keepWithin(screen->availableGeometry(), true);
            pw.window->move(at);
            pw.window->show();
        }
    }
    followPresentations(*this);
}

} // namespace viewkitqt
