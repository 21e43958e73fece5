#pragma once
// The display model's camera: the list of cameras and the choice among them, starting and
// stopping the chosen one, the newest frame (handed to the auto matcher only when it was
// captured after the request began) and preview images for aiming the camera.
//
// The simulated cameras render on demand, so the source pulls the newest sample from the open
// camera whenever a frame is asked for and, while preview images are wanted, at the camera's
// frame rate on its queue "camera.frames"; each new sample goes through captureOutput.

#include "DisplayCore/Match/AutoMatcher.h"
#include "DisplayCore/Match/CameraFrameSource.h"
#include "Platform/Camera/CaptureDevices.h"
#include "Runtime/Published.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace displayapp {

namespace cameraError {
inline constexpr std::string_view denied =
    "Camera access is off. Enable it in System Settings → Privacy & Security → Camera.";
inline constexpr std::string_view noDevice =
    "No camera found. For an iPhone: unlock it, keep it near the Mac, and turn on Continuity Camera.";
inline constexpr std::string_view noFrames = displaycore::kNoCameraFrame; // the engine's frame source says the same
} // namespace cameraError

class CameraSource final : public runtime::ObservableObject,
                           public displaycore::FrameSource,
                           public std::enable_shared_from_this<CameraSource> {
  public:
    using Frame = displaycore::Frame;
    using Error = displaycore::CameraError;

    // `activateApp` brings the application to the front before the access prompt (may be empty).
    static std::shared_ptr<CameraSource> create(std::shared_ptr<platform::camera::CaptureDevices> devices,
                                                std::function<void()> activateApp = {});
    ~CameraSource() override;

    // Main queue only.
    runtime::Published<std::vector<platform::camera::CameraDevice>> devices{this, {}};
    runtime::Published<std::optional<std::string>> selectedID{this, std::nullopt};
    runtime::Published<std::shared_ptr<const Frame>> preview{this, nullptr};
    runtime::Published<bool> running{this, false};

    // Re-lists the cameras (Continuity Cameras first, then by name) and repairs the choice.
    void refreshDevices();
    // Starts the chosen camera unless it runs; a start while another is under way waits for it.
    runtime::Task<std::expected<void, Error>> start(bool preview);
    // Stops the camera and forgets the last frame; `running` and `preview` clear at once.
    void stop();
    void setPreview(bool on);
    // A frame captured at or after the call, else noFrames after 60 polls of 50 ms;
    // CancelledError when the task is cancelled while it waits.
    runtime::Task<std::expected<Frame, Error>> frame() override;

    // One video sample from the camera (the camera's queue, or the pulling context).
    void captureOutput(const platform::camera::CameraFrame& sample);

    bool wantsPreview() const { return wantPreview_.load(); }
    std::int64_t frameCount() const { return frameCount_.load(); }
    bool hasLatestFrame() const;

  private:
    CameraSource(std::shared_ptr<platform::camera::CaptureDevices> devices, std::function<void()> activateApp);
    void pull();
    void updatePreviewPump();
    void finishStarting();

    std::shared_ptr<platform::camera::CaptureDevices> system_;
    std::function<void()> activateApp_;
    std::shared_ptr<runtime::Executor> queue_;

    mutable std::mutex lock_; // guards latest_ and session_
    std::optional<std::pair<Frame, std::uint64_t>> latest_;
    std::shared_ptr<platform::camera::Camera> session_;
    std::uint64_t lastPulled_ = 0;

    std::atomic<bool> wantPreview_{false};
    std::atomic<std::int64_t> frameCount_{0};

    // Main queue only.
    bool starting_ = false;
    std::uint64_t stops_ = 0;
    std::vector<std::function<void()>> startWaiters_;
    runtime::CancelHandle pump_;
};

} // namespace displayapp
