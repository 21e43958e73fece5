/*
 * Checks how key, modifier and mouse events become a trigger, first in the deciding function alone
 * and then through the view that records. TriggerKeys::decide gets one event at a time and answers
 * cancel, record, keep or pass; the pending key code, kept by the caller between calls, is what
 * lets it recognise a modifier pressed by itself. The view tests host a recorder on top of a full
 * input world and read the outcome from its label, from the keyboard types it reports and from the
 * number of local event monitors. A recording adds one monitor, which has to be gone however the
 * recording ends.
 */
#include "Quendal/Input/Recorders.h"

#include "InputWorld.h"
#include "LogitechCore/Reprog.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/Views.h"

#include <gtest/gtest.h>

using input::TriggerKeys::Outcome;
using inputcore::Mods;
using inputcore::Trigger;
using K = Outcome::Kind;
namespace ev = platform::events;
namespace f = platform::events::EventFlags;
namespace q = viewkit::q;

namespace {

// The flags are those held after the event. A modifier going down therefore comes as flagsChanged
// with its flag set, and the same key going up as flagsChanged without it.
ev::AppEvent event(ev::SystemEventType type, std::uint16_t key, std::uint64_t flags, std::int64_t button = 0) {
    ev::AppEvent e;
    e.type = type;
    e.keyCode = key;
    e.modifierFlags = flags;
    e.buttonNumber = button;
    return e;
}

// The keyboard type travels in the underlying system event, not in a field of AppEvent. Events
// built without this step have none, and their outcome carries an empty type.
ev::AppEvent withKeyboardType(ev::AppEvent e, std::int64_t type) {
    ev::SystemEvent s;
    s.setIntegerField(ev::EventField::keyboardType, type);
    e.systemEvent = s;
    return e;
}

} // namespace

TEST(TriggerKeys, WhatEachEventDoesWhileRecording) {
    using T = ev::SystemEventType;
    struct Row {
        ev::AppEvent event;
        // In braces: the kind, the trigger, the required modifiers and the keyboard type.
        Outcome expected;
    };
    const std::vector<Row> table = {
        // Escape alone cancels (caps lock and fn do not count); with a main modifier it is recorded.
        {event(T::keyDown, 53, 0), {K::cancel, {}, {}, {}}},
        {event(T::keyDown, 53, f::alphaShift | f::secondaryFn), {K::cancel, {}, {}, {}}},
        {event(T::keyDown, 53, f::shift), {K::record, Trigger::key(53), Mods::shift, {}}},
        // Keys keep the four main modifiers; fn is dropped.
        {event(T::keyDown, 0, f::command | f::secondaryFn), {K::record, Trigger::key(0), Mods::command, {}}},
        {event(T::keyDown, 0, f::control | f::shift),
         {K::record, Trigger::key(0), Mods{Mods::control, Mods::shift}, {}}},
        {withKeyboardType(event(T::keyDown, 12, 0), 40), {K::record, Trigger::key(12), Mods{}, 40}},
        // A modifier key going down waits for what comes next; one going up that did not go
        // down while recording, or a key that is no modifier key, waits too.
        {event(T::flagsChanged, 56, f::shift), {K::keep, {}, {}, {}}},
        {event(T::flagsChanged, 55, f::command | f::shift), {K::keep, {}, {}, {}}},
        {event(T::flagsChanged, 56, 0), {K::keep, {}, {}, {}}},
        {event(T::flagsChanged, 57, f::alphaShift), {K::keep, {}, {}, {}}},
        // Other mouse buttons with their main modifiers.
        {event(T::otherMouseDown, 0, f::alternate | f::secondaryFn, 2),
         {K::record, Trigger::mouse(2), Mods::option, {}}},
        // Anything else goes on.
        {event(T::keyUp, 0, 0), {K::pass, {}, {}, {}}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        // New for each row, so that rows cannot affect each other. The release of key 56 depends
        // on it: with 56 still pending from an earlier press, it would be recorded instead of
        // kept.
        std::optional<std::uint16_t> pending;
        EXPECT_EQ(input::TriggerKeys::decide(table[i].event, pending), table[i].expected) << "row " << i;
    }
}

// A modifier key is the trigger only when it goes down and up again with nothing between:
// ⌘ held for ⌘K records K with ⌘, not ⌘ by itself.
TEST(TriggerKeys, ALoneModifierIsRecordedWhenItIsReleased) {
    using T = ev::SystemEventType;
    struct Case {
        const char* name;
        std::vector<ev::AppEvent> events;
        Outcome last; // what the last event does; every earlier one keeps recording
    };
    // Codes 55, 56, 58 and 60 are left ⌘, left ⇧, left ⌥ and right ⇧. In "⌘ and ⇧ together" each
    // key goes down and up, but the other one comes between, so neither is recorded. The next case
    // adds a clean ⌥ press to the same events, to show that a spoiled pair does not block a later
    // lone modifier.
    const std::vector<Case> cases = {
        {"⌘ alone",
         {event(T::flagsChanged, 55, f::command), event(T::flagsChanged, 55, 0)},
         {K::record, Trigger::key(55), Mods{}, {}}},
        {"right ⇧ alone",
         {event(T::flagsChanged, 60, f::shift), event(T::flagsChanged, 60, 0)},
         {K::record, Trigger::key(60), Mods{}, {}}},
        {"⌘ then K",
         {event(T::flagsChanged, 55, f::command), event(T::keyDown, 40, f::command)},
         {K::record, Trigger::key(40), Mods::command, {}}},
        {"⌘⇧ then K",
         {event(T::flagsChanged, 55, f::command), event(T::flagsChanged, 56, f::command | f::shift),
          event(T::keyDown, 40, f::command | f::shift)},
         {K::record, Trigger::key(40), Mods{Mods::command, Mods::shift}, {}}},
        {"⌘ and ⇧ together, let go",
         {event(T::flagsChanged, 55, f::command), event(T::flagsChanged, 56, f::command | f::shift),
          event(T::flagsChanged, 56, f::command), event(T::flagsChanged, 55, 0)},
         {K::keep, {}, {}, {}}},
        {"then ⌥ alone",
         {event(T::flagsChanged, 55, f::command), event(T::flagsChanged, 56, f::command | f::shift),
          event(T::flagsChanged, 56, f::command), event(T::flagsChanged, 55, 0),
          event(T::flagsChanged, 58, f::alternate), event(T::flagsChanged, 58, 0)},
         {K::record, Trigger::key(58), Mods{}, {}}},
        {"held before recording", {event(T::flagsChanged, 56, 0)}, {K::keep, {}, {}, {}}},
        {"⌘ then a middle click",
         {event(T::flagsChanged, 55, f::command), event(T::otherMouseDown, 0, f::command, 2)},
         {K::record, Trigger::mouse(2), Mods::command, {}}},
    };
    for (const auto& c : cases) {
        // Lives through one case, since it carries the modifier key from its press to its release.
        std::optional<std::uint16_t> pending;
        // Stops before the last event, which is compared in full below. A case with a single event
        // skips the loop.
        for (std::size_t i = 0; i + 1 < c.events.size(); ++i)
            EXPECT_EQ(input::TriggerKeys::decide(c.events[i], pending).kind, K::keep) << c.name << ", event " << i;
        EXPECT_EQ(input::TriggerKeys::decide(c.events.back(), pending), c.last) << c.name;
    }
}

TEST(TriggerKeys, Labels) {
    logitechcore::LogiDevice mouse;
    mouse.name = "MX Master 3";
    // The second number is the control's id and the last its flags: 0x31 contains the 0x20 bit
    // that marks a divertable control, 0x00 does not.
    mouse.controls = {{0, 0x52, 0, 0x31}, {1, 0xC3, 0, 0x00}};
    EXPECT_EQ(input::triggerLabel(Trigger::logi(0x52), {mouse}), "MX Master 3: " + logitechcore::Reprog::name(0x52));
    // The label finds any control of a device, divertable or not.
    EXPECT_EQ(input::triggerLabel(Trigger::logi(0xC3), {mouse}), "MX Master 3: " + logitechcore::Reprog::name(0xC3));
    // No listed device has this control, so the label falls back to its id, padded to four hex
    // digits.
    EXPECT_EQ(input::triggerLabel(Trigger::logi(0x1A0), {mouse}), "Logitech 0x01A0");
    EXPECT_EQ(input::triggerLabel(Trigger::mouse(2), {}), "Middle click");
}

namespace {

// Owns the trigger and modifiers that the recorder edits, as a settings screen would, so a
// recorded result shows up in the label on the next render.
class Harness final : public viewkit::View {
  public:
    viewkit::State<Trigger> trigger{this, Trigger::key(0)};
    viewkit::State<Mods> mods{this, Mods{}};
    // Not owned: it points to the fixture's vector, which has to outlive the view.
    std::vector<std::int64_t>* types = nullptr;
    explicit Harness(std::vector<std::int64_t>* t) : types(t) {}
    viewkit::Element body() const override {
        return viewkit::make<input::TriggerRecorder>(trigger, mods,
                                                     [t = types](std::int64_t type) { t->push_back(type); });
    }
};

// Builds the world first, because the host is given its controller, and puts that controller into
// the environment before the first render.
struct RecorderFixture : ::testing::Test {
    inputtest::World world;
    std::unique_ptr<viewkit::TestHost> host;
    std::vector<std::int64_t> types;
    void SetUp() override {
        world.make();
        world.settle();
        host = std::make_unique<viewkit::TestHost>(world.rt, viewkit::make<Harness>(&types));
        host->environmentObject(*world.controller);
        host->render();
    }
    // Members are destroyed in reverse order, which would take types away before the host.
    // Resetting the host here ends the views while the vector and the world they use still exist.
    void TearDown() override { host.reset(); }
    viewkit::NodeRef button() { return host->find(q::label("Trigger")); }
    // Returns nothing because ASSERT_TRUE requires it; a failure leaves this helper, not the test
    // that called it.
    void startRecording() {
        button().press();
        host->advance(0.05);
        ASSERT_TRUE(host->exists(input::TriggerRecorder::recordingText));
    }
};

} // namespace

TEST_F(RecorderFixture, RecordsKeysModifiersAndButtonsAndCallsOnKeyboardOnce) {
    // Other monitors may already exist in the process, so counts are compared with this one and
    // not with zero.
    const auto monitorsBefore = ev::localEventMonitors().count();
    startRecording();
    EXPECT_EQ(ev::localEventMonitors().count(), monitorsBefore + 1);

    // Escape alone cancels and leaves the trigger.
    host->pressKey(53, 0);
    host->advance(0.05);
    EXPECT_EQ(ev::localEventMonitors().count(), monitorsBefore);
    EXPECT_TRUE(host->exists("A"));

    // A key with ⌃⇧ and a keyboard type.
    startRecording();
    // The fn flag is there to be dropped: the label shows only ⌃⇧, and 43 is the type the callback
    // must receive.
    auto key = withKeyboardType(event(ev::SystemEventType::keyDown, 12, f::control | f::shift | f::secondaryFn), 43);
    key.characters = "q";
    host->pressKey(key);
    host->advance(0.05);
    EXPECT_TRUE(host->exists("⌃⇧Q"));
    // A modifier alone, recorded as it comes up: no required modifiers, no keyboard callback.
    startRecording();
    // A release whose press was not seen: nothing is pending in a new recording, so it must not
    // end it.
    EXPECT_TRUE(host->sendEvent(event(ev::SystemEventType::flagsChanged, 56, 0))); // held before: waits
    EXPECT_TRUE(host->exists(input::TriggerRecorder::recordingText));
    EXPECT_TRUE(host->sendEvent(event(ev::SystemEventType::flagsChanged, 56, f::shift)));
    host->advance(0.05);
    EXPECT_TRUE(host->exists(input::TriggerRecorder::recordingText)) << "⇧ may be the modifier of the next key";
    EXPECT_TRUE(host->sendEvent(event(ev::SystemEventType::flagsChanged, 56, 0)));
    host->advance(0.05);
    EXPECT_FALSE(host->exists(input::TriggerRecorder::recordingText));
    // The ⌃⇧ of the trigger recorded before is gone from the label, so a lone modifier also
    // replaces the required modifiers.
    EXPECT_TRUE(host->exists("Left ⇧"));
    // A middle click with Option.
    startRecording();
    EXPECT_TRUE(host->sendEvent(event(ev::SystemEventType::otherMouseDown, 0, f::alternate, 2)));
    host->advance(0.05);
    EXPECT_TRUE(host->exists("⌥Middle click"));
    EXPECT_EQ(ev::localEventMonitors().count(), monitorsBefore);
    // onKeyboard was called once, for the key press only.
    EXPECT_EQ(types, std::vector<std::int64_t>{43});
}

TEST_F(RecorderFixture, PickAndLearnClearModifiersAndDisappearingRemovesTheMonitor) {
    const auto monitorsBefore = ev::localEventMonitors().count();
    world.controller->setActive(true);
    // Pick can only offer devices the controller has found, so it is made active and given three
    // seconds of test time.
    world.settle(3);
    host->advance(0.05);
    const auto& devices = world.controller->logiDevices.get();
    ASSERT_FALSE(devices.empty());
    // A device's divertable control, chosen from Pick.
    const logitechcore::LogiDevice& d = devices.front();
    std::optional<logitechcore::Reprog::Control> divertable;
    for (const auto& c : d.controls)
        if (c.flags & 0x20) divertable = c;
    ASSERT_TRUE(divertable);
    startRecording();
    // Leaves ⌘ among the required modifiers on purpose. If Pick did not clear them, the label
    // checked below would start with ⌘.
    host->pressKey(0, f::command); // ⌘A first
    host->advance(0.05);
    host->find(q::menu("Pick")).choose(d.name, logitechcore::Reprog::name(divertable->cid));
    host->advance(0.05);
    EXPECT_TRUE(host->exists(d.name + ": " + logitechcore::Reprog::name(divertable->cid)));

    // Learning goes through the controller.
    host->press(q::button("Learn Logitech button"));
    host->advance(0.05);
    // The learning state lives in the controller and the button follows it, so both are checked
    // after the press and the state again after cancelling.
    EXPECT_TRUE(world.controller->learningLogitech.get());
    EXPECT_TRUE(host->exists(q::button("Press the mouse button… (cancel)")));
    host->press(q::button("Press the mouse button… (cancel)"));
    host->advance(0.05);
    EXPECT_FALSE(world.controller->learningLogitech.get());

    // Leaving the screen while recording removes the monitor.
    startRecording();
    EXPECT_EQ(ev::localEventMonitors().count(), monitorsBefore + 1);
    // Replaces the whole tree in the middle of a recording, so the view goes without a key, a
    // click or Escape having ended it. A monitor left behind would go on receiving events for a
    // view that no longer exists.
    host->host().setRoot(viewkit::Text("gone"));
    host->advance(0.05);
    EXPECT_EQ(ev::localEventMonitors().count(), monitorsBefore);
}
