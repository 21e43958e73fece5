#pragma once
// A camera that delivers 8-bit BGRA frames. latestFrame gives the newest frame captured since
// the camera started, stamped with the runtime clock's uptime at its capture.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::camera {

struct CameraFrame {
    std::uint64_t capturedAtNanos = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerRow = 0;
    std::vector<std::uint8_t> bgra; // blue, green, red, alpha per pixel
};

class Camera {
  public:
    virtual ~Camera() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The newest frame, or nothing while the camera is stopped or has not delivered one yet.
    virtual std::optional<CameraFrame> latestFrame() = 0;
};

} // namespace platform::camera
