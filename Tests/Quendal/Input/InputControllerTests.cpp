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

pp::SimulatedHIDUtil::Mapping systemMapping(World& w) {
    return w.tool->userKeyMapping().value_or(pp::SimulatedHIDUtil::Mapping{});
}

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

    // Another tool sets a mapping. A key replacement is applied; removing the last one restores the mapping from
    // before.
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
    EXPECT_NE(std::find(got.begin(), got.end(), "down 40 ⌃⌥⇧⌘"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "up 40 ⌃⌥⇧⌘"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "down 53"), got.end()); // no Escape
    EXPECT_EQ(got.back().starts_with("flags"), true);
}

namespace {

// Forwards to the desk's event system; `onPost` runs once, on the first posted event it takes,
// before that event enters the system (another thread acting while the tap posts).
class CuttingInEventSystem final : public ev::EventSystem {
  public:
    explicit CuttingInEventSystem(std::shared_ptr<ev::SimulatedEventSystem> inner) : inner_(std::move(inner)) {}
    std::function<bool(const ev::SystemEvent&)> onPost;

    std::optional<ev::EventSource> createSource(ev::EventSourceState s) override { return inner_->createSource(s); }
    std::optional<ev::SystemEvent> createEvent(const ev::EventSource* s) override { return inner_->createEvent(s); }
    std::optional<ev::SystemEvent> createKeyboardEvent(const ev::EventSource* s, std::uint16_t code,
                                                       bool down) override {
        return inner_->createKeyboardEvent(s, code, down);
    }
    std::optional<ev::SystemEvent> createMouseEvent(const ev::EventSource* s, ev::SystemEventType t,
                                                    ev::EventLocation at, std::uint32_t button) override {
        return inner_->createMouseEvent(s, t, at, button);
    }
    std::optional<ev::SystemEvent> createSystemDefinedEvent(ev::EventLocation at, std::uint64_t flags, double time,
                                                            std::int64_t window, std::int16_t subtype, std::int64_t d1,
                                                            std::int64_t d2) override {
        return inner_->createSystemDefinedEvent(at, flags, time, window, subtype, d1, d2);
    }
    void post(ev::TapLocation location, const ev::SystemEvent& event) override {
        if (onPost && onPost(event)) onPost = nullptr;
        inner_->post(location, event);
    }
    std::shared_ptr<ev::EventTap> createTap(ev::TapLocation l, ev::TapPlacement p, ev::TapOptions o, std::uint64_t mask,
                                            ev::EventTapCallback cb) override {
        return inner_->createTap(l, p, o, mask, std::move(cb));
    }

  private:
    std::shared_ptr<ev::SimulatedEventSystem> inner_;
};

constexpr std::uint16_t kF18 = 79;

bool isSynthetic(const ev::SystemEvent& e) {
    return e.type == ev::SystemEventType::flagsChanged &&
           e.integerField(ev::EventField::sourceUserData) == inputcore::EventPoster::marker;
}

// The main modifiers the app's own flag events leave down, after everything delivered so far.
std::uint64_t syntheticFlagsLeft(ev::SimulatedEventSystem& events) {
    std::uint64_t flags = 0;
    for (const auto& e : events.delivered())
        if (isSynthetic(e))
            flags = e.flags & (ev::EventFlags::control | ev::EventFlags::alternate | ev::EventFlags::shift |
                               ev::EventFlags::command);
    return flags;
}

} // namespace

// The menu-bar switch pauses remapping just while the hold timer posts Control-down: the
// releases go through the runner's ordered step, after the press, so Control is not left down.
TEST_F(ControllerTest, PausingWhileTheHoldTimerPostsLeavesNoModifierDown) {
    auto cutting = std::make_shared<CuttingInEventSystem>(events);
    auto s = services();
    s.events = cutting;
    controller = InputController::make(std::move(s));
    auto& c = *controller;
    c.apply(*inputcore::InputPresets::find("caps-esc-ctrl"));
    c.setActive(true);
    settle();
    ASSERT_EQ(c.status.get(), Status::running);
    cutting->onPost = [&](const ev::SystemEvent& e) {
        if (!isSynthetic(e) || !(e.flags & ev::EventFlags::control)) return false;
        c.setPaused(true);
        return true;
    };
    keyboard.keyDown(kF18);
    settle(0.3); // the hold timer fires at 200 ms
    EXPECT_EQ(cutting->onPost, nullptr) << "the hold was posted";
    EXPECT_EQ(syntheticFlagsLeft(*events), 0u);
    keyboard.keyUp(kF18);
    settle(0.3);
    EXPECT_EQ(syntheticFlagsLeft(*events), 0u);
    EXPECT_EQ(c.status.get(), Status::paused);
    c.stopAll();
}

// A dual-role key held as Hyper when the keyboard goes away: its release never comes, so the
// controller lets go of everything the engine holds once the device has left.
TEST_F(ControllerTest, AKeyboardThatDisconnectsLeavesNothingHeld) {
    auto& c = make();
    c.apply(*inputcore::InputPresets::find("caps-hyper"));
    c.setActive(true);
    settle(1);
    ASSERT_EQ(c.status.get(), Status::running);
    ASSERT_EQ(c.logiDevices.get().size(), 2u) << "the mouse and the keyboard behind its receiver";
    keyboard.keyDown(kF18);
    settle(0.3);
    ASSERT_NE(syntheticFlagsLeft(*events), 0u) << "Hyper is down";

    platform::hid::demo::unplug(*hid, logi.receiver.interfaces);
    settle(6); // the hub's next scan finds the keyboard gone
    EXPECT_EQ(c.logiDevices.get().size(), 1u);
    EXPECT_EQ(syntheticFlagsLeft(*events), 0u);
    c.stopAll();
}

// Without remapping the hub still lists the gear (nothing diverted), so an unplugged mouse stops
// counting as connected.
TEST_F(ControllerTest, ListingTheGearNeedsNoRemapping) {
    auto& c = make();
    c.setListingGear(true);
    settle(1);
    EXPECT_FALSE(c.isActive());
    ASSERT_EQ(c.logiDevices.get().size(), 2u);
    EXPECT_TRUE(logi.mouse.device->divertedControls().empty());

    // Remapping on and off again: its controls are diverted, then let go; the listing goes on.
    c.save(Rule("Gesture", Trigger::logi(platform::hid::demo::gestureButton), Mods(), Output::command("common.copy")));
    c.setActive(true);
    settle(1);
    EXPECT_EQ(logi.mouse.device->divertedControls(), std::set<std::uint16_t>{platform::hid::demo::gestureButton});
    c.setActive(false);
    settle(1);
    EXPECT_TRUE(logi.mouse.device->divertedControls().empty());
    EXPECT_TRUE(c.hub().isRunning());

    platform::hid::demo::unplug(*hid, logi.mouse.interfaces);
    settle(6);
    ASSERT_EQ(c.logiDevices.get().size(), 1u);
    EXPECT_EQ(c.logiDevices.get().front().name, "MX Keys S");
    c.setListingGear(false);
    settle(1);
    EXPECT_FALSE(c.hub().isRunning());
}

// After the quit step nothing starts again and the key mapping found before the first apply
// stays as it was put back: the shell's feature switch that follows does not write it again.
TEST_F(ControllerTest, TheFeatureSwitchAfterQuitLeavesTheRestoredMapping) {
    tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}});
    auto& c = make();
    auto s = c.settings.get();
    s.hidMappings = {{HIDMapping::capsLock, HIDMapping::f18}};
    c.settings.set(s);
    c.setListingGear(true);
    c.setActive(true);
    settle();
    c.stopForQuit();
    c.setActive(false);
    settle(3);
    EXPECT_EQ(systemMapping(*this), (pp::SimulatedHIDUtil::Mapping{{HIDMapping::rightCommand, HIDMapping::f19}}));
    EXPECT_FALSE(c.hub().isRunning());
    EXPECT_EQ(events->tapCount(), 0u);
}
