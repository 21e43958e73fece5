/*
 * Runs the engine that plays a quiet tone on chosen output devices against simulated hardware, and
 * compares the recorded samples with a reference made by ToneGenerator. apply takes the complete
 * map from device UID to settings and queues a pass, rt.runUntilIdle carries it out, and
 * hw->runCycles then drives the callbacks that write the sound. Results are read from the reported
 * statuses, the number of IO procs on a device and the recorded output. Later tests deal with
 * order: replugging, changed settings, stopping and releasing while work is still queued.
 */
#include "AudioCore/KeepAliveEngine.h"
#include "AudioCore/ToneGenerator.h"
#include "DeviceTestSupport.h"
#include "Platform/Audio/Recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace audiocore;
namespace pa = platform::audio;
using Status = KeepAliveEngine::DeviceStatus;
using Statuses = std::vector<KeepAliveEngine::DeviceStatus>;

namespace {

// The arguments are level in dB, frequency in Hz, pulse period and burst length in seconds. A
// period of 0 means a continuous tone.
KeepAliveSettings tone(double levelDB = -60, double hz = 40, double pulse = 0, double burst = 0.5) {
    return {true, levelDB, hz, pulse, burst};
}

// What the engine should play: the tone rule, frame by frame, on every channel.
std::vector<float> expectedTone(const KeepAliveSettings& s, double rate, std::size_t frames, std::size_t channels) {
    std::vector<float> out(frames * channels);
    // A new generator starts at frame 0, so the reference matches a recording only if that begins
    // with the stream's first cycle.
    ToneGenerator(s, rate).fill(out.data(), frames, channels);
    return out;
}

} // namespace

// Puts an engine on the simulated system and hardware and keeps each report with the label of the
// queue it came on.
struct KeepAlive : SimulatedDesk {
    std::shared_ptr<KeepAliveEngine> engine = KeepAliveEngine::make(system, hw);
    std::vector<Statuses> reports;
    std::vector<std::string> queues;

    void SetUp() override {
        engine->setOnStatus([this](const Statuses& s) {
            reports.push_back(s);
            queues.push_back(currentQueueLabel());
        });
    }
    // Clears the earlier recording first, so only the new cycles are returned. The stream itself
    // is not rewound, and a second call picks up the tone where it had got to.
    pa::Recording play(std::string_view uid, std::uint32_t cycles, std::uint32_t frames = 512) {
        hw->clearOutput(id(uid));
        hw->runCycles(id(uid), cycles, frames);
        return hw->output(id(uid));
    }
    // An empty result can mean no report at all or a report of no devices. Tests that need to tell
    // these apart look at reports directly.
    Statuses last() { return reports.empty() ? Statuses{} : reports.back(); }
};

TEST_F(KeepAlive, PlaysTheToneSampleExactAcrossCyclesBesideOtherSound) {
    plug(output("spk"));
    engine->apply({{"spk", tone(-60, 40)}});
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"spk", true, std::nullopt}}));
    EXPECT_EQ(queues.back(), "gg.varn.quendal.keepalive");
    EXPECT_EQ(hw->ioProcCount(id("spk")), 1u);

    // Cycles of uneven sizes: the waveform runs on unbroken.
    hw->clearOutput(id("spk"));
    std::size_t total = 0;
    for (std::uint32_t frames : {512u, 1u, 63u, 64u, 65u, 999u, 4096u, 512u}) {
        hw->runCycles(id("spk"), 1, frames);
        total += frames;
    }
    auto r = hw->output(id("spk"));
    // The sizes add up to 6312 frames, and the reference is made in one go. With exact equality, a
    // phase that restarted or drifted at a cycle boundary would fail here.
    EXPECT_EQ(r.samples, expectedTone(tone(-60, 40), 48000, total, 2));
    // One callback per cycle, whatever its size. A UID without a stream counts 0.
    EXPECT_EQ(engine->callbackCount("spk"), 8);
    EXPECT_EQ(engine->callbackCount("other"), 0);

    auto longer = play("spk", 200);
    EXPECT_NEAR(pa::estimateFrequency(longer.channel(0), 48000), 40, 0.05);
    // -60 dB is 10^(-60/20) = 0.001 of full scale.
    EXPECT_NEAR(pa::peak(longer.channel(1)), 0.001f, 1e-6);
}

TEST_F(KeepAlive, PulsesOnlyDuringTheBurstOfEachPeriod) {
    plug(output("spk", 1));
    // At 48000 Hz the period of 2 s is 96000 frames and the burst of 0.1 s is 4800.
    engine->apply({{"spk", tone(-50, 100, 2, 0.1)}});
    rt.runUntilIdle();
    // 563 cycles of 512 frames are 288256, just over the 288000 needed for three periods.
    auto r = play("spk", 563); // three periods of 96000 frames, in 512-frame cycles
    auto s = r.channel(0);
    auto runs = pa::soundRuns(s, 0.0f, 64);
    ASSERT_GE(runs.size(), 7u);
    // Frame 0 is sin(0) = 0 exactly; the tone is on for frames 0 … 4799 of every period.
    EXPECT_EQ(runs[0], (pa::Run{false, 0, 1}));
    // A run is sound or silence, its first frame and its length. This one starts at 1 and ends
    // where the silence begins, at 4800; that silence lasts 96000 - 4800 = 91200 frames.
    EXPECT_EQ(runs[1], (pa::Run{true, 1, 4799}));
    EXPECT_EQ(runs[2], (pa::Run{false, 4800, 91200}));
    EXPECT_EQ(runs[3], (pa::Run{true, 96000, 4800}));
    EXPECT_EQ(runs[4], (pa::Run{false, 100800, 91200}));
    EXPECT_EQ(runs[5], (pa::Run{true, 192000, 4800}));
    EXPECT_EQ(s, expectedTone(tone(-50, 100, 2, 0.1), 48000, s.size(), 1));
}

TEST_F(KeepAlive, SplitStereoChannelsCarryTheSameContinuousTone) {
    auto spec = output("split");
    spec.output = {pa::StreamSpec{2, pa::SampleFormat::float32, false}};
    plug(spec);
    engine->apply({{"split", tone(-40, 440)}});
    rt.runUntilIdle();
    ASSERT_EQ(last(), (Statuses{{"split", true, std::nullopt}}));
    auto r = play("split", 10);
    // Each channel has its own buffer here, so a one-channel reference of 10 x 512 = 5120 frames
    // must match both. Advancing the tone once per channel instead of once per frame would break
    // this.
    auto expected = expectedTone(tone(-40, 440), 48000, 5120, 1);
    EXPECT_EQ(r.channel(0), expected);
    EXPECT_EQ(r.channel(1), expected);
}

TEST_F(KeepAlive, AnUnusableSampleRateCountsAs48000) {
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto spec = output("spk");
        spec.nominalRate = rate;
        plug(spec);
        engine->apply({{"spk", tone(-40, 480)}});
        rt.runUntilIdle();
        ASSERT_EQ(last(), (Statuses{{"spk", true, std::nullopt}})) << rate;
        auto r = play("spk", 4);
        for (float v : r.samples) ASSERT_TRUE(std::isfinite(v)) << rate;
        // The reference uses 48000, so the match shows that the fallback rate sets the pitch, not
        // just that the samples are finite.
        EXPECT_EQ(r.samples, expectedTone(tone(-40, 480), 48000, 2048, 2)) << rate;
        // Takes the stream down before the device goes, so the next rate begins with a new device
        // and a tone at frame 0.
        engine->apply({});
        rt.runUntilIdle();
        unplug("spk");
        rt.runUntilIdle();
    }
}

TEST_F(KeepAlive, StartFailuresBecomeStatusTexts) {
    auto integer = output("int16");
    integer.output = {pa::StreamSpec{2, pa::SampleFormat::int16}};
    plug(integer);
    plug(output("badproc"));
    plug(output("badstart"));
    auto oddStreams = output("unreadable");
    plug(oddStreams);
    plug(input("mic"));
    // The last argument limits the fault to a single use, which the retry further down depends on.
    // The stream fault below has no such limit.
    hw->injectFault({id("badproc"), pa::kSelectorWildcard, pa::scope::wildcard, pa::op::createIOProc, -50, 1});
    hw->injectFault(
        {id("badstart"), pa::kSelectorWildcard, pa::scope::wildcard, pa::op::startDevice, pa::status::badDevice, 1});
    for (auto stream : hw->streamIDs(id("unreadable"), pa::scope::output))
        hw->injectFault({stream, pa::sel::streamDirection, pa::scope::wildcard, pa::op::read, pa::status::unspecified});

    engine->apply({{"int16", tone()},
                   {"badproc", tone()},
                   {"badstart", tone()},
                   {"unreadable", tone()},
                   {"mic", tone()},
                   {"absent", tone()}});
    rt.runUntilIdle();
    // Entries come out in UID order. A device that is absent or has no outputs is merely not
    // running and has no error text; a text appears only where a start was tried and failed.
    EXPECT_EQ(last(), (Statuses{
                          {"absent", false, std::nullopt},
                          {"badproc", false, "create IOProc failed (OSStatus -50)"},
                          {"badstart", false, "start device failed (OSStatus 560227702)"},
                          {"int16", false, "unsupported stream format: format 1819304813 bits 16"},
                          {"mic", false, std::nullopt}, // no output channels: not a device to keep awake
                          {"unreadable", false, "unsupported stream format: no output stream"},
                      }));
    // A failed start must leave nothing behind. For "badstart" the IO proc had already been
    // created when starting failed, so it has to be removed again.
    for (auto uid : {"int16", "badproc", "badstart", "unreadable"}) EXPECT_EQ(hw->ioProcCount(id(uid)), 0u) << uid;

    // A failed start is tried again at the next change: the one-off faults are used up.
    plug(output("another"));
    rt.runUntilIdle();
    // "another" is not in the applied map and gets no entry, so the indexes still follow the list
    // above: 1 is badproc, 2 badstart, 3 int16. The last fails again because its format has not
    // changed.
    EXPECT_EQ(last().at(1), (Status{"badproc", true, std::nullopt}));
    EXPECT_EQ(last().at(2), (Status{"badstart", true, std::nullopt}));
    EXPECT_EQ(last().at(3).error, "unsupported stream format: format 1819304813 bits 16");
}

TEST_F(KeepAlive, AToneStreamOnAnInputOnlyDeviceHasNoOutputStream) {
    plug(input("mic"));
    // The engine passes over input-only devices without an error, so the stream is built directly
    // to reach this failure.
    ToneStream stream("mic", id("mic"), tone(), hw);
    auto r = stream.start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "unsupported stream format: no output stream");
    EXPECT_FALSE(stream.procID());
}

TEST_F(KeepAlive, UnplugStopsTheToneAndReplugStartsItAgain) {
    plug(output("spk"));
    plug(output("hdmi"));
    engine->apply({{"spk", tone()}, {"hdmi", tone(-50)}});
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"hdmi", true, std::nullopt}, {"spk", true, std::nullopt}}));

    unplug("spk");
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"hdmi", true, std::nullopt}, {"spk", false, std::nullopt}}));
    // The count belongs to the running stream and goes with it when the device is unplugged.
    EXPECT_EQ(engine->callbackCount("spk"), 0);

    plug(output("spk"));
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"hdmi", true, std::nullopt}, {"spk", true, std::nullopt}}));
    // A replugged device gets a new stream, whose tone begins at frame 0 again and so equals a
    // fresh reference.
    EXPECT_EQ(play("spk", 2).samples, expectedTone(tone(), 48000, 1024, 2));

    // Out and back in before the engine hears of it: the tone moves to the new device object.
    unplug("spk");
    plug(output("spk"));
    rt.runUntilIdle();
    // The UID is the same but the device object is new. An engine that compared only UIDs would
    // think the tone was still running and leave the new object silent.
    EXPECT_EQ(hw->ioProcCount(id("spk")), 1u);
    EXPECT_EQ(play("spk", 2).samples, expectedTone(tone(), 48000, 1024, 2));
    EXPECT_EQ(last().at(1), (Status{"spk", true, std::nullopt}));
}

TEST_F(KeepAlive, OnlyAChangeOfTheClampedSettingsRestartsAStream) {
    plug(output("spk"));
    engine->apply({{"spk", tone(-100)}});
    rt.runUntilIdle();
    // These cycles make a restart visible, because a new stream counts its callbacks from 0.
    hw->runCycles(id("spk"), 5);
    ASSERT_EQ(engine->callbackCount("spk"), 5);

    engine->apply({{"spk", tone(-100)}}); // the same map
    rt.runUntilIdle();
    engine->apply({{"spk", tone(-95)}}); // both are −90 once clamped
    rt.runUntilIdle();
    hw->setNominalRate(id("spk"), 44100); // a rate change alone
    rt.runUntilIdle();
    EXPECT_EQ(engine->callbackCount("spk"), 5) << "left running untouched";

    engine->apply({{"spk", tone(-70)}});
    rt.runUntilIdle();
    EXPECT_EQ(engine->callbackCount("spk"), 0) << "restarted";
    EXPECT_EQ(hw->ioProcCount(id("spk")), 1u);
    // The new level is the proof that the changed settings were taken up: 10^(-70/20) is about
    // 0.000316.
    EXPECT_NEAR(pa::peak(play("spk", 20).channel(0)), std::pow(10.0, -70 / 20.0), 1e-6);
}

TEST_F(KeepAlive, DisabledEntriesAndAnEmptyMap) {
    plug(output("spk"));
    plug(output("hdmi"));
    engine->apply({{"spk", tone()}, {"hdmi", KeepAliveSettings{false, -60, 40, 0, 0.5}}});
    rt.runUntilIdle();
    // A disabled entry is left out of the report altogether, unlike an enabled one whose device is
    // absent, which is listed as not running.
    EXPECT_EQ(last(), (Statuses{{"spk", true, std::nullopt}}));
    EXPECT_EQ(hw->ioProcCount(id("hdmi")), 0u);

    engine->apply({});
    rt.runUntilIdle();
    // Reads reports directly, since last() would also give an empty list if no report had come.
    EXPECT_EQ(reports.back(), Statuses{});
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_TRUE(pa::isSilent(play("spk", 2).samples));
}

TEST_F(KeepAlive, StopReallyStops) {
    plug(output("spk"));
    // Work queued before the stop does not start anything.
    engine->apply({{"spk", tone()}});
    engine->stop();
    rt.runUntilIdle();
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_TRUE(reports.empty());

    // Running tones stop at once; later device changes and queued passes change nothing.
    engine->apply({{"spk", tone()}});
    rt.runUntilIdle();
    ASSERT_EQ(hw->ioProcCount(id("spk")), 1u);
    std::size_t reported = reports.size();
    engine->apply({{"spk", tone(-50)}}); // a restart queued…
    engine->stop();                      // …then the stop
    // Checked without running the queue: stop has removed the IO proc by the time it returns.
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_EQ(engine->callbackCount("spk"), 0);
    // A new device and a new default would both set off a pass if the engine were still
    // subscribed.
    plug(output("hdmi"));
    hw->setDefaultDevice(pa::Direction::output, id("hdmi"));
    rt.runUntilIdle();
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_EQ(reports.size(), reported);
    EXPECT_TRUE(pa::isSilent(play("spk", 4).samples));

    // A later apply subscribes again.
    engine->apply({{"spk", tone()}});
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"spk", true, std::nullopt}}));
    // The report that follows the unplugging shows that device changes reach the engine again.
    unplug("spk");
    rt.runUntilIdle();
    EXPECT_EQ(last(), (Statuses{{"spk", false, std::nullopt}}));
}

TEST_F(KeepAlive, AStopArrivingWhileAToneStartsDropsThatTone) {
    plug(output("spk"));
    engine->apply({{"spk", tone()}});
    bool stopped = false;
    // The engine reads the device's rate while it starts the tone, without its lock held; a stop
    // from another thread can land right there.
    hw->setReadHook([&](pa::ObjectID, const pa::PropertyAddress& a) {
        // The flag limits this to one stop and is set before the call, so a read made during the
        // stop cannot trigger another.
        if (a.selector == pa::sel::nominalSampleRate && !stopped) {
            stopped = true;
            engine->stop();
        }
    });
    rt.runUntilIdle();
    // The hook refers to a local variable of this test, so it has to go before the test ends.
    hw->setReadHook({});
    EXPECT_TRUE(stopped);
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    EXPECT_EQ(engine->callbackCount("spk"), 0);
    // The interrupted pass sends no report either, so a listener is not told of a tone that has
    // already been dropped.
    EXPECT_TRUE(reports.empty());
}

TEST_F(KeepAlive, ReleasingTheEngineStopsItsTones) {
    plug(output("spk"));
    engine->apply({{"spk", tone()}});
    rt.runUntilIdle();
    ASSERT_EQ(hw->ioProcCount(id("spk")), 1u);
    engine->apply({{"spk", tone(-40)}}); // queued work holds the engine weakly
    engine.reset();
    // Holds before the queue runs, so the tone is stopped by the release itself and not by a later
    // pass.
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
    rt.runUntilIdle();
    unplug("spk");
    plug(output("spk"));
    rt.runUntilIdle();
    // Neither the queued restart nor the replugged device brings the tone back once the engine is
    // gone.
    EXPECT_EQ(hw->ioProcCount(id("spk")), 0u);
}
