/*
 * Checks the microphone path at three depths: single chains fed hand-made buffers through cycle(),
 * an engine following devices on a simulated desk, and a whole demo desk recorded through the
 * virtual microphone's plug-in. A chain answers within cycle() itself, so its tests read the
 * output buffer and the peaks straight afterwards. An engine works on its own queue: after apply()
 * or a device change, the test must advance the runtime's clock before it reads the reported
 * states. The recordings are compared bit for bit, either with the same processing computed apart
 * or with a second recording.
 */
#include "DeviceTestSupport.h"
#include "RackTestSupport.h"

#include "AudioCore/MicEngine.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/AudioUnits/RenderEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

using namespace audiocore;
namespace pa = platform::audio;

namespace {

// Aggregates that fail on demand and hand the test the IO block.
struct FakeAggregates : AggregateDevices {
    Status createStatus = 0;
    // Reports success with object ID 0, which the chain has to treat as a failure as well.
    bool zeroID = false;
    Status procStatus = 0;
    Status startStatus = 0;
    int created = 0, destroyed = 0, procsDestroyed = 0;
    support::JSONValue description;
    pa::IOBlock block;

    // The description is kept even when the call fails. A real success counts in created and gets
    // a distinct non-zero ID: 7001, then 7002 and so on.
    std::expected<ObjectID, Status> createAggregateDevice(const support::JSONValue& d) override {
        description = d;
        if (createStatus) return std::unexpected(createStatus);
        if (zeroID) return ObjectID{0};
        ++created;
        return ObjectID(7000 + created);
    }
    Status destroyAggregateDevice(ObjectID) override { return ++destroyed, 0; }
    std::expected<IOProcID, Status> createIOProc(ObjectID, pa::IOBlock b) override {
        if (procStatus) return std::unexpected(procStatus);
        block = std::move(b);
        return IOProcID{1};
    }
    Status destroyIOProc(ObjectID, IOProcID) override { return ++procsDestroyed, 0; }
    Status startDevice(ObjectID, IOProcID) override { return startStatus; }
    Status stopDevice(ObjectID, IOProcID) override { return 0; }
};

// The object ID is the same for every device made here, so devices differ by uid and by the name
// derived from it: "mic" becomes "mic name".
AudioDeviceInfo device(std::string uid, int in, int out) {
    AudioDeviceInfo d;
    d.objectID = 42;
    d.uid = std::move(uid);
    d.name = d.uid + " name";
    d.inputChannels = in;
    d.outputChannels = out;
    return d;
}

// Settings under which the chain leaves samples exactly as they are.
MicSettings transparent() {
    MicSettings s;
    s.enabled = true;
    // These two stages are switched off by hand; the gate and the compressor are already off by
    // default, which the non-finite test below asserts.
    s.highPassEnabled = false;
    s.eq.enabled = false;
    return s;
}

} // namespace

// Calls cycle() directly with the outputs in the aggregate's order: the source's own first, if it
// has any, then the virtual microphone's, then one more. The chain has to find the right buffer
// from the source's output channel count and clear whatever the frames do not fill.
TEST(MicChain, MixesToMonoAndWritesTheVirtualMicrophonesBuffer) {
    runtime::TestRuntime rt;
    auto agg = std::make_shared<FakeAggregates>();
    auto rack = PluginRack::make(platform::audiounits::ComponentRegistry::demo());

    struct Case {
        std::uint32_t inChannels;
        // With 0 the virtual microphone's buffer comes first in the output list, with 2 it comes
        // second.
        int sourceOutputs;
    } cases[] = {{1, 0}, {2, 2}, {4, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.inChannels);
        auto chain = MicChain::make(device("mic", int(c.inChannels), c.sourceOutputs), 48000, transparent(), rack, agg);
        ASSERT_TRUE(chain);
        std::vector<float> in(64 * c.inChannels);
        // Channel k carries the ramp times k + 1, so the channels can be told apart. With four
        // channels the expected mono is the mean of the first two, 1.5 times the ramp; taking in
        // all four would give 2.5 times.
        for (std::size_t f = 0; f < 64; ++f)
            for (std::uint32_t k = 0; k < c.inChannels; ++k) in[f * c.inChannels + k] = float(f) * 0.01f * float(k + 1);
        // Everything starts at 9, a value the chain never produces here, so a sample left
        // untouched shows up. The 200 floats for the virtual microphone are 100 stereo frames,
        // more than the 64 frames of input.
        std::vector<float> source(128, 9.0f), vm(200, 9.0f), after(8, 9.0f);
        std::vector<pa::AudioBuffer> outs;
        if (c.sourceOutputs) outs.push_back({2, 128 * 4, source.data()});
        outs.push_back({2, 200 * 4, vm.data()});
        outs.push_back({2, 8 * 4, after.data()});
        pa::AudioBuffer input{c.inChannels, std::uint32_t(in.size() * 4), in.data()};
        (*chain)->cycle(std::span(&input, 1), outs);
        for (std::size_t f = 0; f < 64; ++f) {
            const float mono = c.inChannels == 1 ? in[f] : (in[f * c.inChannels] + in[f * c.inChannels + 1]) * 0.5f;
            ASSERT_EQ(vm[2 * f], mono) << f;
            ASSERT_EQ(vm[2 * f + 1], mono) << f;
        }
        for (std::size_t i = 128; i < 200; ++i) ASSERT_EQ(vm[i], 0.0f) << "beyond the frames: silence";
        if (c.sourceOutputs) {
            for (float v : source) ASSERT_EQ(v, 0.0f) << "the source's own outputs are silenced";
        }
        EXPECT_EQ(after[0], 9.0f) << "buffers after the virtual microphone's are left alone";

        // No input data: silence for the virtual microphone.
        pa::AudioBuffer empty{c.inChannels, 0, nullptr};
        (*chain)->cycle(std::span(&empty, 1), outs);
        for (float v : vm) ASSERT_EQ(v, 0.0f);
        // The silent cycle does not erase the peaks of the one before; reading them does, hence
        // the zeros on the second read. Equal peaks also show that the input is measured after the
        // mix: with four channels the raw peak would be 2.52, while the mono peak is 0.945.
        auto [inPeak, outPeak] = (*chain)->takePeaks();
        EXPECT_GT(inPeak, 0.0f);
        EXPECT_EQ(inPeak, outPeak);
        EXPECT_EQ((*chain)->takePeaks(), (std::pair{0.0f, 0.0f}));
    }
    EXPECT_EQ(agg->destroyed, 3) << "each chain's aggregate is destroyed once, on release";

    // Its description: private, clocked by the source, drift compensation on the virtual mic.
    const auto& o = *agg->description.object();
    // The fake keeps the last description it was given, so these lines look at the four-channel
    // case.
    EXPECT_EQ(*o.find("name")->string(), "Norvane Mic Engine");
    EXPECT_TRUE(o.find("uid")->string()->starts_with("gg.varn.quendal.micengine."));
    EXPECT_EQ(*o.find("master")->string(), "mic");
    EXPECT_EQ(*o.find("private"), support::JSONValue(true));
    const auto& subs = *o.find("subdevices")->array();
    // The source comes first and the virtual microphone second, the order that decides where its
    // buffer lies in the output list.
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(*subs[1].object()->find("uid")->string(), "QuendalMicDevice_UID");
    EXPECT_EQ(*subs[1].object()->find("drift"), support::JSONValue(true));
}

// With the default settings (gate and compressor off) a bad sample from the microphone, or an
// effect that emits NaN, would reach the virtual microphone: such a block is written as
// silence, every stage starts afresh, and the next clean block is heard.
TEST(MicChain, ANonFiniteBlockReachesTheVirtualMicrophoneAsSilence) {
    runtime::TestRuntime rt;
    auto agg = std::make_shared<FakeAggregates>();
    auto registry = std::make_shared<platform::audiounits::ComponentRegistry>();
    // Filled in when the rack instantiates the effect; until a slot asks for it this stays null.
    std::shared_ptr<racktest::NaNEmitter> emitter;
    registry->add(racktest::component<racktest::NaNEmitter>(&emitter));
    auto rack = PluginRack::make(registry);
    MicSettings defaults;
    defaults.enabled = true;
    ASSERT_FALSE(defaults.gate.enabled);
    ASSERT_FALSE(defaults.compressor.enabled);

    constexpr std::size_t frames = 1024;
    auto chain = MicChain::make(device("mic", 1, 0), 48000, defaults, rack, agg);
    ASSERT_TRUE(chain);
    std::vector<float> in(frames), vm(frames * 2);
    // Fills the input anew each time, which also wipes a bad sample left by the block before.
    auto run = [&] {
        for (std::size_t f = 0; f < frames; ++f) in[f] = 0.3f * std::sin(float(f) * 0.05f);
        pa::AudioBuffer input{1, std::uint32_t(frames * 4), in.data()};
        pa::AudioBuffer out{2, std::uint32_t(vm.size() * 4), vm.data()};
        (*chain)->cycle(std::span(&input, 1), std::span(&out, 1));
    };
    auto finite = [&] { return std::all_of(vm.begin(), vm.end(), [](float x) { return std::isfinite(x); }); };
    // NaN fails this too, as it compares unequal to zero. For the same reason heard() needs
    // finite() besides: NaN would pass its test for non-zero.
    auto silent = [&] { return std::all_of(vm.begin(), vm.end(), [](float x) { return x == 0.0f; }); };
    auto heard = [&] { return finite() && std::any_of(vm.begin(), vm.end(), [](float x) { return x != 0.0f; }); };

    // After four clean blocks the filters carry signal history when the bad sample arrives.
    for (int i = 0; i < 4; ++i) run();
    ASSERT_TRUE(heard());
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        for (std::size_t f = 0; f < frames; ++f) in[f] = 0.3f * std::sin(float(f) * 0.05f);
        // One bad sample at frame 100 condemns all 1024 frames: the 100 clean ones before it are
        // silenced too.
        in[100] = bad;
        pa::AudioBuffer input{1, std::uint32_t(frames * 4), in.data()};
        pa::AudioBuffer out{2, std::uint32_t(vm.size() * 4), vm.data()};
        (*chain)->cycle(std::span(&input, 1), std::span(&out, 1));
        EXPECT_TRUE(finite());
        EXPECT_TRUE(silent());
        // This block would come out non-finite if a filter had kept the bad sample in its memory.
        run();
        EXPECT_TRUE(heard()) << "the next clean block is heard";
    }

    // An effect in the rack that emits NaN: silence while it does, and it is reset.
    auto slot = racktest::slot(racktest::NaNEmitter::subtype);
    // Applied after the chain was built: the chain picks up the rack's new session without being
    // rebuilt. The session and the effect's instance are there once the queued work has run.
    rack->apply({slot}, 48000);
    rt.runUntilIdle();
    ASSERT_TRUE(rack->hasSession());
    ASSERT_TRUE(emitter);
    run();
    EXPECT_TRUE(finite());
    EXPECT_TRUE(silent());
    // One bad block, one reset. The bad microphone blocks above came before this instance existed,
    // so they do not count.
    EXPECT_EQ(emitter->resets.load(), 1);
    emitter->emitting = false;
    run();
    EXPECT_TRUE(heard());
}

// An infinite or NaN sample from the microphone is not measured: the input meter reads the
// finite samples around it.
TEST(MicChain, ABadSampleFromTheMicrophoneLeavesTheInputMeterFinite) {
    runtime::TestRuntime rt;
    auto agg = std::make_shared<FakeAggregates>();
    // A chain may be built without a rack; it then runs with no effects.
    auto chain = MicChain::make(device("mic", 1, 0), 48000, transparent(), nullptr, agg);
    ASSERT_TRUE(chain);
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        std::vector<float> in(256, 0.25f), vm(512);
        in[7] = bad;
        pa::AudioBuffer input{1, std::uint32_t(in.size() * 4), in.data()};
        pa::AudioBuffer out{2, std::uint32_t(vm.size() * 4), vm.data()};
        (*chain)->cycle(std::span(&input, 1), std::span(&out, 1));
        // takePeaks() also clears the peaks, so each pass must find 0.25 from its own 255 good
        // samples.
        EXPECT_EQ((*chain)->takePeaks().first, 0.25f) << bad;
    }
}

// Takes the failures of make() one at a time with one shared fake, so each failure is cleared
// before the next is set and the fake's counts span all the attempts.
TEST(MicChain, BuildFailuresAndUnusableRates) {
    runtime::TestRuntime rt;
    auto rack = PluginRack::make(platform::audiounits::ComponentRegistry::demo());
    auto agg = std::make_shared<FakeAggregates>();
    agg->createStatus = pa::status::illegalOperation;
    auto e = MicChain::make(device("mic", 1, 0), 48000, transparent(), rack, agg);
    ASSERT_FALSE(e);
    // The status is printed as a plain decimal number; illegalOperation comes out as 1852797029.
    EXPECT_EQ(e.error().description(), "Could not create the routing device (OSStatus 1852797029)");
    agg->createStatus = 0;
    agg->zeroID = true;
    // The call itself succeeded but gave ID 0, so there is no error code to show and the message
    // carries 0.
    EXPECT_EQ(MicChain::make(device("mic", 1, 0), 48000, transparent(), rack, agg).error().description(),
              "Could not create the routing device (OSStatus 0)");
    agg->zeroID = false;
    agg->startStatus = -50;
    e = MicChain::make(device("mic", 1, 0), 48000, transparent(), rack, agg);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().description(),
              "Could not start the microphone (OSStatus -50). Allow Microphone access for Norvane.");
    // Of the three attempts only the last got as far as an aggregate and an IO proc, and a failed
    // start has to undo both. The first two had nothing to destroy.
    EXPECT_EQ(agg->destroyed, 1);
    EXPECT_EQ(agg->procsDestroyed, 1);

    agg->startStatus = 0;
    // A rate that is zero, negative, NaN or infinite does not fail the build: the chain runs at
    // 48000 instead. -44100 falls back as well and is not taken as 44100.
    for (double bad : {0.0, -44100.0, std::nan(""), double(INFINITY)}) {
        auto chain = MicChain::make(device("mic", 1, 0), bad, transparent(), rack, agg);
        ASSERT_TRUE(chain);
        EXPECT_EQ((*chain)->sampleRate(), 48000) << bad;
    }
}

namespace {

// Fixture with an engine on the simulated desk. Members are initialised in the order declared,
// after the base: hw must exist before aggregates, and aggregates before engine.
struct MicDesk : SimulatedDesk {
    std::shared_ptr<BridgedAggregates> aggregates = std::make_shared<BridgedAggregates>(hw);
    std::shared_ptr<MicEngine> engine =
        MicEngine::make(system, hw, aggregates, platform::audiounits::ComponentRegistry::demo());
    std::vector<MicEngine::State> states;
    std::vector<std::pair<float, float>> levels;

    MicDesk() {
        engine->setOnState([this](const MicEngine::State& s) { states.push_back(s); });
        engine->setOnLevels([this](float a, float b) { levels.emplace_back(a, b); });
    }
    // The uid must be the one the engine looks for. The device has streams both ways: the chain
    // writes to the output side, and whoever records reads the input side.
    static pa::DeviceSpec virtualMic() {
        pa::DeviceSpec d;
        d.uid = "QuendalMicDevice_UID";
        d.name = "Norvane Mic";
        d.transport = pa::transport::virtualDevice;
        d.input = {pa::StreamSpec{2}};
        d.output = {pa::StreamSpec{2}};
        return d;
    }
    // Before the first report this reads as off.
    MicEngine::State last() const { return states.empty() ? MicEngine::State::off() : states.back(); }
    void settle() { rt.advance(runtime::seconds(0.01)); }
};

} // namespace

// One engine is led through its states, each step building on the one before. The states have a
// precedence: disabled wins over a missing driver, and a missing driver over a missing source.
TEST_F(MicDesk, StatesFollowTheDevicesAndAnUpdateInPlaceKeepsTheChain) {
    MicSettings s = transparent();
    s.enabled = false;
    engine->apply(s);
    settle();
    EXPECT_EQ(last(), MicEngine::State::off());

    s.enabled = true;
    engine->apply(s);
    settle();
    // No source is set at this point either, yet the missing driver is what gets reported.
    EXPECT_EQ(last(), MicEngine::State::driverMissing());

    // Plugging alone is enough: the engine follows device changes without another apply().
    plug(virtualMic());
    settle();
    EXPECT_EQ(last(), MicEngine::State::sourceMissing()) << "no source set";

    plug(output("speakers"));
    s.sourceUID = "speakers";
    engine->apply(s);
    settle();
    EXPECT_EQ(last(), MicEngine::State::sourceMissing()) << "a source without inputs counts as missing";

    plug(input("usb-mic"));
    s.sourceUID = "usb-mic";
    engine->apply(s);
    settle();
    EXPECT_EQ(last(), MicEngine::State::running("usb-mic name"));
    // Stands for the chain's identity: a rebuild would create another aggregate.
    auto aggregate = engine->chainAggregate();
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(aggregates->count(), 1u);

    // Gain, equalizer, gate, compressor and effects change in place: no report, same aggregate.
    const auto reports = states.size();
    s.gainDB = 6;
    s.gate.enabled = true;
    s.compressor.enabled = true;
    s.plugins = {racktest::slot(racktest::d::gain)};
    engine->apply(s);
    settle();
    EXPECT_EQ(states.size(), reports);
    EXPECT_EQ(engine->chainAggregate(), aggregate);
    // at() throws if the slot has no entry, so this also fails when the rack was not given the
    // effect.
    EXPECT_EQ(engine->rack()->status().at(s.plugins[0].id), PluginStatus::ready());

    // The meter reports both peaks every 0.1 s.
    hw->runCycles(id("usb-mic"), 4, 512);
    rt.advance(runtime::seconds(0.1));
    ASSERT_FALSE(levels.empty());

    unplug("usb-mic");
    settle();
    EXPECT_EQ(last(), MicEngine::State::sourceMissing());
    EXPECT_EQ(aggregates->count(), 0u) << "the chain's aggregate went with it";
    EXPECT_TRUE(engine->rack()->isEmpty());

    // The settings from the last apply() still stand, so the return of the device is enough to
    // rebuild the chain.
    plug(input("usb-mic"));
    settle();
    EXPECT_EQ(last(), MicEngine::State::running("usb-mic name"));

    // The source stays plugged in this time; the missing driver alone takes the chain down.
    unplug("QuendalMicDevice_UID");
    settle();
    EXPECT_EQ(last(), MicEngine::State::driverMissing());
    EXPECT_FALSE(engine->hasChain());
}

// Called on the engine's own queue, stop() must not wait for that queue, or it would wait for
// itself and never return.
TEST_F(MicDesk, StopEndsInOffAndMayBeCalledFromTheEnginesOwnQueue) {
    plug(virtualMic());
    plug(input("usb-mic"));
    MicSettings s = transparent();
    s.sourceUID = "usb-mic";
    // The owner stops the engine from its state callback, which runs on the engine's queue.
    bool stopped = false;
    // Replaces the fixture's callback, so it has to record the states itself for last() to work.
    engine->setOnState([&](const MicEngine::State& st) {
        states.push_back(st);
        if (st.kind == MicEngine::State::Case::running && !stopped) {
            // Set before the call, as stop() reports off through this same callback. With the flag
            // up, a later running report would not stop the engine again and hide a restart.
            stopped = true;
            engine->stop();
        }
    });
    engine->apply(s);
    settle();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(last(), MicEngine::State::off());
    EXPECT_FALSE(engine->hasChain());
    EXPECT_EQ(aggregates->count(), 0u);

    // Stopped, a device change does not start it again.
    plug(input("other-mic"));
    settle();
    EXPECT_EQ(last(), MicEngine::State::off());
    // A second stop is allowed and leaves the state at off.
    engine->stop();
    EXPECT_EQ(last(), MicEngine::State::off());
}

// Uses an engine of its own on failing aggregates; the fixture's engine is given no settings and
// takes no part.
TEST_F(MicDesk, AFailedChainIsReportedUntilTheNextChange) {
    auto failing = std::make_shared<FakeAggregates>();
    failing->startStatus = -66;
    auto e = MicEngine::make(system, hw, failing, platform::audiounits::ComponentRegistry::demo());
    std::vector<MicEngine::State> seen;
    e->setOnState([&](const MicEngine::State& st) { seen.push_back(st); });
    plug(virtualMic());
    plug(input("usb-mic"));
    MicSettings s = transparent();
    s.sourceUID = "usb-mic";
    e->apply(s);
    settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), MicEngine::State::failed("Could not start the microphone (OSStatus -66). Allow "
                                                    "Microphone access for Norvane."));
    // Clearing the failure is not noticed by itself. The next device change, even of a device that
    // is not the source, makes the engine try again with the settings it holds.
    failing->startStatus = 0;
    plug(input("other"));
    settle();
    EXPECT_EQ(seen.back(), MicEngine::State::running("usb-mic name"));
}

// ---- end to end, through the virtual microphone's plug-in ----

namespace {

// A throwaway root folder with the driver bundle installed where the demo desk finds its plug-ins.
// It has to be made before the desk that is built on it.
struct TempRoot {
    std::filesystem::path path;
    TempRoot() {
        // mkdtemp() replaces the X's in place, so the pattern must be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "quendal-mic-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
        auto plugIns = path / "Library" / "Audio" / "Plug-Ins" / "HAL";
        std::filesystem::create_directories(plugIns);
        std::filesystem::copy(QUENDALMIC_BUNDLE, plugIns / "QuendalMic.driver",
                              std::filesystem::copy_options::recursive);
    }
    ~TempRoot() {
        // With an error code, remove_all() does not throw on a file system error, which from a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

TEST(MicEndToEnd, TheDemoMicrophoneGatedCompressedAndThroughTwoEffectsIsRecordedBitExactFromNorvaneMic) {
    runtime::TestRuntime rt(1000.0);
    TempRoot root;
    auto hw = pa::demo::makeDesk(pa::Clocking::manual, root.path);
    auto system = CoreAudioSystem::make(hw);
    ASSERT_TRUE(QuendalMic::isInstalled(root.path.string()));
    ASSERT_TRUE(QuendalMic::isLoaded(*system));
    auto engine = MicEngine::make(system, hw, {}, platform::audiounits::ComponentRegistry::demo());
    std::vector<MicEngine::State> states;
    engine->setOnState([&](const MicEngine::State& s) { states.push_back(s); });

    // The headset's voice-like tone; gate and compressor on, a gain and a band after them.
    MicSettings s;
    s.enabled = true;
    s.sourceUID = std::string(pa::demo::usbHeadsetUID);
    s.gainDB = 2;
    s.gate.enabled = true;
    s.compressor = CompressorSettings{true, -30, 4, 5, 100, 2};
    namespace pau = platform::audiounits;
    // These two units serve to produce a state. It is stored in the slots as a binary property
    // list for the rack to load, and given straight to the units of the comparison chain further
    // down, so both sides run with the same parameters.
    auto gainUnit = pau::demo::makeGain();
    gainUnit->setParameter(pau::demo::gainParam::gainDB, -4.5f);
    auto bandUnit = pau::demo::makeBand();
    bandUnit->setParameter(pau::demo::bandParam::frequency, 1500);
    bandUnit->setParameter(pau::demo::bandParam::gainDB, 5);
    auto gainSlot = racktest::slot(pau::demo::gain), bandSlot = racktest::slot(pau::demo::band);
    gainSlot.state = support::Data(*pau::writeBinaryPlist(pau::PlistValue(*gainUnit->fullState())));
    bandSlot.state = support::Data(*pau::writeBinaryPlist(pau::PlistValue(*bandUnit->fullState())));
    s.plugins = {gainSlot, bandSlot};
    engine->apply(s);
    rt.advance(runtime::seconds(0.01));
    ASSERT_FALSE(states.empty());
    ASSERT_EQ(states.back(), MicEngine::State::running("Corvel HS-40 USB Headset"));
    ASSERT_EQ(engine->rack()->sessionOrder(), (std::vector{gainSlot.id, bandSlot.id}));

    // A recorder on Norvane Mic, and a tap on the headset's input to compute what it should hear.
    const pa::ObjectID headset = hw->deviceID(pa::demo::usbHeadsetUID);
    const pa::ObjectID mic = hw->deviceID("QuendalMicDevice_UID");
    std::vector<float> heard, recordedL, recordedR;
    auto tap = hw->createIOProc(headset,
                                [&](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                    const pa::AudioTimestamp&, std::span<pa::AudioBuffer>, const pa::AudioTimestamp&) {
                                    // The headset is mono, so one float per frame is collected,
                                    // the same input that the chain gets.
                                    auto* p = static_cast<const float*>(in[0].data);
                                    heard.insert(heard.end(), p, p + in[0].byteSize / 4);
                                });
    auto recorder =
        hw->createIOProc(mic, [&](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                  const pa::AudioTimestamp&, std::span<pa::AudioBuffer>, const pa::AudioTimestamp&) {
            auto* p = static_cast<const float*>(in[0].data);
            // Interleaved stereo: two floats make one frame. Writing i + 1 on the left keeps the
            // bound right for an empty buffer, where subtracting 1 from the unsigned size would
            // wrap.
            for (std::size_t i = 0; i + 1 < in[0].byteSize / 4; i += 2)
                recordedL.push_back(p[i]), recordedR.push_back(p[i + 1]);
        });
    ASSERT_TRUE(tap && recorder);
    ASSERT_EQ(hw->startDevice(headset, *tap), pa::status::ok);
    ASSERT_EQ(hw->startDevice(mic, *recorder), pa::status::ok);
    constexpr int cycles = 60;
    for (int i = 0; i < cycles; ++i) {
        // The order matters: the headset's cycle runs the chain, which feeds the virtual
        // microphone, and the microphone's cycle then reads what was fed.
        hw->runCycles(headset, 1, 512);
        hw->runCycles(mic, 1, 512);
    }
    // 60 cycles of 512 make 30720 samples. Whole blocks are needed below, where the expected
    // signal is computed 512 at a time.
    ASSERT_EQ(heard.size(), std::size_t{cycles} * 512);

    // The same chain, computed apart in the same blocks.
    std::vector<float> expected(heard.size());
    {
        EQProcessor eq(48000);
        DynamicsProcessor dyn(48000);
        // The 2 dB gain enters through chainProfile() together with the equalizer; no later step
        // here applies it.
        eq.update(s.chainProfile());
        dyn.update(s.gate, s.compressor);
        pau::RenderEngine engine2;
        auto g = pau::demo::makeGain(), b = pau::demo::makeBand();
        g->setFullState(*gainUnit->fullState());
        b->setFullState(*bandUnit->fullState());
        // These setup calls return an error if there is one, so false means success.
        ASSERT_FALSE(engine2.enableManualRendering(*pau::RenderEngine::stereoFormat(48000), 4096));
        std::vector<float> inL(512), inR(512), outL(512), outR(512);
        // The provider is a function without captures, so the input buffers reach it through this
        // context. It hands over pointers, not samples: the buffers must keep their place and
        // contents until render() returns.
        struct Ctx {
            float *l, *r;
        } ctx{inL.data(), inR.data()};
        engine2.setInputProvider(
            [](void* c, std::uint32_t, const float** l, const float** r) {
                *l = static_cast<Ctx*>(c)->l;
                *r = static_cast<Ctx*>(c)->r;
                return true;
            },
            &ctx);
        engine2.attach(g);
        engine2.attach(b);
        ASSERT_FALSE(engine2.connectChain({g, b}));
        ASSERT_FALSE(engine2.start());
        for (std::size_t at = 0; at < heard.size(); at += 512) {
            float* x = expected.data() + at;
            std::memcpy(x, heard.data() + at, 512 * 4);
            // The equalizer takes two channels, so the mono signal is given twice. Its right
            // result is dropped: inR is overwritten with the left one, after the dynamics, before
            // the effects run.
            std::memcpy(inR.data(), x, 512 * 4);
            eq.process(x, inR.data(), 512);
            dyn.process(x, 512);
            std::memcpy(inL.data(), x, 512 * 4);
            std::memcpy(inR.data(), x, 512 * 4);
            ASSERT_EQ(engine2.render(512, outL.data(), outR.data()), pau::RenderStatus::success);
            // Back to mono with the same arithmetic as in the chain, since different rounding
            // would break the bit comparison.
            for (std::size_t i = 0; i < 512; ++i) x[i] = (outL[i] + outR[i]) * 0.5f;
        }
    }
    // The gate opened and the effects changed the signal.
    EXPECT_NE(expected[20000], heard[20000]);

    // Find where the processed stream starts in the recording, then compare bit for bit.
    ASSERT_EQ(recordedL, recordedR) << "the mono signal on both channels";
    // The delay up to the recorder is not assumed but searched for. The 256 samples looked for
    // come from 8192 samples into the signal; a silent opening would match at many offsets.
    std::optional<std::size_t> offset;
    for (std::size_t k = 0; k + 4096 < recordedL.size() && !offset; ++k) {
        bool match = true;
        for (std::size_t i = 8192; i < 8192 + 256 && match; ++i) match = recordedL[k + i] == expected[i];
        if (match) offset = k;
    }
    ASSERT_TRUE(offset) << "the processed signal reaches the recorder";
    std::size_t compared = 0;
    // Comparing the bits is stricter than comparing floats: 0.0 and -0.0 differ here, though ==
    // calls them equal.
    for (std::size_t i = 0; i + *offset < recordedL.size(); ++i, ++compared)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(recordedL[i + *offset]), std::bit_cast<std::uint32_t>(expected[i]))
            << "frame " << i;
    // Fails if the match was found so late that little was left to compare.
    EXPECT_GT(compared, 25000u);

    hw->destroyIOProc(headset, *tap);
    hw->destroyIOProc(mic, *recorder);
    // stop() has reported off by the time it returns, so the clock is not advanced before the
    // check.
    engine->stop();
    EXPECT_EQ(states.back(), MicEngine::State::off());
}

// Levels that audio.json may hold beyond their sliders (it keeps what it is given): the chain on
// the demo desk plays each at its slider's end, bit for bit as if the file held that end, so
// Norvane Mic gets neither silence from a gain of 10^-4950 nor a square wave or NaN from an
// infinite one, and both meters stay finite.
TEST(MicEndToEnd, LevelsBeyondTheirSlidersPlayAtTheSlidersEnds) {
    runtime::TestRuntime rt(1000.0);
    struct Heard {
        std::vector<float> recorded;
        float input = 0, output = 0;
    };
    // Builds a fresh root, desk and engine for each recording. Filters and delays therefore start
    // alike, and a difference between two recordings comes from the settings.
    auto record = [&rt](const MicSettings& s) {
        TempRoot root;
        auto hw = pa::demo::makeDesk(pa::Clocking::manual, root.path);
        auto engine =
            MicEngine::make(CoreAudioSystem::make(hw), hw, {}, platform::audiounits::ComponentRegistry::demo());
        Heard heard;
        engine->setOnLevels([&heard](float in, float out) {
            heard.input = std::max(heard.input, in);
            heard.output = std::max(heard.output, out);
        });
        engine->apply(s);
        rt.advance(runtime::seconds(0.01));
        const pa::ObjectID headset = hw->deviceID(pa::demo::usbHeadsetUID);
        const pa::ObjectID mic = hw->deviceID("QuendalMicDevice_UID");
        auto recorder = hw->createIOProc(mic, [&](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                                  const pa::AudioTimestamp&, std::span<pa::AudioBuffer>,
                                                  const pa::AudioTimestamp&) {
            auto* p = static_cast<const float*>(in[0].data);
            for (std::size_t i = 0; i + 1 < in[0].byteSize / 4; i += 2) heard.recorded.push_back(p[i]);
        });
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
        // return one. The run goes on after a failure, hence the check of recorder before it is
        // destroyed.
        EXPECT_TRUE(recorder && hw->startDevice(mic, *recorder) == pa::status::ok);
        for (int i = 0; i < 40; ++i) {
            hw->runCycles(headset, 1, 512);
            hw->runCycles(mic, 1, 512);
        }
        rt.advance(runtime::seconds(0.1)); // one meter tick
        if (recorder) hw->destroyIOProc(mic, *recorder);
        engine->stop();
        return heard;
    };
    // Everything not set here stays at its default and is thus the same in both recordings.
    auto settings = [](double gain, double preamp, double band, double threshold, double makeup) {
        MicSettings s;
        s.enabled = true;
        s.sourceUID = std::string(pa::demo::usbHeadsetUID);
        s.gainDB = gain;
        s.eq.preampDB = preamp;
        s.eq.bands[5].gainDB = band; // 1 kHz
        s.compressor.enabled = true;
        s.compressor.thresholdDB = threshold;
        s.compressor.makeupDB = makeup;
        return s;
    };
    struct Case {
        const char* what;
        MicSettings stored, ends;
    };
    // The arguments are gain, preamp, band, threshold and makeup. Between them the two cases reach
    // both ends of all five sliders: a gain of 1000 plays as 24 and one of -1000 as -12, a
    // threshold of 1000 as 0 and one of -1000 as -50.
    const Case cases[] = {
        {"a loud gain, a silencing preamp", settings(1000, -99999, -500, 1000, -1000), settings(24, -12, -12, 0, 0)},
        {"a silencing gain, a loud preamp", settings(-1000, 99999, 500, -1000, 1000), settings(-12, 6, 12, -50, 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard stored = record(c.stored), ends = record(c.ends);
        ASSERT_GT(ends.recorded.size(), 10000u);
        // Two silent recordings would match as well, so the reference must be audible.
        EXPECT_TRUE(std::any_of(ends.recorded.begin(), ends.recorded.end(), [](float x) { return x != 0.0f; }));
        EXPECT_GT(ends.output, 0.0f);
        // Has to end the test on a mismatch, as the loop indexes both recordings by the length of
        // one.
        ASSERT_EQ(stored.recorded.size(), ends.recorded.size());
        for (std::size_t i = 0; i < ends.recorded.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(stored.recorded[i]), std::bit_cast<std::uint32_t>(ends.recorded[i]))
                << "frame " << i;
        EXPECT_EQ(stored.output, ends.output);
        EXPECT_TRUE(std::isfinite(stored.input) && std::isfinite(stored.output));
    }
}
