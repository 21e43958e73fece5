/*
 * Shows the simulated Mac's patterns and patches in real Qt windows while keeping the simulated
 * windows in step. Opening patterns goes to both sides: the simulated object records the screens,
 * and a Qt window appears at the place that layOutScreens gives each one. Key monitors live only
 * in the simulated object, and an event filter on the application feeds Escape into it. Two
 * helpers at the end run the event loop themselves, one to wait for the model before a snapshot
 * and one to ask for confirmation.
 */
#include "Quendal/Display/QtDisplayWindows.h"

#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Display/FullScreenPatches.h"
#include "Quendal/Display/PatternWindows.h"
#include "Runtime/Runtime.h"
#include "ViewKit/View.h"
#include "ViewKitQt/QtDesktop.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace displayapp {

// Place i belongs to simulated screen i. The result is empty when there is nothing to place, no
// real screen, or the two lists differ in length. Names are left blank for placeOf to fill in.
std::vector<ScreenPlace> layOutScreens(std::size_t count, const std::vector<viewkit::Rect>& frames,
                                       const std::vector<viewkit::Rect>& visible) {
    std::vector<ScreenPlace> places;
    if (count == 0 || frames.empty() || visible.size() != frames.size()) return places;
    if (frames.size() >= count) {
        for (std::size_t i = 0; i < count; ++i) places.push_back({frames[i], visible[i], {}});
        return places;
    }
    // Side by side on the primary screen, in connection order.
    const viewkit::Rect f = frames.front();
    const viewkit::Rect v = visible.front();
    // Three simulated screens on one real screen 1500 wide get strips of 500 at x = 0, 500 and
    // 1000. With two real screens and three simulated ones, all three still share the first.
    const double fw = f.width() / static_cast<double>(count);
    const double vw = v.width() / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(i);
        places.push_back({viewkit::Rect{{f.minX() + d * fw, f.minY()}, {fw, f.height()}},
                          viewkit::Rect{{v.minX() + d * vw, v.minY()}, {vw, v.height()}},
                          {}});
    }
    return places;
}

namespace {

// Escape pressed in any window of the application goes to the key-down monitors first.
class KeyFilter final : public QObject {
  public:
    explicit KeyFilter(std::weak_ptr<SimulatedDisplayWindows> sim) : sim_(std::move(sim)) {}

  protected:
    // Returning true stops the event before it reaches its window. Auto-repeat presses skip the
    // monitors, so holding Escape down calls them once; a press that no monitor takes goes on as
    // usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            auto sim = sim_.lock();
            if (sim && sim->monitorCount() > 0 && !static_cast<QKeyEvent*>(e)->isAutoRepeat())
                if (sim->pressKey(kEscapeKeyCode)) return true;
        }
        return QObject::eventFilter(watched, e);
    }

  private:
    std::weak_ptr<SimulatedDisplayWindows> sim_;
};

class QtWindows final : public DisplayWindows {
  public:
    // The members are initialized in the order they are declared, and each one needs the one
    // before it: sim_ reads displays_, and filter_ watches sim_.
    explicit QtWindows(std::shared_ptr<platform::displays::SimulatedDisplays> displays)
        : displays_(std::move(displays)), sim_(std::make_shared<SimulatedDisplayWindows>(displays_)),
          filter_(std::make_unique<KeyFilter>(sim_)) {
        qApp->installEventFilter(filter_.get());
    }
    ~QtWindows() override {
        closePatterns();
        // qApp is null once the application object is gone, which can happen before this object is
        // destroyed.
        if (qApp) qApp->removeEventFilter(filter_.get());
    }

    // The position of a screen in the simulated list picks its place. Both screen lists are read
    // again on each call, so a change in either shows up the next time a window is placed.
    std::optional<ScreenPlace> placeOf(std::uint32_t id) const {
        const auto screens = displays_ ? displays_->screens() : std::vector<platform::displays::ScreenInfo>{};
        const auto it = std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.displayID == id; });
        if (it == screens.end()) return std::nullopt;
        std::vector<viewkit::Rect> frames, visible;
        for (const auto& s : viewkitqt::QtWindow::screens()) {
            frames.push_back(s.frame);
            visible.push_back(s.available);
        }
        auto places = layOutScreens(screens.size(), frames, visible);
        const auto index = static_cast<std::size_t>(it - screens.begin());
        if (index >= places.size()) return std::nullopt;
        places[index].name = it->name;
        return places[index];
    }

    int openPatterns(const std::vector<std::uint32_t>& screens) override {
        closePatterns();
        sim_->openPatterns(screens);
        // Counts the Qt windows really opened; a screen without a place is skipped and not
        // counted.
        int opened = 0;
        for (const auto id : screens) {
            const auto place = placeOf(id);
            if (!place) continue;
            const viewkit::Rect frame = Pattern::windowFrame(place->visible);
            auto w = std::make_unique<viewkitqt::QtWindow>(Pattern::windowTitle(place->name), frame.size);
            w->host().setRoot(viewkit::make<PatternView>());
            w->setFrame(frame);
            // The raw pointer serves only to find the window in patterns_, and is not dereferenced
            // in the handler.
            w->setOnUserClose([this, closed = w.get()] { patternClosedByUser(closed); });
            w->show(true);
            patterns_.push_back(std::move(w));
            ++opened;
        }
        return opened;
    }

    void closePatterns() override {
        for (auto& w : patterns_) w->hide();
        patterns_.clear();
        sim_->closePatterns();
    }

    std::shared_ptr<displaycore::PatchPresenter> makePatches(std::uint32_t samsungID, std::uint32_t macID) override {
        // The place lookup holds this object by plain pointer, so this object must still exist
        // whenever the presenter makes a window.
        return std::make_shared<FullScreenPatches>(
            viewkitqt::makeQtDesktop(), [this](std::uint32_t id) { return placeOf(id); },
            sim_->makePatches(samsungID, macID), samsungID, macID);
    }

    std::unique_ptr<KeyMonitorToken> addKeyDownMonitor(std::function<bool(int)> onKeyDown) override {
        return sim_->addKeyDownMonitor(std::move(onKeyDown));
    }

  private:
    // A pattern window closed from its own close control: it goes (on the main queue's next
    // turn, never inside its own close event) and the model hears how many are left.
    void patternClosedByUser(viewkitqt::QtWindow* closed) {
        const auto it =
            std::find_if(patterns_.begin(), patterns_.end(), [&](const auto& w) { return w.get() == closed; });
        if (it == patterns_.end()) return;
        // The posted task does nothing but hold the window, so the window lives until the queue
        // lets go of that task.
        std::shared_ptr<viewkitqt::QtWindow> gone(std::move(*it));
        patterns_.erase(it);
        runtime::mainQueue().post([gone] {});
        // The window has already left the list, so the count excludes it. Calling back last lets
        // the model close or open patterns from here without upsetting an iterator in use.
        if (onPatternClosed) onPatternClosed(static_cast<int>(patterns_.size()));
    }

    std::shared_ptr<platform::displays::SimulatedDisplays> displays_;
    std::shared_ptr<SimulatedDisplayWindows> sim_;
    std::unique_ptr<KeyFilter> filter_;
    std::vector<std::unique_ptr<viewkitqt::QtWindow>> patterns_;
};

} // namespace

// The cast also fails for an application object that is not a QApplication, and such a process
// gets the simulated windows, since Qt widgets need a QApplication.
std::shared_ptr<DisplayWindows> qtDisplayWindows(std::shared_ptr<platform::displays::SimulatedDisplays> displays) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::make_shared<SimulatedDisplayWindows>(std::move(displays));
    return std::make_shared<QtWindows>(std::move(displays));
}

void settleForSnapshot(AppModel& model, bool preview, double limitSeconds) {
    // The clock starts once, so both waits share the limit: if binding takes 10 of 15 seconds, the
    // preview has 5 left. Running out is not reported.
    QElapsedTimer clock;
    clock.start();
    auto pump = [&](auto done) {
        while (!done() && clock.elapsed() < static_cast<qint64>(limitSeconds * 1000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    pump([&] { return model.controlsEnabled() && !model.busy.get() && !model.states.get().empty(); });
    if (preview) {
        // togglePreview would stop a preview that is already running, so it is called only when
        // none is.
        if (!model.previewing.get()) model.togglePreview();
        pump([&] { return model.camera()->preview.get() != nullptr; });
    }
    // One more turn so the page shows what the last change published.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool qtConfirmSwitch(const std::string& message, const std::string& informative) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informative));
    QPushButton* switchButton = box.addButton("Switch", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape confirms by
    // accident.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Only a click on Switch counts; every other way of closing the box gives false.
    return box.clickedButton() == switchButton;
}

} // namespace displayapp
