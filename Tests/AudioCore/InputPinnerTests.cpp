/*
 * Checks the rule that chooses a preferred microphone and the object that enforces it on a
 * simulated desk of devices. The decision table calls the rule directly, while the fixture tests
 * plug in devices, start the pinner and read the statuses it reports through its callback. The
 * pinner works on a queue, so a test has to call rt.runUntilIdle before it looks at the result.
 * The timing tests move a clock by hand to reach the limit of four corrections in five seconds and
 * the twenty-second pause that follows.
 */
#include "AudioCore/InputPinner.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace audiocore;
namespace pa = platform::audio;
using runtime::seconds;

TEST(InputPinLogic, DecisionTable) {
    // All devices share object id 1, so the decision can tell them apart only by UID. The two
    // counts are input and output channels.
    auto dev = [](std::string uid, int in, int out = 0) {
        return AudioDeviceInfo{1, uid, uid, AudioTransport::usb, in, out};
    };
    std::vector<AudioDeviceInfo> desk{dev("A", 1), dev("B", 2), dev("C", 1), dev("OUT", 0, 2)};
    using D = InputPinDecision;
    struct Case {
        const char* what;
        InputPinPolicy policy;
        std::vector<AudioDeviceInfo> devices;
        std::optional<std::string> current;
        D expected;
    } cases[] = {
        {"off", {false, {"A"}}, desk, "C", D::leave()},
        {"empty list", {true, {}}, desk, "C", D::leave()},
        {"first preferred present", {true, {"A", "B"}}, desk, "C", D::set("A")},
        {"first preferred already current", {true, {"A", "B"}}, desk, "A", D::leave()},
        {"first missing, second present", {true, {"Z", "B"}}, desk, "C", D::set("B")},
        {"first current though a later one exists", {true, {"B", "A"}}, desk, "B", D::leave()},
        {"no channels: skipped", {true, {"OUT", "C"}}, desk, "A", D::set("C")},
        {"nothing preferred present", {true, {"X", "Y"}}, desk, "C", D::leave()},
        {"no current default", {true, {"B"}}, desk, std::nullopt, D::set("B")},
        {"never picks an unlisted device", {true, {"X"}}, desk, std::nullopt, D::leave()},
        {"no devices", {true, {"A"}}, {}, "A", D::leave()},
    };
    // For example, with {"Z", "B"} preferred and C current, Z is not on the desk, so the search
    // moves on to B, which has input channels and is not current: set B. Had B been current, the
    // answer would be leave, since the search ends at the first usable entry.
    for (auto& c : cases) EXPECT_EQ(InputPinLogic::decide(c.policy, c.devices, c.current), c.expected) << c.what;
}

// Unlike the engine settings, which fill in missing keys, a policy with either key missing does
// not decode.
TEST(InputPinPolicyCoding, BothKeysAreWrittenAndRequired) {
    EXPECT_EQ(*support::encodeJSON(InputPinPolicy{}), R"({"enabled":false,"preferredUIDs":[]})");
    auto ok = support::decodeJSON<InputPinPolicy>(R"({"enabled":true,"preferredUIDs":["a","b"]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (InputPinPolicy{true, {"a", "b"}}));
    for (const char* bad : {R"({"enabled":true})", R"({"preferredUIDs":[]})", R"({"enabled":1,"preferredUIDs":[]})",
                            R"({"enabled":true,"preferredUIDs":"a"})"})
        EXPECT_FALSE(support::decodeJSON<InputPinPolicy>(bad)) << bad;
}

// Puts a pinner on the simulated system and records each status together with the label of the
// queue that delivered it. The callback is set before a test calls start, so the first report is
// caught too.
struct Pinning : SimulatedDesk {
    std::shared_ptr<InputPinner> pinner = InputPinner::make(system);
    std::vector<InputPinner::Status> statuses;
    std::vector<std::string> queues;

    void SetUp() override {
        pinner->setOnStatus([this](const InputPinner::Status& s) {
            statuses.push_back(s);
            queues.push_back(currentQueueLabel());
        });
    }
    std::optional<std::string> current() { return system->defaultInputUID(); }
    // Changes the default at the hardware, past the pinner, as another program would.
    void switchAway(std::string_view uid) { hw->setDefaultDevice(pa::Direction::input, id(uid)); }
    // The system picks one of two other microphones, never the one it already has, so every
    // call is a change.
    void switchAway() { switchAway(current() == "mic" ? "line" : "mic"); }
};

TEST_F(Pinning, DisabledPinningCorrectsNothingButStillReports) {
    plug(input("C"));
    plug(input("A"));
    pinner->start({false, {"A"}});
    rt.runUntilIdle();
    ASSERT_EQ(statuses.size(), 1u);
    // The fields are the current default, whether a preferred device is connected, whether
    // corrections are paused, and the number of corrections. A is preferred and connected, hence
    // true, yet C stays because the policy is off.
    EXPECT_EQ(statuses[0], (InputPinner::Status{"C", true, false, 0}));
    EXPECT_EQ(queues[0], "gg.varn.quendal.pinner");
    unplug("A");
    rt.runUntilIdle();
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"C", false, false, 0}));
    EXPECT_EQ(current(), "C");
}

TEST_F(Pinning, HoldsTheFirstConnectedPreferredDevice) {
    plug(input("C"));
    plug(input("B"));
    plug(output("A")); // A is connected but has no input channels yet
    pinner->start({true, {"A", "B"}});
    rt.runUntilIdle();
    // A comes first in the list but has only outputs at this point, so B is chosen, which is
    // correction 1.
    EXPECT_EQ(current(), "B");
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"B", true, false, 1}));

    // A returns with input channels and outranks B, although B is itself a preferred device.
    unplug("A");
    plug(input("A"));
    rt.runUntilIdle();
    EXPECT_EQ(current(), "A");
    EXPECT_EQ(statuses.back().corrections, 2);

    // Someone picks C: A is made the default again.
    switchAway("C");
    rt.runUntilIdle();
    EXPECT_EQ(current(), "A");
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"A", true, false, 3}));
}

TEST_F(Pinning, AnEqualDefaultIsLeftAloneAndARefusedCorrectionStillCounts) {
    plug(input("A"));
    plug(input("B"));
    pinner->start({true, {"A", "B"}});
    rt.runUntilIdle();
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"A", true, false, 0}));

    // Refuses writes to the default input property, which is how a correction is made. The switch
    // to B below is made at the simulated hardware and still takes effect.
    hw->injectFault(
        {pa::kSystemObject, pa::sel::defaultInputDevice, pa::scope::wildcard, pa::op::write, pa::status::unspecified});
    switchAway("B");
    rt.runUntilIdle();
    EXPECT_EQ(current(), "B");
    // B stays current because the write failed, but the attempt is counted. Refused corrections
    // therefore use up the allowance as well.
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"B", true, false, 1}));
}

TEST_F(Pinning, FourCorrectionsInFiveSecondsThenATwentySecondPause) {
    plug(input("mic"));
    plug(input("usb"));
    plug(input("line"));
    pinner->start({true, {"usb"}});
    rt.runUntilIdle(); // t = 0: correction 1
    ASSERT_EQ(current(), "usb");

    // The system keeps switching back to the built-in microphone, once a second.
    auto tick = [&] {
        // The clock moves before the switch, so the correction falls on the new second.
        rt.advance(seconds(1));
        switchAway();
        rt.runUntilIdle();
    };
    for (int i = 0; i < 3; ++i) tick(); // t = 1, 2, 3: corrections 2 to 4
    EXPECT_EQ(current(), "usb");
    EXPECT_EQ(statuses.back().corrections, 4);
    EXPECT_FALSE(statuses.back().backedOff);

    tick(); // t = 4: the fifth within five seconds starts the pause instead
    EXPECT_NE(current(), "usb");
    // Corrections at t = 0, 1, 2 and 3 are all within the last five seconds, so the one due at t =
    // 4 is withheld. The total stays at 4, and the twenty seconds run from here.
    EXPECT_EQ(statuses.back(), (InputPinner::Status{current(), true, true, 4}));

    // During the pause (until t = 24) nothing is corrected, whatever happens.
    for (int i = 0; i < 19; ++i) {
        // Nineteen ticks cover t = 5 to 23, the last whole second of the pause.
        tick();
        EXPECT_NE(current(), "usb");
        EXPECT_TRUE(statuses.back().backedOff);
    }
    EXPECT_EQ(statuses.back().corrections, 4);

    tick(); // t = 24: the pause is over
    EXPECT_EQ(current(), "usb");
    // The total carries on from 4 to 5; only the window that limits corrections is emptied by the
    // pause.
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"usb", true, false, 5}));
    // The count started afresh: three more corrections are allowed before the next pause.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(current(), "usb");
    // Corrections 5 to 8 fell at t = 24 to 27, so this tick at t = 28 meets a full window again.
    tick();
    EXPECT_TRUE(statuses.back().backedOff);
    EXPECT_EQ(statuses.back().corrections, 8);
}

TEST_F(Pinning, CorrectionsFiveSecondsApartNeverPause) {
    plug(input("mic"));
    plug(input("usb"));
    pinner->start({true, {"usb"}});
    rt.runUntilIdle();
    // At this spacing the window never fills up to four. The correction at start plus ten in the
    // loop make the 11 below.
    for (int i = 0; i < 10; ++i) {
        rt.advance(seconds(5));
        switchAway();
        rt.runUntilIdle();
        EXPECT_EQ(current(), "usb") << i;
    }
    EXPECT_EQ(statuses.back(), (InputPinner::Status{"usb", true, false, 11}));
}

TEST_F(Pinning, StopEndsTheSubscriptionButAQueuedPassStillRuns) {
    plug(input("mic"));
    plug(input("usb"));
    pinner->start({true, {"usb"}});
    // Called before the queue has run, so the pass from start is still waiting.
    pinner->stop();
    rt.runUntilIdle();
    EXPECT_EQ(current(), "usb") << "the pass queued by start still runs once";
    std::size_t reported = statuses.size();
    switchAway("mic");
    rt.runUntilIdle();
    EXPECT_EQ(current(), "mic");
    EXPECT_EQ(statuses.size(), reported);

    pinner->start({true, {"usb"}});
    pinner->start({true, {"usb"}}); // a second start only reconciles
    rt.runUntilIdle();
    EXPECT_EQ(current(), "usb");
    // Two starts in a row leave a single device listener; a second one would run each pass twice.
    EXPECT_EQ(hw->listenerCount(pa::kSystemObject, {pa::sel::devices}), 1u);
}

TEST_F(Pinning, AReleasedPinnerDoesNoMoreWork) {
    plug(input("mic"));
    plug(input("usb"));
    pinner->start({true, {"usb"}});
    // Unlike stop, releasing the pinner also cancels the waiting pass: the queued work does not
    // keep the object alive, so mic remains the default and nothing is reported.
    pinner.reset();
    rt.runUntilIdle();
    EXPECT_EQ(current(), "mic");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Pinning, AnInjectedClockDrivesTheWindow) {
    double now = 0;
    // The fixture's own pinner is never started here, so only this one reacts. It reads time from
    // now, and the runtime's clock is not advanced.
    auto own = InputPinner::make(system, [&] { return now; });
    int corrections = 0;
    bool backedOff = false;
    own->setOnStatus([&](const InputPinner::Status& s) {
        corrections = s.corrections;
        backedOff = s.backedOff;
    });
    plug(input("mic"));
    plug(input("usb"));
    plug(input("line"));
    own->start({true, {"usb"}});
    rt.runUntilIdle();
    // Start made the first correction and the first three switches bring it to four. The fourth
    // switch would need a fifth, so the pause begins at 0.
    for (int i = 0; i < 4; ++i) { // all at the same instant
        switchAway();
        rt.runUntilIdle();
    }
    EXPECT_EQ(corrections, 4);
    EXPECT_TRUE(backedOff);
    now = 19.9;
    switchAway();
    rt.runUntilIdle();
    EXPECT_TRUE(backedOff);
    // The pause ends at exactly 20 seconds, not after it: 19.9 is still held back, while 20.0 is
    // corrected.
    now = 20.0;
    switchAway();
    rt.runUntilIdle();
    EXPECT_FALSE(backedOff);
    EXPECT_EQ(corrections, 5);
}
