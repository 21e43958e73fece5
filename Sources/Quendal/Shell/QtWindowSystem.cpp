#include "Quendal/Shell/QtWindowSystem.h"

#include <set>

#include <algorithm>
#include <cstdint>

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "ViewKitQt/KeyMapping.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/ShownText.h"
#include "ViewKitQt/StatusItem.h"

namespace shell {

namespace {

viewkitqt::QtWindow::Style styleOf(seams::WindowRequest::Kind kind) {
    switch (kind) {
    case seams::WindowRequest::Kind::main: return viewkitqt::QtWindow::Style::standard;
    case seams::WindowRequest::Kind::drawer: return viewkitqt::QtWindow::Style::drawer;
    case seams::WindowRequest::Kind::panel: return viewkitqt::QtWindow::Style::panel;
    case seams::WindowRequest::Kind::secondary: return viewkitqt::QtWindow::Style::standard;
    case seams::WindowRequest::Kind::desk: return viewkitqt::QtWindow::Style::standard;
    }
    return viewkitqt::QtWindow::Style::standard;
}

class QtShellWindow;

} // namespace

struct QtWindowSystem::Live {
    std::set<QtShellWindow*> windows;
    std::uint64_t made = 0;
    std::function<void(const std::string& url)> openURL;
};

namespace {

class QtShellWindow final : public seams::ShellWindow {
  public:
    QtShellWindow(seams::WindowRequest r, std::weak_ptr<QtWindowSystem::Live> live)
        : live_(std::move(live)), kind_(r.kind), title_(r.title), window_(r.title, r.size, styleOf(r.kind)) {
        // The main window comes back at its size where the others can make room for it.
        if (kind_ == seams::WindowRequest::Kind::main) {
            window_.setMinimumSize({640, 420});
            window_.setRoomySize(r.size, false);
        }
        if (kind_ == seams::WindowRequest::Kind::desk) {
            window_.setStandsOutside(true);
            // Narrow, it scrolls sideways; it is never made too short to show its cards.
            window_.setUsableSize({360, 560});
        }
        if (r.roomySize) window_.setRoomySize(*r.roomySize, true);
        ofAnotherApp_ = r.ofAnotherApp;
        // The main window and the desk are worked in: Escape belongs to what is open in them (a
        // sheet, a field, the picker), never to closing them.
        if (kind_ == seams::WindowRequest::Kind::main || kind_ == seams::WindowRequest::Kind::desk)
            window_.setClosesOnEscape(false);
        window_.host().setRoot(std::move(r.content));
        // The drawer follows its content: a row expanded or a line added makes it taller.
        if (kind_ == seams::WindowRequest::Kind::drawer) window_.host().setOnRebuilt([this] { refitSoon(); });
        window_.setOnUserClose(r.onUserClose);
        window_.setOnAutoHide(r.onUserClose);
        window_.setColorScheme(viewkitqt::currentAppearance());
        // Asked at each click, so an opener set after the window was made still takes it.
        window_.host().setURLHandler([live = live_](const std::string& url) {
            if (auto l = live.lock(); l && l->openURL) l->openURL(url);
        });
        if (auto l = live_.lock()) {
            order_ = ++l->made;
            l->windows.insert(this);
        }
    }
    ~QtShellWindow() override {
        if (auto l = live_.lock()) l->windows.erase(this);
    }
    viewkit::Presenter& presenter() override { return window_.host(); }
    void show(bool activate) override {
        if (kind_ == seams::WindowRequest::Kind::drawer) fitDrawer();
        window_.show(activate);
    }
    void hide() override { window_.hide(); }
    bool isVisible() const override { return window_.isVisible(); }
    bool isKey() const override { return window_.isActive(); }
    viewkit::Rect frame() const override { return window_.frame(); }
    bool setFrame(const viewkit::Rect& frame) override {
        window_.setFrame(frame);
        return true;
    }
    bool setFrameAsAsked(const viewkit::Rect& frame) override {
        window_.setFrameAsAsked(frame);
        return true;
    }
    std::string screenName() const override { return window_.screenName(); }
    // The frame at which the content takes the height it asks for at its present width.
    std::optional<viewkit::Size> fittingSize() override {
        const double width = window_.contentSize().width > 0 ? window_.contentSize().width : 400;
        const viewkit::Size ideal = window_.host().idealSize(width);
        if (ideal.height <= 0) return std::nullopt;
        return window_.frameSizeFor({width, ideal.height});
    }
    void setColorScheme(viewkit::ColorScheme scheme) override { window_.setColorScheme(scheme); }
    bool renderToPNG(const std::string& path, std::string* error) override {
        if (kind_ == seams::WindowRequest::Kind::drawer) fitDrawer();
        return window_.renderToPNG(path, error);
    }
    void centreUnderPointer(double raise) override {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        window_.centreOn(screen ? screen->name().toStdString() : std::string(), raise);
    }
    bool typeKey(const viewkit::KeyEvent& event) override { return window_.host().typeKey(event); }
    viewkitqt::QtWindow& qt() { return window_; }
    const std::string& title() const { return title_; }
    std::uint64_t order() const { return order_; }
    // Where the window stands for the app's activation: a window of another app of the
    // simulated Mac, the desk (the person's hands, of no app), or one of this app's own.
    enum class Standing { own, anotherApp, outside };
    Standing standing() const {
        if (ofAnotherApp_) return Standing::anotherApp;
        return kind_ == seams::WindowRequest::Kind::desk ? Standing::outside : Standing::own;
    }
    // Whether `focus` is this window or one it owns (a sheet, a pop-up, a panel over it).
    bool holds(const QWindow* focus) const {
        const QWindow* mine = window_.widget() ? window_.widget()->windowHandle() : nullptr;
        if (!mine) return false;
        for (const QWindow* w = focus; w; w = w->transientParent())
            if (w == mine) return true;
        return false;
    }
    std::vector<std::string> problems() const override {
        auto& host = const_cast<viewkitqt::QtWindow&>(window_).host().host();
        std::vector<std::string> out = host.warnings();
        if (host.lastError()) out.push_back("build failed: " + *host.lastError());
        return out;
    }

    // The drawer takes the height of its content, within the screen: shown, it keeps its top
    // edge (under the tray item) and ends above the screen's bottom.
    void fitDrawer() {
        const viewkit::Size content = window_.contentSize();
        const double width = content.width > 0 ? content.width : 380;
        const viewkit::Size ideal = window_.host().idealSize(width);
        const viewkit::Rect screen = window_.screenFrame();
        double most = std::max(300.0, screen.height() - 40);
        if (window_.isVisible()) {
            const double strip = window_.frameSizeFor({width, 0}).height;
            most = std::min(most, std::max(200.0, screen.maxY() - window_.frame().minY() - strip - 8));
        }
        const double height = std::clamp(ideal.height, 200.0, std::min(most, 640.0));
        if (height != content.height || width != content.width) window_.resize({width, height});
    }
    // After a rebuild, once the widgets have settled: the content may ask for another height.
    void refitSoon() {
        if (refitPending_ || !window_.isVisible()) return;
        refitPending_ = true;
        QMetaObject::invokeMethod(
            window_.widget(),
            [this] {
                refitPending_ = false;
                if (window_.isVisible()) fitDrawer();
            },
            Qt::QueuedConnection);
    }

  private:
    std::weak_ptr<QtWindowSystem::Live> live_;
    seams::WindowRequest::Kind kind_;
    std::string title_;
    std::uint64_t order_ = 0;
    bool refitPending_ = false;
    bool ofAnotherApp_ = false;
    viewkitqt::QtWindow window_;
};

} // namespace

QtWindowSystem::QtWindowSystem(viewkitqt::StatusItem* item) : item_(item), live_(std::make_shared<Live>()) {}
QtWindowSystem::~QtWindowSystem() = default;

std::unique_ptr<seams::ShellWindow> QtWindowSystem::makeWindow(seams::WindowRequest request) {
    return std::make_unique<QtShellWindow>(std::move(request), live_);
}

void QtWindowSystem::setURLOpener(std::function<void(const std::string& url)> open) {
    live_->openURL = std::move(open);
}

void QtWindowSystem::setKeyboardPath(std::function<viewkit::KeyPassage(const viewkit::KeyEvent&)> path) {
    viewkitqt::setKeyboardPath(std::move(path));
}

void QtWindowSystem::openExternally(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

std::vector<seams::ShellWindow*> QtWindowSystem::windowsTitled(const std::string& title) const {
    std::vector<QtShellWindow*> hits;
    for (QtShellWindow* w : live_->windows)
        if (w->title() == title) hits.push_back(w);
    std::ranges::sort(hits, {}, &QtShellWindow::order);
    return {hits.begin(), hits.end()};
}

void QtWindowSystem::placeDrawer(seams::ShellWindow& drawer) {
    auto* w = dynamic_cast<QtShellWindow*>(&drawer);
    if (!w) return;
    const viewkit::Rect screen = w->qt().screenFrame();
    viewkit::Rect anchor = item_ ? item_->anchor() : viewkit::Rect{{screen.maxX() - 40, screen.minY()}, {32, 24}};
    const double width = w->qt().frame().width();
    double x = anchor.origin.x + anchor.size.width / 2 - width / 2;
    x = std::clamp(x, screen.minX() + 8, std::max(screen.minX() + 8, screen.maxX() - width - 8));
    double y = anchor.maxY() + 6;
    if (anchor.minY() > screen.minY() + screen.height() / 2)
        y = anchor.minY() - w->qt().frame().height() - 6; // a tray at the bottom
    w->qt().moveTo({x, std::max(screen.minY(), y)});
}

std::optional<viewkit::Rect> QtWindowSystem::visibleFrame(viewkit::Point point) const {
    const auto screens = viewkitqt::QtWindow::screens();
    if (screens.empty()) return std::nullopt;
    for (const auto& s : screens)
        if (point.x >= s.frame.minX() && point.x < s.frame.maxX() && point.y >= s.frame.minY() &&
            point.y < s.frame.maxY())
            return s.available;
    QScreen* main = QGuiApplication::primaryScreen();
    for (const auto& s : screens)
        if (main && s.name == main->name().toStdString()) return s.available;
    return screens.front().available;
}

std::vector<seams::WindowSystem::RealScreen> QtWindowSystem::screens() const {
    std::vector<RealScreen> out;
    for (const auto& s : viewkitqt::QtWindow::screens()) out.push_back({s.frame, s.available});
    return out;
}

// The app is away while Qt's application is not active, or while a window of another app of the
// simulated Mac (System Settings, in this same process) has the keys; it becomes active again
// when Qt's application does, or when the keys come back to one of its own windows. The desk's
// window, the person's hands, leaves it as it was. One return is told once.
runtime::Subscription QtWindowSystem::observeActivation(std::function<void()> fn) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return {};
    auto away = std::make_shared<bool>(app->applicationState() != Qt::ApplicationActive);
    auto told = std::make_shared<std::function<void()>>(std::move(fn));
    auto state =
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [away, told](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive) {
                *away = true;
            } else if (*away) {
                *away = false;
                (*told)();
            }
        });
    auto focus =
        QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [live = live_, away, told](QWindow* focused) {
            if (!focused) return;
            using Standing = QtShellWindow::Standing;
            Standing standing = Standing::own; // a window it did not make (an alert, a panel) is the app's
            for (QtShellWindow* w : live->windows)
                if (w->holds(focused)) standing = w->standing();
            if (standing == Standing::anotherApp) *away = true;
            else if (standing == Standing::own && *away &&
                     QGuiApplication::applicationState() == Qt::ApplicationActive) {
                *away = false;
                (*told)();
            }
        });
    return runtime::Subscription([state, focus] {
        QObject::disconnect(state);
        QObject::disconnect(focus);
    });
}

// The palette changes for new windows, and every open one is drawn again in the new appearance.
void QtWindowSystem::setColorScheme(viewkit::ColorScheme scheme) {
    viewkitqt::applyAppearance(scheme);
    for (QtShellWindow* w : live_->windows) w->setColorScheme(scheme);
}

void QtWindowSystem::runModalAlert(viewkit::AlertRequest request) {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(QString::fromStdString(request.messageText));
    box.setInformativeText(QString::fromStdString(request.informativeText));
    box.setIcon(request.style == viewkit::AlertRequest::Style::informational ? QMessageBox::Information
                : request.style == viewkit::AlertRequest::Style::critical    ? QMessageBox::Critical
                                                                             : QMessageBox::Warning);
    if (request.buttons.empty()) request.buttons.push_back(viewkit::AlertButton("OK"));
    for (const auto& b : request.buttons) box.addButton(viewkitqt::shownAsWritten(b.title), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace shell
