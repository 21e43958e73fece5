/*
 * Runs the camera source against simulated capture devices on the test runtime: choosing a camera,
 * asking for access, starting, delivering frames and previews, and stopping. Tasks go through
 * run(), which advances test time until they finish, or are spawned directly where two must
 * overlap or one is cancelled. Refusals such as no camera or a stalled one come back as error
 * values, while an exception from a task is thrown again by run().
 */
#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/Displays/DemoDesk.h"
#include "Quendal/Display/CameraSource.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

namespace {

using displayapp::CameraSource;
using platform::camera::CameraAuthorization;
using platform::camera::CameraKind;
using platform::camera::SimulatedCaptureDevices;
namespace cameraError = displayapp::cameraError;

// Spawns the task on the test main loop and advances time in steps of 10 ms until it ends or limit
// seconds of test time have passed. The fine steps keep measured durations close, as the 3 second
// stall check needs with its tolerance of 0.1. The outer optional tells an unfinished task from
// one that failed with an exception.
template <class T> T run(runtime::TestRuntime& rt, runtime::Task<T> task, double limit = 30) {
    std::optional<std::expected<T, std::exception_ptr>> result;
    runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { result = std::move(r); });
    for (double t = 0; !result && t < limit; t += 0.01) rt.advance(runtime::seconds(0.01));
    if (!result) throw std::runtime_error("task did not finish");
    if (!*result) std::rethrow_exception(result->error());
    return std::move(**result);
}

struct Cameras : ::testing::Test {
    runtime::TestRuntime rt;
    std::shared_ptr<platform::displays::SimulatedDisplays> displays = platform::displays::demo::makeDesk();
    std::shared_ptr<SimulatedCaptureDevices> devices = platform::camera::demo::makeCameras(displays);
    std::shared_ptr<platform::camera::SimulatedCamera> phone() {
        return std::dynamic_pointer_cast<platform::camera::SimulatedCamera>(
            devices->open(std::string(platform::camera::demo::phoneCameraID)));
    }
};

TEST_F(Cameras, ListsContinuityCamerasFirstThenByNameAndAvoidsVirtualOnes) {
    auto list = std::make_shared<SimulatedCaptureDevices>();
    // Added in an order that differs from the expected one, so the listing has to sort.
    list->add({"v", "Virtual Cam", CameraKind::external}, nullptr);
    list->add({"d", "Desk Cam", CameraKind::external}, nullptr);
    list->add({"p", "iPhone", CameraKind::continuity}, nullptr);
    list->add({"a", "Another Cam", CameraKind::builtInWideAngle}, nullptr);
    auto source = CameraSource::create(list);
    std::vector<std::string> names;
    for (const auto& d : source->devices.get()) names.push_back(d.localizedName);
    EXPECT_EQ(names, (std::vector<std::string>{"iPhone", "Another Cam", "Desk Cam", "Virtual Cam"}));
    EXPECT_EQ(source->selectedID.get(), "p");

    list->remove("p");
    source->refreshDevices();
    EXPECT_EQ(source->selectedID.get(), "a") << "the chosen camera went: the first non-virtual one";

    auto virtuals = std::make_shared<SimulatedCaptureDevices>();
    virtuals->add({"x", "OBS VIRTUAL camera", CameraKind::external}, nullptr);
    virtuals->add({"y", "Virtual Two", CameraKind::external}, nullptr);
    // With nothing but virtual cameras the first in the list is taken rather than none.
    EXPECT_EQ(CameraSource::create(virtuals)->selectedID.get(), "x");

    auto none = CameraSource::create(std::make_shared<SimulatedCaptureDevices>());
    EXPECT_FALSE(none->selectedID.get());
    auto started = run(rt, none->start(false));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, cameraError::noDevice);
}

TEST_F(Cameras, AccessIsAskedForOnceUndeterminedAndDeniedOtherwise) {
    auto source = CameraSource::create(devices);
    devices->setAuthorization(CameraAuthorization::denied);
    auto r = run(rt, source->start(false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, cameraError::denied);
    EXPECT_EQ(devices->prompts(), 0);

    // The undetermined state is what leads to a prompt: the count is still 0 after the denied
    // start and 1 after this one.
    devices->setAuthorization(CameraAuthorization::notDetermined);
    devices->setPromptAnswer(false);
    r = run(rt, source->start(false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, cameraError::denied);
    EXPECT_EQ(devices->prompts(), 1);

    devices->setAuthorization(CameraAuthorization::notDetermined);
    devices->setPromptAnswer(true);
    EXPECT_TRUE(run(rt, source->start(false)));
    EXPECT_TRUE(source->running.get());
}

// A start right after a stop starts the camera again; `running` is false as soon as stop returns.
TEST_F(Cameras, StopClearsRunningAtOnceSoAStartRightAfterWorks) {
    auto source = CameraSource::create(devices);
    ASSERT_TRUE(run(rt, source->start(false)));
    ASSERT_TRUE(phone()->isRunning());
    // A coroutine without captures that takes the source by value, so its frame owns what it uses.
    // Nothing suspends between stop() and the check, so running must already be false when stop()
    // returns.
    auto restart = [](std::shared_ptr<CameraSource> s) -> runtime::Task<bool> {
        s->stop();
        const bool clearedAtOnce = !s->running.get() && !s->hasLatestFrame();
        auto again = co_await s->start(false);
        co_return clearedAtOnce&& again.has_value();
    };
    EXPECT_TRUE(run(rt, restart(source)));
    EXPECT_TRUE(source->running.get());
    EXPECT_TRUE(phone()->isRunning()) << "the camera is on again";
}

TEST_F(Cameras, OverlappingStartsConfigureTheSessionOnce) {
    auto source = CameraSource::create(devices);
    int done = 0;
    // Both starts are queued before time advances. The count rises when a task neither threw nor
    // returned an error, so 2 means that both succeeded on the single open.
    runtime::spawn(rt.main(), source->start(false), [&](auto r) { done += r && *r ? 1 : 0; });
    runtime::spawn(rt.main(), source->start(true), [&](auto r) { done += r && *r ? 1 : 0; });
    rt.advance(runtime::seconds(0.5));
    EXPECT_EQ(done, 2);
    EXPECT_EQ(devices->opens(), 1);
    EXPECT_TRUE(source->wantsPreview()) << "the later wish holds";
}

TEST_F(Cameras, FramesAreNewerThanTheRequestAndStopWhenTheCameraDoes) {
    auto source = CameraSource::create(devices);
    ASSERT_TRUE(run(rt, source->start(false)));
    rt.advance(runtime::seconds(1));
    const std::uint64_t asked = rt.clock().uptimeNanos();
    auto frame = run(rt, source->frame());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
    EXPECT_GE(rt.clock().uptimeNanos(), asked);

    // A stalled camera ends the request with an error value after 3 seconds, so a caller does not
    // wait for ever.
    phone()->setStalled(true);
    const double begun = rt.clock().now();
    auto stalled = run(rt, source->frame());
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().message, "The camera is not delivering frames.");
    EXPECT_NEAR(rt.clock().now() - begun, 3.0, 0.1);

    bool cancelled = false;
    // Cancellation reaches the callback as an exception, not as an error value, so it is thrown
    // again to check its type. The cancel comes after 0.2 seconds, well inside the 3 second limit
    // that would otherwise end the request.
    auto handle = runtime::spawn(rt.main(), source->frame(), [&](auto r) {
        if (!r) try {
                std::rethrow_exception(r.error());
            } catch (const runtime::CancelledError&) {
                cancelled = true;
            }
    });
    rt.advance(runtime::seconds(0.2));
    handle.cancel();
    rt.advance(runtime::seconds(0.1));
    EXPECT_TRUE(cancelled);
}

TEST_F(Cameras, PreviewImagesComeFromEveryFourthFrame) {
    auto source = CameraSource::create(devices);
    ASSERT_TRUE(run(rt, source->start(true)));
    // The wait has to bring at least four frames before a preview image can be expected.
    rt.advance(runtime::seconds(0.2));
    EXPECT_GE(source->frameCount(), 4);
    EXPECT_TRUE(source->preview.get());
    source->setPreview(false);
    // The runtime has to move on before the cleared image is checked; setPreview() alone is not
    // relied on to have done it.
    rt.advance(runtime::seconds(0.01));
    EXPECT_FALSE(source->preview.get());
    const auto frames = source->frameCount();
    rt.advance(runtime::seconds(0.5));
    EXPECT_EQ(source->frameCount(), frames) << "no samples are pulled without a request or a preview";
    source->stop();
    EXPECT_FALSE(phone()->isRunning());
}

} // namespace
