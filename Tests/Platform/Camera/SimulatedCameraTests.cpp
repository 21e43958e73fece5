/*
 * Checks the simulated camera's timing, picture and noise, and how camera access follows the
 * privacy database. Timing runs on a test clock that moves only when advanced. For the picture,
 * overlays and monitor settings are changed on the desk's displays, a frame is rendered from them,
 * and single pixels are compared.
 */
#include "Platform/Camera/SimulatedCamera.h"

#include "Platform/Displays/DemoDesk.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Points at four bytes in the order blue, green, red, alpha. Rows are bytesPerRow apart, so (300,
// 450) is at 5120 * 450 + 4 * 300 = 2305200. The pointer refers to the frame's own buffer and must
// not be used after that frame is replaced.
const uint8_t* pixel(const camera::CameraFrame& f, int64_t x, int64_t y) {
    return f.bgra.data() + f.bytesPerRow * y + 4 * x;
}

TEST(SimulatedCamera, FramesComeAtTheFrameRateOnceStarted) {
    runtime::TestRuntime rt;
    auto displays = displays::demo::makeDesk();
    auto cam = camera::demo::makeCamera(displays);
    EXPECT_FALSE(cam->latestFrame()) << "stopped";
    cam->start();
    EXPECT_FALSE(cam->latestFrame()) << "the first frame is still being exposed";
    rt.advance(runtime::milliseconds(40));
    auto first = cam->latestFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1280);
    EXPECT_EQ(first->height, 720);
    EXPECT_EQ(first->bytesPerRow, 5120);
    EXPECT_EQ(first->bgra.size(), 1280u * 720 * 4);
    // The cast drops the fraction, giving 33333333 ns, so the later frame time is twice this
    // rounded value.
    const uint64_t period = static_cast<uint64_t>(1e9 / 30);
    EXPECT_EQ(first->capturedAtNanos, period);
    // The clock now stands at 90 ms: the second frame was due at about 66.7 ms, and the third is
    // not due until 100 ms.
    rt.advance(runtime::milliseconds(50));
    EXPECT_EQ(cam->latestFrame()->capturedAtNanos, 2 * period);
    cam->setStalled(true);
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(cam->latestFrame()->capturedAtNanos, 2 * period) << "a stalled camera repeats its last frame";
}

TEST(SimulatedCamera, ScreensShowTheirOverlaysThroughTheirSettings) {
    runtime::TestRuntime rt;
    auto displays = displays::demo::makeDesk();
    auto cam = camera::demo::makeCamera(displays);
    camera::CameraScene scene = cam->scene();
    // Without noise, pixels can be compared for exact equality below.
    scene.noise = 0;
    cam->setScene(scene);
    displays->setOverlay(displays::demo::builtInID, displays::EncodedRGB::gray(0.5));
    displays->setOverlay(displays::demo::externalID, displays::EncodedRGB::gray(0.0));
    auto f = cam->render(0);
    // Copied as a value because f is replaced by later renders while this reference level is still
    // needed.
    const uint8_t deskGreen = pixel(f, 20, 20)[1];
    const uint8_t* mac = pixel(f, 300, 450);
    const uint8_t* ext = pixel(f, 900, 300);
    EXPECT_LT(deskGreen, 20) << "a dim desk";
    EXPECT_GT(mac[1], 100);
    EXPECT_LT(mac[1], 200);
    EXPECT_EQ(mac[0], mac[2]) << "the built-in panel is neutral";
    EXPECT_EQ(ext[1], deskGreen) << "a black screen looks like the desk";
    EXPECT_EQ(pixel(f, 136, 450)[1], 0) << "bezel";

    displays->setOverlay(displays::demo::externalID, displays::EncodedRGB::gray(1.0));
    f = cam->render(0);
    EXPECT_EQ(pixel(f, 900, 300)[0], 255) << "white at brightness 70 overexposes";
    // The overlay stays white, so the drop below 255 comes from the monitor's own setting.
    displays->monitor(displays::demo::externalID)->osdSet(0x10, 0);
    f = cam->render(0);
    EXPECT_LT(pixel(f, 900, 300)[1], 255) << "and dims with the monitor's brightness";
    displays->systemWillSleep();
    f = cam->render(0);
    EXPECT_EQ(pixel(f, 900, 300)[1], deskGreen) << "asleep: dark";
}

TEST(SimulatedCamera, NoiseIsSmallAndRepeatable) {
    runtime::TestRuntime rt;
    auto displays = displays::demo::makeDesk();
    auto cam = camera::demo::makeCamera(displays);
    displays->setOverlay(displays::demo::builtInID, displays::EncodedRGB::gray(0.5));
    const auto a = cam->render(7);
    const auto b = cam->render(7);
    EXPECT_EQ(a.bgra, b.bgra);
    const auto c = cam->render(8);
    EXPECT_NE(a.bgra, c.bgra);
    // Noise may move a pixel only slightly, so the same spot in two differently numbered frames
    // differs by 2 levels at most.
    for (int x = 200; x < 210; ++x) EXPECT_LE(std::abs(int(pixel(a, x, 450)[1]) - int(pixel(c, x, 450)[1])), 2);
}

} // namespace

// With a privacy database the camera's authorization and its prompt are the database's grant.
TEST(CameraGrant, AuthorizationFromThePrivacyDatabase) {
    using namespace platform::camera;
    namespace pm = platform::permissions;
    SimulatedCaptureDevices devices;
    auto db = pm::SimulatedPermissions::make();
    devices.usePrivacyDatabase(db);
    EXPECT_EQ(devices.authorization(), CameraAuthorization::notDetermined);
    db->set(pm::Grant::camera, pm::GrantState::restricted);
    EXPECT_EQ(devices.authorization(), CameraAuthorization::restricted);
    db->set(pm::Grant::camera, pm::GrantState::notDetermined);
    // The prompt's answer is set beforehand, since requestAccess calls back before it returns.
    db->setPromptAnswer(pm::Grant::camera, pm::GrantState::granted);
    bool answered = false;
    devices.requestAccess([&](bool granted) { answered = granted; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(devices.authorization(), CameraAuthorization::authorized);
    // Access is already decided, so this second request adds no prompt and the count stays at 1.
    devices.requestAccess([](bool) {});
    EXPECT_EQ(devices.prompts(), 1);
    // The link works both ways: a change made on the devices lands in the database.
    devices.setAuthorization(CameraAuthorization::denied);
    EXPECT_EQ(db->state(pm::Grant::camera), pm::GrantState::denied);
}
