// The input controller on the simulated desk: the settings road (what a change saves and
// applies), the permission poll, reloading after a backup, the panic switch, rule editing and
// presets.

#include "InputWorld.h"

#include "InputCore/InputPresets.h"

#include <gtest/gtest.h>

using namespace inputtest;
using input::InputController;
using inputcore::HIDMapping;
using inputcore::InputSettings;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Trigger;
using Status = InputController::Status;

namespace {

struct ControllerTest : ::testing::Test, World {};

pp::SimulatedHIDUtil::Mapping systemMapping(World& w) { return w.tool->userKeyMapping().value_or(pp::SimulatedHIDUtil::Mapping{}); }

InputSettings stored(World& w) {
    auto decoded = support::decodeJSON<InputSettings>(w.folder.read("input.json"));
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(InputSettings());
}

} // namespace

TEST_F(ControllerTest, StartsFromTheMigratedFileAndStartsNothingByItself) {
    auto& c = make();
    EXPECT_EQ(c.settings.get().defaultsVersion, InputSettings::currentDefaultsVersion);
    ASSERT_EQ(c.settings.get().rules.size(), 2u); // the seeded Back and Forward mouse rules
    EXPECT_EQ(stored(*this), c.settings.get());   // the migration was saved at once
    settle();
    EXPECT_EQ(c.status.get(), Status::off);
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_TRUE(tool->setHistory().empty());
}

TEST_F(ControllerTest, TheChangeTable) {
    auto& c = make();

    // Equal: nothing saved, nothing applied.
    fs::remove(file());
    c.settings.set(c.settings.get());
    EXPECT_FALSE(folder.exists("input.json"));

    // Inactive: saved, nothing started.
    auto s = c.settings.get();
    s.invertMouseWheel = true;
    c.settings.set(s);
    EXPECT_EQ(stored(*this), s);
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_TRUE(tool->setHistory().empty());

    // Switching on applies the saved value: tap, hub and hidutil.
    c.setActive(true);
    settle();
    EXPECT_EQ(c.status.get(), Status::running);
    EXPECT_TRUE(c.runner().isRunning());
    EXPECT_TRUE(c.hub().isRunning());
    EXPECT_EQ(c.logiDevices.get().size(), 2u);

    // Another tool sets a mapping. A key replacement is applied; removing the last one restores the mapping from before.
    tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}});
    s.hidMappings = {{HIDMapping::capsLock, HIDMapping::f18}};
    c.settings.set(s);
    EXPECT_EQ(systemMapping(*this), (pp::SimulatedHIDUtil::Mapping{{HIDMapping::capsLock, HIDMapping::f18}}));
    s.hidMappings.clear();
    c.settings.set(s);
    EXPECT_EQ(systemMapping(*this), (pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}}));

    // Disabled: everything stops and the status is off; the engine still holds the rules.
    s.enabled = false;
    c.settings.set(s);
    settle();
    EXPECT_EQ(c.status.get(), Status::off);
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_EQ(stored(*this).enabled, false);
    // Enabled again: everything starts again.
    s.enabled = true;
    c.settings.set(s);
    settle();
    EXPECT_EQ(c.status.get(), Status::running);
    EXPECT_TRUE(c.hub().isRunning());

    // Switching the feature off stops everything but keeps the settings.
    c.setActive(false);
    EXPECT_EQ(c.status.get(), Status::off);
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_TRUE(stored(*this).enabled);
}

TEST_F(ControllerTest, WithNoKeyReplacementsEveryApplyRestoresToAnEmptyMapping) {
    auto& c = make();
    c.setActive(true);
    auto s = c.settings.get();
    s.invertMouseWheel = true;
    c.settings.set(s);
    EXPECT_EQ(tool->setHistory(), (std::vector<std::string>{R"({"UserKeyMapping":[]})", R"({"UserKeyMapping":[]})"}));
}

TEST_F(ControllerTest, ThePermissionPollStartsTheTapOnceGranted) {
    grant(true, false);
    auto& c = make();
    c.setActive(true);
    EXPECT_EQ(c.status.get(), Status::needsInputMonitoring);
    EXPECT_TRUE(c.isPolling());
    rt.advance(runtime::seconds(4.0));
    EXPECT_EQ(c.status.get(), Status::needsInputMonitoring);

    grant(true, true);
    rt.advance(runtime::seconds(1.9));
    EXPECT_FALSE(c.runner().isRunning()); // not before the next tick
    rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(c.status.get(), Status::running);
    EXPECT_TRUE(c.runner().isRunning());
    EXPECT_FALSE(c.isPolling());
}

TEST_F(ControllerTest, BothGrantsMissingAndSwitchingOffEndsThePoll) {
    grant(false, false);
    auto& c = make();
    c.setActive(true);
    EXPECT_EQ(c.status.get(), Status::needsAccessibility);
    EXPECT_TRUE(c.isPolling());
    c.setActive(false);
    EXPECT_FALSE(c.isPolling());
    grant(true, true);
    rt.advance(runtime::seconds(6.0));
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_EQ(c.status.get(), Status::off);
}

TEST_F(ControllerTest, AFailedTapIsRetriedByThePoll) {
    auto& c = make();
    events->failNextTapCreation();
    c.setActive(true);
    EXPECT_EQ(c.status.get(), Status::failed);
    rt.advance(runtime::seconds(2.0));
    EXPECT_EQ(c.status.get(), Status::running);
    EXPECT_FALSE(c.isPolling());
}

TEST_F(ControllerTest, ReloadAfterBackupAppliesButNeverWrites) {
    auto& c = make();
    c.setActive(true);
    settle();
    // The backup restore put an older file in place, with a key replacement.
    const std::string older =
        R"({"defaultsVersion":0,"enabled":true,"hidMappings":[{"dst":30064771181,"src":30064771129}],"invertMouseWheel":false,"rules":[]})";
    folder.write("input.json", older);
    c.reloadAfterBackup();
    EXPECT_EQ(folder.read("input.json"), older);
    EXPECT_EQ(c.settings.get().defaultsVersion, InputSettings::currentDefaultsVersion);
    EXPECT_EQ(c.settings.get().rules.size(), 2u);
    EXPECT_EQ(systemMapping(*this), (pp::SimulatedHIDUtil::Mapping{{HIDMapping::capsLock, HIDMapping::f18}}));
    // Later edits save again.
    auto s = c.settings.get();
    s.invertMouseWheel = true;
    c.settings.set(s);
    EXPECT_EQ(stored(*this), s);
}

TEST_F(ControllerTest, ThePanicSwitchShowsPaused) {
    auto& c = make();
    c.setActive(true);
    c.setPaused(true);
    settle(0.1);
    EXPECT_EQ(c.status.get(), Status::paused);
    c.setPaused(false);
    settle(0.1);
    EXPECT_EQ(c.status.get(), Status::running);
    // A tap started while paused shows paused.
    c.setPaused(true);
    settle(0.1);
    c.setActive(false);
    c.setActive(true);
    EXPECT_EQ(c.status.get(), Status::paused);
}

TEST_F(ControllerTest, QuitStopsTheEnginesAndLeavesTheStatus) {
    tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}});
    auto& c = make();
    auto s = c.settings.get();
    s.hidMappings = {{HIDMapping::capsLock, HIDMapping::f18}};
    c.settings.set(s);
    c.setActive(true);
    settle();
    c.stopForQuit();
    EXPECT_FALSE(c.runner().isRunning());
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_EQ(systemMapping(*this), (pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}}));
    EXPECT_EQ(c.status.get(), Status::running);
    EXPECT_TRUE(c.isActive());
}

TEST_F(ControllerTest, SavingDeletingAndPresets) {
    auto& c = make();
    const auto seeded = c.settings.get().rules;
    Rule f1("F1", Trigger::key(122), Mods(), Output::chord({0, Mods()}));
    c.save(f1);
    ASSERT_EQ(c.settings.get().rules.size(), 3u);
    EXPECT_EQ(c.settings.get().rules.back(), f1);

    Rule edited = seeded.front();
    edited.name = "Back, edited";
    c.save(edited);
    EXPECT_EQ(c.settings.get().rules.front(), edited); // keeps its place
    EXPECT_EQ(stored(*this).rules.front().name, "Back, edited");

    fs::remove(file());
    c.remove(support::UUID::random()); // not there: nothing changes, nothing is written
    EXPECT_FALSE(folder.exists("input.json"));
    c.remove(f1.id);
    EXPECT_EQ(c.settings.get().rules.size(), 2u);
    EXPECT_TRUE(folder.exists("input.json"));

    const auto* hyper = inputcore::InputPresets::find("caps-hyper");
    ASSERT_NE(hyper, nullptr);
    c.apply(*hyper);
    EXPECT_EQ(c.settings.get().rules.size(), 3u);
    EXPECT_EQ(c.settings.get().hidMappings, hyper->hid);
    c.apply(*hyper); // merging twice adds nothing
    EXPECT_EQ(c.settings.get().rules.size(), 3u);
    EXPECT_EQ(c.settings.get().hidMappings.size(), 1u);
}

TEST_F(ControllerTest, CapsLockTapIsEscapeAndHoldIsHyperOnTheDesk) {
    auto& c = make();
    c.apply(*inputcore::InputPresets::find("caps-hyper"));
    c.setActive(true);
    settle();
    ASSERT_EQ(c.status.get(), Status::running);
    // The system now sends F18 for Caps Lock, as hidutil was told.
    keyboard.setUserKeyMapping(systemMapping(*this));
    events->takeDelivered();

    keyboard.keyDown(57);
    rt.advance(runtime::milliseconds(80));
    keyboard.keyUp(57);
    settle(0.5);
    EXPECT_EQ(keys(), (std::vector<std::string>{"down 53", "up 53"}));

    keyboard.keyDown(57);
    rt.advance(runtime::milliseconds(300)); // held past 200 ms: Hyper
    keyboard.keyDown(40);
    keyboard.keyUp(40);
    keyboard.keyUp(57);
    settle(0.5);
    const auto got = keys();
    ASSERT_GE(got.size(), 10u);
    // Four modifier presses, K with all four held, four releases.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.starts_with("flags"); }), 8);
    EXPECT_NE(std::find(got.begin(), got.end(), "down 40 \u2303\u2325\u21E7\u2318"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "up 40 \u2303\u2325\u21E7\u2318"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "down 53"), got.end()); // no Escape
    EXPECT_EQ(got.back().starts_with("flags"), true);
}
