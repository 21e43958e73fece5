// Process objects, process taps and private aggregate devices of the simulated audio server.
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/Signal.h"
#include "Platform/Audio/SimulatedAfplay.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::audio;

namespace {

PropertyAddress g(Selector s) { return {s, scope::global, element::main}; }

// A fresh fixture is built for each test, so every test starts with one stereo output device, one
// process that is playing and one that is not.
struct ProcessServer : ::testing::Test {
    runtime::TestRuntime rt;
    SimulatedAudioHardware hw;
    ObjectID speakers = hw.addDevice(DeviceSpec::outputDevice("Spk", "Speakers", transport::builtIn, 2));
    // A sine at -12 dB peaks at 10^(-12/20), about 0.251. The 0.2 thresholds in the mute test sit
    // just below that, and a peak near zero means muted.
    ObjectID music = hw.addProcess({501, std::string("com.tunebox.player"), sineSignal(1000, -12), std::nullopt, true});
    ObjectID other = hw.addProcess({502, std::nullopt, sineSignal(440, -12), std::nullopt, false});

    // Clears the recording first, so the peak covers only the four cycles run here. Running them
    // is also what moves the audio on, so some tests call this and ignore the result.
    float leftPeak() {
        hw.clearOutput(speakers);
        hw.runCycles(speakers, 4);
        return peak(hw.output(speakers).channel(0));
    }
    // Builds the JSON description that createAggregateDevice takes. Each tap UID becomes its own
    // entry with drift switched on.
    support::JSONValue aggregate(const std::string& uid, const std::string& main,
                                 const std::vector<std::string>& taps) {
        support::JSONObject o;
        o.set(aggregateKey::uid, uid);
        o.set(aggregateKey::name, "Agg");
        o.set(aggregateKey::isPrivate, true);
        o.set(aggregateKey::mainSubDevice, main);
        support::JSONArray list;
        for (auto& t : taps) {
            support::JSONObject e;
            e.set(aggregateKey::subUID, t);
            e.set(aggregateKey::drift, true);
            list.push_back(support::JSONValue(std::move(e)));
        }
        o.set(aggregateKey::tapList, std::move(list));
        return support::JSONValue(std::move(o));
    }
};

} // namespace

TEST_F(ProcessServer, ProcessObjectsAnswerTheirProperties) {
    auto list = hw.readObjectList(kSystemObject, g(sel::processObjectList));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<ObjectID>{music, other}));
    EXPECT_EQ(hw.readUInt32(music, g(sel::processPID)), 501u);
    EXPECT_EQ(hw.readText(music, g(sel::processBundleID)).value(), Text("com.tunebox.player"));
    // This process was added without a bundle ID, and the read then fails instead of giving an
    // empty text.
    EXPECT_FALSE(hw.readText(other, g(sel::processBundleID)));
    EXPECT_EQ(hw.readUInt32(other, g(sel::processIsRunningOutput)), 0u);
    PropertyValue pid(std::uint32_t(502));
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(kSystemObject, g(sel::translatePIDToProcessObject), &pid)),
              other);
    // A PID that no process has is answered with object 0 and not with an error, so a caller has
    // to check the value too.
    PropertyValue none(std::uint32_t(9));
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(kSystemObject, g(sel::translatePIDToProcessObject), &none)), 0u);
    // The playing process is heard on the default output.
    EXPECT_NEAR(leftPeak(), std::pow(10.0, -12 / 20.0), 0.01);
    int calls = 0;
    auto q = runtime::makeSerialQueue("t");
    ASSERT_TRUE(hw.addPropertyListener(other, g(sel::processIsRunningOutput), q, [&](auto) { ++calls; }));
    hw.setProcessRunningOutput(other, true);
    // The change is delivered through the queue, so the count is right only after the runtime has
    // run its pending work.
    rt.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(ProcessServer, MakingATapAsksForTheRecordingGrantEachTime) {
    int asked = 0;
    hw.setTapConsent([&] { ++asked; });
    auto tap = hw.createProcessTap(TapDescription::scoped({music}, "Spk"));
    ASSERT_TRUE(tap);
    EXPECT_EQ(asked, 1);
    hw.destroyProcessTap(*tap);
    auto again = hw.createProcessTap(TapDescription::scoped({music}, "Spk"));
    ASSERT_TRUE(again);
    EXPECT_EQ(asked, 2);
    hw.destroyProcessTap(*again);
}

TEST_F(ProcessServer, MuteBehaviours) {
    auto tapUnmuted = hw.createProcessTap([&] {
        auto d = TapDescription::scoped({music}, "Spk");
        d.muteBehavior = TapMuteBehavior::unmuted;
        return d;
    }());
    ASSERT_TRUE(tapUnmuted);
    EXPECT_GT(leftPeak(), 0.2f);
    hw.destroyProcessTap(*tapUnmuted);

    // This description serves twice: here for a tap that mutes only while it is read, and at the
    // end, changed to muted, for one that needs no reader.
    auto d = TapDescription::scoped({music}, "Spk");
    d.muteBehavior = TapMuteBehavior::mutedWhenTapped;
    auto tap = hw.createProcessTap(d);
    ASSERT_TRUE(tap);
    EXPECT_GT(leftPeak(), 0.2f); // nobody reads it yet
    auto uid = hw.readText(*tap, g(sel::tapUID));
    ASSERT_TRUE(uid && *uid);
    auto agg = hw.createAggregateDevice(aggregate("gg.varn.quendal.eq.T", "Spk", {**uid}));
    ASSERT_TRUE(agg);
    float captured = 0;
    // The tap arrives as one interleaved stereo buffer of 4-byte floats. captured is overwritten
    // on each cycle, so it holds the peak of the latest one. A failed ASSERT in here leaves only
    // this block, not the test body.
    auto proc = hw.createIOProc(*agg, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, const AudioTimestamp&,
                                          std::span<AudioBuffer>, const AudioTimestamp&) {
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(in[0].channels, 2u);
        captured = peak(std::span<const float>(static_cast<const float*>(in[0].data), in[0].byteSize / 4));
    });
    ASSERT_TRUE(proc);
    ASSERT_EQ(hw.startDevice(*agg, *proc), status::ok);
    // Cycles are run on the speakers, the aggregate's main device, and that is enough to run the
    // aggregate's procedure: captured gets the full level while the speakers stay silent.
    EXPECT_LT(leftPeak(), 1e-6f); // read by a running aggregate: silent at the device
    EXPECT_NEAR(captured, std::pow(10.0, -12 / 20.0), 0.01);
    // Without the system audio recording grant the tap hears silence.
    hw.setCaptureAllowed(false);
    // Called for its cycles alone, which refresh captured under the new setting.
    leftPeak();
    EXPECT_EQ(captured, 0.0f);
    hw.setCaptureAllowed(true);
    leftPeak();
    EXPECT_NEAR(captured, std::pow(10.0, -12 / 20.0), 0.01);
    hw.stopDevice(*agg, *proc);
    // The tap and the procedure both still exist here; stopping the read is what brings the sound
    // back.
    EXPECT_GT(leftPeak(), 0.2f);
    hw.destroyIOProc(*agg, *proc);
    EXPECT_EQ(hw.destroyAggregateDevice(*agg), status::ok);
    hw.destroyProcessTap(*tap);

    d.muteBehavior = TapMuteBehavior::muted;
    auto held = hw.createProcessTap(d);
    EXPECT_LT(leftPeak(), 1e-6f);
    hw.destroyProcessTap(*held);
    EXPECT_GT(leftPeak(), 0.2f);
    EXPECT_TRUE(hw.processTaps().empty());
    EXPECT_TRUE(hw.aggregateDevices().empty());
}

TEST_F(ProcessServer, TapFormatsAndAggregateErrors) {
    auto global = hw.createProcessTap(TapDescription::stereoGlobalExcluding({}));
    ASSERT_TRUE(global);
    auto f = hw.readFormat(*global, g(sel::tapFormat));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channelsPerFrame, 2u);
    EXPECT_TRUE(f->isInterleaved());
    EXPECT_FALSE(hw.createProcessTap(TapDescription::scoped({music}, "Nowhere")));
    // The two failures are told apart: an unknown tap UID gives badObject, an unknown main device
    // UID gives badDevice. A failed creation does not use up the aggregate's UID, as the
    // successful one below has the same.
    EXPECT_EQ(hw.createAggregateDevice(aggregate("gg.varn.quendal.eq.X", "Spk", {"no-such-tap"})).error(),
              status::badObject);
    EXPECT_EQ(hw.createAggregateDevice(aggregate("gg.varn.quendal.eq.X", "Nowhere", {})).error(), status::badDevice);
    auto agg = hw.createAggregateDevice(
        aggregate("gg.varn.quendal.eq.X", "Spk", {*hw.readText(*global, g(sel::tapUID)).value()}));
    ASSERT_TRUE(agg);
    EXPECT_EQ(hw.readUInt32(*agg, g(sel::transportType)), transport::aggregate);
    // Its main device unplugged: the aggregate is dead but still there to destroy.
    hw.removeDevice(speakers);
    EXPECT_EQ(hw.readUInt32(*agg, g(sel::isAlive)), 0u);
    EXPECT_EQ(hw.destroyAggregateDevice(*agg), status::ok);
}

// The simulated afplay: a process playing a chime for one second of the runtime clock.
TEST_F(ProcessServer, AfplayPlaysForASecond) {
    auto ws = platform::workspace::SimulatedWorkspace::make();
    // The program takes a shared pointer, but hw is a member of the fixture, so the deleter does
    // nothing. With the default deleter the last owner would delete an object that was not made
    // with new.
    auto shared = std::shared_ptr<SimulatedAudioHardware>(&hw, [](SimulatedAudioHardware*) {});
    auto program = afplayProgram(shared, ws);
    const auto before = hw.processObjects().size();
    auto chime = program({"-v", "0.2", "/System/Library/Sounds/Glass.aiff"});
    ASSERT_TRUE(chime);
    EXPECT_EQ(hw.processObjects().size(), before + 1);
    // Measured before the clock moves, since the chime's process is gone after one second and only
    // the music is left to compare with.
    const float withChime = leftPeak();
    rt.advance(runtime::seconds(0.999));
    EXPECT_TRUE(chime->isRunning());
    rt.advance(runtime::seconds(0.001));
    EXPECT_FALSE(chime->isRunning());
    EXPECT_EQ(chime->exitStatus(), 0);
    EXPECT_EQ(hw.processObjects().size(), before);
    EXPECT_GT(withChime, leftPeak()); // the chime added to the music
    auto stopped = program({"-v", "0.5", "x"});
    stopped->terminate();
    EXPECT_EQ(hw.processObjects().size(), before);
    EXPECT_EQ(stopped->exitStatus(), std::nullopt);
    // A volume that is not a number still gives back a process handle; the failure shows as exit
    // status 1.
    auto bad = program({"-v", "loud", "x"});
    EXPECT_EQ(bad->exitStatus(), 1);
}
