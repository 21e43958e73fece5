/*
 * Posts lists of emits through EventPoster into a simulated event system and checks what comes
 * out. World.post() posts a list, lets the test runtime run until idle and takes the delivered
 * events, so one batch does not show up in the next. Emits that open something or run a shell line
 * make no events, so they are checked through the host's list of opened things and the process
 * runner's calls, and commands through the handler. The address check at the end needs no World,
 * since isOpenableAddress() is a plain function.
 */
#include "InputTestHost.h"

#include "InputCore/EventPoster.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace inputcore;
namespace ev = platform::events;
namespace pp = platform::processes;

namespace {

// The runtime is declared first, so it is constructed before everything that may queue work on it
// and destroyed after it. The poster shares the system, host and process runner with the test,
// which reads its results from them.
struct World {
    runtime::TestRuntime rt;
    std::shared_ptr<ev::SimulatedEventSystem> system = ev::SimulatedEventSystem::make();
    std::shared_ptr<TestInputHost> host = std::make_shared<TestInputHost>();
    std::shared_ptr<pp::SimulatedProcessRunner> processes = pp::SimulatedProcessRunner::make();
    std::unique_ptr<EventPoster> poster;

    World() { poster = std::make_unique<EventPoster>(system, host, processes); }

    // Running until idle before taking the events matters for work the poster hands to the main
    // queue. Taking the events also empties the list.
    std::vector<ev::SystemEvent> post(std::vector<Emit> emits) {
        poster->post(emits);
        rt.runUntilIdle();
        return system->takeDelivered();
    }
};

std::int64_t field(const ev::SystemEvent& e, ev::EventField f) { return e.integerField(f); }

} // namespace

TEST(EventPoster, KeyEventsCarryExactlyTheirFlagsAndTheMarker) {
    World w;
    ev::SimulatedInputDevices devices(w.system);
    // Control is held on the simulated keyboard to show that held keys do not leak into posted
    // events: the flags below hold only what the emit asked for. Control's own event is thrown
    // away on the next line.
    devices.keyDown(59); // control physically down
    w.system->takeDelivered();
    ASSERT_TRUE(w.poster->hasSource());
    // The second emit is a key-up with the repeat mark set, and that mark is carried over even on
    // a release.
    auto got =
        w.post({emit::Key{0, true, Mods::shift, false}, emit::Key{36, false, Mods{Mods::command, Mods::fn}, true}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, ev::SystemEventType::keyDown);
    EXPECT_EQ(got[0].flags, ev::EventFlags::shift);
    // Written as a number and not as EventPoster::marker, so changing the constant fails here.
    EXPECT_EQ(field(got[0], ev::EventField::sourceUserData), 0x5155454E);
    EXPECT_EQ(field(got[0], ev::EventField::keyboardAutorepeat), 0);
    EXPECT_EQ(got[1].type, ev::SystemEventType::keyUp);
    EXPECT_EQ(got[1].flags, ev::EventFlags::command | ev::EventFlags::secondaryFn);
    EXPECT_EQ(field(got[1], ev::EventField::keyboardKeycode), 36);
    EXPECT_EQ(field(got[1], ev::EventField::keyboardAutorepeat), 1);
}

TEST(EventPoster, ModifiersPressInOrderAndReleaseInReverse) {
    World w;
    const Mods controlShift{Mods::control, Mods::shift};
    // One emit with two modifiers becomes two flags-changed events, and each carries the flags as
    // they stand after it: 59 with control, then 56 with control and shift.
    auto down = w.post({emit::Modifier{controlShift, true}});
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].type, ev::SystemEventType::flagsChanged);
    EXPECT_EQ(field(down[0], ev::EventField::keyboardKeycode), 59);
    EXPECT_EQ(down[0].flags, ev::EventFlags::control);
    EXPECT_EQ(field(down[1], ev::EventField::keyboardKeycode), 56);
    EXPECT_EQ(down[1].flags, ev::EventFlags::control | ev::EventFlags::shift);
    auto up = w.post({emit::Modifier{controlShift, false}});
    ASSERT_EQ(up.size(), 2u);
    // The release runs backwards, so shift (56) goes first and still shows control as held, and
    // the last event ends with no flags at all.
    EXPECT_EQ(field(up[0], ev::EventField::keyboardKeycode), 56);
    EXPECT_EQ(up[0].flags, ev::EventFlags::control);
    EXPECT_EQ(field(up[1], ev::EventField::keyboardKeycode), 59);
    EXPECT_EQ(up[1].flags, 0u);

    // 31 is 1 + 2 + 4 + 8 + 16, the five low modifier bits, and each gives one key code in the
    // fixed press order.
    std::vector<std::int64_t> codes;
    for (const auto& e : w.post({emit::Modifier{Mods(31), true}}))
        codes.push_back(field(e, ev::EventField::keyboardKeycode));
    EXPECT_EQ(codes, (std::vector<std::int64_t>{59, 58, 56, 55, 63}));
    EXPECT_TRUE(w.post({emit::Modifier{Mods(1024), true}}).empty()); // bits without a key
}

TEST(EventPoster, MouseButtonsAtThePointer) {
    World w;
    w.system->setPointerLocation({300, 200});
    // The button number picks the event type: 0 is left, 1 is right and 2 or above is "other". The
    // emits are out of numeric order to show that posting keeps list order.
    auto got = w.post({emit::Mouse{2, true}, emit::Mouse{0, false}, emit::Mouse{1, true}});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, ev::SystemEventType::otherMouseDown);
    EXPECT_EQ(field(got[0], ev::EventField::mouseButtonNumber), 2);
    EXPECT_EQ(field(got[0], ev::EventField::mouseClickState), 1);
    EXPECT_EQ(got[0].location, (ev::EventLocation{300, 200}));
    EXPECT_EQ(got[1].type, ev::SystemEventType::leftMouseUp);
    EXPECT_EQ(got[2].type, ev::SystemEventType::rightMouseDown);
    // Without a readable pointer location the event goes to (0, 0).
    w.system->failNextEventCreations(1);
    // The single failure must hit the event the pointer is read from, because the mouse event
    // itself is still made and delivered.
    auto blind = w.post({emit::Mouse{3, false}});
    ASSERT_EQ(blind.size(), 1u);
    EXPECT_EQ(blind[0].location, (ev::EventLocation{0, 0}));
    EXPECT_EQ(blind[0].type, ev::SystemEventType::otherMouseUp);
}

TEST(EventPoster, MediaKeysAreSystemDefinedEvents) {
    World w;
    auto got = w.post({emit::Media{MediaKey::playPause, true}, emit::Media{MediaKey::playPause, false},
                       emit::Media{MediaKey::mute, true}});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, ev::SystemEventType::systemDefined);
    EXPECT_EQ(got[0].subtype, 8);
    // The key is in the bits above the low 16 and the state in the low 16: 16 for play/pause and 7
    // for mute, then 0x0A00 for a press and 0x0B00 for a release. Play/pause down is thus 1048576
    // + 2560 = 1051136.
    EXPECT_EQ(got[0].data1, 16 * 65536 + 0x0A00);
    EXPECT_EQ(got[0].data2, -1);
    EXPECT_EQ(got[0].flags, 0x0A00u);
    EXPECT_EQ(got[1].data1, 16 * 65536 + 0x0B00);
    EXPECT_EQ(got[2].data1, 7 * 65536 + 0x0A00);
    EXPECT_EQ(field(got[2], ev::EventField::sourceUserData), EventPoster::marker);
}

TEST(EventPoster, TextIsOneKeyPressCarryingAllItsCharacters) {
    World w;
    // Each text gives a key-down and a key-up, so two texts give four events. The empty text is
    // not skipped; it posts a pair with no characters.
    auto got = w.post({emit::Text{"¿Qué? 😀"}, emit::Text{""}});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, ev::SystemEventType::keyDown);
    EXPECT_EQ(got[1].type, ev::SystemEventType::keyUp);
    EXPECT_EQ(got[0].unicodeString, u"¿Qué? 😀");
    EXPECT_EQ(got[0].unicodeString.size(), 8u); // the emoji takes two UTF-16 units
    EXPECT_EQ(field(got[0], ev::EventField::keyboardKeycode), 0);
    EXPECT_EQ(got[0].flags, 0u);
    EXPECT_EQ(got[2].unicodeString, u"");
    EXPECT_EQ(got[3].type, ev::SystemEventType::keyUp);
}

TEST(EventPoster, EventsThatCannotBeMadeAreSkipped) {
    World w;
    w.system->failNextEventCreations(1);
    // Only key 2 arrives. Key 1 uses up the failed creation, 70000 and -1 do not fit the 16-bit
    // key code, and -1 and 2^33 do not fit the 32-bit button number. Cutting 70000 down to 16 bits
    // would have pressed key 4464 instead.
    auto got = w.post({emit::Key{1, true, Mods(), false}, emit::Key{2, true, Mods(), false},
                       emit::Key{70000, true, Mods(), false}, emit::Key{-1, true, Mods(), false}, emit::Mouse{-1, true},
                       emit::Mouse{std::int64_t{1} << 33, true}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(field(got[0], ev::EventField::keyboardKeycode), 2);

    // Without an event source, events are made without one.
    auto system = ev::SimulatedEventSystem::make();
    // The failure is armed before the poster is made, and hasSource() reports it before anything
    // is posted. A key emit needs no host, so null is enough for it here.
    system->failNextSourceCreation();
    EventPoster sourceless(system, nullptr, pp::SimulatedProcessRunner::make());
    EXPECT_FALSE(sourceless.hasSource());
    sourceless.post({emit::Key{5, true, Mods::command, false}});
    auto e = system->takeDelivered();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].flags, ev::EventFlags::command);
}

TEST(EventPoster, CommandsOpeningAndShell) {
    World w;
    std::vector<std::string> commands;
    // With no handler set the command is lost and not kept for later: the list below holds only
    // the one posted after setOnCommand().
    w.post({emit::Command{"dropped without a handler"}});
    w.poster->setOnCommand([&](const std::string& id) { commands.push_back(id); });
    w.post({emit::Command{"common.back"}});
    EXPECT_EQ(commands, std::vector<std::string>{"common.back"});

    // Posted directly and not through World.post(), which would run the queue and hide that
    // opening is deferred. The unknown bundle and the malformed address are dropped, so two of the
    // four emits arrive, in list order.
    w.poster->post({emit::OpenApp{"com.apple.Safari"}, emit::OpenApp{"com.example.none"},
                    emit::OpenURL{"https://example.com/x"}, emit::OpenURL{"not an address"}});
    EXPECT_TRUE(w.host->takeOpened().empty()); // handed to the main queue
    w.rt.runUntilIdle();
    EXPECT_EQ(w.host->takeOpened(),
              (std::vector<std::string>{"app /Applications/Safari.app", "url https://example.com/x"}));

    // The shell line is launched within post(), without waiting for the queue. It goes to zsh as
    // one argument after -c, so its quotes and redirection are left for zsh to read.
    w.poster->post({emit::Shell{"echo 'a b' > /tmp/x"}});
    ASSERT_EQ(w.processes->calls().size(), 1u);
    EXPECT_EQ(w.processes->calls()[0],
              (pp::SimulatedProcessRunner::Call{"/bin/zsh", {"-c", "echo 'a b' > /tmp/x"}, true}));
    EXPECT_TRUE(w.system->takeDelivered().empty());
}

TEST(EventPoster, OpenableAddresses) {
    // An address needs a scheme that starts with a letter and may go on with digits, "+", "-" and
    // "."; no slashes are needed after the colon. A "%" must be followed by two hexadecimal
    // digits. Spaces, angle brackets and line breaks are refused, while characters outside ASCII
    // pass.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=1#c", true},
        {"mailto:someone@example.com", true},
        {"x-app+1.y:thing", true},
        {"https://example.com/%E2%9C%93", true},
        {"https://example.com/✓", true},
        {"example.com", false},
        {"", false},
        {":nothing", false},
        {"1http://x", false},
        {"https://exa mple.com", false},
        {"https://x/%zz", false},
        {"https://x/%4", false},
        {"https://x/<b>", false},
        {"https://x/\n", false},
    };
    for (auto [text, ok] : cases) EXPECT_EQ(isOpenableAddress(text), ok) << text;
}
