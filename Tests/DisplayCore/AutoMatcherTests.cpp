/*
 * Runs the automatic brightness and color match against a drawn camera view and checks its report,
 * progress lines, log, writes and frame counts. The fake transport closes the loop: the matcher
 * writes a control, the desk draws the external screen's patch from the value the fake now holds,
 * and the next frame shows the effect. Waits run on the test runtime's clock, so frame counts and
 * elapsed times can be compared exactly. The last test sends the same run through the demo desk's
 * simulated monitor and camera.
 */
#include "DisplayCore/HardwareTransport.h"
#include "DisplayCore/Match/AutoMatcher.h"
#include "DisplayCore/Match/CameraFrameSource.h"
#include "DisplayCore/Match/ScreenPatchPresenter.h"
#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/Light.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace displaycore;
using displaycore::testsupport::runTask;
namespace pd = platform::displays;

// Two screens in front of a camera, drawn from what the fake transport holds: the external
// screen's light follows its brightness and gains.
class SyntheticDesk final : public PatchPresenter, public FrameSource {
  public:
    SyntheticDesk(std::shared_ptr<FakeTransport> fake, std::string uuid)
        : fake_(std::move(fake)), uuid_(std::move(uuid)) {}

    // Both levels are replaced on every call, so an empty one takes that screen's patch away.
    // Nothing is drawn here; the next frame() picks the levels up.
    runtime::Task<void> show(std::optional<double> samsung, std::optional<double> mac) override {
        ++shows;
        samsung_ = samsung;
        mac_ = mac;
        co_return;
    }
    runtime::Task<void> finish() override {
        ++finishes;
        samsung_.reset();
        mac_.reset();
        co_return;
    }
    // The count goes up before the error check, so a failed frame is counted as well.
    runtime::Task<std::expected<Frame, CameraError>> frame() override {
        ++frames;
        if (cameraError) co_return std::unexpected(*cameraError);
        co_return render();
    }

    Frame render() const {
        // Every pixel byte starts at 8, a dark room rather than pure black, and a screen without a
        // patch looks just like its surroundings.
        Frame f(1280, 720, std::nullopt, std::vector<std::uint8_t>(1280 * 720 * 4, 8));
        // The fraction of full output a control allows, read from the fake at the moment of
        // drawing: a value of 50 gives 0.5. A control the fake has no value for counts as 100.
        // With followsSettings off the answer is 1.0 whatever was written, so corrections have no
        // visible effect.
        auto share = [&](Control c) {
            if (!followsSettings) return 1.0;
            return static_cast<double>(fake_->currentValue(c, uuid_).value_or(100)) / 100.0;
        };
        auto paint = [&](const Region& r, RGB light) {
            const std::uint8_t b = enc(light.b), g = enc(light.g), red = enc(light.r);
            // Clamping to the frame keeps a rectangle that reaches past an edge from writing
            // outside the buffer. The end coordinates are exclusive, so a rectangle with equal
            // ends paints nothing.
            for (std::int64_t y = std::max<std::int64_t>(0, r.y0); y < std::min<std::int64_t>(720, r.y1); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, r.x0); x < std::min<std::int64_t>(1280, r.x1); ++x) {
                    std::uint8_t* p = f.bgra.data() + f.bytesPerRow * y + 4 * x;
                    p[0] = b;
                    p[1] = g;
                    p[2] = red;
                }
        };
        if (samsung_ && *samsung_ > 0) {
            // Brightness scales the light in proportion, while each gain goes through a power of
            // 2.2. At half brightness the patch gives 0.5 of its light; a gain of 50 leaves
            // 0.5^2.2, about 0.22, of its channel.
            const double level = pd::srgbToLinear(*samsung_) * exposure * share(Control::brightness);
            paint(samsungRect, {level * samsungWhite.r * std::pow(share(Control::red), 2.2),
                                level * samsungWhite.g * std::pow(share(Control::green), 2.2),
                                level * samsungWhite.b * std::pow(share(Control::blue), 2.2)});
        }
        // The built-in screen is the fixed reference, so no control enters its light. It is
        // painted second and covers the external patch where the two rectangles overlap.
        if (mac_ && *mac_ > 0) {
            const double level = pd::srgbToLinear(*mac_) * exposure;
            paint(macRect, {level * macWhite.r, level * macWhite.g, level * macWhite.b});
        }
        return f;
    }

    // The public fields are set by a test before a run to shape the scene. By default the
    // rectangles don't overlap and both whites are equal, so the screens match as long as the
    // controls stand at 100.
    Region samsungRect{630, 90, 1170, 450};
    Region macRect{90, 360, 540, 630};
    RGB samsungWhite{0.5, 0.5, 0.5};
    RGB macWhite{0.5, 0.5, 0.5};
    // For a patch at full level, 1.5 times a white of 0.5 is 0.75 in linear light, about 225 of
    // 255 once encoded, which leaves room below overexposure.
    double exposure = 1.5;
    // Turned off to get a mismatch that no write can remove.
    bool followsSettings = true;
    std::optional<CameraError> cameraError;
    int shows = 0, finishes = 0, frames = 0;

  private:
    // Takes linear light and gives the sRGB byte a camera frame holds. The result has to fit in a
    // byte, so this relies on linearToSRGB staying within 0 to 1.
    static std::uint8_t enc(double linear) {
        return static_cast<std::uint8_t>(std::lround(pd::linearToSRGB(linear) * 255));
    }
    std::shared_ptr<FakeTransport> fake_;
    std::string uuid_;
    std::optional<double> samsung_, mac_;
};

// Joins the controller, the fake and the desk around one external display. Members are initialized
// in declaration order, so ext has to come before the fake and the fake before the controller and
// the desk that share it.
class AutoMatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pairs are the current value and the maximum. Starting at 100 makes each share in the
        // desk 1.0, so the whites alone decide whether the screens differ.
        for (auto c : {Control::brightness, Control::red, Control::green, Control::blue})
            fake->setValue({100, 100}, c, ext.uuid);
        fake->setValue({2, 4}, Control::colorPreset, ext.uuid);
        // The target is looked up in the snapshot, so the refresh has to come first.
        snap = runTask(rt, controller->refresh());
        target = DisplayController::target(ext, snap).value();
    }
    std::expected<MatchReport, MatchFailure> run(MatchConfig config = {}) {
        // The one desk is passed as presenter and as frame source, so the patches shown are the
        // ones the next frame contains.
        AutoMatcher matcher(controller, target, desk, desk, config);
        // Lines are appended to progress and not cleared, so a second run in one test would add to
        // the first run's lines.
        return runTask(rt, matcher.run([&](const std::string& line) { progress.push_back(line); }));
    }
    std::vector<std::string> infoLines() {
        std::vector<std::string> out;
        for (const auto& e : log->events())
            if (e.kind == DiagnosticEvent::Kind::info) out.push_back(e.message);
        return out;
    }

    runtime::TestRuntime rt;
    DisplayDescriptor ext = testsupport::externalDisplay();
    std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>(std::vector{ext});
    std::shared_ptr<DiagnosticsLog> log = std::make_shared<DiagnosticsLog>();
    std::shared_ptr<DisplayController> controller =
        DisplayController::create(fake, std::make_shared<ConnectionGeneration>(), log);
    std::shared_ptr<SyntheticDesk> desk = std::make_shared<SyntheticDesk>(fake, ext.uuid);
    DisplayController::Snapshot snap;
    DisplayTarget target;
    std::vector<std::string> progress;
};

TEST_F(AutoMatcherTest, ScreensThatAlreadyMatchTakeOneRound) {
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->iterations.size(), 1u);
    EXPECT_TRUE(r->converged);
    EXPECT_FALSE(r->limit);
    EXPECT_EQ(r->iterations[0].line, "round 1: Samsung vs MacBook  brightness +0%  red +0%  blue +0% — matched");
    EXPECT_TRUE(r->iterations[0].wrote.empty());
    // The baseline is read even when nothing is written. It covers the color preset as well as the
    // four values, since restoring needs the preset too.
    EXPECT_EQ(r->apply.baseline, (std::map<Control, std::int64_t>{{Control::brightness, 100},
                                                                  {Control::colorPreset, 2},
                                                                  {Control::red, 100},
                                                                  {Control::green, 100},
                                                                  {Control::blue, 100}}));
    EXPECT_TRUE(r->apply.fields.empty());
    EXPECT_EQ(r->apply.target, target);
    EXPECT_EQ(progress, (std::vector<std::string>{"Locating the Samsung…", "Locating the MacBook…",
                                                  "Measuring (round 1)…", r->iterations[0].line}));
    EXPECT_EQ(infoLines(), (std::vector<std::string>{"auto match started", "auto match finished, converged=true"}));
    EXPECT_EQ(desk->finishes, 1);
    // One frame to locate each screen, then three for the single round's measurement.
    EXPECT_EQ(desk->frames, 2 + 3);
    EXPECT_TRUE(fake->writes().empty());
}

TEST_F(AutoMatcherTest, AMismatchConvergesAndCanBeUndone) {
    // The built-in white is 0.5 in every channel. With green left at 100, the desk's blue comes
    // level with green at a gain near 91, as (0.58 / 0.72)^(1 / 2.2) is about 0.906; red needs
    // about 97. Brightness then has to take up the rest.
    desk->samsungWhite = {0.62, 0.58, 0.72}; // brighter and bluer than the built-in screen
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->converged);
    EXPECT_GE(r->iterations.size(), 2u);
    EXPECT_LE(r->iterations.size(), 8u);
    EXPECT_TRUE(r->iterations.back().line.ends_with("— matched"));
    const auto& first = r->iterations[0];
    EXPECT_FALSE(first.wrote.empty());
    EXPECT_NE(first.line.find(" → Brightness "), std::string::npos) << first.line;
    // The controls are gathered in report order, and each one written has to end as applied.
    std::vector<Control> fields;
    for (const auto& f : r->apply.fields) {
        fields.push_back(f.control);
        EXPECT_EQ(f.status.kind, FieldResult::Status::Kind::applied);
    }
    EXPECT_EQ(fields.front(), Control::brightness) << "in the order of the catalogue's controls";
    EXPECT_EQ(*fake->currentValue(Control::green, ext.uuid), 100) << "green is never corrected by itself";
    EXPECT_LT(*fake->currentValue(Control::blue, ext.uuid), 100);

    // The report's apply part is all that restore needs to undo the run, as it carries the
    // baseline and the target.
    auto undone = runTask(rt, controller->restore(r->apply));
    EXPECT_FALSE(undone.empty());
    EXPECT_EQ(fake->currentValue(Control::colorPreset, ext.uuid), 2) << "the tone comes back, which sets the gains";
    EXPECT_EQ(fake->currentValue(Control::brightness, ext.uuid), 100);
}

TEST_F(AutoMatcherTest, EightRoundsWithoutAMatch) {
    // The desk ignores the controls, so the external patch stays at 0.75 against 0.5 and each
    // round measures the same excess. Starting at 50 leaves brightness room to move down in every
    // round, the eighth included.
    desk->followsSettings = false;
    desk->samsungWhite = {0.75, 0.75, 0.75};
    fake->setValue({50, 100}, Control::brightness, ext.uuid);
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->iterations.size(), 8u);
    EXPECT_FALSE(r->converged);
    // Two locating frames and eight rounds of three make 26. A measurement after the last writes
    // would make it 29.
    EXPECT_EQ(desk->frames, 2 + 8 * 3) << "the eighth round's writes are not measured";
    EXPECT_FALSE(r->iterations[7].wrote.empty());
    EXPECT_EQ(infoLines().back(), "auto match finished, converged=false");
}

TEST_F(AutoMatcherTest, TooDimAtFullBrightness) {
    // Matching 0.5 from 0.3 takes about 1.67 times the light, but brightness already stands at its
    // maximum of 100. The run is still a success with a report; the limit says why it ended
    // unmatched.
    desk->samsungWhite = {0.3, 0.3, 0.3};
    auto r = run();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->iterations.size(), 1u) << "nothing could be written";
    EXPECT_FALSE(r->converged);
    EXPECT_EQ(r->limit, MatchProposal::Limit::tooDim);
    EXPECT_EQ(r->iterations[0].line.find("→"), std::string::npos);
    EXPECT_TRUE(fake->writes().empty());
}

TEST_F(AutoMatcherTest, AGainWriteTheMonitorIgnores) {
    // Red is the one channel that differs, 0.6 against 0.5, so the error has to name the red gain.
    // The run ends with a failure and no report, yet the patches are taken down.
    desk->samsungWhite = {0.6, 0.5, 0.5};
    fake->setIgnoreWrites(true);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MatchFailure{MatchError::writeNotAccepted(Control::red)});
    EXPECT_EQ(r.error().text(), "Red gain write was not accepted by the monitor; stopped.");
    EXPECT_EQ(infoLines().back(), "auto match stopped: Red gain write was not accepted by the monitor; stopped.");
    EXPECT_EQ(desk->finishes, 1);
}

TEST_F(AutoMatcherTest, CancellingInTheThirdRoundRemovesThePatchesAndKeepsEarlierWrites) {
    desk->followsSettings = false;
    desk->samsungWhite = {0.75, 0.75, 0.75};
    fake->setValue({50, 100}, Control::brightness, ext.uuid);
    // Held in a shared pointer that outlives the loop below, because the spawned task works on the
    // matcher while the clock is advanced.
    auto matcher = std::make_shared<AutoMatcher>(controller, target, desk, desk, MatchConfig{});
    // Declared ahead of spawn so the progress callback can cancel through it. The round 3 line
    // comes after timed waits, by which time the handle has been assigned.
    runtime::TaskHandle handle;
    // The outer error is an exception that left the task, the inner one a failure the matcher
    // reported. Cancelling has to arrive as the outer kind.
    std::optional<std::expected<std::expected<MatchReport, MatchFailure>, std::exception_ptr>> result;
    handle = runtime::spawn(rt.main(), matcher->run([&](const std::string& line) {
        progress.push_back(line);
        if (line == "Measuring (round 3)…") handle.cancel();
    }),
                            [&](auto r) { result = std::move(r); });
    // Steps the clock by 5 ms up to 20 simulated seconds. The default waits need about 5.28 s to
    // reach round 3: two settles of 1.2 s, then two rounds of 1.44 s. The bound stops a task that
    // never ends from hanging the test.
    for (int i = 0; i < 4000 && !result; ++i) rt.advance(runtime::milliseconds(5));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_THROW(std::rethrow_exception(result->error()), runtime::CancelledError);
    EXPECT_EQ(desk->finishes, 1);
    EXPECT_EQ(infoLines().back(), "auto match stopped: task cancelled");
    EXPECT_LT(*fake->currentValue(Control::brightness, ext.uuid), 50) << "the first rounds' writes stay";
    // Two locating frames and two full rounds; the cancelled round takes none, as the cancel lands
    // before its first frame.
    EXPECT_EQ(desk->frames, 2 + 2 * 3);
}

TEST_F(AutoMatcherTest, LocatingFailures) {
    struct Case {
        const char* name;
        std::function<void(SyntheticDesk&)> edit;
        std::string_view reason; // empty: located
    };
    // The rectangles in the overlap cases are 90 wide and equally high. Moving the second by 54
    // leaves 36 shared columns, 0.4 of either one; moving it by 63 leaves 27, exactly 0.3. The
    // limit itself still counts as two separate screens.
    const Case cases[] = {
        {"the external screen stays dark", [](SyntheticDesk& d) { d.samsungRect = {}; }, locateReason::samsungDark},
        {"the built-in screen stays dark", [](SyntheticDesk& d) { d.macRect = {}; }, locateReason::macDark},
        {"one screen seen twice", [](SyntheticDesk& d) { d.macRect = d.samsungRect; }, locateReason::sameArea},
        {"an overlap above 0.3",
         [](SyntheticDesk& d) {
             d.samsungRect = {90, 90, 180, 180}, d.macRect = {144, 90, 234, 180};
         },
         locateReason::sameArea},
        {"an overlap of exactly 0.3",
         [](SyntheticDesk& d) {
             d.samsungRect = {90, 90, 180, 180}, d.macRect = {153, 90, 243, 180};
         },
         ""},
    };
    for (const auto& c : cases) {
        // A fresh desk for each case keeps the edited rectangles and the finish count from
        // carrying over.
        auto d = std::make_shared<SyntheticDesk>(fake, ext.uuid);
        c.edit(*d);
        AutoMatcher matcher(controller, target, d, d, MatchConfig{.maxIterations = 1});
        // An empty progress callback is allowed.
        auto r = runTask(rt, matcher.run({}));
        if (c.reason.empty()) {
            // A located pair may still fail later for another reason, so only a MatchError in the
            // failure counts against the case.
            EXPECT_TRUE(r || !std::holds_alternative<MatchError>(r.error().error)) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), MatchFailure{MatchError::cannotLocate(std::string(c.reason))}) << c.name;
            EXPECT_EQ(r.error().text(), "Could not find both screens in the camera view: " + std::string(c.reason));
        }
        // The patches come down once whether locating worked or not.
        EXPECT_EQ(d->finishes, 1) << c.name;
    }
}

TEST_F(AutoMatcherTest, OverexposureAndCameraFailures) {
    // Ten times a white of 0.5 is 5.0 in linear light for a full patch, far above what a byte can
    // show.
    desk->exposure = 10;
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MatchFailure{MatchError::clipped()});
    EXPECT_EQ(r.error().text(),
              "The camera image is overexposed. Move the phone back or dim the room light, then retry.");
    EXPECT_EQ(desk->finishes, 1);

    auto broken = std::make_shared<SyntheticDesk>(fake, ext.uuid);
    // A camera error passes through with its own text, and since a patch was already up, finish()
    // is still called.
    broken->cameraError = CameraError{"no camera"};
    AutoMatcher matcher(controller, target, broken, broken);
    r = runTask(rt, matcher.run({}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no camera");
    EXPECT_EQ(broken->finishes, 1);
    EXPECT_EQ(infoLines().back(), "auto match stopped: no camera");
}

TEST_F(AutoMatcherTest, ABaselineReadFailureShowsNothing) {
    // The baseline is read before the first patch, so a failed read leaves nothing to take down.
    // That is why finish() isn't called here, unlike in the failures after a patch was shown, and
    // why no progress line appears.
    fake->failReads(Control::green, DDCFailure::timeout());
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MatchFailure{DDCFailure::timeout()});
    EXPECT_EQ(desk->shows, 0);
    EXPECT_EQ(desk->finishes, 0);
    EXPECT_EQ(infoLines(), std::vector<std::string>{"auto match started"});
    EXPECT_TRUE(progress.empty());
}

TEST_F(AutoMatcherTest, WaitsFollowTheSettleTime) {
    std::vector<std::uint64_t> times;
    auto timed = [&](MatchConfig config) {
        times.clear();
        desk->samsungWhite = {0.62, 0.58, 0.72};
        // An earlier timed run has changed the controls, so they go back to 100 to give each run
        // the same start.
        for (auto c : {Control::brightness, Control::red, Control::green, Control::blue})
            fake->setValue({100, 100}, c, ext.uuid);
        AutoMatcher matcher(controller, target, desk, desk, config);
        // Each progress line records the clock. The difference spans from the first locating line
        // to the last round's result.
        auto r = runTask(rt, matcher.run([&](const std::string&) { times.push_back(rt.clock().uptimeNanos()); }));
        EXPECT_TRUE(r);
        return times.back() - times.front();
    };
    // A settle time of zero also removes the pauses between frames, not just the settles.
    EXPECT_EQ(timed(MatchConfig{.settleSeconds = 0}), 0u) << "no waits at all";
    // Default: two locating settles, then per round one settle and two pauses between frames.
    const auto elapsed = timed(MatchConfig{.maxIterations = 1});
    // Three settles of 1.2 s and two pauses of 0.12 s come to 3.84 s.
    EXPECT_EQ(elapsed, static_cast<std::uint64_t>(runtime::seconds(3 * 1.2 + 2 * 0.12).count()));
}

TEST_F(AutoMatcherTest, RoundAndFrameCountsBelowOneAreOne) {
    desk->samsungWhite = {0.62, 0.58, 0.72};
    // Zero rounds and minus two frames are both raised to one, so the run takes two locating
    // frames and one measuring frame.
    auto r = run(MatchConfig{.maxIterations = 0, .settleSeconds = 0, .framesPerMeasure = -2});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->iterations.size(), 1u);
    EXPECT_EQ(desk->frames, 2 + 1);
}

TEST(AutoMatcherLine, PercentagesRoundWithTheirSign) {
    MatchProposal p;
    p.eLuminance = 0.046;
    // -0.4 percent rounds to zero but keeps its minus sign, and 4.6 percent rounds up to +5.
    p.eRed = -0.004;
    p.eBlue = 0.12;
    EXPECT_EQ(AutoMatcher::roundLine(3, p), "round 3: Samsung vs MacBook  brightness +5%  red -0%  blue +12%");
}

TEST(AutoMatcherOnTheDemoDesk, TheCameraSeesTheMonitorConvergeOverDDC) {
    runtime::TestRuntime rt;
    auto displays = pd::demo::makeDesk();
    // The hardware transport finds its displays through this installation, so it has to happen
    // before the controller refreshes.
    pd::installDisplays(displays);
    auto log = std::make_shared<DiagnosticsLog>();
    auto controller = DisplayController::create(std::make_shared<HardwareTransport>(50000, 4),
                                                std::make_shared<ConnectionGeneration>(), log);
    auto snap = runTask(rt, controller->refresh());
    const auto t = DisplayController::target(snap.displays[1], snap).value();
    // The camera is built on the same displays the transport writes to, which is what lets a DDC
    // write show up in the next frame.
    auto camera = platform::camera::demo::makeCamera(displays);
    auto presenter = std::make_shared<ScreenPatchPresenter>(displays, pd::demo::externalID, pd::demo::builtInID);
    AutoMatcher matcher(controller, t, presenter, std::make_shared<CameraFrameSource>(camera));
    std::vector<std::string> lines;
    auto r = runTask(rt, matcher.run([&](const std::string& l) { lines.push_back(l); }));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->converged) << lines.back();
    EXPECT_GE(r->iterations.size(), 2u);
    auto monitor = displays->monitor(pd::demo::externalID);
    // The monitor is read directly by its DDC codes, past the controller, to prove that the writes
    // arrived.
    EXPECT_LT(*monitor->value(0x10), 70) << "the monitor was brighter";
    EXPECT_LT(*monitor->value(0x1A), 100) << "and bluer";
    EXPECT_EQ(monitor->value(0x14), 5) << "moving the gains selected the custom tone";
    for (const auto& s : displays->screens()) EXPECT_FALSE(s.overlay) << "the patches are gone";
    EXPECT_EQ(presenter->finishCount(), 1);
    EXPECT_FALSE(camera->isRunning()) << "the frame source stops the camera it started";

    // Restoring first checks the undo, and it also gives the stalled run below the monitor's
    // starting values again.
    runTask(rt, controller->restore(r->apply));
    EXPECT_EQ(monitor->value(0x10), 70);
    EXPECT_EQ(monitor->value(0x14), 2);
    EXPECT_EQ(monitor->value(0x1A), 100) << "the Normal tone set the gains back";

    // With the camera stalled the run has to end with an error rather than wait forever for a
    // frame.
    camera->setStalled(true);
    AutoMatcher stalled(controller, t, presenter, std::make_shared<CameraFrameSource>(camera));
    r = runTask(rt, stalled.run({}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kNoCameraFrame);

    // The installed displays outlive this test's own objects, so an empty set takes the demo
    // desk's place and is scanned before the installation is cleared.
    pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
    HardwareTransport(0, 1).scan();
    pd::installDisplays(nullptr);
}

} // namespace
