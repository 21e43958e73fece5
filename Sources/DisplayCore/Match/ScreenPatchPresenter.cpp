/*
 * Shows the matcher's grey patches as one overlay per display through the display service; finish
 * clears both overlays and counts its calls, even when nothing was shown.
 */
#include "DisplayCore/Match/ScreenPatchPresenter.h"

#include <algorithm>

namespace displaycore {

using platform::displays::EncodedRGB;

ScreenPatchPresenter::ScreenPatchPresenter(std::shared_ptr<platform::displays::DisplayService> service,
                                           std::uint32_t externalDisplayID, std::uint32_t builtInDisplayID)
    : service_(std::move(service)), external_(externalDisplayID), builtIn_(builtInDisplayID) {}

runtime::Task<void> ScreenPatchPresenter::show(std::optional<double> samsung, std::optional<double> mac) {
    // An absent level becomes a black overlay, not a missing one, so the other screen stays
    // covered while one is lit. Levels outside 0 to 1 are clamped.
    auto level = [](std::optional<double> v) { return EncodedRGB::gray(std::clamp(v.value_or(0.0), 0.0, 1.0)); };
    service_->setOverlay(external_, level(samsung));
    service_->setOverlay(builtIn_, level(mac));
    co_return;
}

runtime::Task<void> ScreenPatchPresenter::finish() {
    ++finishes_;
    service_->setOverlay(external_, std::nullopt);
    service_->setOverlay(builtIn_, std::nullopt);
    co_return;
}

} // namespace displaycore
