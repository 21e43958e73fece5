#include "ViewKitQt/QtWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "ViewKitQt/QtStyle.h"

#include <vector>

namespace viewkitqt {

namespace {

class HostWindow;
// The app's own window that was active last (none before any was).
QPointer<HostWindow>& lastActiveInside() {
    static QPointer<HostWindow> last;
    return last;
}
bool standsOutside(QWidget* w);
// Every host window that exists.
std::vector<HostWindow*>& hostWindows() {
    static std::vector<HostWindow*> all;
    return all;
}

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
    }
    ~HostWindow() override { std::erase(hostWindows(), this); }

    // A drawer or panel closes when the user turns to another window of the app, as a menu
    // would; a window outside the app's own is no other window of it.
    void turnedAway() {
        if ((style_ != QtWindow::Style::drawer && style_ != QtWindow::Style::panel) || isActiveWindow() || !isVisible() ||
            QApplication::activeModalWidget() || QApplication::activePopupWidget())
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
    std::function<void(bool)> onClick;
    bool hidingByOwner = false;
    bool outside = false; // stands outside the app's own windows

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect());
        QWidget::resizeEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the window (see QtHost); this is what they left.
        if (e->key() == Qt::Key_Escape && style_ == QtWindow::Style::drawer) {
            hide();
            if (onAutoHide) onAutoHide();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        hide();
        if (onUserClose) onUserClose();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) {
            if (!isActiveWindow()) turnedAway();
            else if (!outside) {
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
    void mousePressEvent(QMouseEvent* e) override {
        if (onClick) {
            onClick(e->button() == Qt::RightButton);
            return;
        }
        QWidget::mousePressEvent(e);
    }

  private:
    QtWindow::Style style_;
};

bool standsOutside(QWidget* w) {
    auto* host = dynamic_cast<HostWindow*>(w ? w->window() : nullptr);
    return host && host->outside;
}

}  // namespace

bool standsOutsideApp(const QWidget* w) {
    for (const QWidget* top = w ? w->window() : nullptr; top; top = top->parentWidget() ? top->parentWidget()->window() : nullptr)
        if (auto* host = dynamic_cast<const HostWindow*>(top)) return host->outside;
    return false;
}

namespace {

// Brings `w` forward with the dialogs, sheets and popovers it presents above it (each over
// its own, oldest first), so that a window-modal dialog never ends up behind its window.
void raiseWithPresented(QWidget* w) {
    w->raise();
    for (QObject* child : w->children())
        if (auto* shown = qobject_cast<QWidget*>(child); shown && shown->isWindow() && shown->isVisible()) raiseWithPresented(shown);
}

}  // namespace

struct QtWindow::Impl {
    HostWindow* window = nullptr;
    std::unique_ptr<QtHost> host;
};

QtWindow::QtWindow(std::string title, viewkit::Size size, Style style) : impl_(std::make_unique<Impl>()) {
    impl_->window = new HostWindow(style);
    impl_->window->setWindowTitle(QString::fromStdString(title));
    impl_->window->resize(int(size.width), int(size.height));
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
    QWidget* w = impl_->window;
    impl_->host->settle();
    if (activate && w->isMinimized()) w->showNormal();
    else w->show();
    raiseWithPresented(w);
    if (activate) {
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
bool QtWindow::isMinimized() const { return impl_->window->isMinimized(); }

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

void QtWindow::resize(viewkit::Size size) { impl_->window->resize(int(size.width), int(size.height)); }
void QtWindow::moveTo(viewkit::Point p) { impl_->window->move(int(p.x), int(p.y)); }
void QtWindow::setMinimumSize(viewkit::Size size) { impl_->window->setMinimumSize(int(size.width), int(size.height)); }
void QtWindow::setTitle(const std::string& title) { impl_->window->setWindowTitle(QString::fromStdString(title)); }

void QtWindow::setColorScheme(viewkit::ColorScheme scheme) {
    impl_->window->setPalette(paletteFor(scheme));
    impl_->host->setColorScheme(scheme);
}

std::vector<QtWindow::ScreenInfo> QtWindow::screens() {
    std::vector<ScreenInfo> out;
    auto rect = [](const QRect& g) { return viewkit::Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}}; };
    for (QScreen* s : QGuiApplication::screens()) out.push_back({s->name().toStdString(), rect(s->geometry()), rect(s->availableGeometry())});
    return out;
}

namespace {
QScreen* screenNamed(const std::string& name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == name) return s;
    return nullptr;
}
}  // namespace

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
    const QSize room(std::max(1, v.width() - (outer.width() - inner.width())), std::max(1, v.height() - (outer.height() - inner.height())));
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
}  // namespace

void hidePointer() {
    if (hideCount()++ == 0) QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void showPointer() {
    if (hideCount() == 0) return;
    if (--hideCount() == 0) QGuiApplication::restoreOverrideCursor();
}

int pointerHideCount() { return hideCount(); }

void QtWindow::setOnUserClose(std::function<void()> f) { impl_->window->onUserClose = std::move(f); }
void QtWindow::setOnAutoHide(std::function<void()> f) { impl_->window->onAutoHide = std::move(f); }
void QtWindow::setOnClick(std::function<void(bool)> f) { impl_->window->onClick = std::move(f); }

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

}  // namespace viewkitqt
