/*
 * Follows events through a simulated window server: from a device, inject or post, past the taps
 * in location order, then to a hot key, a key window, a key panel or the front application. Taps
 * run on threads of their own, but inject returns only after their callbacks and the posts these
 * made are through, so tests can read the results at once. Hot key presses are counted only after
 * the TestRuntime has run until idle. The simulated devices add the layer in front, turning key
 * codes into events with modifier flags and applying the user's key mapping.
 */
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace platform::events;

namespace {

// A tap on a run loop of its own thread, as an application would make one.
struct TapThread {
    std::shared_ptr<EventTap> tap;
    // Kept so that the destructor, on the test's thread, can stop the loop the tap's thread is
    // running.
    std::shared_ptr<RunLoop> loop;
    std::thread thread;

    // Returns only once the tap is on its loop and enabled, so an event injected right afterwards
    // meets it. The default mask has every bit set and thus asks for all event types.
    TapThread(SimulatedEventSystem& system, TapLocation location, TapPlacement placement, EventTapCallback cb,
              TapOptions options = TapOptions::defaultTap, std::uint64_t mask = ~std::uint64_t{0}) {
        tap = system.createTap(location, placement, options, mask, std::move(cb));
        std::promise<std::shared_ptr<RunLoop>> ready;
        auto f = ready.get_future();
        // The loop must be fetched inside the new thread, since RunLoop::current() belongs to the
        // thread that calls it.
        thread = std::thread([this, &ready] {
            auto l = RunLoop::current();
            tap->addToRunLoop(l);
            tap->enable(true);
            ready.set_value(l);
            l->run();
        });
        // Waits for the thread to hand over its loop, which it does after enabling the tap.
        loop = f.get();
    }
    // The order matters: the tap is invalidated first so that no event is sent to a loop about to
    // end, then the loop stops so that run() returns, and only then can join() finish. A
    // std::thread destroyed without the join would end the process.
    ~TapThread() {
        tap->invalidate();
        loop->stop();
        thread.join();
    }
};

// The flags are taken as given. Unlike a simulated keyboard, this helper does not work them out
// from keys held down.
SystemEvent key(SystemEventType type, std::int64_t code, std::uint64_t flags = 0) {
    SystemEvent e;
    e.type = type;
    e.flags = flags;
    e.setIntegerField(EventField::keyboardKeycode, code);
    return e;
}

} // namespace

TEST(SystemEvent, FieldsReadZeroUntilSetAndKeepBothForms) {
    SystemEvent e;
    EXPECT_EQ(e.integerField(EventField::sourceUserData), 0);
    e.setIntegerField(EventField::scrollDeltaAxis1, -3);
    EXPECT_EQ(e.doubleField(EventField::scrollDeltaAxis1), -3.0);
    e.setDoubleField(EventField::scrollFixedPtDeltaAxis1, 2.75);
    // A field set as a double reads as an integer with its fraction cut off: 2.75 gives 2, not 3.
    EXPECT_EQ(e.integerField(EventField::scrollFixedPtDeltaAxis1), 2);
    SystemEvent same;
    same.setDoubleField(EventField::scrollFixedPtDeltaAxis1, 2.75);
    same.setIntegerField(EventField::scrollDeltaAxis1, -3);
    EXPECT_EQ(e, same); // field order does not matter
}

TEST(SimulatedEventSystem, EventsPassTapsInLocationAndPlacementOrder) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    // Each of the four taps calls back on its own thread, so the shared list needs the lock.
    std::mutex m;
    std::vector<std::string> seen;
    auto note = [&](std::string who) {
        // The name is captured by value because the callback lives on after note() has returned;
        // the list and the mutex outlive the taps and are captured by reference.
        return [&, who](SystemEventType, SystemEvent&) {
            std::lock_guard g(m);
            seen.push_back(who);
            return true;
        };
    };
    // The taps are created in a different order from the one expected below, so creation order
    // cannot explain the result. The session head tap, made after the tail one, still comes before
    // it.
    TapThread sessionTail(*system, TapLocation::session, TapPlacement::tailAppend, note("session-tail"));
    TapThread annotated(*system, TapLocation::annotatedSession, TapPlacement::headInsert, note("annotated"));
    TapThread sessionHead(*system, TapLocation::session, TapPlacement::headInsert, note("session-head"));
    TapThread hid(*system, TapLocation::hid, TapPlacement::tailAppend, note("hid"));
    system->inject(key(SystemEventType::keyDown, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"hid", "session-head", "session-tail", "annotated"}));
    seen.clear();
    // A post enters at the location it names, so one at the session level passes by the hid tap.
    system->post(TapLocation::session, key(SystemEventType::keyUp, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"session-head", "session-tail", "annotated"}));
    EXPECT_EQ(system->delivered().size(), 2u);
    EXPECT_EQ(system->tapCount(), 4u);
}

TEST(SimulatedEventSystem, TapsChangeOrDropEventsAndPostsQueueBehind) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    std::atomic<int> calls{0};
    TapThread tap(*system, TapLocation::session, TapPlacement::headInsert, [&](SystemEventType type, SystemEvent& e) {
        ++calls;
        // The marked event is the tap's own post. It was posted at the hid level and so meets this
        // session tap again; without this test it would be given the shift flag as well.
        if (e.integerField(EventField::sourceUserData) != 0) return true;
        if (type == SystemEventType::keyDown && e.integerField(EventField::keyboardKeycode) == 1) {
            // Replace the key by another, posted from inside the callback.
            SystemEvent other = key(SystemEventType::keyDown, 2);
            other.setIntegerField(EventField::sourceUserData, 7);
            system->post(TapLocation::hid, other);
            // Returning false drops the original key, so only its replacement is delivered.
            return false;
        }
        e.flags |= EventFlags::shift;
        return true;
    });
    system->inject(key(SystemEventType::keyDown, 1));
    system->inject(key(SystemEventType::keyDown, 3));
    auto got = system->delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].integerField(EventField::keyboardKeycode), 2); // the post went through before inject returned
    EXPECT_EQ(got[1].integerField(EventField::keyboardKeycode), 3);
    EXPECT_EQ(got[1].flags, EventFlags::shift);
    EXPECT_EQ(system->droppedCount(), 1u);
    // Three calls: key 1, the posted key 2 and key 3.
    EXPECT_EQ(calls.load(), 3);
}

TEST(SimulatedEventSystem, ListenOnlyDisabledAndInvalidTapsChangeNothing) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    // Each tap below would drop every event it had a say in, so an event that arrives proves the
    // tap had none.
    auto dropAll = [](SystemEventType, SystemEvent&) { return false; };
    {
        // A listen-only tap gets the event, but its answer of false is ignored.
        TapThread listen(*system, TapLocation::session, TapPlacement::headInsert, dropAll, TapOptions::listenOnly);
        system->inject(key(SystemEventType::keyDown, 0));
        EXPECT_EQ(system->delivered().size(), 1u);
        // The mask asks for scroll events only, so a key-down does not come to this tap.
        TapThread uninterested(*system, TapLocation::session, TapPlacement::headInsert, dropAll, TapOptions::defaultTap,
                               eventMaskBit(SystemEventType::scrollWheel));
        system->inject(key(SystemEventType::keyDown, 0));
        EXPECT_EQ(system->delivered().size(), 2u);
        TapThread dropping(*system, TapLocation::session, TapPlacement::headInsert, dropAll);
        dropping.tap->enable(false);
        system->inject(key(SystemEventType::keyDown, 0));
        EXPECT_EQ(system->delivered().size(), 3u);
    }
    // The end of the block destroyed the three TapThreads, and their destructors invalidated the
    // taps.
    EXPECT_EQ(system->tapCount(), 0u);
    system->inject(key(SystemEventType::keyDown, 0));
    EXPECT_EQ(system->delivered().size(), 4u);
}

TEST(SimulatedEventSystem, DisabledTapsAreToldOnTheirRunLoop) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    std::vector<SystemEventType> told;
    std::thread::id where;
    TapThread tap(*system, TapLocation::session, TapPlacement::headInsert, [&](SystemEventType type, SystemEvent&) {
        told.push_back(type);
        where = std::this_thread::get_id();
        return true;
    });
    // The argument true makes the notice a timeout. It comes through the tap's ordinary callback
    // as an event type of its own, even though the tap is already disabled, and it has been
    // handled when this call returns.
    system->disableTaps(true);
    EXPECT_FALSE(tap.tap->isEnabled());
    EXPECT_EQ(told, std::vector{SystemEventType::tapDisabledByTimeout});
    EXPECT_EQ(where, tap.thread.get_id());
    system->inject(key(SystemEventType::keyDown, 0));
    EXPECT_EQ(told.size(), 1u); // a disabled tap sees nothing
}

TEST(SimulatedEventSystem, CreatedEventsFollowTheSourceState) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    SimulatedInputDevices devices(system);
    devices.keyDown(56); // left shift held on the hardware
    auto hidState = system->createSource(EventSourceState::hidSystemState);
    auto privateState = system->createSource(EventSourceState::privateState);
    ASSERT_TRUE(hidState && privateState);
    // The hardware source reports the held key twice, as the general shift flag and as the left
    // key's own bit. The private source below knows nothing of the held key.
    EXPECT_EQ(system->createKeyboardEvent(&*hidState, 0, true)->flags, EventFlags::shift | EventFlags::deviceLeftShift);
    EXPECT_EQ(system->createKeyboardEvent(&*privateState, 0, true)->flags, 0u);
    system->setPointerLocation({120, 45});
    // An event made without a source still starts at the current pointer location.
    EXPECT_EQ(system->createEvent(nullptr)->location, (EventLocation{120, 45}));
    system->failNextSourceCreation();
    EXPECT_FALSE(system->createSource(EventSourceState::hidSystemState));
    // Both kinds of creation draw on the same count: the plain event and the first keyboard event
    // fail, and the third attempt works.
    system->failNextEventCreations(2);
    EXPECT_FALSE(system->createEvent(nullptr));
    EXPECT_FALSE(system->createKeyboardEvent(nullptr, 1, true));
    EXPECT_TRUE(system->createKeyboardEvent(nullptr, 1, true));
    system->failNextTapCreation();
    EXPECT_FALSE(system->createTap(TapLocation::session, TapPlacement::headInsert, TapOptions::defaultTap, ~0ull,
                                   [](SystemEventType, SystemEvent&) { return true; }));
}

TEST(SimulatedInputDevices, ModifierKeysAndKeysCarryTheirFlags) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    SimulatedInputDevices devices(system, 41);
    devices.keyDown(60); // right shift
    devices.keyDown(56); // left shift too
    // Left shift is still down, so the general shift flag stays and only the right key's bit goes.
    devices.keyUp(60);
    // An arrow key brings the function and numeric pad flags with it, though neither modifier is
    // pressed.
    devices.keyDown(123); // left arrow
    devices.keyDown(57);  // caps lock on
    devices.keyDown(0, true);
    devices.scroll(3);
    auto got = system->takeDelivered();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].type, SystemEventType::flagsChanged);
    EXPECT_EQ(got[0].flags, EventFlags::shift | EventFlags::deviceRightShift);
    EXPECT_EQ(got[1].flags, EventFlags::shift | EventFlags::deviceRightShift | EventFlags::deviceLeftShift);
    EXPECT_EQ(got[2].flags, EventFlags::shift | EventFlags::deviceLeftShift);
    // A release of a modifier is also a flagsChanged event, and its key code names the key
    // released.
    EXPECT_EQ(got[2].integerField(EventField::keyboardKeycode), 60);
    EXPECT_EQ(got[3].flags,
              EventFlags::shift | EventFlags::deviceLeftShift | EventFlags::secondaryFn | EventFlags::numericPad);
    EXPECT_EQ(got[3].integerField(EventField::keyboardType), 41);
    EXPECT_EQ(got[4].integerField(EventField::keyboardKeycode), 57);
    EXPECT_TRUE(got[4].flags & EventFlags::alphaShift);
    EXPECT_EQ(got[5].integerField(EventField::keyboardAutorepeat), 1);
    EXPECT_EQ(got[6].integerField(EventField::scrollDeltaAxis1), 3);
    // Three lines of scrolling also appear as 30 points, ten to a line.
    EXPECT_EQ(got[6].integerField(EventField::scrollPointDeltaAxis1), 30);
}

TEST(SimulatedInputDevices, KeysFollowTheUserKeyMapping) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    SimulatedInputDevices devices(system);
    // Caps Lock → F18, A → B, a usage of another page and an unknown usage are left alone.
    devices.setUserKeyMapping({{0x700000039, 0x70000006D},
                               {0x700000004, 0x700000005},
                               {0xC00000004, 0x700000005},
                               {0x7000000FF, 0x700000004}});
    devices.keyDown(57);
    devices.keyUp(57);
    devices.keyDown(0);
    devices.keyUp(0);
    devices.keyDown(1);
    auto got = system->takeDelivered();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, SystemEventType::keyDown); // F18 is an ordinary key: no caps-lock toggle
    EXPECT_EQ(got[0].integerField(EventField::keyboardKeycode), 79);
    EXPECT_EQ(got[1].type, SystemEventType::keyUp);
    // Key code 0 is A; mapped to B, it arrives as key code 11.
    EXPECT_EQ(got[2].integerField(EventField::keyboardKeycode), 11);
    // S has no rule and keeps its key code.
    EXPECT_EQ(got[4].integerField(EventField::keyboardKeycode), 1);
    // An empty mapping replaces the old one and removes every rule.
    devices.setUserKeyMapping({});
    devices.keyDown(0);
    EXPECT_EQ(system->takeDelivered().at(0).integerField(EventField::keyboardKeycode), 0);
}

// After the taps the window server sends each event on: a registered hot key's key-down (a
// chord a tap made counts) and its key-up and repeats to the hot key, keyboard events to a key
// panel that takes them, the rest to the front application.
TEST(SimulatedEventSystem, HotKeysKeyPanelsAndTheFrontAppGetWhatTheTapsLetThrough) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    auto hotKeys = SimulatedHotKeys::make();
    // Without this link the event system would have no registrations to compare the keys with.
    system->useHotKeys(hotKeys);
    std::vector<EventHotKeyID> pressed;
    ASSERT_EQ(hotKeys->installApplicationEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}},
                                                      [&](const Event& e) {
                                                          EventHotKeyID id;
                                                          if (getHotKeyID(e, id) == kNoErr) pressed.push_back(id);
                                                          return kNoErr;
                                                      }),
              kNoErr);
    HotKeyRef ref;
    // Registration uses the Carbon modifier bits, 0x1000 for Control and 0x100 for Command, while
    // events carry EventFlags, so the two must be translated before they can match.
    ASSERT_EQ(hotKeys->registerHotKey(9, 0x1100, {1, 7}, 0, ref), kNoErr); // ⌃⌘V
    // Another application's hot key takes the chord away from the front app but calls no handler
    // here.
    hotKeys->occupyByOtherApp(49, 0x100);                                  // ⌘Space
    // A tap turns F18 into V with Control and Command, as a remapping rule would.
    TapThread tap(*system, TapLocation::session, TapPlacement::headInsert, [](SystemEventType, SystemEvent& e) {
        // The key-up is rewritten like the key-down; left as F18, it would not be matched with the
        // hot key that took the press.
        if (e.integerField(EventField::keyboardKeycode) == 79) {
            e.setIntegerField(EventField::keyboardKeycode, 9);
            e.flags |= EventFlags::control | EventFlags::command;
        }
        return true;
    });
    std::vector<std::int64_t> front;
    system->setFrontApp([&](const SystemEvent& e) { front.push_back(e.integerField(EventField::keyboardKeycode)); });
    using To = SimulatedEventSystem::Destination;
    // Pairs each key code with where it ended, hot keys included, which delivered() leaves out.
    auto destinations = [&] {
        std::vector<std::pair<std::int64_t, To>> out;
        for (const auto& a : system->arrivals())
            out.emplace_back(a.event.integerField(EventField::keyboardKeycode), a.to);
        return out;
    };

    const std::uint64_t ctrlCmd = EventFlags::control | EventFlags::command;
    system->inject(key(SystemEventType::keyDown, 9, ctrlCmd | EventFlags::alphaShift)); // caps lock does not count
    // A repeat belongs to the hot key that took the first press, but it does not count as another
    // press.
    SystemEvent repeat = key(SystemEventType::keyDown, 9, ctrlCmd);
    repeat.setIntegerField(EventField::keyboardAutorepeat, 1);
    system->inject(repeat);
    system->inject(key(SystemEventType::keyUp, 9, ctrlCmd));
    system->inject(key(SystemEventType::keyDown, 9, EventFlags::command)); // ⌘V is no hot key
    system->inject(key(SystemEventType::keyUp, 9, EventFlags::command));
    system->inject(key(SystemEventType::keyDown, 79)); // made ⌃⌘V by the tap
    system->inject(key(SystemEventType::keyUp, 79));
    system->inject(key(SystemEventType::keyDown, 49, EventFlags::command)); // another app's
    rt.runUntilIdle();
    EXPECT_EQ(pressed.size(), 2u) << "the typed chord and the one the tap made";
    // One row for each of the eight injected events, in order. Six went to hot keys, yet only two
    // were presses of this application's own chord.
    EXPECT_EQ(destinations(), (std::vector<std::pair<std::int64_t, To>>{{9, To::hotKey},
                                                                        {9, To::hotKey},
                                                                        {9, To::hotKey},
                                                                        {9, To::frontApp},
                                                                        {9, To::frontApp},
                                                                        {9, To::hotKey},
                                                                        {9, To::hotKey},
                                                                        {49, To::hotKey}}));
    EXPECT_EQ(front, (std::vector<std::int64_t>{9, 9}));
    EXPECT_EQ(system->delivered().size(), 2u) << "a hot key reaches no app as a key";

    // A key panel takes the keyboard while it wants it; the mouse still reaches the front app.
    bool panelUp = true;
    std::vector<std::int64_t> panel;
    // The owner's answer decides: true means the panel took the key, false sends it on to the
    // front app.
    system->setKeyPanelOwner([&](const SystemEvent& e) {
        if (panelUp) panel.push_back(e.integerField(EventField::keyboardKeycode));
        return panelUp;
    });
    system->inject(key(SystemEventType::keyDown, 36));
    SystemEvent click;
    click.type = SystemEventType::leftMouseDown;
    system->inject(click);
    panelUp = false;
    system->inject(key(SystemEventType::keyDown, 0));
    EXPECT_EQ(panel, std::vector<std::int64_t>{36});
    // The first 0 is the mouse click, whose unset key code field reads zero; the second is the A
    // key typed after the panel let go.
    EXPECT_EQ(front, (std::vector<std::int64_t>{9, 9, 0, 0}));
    const auto all = system->arrivals();
    // The last three arrivals are the Return key, the click and the A key, so the third from the
    // end is the one the panel took.
    EXPECT_EQ(all[all.size() - 3].to, To::keyPanel);
    EXPECT_EQ(all.back().to, To::frontApp);
}

// A key typed into a key window passes the taps and the hot keys like any hardware key; what
// they let through goes to that window only (not to a key panel or the front app), and so does
// what a tap posts while it handles the key. A post made at any other time goes where posts go.
TEST(SimulatedEventSystem, AKeyTypedIntoAKeyWindowReachesThatWindowAfterTheTapsAndHotKeys) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    auto hotKeys = SimulatedHotKeys::make();
    system->useHotKeys(hotKeys);
    int pressed = 0;
    ASSERT_EQ(hotKeys->installApplicationEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}},
                                                      [&](const Event&) {
                                                          ++pressed;
                                                          return kNoErr;
                                                      }),
              kNoErr);
    HotKeyRef ref;
    ASSERT_EQ(hotKeys->registerHotKey(9, 0x1100, {1, 7}, 0, ref), kNoErr); // ⌃⌘V
    // The tap turns F13 into F14, posting it from inside its callback.
    TapThread tap(*system, TapLocation::session, TapPlacement::headInsert, [&](SystemEventType, SystemEvent& e) {
        // Lets the tap's own marked posts through unchanged.
        if (e.integerField(EventField::sourceUserData) != 0) return true;
        if (e.integerField(EventField::keyboardKeycode) != 105) return true;
        // The replacement copies the event's type, so a key-down would become a key-down and a
        // key-up a key-up.
        SystemEvent other = key(e.type, 107);
        other.setIntegerField(EventField::sourceUserData, 7);
        system->post(TapLocation::session, other);
        return false;
    });
    std::vector<std::int64_t> window, front, panel;
    system->setFrontApp([&](const SystemEvent& e) { front.push_back(e.integerField(EventField::keyboardKeycode)); });
    // This panel accepts every key offered, so an empty list later proves that the window's keys
    // were not offered to it.
    system->setKeyPanelOwner([&](const SystemEvent& e) {
        panel.push_back(e.integerField(EventField::keyboardKeycode));
        return true;
    });
    auto into = [&](SystemEvent e) {
        // The receiver is passed along with this one event, so the system keeps no lasting link to
        // the window.
        system->injectInto(std::move(e), [&](const SystemEvent& got) {
            window.push_back(got.integerField(EventField::keyboardKeycode));
        });
    };

    into(key(SystemEventType::keyDown, 0));
    into(key(SystemEventType::keyDown, 105));
    into(key(SystemEventType::keyDown, 9, EventFlags::control | EventFlags::command));
    rt.runUntilIdle();
    EXPECT_EQ(window, (std::vector<std::int64_t>{0, 107})) << "the key, and F14 in place of F13";
    EXPECT_EQ(pressed, 1) << "⌃⌘V went to its hot key";
    EXPECT_TRUE(front.empty());
    EXPECT_TRUE(panel.empty()) << "the key panel takes the other keyboards' keys only";
    using To = SimulatedEventSystem::Destination;
    const auto all = system->arrivals();
    // Three keys leave three arrivals: the dropped F13 has none, and the F14 posted in its place
    // has one.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].to, To::keyWindow);
    EXPECT_EQ(all[1].to, To::keyWindow);
    EXPECT_EQ(all[2].to, To::hotKey);

    // A post of the app's own, later, and another keyboard's key go where they always go.
    SystemEvent later = key(SystemEventType::keyDown, 1);
    later.setIntegerField(EventField::sourceUserData, 7);
    // No tap is handling a window's key now, so this post follows the ordinary route and the panel
    // takes it.
    system->post(TapLocation::session, later);
    system->inject(key(SystemEventType::keyDown, 2));
    EXPECT_EQ(panel, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(window.size(), 2u);
}

// A keyboard sent to a window types into it with the flags its keys give.
TEST(SimulatedInputDevices, AKeyboardSentToAWindowTypesIntoIt) {
    runtime::TestRuntime rt;
    auto system = SimulatedEventSystem::make();
    std::vector<SystemEvent> window;
    std::size_t front = 0;
    system->setFrontApp([&](const SystemEvent&) { ++front; });
    SimulatedInputDevices keyboard(system);
    // Stays in force for all later keys of this keyboard until sendTo is called again.
    keyboard.sendTo([&](const SystemEvent& e) { window.push_back(e); });
    keyboard.keyDown(55); // left command
    keyboard.keyDown(9);
    keyboard.keyUp(9);
    keyboard.keyUp(55);
    // Pressing and releasing Command sends an event each time, as does each half of the V key.
    ASSERT_EQ(window.size(), 4u);
    EXPECT_EQ(window[1].type, SystemEventType::keyDown);
    // Masks out the other bits, because only the Command flag matters here.
    EXPECT_EQ(window[1].flags & EventFlags::command, EventFlags::command);
    EXPECT_EQ(window[3].type, SystemEventType::flagsChanged);
    EXPECT_EQ(front, 0u);
    keyboard.sendTo({});
    keyboard.keyDown(0);
    EXPECT_EQ(front, 1u) << "sent nowhere, its keys go to the front app again";
}
