#include "DisplayCore/Match/CameraFrameSource.h"

#include "DisplayCore/Timing.h"
#include "Runtime/Runtime.h"

namespace displaycore {

CameraFrameSource::CameraFrameSource(std::shared_ptr<platform::camera::Camera> camera) : camera_(std::move(camera)) {}

runtime::Task<std::expected<Frame, CameraError>> CameraFrameSource::frame() {
    if (!camera_) co_return std::unexpected(CameraError{std::string(kNoCameraFrame)});
    // A camera this request had to start is stopped again when the request ends, however it
    // ends: nothing else is using it.
    struct StopWhenDone {
        std::shared_ptr<platform::camera::Camera> camera;
        ~StopWhenDone() {
            if (camera) camera->stop();
        }
    } stopper{camera_->isRunning() ? nullptr : camera_};
    if (stopper.camera) camera_->start();
    const std::uint64_t start = runtime::clock().uptimeNanos();
    for (int check = 0; check < timing::framePollChecks; ++check) {
        if (check > 0) co_await runtime::sleepFor(runtime::seconds(timing::framePollSeconds));
        auto f = camera_->latestFrame();
        if (f && f->capturedAtNanos >= start) co_return Frame(f->width, f->height, f->bytesPerRow, std::move(f->bgra));
    }
    co_return std::unexpected(CameraError{std::string(kNoCameraFrame)});
}

} // namespace displaycore
