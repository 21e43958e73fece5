#pragma once
// Frames for the matcher from a camera: starts it when needed (and stops it again when the
// request that started it ends) and checks every 50 ms for a frame captured since the call
// began, giving up after 60 checks.

#include "DisplayCore/Match/AutoMatcher.h"
#include "Platform/Camera/Camera.h"

#include <memory>

namespace displaycore {

class CameraFrameSource final : public FrameSource {
  public:
    explicit CameraFrameSource(std::shared_ptr<platform::camera::Camera> camera);
    runtime::Task<std::expected<Frame, CameraError>> frame() override;

  private:
    std::shared_ptr<platform::camera::Camera> camera_;
};

// The camera error users read when no fresh frame arrives in time.
inline constexpr std::string_view kNoCameraFrame = "The camera is not delivering frames.";

} // namespace displaycore
