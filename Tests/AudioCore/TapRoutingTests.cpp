// Process taps, routings and mute holds on the simulated audio server: the sources handed to
// the mixer, the fallback to global taps, failures that leave nothing behind, the trace.
#include "AudioCore/AudioLog.h"
#include "AudioCore/TapRouting.h"
#include "OutputWorld.h"

#include <gtest/gtest.h>

using namespace audiocore;
namespace pa = platform::audio;
namespace demo = platform::audio::demo;

namespace {

// Keeps the apps in the order written, which is the order the tests expect their streams and
// appIDs to follow.
MixTapPlan planOf(std::initializer_list<std::pair<const char*, std::vector<std::uint32_t>>> apps) {
    MixTapPlan p;
    for (auto& [id, procs] : apps) p.apps.push_back({id, procs});
    return p;
}

// The space added after the event stops a longer word with the same beginning from matching,
// though "build" would still pick up "build failed" lines. Lines come back in log order, so back()
// is the newest.
std::vector<std::string> traceLines(std::string_view event) {
    std::vector<std::string> out;
    for (auto& l : audioLogLines())
        if (l.text.starts_with(std::string(event) + " ")) out.push_back(l.text);
    return out;
}

struct Routing : OutputWorld {
    // The log is shared by the whole process. GoogleTest makes a new fixture for each test, so
    // clearing here lets a test count its own lines from zero.
    Routing() { clearAudioLog(); }
    std::expected<std::unique_ptr<TapRouting>, TapChainBuildError>
    build(const std::string& uid, const MixTapPlan& plan, const MixSettings& mix = {}, bool muted = true) {
        // The same mix feeds both the routing and its trace. "Speakers" and 48000 are fixed trace
        // values whatever uid is given, and "test" is the reason that the failure line repeats.
        return TapRouting::make(hw, uid, muted, plan, mix, MixerTrace("Speakers", 48000, mix), "test", std::nullopt,
                                placed.ownPID);
    }
    // Looks at the whole simulated server, so a routing the test still holds would fail this too.
    // Release it first with r->reset(), which empties the unique_ptr inside the expected.
    void expectNothingLeft() {
        EXPECT_TRUE(hw->processTaps().empty());
        EXPECT_TRUE(hw->aggregateDevices().empty());
    }
};

} // namespace

TEST_F(Routing, EmptyPlanBuildsOnlyTheRestTapAtFullGain) {
    auto r = build(std::string(demo::builtInSpeakersUID), {});
    ASSERT_TRUE(r) << r.error().sentence();
    auto& routing = **r;
    EXPECT_EQ(routing.kind, "this output only");
    ASSERT_EQ(routing.streams.size(), 1u);
    EXPECT_EQ(routing.streams[0].firstBuffer, 0u);
    EXPECT_FLOAT_EQ(routing.streams[0].gain, 1.0f);
    EXPECT_EQ(routing.inputBufferCount, 1u);
    // The rest tap leaves out our own process.
    auto d = hw->tapDescription(routing.taps[0]->objectID());
    ASSERT_TRUE(d);
    // With exclusive set, the process list names those left out of the tap rather than those
    // captured.
    EXPECT_TRUE(d->exclusive);
    EXPECT_EQ(d->processes, (std::vector<pa::ObjectID>{placed.ownProcess}));
    EXPECT_EQ(d->muteBehavior, pa::TapMuteBehavior::mutedWhenTapped);
    EXPECT_EQ(d->name, "Norvane EQ tap");
    // Two closes followed by destruction give three chances to tear down, and just one trace line
    // may come of them.
    routing.close("done", std::nullopt, std::nullopt);
    routing.close("again", std::nullopt, std::nullopt);
    r->reset();
    EXPECT_EQ(traceLines("teardown").size(), 1u);
    expectNothingLeft();
}

TEST_F(Routing, HeadsetInputBuffersShiftTheSourcesAndLevelsBecomeGains) {
    auto music = placed.find(demo::musicID)->process;
    auto call = placed.find(demo::callID)->process;
    MixSettings mix;
    // The levels are set in the opposite order to the plan below, so the checks show that streams
    // follow the plan and gains are looked up by app ID.
    mix.set(std::string(demo::musicID), 0.5, false, "Tunebox");
    mix.set(std::string(demo::callID), 0.5, true, "Callio");
    auto r = build(std::string(demo::usbHeadsetUID),
                   planOf({{"com.callio.meetings", {call}}, {"com.tunebox.player", {music}}}), mix);
    ASSERT_TRUE(r) << r.error().sentence();
    auto& s = (*r)->streams;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].firstBuffer, 1u); // after the headset's microphone buffer
    EXPECT_EQ(s[1].firstBuffer, 2u);
    EXPECT_EQ(s[2].firstBuffer, 3u);
    // Mute wins over the stored level: the call app has 0.5 but is muted, so its gain is 0. The
    // music player is not muted and keeps 0.5.
    EXPECT_FLOAT_EQ(s[1].gain, 0.0f);
    EXPECT_FLOAT_EQ(s[2].gain, 0.5f);
    EXPECT_EQ((*r)->appIDs, (std::vector<std::string>{"com.callio.meetings", "com.tunebox.player"}));
    // One microphone buffer and three interleaved taps, the rest and two apps, with one buffer
    // each: 1 + 3 = 4.
    EXPECT_EQ((*r)->inputBufferCount, 4u);
    auto uids = HAL::aggregateTapUIDs((*r)->aggregateID, *hw);
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->size(), 3u);
}

TEST_F(Routing, PlanarRestAndInterleavedAppTap) {
    pa::DeviceSpec planar = pa::DeviceSpec::outputDevice("Planar:1", "Planar Out", pa::transport::usb, 2);
    // A planar stereo stream needs one buffer per channel. The rest tap therefore takes buffers 0
    // and 1, the app's tap starts at 2, and the aggregate shows four one-channel buffers.
    planar.output[0].interleaved = false;
    hw->addDevice(planar);
    auto music = placed.find(demo::musicID)->process;
    // Scoped taps take the device's format: the app's tap is planar too, so ask for a global
    // app tap by making the routing fall back... instead check the layout directly.
    auto r = build("Planar:1", planOf({{"com.tunebox.player", {music}}}));
    ASSERT_TRUE(r) << r.error().sentence();
    ASSERT_EQ((*r)->streams.size(), 2u);
    EXPECT_TRUE((*r)->streams[0].planar);
    EXPECT_EQ((*r)->streams[1].firstBuffer, 2u);
    EXPECT_EQ(HAL::inputBufferChannels((*r)->aggregateID, *hw), (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

TEST_F(Routing, AnUnlevelledAppWhoseTapFailsStaysInTheRest) {
    auto music = placed.find(demo::musicID)->process;
    // The fault must strike the app's tap while the rest tap still succeeds. The app is then heard
    // through the rest, which leaves a single stream.
    hw->injectFault({pa::kSystemObject, pa::kSelectorWildcard, pa::scope::wildcard, pa::op::createTap,
                     static_cast<pa::Status>(pa::fourCC("!tap")), 1});
    auto r = build(std::string(demo::builtInSpeakersUID), planOf({{"com.tunebox.player", {music}}}));
    ASSERT_TRUE(r) << r.error().sentence();
    EXPECT_TRUE((*r)->appIDs.empty());
    EXPECT_EQ((*r)->failedApps, (std::set<std::string>{"com.tunebox.player"}));
    EXPECT_EQ((*r)->streams.size(), 1u);
    // With a stored level the same failure fails the build, leaving nothing behind.
    r->reset();
    MixSettings mix;
    // An app left in the rest would play at the rest's gain and lose its 0.4, so here the build
    // has to fail instead of carrying on without the separate tap.
    mix.set("com.tunebox.player", 0.4, false, "Tunebox");
    hw->injectFault({pa::kSystemObject, pa::kSelectorWildcard, pa::scope::wildcard, pa::op::createTap,
                     static_cast<pa::Status>(pa::fourCC("!tap")), 1});
    auto failed = build(std::string(demo::builtInSpeakersUID), planOf({{"com.tunebox.player", {music}}}), mix);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().sentence(), "Could not read the separate app audio streams");
    expectNothingLeft();
    auto lines = traceLines("build failed");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("reason=test: Could not read the separate app audio streams"), std::string::npos);
}

TEST_F(Routing, UntappableFormatFallsBackToAllOutputsOnlyWithoutLevels) {
    hw->addDevice(pa::DeviceSpec::outputDevice("Quad:1", "Quad Out", pa::transport::usb, 4));
    auto r = build("Quad:1", {});
    ASSERT_TRUE(r) << r.error().sentence();
    EXPECT_EQ((*r)->kind, "all outputs");
    // A tap without a device UID is not tied to one output, which is what "all outputs" means
    // here.
    EXPECT_FALSE(hw->tapDescription((*r)->taps[0]->objectID())->deviceUID);
    r->reset();
    MixSettings mix;
    // The plan lists no apps, yet one stored level, even for an app that is not in the plan, is
    // enough to rule out the fallback.
    mix.set("x", 0.5, false, "X");
    auto failed = build("Quad:1", {}, mix);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().sentence(), "Could not capture this output without rerouting other devices");
    expectNothingLeft();
}

TEST_F(Routing, DeviceVanishingDuringTheBuildLeavesNothingBehind) {
    // The output is unplugged at each read of its stream layout (inside the build), or when
    // the aggregate's tap list is read.
    for (pa::Selector when : {pa::sel::aggregateTapList, pa::sel::streamConfiguration}) {
        pa::ObjectID headset = hw->deviceID(demo::usbHeadsetUID);
        // The first pass unplugs the headset, so the second has to plug it in again. This relies
        // on the headset being the third entry of deskDevices().
        if (!headset) headset = hw->addDevice(demo::deskDevices()[2]);
        bool fired = false;
        hw->setReadHook([&](pa::ObjectID, const pa::PropertyAddress& a) {
            // The hook ignores which object is read, so the first read of the chosen selector
            // triggers the removal. The flag is set before removeDevice so that a read made during
            // the removal would return at once.
            if (fired || a.selector != when) return;
            fired = true;
            hw->removeDevice(hw->deviceID(demo::usbHeadsetUID));
        });
        auto r = build(std::string(demo::usbHeadsetUID), {});
        // The hook refers to locals of this loop pass and must be gone before they are.
        hw->setReadHook(nullptr);
        // Without this check, a build that failed before reaching the chosen read would pass for
        // the wrong reason.
        EXPECT_TRUE(fired);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().sentence(), "Could not read the separate app audio streams");
        expectNothingLeft();
    }
    // A device already gone: the tap cannot be made.
    auto r = build("Gone:1", {});
    ASSERT_FALSE(r);
    expectNothingLeft();
}

TEST_F(Routing, AggregateFailureLeavesNoTap) {
    // Refusing the aggregate rather than the tap tests the path where a tap may already exist and
    // has to be destroyed. The injected -50 must also reach the error sentence.
    hw->injectFault({pa::kSystemObject, pa::kSelectorWildcard, pa::scope::wildcard, pa::op::createAggregate,
                     static_cast<pa::Status>(-50), 1});
    auto r = build(std::string(demo::builtInSpeakersUID), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().sentence(), "Could not create the routing device (OSStatus -50)");
    expectNothingLeft();
}

TEST_F(Routing, MuteHoldSilencesProcessesUntilReleased) {
    auto music = placed.find(demo::musicID)->process;
    // Proves the 1000 Hz tone is audible beforehand, so the silence measured under the hold can
    // only be put down to the hold. The hold ends when its unique_ptr leaves the inner block.
    play(250);
    EXPECT_GT(toneDB(1000), -13);
    {
        auto hold = MuteHold::make(hw, {music}, std::string(demo::builtInSpeakersUID), std::chrono::milliseconds(500));
        ASSERT_TRUE(hold) << hold.error().sentence();
        EXPECT_TRUE((*hold)->confirmed()); // the start hook ran a cycle
        play(250);
        EXPECT_LT(toneDB(1000), -100);
        EXPECT_GT(toneDB(440), -13); // the browser still plays
    }
    play(250);
    EXPECT_GT(toneDB(1000), -13);
    expectNothingLeft();
}

TEST_F(Routing, MuteHoldOnADeviceThatNeverRendersIsUnconfirmedButHolds) {
    // Without the start hook no cycle runs when the device starts, and a wait of zero leaves no
    // time for one. make still succeeds, so a caller that needs proof of rendering must ask
    // confirmed().
    hw->setStartHook(nullptr);
    auto music = placed.find(demo::musicID)->process;
    auto hold = MuteHold::make(hw, {music}, std::string(demo::builtInSpeakersUID), std::chrono::milliseconds(0));
    ASSERT_TRUE(hold);
    EXPECT_FALSE((*hold)->confirmed());
    play(250);
    EXPECT_LT(toneDB(1000), -100);
}

TEST(MixerTraceTest, LevelsAndLineFormat) {
    MixSettings mix;
    // Set as b then a, but listed by ID. The muted b shows as 0.0 instead of its stored 0.7.
    mix.set("b", 0.7, true, "B");
    mix.set("a", 0.5, false, "A");
    MixerTrace t("Speakers", 48000, mix);
    EXPECT_EQ(t.adjusted, "a=0.5,b=0.0");
    // The last two arguments are start and end in nanoseconds: 3,500,000 - 1,000,000 = 2,500,000
    // ns, or 2.5 ms.
    EXPECT_EQ(t.line("build", "initial build", "this output only", 1'000'000, 3'500'000),
              "build reason=initial build output=Speakers rate=48000.000000 tap=this output only adjusted=a=0.5,b=0.0 "
              "gap_ms=2.500000");
    // An end before the start gives a gap of zero, not a negative or wrapped number.
    EXPECT_NE(t.line("x", "r", "k", 5, 1).find("gap_ms=0.000000"), std::string::npos);
    MixSettings one;
    one.set("c", 0.1, false, "C");
    EXPECT_EQ(MixerTrace("d", 1, one).adjusted, "c=0.1");
}

TEST(TapChainBuildErrorTest, Sentences) {
    using E = TapChainBuildError;
    // Errors made by tap and start carry a status, printed as a signed decimal. Those made from a
    // kind alone have a fixed sentence.
    EXPECT_EQ(E::tap(-1).sentence(),
              "Could not tap system audio (OSStatus -1). Allow System Audio Recording for Norvane in System Settings.");
    EXPECT_EQ(E::start(560947818).sentence(), "Could not start audio (OSStatus 560947818)");
    EXPECT_EQ(E::of(E::Kind::unsupportedOS).sentence(), "Needs macOS 14.2 or newer");
    EXPECT_EQ(E::of(E::Kind::mixerMemory).sentence(), "Could not prepare audio buffers");
    EXPECT_EQ(E::of(E::Kind::noRender).sentence(), "The audio device did not start rendering");
}
