/*
 * Drives the simulated hot-key service through registration conflicts, event delivery and injected
 * faults. Registering, unregistering and pressing report their outcome at once, but handlers run
 * later on the runtime's main queue, so the delivery tests press first, call runUntilIdle, and
 * then look at what the handlers stored. The combination of key code and modifiers decides who
 * owns a key, while the ID given at registration is what a handler reads back from the event.
 */
#include "Platform/Events/HotKeyRegistrar.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace platform::events;

TEST(HotKeyRegistrar, ACombinationCanBeRegisteredOnceSystemWide) {
    auto keys = SimulatedHotKeys::make();
    HotKeyRef a, b, c;
    EXPECT_EQ(keys->registerHotKey(122, 256, {fourCharCode("TEST"), 1}, 0, a), kNoErr);
    EXPECT_TRUE(a);
    EXPECT_EQ(keys->registerHotKey(122, 256, {fourCharCode("TEST"), 2}, 0, b), kEventHotKeyExistsErr);
    EXPECT_FALSE(b);
    // The first registration holds 122 with 256; 256 | 512 is 768, so this is a different
    // combination and does not collide.
    EXPECT_EQ(keys->registerHotKey(122, 256 | 512, {fourCharCode("TEST"), 3}, 0, c), kNoErr); // other modifiers

    keys->occupyByOtherApp(9, 256);
    HotKeyRef d;
    EXPECT_EQ(keys->registerHotKey(9, 256, {}, 0, d), kEventHotKeyExistsErr);
    EXPECT_EQ(keys->press(9, 256), SimulatedHotKeys::Press::otherApp);
    keys->freeFromOtherApp(9, 256);
    EXPECT_EQ(keys->registerHotKey(9, 256, {}, 0, d), kNoErr);

    EXPECT_EQ(keys->unregisterHotKey(a), kNoErr);
    EXPECT_EQ(keys->unregisterHotKey(a), kEventHotKeyInvalidErr);
    EXPECT_EQ(keys->unregisterHotKey(HotKeyRef{}), kEventHotKeyInvalidErr);
    // The two left are c and d: a was unregistered, and the refused attempts for b and d added
    // nothing.
    EXPECT_EQ(keys->registered().size(), 2u);
}

TEST(HotKeyRegistrar, PressesReachHandlersForTheirEventKindOnTheMainQueue) {
    runtime::TestRuntime rt;
    auto keys = SimulatedHotKeys::make();
    // An empty list of event kinds is refused, so a handler must name at least one.
    EXPECT_EQ(keys->installApplicationEventHandler({}, [](const Event&) { return kNoErr; }), kParamErr);
    std::vector<std::pair<std::uint32_t, EventHotKeyID>> seen;
    auto record = [&](const Event& e) {
        EventHotKeyID id;
        EXPECT_EQ(getHotKeyID(e, id), kNoErr);
        seen.emplace_back(e.eventKind, id);
        return kNoErr;
    };
    keys->installApplicationEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}}, record);
    keys->installApplicationEventHandler({{kEventClassKeyboard, kEventHotKeyReleased}}, record);
    HotKeyRef ref;
    ASSERT_EQ(keys->registerHotKey(49, 4096, {fourCharCode("QNDL"), 7}, 0, ref), kNoErr);

    // The modifiers must match too: 49 is registered with 4096, so 49 with 0 is an ordinary key.
    EXPECT_EQ(keys->press(49, 0), SimulatedHotKeys::Press::notHotKey);
    EXPECT_EQ(keys->press(49, 4096), SimulatedHotKeys::Press::delivered);
    keys->release(49, 4096);
    // Both events are still queued here; a synchronous delivery would already have filled the
    // vector.
    EXPECT_TRUE(seen.empty());
    rt.runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    // fourCharCode packs the first character into the highest byte: Q, N, D, L are 0x51, 0x4E,
    // 0x44, 0x4C.
    EXPECT_EQ(seen[0], (std::pair<std::uint32_t, EventHotKeyID>{kEventHotKeyPressed, {0x514E444C, 7}}));
    EXPECT_EQ(seen[1].first, kEventHotKeyReleased);
}

TEST(HotKeyRegistrar, FaultsCanBeInjected) {
    runtime::TestRuntime rt;
    auto keys = SimulatedHotKeys::make();
    HotKeyRef ref;
    keys->failNextRegistration(-9868);
    EXPECT_EQ(keys->registerHotKey(1, 0, {}, 0, ref), -9868);
    // The injected failure is used up by one call and leaves the combination free, so the same
    // request now succeeds.
    EXPECT_EQ(keys->registerHotKey(1, 0, {}, 0, ref), kNoErr);

    std::vector<OSStatus> reads;
    keys->installApplicationEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}}, [&](const Event& e) {
        EventHotKeyID id{1, 1};
        reads.push_back(getHotKeyID(e, id));
        return kNoErr;
    });
    // The spoiled press still reaches the handler; what fails is reading its ID. The second press
    // reads normally, so the fault lasts for one event.
    keys->corruptNextPress();
    keys->press(1, 0);
    keys->press(1, 0);
    rt.runUntilIdle();
    EXPECT_EQ(reads, (std::vector<OSStatus>{kEventParameterNotFoundErr, kNoErr}));
}
