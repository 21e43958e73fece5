#pragma once
// A camera (a phone on a stand) looking at the desk: every screen of the scene appears as a
// rectangle with a dark bezel on a dim desk, lit with the light the simulated display world says
// that screen emits now (its desktop or overlay, through its brightness and gains). Exposure
// scales that light before the sRGB encoding, so too much of it clips. Frames come at the
// scene's frame rate on the runtime clock and are rendered when asked for.

#include "Platform/Camera/Camera.h"
#include "Platform/Camera/CaptureDevices.h"
#include "Platform/Displays/SimulatedDisplays.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace platform::camera {

struct ScreenPlacement {
    std::uint32_t displayID = 0;
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // pixel rectangle of the lit area, end exclusive
};

struct CameraScene {
    std::int64_t width = 1280;
    std::int64_t height = 720;
    std::vector<ScreenPlacement> screens;
    double exposure = 3.0;  // scale from emitted light to sensor light
    double ambient = 0.004; // linear light of the desk around the screens
    double noise = 1.0;     // deterministic noise, in encoded levels (0 to 255), either way
    double framesPerSecond = 30;
    std::int64_t bezel = 8; // black border around every screen
};

class SimulatedCamera final : public Camera {
  public:
    SimulatedCamera(std::shared_ptr<displays::SimulatedDisplays> displays, CameraScene scene);

    void start() override;
    void stop() override;
    bool isRunning() const override;
    std::optional<CameraFrame> latestFrame() override;

    void setScene(CameraScene scene);
    CameraScene scene() const;
    // A camera that stops delivering (a phone that fell asleep): latestFrame gives nothing new.
    void setStalled(bool stalled);
    // What the camera would capture now.
    CameraFrame render(std::uint64_t atNanos) const;

  private:
    std::shared_ptr<displays::SimulatedDisplays> displays_;
    mutable std::mutex lock_;
    CameraScene scene_;
    bool running_ = false;
    bool stalled_ = false;
    std::uint64_t startedAt_ = 0;
    std::optional<CameraFrame> stalledFrame_;
    std::optional<CameraFrame> cached_;
};

namespace demo {
// The demo desk seen from the phone: the MacBook's panel on the left, the external monitor on
// the right, both fully in view.
CameraScene deskScene();
std::shared_ptr<SimulatedCamera> makeCamera(std::shared_ptr<displays::SimulatedDisplays> displays);
inline constexpr std::string_view phoneCameraID = "PHONE-CONTINUITY-0001";
// The desk's cameras: the phone (a Continuity Camera) that sees both screens; access granted.
std::shared_ptr<SimulatedCaptureDevices> makeCameras(std::shared_ptr<displays::SimulatedDisplays> displays);
} // namespace demo

} // namespace platform::camera
