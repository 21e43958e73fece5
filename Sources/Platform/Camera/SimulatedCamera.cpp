/*
 * Draws what a camera facing a desk of screens would see, using the light each simulated display
 * emits at that moment. Time since start is cut into frame periods; asking for the latest frame
 * finds the current period's tick, and renders only if the cached frame has another stamp. The
 * lock guards the scene, the cache and the run state, but is not held while a picture is drawn.
 * Starting, stopping or changing the scene empties the cache.
 */
#include "Platform/Camera/SimulatedCamera.h"

#include "Platform/Displays/DemoDesk.h"
#include "Runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::camera {

namespace {

std::uint8_t encode(double linear) {
    // The cast does not clamp, so the byte is right only while linearToSRGB stays within 0 to 1.
    return static_cast<std::uint8_t>(std::lround(displays::linearToSRGB(linear) * 255.0));
}

// A small deterministic hash for noise: the same pixel of the same frame always gets the same value.
std::uint32_t mix(std::uint64_t x) {
    // Shifts carry high bits down and the multiplications carry low bits up, wrapping modulo 2 to
    // the 64th. An input of 0 stays 0.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

} // namespace

SimulatedCamera::SimulatedCamera(std::shared_ptr<displays::SimulatedDisplays> displays, CameraScene scene)
    : displays_(std::move(displays)), scene_(std::move(scene)) {}

void SimulatedCamera::start() {
    std::lock_guard guard(lock_);
    // A second start changes nothing, so the frame times keep counting from the first one.
    if (running_) return;
    running_ = true;
    startedAt_ = runtime::clock().uptimeNanos();
    cached_.reset();
}

void SimulatedCamera::stop() {
    std::lock_guard guard(lock_);
    running_ = false;
    cached_.reset();
}

bool SimulatedCamera::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

void SimulatedCamera::setScene(CameraScene scene) {
    std::lock_guard guard(lock_);
    scene_ = std::move(scene);
    // Without this, the old picture would be served until the next tick.
    cached_.reset();
}

CameraScene SimulatedCamera::scene() const {
    std::lock_guard guard(lock_);
    return scene_;
}

void SimulatedCamera::setStalled(bool stalled) {
    std::lock_guard guard(lock_);
    stalled_ = stalled;
    // Freezes the frame cached at this moment; if there is none, latestFrame gives nothing for as
    // long as the stall lasts.
    stalledFrame_ = stalled ? cached_ : std::nullopt;
}

std::optional<CameraFrame> SimulatedCamera::latestFrame() {
    std::uint64_t tick = 0;
    {
        std::lock_guard guard(lock_);
        if (!running_) return std::nullopt;
        if (stalled_) return stalledFrame_;
        // A rate of zero, below zero or NaN falls back to 30, which keeps the division below
        // valid.
        const double fps = scene_.framesPerSecond > 0 ? scene_.framesPerSecond : 30;
        const auto period = static_cast<std::uint64_t>(1e9 / fps);
        const std::uint64_t now = runtime::clock().uptimeNanos();
        if (now < startedAt_ + period) return std::nullopt; // the first frame is still being exposed
        // Integer division rounds down to the start of the period. At 30 frames a second the
        // period is 33333333 ns, so a call 100000000 ns after start gets the stamp 99999999, the
        // third tick.
        tick = startedAt_ + (now - startedAt_) / period * period;
        if (cached_ && cached_->capturedAtNanos == tick) return cached_;
    }
    // render takes lock_ itself, so the block above has to release it first.
    CameraFrame frame = render(tick);
    std::lock_guard guard(lock_);
    cached_ = frame;
    return frame;
}

CameraFrame SimulatedCamera::render(std::uint64_t atNanos) const {
    CameraScene scene;
    {
        std::lock_guard guard(lock_);
        // Drawing works on a copy, so a setScene from another thread cannot change the scene
        // halfway through a frame.
        scene = scene_;
    }
    CameraFrame f;
    f.capturedAtNanos = atNanos;
    // A negative size becomes 0, which gives an empty frame in which each fill returns early.
    f.width = std::max<std::int64_t>(0, scene.width);
    f.height = std::max<std::int64_t>(0, scene.height);
    f.bytesPerRow = f.width * 4;
    f.bgra.assign(static_cast<std::size_t>(f.bytesPerRow * f.height), 0);

    // Fills a rectangle with the light that reaches the sensor there: one row, then copies.
    auto fill = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, displays::LinearRGB sensor) {
        x0 = std::clamp<std::int64_t>(x0, 0, f.width);
        x1 = std::clamp<std::int64_t>(x1, 0, f.width);
        y0 = std::clamp<std::int64_t>(y0, 0, f.height);
        y1 = std::clamp<std::int64_t>(y1, 0, f.height);
        // Skips rectangles that are out of view or inverted; a negative width would turn into a
        // huge byte count in the row copies.
        if (x0 >= x1 || y0 >= y1) return;
        const std::uint8_t px[4] = {encode(sensor.b), encode(sensor.g), encode(sensor.r), 255};
        std::uint8_t* first = f.bgra.data() + y0 * f.bytesPerRow + 4 * x0;
        for (std::int64_t x = 0; x < x1 - x0; ++x) std::memcpy(first + 4 * x, px, 4);
        for (std::int64_t y = y0 + 1; y < y1; ++y)
            std::memcpy(f.bgra.data() + y * f.bytesPerRow + 4 * x0, first, static_cast<std::size_t>(4 * (x1 - x0)));
    };
    fill(0, 0, f.width, f.height, {scene.ambient, scene.ambient, scene.ambient});
    for (const auto& s : scene.screens) {
        auto light = displays_ ? displays_->emittedLight(s.displayID) : std::nullopt;
        // The bezel is drawn as a larger dark rectangle, and the lit area then goes on top. A
        // screen from 140 to 540 with a bezel of 8 darkens 132 to 548. If the display reports no
        // light, the whole rectangle stays dark.
        fill(s.x0 - scene.bezel, s.y0 - scene.bezel, s.x1 + scene.bezel, s.y1 + scene.bezel, {});
        // With exposure 3 and ambient 0.004, an emitted 0.25 becomes 0.754, while 0.5 becomes
        // 1.504, past full scale.
        if (light)
            fill(s.x0, s.y0, s.x1, s.y1,
                 {scene.exposure * light->r + scene.ambient, scene.exposure * light->g + scene.ambient,
                  scene.exposure * light->b + scene.ambient});
    }
    if (scene.noise > 0) {
        // Sensor noise on the screens, from a generator seeded by the capture time: the same
        // frame always gets the same noise.
        const int amplitude = std::max(1, static_cast<int>(std::lround(scene.noise)));
        // The number of possible offsets: amplitude 1 gives 3, which are -1, 0 and 1.
        const int span = 2 * amplitude + 1;
        // Setting the lowest bit keeps the state from being zero, a value the shift and xor steps
        // below could never leave.
        std::uint32_t state = mix(atNanos) | 1u;
        for (const auto& s : scene.screens) {
            const std::int64_t x0 = std::clamp<std::int64_t>(s.x0, 0, f.width),
                               x1 = std::clamp<std::int64_t>(s.x1, 0, f.width);
            const std::int64_t y0 = std::clamp<std::int64_t>(s.y0, 0, f.height),
                               y1 = std::clamp<std::int64_t>(s.y1, 0, f.height);
            for (std::int64_t y = y0; y < y1; ++y) {
                std::uint8_t* p = f.bgra.data() + y * f.bytesPerRow + 4 * x0;
                for (std::int64_t x = x0; x < x1; ++x, p += 4) {
                    // One step per pixel; its three low bytes then serve blue, green and red, and
                    // alpha stays 255.
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    for (int c = 0; c < 3; ++c) {
                        // A byte of 200 with span 3 leaves 2, and taking off amplitude 1 gives an
                        // offset of +1. The sum is clamped because a cast alone would wrap 256
                        // round to 0.
                        const int v = p[c] + static_cast<int>((state >> (8 * c)) & 0xFF) % span - amplitude;
                        p[c] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
                    }
                }
            }
        }
    }
    return f;
}

namespace demo {

CameraScene deskScene() {
    CameraScene scene;
    // Both rectangles fit the default 1280 by 720 frame, and with bezels of 8 the left one ends at
    // 548 before the right one begins at 592.
    scene.screens = {{displays::demo::builtInID, 140, 330, 540, 590},
                     {displays::demo::externalID, 600, 110, 1200, 450}};
    return scene;
}

std::shared_ptr<SimulatedCamera> makeCamera(std::shared_ptr<displays::SimulatedDisplays> displays) {
    return std::make_shared<SimulatedCamera>(std::move(displays), deskScene());
}

std::shared_ptr<SimulatedCaptureDevices> makeCameras(std::shared_ptr<displays::SimulatedDisplays> displays) {
    auto devices = std::make_shared<SimulatedCaptureDevices>();
    // The camera is handed over stopped and gives no frames until someone opens it and calls
    // start.
    devices->add({std::string(phoneCameraID), "iPhone Camera", CameraKind::continuity},
                 makeCamera(std::move(displays)));
    return devices;
}

} // namespace demo

} // namespace platform::camera
