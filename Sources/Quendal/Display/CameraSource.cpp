/*
 * Opens the chosen camera and turns its samples into frames, for callers awaiting a fresh one and
 * for preview images. A start settles access, re-lists the cameras, opens the choice and starts it
 * on "camera.frames"; the published values and start bookkeeping belong to the main queue. Samples
 * enter through pull, called by the preview pump and by frame(), and go on to captureOutput, which
 * stores the newest under lock_ and posts preview images to the main queue. The count in stops_
 * lets a stop overrule a start still under way.
 */
#include "Quendal/Display/CameraSource.h"

#include "DisplayCore/Timing.h"

#include <algorithm>
#include <cctype>

namespace displayapp {

namespace {

using platform::camera::CameraAuthorization;
using platform::camera::CameraDevice;
using platform::camera::CameraKind;

// Pump period, not the preview rate: captureOutput turns one stored sample in four into an image,
// so 30 new samples a second give about 7.5 previews.
constexpr double kPreviewPumpSeconds = 1.0 / 30.0;

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

CameraSource::Error error(std::string_view text) { return CameraSource::Error{std::string(text)}; }

} // namespace

// The list is filled only after construction, so a new source already has its devices and choice.
// The shared_ptr must exist before start or setPreview runs, since both take a pointer to the
// source from itself.
std::shared_ptr<CameraSource> CameraSource::create(std::shared_ptr<platform::camera::CaptureDevices> devices,
                                                   std::function<void()> activateApp) {
    std::shared_ptr<CameraSource> source(new CameraSource(std::move(devices), std::move(activateApp)));
    source->refreshDevices();
    return source;
}

CameraSource::CameraSource(std::shared_ptr<platform::camera::CaptureDevices> devices, std::function<void()> activateApp)
    : system_(std::move(devices)), activateApp_(std::move(activateApp)),
      queue_(runtime::makeSerialQueue("camera.frames")) {}

CameraSource::~CameraSource() { pump_.cancel(); }

void CameraSource::refreshDevices() {
    std::vector<CameraDevice> list = system_ ? system_->devices() : std::vector<CameraDevice>{};
    // Names compare by character code, so capitals sort before small letters. The stable sort
    // keeps the system's order for equal names.
    std::stable_sort(list.begin(), list.end(), [](const CameraDevice& a, const CameraDevice& b) {
        const bool ac = a.kind == CameraKind::continuity, bc = b.kind == CameraKind::continuity;
        if (ac != bc) return ac;
        return a.localizedName < b.localizedName;
    });
    devices.set(list);
    // A choice that is still listed survives the re-listing; only a missing or empty one is
    // replaced.
    const auto& chosen = selectedID.get();
    if (chosen && std::any_of(list.begin(), list.end(), [&](const CameraDevice& d) { return d.uniqueID == *chosen; }))
        return;
    // Takes the first camera without "virtual" in its name, in any letter case: from "A Virtual
    // Cam" and "Desk Cam" it picks "Desk Cam". If all are virtual the first one wins, and an empty
    // list clears the choice.
    std::optional<std::string> next;
    for (const auto& d : list)
        if (lowered(d.localizedName).find("virtual") == std::string::npos) {
            next = d.uniqueID;
            break;
        }
    if (!next && !list.empty()) next = list.front().uniqueID;
    selectedID.set(next);
}

// Every way out of start after starting_ is set must come through here, or later starts wait
// forever. The flag is cleared and the list emptied before the waiters run, so a resumed start can
// take its turn or queue itself again.
void CameraSource::finishStarting() {
    starting_ = false;
    auto waiters = std::exchange(startWaiters_, {});
    for (auto& w : waiters) w();
}

runtime::Task<std::expected<void, CameraSource::Error>> CameraSource::start(bool wantPreview) {
    auto self = shared_from_this();
    // Stored before any waiting, so the newest caller's wish also applies to a start already under
    // way.
    wantPreview_.store(wantPreview);
    // One start at a time: a second one waits until the first has finished, then looks again.
    while (starting_) {
        std::function<void(std::function<void()>)> wait = [self](std::function<void()> resume) {
            self->startWaiters_.push_back(std::move(resume));
        };
        auto awaiter = runtime::awaitCallback<void>(std::move(wait));
        co_await awaiter;
    }
    if (running.get()) {
        updatePreviewPump();
        co_return std::expected<void, Error>{};
    }
    starting_ = true;
    // Remembered so that a stop during the access prompt or the configuration shows up as a
    // changed count.
    const std::uint64_t stopsAtStart = stops_;

    // Without a device system the answer is denied, so the code below can use system_ without a
    // null check.
    const CameraAuthorization auth = system_ ? system_->authorization() : CameraAuthorization::denied;
    if (auth == CameraAuthorization::notDetermined) {
        if (activateApp_) activateApp_();
        auto sys = system_;
        std::function<void(std::function<void(bool)>)> ask = [sys](std::function<void(bool)> resume) {
            sys->requestAccess(std::move(resume));
        };
        auto awaiter = runtime::awaitCallback<bool>(std::move(ask));
        const bool granted = co_await awaiter;
        if (!granted) {
            finishStarting();
            co_return std::unexpected(error(cameraError::denied));
        }
    } else if (auth != CameraAuthorization::authorized) {
        finishStarting();
        co_return std::unexpected(error(cameraError::denied));
    }

    refreshDevices();
    const auto chosen = selectedID.get();
    const auto& list = devices.get();
    // With no cameras listed the choice is empty, so open is skipped and the start ends in
    // noDevice.
    const bool present =
        chosen && std::any_of(list.begin(), list.end(), [&](const CameraDevice& d) { return d.uniqueID == *chosen; });
    std::shared_ptr<platform::camera::Camera> camera = present ? system_->open(*chosen) : nullptr;
    if (!camera) {
        finishStarting();
        co_return std::unexpected(error(cameraError::noDevice));
    }

    // Configuring and starting the session blocks, so it runs on the camera's queue.
    std::function<void(std::function<void()>)> configure = [self, camera](std::function<void()> resume) {
        self->queue_->post([self, camera, resume = std::move(resume)] {
            {
                std::lock_guard guard(self->lock_);
                // A different earlier camera is stopped before it is replaced. Setting lastPulled_
                // to 0 lets the new camera's first sample through whatever its time.
                if (self->session_ && self->session_ != camera) self->session_->stop();
                self->session_ = camera;
                self->lastPulled_ = 0;
            }
            camera->start();
            resume();
        });
    };
    auto configured = runtime::awaitCallback<void>(std::move(configure));
    co_await configured;

    // That stop may have run before session_ held this camera, so it is stopped here directly. The
    // result is still a success; callers must read `running` to learn whether the camera is on.
    if (stops_ != stopsAtStart) {
        // Stopped while starting: the stop wins.
        camera->stop();
        finishStarting();
        co_return std::expected<void, Error>{};
    }
    // Set before the waiters are released, so a waiting start finds the camera running and does
    // not open it again.
    running.set(true);
    finishStarting();
    updatePreviewPump();
    co_return std::expected<void, Error>{};
}

void CameraSource::stop() {
    ++stops_;
    pump_.cancel();
    pump_ = {};
    std::shared_ptr<platform::camera::Camera> session;
    {
        // The lock is held only to copy the session and drop the frame; stopping the camera
        // happens outside it, so pull and captureOutput are not held up.
        std::lock_guard guard(lock_);
        session = session_;
        latest_.reset();
    }
    if (session) session->stop();
    running.set(false);
    preview.set(nullptr);
}

void CameraSource::setPreview(bool on) {
    wantPreview_.store(on);
    if (!on) {
        std::weak_ptr<CameraSource> weak = weak_from_this();
        // The wish is checked again on the main queue, so switching preview off and quickly on
        // again does not clear the image.
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock(); self && !self->wantPreview_.load()) self->preview.set(nullptr);
        });
    }
    updatePreviewPump();
}

void CameraSource::updatePreviewPump() {
    const bool want = running.get() && wantPreview_.load();
    if (!want) {
        pump_.cancel();
        pump_ = {};
        return;
    }
    // A pump that already exists is kept, so repeated calls never stack a second one.
    if (pump_) return;
    std::weak_ptr<CameraSource> weak = weak_from_this();
    pump_ = runtime::repeatEvery(*queue_, runtime::seconds(kPreviewPumpSeconds), [weak] {
        if (auto self = weak.lock()) self->pull();
    });
}

void CameraSource::pull() {
    std::shared_ptr<platform::camera::Camera> session;
    {
        std::lock_guard guard(lock_);
        session = session_;
    }
    if (!session || !session->isRunning()) return;
    auto sample = session->latestFrame();
    if (!sample) return;
    {
        std::lock_guard guard(lock_);
        // The lock was released while the sample was fetched, so the session may have changed.
        // Pump and frame() can also fetch the same sample: after 500 is recorded, another 500 is
        // dropped and 501 passes.
        if (session_ != session || (lastPulled_ != 0 && sample->capturedAtNanos <= lastPulled_)) return;
        lastPulled_ = sample->capturedAtNanos;
    }
    captureOutput(*sample);
}

void CameraSource::captureOutput(const platform::camera::CameraFrame& sample) {
    if (sample.bgra.empty() || sample.bytesPerRow <= 0 || sample.height <= 0) return; // no image buffer
    const auto bytes = static_cast<std::size_t>(sample.bytesPerRow * sample.height);
    // A buffer shorter than its rows is dropped; extra bytes at the end are cut off. With 5120
    // bytes per row and 720 rows, 3,686,400 bytes are needed.
    if (sample.bgra.size() < bytes) return;
    Frame frame(
        sample.width, sample.height, sample.bytesPerRow,
        std::vector<std::uint8_t>(sample.bgra.begin(), sample.bgra.begin() + static_cast<std::ptrdiff_t>(bytes)));
    std::shared_ptr<const Frame> previewImage;
    const std::int64_t before = frameCount_.fetch_add(1);
    // The count before adding is 3, 7, 11 and so on, so the fourth, eighth and twelfth samples
    // become previews. The frame is copied here because it is moved into latest_ below.
    if (wantPreview_.load() && before % 4 == 3) previewImage = std::make_shared<const Frame>(frame);
    {
        std::lock_guard guard(lock_);
        latest_ = std::make_pair(std::move(frame), sample.capturedAtNanos);
    }
    if (previewImage) {
        std::weak_ptr<CameraSource> weak = weak_from_this();
        // A stop or a switched-off preview may come between posting and running, so both are
        // checked again.
        runtime::mainQueue().post([weak, previewImage] {
            if (auto self = weak.lock(); self && self->wantPreview_.load() && self->running.get())
                self->preview.set(previewImage);
        });
    }
}

bool CameraSource::hasLatestFrame() const {
    std::lock_guard guard(lock_);
    return latest_.has_value();
}

runtime::Task<std::expected<CameraSource::Frame, CameraSource::Error>> CameraSource::frame() {
    auto self = shared_from_this();
    // Compared with capture times, so both must count on the same clock. A stored frame from
    // before the call is never returned.
    const std::uint64_t requested = runtime::clock().uptimeNanos();
    for (int polls = 0;;) {
        pull();
        {
            std::lock_guard guard(lock_);
            if (latest_ && latest_->second >= requested) co_return latest_->first;
        }
        co_await runtime::sleepFor(runtime::seconds(displaycore::timing::framePollSeconds));
        // The last sleep is followed by no further pull. If the camera was never started, the call
        // still waits through all its polls before it fails.
        if (++polls == displaycore::timing::framePollChecks) co_return std::unexpected(error(cameraError::noFrames));
    }
}

} // namespace displayapp
