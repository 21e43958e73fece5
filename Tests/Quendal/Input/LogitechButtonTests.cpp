// Logitech buttons through the controller: which controls are diverted, learn windows and
// their generations, and a press feeding the remap engine (a back button running
// "common.back" in the front app).

#include "InputWorld.h"

#include "Quendal/Input/SystemActions.h"
#include "Runtime/Runtime.h"

#include <chrono>

#include <gtest/gtest.h>

using namespace inputtest;
using input::InputController;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Trigger;
namespace hd = platform::hid::demo;

namespace {

struct LogiTest : ::testing::Test, World {
    std::vector<int> learnt;
    std::set<std::uint16_t> mouseDiverted() { return logi.mouse.device->divertedControls(); }
    void press(std::uint16_t cid) {
        logi.mouse.device->press(cid);
        settle(0.05);
    }
    void release(std::uint16_t cid) {
        logi.mouse.device->release(cid);
        settle(0.05);
    }
    Rule logiRule(std::int64_t cid, std::string command, bool enabled = true) {
        Rule r("Logitech", Trigger::logi(cid), Mods(), Output::command(std::move(command)));
        r.enabled = enabled;
        return r;
    }
    void learn() {
        controller->learnLogitech([this](int cid) { learnt.push_back(cid); });
        settle(0.05);
    }
};

using LogiQuit = LogiTest;

} // namespace

TEST_F(LogiTest, OnlyEnabledLogitechRulesAreDiverted) {
    auto& c = make();
    c.save(logiRule(hd::gestureButton, "common.copy"));
    c.save(logiRule(hd::smartShiftButton, "common.paste", false));
    c.save(Rule("Key", Trigger::key(122), Mods(), Output::nothing()));
    c.save(logiRule(0x12345, "common.cut")); // no 16-bit control id: never diverted
    c.setActive(true);
    settle();
    EXPECT_EQ(c.hub().wanted(), (std::set<std::uint16_t>{hd::gestureButton}));
    EXPECT_EQ(mouseDiverted(), (std::set<std::uint16_t>{hd::gestureButton}));
}

TEST_F(LogiTest, APressEndsTheWindowOnceAndClicksAreNeverLearnt) {
    auto& c = make();
    c.save(logiRule(hd::gestureButton, "common.copy"));
    c.setActive(true);
    settle();
    learn();
    EXPECT_TRUE(c.learningLogitech.get());
    const auto during = mouseDiverted();
    EXPECT_FALSE(during.contains(hd::leftButton));
    EXPECT_FALSE(during.contains(hd::rightButton));
    EXPECT_TRUE(during.contains(hd::backButton));
    EXPECT_TRUE(during.contains(hd::gestureButton));

    // A second call keeps the first handler.
    c.learnLogitech([](int) { FAIL() << "the second handler must not run"; });
    press(hd::backButton);
    release(hd::backButton);
    EXPECT_EQ(learnt, (std::vector<int>{hd::backButton}));
    EXPECT_FALSE(c.learningLogitech.get());
    EXPECT_EQ(c.lastLogiPress.get()->name, logitechcore::Reprog::name(hd::backButton));
    EXPECT_EQ(mouseDiverted(), (std::set<std::uint16_t>{hd::gestureButton})); // the rules' set again
    press(hd::gestureButton);
    release(hd::gestureButton);
    EXPECT_EQ(learnt.size(), 1u);
}

TEST_F(LogiTest, AStaleTimeoutCannotCloseANewerWindow) {
    auto& c = make();
    c.setActive(true);
    settle();
    learn(); // generation 1, times out at +20 s
    c.cancelLearn();
    EXPECT_FALSE(c.learningLogitech.get());
    rt.advance(runtime::seconds(10));
    learn(); // generation 2, times out 20 s after its own start
    EXPECT_EQ(c.learnGeneration(), 2u);
    rt.advance(runtime::seconds(12)); // the first window's job has run
    EXPECT_TRUE(c.learningLogitech.get());
    rt.advance(runtime::seconds(8.5));
    EXPECT_FALSE(c.learningLogitech.get());
    EXPECT_TRUE(learnt.empty());
    EXPECT_TRUE(mouseDiverted().empty());
}

TEST_F(LogiTest, ASettingsChangeDuringAWindowReplacesTheLearnSet) {
    auto& c = make();
    c.setActive(true);
    settle();
    learn();
    c.save(logiRule(hd::gestureButton, "common.copy"));
    settle(0.05);
    EXPECT_EQ(mouseDiverted(), (std::set<std::uint16_t>{hd::gestureButton}));
    EXPECT_TRUE(c.learningLogitech.get());
    press(hd::gestureButton);
    EXPECT_EQ(learnt, (std::vector<int>{hd::gestureButton}));
}

// Learning while the feature is off starts the hub for the window only: once the window
// closes no control stays diverted (their presses would be dropped) and the hub stops.
TEST_F(LogiTest, LearningWhileOffLeavesNothingDiverted) {
    auto& c = make();
    c.save(logiRule(hd::gestureButton, "common.copy"));
    EXPECT_FALSE(c.hub().isRunning());
    learn();
    EXPECT_TRUE(c.hub().isRunning());
    settle(); // the hub's first scan finds the devices
    c.cancelLearn();
    learn();  // a window over the devices now known
    settle(); // the restarted hub scans again
    EXPECT_TRUE(mouseDiverted().contains(hd::backButton));
    press(hd::backButton);
    EXPECT_EQ(learnt, (std::vector<int>{hd::backButton}));
    settle();
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_TRUE(mouseDiverted().empty());
    // The mouse acts on its buttons itself again.
    const auto before = logi.mouse.device->nativeEvents().size();
    logi.mouse.device->press(hd::gestureButton);
    logi.mouse.device->release(hd::gestureButton);
    EXPECT_EQ(logi.mouse.device->nativeEvents().size(), before + 2);

    // Timing out while off does the same; with the feature disabled too.
    auto s = c.settings.get();
    s.enabled = false;
    c.settings.set(s);
    c.setActive(true);
    learn();
    settle(21);
    EXPECT_FALSE(c.learningLogitech.get());
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_TRUE(mouseDiverted().empty());
}

TEST_F(LogiTest, APressWhileOffOnlyUpdatesTheLastPress) {
    auto& c = make();
    c.save(logiRule(hd::gestureButton, "common.copy"));
    c.commands = input::commandList(controller, {}, {});
    c.setActive(true);
    settle();
    auto s = c.settings.get();
    s.enabled = false;
    c.settings.set(s);
    settle();
    events->takeDelivered();
    // The hub is stopped; a press reported anyway (a late notification) is dropped.
    c.hub().onButton("45108:255", hd::gestureButton, true);
    settle(0.05);
    EXPECT_TRUE(c.lastLogiPress.get().has_value());
    EXPECT_TRUE(keys().empty());
}

TEST_F(LogiTest, TheBackButtonRunsBackInTheFrontApp) {
    auto& c = make();
    c.commands = input::commandList(controller, {}, {});
    c.save(logiRule(hd::backButton, "common.back"));
    c.setActive(true);
    settle();
    ASSERT_EQ(c.status.get(), InputController::Status::running);

    activate(ax::demo::browserBundle);
    events->takeDelivered();
    press(hd::backButton);
    release(hd::backButton);
    settle(0.1);
    ASSERT_EQ(server->presses().size(), 1u);
    EXPECT_EQ(server->presses()[0].titlePath, (std::vector<std::string>{"History", "Back"}));
    EXPECT_TRUE(keys().empty()); // the menu item did it: no key posted

    // In the editor, which has no Back item, the key that types "[" goes with command.
    activate(ax::demo::editorBundle);
    press(hd::backButton);
    release(hd::backButton);
    settle(0.1);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 33 ⌘", "up 33 ⌘"}));
    EXPECT_EQ(server->presses().size(), 1u);
}

TEST_F(LogiTest, HeldModifiersAndTheFrontAppReachTheEngine) {
    auto& c = make();
    Rule r("Shifted", Trigger::logi(hd::gestureButton), Mods::shift, Output::chord({11, Mods()}));
    r.scope = {inputcore::Scope::Mode::only, {std::string(ax::demo::mailBundle)}};
    c.save(r);
    c.setActive(true);
    settle();
    events->takeDelivered();
    heldFlags = ev::EventFlags::shift | ev::EventFlags::secondaryFn;
    press(hd::gestureButton);
    release(hd::gestureButton);
    EXPECT_TRUE(keys().empty()); // the editor is in front
    activate(ax::demo::mailBundle);
    press(hd::gestureButton);
    release(hd::gestureButton);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 11", "up 11"}));
}

TEST_F(LogiTest, WithoutAModifierSourceTheKeyboardsStateCounts) {
    auto s = services();
    s.currentModifierFlags = nullptr;
    controller = InputController::make(s);
    auto& c = *controller;
    c.save(Rule("Shifted", Trigger::logi(hd::gestureButton), Mods::shift, Output::chord({11, Mods()})));
    c.setActive(true);
    settle();
    keyboard.keyDown(56); // left shift, held on the real keyboard
    events->takeDelivered();
    press(hd::gestureButton);
    release(hd::gestureButton);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 11", "up 11"}));
    keyboard.keyUp(56);
    events->takeDelivered();
    press(hd::gestureButton);
    release(hd::gestureButton);
    EXPECT_TRUE(keys().empty());
}

// The quit step waits for the hub's stop work, on the runtime's clock: a mouse that answers
// slowly (400 ms a reply, one control at a time) still has every control back when
// stopForQuit() returns, instead of leaving it to a process that is ending; with 2 s a reply
// (each request gives up after 0.8 s, so both are sent by then) the stop work outlasts the stop
// wait, and quit goes on once the 1.5 s are over.
TEST_F(LogiQuit, QuitWaitsUntilASlowDeviceHasEveryControlBack) {
    struct Case {
        int replyMs;
        double waited; // seconds of virtual time stopForQuit() took
    };
    for (const Case& k : {Case{400, 0.8}, Case{2000, 1.5}}) {
        SCOPED_TRACE(k.replyMs);
        auto& c = make();
        c.save(logiRule(hd::gestureButton, "common.copy"));
        c.save(logiRule(hd::smartShiftButton, "common.copy"));
        c.setActive(true);
        settle();
        const std::set<std::uint16_t> both{hd::gestureButton, hd::smartShiftButton};
        ASSERT_EQ(mouseDiverted(), both);

        auto& mouse = *logi.mouse.device;
        mouse.addFault(platform::hid::HIDPPFault::delayed(platform::hid::HIDPPFault::On(0x1B04),
                                                          std::chrono::milliseconds(k.replyMs)));
        const auto before = rt.clock().uptimeNanos();
        c.stopForQuit();
        const double waited = static_cast<double>(rt.clock().uptimeNanos() - before) / 1e9;
        EXPECT_TRUE(mouseDiverted().empty()) << mouseDiverted().size() << " still diverted";
        EXPECT_FALSE(c.hub().isRunning());
        EXPECT_NEAR(waited, k.waited, 0.05);

        mouse.clearFaults();
        controller.reset();
        settle(); // the slow stop's last release lands; the next case starts on a quiet mouse
        ASSERT_TRUE(mouseDiverted().empty());
    }
}
