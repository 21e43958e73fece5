// The system-output engine on the demo desk, in virtual time: apps grouped, captured, levelled,
// equalized, run through effects and dynamics and played on the chosen output; in-place
// updates, faded rebuilds with mute holds, fallbacks and failures, the output meter and the
// capture-grant proof, an output that is unplugged and comes back, and stopping.
#include "AudioCore/AudioLog.h"
#include "AudioCore/OutputEQEngine.h"
#include "OutputWorld.h"
#include "Platform/Audio/Signal.h"
#include "Platform/System/SystemInfo.h"
#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace audiocore;
namespace pa = platform::audio;
namespace demo = platform::audio::demo;
using State = OutputEQEngine::State;

namespace {

// Two effects in a row: fixed gains, so their sum is exact.
class TwoGains final : public OutputEffects {
  public:
    // Each sample is multiplied by 0.8 and then by 0.9, in place, so the pair acts as one gain of
    // 0.72 at every frequency and level.
    void process(float* left, float* right, std::size_t frames) noexcept override {
        for (float g : {0.8f, 0.9f})
            for (std::size_t i = 0; i < frames; ++i) {
                left[i] *= g;
                right[i] *= g;
            }
    }
    // Only the number of slots is recorded; the audio path above does not depend on which plugins
    // are asked for.
    void apply(std::vector<PluginSlot> slots, double) override { applied.push_back(slots.size()); }
    std::vector<std::size_t> applied;
};
// 0.8 * 0.9 = 0.72, or about -2.85 dB. Every tone that passes through the engine in this fixture
// carries this offset, so expected levels add it.
const double kEffectsDB = 20 * std::log10(0.8 * 0.9);

// A constant sample value on every channel.
class Constant final : public pa::Signal {
  public:
    explicit Constant(float v) : v_(v) {}
    // Fills all channels alike and ignores time, so the peak of the signal is exactly the chosen
    // value from the first sample on.
    void render(std::span<float> out, std::uint32_t, std::uint32_t, double, std::uint64_t) noexcept override {
        std::fill(out.begin(), out.end(), v_);
    }

  private:
    float v_;
};

// Matches the start of a line only, so a test can count one reason with a long prefix or a whole
// kind of line with a short one such as "idle ".
std::size_t countLines(std::string_view prefix) {
    std::size_t n = 0;
    for (auto& l : audioLogLines())
        if (l.text.starts_with(prefix)) ++n;
    return n;
}

// The id doubles as the display name. Entries go through MixSettings::set, so a neutral one
// (volume 1, unmuted) would not be in the result.
MixSettings mixOf(std::initializer_list<std::tuple<std::string_view, double, bool>> entries) {
    MixSettings m;
    for (auto& [id, v, muted] : entries) m.set(id, v, muted, std::string(id));
    return m;
}

// Runs the engine against the simulated hardware and workspace and records what it reports through
// its callbacks. A test usually calls start(), then play() to let time pass with IO running or
// wait() to let it pass without, and then reads the recorded reports, the log lines and the tone
// levels.
struct Engine : OutputWorld {
    std::shared_ptr<TwoGains> effects = std::make_shared<TwoGains>();
    // The effects object is shared with the engine, so a test can read what was applied to it. It
    // is declared first because members are initialised in order of declaration.
    std::shared_ptr<OutputEQEngine> engine = OutputEQEngine::withEffects(system, hw, ws, os, effects);
    std::vector<State> states;
    std::vector<std::uint64_t> levelTimes;
    std::vector<float> peaks;
    int verifiedCalls = 0;
    // Holds the latest set only: each report replaces the one before, unlike states, which keeps
    // the whole sequence.
    std::set<std::string> failures;
    std::vector<MixApp> apps;
    std::uint64_t t0 = 0;

    Engine() {
        // The log is reached through free functions and not through the engine, so lines from an
        // earlier test would otherwise be counted in this one.
        clearAudioLog();
        // A hold is confirmed by its first IO cycle. Here IO runs only when the test runs it, on
        // this thread: a hold whose device renders at once does so inside its start (the start
        // hook), before the wait; any other would be confirmed by nothing, so the wait is
        // shortened to none rather than spent in real time.
        engine->setHoldTimeout(std::chrono::milliseconds(0));
        OutputEQEngine::Callbacks c;
        c.onState = [this](const State& s) { states.push_back(s); };
        c.onLevel = [this](float p) {
            peaks.push_back(p);
            levelTimes.push_back(runtime::clock().uptimeNanos());
        };
        c.onPermissionVerified = [this] { ++verifiedCalls; };
        c.onMixFailures = [this](const std::set<std::string>& f) { failures = f; };
        c.onMixApps = [this](const std::vector<MixApp>& a) { apps = a; };
        engine->setCallbacks(std::move(c));
    }
    // The callbacks capture this and write into the members, so the engine is stopped while those
    // members still exist.
    ~Engine() override { engine->stop(); }

    // With verified false the engine has to start without proof that capture is granted. Without a
    // target UID it follows the default output.
    static OutputEQSettings settings(bool verified, std::optional<std::string> target = std::nullopt) {
        OutputEQSettings s;
        s.enabled = true;
        s.permissionVerified = verified;
        s.targetUID = std::move(target);
        s.dynamics.limiterEnabled = true; // at -1 dBFS: nothing here reaches it
        return s;
    }
    void start(const OutputEQSettings& s, const MixSettings& mix) {
        // Taken before apply(), so times measured from t0 include any delay between the request
        // and the build.
        t0 = runtime::clock().uptimeNanos();
        engine->apply(s, mix);
        rt.runUntilIdle();
    }
    void silenceAll() {
        for (auto& a : placed.apps) hw->setProcessRunningOutput(a.process, false);
    }
    pa::ObjectID process(std::string_view id) const { return placed.find(id)->process; }
    // Counts reports, not the current state: an engine that went running, idle and running again
    // shows up as more than one.
    std::size_t runningReports() const {
        return static_cast<std::size_t>(
            std::count_if(states.begin(), states.end(), [](const State& s) { return s.kind == State::Kind::running; }));
    }
};

} // namespace

TEST_F(Engine, AppsAreGroupedCapturedLevelledAndPlayed) {
    play(250);
    // Levels are measured before the engine starts and serve as the reference, so the test does
    // not depend on how loud the simulated apps are.
    const double browser = toneDB(440), music = toneDB(1000), call = toneDB(2500), sounds = toneDB(5000);
    // The call app must be audible to begin with, or its absence after muting would prove nothing.
    ASSERT_GT(call, -30);

    start(settings(true), mixOf({{demo::browserID, 0.5, false}, {demo::callID, 0.8, true}}));
    play(700);

    // Helpers under their app; system sounds and Quendal itself are not rows.
    std::vector<std::string> ids;
    for (auto& a : apps) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(demo::callID), std::string(demo::musicID),
                                             std::string(demo::browserID)}));
    ASSERT_TRUE(engine->chain());
    EXPECT_EQ(engine->chain()->routing().appIDs.size(), 3u);
    EXPECT_EQ(states.back(), State::running("Built-in Speakers", true));
    EXPECT_TRUE(failures.empty());

    // Half volume is about -6.02 dB, so with the effects the browser ends about 8.87 dB below its
    // direct level.
    EXPECT_NEAR(toneDB(440), browser + 20 * std::log10(0.5) + kEffectsDB, 0.1);
    EXPECT_NEAR(toneDB(1000), music + kEffectsDB, 0.1);
    EXPECT_NEAR(toneDB(5000), sounds + kEffectsDB, 0.1); // through the rest tap
    EXPECT_LT(toneDB(2500), -120);                       // muted: absent
}

TEST_F(Engine, EqualizerResponseOnASweep) {
    // Only the music process is left playing, so each measured tone comes from the sweep and from
    // no other app.
    silenceAll();
    const auto music = process(demo::musicID);
    hw->setProcessRunningOutput(music, true);
    const std::vector<double> sweep{125, 500, 1000, 2000, 4000, 8000};
    std::vector<double> direct;
    for (double f : sweep) {
        hw->setProcessSignal(music, pa::sineSignal(f, -20));
        play(250);
        direct.push_back(toneDB(f));
    }
    auto s = settings(true);
    const std::vector<double> gains{0, 0, 3, 0, 0, 6, 0, -6, 0, 0};
    s.defaultProfile = EQProfile::tenBand(gains, -2);
    start(s, {});
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double f = sweep[i];
        hw->setProcessSignal(music, pa::sineSignal(f, -20));
        play(300);
        // Stages in series multiply their gains, so their decibels add: the direct level, the
        // effects, the -2 dB preamp and then the response of each band at this frequency.
        // Neighbouring bands overlap, so all of them are summed and not just the nearest.
        double expected = direct[i] + kEffectsDB - 2;
        for (auto& band : s.defaultProfile.bands)
            expected += BiquadCoefficients(band.kind, band.freq, band.gainDB, band.q, 48000).magnitudeDB(f, 48000);
        EXPECT_NEAR(toneDB(f), expected, 0.1) << f << " Hz";
    }
}

TEST_F(Engine, TenAppliesInFiftyMillisecondsReconcileOnceAndLevelsChangeInPlace) {
    auto mix = mixOf({{demo::browserID, 0.5, false}});
    play(250);
    const double browser = toneDB(440);
    start(settings(true), mix);
    play(300);
    // Both counts are taken after the chain has settled; the checks below are on the increase, not
    // on the totals.
    const auto reconciles = engine->reconcileCount();
    const auto builds = engine->buildCount();
    for (int i = 0; i < 10; ++i) {
        // The volume falls in ten steps of 0.025, from 0.475 to 0.25. The applies are 4 ms apart,
        // so they arrive as one burst and a single reconcile must pick up the last value.
        mix.set(demo::browserID, 0.5 - 0.025 * (i + 1), false, "Wayfarer");
        engine->apply(settings(true), mix);
        wait(4);
    }
    play(300);
    EXPECT_EQ(engine->reconcileCount(), reconciles + 1);
    EXPECT_EQ(engine->buildCount(), builds);
    EXPECT_NEAR(toneDB(440), browser + 20 * std::log10(0.25) + kEffectsDB, 0.1);
    // Muting an app with its own tap is a gain change too.
    mix.set(demo::browserID, 0.25, true, "Wayfarer");
    engine->apply(settings(true), mix);
    play(300);
    // An unchanged build count shows that the mute reached the running mixer and did not go
    // through a new chain.
    EXPECT_EQ(engine->buildCount(), builds);
    EXPECT_LT(toneDB(440), -120);
}

TEST_F(Engine, ARestartFadesHoldsAndRebuilds) {
    auto mix = mixOf({{demo::musicID, 0.5, false}});
    start(settings(true), mix);
    play(300);
    const auto builds = engine->buildCount();
    const auto holdsBefore = countLines("hold reason=mixer transition"); // the initial build held it too
    engine->restartCapture();
    rt.runUntilIdle();
    // The old chain is still fading out here, so the new one must not have been built yet. The
    // hold is already in place, so the app is not heard at full level between the two chains.
    EXPECT_TRUE(engine->isFading());
    EXPECT_EQ(engine->holdCount(), 1u); // the levelled app is held at the device
    EXPECT_EQ(engine->buildCount(), builds);
    play(200);
    EXPECT_FALSE(engine->isFading());
    EXPECT_EQ(engine->buildCount(), builds + 1);
    EXPECT_EQ(engine->holdCount(), 0u); // released by the new chain's first IO
    EXPECT_EQ(countLines("teardown reason=capture restart"), 1u);
    EXPECT_EQ(countLines("hold reason=mixer transition"), holdsBefore + 1);
    EXPECT_EQ(countLines("build reason=capture restart"), 1u);
}

TEST_F(Engine, ALevelledAppThatStartsPlayingIsHeldAtOnceAndRebuiltWithoutAFade) {
    const std::string radio = "com.airwave.radio";
    // The radio has a level before it is running, which is what makes its later start urgent:
    // until a chain captures it, it would play at full volume.
    auto mix = mixOf({{demo::musicID, 0.5, false}, {radio, 0.25, false}});
    start(settings(true), mix);
    play(300);
    const auto builds = engine->buildCount();
    // The app launches and plays before the chain has a source for it.
    platform::workspace::RunningApp app;
    app.bundleIdentifier = radio;
    app.localizedName = "Airwave";
    app.bundleURL = "/Applications/Airwave.app";
    const int pid = ws->launch(app).pid;
    hw->addProcess({pid, radio, pa::sineSignal(3000, -12), std::nullopt, true});
    rt.runUntilIdle(); // the process watch reports it
    EXPECT_EQ(engine->holdCount(), 1u);
    ASSERT_TRUE(engine->chain());
    // The old chain still exists but its mixer is suspended while the hold covers the new app;
    // that is why no fade is needed before the rebuild.
    EXPECT_TRUE(norvane_mixer_is_suspended(engine->chain()->mixer()));
    play(300);
    EXPECT_EQ(engine->buildCount(), builds + 1);
    EXPECT_EQ(countLines("build reason=audio processes changed"), 1u);
    EXPECT_FALSE(engine->isFading());
    EXPECT_EQ(engine->holdCount(), 0u);
    // The tone is generated at -12 dB; a quarter of the volume takes off about 12.04 dB and the
    // effects 2.85 dB, which leaves about -26.9 dB.
    EXPECT_NEAR(toneDB(3000), -12 + 20 * std::log10(0.25) + kEffectsDB, 0.1);
}

TEST_F(Engine, NoFirstIOWhileALevelledAppPlaysFallsBackThenFails) {
    // Without the start hook no device renders by itself, so neither the holds nor the chain ever
    // see a first IO cycle.
    hw->setStartHook(nullptr);
    engine->setHoldTimeout(std::chrono::milliseconds(0));
    start(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    wait(1600); // no IO at all
    EXPECT_EQ(countLines("build reason=safe fallback after IO confirmation timed out"), 1u);
    ASSERT_TRUE(engine->fallback());
    // The fallback applies one gain to everything it captures. Music, at 0.5, is the only levelled
    // app, so its volume becomes the shared gain.
    EXPECT_FLOAT_EQ(engine->fallback()->sharedGain, 0.5f);
    wait(1600);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), State::failed("The audio device did not start rendering"));
    EXPECT_FALSE(engine->chain());
    wait(1600); // the hold window ends: every held app is heard again
    EXPECT_GE(countLines("hold expired reason=no confirmed replacement"), 1u);
    EXPECT_TRUE(hw->aggregateDevices().empty());
    EXPECT_TRUE(hw->processTaps().empty());
    // Nothing changed: the next run does nothing and reports nothing.
    const auto reported = states.size();
    engine->apply(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    wait(200);
    EXPECT_EQ(states.size(), reported);
}

TEST_F(Engine, AVirtualOutputIsUnavailable) {
    // The device is named as the target explicitly, so the refusal cannot come from the choice of
    // a default output.
    pa::DeviceSpec loop = pa::DeviceSpec::outputDevice("Loop:1", "Loopback", pa::transport::virtualDevice, 2);
    hw->addDevice(loop);
    start(settings(true, "Loop:1"), {});
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(),
              State::unavailable("Loopback is a virtual device (eqMac?). Pick a real output, or quit eqMac."));
    EXPECT_FALSE(engine->chain());
}

TEST_F(Engine, UnverifiedStartIsUnmutedUntilSoundProvesTheGrant) {
    silenceAll();
    const auto music = process(demo::musicID);
    hw->setProcessRunningOutput(music, true);
    // A constant signal gives an exact peak. The level that counts as proof of sound lies above
    // 0.0003 and no higher than 0.0004, and the two halves of the test sit on either side of it.
    hw->setProcessSignal(music, std::make_shared<Constant>(0.0003f));
    start(settings(false), mixOf({{demo::musicID, 0.5, false}}));
    play(100);
    ASSERT_TRUE(engine->chain());
    EXPECT_FALSE(engine->chain()->muted());
    EXPECT_EQ(states.back(), State::running("Built-in Speakers", false));
    EXPECT_EQ(failures, (std::set<std::string>{std::string(demo::musicID)})); // its level cannot apply yet
    play(1000);
    EXPECT_EQ(verifiedCalls, 0); // 0.0003 proves nothing
    hw->setProcessSignal(music, std::make_shared<Constant>(0.0004f));
    play(500);
    EXPECT_EQ(verifiedCalls, 1);
    // The engine updates its own copy of the settings as well, without waiting for the owner to
    // apply them again.
    EXPECT_TRUE(engine->settings().permissionVerified);
    play(400);
    ASSERT_TRUE(engine->chain());
    // Once the grant is proven the chain is rebuilt with muted taps, so the app's direct sound
    // gives way to the processed one. The callback must not fire a second time after that rebuild.
    EXPECT_TRUE(engine->chain()->muted());
    EXPECT_EQ(countLines("build reason=capture permission verified"), 1u);
    EXPECT_EQ(verifiedCalls, 1);
}

TEST_F(Engine, MeterTiming) {
    start(settings(true), {});
    play(1300);
    ASSERT_GE(levelTimes.size(), 3u);
    // The first level comes 360 ms after the request and the following ones at steps of 400 ms:
    // 360, 760, 1160. Virtual time makes exact comparison possible.
    EXPECT_EQ(levelTimes[0] - t0, 360'000'000u);
    EXPECT_EQ(levelTimes[1] - t0, 760'000'000u);
    EXPECT_EQ(levelTimes[2] - t0, 1'160'000'000u);
    EXPECT_GT(peaks[1], 0.1f); // the desk's tones
}

TEST_F(Engine, FirstIOReportsRunningAtTheNextTick) {
    start(settings(true), {});
    wait(30);
    // One cycle by hand, 30 ms after the start. IO itself reports nothing, so states stays empty
    // until the engine's next tick notices the cycle.
    hw->runCycles(speakers, 1);
    EXPECT_TRUE(states.empty());
    wait(30);
    ASSERT_EQ(runningReports(), 1u);
    auto lines = audioLogLines();
    auto it = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("rendering "); });
    ASSERT_NE(it, lines.end());
    // The logged gap ends at the IO cycle and not at the later tick that reports it; otherwise it
    // would be longer than 30 ms.
    EXPECT_NE(it->text.find("gap_ms=30.000000"), std::string::npos) << it->text;
}

TEST_F(Engine, NothingRenderedIsIdleOnceAfterOneAndAHalfSeconds) {
    silenceAll();
    start(settings(true), {});
    // The two waits bracket the limit: at 1490 ms nothing may be reported yet, and at 1520 ms the
    // idle report must be there.
    wait(1490);
    EXPECT_EQ(runningReports(), 0u);
    wait(30);
    EXPECT_EQ(runningReports(), 1u);
    EXPECT_EQ(countLines("idle reason=nothing to play yet"), 1u);
    // Staying idle for another 3 s must add neither a state nor a log line.
    wait(3000);
    EXPECT_EQ(runningReports(), 1u);
    EXPECT_EQ(countLines("idle "), 1u);
    // When IO does start after the idle report, running is reported a second time and the first IO
    // is still logged once.
    play(100);
    EXPECT_EQ(runningReports(), 2u);
    EXPECT_EQ(countLines("rendering reason=first IO"), 1u);
}

TEST_F(Engine, UnpluggedOutputIsUnavailableAndReplugPlaysAgain) {
    // The spec is kept so that the same headset, with the same UID, can be plugged in again after
    // its removal.
    const auto headsetSpec = demo::deskDevices()[2];
    const std::string headset(demo::usbHeadsetUID);
    holdDevice = hw->deviceID(headset);
    hw->setProcessRunningOutput(process(demo::musicID), false);
    auto music = placed.find(demo::musicID);
    // The music player plays on the headset.
    pa::ProcessSpec spec{music->soundPID, std::string(demo::musicID), pa::sineSignal(1000, -12), headset, true};
    hw->removeProcess(music->process);
    auto onHeadset = hw->addProcess(spec);
    start(settings(true, headset), mixOf({{demo::musicID, 0.5, false}}));
    play(300, hw->deviceID(headset));
    EXPECT_EQ(states.back(), State::running("Corvel HS-40 USB Headset", true));
    EXPECT_GT(toneDB(1000, 9600, hw->deviceID(headset)), -30);

    hw->removeDevice(hw->deviceID(headset));
    rt.runUntilIdle();
    play(100);
    EXPECT_EQ(states.back(), State::unavailable("No output device"));
    EXPECT_FALSE(engine->chain());
    EXPECT_TRUE(hw->aggregateDevices().empty());
    EXPECT_TRUE(hw->processTaps().empty());
    // With no output there is nothing to apply the music level with, so the app is listed as
    // failed while its setting is kept.
    EXPECT_EQ(failures, (std::set<std::string>{std::string(demo::musicID)}));

    auto again = hw->addDevice(headsetSpec);
    // The replugged device is addressed by the id that addDevice returned, while the engine finds
    // it again through the unchanged UID in its settings.
    holdDevice = again;
    rt.runUntilIdle();
    play(300, again);
    EXPECT_EQ(states.back(), State::running("Corvel HS-40 USB Headset", true));
    EXPECT_NEAR(toneDB(1000, 9600, again), -12 + 20 * std::log10(0.5) + kEffectsDB, 0.2);
    // The unplugging removed the chain completely, so the return of the headset counts as a second
    // initial build and not as a rebuild of an existing chain.
    EXPECT_EQ(countLines("build reason=initial build"), 2u);
    (void)onHeadset;
}

TEST_F(Engine, DisablingTearsDownAndStopTwiceReportsOffAgain) {
    start(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    play(300);
    // Default settings stand for the equalizer switched off, and the teardown must name that
    // reason.
    OutputEQSettings off;
    engine->apply(off, {});
    rt.runUntilIdle();
    EXPECT_EQ(states.back(), State::off());
    EXPECT_FALSE(engine->chain());
    EXPECT_EQ(countLines("teardown reason=equalizer disabled"), 1u);
    EXPECT_TRUE(hw->aggregateDevices().empty());
    engine->stop();
    // The second call finds nothing left to stop and must still leave off as the last state.
    engine->stop();
    EXPECT_EQ(states.back(), State::off());
    EXPECT_GE(effects->applied.size(), 1u);
    EXPECT_EQ(effects->applied.back(), 0u); // unloaded
}

TEST_F(Engine, StopOnItsOwnQueueNeverHangs) {
    start(settings(true), {});
    play(100);
    // In a debug build the statement must die with this message. With NDEBUG defined the macro
    // simply runs the statement in this process, and then the stop must return and report off.
    EXPECT_DEBUG_DEATH(
        {
            engine->workQueue()->post([e = engine] { e->stop(); });
            rt.runUntilIdle();
            EXPECT_EQ(states.back(), State::off());
        },
        "own work queue");
}

TEST_F(Engine, ASampleRateChangeRebuildsForTheNewRate) {
    start(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    play(300);
    // The output device stays the same and only its rate changes. Filters depend on the rate, so
    // the chain has to be built again and not merely kept running.
    hw->setNominalRate(speakers, 44100);
    rt.runUntilIdle();
    play(300);
    EXPECT_EQ(countLines("build reason=sample rate changed"), 1u);
    ASSERT_TRUE(engine->chain());
    EXPECT_EQ(engine->chain()->sampleRate(), 44100);
    EXPECT_EQ(states.back(), State::running("Built-in Speakers", true));
}

// The version is the engine's own Mac's, whatever the process's says.
TEST_F(Engine, OlderSystemsFailWithTheirSentence) {
    // Just below the required 14.2, and set before start() because the engine is expected to
    // refuse at the first apply.
    os->setOSVersion({14, 1, 0});
    start(settings(true), {});
    EXPECT_EQ(states.back(), State::failed("Needs macOS 14.2 or newer"));
    EXPECT_TRUE(apps.empty()); // no process watch
    EXPECT_EQ(engine->holdCount(), 0u);
}

TEST_F(Engine, ALayoutFailureFallsBackOnceThenGivesUp) {
    start(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    play(300);
    // A lambda is used because the failure is provoked twice, on two different chains. An ASSERT
    // inside it leaves only the lambda, not the test.
    auto breakLayout = [&] {
        ASSERT_TRUE(engine->chain());
        std::vector<pa::AudioBuffer> wrong; // no input buffers at all
        std::vector<float> out(1024);
        // Two interleaved channels in 4096 bytes: 1024 floats of 4 bytes, or 512 frames. The
        // output is well formed, so only the missing input can break the layout.
        std::vector<pa::AudioBuffer> output{{2, 4096, out.data()}};
        engine->chain()->render(wrong, output); // the input no longer matches the sources
        ASSERT_TRUE(norvane_mixer_layout_failed(engine->chain()->mixer()));
    };
    breakLayout();
    play(100);
    EXPECT_EQ(countLines("build reason=safe fallback after IO layout failed"), 1u);
    ASSERT_TRUE(engine->fallback());
    EXPECT_EQ(failures.count(std::string(demo::musicID)), 1u); // shares one gain now
    // The second failure hits the fallback chain itself. There is no further step below it, so the
    // engine must fail for good and drop the chain.
    breakLayout();
    play(100);
    EXPECT_EQ(states.back(), State::failed("Could not read the separate app audio streams"));
    EXPECT_FALSE(engine->chain());
}

// The engine's own rack: effects change in place, without a rebuild, and the chain renders
// through them.
TEST(EngineRack, TheChainRendersThroughTheRack) {
    struct World : OutputWorld {
        // The fixture base is abstract until TestBody is defined. The empty body lets this test
        // create the world as a local object, which the framework does not run as a test of its
        // own.
        void TestBody() override {}
    } w;
    // Filled in through the registered component when the rack creates the unit, so it is null
    // until the effect is really loaded.
    std::shared_ptr<racktest::Glitch> unit;
    auto registry = std::make_shared<platform::audiounits::ComponentRegistry>();
    registry->add(racktest::component<racktest::Glitch>(&unit));
    auto rack = PluginRack::make(registry);
    auto engine = OutputEQEngine::make(w.system, w.hw, w.ws, w.os, rack);
    EXPECT_EQ(engine->rack(), rack);
    OutputEQSettings s;
    s.enabled = true;
    s.permissionVerified = true;
    engine->apply(s, {});
    w.rt.runUntilIdle();
    w.play(300);
    // Taken while the chain plays without effects; the same count afterwards shows that adding the
    // slot did not rebuild it.
    const auto builds = engine->buildCount();
    s.plugins = {racktest::slot(racktest::Glitch::subtype)};
    engine->apply(s, {});
    w.play(300);
    EXPECT_EQ(engine->buildCount(), builds);
    ASSERT_TRUE(unit);
    // The call counter shows that audio really went through the unit, not only that it was loaded.
    EXPECT_GT(unit->calls.load(), 0);
    EXPECT_GT(w.toneDB(1000), -20); // still playing, through the effect
    engine->stop();
    w.rt.runUntilIdle();
    // Stopping the engine also unloads the effects from the rack it was given, although the test
    // still owns that rack.
    EXPECT_TRUE(rack->isEmpty());
}

TEST_F(Engine, FollowingTheDefaultOutputMovesTheChainWithIt) {
    // No target UID is set, so the engine follows the system's default output.
    start(settings(true), mixOf({{demo::musicID, 0.5, false}}));
    play(300);
    const auto headset = hw->deviceID(demo::usbHeadsetUID);
    holdDevice = headset;
    hw->setDefaultDevice(pa::Direction::output, headset);
    rt.runUntilIdle();
    EXPECT_EQ(engine->holdCount(), 1u); // the levelled app is held on the new device at once
    // The hold on the new device comes first and the build waits until the old chain is gone, so
    // the levelled app is not heard there at full volume in between.
    EXPECT_EQ(countLines("build reason=output changed"), 0u);
    play(600, headset); // the old chain no longer runs, so its fade ends by its 150 ms deadline
    EXPECT_EQ(countLines("build reason=output changed"), 1u);
    EXPECT_EQ(states.back(), State::running("Corvel HS-40 USB Headset", true));
    EXPECT_EQ(engine->holdCount(), 0u);
    EXPECT_NEAR(toneDB(1000, 9600, headset), -12 + 20 * std::log10(0.5) + kEffectsDB, 0.1);
    // Only the aggregate device of the new chain may remain; those of the old chain and of the
    // hold must have been removed.
    EXPECT_EQ(hw->aggregateDevices().size(), 1u);
}
