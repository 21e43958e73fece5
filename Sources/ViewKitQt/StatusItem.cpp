/*
 * Puts one clickable logo item on the desktop, as a tray icon or as a small floating window; the
 * constructor makes that choice once and it holds for the object's life. Both forms use the menu
 * and the activation callback kept in Impl, and their handlers look these up at click time, so
 * setMenu and setOnActivate work before or after show. The item stays off the screen until show is
 * called, and hide keeps the menu and callback for the next show.
 */
#include "ViewKitQt/StatusItem.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ViewKit/LogoMark.h"
#include "ViewKitQt/QtPainter.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/ShownText.h"
#include "ViewKitQt/WindowManagerStandIn.h"

namespace viewkitqt {

namespace {

// Turns mouse presses into two callbacks and leaves their meaning to StatusItem, which fills them
// in its constructor.
class FloatingItem final : public QWidget {
  public:
    FloatingItem() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TranslucentBackground, true);
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> onPrimary;
    std::function<void(QPoint)> onSecondary;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QtPainter painter(p, currentAppearance());
        // Centres the 32-unit mark in the 36-pixel window: 2 + 32 + 2 = 36.
        p.translate(2, 2);
        viewkit::LogoMark::draw(painter, {32, 32}, true);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Buttons other than the right one, the middle one included, count as primary.
        if (e->button() == Qt::RightButton) {
            if (onSecondary) onSecondary(e->globalPosition().toPoint());
        } else if (onPrimary) {
            onPrimary();
        }
    }
};

} // namespace

struct StatusItem::Impl {
    std::string toolTip;
    bool tray = false;
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    std::unique_ptr<FloatingItem> floating;
    std::unique_ptr<QMenu> menu;
    std::function<void()> onActivate;
    bool visible = false;
};

bool StatusItem::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

StatusItem::StatusItem(std::string toolTip, bool allowTray) : impl_(std::make_unique<Impl>()) {
    impl_->toolTip = std::move(toolTip);
    impl_->menu = std::make_unique<QMenu>();
    impl_->tray = allowTray && trayAvailable();
    // The handlers below hold this raw pointer. It stays valid because Impl lives on the heap,
    // StatusItem cannot be copied or moved, and the objects that call the handlers belong to Impl.
    Impl* impl = impl_.get();
    if (impl_->tray) {
        impl_->trayIcon = std::make_unique<QSystemTrayIcon>();
        QIcon icon;
        for (int side : {16, 22, 32, 44, 64}) icon.addPixmap(logoPixmap(side));
        impl_->trayIcon->setIcon(icon);
        impl_->trayIcon->setToolTip(QString::fromStdString(impl_->toolTip));
        impl_->trayIcon->setContextMenu(impl_->menu.get());
        QObject::connect(
            impl_->trayIcon.get(), &QSystemTrayIcon::activated, [impl](QSystemTrayIcon::ActivationReason r) {
                if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && impl->onActivate)
                    impl->onActivate();
            });
    } else {
        impl_->floating = std::make_unique<FloatingItem>();
        impl_->floating->setToolTip(QString::fromStdString(impl_->toolTip));
        // Named as the app is, as a window list or a screen reader shows it.
        impl_->floating->setWindowTitle(QString::fromStdString(impl_->toolTip));
        impl_->floating->onPrimary = [impl] {
            if (impl->onActivate) impl->onActivate();
        };
        impl_->floating->onSecondary = [impl](QPoint at) { impl->menu->popup(at); };
        keepAboveOtherWindows(impl_->floating.get());
    }
}

StatusItem::~StatusItem() {
    // Impl destroys its members in reverse order, so the menu goes before the tray icon. The icon
    // does not own its context menu, so it must let go of it first.
    if (impl_->trayIcon) {
        impl_->trayIcon->hide();
        impl_->trayIcon->setContextMenu(nullptr);
    }
}

void StatusItem::show() {
    impl_->visible = true;
    if (impl_->trayIcon) {
        impl_->trayIcon->show();
        return;
    }
    QScreen* s = QGuiApplication::primaryScreen();
    if (s) {
        const QRect g = s->availableGeometry();
        // QRect::right() is x + width - 1. With an available area 1920 wide from x = 0, the
        // 36-pixel window goes to 1919 - 36 - 12 = 1871.
        impl_->floating->move(g.right() - impl_->floating->width() - 12, g.top() + 8);
    }
    impl_->floating->show();
    impl_->floating->raise();
}

void StatusItem::hide() {
    impl_->visible = false;
    if (impl_->trayIcon) impl_->trayIcon->hide();
    if (impl_->floating) impl_->floating->hide();
}

bool StatusItem::isVisible() const { return impl_->visible; }
bool StatusItem::usesTray() const { return impl_->tray; }

void StatusItem::setMenu(std::vector<MenuItem> items) {
    // The menu owns its actions, so clearing it deletes the old ones along with their callbacks.
    impl_->menu->clear();
    for (auto& item : items) {
        if (item.title.empty()) {
            impl_->menu->addSeparator();
            continue;
        }
        QAction* a = impl_->menu->addAction(shownAsWritten(item.title));
        auto action = std::move(item.action);
        QObject::connect(a, &QAction::triggered, [action] {
            if (action) action();
        });
    }
}

void StatusItem::setOnActivate(std::function<void()> f) { impl_->onActivate = std::move(f); }

viewkit::Rect StatusItem::anchor() const {
    QRect g;
    if (impl_->trayIcon) g = impl_->trayIcon->geometry();
    else if (impl_->floating) g = impl_->floating->frameGeometry();
    // Covers an icon that reports no geometry. On an area 1920 wide from x = 0 the substitute
    // starts at 1919 - 40 = 1879.
    if (g.isEmpty()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect a = s->availableGeometry();
            g = QRect(a.right() - 40, a.top(), 32, 24);
        }
    }
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

void StatusItem::activate() {
    if (impl_->onActivate) impl_->onActivate();
}

} // namespace viewkitqt
