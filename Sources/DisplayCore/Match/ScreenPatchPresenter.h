/*
 * Holds a shared display service and two display ids fixed at construction, and implements the two
 * asynchronous steps of PatchPresenter on top of them.
 */
#pragma once
// Patches as full-screen overlays on the external monitor and the built-in screen.

#include "DisplayCore/Match/AutoMatcher.h"
#include "Platform/Displays/DisplayService.h"

#include <memory>

namespace displaycore {

class ScreenPatchPresenter final : public PatchPresenter {
  public:
    ScreenPatchPresenter(std::shared_ptr<platform::displays::DisplayService> service, std::uint32_t externalDisplayID,
                         std::uint32_t builtInDisplayID);
    runtime::Task<void> show(std::optional<double> samsung, std::optional<double> mac) override;
    runtime::Task<void> finish() override;

    int finishCount() const { return finishes_; }

  private:
    // Shared ownership: the service given at construction lives at least as long as this
    // presenter.
    std::shared_ptr<platform::displays::DisplayService> service_;
    std::uint32_t external_;
    std::uint32_t builtIn_;
    int finishes_ = 0;
};

} // namespace displaycore
