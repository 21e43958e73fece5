/*
 * Covers the two screens of a match run with plain grey windows and passes the same levels on to
 * the simulated presenter. Each show() hides the pointer if it is still visible, paints both
 * screens and then waits for the simulated side. A screen's window is made the first time it is
 * painted and reused for later levels, until finish() drops them all. The cursorHidden_ flag pairs
 * every hide of the pointer with one show.
 */
#include "Quendal/Display/FullScreenPatches.h"

#include "Support/Required.h"
#include "ViewKit/Desktop.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>

namespace displayapp {

struct FullScreenPatches::Window {
    std::unique_ptr<viewkit::Desktop::CoverWindow> window;
    std::optional<double> level;
};

FullScreenPatches::FullScreenPatches(std::shared_ptr<viewkit::Desktop> desktop, PlaceOf placeOf,
                                     std::shared_ptr<displaycore::PatchPresenter> simulated, std::uint32_t samsungID,
                                     std::uint32_t macID)
    : desktop_(support::requireService(std::move(desktop), "FullScreenPatches", "desktop")),
      placeOf_(std::move(placeOf)), simulated_(std::move(simulated)), samsungID_(samsungID), macID_(macID) {}

// Covers a run that ends without finish(): the windows close and the pointer comes back if it is
// still hidden.
FullScreenPatches::~FullScreenPatches() {
    windows_.clear();
    if (cursorHidden_) desktop_->showPointer();
}

FullScreenPatches::Window* FullScreenPatches::window(std::uint32_t id) {
    if (auto it = windows_.find(id); it != windows_.end()) return it->second.get();
    const auto place = placeOf_ ? placeOf_(id) : std::nullopt;
    if (!place) return nullptr; // nothing stored: a later call looks again
    // A cover window: borderless, above every other window, over the screen's whole frame.
    auto w = std::make_unique<Window>();
    w->window = desktop_->makeCoverWindow("Match patch", place->frame);
    if (!w->window) return nullptr;
    Window* raw = w.get();
    windows_[id] = std::move(w);
    return raw;
}

void FullScreenPatches::paint(std::uint32_t id, std::optional<double> level) {
    Window* w = window(id);
    if (!w) return;
    // A missing level paints black, and values outside the range are cut to it, so 1.2 is shown
    // and recorded as 1.0.
    const double v = std::clamp(level.value_or(0.0), 0.0, 1.0);
    w->level = v;
    w->window->setContent(viewkit::Rectangle().fill(viewkit::Color::sRGB(v, v, v)));
    w->window->show(false);
}

runtime::Task<void> FullScreenPatches::show(std::optional<double> samsung, std::optional<double> mac) {
    if (!cursorHidden_) {
        desktop_->hidePointer();
        cursorHidden_ = true;
    }
    paint(samsungID_, samsung);
    // This follows both paint() calls, which show their windows with false, so the external
    // screen's window is the last one brought up.
    paint(macID_, mac);
    // The application comes forward with a patch as key window, so Escape reaches it.
    if (auto it = windows_.find(samsungID_); it != windows_.end()) it->second->window->show(true);
    if (simulated_) co_await simulated_->show(samsung, mac);
}

runtime::Task<void> FullScreenPatches::finish() {
    for (auto& [id, w] : windows_) w->window->hide();
    windows_.clear();
    if (cursorHidden_) {
        desktop_->showPointer();
        // Clearing the flag keeps a second finish() or the destructor from showing the pointer
        // again.
        cursorHidden_ = false;
    }
    if (simulated_) co_await simulated_->finish();
}

std::size_t FullScreenPatches::windowCount() const { return windows_.size(); }

// Empty both for a screen without a window and for one not yet painted.
std::optional<double> FullScreenPatches::level(std::uint32_t id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? std::nullopt : it->second->level;
}

} // namespace displayapp
