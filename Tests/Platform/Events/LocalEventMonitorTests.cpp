/*
 * Checks how a chain of local event monitors filters application events. Dispatch offers an event
 * to the monitors whose mask includes its type, from the newest to the oldest, and passes on
 * whatever a handler returns; an empty result ends the chain and the dispatch. The tests record
 * calls in order and then remove monitors from inside a running handler, where the change must
 * take effect within that same dispatch.
 */
#include "Platform/Events/LocalEventMonitor.h"

#include <gtest/gtest.h>

using namespace platform::events;

namespace {
AppEvent key(std::uint16_t code, std::uint64_t flags = 0) {
    AppEvent e;
    e.type = SystemEventType::keyDown;
    e.keyCode = code;
    e.modifierFlags = flags;
    return e;
}
// The set bits are 0x400 (bit 10), 0x1000 (bit 12) and 0x2000000 (bit 25); bit 11, key up, is left
// out.
constexpr std::uint64_t kRecorderMask = 0x2001400; // key down, flags changed, other mouse down
} // namespace

TEST(LocalEventMonitors, NewestFirstSwallowingStopsTheEventAndMasksSelect) {
    LocalEventMonitors m;
    std::vector<std::string> calls;
    auto older =
        m.addLocalMonitor(eventMaskBit(SystemEventType::keyDown), [&](const AppEvent& e) -> std::optional<AppEvent> {
            calls.push_back("older " + std::to_string(e.keyCode));
            return e;
        });
    auto newer = m.addLocalMonitor(kRecorderMask, [&](const AppEvent& e) -> std::optional<AppEvent> {
        calls.push_back("newer " + std::to_string(e.keyCode));
        if (e.keyCode == 53) return std::nullopt; // swallows Escape
        AppEvent changed = e;
        changed.keyCode = static_cast<std::uint16_t>(e.keyCode + 1);
        return changed;
    });
    ASSERT_TRUE(older && newer);
    EXPECT_NE(*older, *newer);

    // Key 0 enters the newer handler, leaves it as 1, and the older one returns that copy
    // unchanged.
    auto out = m.dispatch(key(0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->keyCode, 1); // the newer handler's change reaches the older one and the views
    EXPECT_EQ(calls, (std::vector<std::string>{"newer 0", "older 1"}));

    calls.clear();
    EXPECT_FALSE(m.dispatch(key(53)));
    EXPECT_EQ(calls, (std::vector<std::string>{"newer 53"}));

    calls.clear();
    AppEvent middle;
    middle.type = SystemEventType::otherMouseDown;
    middle.buttonNumber = 2;
    EXPECT_TRUE(m.dispatch(middle));
    EXPECT_EQ(calls, (std::vector<std::string>{"newer 0"})); // the key-down-only monitor does not see it

    calls.clear();
    AppEvent up = key(0);
    up.type = SystemEventType::keyUp;
    // No mask selects key up, so the event comes back without a handler being called; being
    // unwatched is not the same as being swallowed.
    EXPECT_TRUE(m.dispatch(up));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(m.watches(SystemEventType::flagsChanged));
    EXPECT_FALSE(m.watches(SystemEventType::keyUp));
}

TEST(LocalEventMonitors, RemovingInsideAHandlerStopsThatHandlerAtOnce) {
    LocalEventMonitors m;
    int olderCalls = 0;
    // Declared before the handlers because the newer one captures both tokens by reference and
    // reads them at dispatch, after the assignments.
    std::optional<LocalMonitorToken> older, newer;
    older =
        m.addLocalMonitor(eventMaskBit(SystemEventType::keyDown), [&](const AppEvent& e) -> std::optional<AppEvent> {
            ++olderCalls;
            return e;
        });
    newer =
        m.addLocalMonitor(eventMaskBit(SystemEventType::keyDown), [&](const AppEvent& e) -> std::optional<AppEvent> {
            // The handler goes on using its captures after this removal, so dispatch has to keep
            // the running closure alive until it returns.
            m.removeMonitor(*newer); // a recorder that stops itself
            m.removeMonitor(*older);
            return e;
        });
    EXPECT_TRUE(m.dispatch(key(1)));
    // The older monitor was registered when dispatch began but removed before its turn, so
    // dispatch must check that a monitor is still there before calling it.
    EXPECT_EQ(olderCalls, 0);
    EXPECT_EQ(m.count(), 0u);
    m.removeMonitor(*older); // twice is harmless
    // A mask that selects nothing and a missing handler both yield no token, so callers must test
    // the result before using it.
    EXPECT_FALSE(m.addLocalMonitor(0, [](const AppEvent& e) { return std::optional<AppEvent>(e); }));
    EXPECT_FALSE(m.addLocalMonitor(kRecorderMask, nullptr));
}
