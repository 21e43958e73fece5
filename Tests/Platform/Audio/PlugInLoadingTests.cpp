// The simulated machine loading audio server plug-ins from its plug-in folder: the QuendalMic
// bundle as built, and bundles around a probe plug-in that go wrong in chosen ways.
#include "PlugInFolder.h"

#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <mutex>

using namespace platform::audio;
using plugintest::kMicUID;
using plugintest::TempRoot;
namespace fs = std::filesystem;

namespace {

PropertyAddress global(Selector s) { return {s}; }
PropertyAddress scoped(Selector s, Scope sc) { return {s, sc}; }

struct PlugInMachine : ::testing::Test {
    runtime::TestRuntime rt;
    TempRoot root;
    SimulatedAudioHardware hw;
    std::shared_ptr<runtime::Executor> queue = rt.makeSerialQueue("test.listen");
    std::deque<std::vector<PropertyAddress>> logs;

    PlugInMachine() { hw.setRootFolder(root.path()); }

    // Records every change delivered to a listener on `object`/`address`.
    std::vector<PropertyAddress>& listen(ObjectID object, PropertyAddress address) {
        auto& log = logs.emplace_back();
        auto id = hw.addPropertyListener(object, address, queue, [&log](std::span<const PropertyAddress> a) {
            log.insert(log.end(), a.begin(), a.end());
        });
        EXPECT_TRUE(id.has_value());
        return log;
    }

    ObjectID loadMic() {
        root.installMic();
        auto report = hw.reloadPlugIns();
        EXPECT_EQ(report.size(), 1u);
        if (!report.empty()) {
            EXPECT_TRUE(report[0].loaded) << report[0].reason;
        }
        return hw.deviceID(kMicUID);
    }
};

// One IO procedure's view of the device: what it wrote to the output stream, or what it read
// from the input stream, at which sample time, in the cycle of which time.
struct Transfer {
    double cycle = 0;
    double at = 0;
    bool write = false;
    std::vector<std::uint64_t> frames; // each frame's 8 bytes: left and right float
};

// 32-bit patterns of every kind: ordinary values, then now and then -0, a subnormal, infinity,
// a quiet NaN with a payload and a signalling one.
struct Patterns {
    std::uint32_t state = 0x2545F491;
    std::uint32_t count = 0;
    std::uint32_t next() {
        static constexpr std::uint32_t special[] = {0x80000000u, 0x00000001u, 0x7F800000u, 0x7FC12345u, 0x7F800001u};
        if (++count % 11 == 0) return special[(count / 11) % 5];
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

} // namespace

TEST_F(PlugInMachine, NorvaneMicIsPublishedWithItsStreamsUnderItsPlugInObject) {
    ObjectID dev = loadMic();
    ASSERT_NE(dev, kUnknownObject);
    auto report = hw.plugInReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].bundle, "QuendalMic.driver");
    EXPECT_EQ(report[0].devices, std::vector<std::string>{kMicUID});
    EXPECT_TRUE(report[0].skippedDevices.empty());

    EXPECT_EQ(hw.readObjectList(kSystemObject, global(sel::devices)).value(), std::vector<ObjectID>{dev});
    EXPECT_EQ(hw.readText(dev, global(sel::name)).value(), Text("Norvane Mic"));
    EXPECT_EQ(hw.readText(dev, global(sel::manufacturer)).value(), Text("Norvane"));
    EXPECT_EQ(hw.readText(dev, global(sel::modelUID)).value(), Text("QuendalMicModel_UID"));
    EXPECT_EQ(hw.readUInt32(dev, global(sel::transportType)).value(), transport::virtualDevice);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isAlive)).value(), 1u);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isRunning)).value(), 0u);
    EXPECT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 48000.0);
    EXPECT_EQ(std::get<std::vector<RateRange>>(*hw.propertyData(dev, global(sel::availableNominalSampleRates))),
              (std::vector<RateRange>{{44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000}}));
    EXPECT_EQ(hw.readUInt32(dev, global(sel::zeroTimeStampPeriod)).value(), 16384u);

    // Streams: one each way, two float channels, named as the plug-in names them.
    auto in = hw.streamIDs(dev, scope::input), out = hw.streamIDs(dev, scope::output);
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(hw.readText(in[0], global(sel::name)).value(), Text("Norvane Mic Input"));
    EXPECT_EQ(hw.readText(out[0], global(sel::name)).value(), Text("Quendal Mic Output"));
    EXPECT_EQ(hw.readObjectList(dev, scoped(sel::streams, scope::input)).value(), in);
    EXPECT_EQ(hw.readObjectList(dev, global(sel::streams)).value(), (std::vector<ObjectID>{in[0], out[0]}));
    EXPECT_EQ(hw.propertyDataSize(dev, global(sel::streams)).value(), 8u);
    EXPECT_EQ(hw.readObjectList(dev, global(sel::ownedObjects)).value(), (std::vector<ObjectID>{in[0], out[0]}));
    EXPECT_EQ(hw.readUInt32(in[0], global(sel::streamDirection)).value(), 1u);
    EXPECT_EQ(hw.readUInt32(out[0], global(sel::streamDirection)).value(), 0u);
    EXPECT_EQ(hw.readUInt32(in[0], global(sel::terminalType)).value(), fourCC("micr"));
    EXPECT_EQ(hw.readUInt32(in[0], global(sel::owner)).value(), dev);
    EXPECT_EQ(hw.readFormat(in[0], global(sel::virtualFormat)).value(), StreamFormat::floatPCM(48000, 2));
    EXPECT_EQ(hw.readFormat(out[0], global(sel::physicalFormat)).value(), StreamFormat::floatPCM(48000, 2));
    // Kept by the machine itself.
    EXPECT_EQ(hw.readBufferLayout(dev, scoped(sel::streamConfiguration, scope::input)).value(), BufferLayout{{2}});
    EXPECT_EQ(hw.readBufferLayout(dev, scoped(sel::streamConfiguration, scope::output)).value(), BufferLayout{{2}});
    EXPECT_EQ(hw.readUInt32(dev, global(sel::bufferFrameSize)).value(), 512u);
    EXPECT_EQ(hw.setPropertyData(dev, global(sel::bufferFrameSize), std::uint32_t(256)), status::ok);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::bufferFrameSize)).value(), 256u);

    // The plug-in object owns the device; object IDs come back as this machine's.
    auto plugIns = hw.readObjectList(kSystemObject, global(sel::plugInList)).value();
    ASSERT_EQ(plugIns.size(), 1u);
    ObjectID plugIn = plugIns[0];
    EXPECT_EQ(hw.readUInt32(plugIn, global(sel::objectClass)).value(), classID::plugIn);
    EXPECT_EQ(hw.readText(plugIn, global(sel::manufacturer)).value(), Text("Norvane"));
    EXPECT_EQ(hw.readUInt32(plugIn, global(sel::owner)).value(), kUnknownObject);
    EXPECT_EQ(hw.readObjectList(plugIn, global(sel::plugInDeviceList)).value(), std::vector<ObjectID>{dev});
    EXPECT_EQ(hw.readUInt32(dev, global(sel::owner)).value(), plugIn);
    PropertyValue uid{Text(kMicUID)}, other{Text("SomethingElse")}, nothing{Text{}};
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(plugIn, global(sel::translateUIDToDevice), &uid)), dev);
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(plugIn, global(sel::translateUIDToDevice), &other)),
              kUnknownObject);
    EXPECT_EQ(hw.propertyData(plugIn, global(sel::translateUIDToDevice), &nothing).error(), status::badPropertySize);
    EXPECT_EQ(std::get<std::uint32_t>(*hw.propertyData(kSystemObject, global(sel::translateUIDToDevice), &uid)), dev);

    // What the plug-in lacks, or the machine cannot carry, is not there.
    EXPECT_FALSE(hw.hasProperty(dev, global(fourCC("zzzz"))));
    EXPECT_EQ(hw.propertyData(dev, global(fourCC("zzzz"))).error(), status::unknownProperty);
    EXPECT_FALSE(hw.hasProperty(in[0], global(fourCC("sfma")))) << "ranged formats are not carried";
    EXPECT_EQ(hw.propertyData(plugIn, global(sel::name)).error(), status::unknownProperty);
    EXPECT_TRUE(hw.isPropertySettable(dev, global(sel::nominalSampleRate)).value());
    EXPECT_TRUE(hw.isPropertySettable(out[0], global(sel::virtualFormat)).value());
    EXPECT_FALSE(hw.isPropertySettable(dev, global(sel::deviceUID)).value());
    EXPECT_EQ(hw.setPropertyData(dev, global(sel::deviceUID), Text("x")), status::unknownProperty);

    // It can hold the default input, and no output default.
    EXPECT_EQ(hw.defaultDevice(Direction::input), dev);
    EXPECT_EQ(hw.defaultDevice(Direction::output), kUnknownObject);
    EXPECT_EQ(hw.setPropertyData(kSystemObject, global(sel::defaultOutputDevice), std::uint32_t(dev)),
              status::illegalOperation);
    // Its plug-in answers for it, not the machine's own controls.
    EXPECT_FALSE(hw.removeDevice(dev));
    EXPECT_FALSE(hw.setInputSignal(dev, sineSignal(440, -6)));
    EXPECT_FALSE(hw.setNominalRate(dev, 96000));
    EXPECT_FALSE(hw.setAlive(dev, false));
}

TEST_F(PlugInMachine, ARecorderOnNorvaneMicGetsBitForBitWhatAWriterSendsToItsOutput) {
    ObjectID dev = loadMic();
    ASSERT_NE(dev, kUnknownObject);

    std::vector<Transfer> log;
    Patterns patterns;
    auto writer =
        hw.createIOProc(dev, [&](const AudioTimestamp& now, std::span<const AudioBuffer>, const AudioTimestamp&,
                                 std::span<AudioBuffer> out, const AudioTimestamp& outputTime) {
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(out[0].channels, 2u);
            Transfer t{now.sampleTime, outputTime.sampleTime, true, {}};
            auto* bytes = static_cast<unsigned char*>(out[0].data);
            for (std::size_t i = 0; i < out[0].byteSize / 8; ++i) {
                std::uint32_t both[2] = {patterns.next(), patterns.next()};
                std::memcpy(bytes + 8 * i, both, 8);
                std::uint64_t frame;
                std::memcpy(&frame, both, 8);
                t.frames.push_back(frame);
            }
            log.push_back(std::move(t));
        });
    auto recorder =
        hw.createIOProc(dev, [&](const AudioTimestamp& now, std::span<const AudioBuffer> in,
                                 const AudioTimestamp& inputTime, std::span<AudioBuffer>, const AudioTimestamp&) {
            ASSERT_EQ(in.size(), 1u);
            Transfer t{now.sampleTime, inputTime.sampleTime, false, {}};
            auto* bytes = static_cast<const unsigned char*>(in[0].data);
            for (std::size_t i = 0; i < in[0].byteSize / 8; ++i) {
                std::uint64_t frame;
                std::memcpy(&frame, bytes + 8 * i, 8);
                t.frames.push_back(frame);
            }
            log.push_back(std::move(t));
        });
    ASSERT_TRUE(writer && recorder);
    ASSERT_EQ(hw.startDevice(dev, *writer), status::ok);
    ASSERT_EQ(hw.startDevice(dev, *recorder), status::ok);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isRunning)).value(), 1u) << "the plug-in was started";

    // Across the plug-in's ring length (16384 frames) several times, and with cycle sizes that
    // change, which leaves frames unread and reads some twice.
    hw.runCycles(dev, 40, 512);
    hw.runCycles(dev, 25, 700);
    hw.runCycles(dev, 30, 64);

    // The plug-in's loopback rule, on an unbounded timeline: in each cycle the input is
    // read (and consumed) before the procedures run, the mix is written after.
    std::map<std::int64_t, std::uint64_t> held;
    std::size_t compared = 0, delivered = 0, mismatches = 0;
    auto replay = [&](bool writes, double cycle) {
        for (auto& t : log) {
            if (t.cycle != cycle || t.write != writes) continue;
            for (std::size_t i = 0; i < t.frames.size(); ++i) {
                auto at = static_cast<std::int64_t>(t.at) + static_cast<std::int64_t>(i);
                if (writes) {
                    held[at] = t.frames[i];
                    continue;
                }
                auto it = held.find(at);
                std::uint64_t expected = it == held.end() ? 0 : it->second;
                if (it != held.end()) held.erase(it), ++delivered;
                ++compared;
                if (t.frames[i] != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "frame at " << at << ": got " << std::hex << t.frames[i] << ", expected "
                                  << expected;
            }
        }
    };
    std::vector<double> cycles;
    for (auto& t : log)
        if (cycles.empty() || cycles.back() != t.cycle) cycles.push_back(t.cycle);
    for (double cycle : cycles) {
        replay(false, cycle);
        replay(true, cycle);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(compared, 40u * 512 + 25 * 700 + 30 * 64);
    EXPECT_GT(delivered, 35000u) << "most written frames came back";
    // What the device took from the writer is what it played.
    EXPECT_EQ(hw.output(dev).frames(), 40u * 512 + 25 * 700 + 30 * 64);

    EXPECT_EQ(hw.stopDevice(dev, *writer), status::ok);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isRunning)).value(), 1u);
    EXPECT_EQ(hw.stopDevice(dev, *recorder), status::ok);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isRunning)).value(), 0u) << "the plug-in was stopped";
}

TEST_F(PlugInMachine, ARateChangeIsPerformedOnTheMachinesQueueWhileIOGoesOn) {
    ObjectID dev = loadMic();
    ASSERT_NE(dev, kUnknownObject);
    ObjectID in = hw.streamIDs(dev, scope::input).at(0), out = hw.streamIDs(dev, scope::output).at(0);
    auto& rates = listen(dev, global(sel::nominalSampleRate));
    auto& formats = listen(in, global(sel::virtualFormat));

    // A loopback client: writes a count, records what comes back.
    std::vector<float> heard;
    float counter = 0;
    auto proc = hw.createIOProc(dev, [&](const AudioTimestamp&, std::span<const AudioBuffer> input,
                                         const AudioTimestamp&, std::span<AudioBuffer> output, const AudioTimestamp&) {
        auto* o = static_cast<float*>(output[0].data);
        for (std::size_t i = 0; i < output[0].byteSize / 4; ++i) o[i] = ++counter;
        auto* x = static_cast<const float*>(input[0].data);
        heard.insert(heard.end(), x, x + input[0].byteSize / 4);
    });
    ASSERT_EQ(hw.startDevice(dev, *proc), status::ok);
    hw.runCycles(dev, 4, 256);

    EXPECT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), 22050.0), status::unsupportedFormat);
    EXPECT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), std::uint32_t(44100)), status::badPropertySize);
    EXPECT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), 44100.0), status::ok);
    EXPECT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 48000.0) << "not performed yet";
    rt.runUntilIdle();
    EXPECT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 44100.0);
    EXPECT_EQ(hw.readFormat(in, global(sel::virtualFormat))->sampleRate, 44100.0);
    EXPECT_EQ(rates.size(), 1u);
    EXPECT_EQ(formats.size(), 1u);
    EXPECT_EQ(hw.readUInt32(dev, global(sel::isRunning)).value(), 1u) << "restarted after the change";
    EXPECT_EQ(hw.output(dev).sampleRate, 44100.0) << "the device's own clock follows";

    // Through a stream's format too; asking for the rate it has changes nothing.
    EXPECT_EQ(hw.setPropertyData(out, global(sel::virtualFormat), StreamFormat::floatPCM(96000, 2)), status::ok);
    EXPECT_EQ(hw.setPropertyData(out, global(sel::virtualFormat), StreamFormat::floatPCM(96000, 1)),
              status::unsupportedFormat);
    rt.runUntilIdle();
    EXPECT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 96000.0);
    EXPECT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), 96000.0), status::ok);
    rt.runUntilIdle();
    EXPECT_EQ(rates.size(), 2u);

    // The loopback works on at the new rate: after the change the count comes back.
    heard.clear();
    hw.runCycles(dev, 4, 256);
    ASSERT_EQ(heard.size(), 4u * 256 * 2);
    std::size_t nonzero = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        if (heard[i] == 0) continue;
        ++nonzero;
        if (heard[i - 1] != 0) {
            EXPECT_EQ(heard[i], heard[i - 1] + 1) << i;
        }
    }
    EXPECT_EQ(nonzero, 2u * 256 * 2) << "two cycles' delay, then everything";
}

TEST_F(PlugInMachine, RestartingWithoutTheBundleRemovesTheDeviceAndWithItLoadsItAfresh) {
    ObjectID dev = loadMic();
    ASSERT_NE(dev, kUnknownObject);
    auto& list = listen(kSystemObject, global(sel::devices));
    auto& plugInList = listen(kSystemObject, global(sel::plugInList));
    auto& alive = listen(dev, global(sel::isAlive));
    auto& input = listen(kSystemObject, global(sel::defaultInputDevice));

    auto proc = hw.createIOProc(dev, [](const AudioTimestamp&, std::span<const AudioBuffer>, const AudioTimestamp&,
                                        std::span<AudioBuffer>, const AudioTimestamp&) {});
    ASSERT_EQ(hw.startDevice(dev, *proc), status::ok);
    ASSERT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), 88200.0), status::ok);
    rt.runUntilIdle();
    ASSERT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 88200.0);

    fs::remove_all(root.plugIns() / "QuendalMic.driver");
    EXPECT_TRUE(hw.reloadPlugIns().empty());
    EXPECT_EQ(hw.deviceID(kMicUID), kUnknownObject);
    EXPECT_TRUE(hw.deviceIDs().empty());
    EXPECT_EQ(hw.readText(dev, global(sel::deviceUID)).error(), status::badObject);
    EXPECT_TRUE(hw.readObjectList(kSystemObject, global(sel::plugInList))->empty());
    EXPECT_EQ(hw.defaultDevice(Direction::input), kUnknownObject);
    EXPECT_EQ(hw.ioProcCount(dev), 0u);
    rt.runUntilIdle();
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(plugInList.size(), 1u);
    EXPECT_EQ(alive.size(), 1u);
    EXPECT_EQ(input.size(), 1u);

    // Back in: a new device, and the plug-in as it is at load, at 48000 again.
    fs::path bundle = root.installMic();
    auto report = hw.reloadPlugIns();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].loaded) << report[0].reason;
    rt.runUntilIdle();
    EXPECT_EQ(list.size(), 2u);
    ObjectID again = hw.deviceID(kMicUID);
    ASSERT_NE(again, kUnknownObject);
    EXPECT_NE(again, dev);
    EXPECT_EQ(hw.readFloat64(again, global(sel::nominalSampleRate)).value(), 48000.0);
    EXPECT_EQ(hw.readUInt32(again, global(sel::isRunning)).value(), 0u);

    // Stopping the service unloads the library.
    const fs::path executable = bundle / "Contents" / "MacOS" / "QuendalMic";
    void* held = dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(held, nullptr);
    if (held) dlclose(held);
    hw.unloadPlugIns();
    EXPECT_EQ(dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(hw.deviceID(kMicUID), kUnknownObject);
}

TEST_F(PlugInMachine, BundlesThatCannotBeUsedAreSkippedWithTheirReason) {
    const std::string type = "443abab8-e7b3-491a-b985-beb9187030db";
    root.installMic();
    root.installBundle("A-NoPlist.driver", "");
    root.installBundle("B-BrokenXML.driver", "<plist><dict><key>CFBundleIdentifier</key>");
    root.installBundle("C-NotAPlist.driver", "<html><body/></html>");
    root.installBundle("D-NoExecutable.driver",
                       "<plist><dict><key>CFBundleIdentifier</key><string>gg.test.d</string></dict></plist>");
    root.installBundle("E-EscapingExecutable.driver",
                       TempRoot::plist("gg.test.e", "../../../../bin/sh", "Probe_Create"));
    root.installBundle("F-OtherType.driver",
                       TempRoot::plist("gg.test.f", "Probe", "Probe_Create", "00000000-0000-0000-C000-000000000046"));
    root.installBundle("G-MissingExecutable.driver", TempRoot::plist("gg.test.g", "Probe", "Probe_Create"), false);
    fs::path notALibrary =
        root.installBundle("H-NotALibrary.driver", TempRoot::plist("gg.test.h", "Text", "Probe_Create"));
    TempRoot::write(notALibrary / "Contents" / "MacOS" / "Text", "not a library\n");
    root.installProbe("I-NoSuchFactory.driver", "Probe_NoSuchFactory", "gg.test.i");
    root.installProbe("J-FactoryMakesNothing.driver", "Probe_CreateNothing", "gg.test.j");
    root.installProbe("K-NoDriverInterface.driver", "Probe_CreateNoInterface", "gg.test.k");
    fs::path failing = root.installProbe("L-InitializeFails.driver", "Probe_CreateFailingInit", "gg.test.l");
    root.installProbe("M-IncompleteTable.driver", "Probe_CreateIncomplete", "gg.test.m");
    root.installProbe("N-NoDeviceList.driver", "Probe_CreateMute", "gg.test.n");
    fs::path probe = root.installProbe("O-Probe.driver", "Probe_Create", "gg.test.o");
    TempRoot::write(root.plugIns() / "P-AFile.driver", "not a folder");
    root.installMic("R-SecondCopy.driver");
    fs::path renamed = root.installMic("S-RenamedCopy.driver");
    TempRoot::write(renamed / "Contents" / "Info.plist",
                    TempRoot::plist("gg.test.s", "QuendalMic", "QuendalMic_Create", type));
    fs::path linked =
        root.installBundle("T-SameExecutable.driver", TempRoot::plist("gg.test.t", "Probe", "Probe_Create"), false);
    fs::create_symlink(probe / "Contents" / "MacOS" / "Probe", linked / "Contents" / "MacOS" / "Probe");
    fs::create_directories(root.plugIns() / "U-NotADriver.bundle" / "Contents");

    // The test keeps its own reference to one library, to see what the host gave back.
    const fs::path failingExecutable = failing / "Contents" / "MacOS" / "Probe";
    void* failingLibrary = dlopen(failingExecutable.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(failingLibrary, nullptr) << dlerror();

    struct Case {
        const char* bundle;
        bool loaded;
        const char* reason; // a part of it
    } cases[] = {
        {"A-NoPlist.driver", false, "Contents/Info.plist is missing"},
        {"B-BrokenXML.driver", false, "Contents/Info.plist is not a property list: "},
        {"C-NotAPlist.driver", false, "holds no property-list dictionary"},
        {"D-NoExecutable.driver", false, "Info.plist has no CFBundleExecutable"},
        {"E-EscapingExecutable.driver", false, "CFBundleExecutable \"../../../../bin/sh\" is not a file name"},
        {"F-OtherType.driver", false, "maps no factory to the audio server plug-in type"},
        {"G-MissingExecutable.driver", false, "Contents/MacOS/Probe is missing"},
        {"H-NotALibrary.driver", false, "cannot load Contents/MacOS/Text: "},
        {"I-NoSuchFactory.driver", false, "the executable has no factory function Probe_NoSuchFactory"},
        {"J-FactoryMakesNothing.driver", false, "the factory Probe_CreateNothing made no plug-in"},
        {"K-NoDriverInterface.driver", false, "does not offer the driver interface (status 0x80000004)"},
        {"L-InitializeFails.driver", false, "Initialize failed with status 'nope'"},
        {"M-IncompleteTable.driver", false, "the plug-in's driver table has no DoIOOperation"},
        {"N-NoDeviceList.driver", false, "the plug-in does not list its devices (status 'who?')"},
        {"O-Probe.driver", true, ""},
        {"P-AFile.driver", false, "not a bundle folder"},
        {"QuendalMic.driver", true, ""},
        {"R-SecondCopy.driver", false,
         "the bundle identifier gg.varn.quendal.mic is already loaded from QuendalMic.driver"},
        {"S-RenamedCopy.driver", true, ""},
        {"T-SameExecutable.driver", false, "is already loaded in this process, by "},
    };
    auto report = hw.reloadPlugIns();
    ASSERT_EQ(report.size(), std::size(cases)) << "one entry per *.driver, in name order";
    for (std::size_t i = 0; i < report.size(); ++i) {
        const auto& r = report[i];
        const auto& c = cases[i];
        EXPECT_EQ(r.bundle, c.bundle);
        EXPECT_EQ(r.loaded, c.loaded) << r.bundle << ": " << r.reason;
        if (c.loaded) EXPECT_EQ(r.reason, "") << r.bundle;
        else EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.bundle << ": " << r.reason;
    }

    // The probe's device has 24-bit samples, which no client here could use; the renamed copy
    // of the microphone offers a UID that is taken. Both plug-ins stay loaded.
    ASSERT_EQ(report[14].skippedDevices.size(), 1u);
    EXPECT_NE(
        report[14].skippedDevices[0].find("device ProbeDevice_UID, stream 3: format lpcm with 2 channels of 24 bits"),
        std::string::npos)
        << report[14].skippedDevices[0];
    EXPECT_EQ(report[18].skippedDevices,
              std::vector<std::string>{"device QuendalMicDevice_UID: the UID is already in use"});
    EXPECT_EQ(report[16].devices, std::vector<std::string>{kMicUID});
    EXPECT_EQ(hw.deviceIDs().size(), 1u);
    EXPECT_EQ(hw.readObjectList(kSystemObject, global(sel::plugInList))->size(), 3u);

    // The failed Initialize gave back the reference QueryInterface took.
    auto references = reinterpret_cast<int (*)()>(dlsym(failingLibrary, "Probe_References"));
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references(), 0);
    dlclose(failingLibrary);

    // The reasons are kept for later questions.
    EXPECT_EQ(hw.plugInReport().size(), report.size());
}

TEST_F(PlugInMachine, WhatAPlugInAsksOfItsHostIsServed) {
    fs::path bundle = root.installProbe("Probe.driver", "Probe_Create", "gg.test.probe");
    auto report = hw.reloadPlugIns();
    ASSERT_EQ(report.size(), 1u);
    ASSERT_TRUE(report[0].loaded) << report[0].reason;
    ObjectID plugIn = hw.readObjectList(kSystemObject, global(sel::plugInList)).value().at(0);
    EXPECT_EQ(hw.readText(plugIn, global(sel::manufacturer)).value(), Text("Probe Works"));
    EXPECT_TRUE(hw.readObjectList(plugIn, global(sel::plugInDeviceList))->empty()) << "its device was left out";
    EXPECT_EQ(hw.propertyDataSize(plugIn, global(sel::plugInDeviceList)).value(), 0u);

    const fs::path executable = bundle / "Contents" / "MacOS" / "Probe";
    struct Probe {
        void* library;
        Status (*announce)(std::uint32_t, std::uint32_t);
        Status (*store)(const char*, const char*);
        Status (*storeNotAString)(const char*);
        long (*fetch)(const char*, char*, std::size_t);
        Status (*forget)(const char*);
        std::uint64_t (*hostTime)();
    };
    auto open = [&] {
        Probe p{
            dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        EXPECT_NE(p.library, nullptr) << "loaded by the machine";
        if (!p.library) return p;
        p.announce = reinterpret_cast<decltype(p.announce)>(dlsym(p.library, "Probe_Announce"));
        p.store = reinterpret_cast<decltype(p.store)>(dlsym(p.library, "Probe_Store"));
        p.storeNotAString = reinterpret_cast<decltype(p.storeNotAString)>(dlsym(p.library, "Probe_StoreNotAString"));
        p.fetch = reinterpret_cast<decltype(p.fetch)>(dlsym(p.library, "Probe_Fetch"));
        p.forget = reinterpret_cast<decltype(p.forget)>(dlsym(p.library, "Probe_Forget"));
        p.hostTime = reinterpret_cast<decltype(p.hostTime)>(dlsym(p.library, "Probe_HostTime"));
        return p;
    };
    auto fetch = [](const Probe& p, const char* key) {
        char out[64];
        return p.fetch(key, out, sizeof out) < 0 ? std::string("<none>") : std::string(out);
    };
    Probe p = open();
    ASSERT_NE(p.library, nullptr);

    // Changed properties reach the listeners of the machine's object; unknown objects are dropped.
    auto& changes = listen(plugIn, global(sel::manufacturer));
    EXPECT_EQ(p.announce(1, sel::manufacturer), 0);
    EXPECT_EQ(p.announce(99, sel::manufacturer), 0);
    EXPECT_TRUE(changes.empty()) << "delivered on the listener's queue";
    rt.runUntilIdle();
    EXPECT_EQ(changes, std::vector<PropertyAddress>{global(sel::manufacturer)});

    // Storage keeps text values per bundle, across a restart of the service.
    EXPECT_EQ(fetch(p, "level"), "<none>");
    EXPECT_EQ(p.store("level", "0.5"), 0);
    EXPECT_EQ(p.store("name", "Desk"), 0);
    EXPECT_EQ(fetch(p, "level"), "0.5");
    EXPECT_EQ(p.storeNotAString("level"), status::unsupportedOperation) << "only strings are kept";
    EXPECT_EQ(p.forget("name"), 0);
    EXPECT_EQ(fetch(p, "name"), "<none>");

    // The host clock is the machine's uptime.
    rt.advance(runtime::seconds(2.5));
    EXPECT_EQ(p.hostTime(), runtime::clock().uptimeNanos());

    dlclose(p.library);
    ASSERT_TRUE(hw.reloadPlugIns().at(0).loaded);
    Probe again = open();
    ASSERT_NE(again.library, nullptr);
    EXPECT_EQ(fetch(again, "level"), "0.5");
    dlclose(again.library);
}

TEST(PlugInDesk, TheDemoDeskLoadsTheMicAfterItsOwnDevicesAndASecondMachineCannotShareIt) {
    runtime::TestRuntime rt;
    TempRoot root;
    root.installMic();
    auto desk = demo::makeDesk(Clocking::manual, root.path());
    auto ids = desk->deviceIDs();
    ASSERT_EQ(ids.size(), demo::deskDevices().size() + 1);
    EXPECT_EQ(ids.back(), desk->deviceID(kMicUID));
    EXPECT_EQ(desk->defaultDevice(Direction::input), desk->deviceID(demo::builtInMicrophoneUID));

    // One library image holds one plug-in state, so one machine of the process has it.
    SimulatedAudioHardware other;
    other.setRootFolder(root.path());
    auto report = other.reloadPlugIns();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_FALSE(report[0].loaded);
    EXPECT_NE(report[0].reason.find("is already loaded in this process"), std::string::npos) << report[0].reason;
    desk->unloadPlugIns();
    EXPECT_TRUE(other.reloadPlugIns().at(0).loaded) << "free again once the first let go";
}

TEST(PlugInRealTime, TheMicLoopsBackOnTheDevicesThreadAndARateChangeMeetsRunningIO) {
    runtime::TestRuntime rt;
    TempRoot root;
    root.installMic();
    SimulatedAudioHardware hw(Clocking::realTime);
    hw.setRootFolder(root.path());
    ASSERT_TRUE(hw.reloadPlugIns().at(0).loaded);
    ObjectID dev = hw.deviceID(kMicUID);
    ASSERT_EQ(hw.setPropertyData(dev, global(sel::bufferFrameSize), std::uint32_t(64)), status::ok);

    std::mutex m;
    std::condition_variable cv;
    int heard = 0;
    auto proc = hw.createIOProc(dev, [&](const AudioTimestamp&, std::span<const AudioBuffer> in, const AudioTimestamp&,
                                         std::span<AudioBuffer> out, const AudioTimestamp&) {
                      auto* o = static_cast<float*>(out[0].data);
                      for (std::size_t i = 0; i < out[0].byteSize / 4; ++i) o[i] = 0.5f;
                      if (static_cast<const float*>(in[0].data)[0] != 0.5f) return;
                      std::lock_guard g(m);
                      ++heard;
                      cv.notify_all();
                  }).value();
    auto waitForLoopback = [&] {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return heard >= 3; });
    };
    ASSERT_EQ(hw.startDevice(dev, proc), status::ok);
    ASSERT_TRUE(waitForLoopback());

    // Performed here, on the machine's queue, while the device's thread runs cycles.
    ASSERT_EQ(hw.setPropertyData(dev, global(sel::nominalSampleRate), 96000.0), status::ok);
    rt.runUntilIdle();
    EXPECT_EQ(hw.readFloat64(dev, global(sel::nominalSampleRate)).value(), 96000.0);
    {
        std::lock_guard g(m);
        heard = 0;
    }
    ASSERT_TRUE(waitForLoopback());
    ASSERT_EQ(hw.stopDevice(dev, proc), status::ok);
    ASSERT_EQ(hw.destroyIOProc(dev, proc), status::ok);
}
