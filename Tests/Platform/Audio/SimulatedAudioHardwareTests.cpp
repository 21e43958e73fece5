/*
 * Exercises a simulated audio machine through the calls a client would make: reading and writing
 * properties, listening for changes, and running procedures that fill output buffers. With manual
 * clocking nothing moves by itself: IO cycles happen when runCycles is called and notifications
 * arrive when the test runtime is run, so the order of those calls decides what a check can see.
 * One test uses real-time clocking instead and has to share its counter between threads. Further
 * tests cover the ready-made desk of devices, the JSON form of a device description and the
 * lifetime of the installed machine.
 */
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>

using namespace platform::audio;

namespace {

PropertyAddress globalAddress(Selector s) { return {s}; }

// The runtime is declared first, so it exists before the hardware and before the queue made from
// it, and is destroyed after both.
struct Machine : ::testing::Test {
    runtime::TestRuntime rt;
    SimulatedAudioHardware hw;
    std::shared_ptr<runtime::Executor> queue = rt.makeSerialQueue("test.listen");

    // Records every change delivered to a listener on `object`/`selector`.
    std::vector<PropertyAddress>& listen(ObjectID object, Selector selector, Scope sc = scope::global) {
        auto& log = logs.emplace_back();
        auto id = hw.addPropertyListener(object, {selector, sc}, queue, [&log](std::span<const PropertyAddress> a) {
            log.insert(log.end(), a.begin(), a.end());
        });
        EXPECT_TRUE(id.has_value());
        return log;
    }
    // A deque, because the listeners and the callers keep references to its elements: emplace_back
    // on a deque leaves those valid, where a growing vector would move the logs and leave the
    // references dangling.
    std::deque<std::vector<PropertyAddress>> logs;
};

// A block that writes a sine into every output channel, continuing across cycles.
IOBlock sineBlock(double hz, double rate, float amplitude, std::shared_ptr<double> phase) {
    // Everything is captured by value, but phase is a shared pointer, so the position survives
    // from cycle to cycle. Each buffer begins again from the same start, which keeps channels
    // split over several buffers in phase; the advanced position is stored after a buffer is
    // filled.
    return [=](const AudioTimestamp&, std::span<const AudioBuffer>, const AudioTimestamp&, std::span<AudioBuffer> out,
               const AudioTimestamp&) {
        double start = *phase;
        for (auto& b : out) {
            auto* f = static_cast<float*>(b.data);
            // byteSize covers all channels of the buffer: 512 stereo frames of floats are 4096
            // bytes, and 4096 / (4 * 2) = 512.
            std::size_t frames = b.byteSize / (4 * b.channels);
            double p = start;
            for (std::size_t i = 0; i < frames; ++i) {
                for (std::uint32_t c = 0; c < b.channels; ++c)
                    f[i * b.channels + c] = amplitude * static_cast<float>(std::sin(p));
                p += 2 * std::numbers::pi * hz / rate;
            }
            *phase = p;
        }
    };
}

} // namespace

TEST_F(Machine, PropertiesAnswerWithValuesSizesAndTheHardwareStatusCodes) {
    DeviceSpec spec = DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn, 2);
    spec.input = {StreamSpec{2}, StreamSpec{6, SampleFormat::float32, false}};
    ObjectID dev = hw.addDevice(spec);
    auto streams = hw.streamIDs(dev, scope::global);
    // Input streams come first and the output stream last: streams[0] and streams[1] are the
    // inputs of 2 and 6 channels, streams[2] is the stereo output. The direction reads below
    // confirm it, with 1 for input and 0 for output.
    ASSERT_EQ(streams.size(), 3u);

    EXPECT_EQ(hw.readText(dev, globalAddress(sel::deviceUID)).value(), Text("spk"));
    EXPECT_EQ(hw.readUInt32(dev, globalAddress(sel::transportType)).value(), transport::builtIn);
    EXPECT_EQ(hw.readObjectList(kSystemObject, globalAddress(sel::devices)).value(), std::vector<ObjectID>{dev});
    EXPECT_EQ(hw.propertyDataSize(kSystemObject, globalAddress(sel::devices)).value(), 4u);
    // Two input streams, the second of six channels not interleaved: 1 + 6 buffers.
    auto layout = hw.readBufferLayout(dev, {sel::streamConfiguration, scope::input}).value();
    EXPECT_EQ(layout.channels, (std::vector<std::uint32_t>{2, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(layout.totalChannels(), 8u);
    // The size is that of a C buffer list: 8 bytes before the first entry and 16 per buffer, so 8
    // + 16 * 7 = 120. A stream format takes 40.
    EXPECT_EQ(hw.propertyDataSize(dev, {sel::streamConfiguration, scope::input}).value(), 8u + 16u * 7);
    EXPECT_EQ(hw.propertyDataSize(streams[1], globalAddress(sel::virtualFormat)).value(), 40u);
    auto f = hw.readFormat(streams[1], globalAddress(sel::virtualFormat)).value();
    EXPECT_EQ(f.formatID, kFormatLinearPCM);
    EXPECT_EQ(f.bitsPerChannel, 32u);
    EXPECT_EQ(f.channelsPerFrame, 6u);
    EXPECT_FALSE(f.isInterleaved());
    EXPECT_TRUE(hw.readFormat(streams[2], globalAddress(sel::virtualFormat))->isInterleaved());
    EXPECT_EQ(hw.readUInt32(streams[2], globalAddress(sel::streamDirection)).value(), 0u);
    EXPECT_EQ(hw.readUInt32(streams[0], globalAddress(sel::streamDirection)).value(), 1u);
    // Channels are numbered from 1 across the input streams, so after the stereo stream the next
    // one begins at 3.
    EXPECT_EQ(hw.readUInt32(streams[1], globalAddress(sel::startingChannel)).value(), 3u);
    Text uid("spk");
    PropertyValue q(uid);
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(kSystemObject, globalAddress(sel::translateUIDToDevice), &q)),
              dev);

    struct Case {
        const char* what;
        std::expected<PropertyValue, Status> got;
        Status status;
    } cases[] = {
        {"unknown object", hw.propertyData(999, globalAddress(sel::deviceUID)), status::badObject},
        {"unknown selector", hw.propertyData(dev, globalAddress(fourCC("zzzz"))), status::unknownProperty},
        {"stream selector on a device", hw.propertyData(dev, globalAddress(sel::streamDirection)),
         status::unknownProperty},
        {"layout needs a direction", hw.propertyData(dev, globalAddress(sel::streamConfiguration)),
         status::unknownProperty},
        {"another element", hw.propertyData(dev, {sel::deviceUID, scope::global, 3}), status::unknownProperty},
    };
    for (auto& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.what;
        EXPECT_EQ(c.got.error(), c.status) << c.what;
    }
    // A property read as the wrong kind fails as a wrong data size would.
    EXPECT_EQ(hw.readFloat64(dev, globalAddress(sel::deviceUID)).error(), status::badPropertySize);

    // Writes.
    EXPECT_EQ(hw.setPropertyData(dev, globalAddress(sel::deviceUID), Text("x")), status::illegalOperation);
    // The kind of value is checked as well as the value: a rate the device does not offer is an
    // unsupported format, while the acceptable 44100 passed as an integer has the wrong size. Only
    // the third write takes effect, and the stream's format follows it.
    EXPECT_EQ(hw.setPropertyData(dev, globalAddress(sel::nominalSampleRate), 96000.0), status::unsupportedFormat);
    EXPECT_EQ(hw.setPropertyData(dev, globalAddress(sel::nominalSampleRate), std::uint32_t(44100)),
              status::badPropertySize);
    EXPECT_EQ(hw.setPropertyData(dev, globalAddress(sel::nominalSampleRate), 44100.0), status::ok);
    EXPECT_EQ(hw.readFloat64(dev, globalAddress(sel::nominalSampleRate)).value(), 44100.0);
    EXPECT_EQ(hw.readFormat(streams[0], globalAddress(sel::virtualFormat))->sampleRate, 44100.0);
    EXPECT_EQ(hw.setPropertyData(kSystemObject, globalAddress(sel::defaultInputDevice), std::uint32_t(12345)),
              status::badObject);
    EXPECT_TRUE(hw.isPropertySettable(kSystemObject, globalAddress(sel::defaultInputDevice)).value());
    EXPECT_FALSE(hw.isPropertySettable(dev, globalAddress(sel::deviceUID)).value());
    EXPECT_FALSE(hw.hasProperty(dev, globalAddress(sel::modelUID)));
}

TEST_F(Machine, PlugAndUnplugNotifyOnTheNamedQueueAndMoveTheDefaults) {
    auto& list = listen(kSystemObject, sel::devices);
    auto& input = listen(kSystemObject, sel::defaultInputDevice);
    auto& output = listen(kSystemObject, sel::defaultOutputDevice);

    ObjectID mic = hw.addDevice(DeviceSpec::inputDevice("mic", "Mic", transport::builtIn));
    DeviceSpec hiddenSpec = DeviceSpec::inputDevice("hidden-mic", "Hidden", transport::virtualDevice);
    hiddenSpec.hidden = true;
    ObjectID hidden = hw.addDevice(hiddenSpec);
    ObjectID usb = hw.addDevice(DeviceSpec::inputDevice("usb", "USB Mic", transport::usb));
    ObjectID spk = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn));
    EXPECT_TRUE(list.empty()) << "delivered on the queue, not inline";
    rt.runUntilIdle();
    // There is one notice per device added, but only the first visible device of a direction
    // changes its default: mic for input, spk for output. Later arrivals do not take over.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(input.size(), 1u);
    EXPECT_EQ(output.size(), 1u);
    EXPECT_EQ(hw.defaultDevice(Direction::input), mic);
    EXPECT_EQ(hw.defaultDevice(Direction::output), spk);

    // Registered before the removal, as the mic's object can no longer be read afterwards; the
    // listener still hears of the change.
    auto& alive = listen(mic, sel::isAlive);
    EXPECT_TRUE(hw.removeDevice(mic));
    EXPECT_FALSE(hw.removeDevice(mic));
    rt.runUntilIdle();
    EXPECT_EQ(alive.size(), 1u);
    EXPECT_EQ(input.size(), 2u);
    // The hidden one is passed over.
    EXPECT_EQ(hw.defaultDevice(Direction::input), usb);
    EXPECT_EQ(hw.readUInt32(mic, globalAddress(sel::isAlive)).error(), status::badObject);

    // The system switching by itself; the same device again changes nothing.
    EXPECT_TRUE(hw.setDefaultDevice(Direction::input, hidden));
    EXPECT_TRUE(hw.setDefaultDevice(Direction::input, hidden));
    EXPECT_FALSE(hw.setDefaultDevice(Direction::input, 4242));
    rt.runUntilIdle();
    EXPECT_EQ(input.size(), 3u);

    // A client may not make an output-only device the default input.
    EXPECT_EQ(hw.setPropertyData(kSystemObject, globalAddress(sel::defaultInputDevice), std::uint32_t(spk)),
              status::illegalOperation);
    EXPECT_EQ(hw.setPropertyData(kSystemObject, globalAddress(sel::defaultInputDevice), std::uint32_t(usb)),
              status::ok);
    rt.runUntilIdle();
    EXPECT_EQ(input.size(), 4u);
}

TEST_F(Machine, ARemovedListenerHearsNothingMoreEvenForChangesAlreadyPosted) {
    int calls = 0;
    auto id = hw.addPropertyListener(kSystemObject, globalAddress(sel::devices), queue,
                                     [&](std::span<const PropertyAddress>) { ++calls; });
    ASSERT_TRUE(id);
    EXPECT_EQ(hw.listenerCount(kSystemObject, globalAddress(sel::devices)), 1u);
    // This posts a notice that has not run yet. Removing the listener before the runtime runs must
    // cancel it, or a client could be called after it has let go of what its callback uses.
    hw.addDevice(DeviceSpec::outputDevice("a", "A", transport::usb));
    EXPECT_EQ(hw.removePropertyListener(kSystemObject, globalAddress(sel::devices), *id), status::ok);
    EXPECT_EQ(hw.removePropertyListener(kSystemObject, globalAddress(sel::devices), *id), status::illegalOperation);
    rt.runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(hw.listenerCount(kSystemObject, globalAddress(sel::devices)), 0u);
    EXPECT_EQ(hw.addPropertyListener(777, globalAddress(sel::isAlive), queue, [](auto) {}).error(), status::badObject);
}

TEST_F(Machine, AListenerMayCallBackIntoTheMachine) {
    std::vector<std::size_t> seen;
    hw.addPropertyListener(kSystemObject, globalAddress(sel::devices), queue, [&](std::span<const PropertyAddress>) {
        // Reads the size first and adds the second device only on the first call. That add posts
        // another notice, giving 1 and then 2, and the guard keeps the listener from adding
        // devices without end.
        seen.push_back(hw.readObjectList(kSystemObject, globalAddress(sel::devices))->size());
        if (seen.size() == 1) hw.addDevice(DeviceSpec::outputDevice("b", "B", transport::usb));
    });
    hw.addDevice(DeviceSpec::outputDevice("a", "A", transport::usb));
    rt.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

TEST_F(Machine, FaultsHitTheChosenOperationForTheChosenNumberOfCalls) {
    ObjectID dev = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn));
    // The last field is the number of calls to fail: here the next two reads of the name. The UID
    // read in between does not match the selector, so it uses none of them up.
    hw.injectFault({dev, sel::name, scope::wildcard, op::read, status::unspecified, 2});
    EXPECT_EQ(hw.readText(dev, globalAddress(sel::name)).error(), status::unspecified);
    EXPECT_TRUE(hw.readText(dev, globalAddress(sel::deviceUID)).has_value()) << "other selectors unaffected";
    EXPECT_EQ(hw.readText(dev, globalAddress(sel::name)).error(), status::unspecified);
    EXPECT_TRUE(hw.readText(dev, globalAddress(sel::name)).has_value()) << "used up after two calls";

    hw.injectFault({kSystemObject, sel::devices, scope::wildcard, op::size, status::badPropertySize});
    EXPECT_FALSE(hw.propertyDataSize(kSystemObject, globalAddress(sel::devices)).has_value());
    EXPECT_TRUE(hw.readObjectList(kSystemObject, globalAddress(sel::devices)).has_value()) << "only the size read";

    // A fault may also carry ok: the call then reports success but hands back procedure 0, a case
    // a client has to check for separately.
    hw.injectFault({dev, kSelectorWildcard, scope::wildcard, op::createIOProc, status::ok, 1});
    EXPECT_EQ(hw.createIOProc(dev, [](auto&&...) {}).value(), 0u) << "success without a procedure";
    hw.injectFault({dev, kSelectorWildcard, scope::wildcard, op::startDevice, status::unspecified, 1});
    auto proc = hw.createIOProc(dev, [](auto&&...) {}).value();
    // The failed start leaves the procedure registered, so the same ID can be started again.
    EXPECT_EQ(hw.startDevice(dev, proc), status::unspecified);
    EXPECT_EQ(hw.startDevice(dev, proc), status::ok);

    hw.clearFaults();
    EXPECT_TRUE(hw.propertyDataSize(kSystemObject, globalAddress(sel::devices)).has_value());

    // A device that vanishes in the middle of being read.
    hw.setReadHook([&](ObjectID object, const PropertyAddress& a) {
        if (object == dev && a.selector == sel::name) hw.removeDevice(dev);
    });
    EXPECT_EQ(hw.readText(dev, globalAddress(sel::name)).error(), status::badObject);
}

TEST_F(Machine, OutputKeepsTheSumOfEveryRunningProcedure) {
    ObjectID dev = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn, 2));
    // 750 Hz: a whole number of periods per 512-frame cycle, so tones started cycles apart agree.
    auto a = hw.createIOProc(dev, sineBlock(750, 48000, 0.25f, std::make_shared<double>(0))).value();
    auto b = hw.createIOProc(dev, sineBlock(750, 48000, 0.25f, std::make_shared<double>(0))).value();
    auto& running = listen(dev, sel::isRunning);
    EXPECT_FALSE(hw.isRunning(dev));
    ASSERT_EQ(hw.startDevice(dev, a), status::ok);
    rt.runUntilIdle();
    EXPECT_EQ(running.size(), 1u);
    EXPECT_EQ(hw.readUInt32(dev, globalAddress(sel::isRunning)).value(), 1u);

    hw.runCycles(dev, 20); // 20 × 512 frames
    auto one = hw.output(dev);
    ASSERT_EQ(one.frames(), 10240u);
    EXPECT_NEAR(estimateFrequency(one.channel(1), 48000), 750.0, 0.5);
    EXPECT_NEAR(peak(one.channel(0)), 0.25f, 1e-3);

    hw.clearOutput(dev);
    ASSERT_EQ(hw.startDevice(dev, b), status::ok);
    hw.runCycles(dev, 4);
    EXPECT_NEAR(peak(hw.output(dev).channel(0)), 0.5f, 1e-3) << "two in-phase tones add up";

    hw.clearOutput(dev);
    // Two ways to silence a procedure: stopping the first keeps it registered, while destroying
    // the second as it runs also takes it off the device. One is left, and the device is no longer
    // running.
    EXPECT_EQ(hw.stopDevice(dev, a), status::ok);
    EXPECT_EQ(hw.destroyIOProc(dev, b), status::ok);
    EXPECT_EQ(hw.ioProcCount(dev), 1u);
    EXPECT_FALSE(hw.isRunning(dev));
    // The third argument is the frames per cycle. Cycles still pass with nothing running and are
    // recorded as silence.
    hw.runCycles(dev, 3, 100);
    auto quiet = hw.output(dev);
    EXPECT_EQ(quiet.frames(), 300u);
    // Clearing the output drops samples but not the position: 20 + 4 cycles of 512 frames came
    // before, so this recording starts at frame 12288.
    EXPECT_EQ(quiet.firstFrame, 24u * 512);
    EXPECT_TRUE(isSilent(quiet.samples));
    EXPECT_EQ(hw.destroyIOProc(dev, b), status::illegalOperation);
    EXPECT_EQ(hw.startDevice(dev, 999), status::illegalOperation);
}

TEST_F(Machine, OutputIsKeptForTheDevicesRecordingWindow) {
    DeviceSpec spec = DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn, 1);
    spec.recordSeconds = 0.01; // 480 frames
    ObjectID dev = hw.addDevice(spec);
    hw.runCycles(dev, 3, 200);
    auto r = hw.output(dev);
    // 3 * 200 = 600 frames were played and the window keeps the latest 480, so the first 120 are
    // gone.
    EXPECT_EQ(r.frames(), 480u);
    EXPECT_EQ(r.firstFrame, 120u);
}

TEST_F(Machine, IntegerAndSplitStreamsConvertToAndFromTheirFormats) {
    DeviceSpec spec;
    spec.uid = "odd";
    spec.transport = transport::usb;
    // The client sees three output buffers: the interleaved int16 stream is one buffer of two
    // channels, and the split float stream gives one buffer per channel. The recording numbers the
    // channels straight through, 0 to 3.
    spec.output = {StreamSpec{2, SampleFormat::int16, true}, StreamSpec{2, SampleFormat::float32, false}};
    spec.input = {StreamSpec{1, SampleFormat::int32, true}};
    ObjectID dev = hw.addDevice(spec);
    hw.setInputSignal(dev, sineSignal(440, -6));
    std::vector<float> heard;
    auto proc = hw.createIOProc(dev, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, const AudioTimestamp&,
                                         std::span<AudioBuffer> out, const AudioTimestamp&) {
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(out.size(), 3u);
        auto* mic = static_cast<const std::int32_t*>(in[0].data);
        // Full scale of a 32-bit sample is 2^31, so the division brings it into the range -1 to 1.
        // A -6 dB sine then peaks near 0.501.
        for (std::size_t i = 0; i < in[0].byteSize / 4; ++i) heard.push_back(float(mic[i] / 2147483648.0));
        auto* pcm = static_cast<std::int16_t*>(out[0].data);
        // Interleaved samples alternate between channels: even indexes are channel 0 at 16384 /
        // 32768 = 0.5, odd ones channel 1 at -0.5.
        for (std::size_t i = 0; i < out[0].byteSize / 2; ++i) pcm[i] = i % 2 ? -16384 : 16384;
        for (int k = 1; k < 3; ++k) {
            auto* f = static_cast<float*>(out[k].data);
            for (std::size_t i = 0; i < out[k].byteSize / 4; ++i) f[i] = 0.1f * k;
        }
    });
    hw.startDevice(dev, *proc);
    hw.runCycles(dev, 10);
    EXPECT_NEAR(estimateFrequency(heard, 48000), 440, 0.5);
    EXPECT_NEAR(peak(heard), 0.501f, 1e-3);
    auto r = hw.output(dev);
    ASSERT_EQ(r.channels, 4u);
    EXPECT_NEAR(r.channel(0)[7], 0.5f, 1e-4);
    EXPECT_NEAR(r.channel(1)[7], -0.5f, 1e-4);
    EXPECT_FLOAT_EQ(r.channel(2)[7], 0.1f);
    EXPECT_FLOAT_EQ(r.channel(3)[7], 0.2f);
}

TEST_F(Machine, ADeviceRemovedWhileRunningStopsAndRefusesFurtherCalls) {
    ObjectID dev = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn));
    int cycles = 0;
    auto proc = hw.createIOProc(dev, [&](auto&&...) { ++cycles; }).value();
    hw.startDevice(dev, proc);
    hw.runCycles(dev, 2);
    // The device is removed with its procedure still running. Each call tried on it afterwards
    // gives badObject, and the cycle count stays at 2.
    hw.removeDevice(dev);
    EXPECT_EQ(hw.runCycles(dev, 2), status::badObject);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(hw.stopDevice(dev, proc), status::badObject);
    EXPECT_EQ(hw.destroyIOProc(dev, proc), status::badObject);
    EXPECT_EQ(hw.createIOProc(dev, [](auto&&...) {}).error(), status::badObject);

    // A device that is listed but no longer alive cannot start.
    ObjectID other = hw.addDevice(DeviceSpec::outputDevice("b", "B", transport::usb));
    // Marked dead differs from removed: the object remains, so a procedure can still be created,
    // and it is the start that fails, with badDevice in place of badObject.
    hw.setAlive(other, false);
    auto p = hw.createIOProc(other, [](auto&&...) {}).value();
    EXPECT_EQ(hw.startDevice(other, p), status::badDevice);
}

TEST(RealTimeClocking, ADeviceRunsItsOwnCyclesWhileAProcedureRuns) {
    runtime::TestRuntime rt;
    SimulatedAudioHardware hw(Clocking::realTime);
    DeviceSpec spec = DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn);
    spec.bufferFrameSize = 64;
    ObjectID dev = hw.addDevice(spec);
    std::mutex m;
    std::condition_variable cv;
    int cycles = 0;
    // The block runs while the test thread is waiting, so the counter is shared between threads
    // and m guards it on both sides.
    auto proc = hw.createIOProc(dev, [&](auto&&...) {
                      std::lock_guard g(m);
                      ++cycles;
                      cv.notify_all();
                  }).value();
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    {
        // The braces release m before stopDevice. The stop must not return while the block can
        // still run, and the block needs m to finish, so stopping with m held could deadlock.
        std::unique_lock lk(m);
        // The 20 seconds are an upper bound for a slow machine; the wait ends once the third cycle
        // is counted.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return cycles >= 3; }));
    }
    ASSERT_EQ(hw.stopDevice(dev, proc), status::ok);
    int after;
    {
        std::lock_guard g(m);
        after = cycles;
    }
    // Once the stop has returned the block does not run again.
    ASSERT_EQ(hw.destroyIOProc(dev, proc), status::ok);
    std::lock_guard g(m);
    EXPECT_EQ(cycles, after);
}

TEST(DemoDesk, HoldsTheFiveDevicesWithDefaultsAndMicrophoneSignals) {
    runtime::TestRuntime rt;
    auto hw = demo::makeDesk(Clocking::manual);
    auto ids = hw->deviceIDs();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(hw->defaultDevice(Direction::output), hw->deviceID(demo::builtInSpeakersUID));
    EXPECT_EQ(hw->defaultDevice(Direction::input), hw->deviceID(demo::builtInMicrophoneUID));
    EXPECT_EQ(hw->readUInt32(hw->deviceID(demo::hdmiDisplayUID), globalAddress(sel::transportType)).value(),
              transport::hdmi);

    ObjectID headset = hw->deviceID(demo::usbHeadsetUID);
    std::vector<float> heard;
    auto proc = hw->createIOProc(headset, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, auto&&...) {
        auto* f = static_cast<const float*>(in[0].data);
        heard.insert(heard.end(), f, f + in[0].byteSize / 4);
    });
    hw->startDevice(headset, *proc);
    hw->runCycles(headset, 8);
    // A silent microphone would give a peak of 0; the bounds check that there is a signal without
    // fixing its exact level.
    EXPECT_GT(peak(heard), 0.05f);
    EXPECT_LT(peak(heard), 0.2f);
}

TEST(DeviceSpecCoding, RoundTripsAndRefusesBadDescriptions) {
    for (const auto& spec : demo::deskDevices()) {
        auto back = decodeDeviceSpec(encodeDeviceSpec(spec));
        ASSERT_TRUE(back) << back.error().describe();
        EXPECT_EQ(*back, spec);
    }
    auto parse = [](const char* text) { return decodeDeviceSpec(*support::parseJSON(text)); };
    // The transport is a four-character code, so "usb " needs its trailing space; "usb" is refused
    // below. The name may be left out, and then stays unset instead of becoming an empty text.
    auto ok = parse(R"({"uid":"x","transport":"usb ","output":[{"channels":2,"format":"int16"}]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->transport, transport::usb);
    EXPECT_EQ(ok->output.at(0).format, SampleFormat::int16);
    EXPECT_FALSE(ok->name);
    struct Case {
        const char* json;
        const char* why;
    } bad[] = {
        {R"({"uid":"x"})", "transport: missing key"},
        {R"({"uid":"x","transport":"usb"})", "transport: expected four characters"},
        {R"({"transport":"usb ","output":[{"channels":0}]})", "a stream needs 1 to 64 channels"},
        {R"({"transport":"usb ","output":[{"channels":2,"format":"int8"}]})",
         "output[0].format: unknown value \"int8\""},
    };
    // The whole message is compared, including the path to the faulty value, such as
    // output[0].format.
    for (auto& c : bad) {
        auto r = parse(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().describe(), c.why) << c.json;
    }
}

// A device that stops working stops cycling: its running procedures stop (they stay registered)
// and it reports not running, until it works again and a client starts it.
TEST_F(Machine, ADeviceMarkedDeadStopsCycling) {
    ObjectID dev = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::usb));
    int cycles = 0;
    auto proc = hw.createIOProc(dev, [&](auto&&...) { ++cycles; }).value();
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    hw.runCycles(dev, 2);
    EXPECT_EQ(cycles, 2);
    ASSERT_TRUE(hw.setAlive(dev, false));
    EXPECT_FALSE(hw.isRunning(dev));
    hw.runCycles(dev, 3);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(hw.ioProcCount(dev), 1u);
    ASSERT_TRUE(hw.setAlive(dev, true));
    // The procedure kept its registration, so its old ID is started again and no new one is
    // created.
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    hw.runCycles(dev, 1);
    EXPECT_EQ(cycles, 3);
}

// A reading of what a device played is whole however long it is (it is copied a piece at a
// time, so the IO cycles are not held up by it).
TEST_F(Machine, ALongRecordingReadsBackWhole) {
    DeviceSpec spec = DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn, 2);
    spec.recordSeconds = 1.0;
    ObjectID dev = hw.addDevice(spec);
    auto proc = hw.createIOProc(dev, sineBlock(750, 48000, 0.25f, std::make_shared<double>(0))).value();
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    hw.runCycles(dev, 200); // more than the window: the ring wraps
    auto r = hw.output(dev);
    // 200 * 512 = 102400 frames were played and the one-second window holds 48000, so the
    // recording starts at frame 54400.
    EXPECT_EQ(r.frames(), 48000u);
    EXPECT_EQ(r.firstFrame, 200u * 512 - 48000);
    EXPECT_NEAR(estimateFrequency(r.channel(0), 48000), 750.0, 0.5);
    EXPECT_NEAR(peak(r.channel(1)), 0.25f, 1e-3);
}

// The reference hardware() gives stays good on this thread when the machine is replaced.
TEST(AudioHardwareReference, StaysValidAfterAnotherInstall) {
    auto machine = std::make_shared<SimulatedAudioHardware>();
    const ObjectID dev = machine->addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn));
    // install hands back the machine that was there before, and the last line puts it back so that
    // other tests are not affected.
    auto previous = install(machine);
    std::weak_ptr<AudioHardware> watch = machine;
    // With the local owner dropped, the test itself no longer keeps the machine alive. The weak
    // pointer watches it without owning it, so the check below shows that the reference taken from
    // hardware() does.
    machine.reset();
    AudioHardware& hw = hardware();
    install(nullptr); // the installed machine is dropped by its last other owner
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(hw.readText(dev, globalAddress(sel::name)).has_value(), true);
    install(previous);
}

// Reading what a device played needs no lock a cycle holds: even a procedure reading it from
// inside its own cycle gets it at once.
TEST_F(Machine, ReadingTheRecordingDoesNotWaitForTheCycle) {
    ObjectID dev = hw.addDevice(DeviceSpec::outputDevice("spk", "Speakers", transport::builtIn, 2));
    std::size_t seen = 0;
    int calls = 0;
    auto proc = hw.createIOProc(dev, [&](auto&&...) {
                      // The cycle being run is not part of the recording yet: the first call sees
                      // 0 frames, the second 512 and the third 1024, which is the value left for
                      // the check.
                      seen = hw.output(dev).frames();
                      ++calls;
                  }).value();
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    hw.runCycles(dev, 3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(seen, 2u * 512); // the cycles before this one
    EXPECT_EQ(hw.output(dev).sampleRate, 48000.0);
}
