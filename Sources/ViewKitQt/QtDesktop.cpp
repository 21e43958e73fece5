/*
 * Answers the view layer's desktop requests with Qt: pointer, beep and screen-height calls pass
 * straight to this namespace's free functions, while cover windows and activation watches come
 * back as objects the caller owns.
 */
#include "ViewKitQt/QtDesktop.h"

#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/WindowActivation.h"

#include <QApplication>

namespace viewkitqt {

namespace {

class QtCoverWindow final : public viewkit::Desktop::CoverWindow {
  public:
    QtCoverWindow(const std::string& title, const viewkit::Rect& frame)
        : window_(title, frame.size, QtWindow::Style::cover) {
        window_.resize(frame.size);
        window_.moveTo(frame.origin);
    }
    void setContent(viewkit::Element content) override {
        window_.host().setRoot(std::move(content));
        // setRoot() may only mark a rebuild as needed; settling runs it now, so the content's
        // widgets exist before a show() that follows.
        window_.host().settle();
    }
    void show(bool activate) override { window_.show(activate); }
    void hide() override { window_.hide(); }

  private:
    QtWindow window_;
};

class QtWatch final : public viewkit::Desktop::Watch {
  public:
    explicit QtWatch(std::function<void()> left) : watch_(std::move(left)) {}

  private:
    ActiveWindowWatch watch_;
};

class QtDesktop final : public viewkit::Desktop {
  public:
    std::optional<double> keyWindowAvailableHeight() const override { return focusWindowAvailableHeight(); }
    // The qualifier matters here and in the two pointer calls below: unqualified, the name would
    // find this member and recurse without end.
    void beep() override { viewkitqt::beep(); }
    void hidePointer() override { viewkitqt::hidePointer(); }
    void showPointer() override { viewkitqt::showPointer(); }
    std::unique_ptr<CoverWindow> makeCoverWindow(const std::string& title, const viewkit::Rect& frame) override {
        // Widgets need a QApplication; with none, or only a core or GUI one, the cast gives null
        // and callers get no window.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        return std::make_unique<QtCoverWindow>(title, frame);
    }
    std::unique_ptr<Watch> watchActiveWindow(std::function<void()> left) override {
        return std::make_unique<QtWatch>(std::move(left));
    }
};

} // namespace

std::shared_ptr<viewkit::Desktop> makeQtDesktop() { return std::make_shared<QtDesktop>(); }

} // namespace viewkitqt
