#include "Quendal/Display/FullScreenPatches.h"

#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace displayapp {

namespace {

// A borderless window that still takes the keyboard focus, so Escape reaches the application
// while the patches cover the screens.
class PatchWindow final : public QWidget {
  public:
    explicit PatchWindow(std::function<void(int)> onKey)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
          onKey_(std::move(onKey)) {
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
        setCursor(Qt::BlankCursor);
        setWindowTitle("Match patch");
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && onKey_) {
            onKey_(kEscapeKeyCode);
            e->accept();
            return;
        }
        QWidget::keyPressEvent(e);
    }

  private:
    std::function<void(int)> onKey_;
};

} // namespace

struct FullScreenPatches::Window {
    std::unique_ptr<PatchWindow> widget;
    std::optional<double> level;
};

FullScreenPatches::FullScreenPatches(PlaceOf placeOf, std::shared_ptr<displaycore::PatchPresenter> simulated,
                                     std::uint32_t samsungID, std::uint32_t macID, std::function<void(int)> onKey)
    : placeOf_(std::move(placeOf)), simulated_(std::move(simulated)), samsungID_(samsungID), macID_(macID),
      onKey_(std::move(onKey)) {}

FullScreenPatches::~FullScreenPatches() {
    windows_.clear();
    if (cursorHidden_) QGuiApplication::restoreOverrideCursor();
}

FullScreenPatches::Window* FullScreenPatches::window(std::uint32_t id) {
    if (auto it = windows_.find(id); it != windows_.end()) return it->second.get();
    const auto place = placeOf_ ? placeOf_(id) : std::nullopt;
    if (!place) return nullptr; // nothing stored: a later call looks again
    auto w = std::make_unique<Window>();
    w->widget = std::make_unique<PatchWindow>(onKey_);
    const viewkit::Rect f = place->frame;
    w->widget->setGeometry(static_cast<int>(std::lround(f.minX())), static_cast<int>(std::lround(f.minY())),
                           static_cast<int>(std::lround(f.width())), static_cast<int>(std::lround(f.height())));
    Window* raw = w.get();
    windows_[id] = std::move(w);
    return raw;
}

void FullScreenPatches::paint(std::uint32_t id, std::optional<double> level) {
    Window* w = window(id);
    if (!w) return;
    const double v = std::clamp(level.value_or(0.0), 0.0, 1.0);
    w->level = v;
    QPalette pal = w->widget->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(static_cast<float>(v), static_cast<float>(v), static_cast<float>(v), 1.0f));
    w->widget->setPalette(pal);
    w->widget->show();
    w->widget->raise();
}

runtime::Task<void> FullScreenPatches::show(std::optional<double> samsung, std::optional<double> mac) {
    if (!cursorHidden_) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        cursorHidden_ = true;
    }
    paint(samsungID_, samsung);
    paint(macID_, mac);
    if (auto it = windows_.find(samsungID_); it != windows_.end()) {
        it->second->widget->activateWindow();
        it->second->widget->setFocus();
    }
    if (simulated_) co_await simulated_->show(samsung, mac);
}

runtime::Task<void> FullScreenPatches::finish() {
    for (auto& [id, w] : windows_) w->widget->close();
    windows_.clear();
    if (cursorHidden_) {
        QGuiApplication::restoreOverrideCursor();
        cursorHidden_ = false;
    }
    if (simulated_) co_await simulated_->finish();
}

std::size_t FullScreenPatches::windowCount() const { return windows_.size(); }

std::optional<double> FullScreenPatches::level(std::uint32_t id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? std::nullopt : it->second->level;
}

bool FullScreenPatches::isShown(std::uint32_t id) const {
    const auto it = windows_.find(id);
    return it != windows_.end() && it->second->widget->isVisible();
}

} // namespace displayapp
