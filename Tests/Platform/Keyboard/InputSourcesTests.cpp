/*
 * Exercises a simulated list of keyboard input sources: choosing one by id, the layout reported as
 * ASCII-capable, and the notice sent when the selection changes. The current source and the
 * ASCII-capable layout are tracked apart, so a non-Latin source can be current while a Latin
 * layout is still reported. Notices are queued, so a test has to run the runtime until idle before
 * it counts them.
 */
#include "Platform/Keyboard/InputSources.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace platform::keyboard;
using S = SimulatedInputSources;

TEST(InputSources, SelectionAndTheASCIICapableLayout) {
    runtime::TestRuntime rt;
    auto sources = S::demo();
    EXPECT_EQ(sources->list().size(), 3u);
    EXPECT_EQ(sources->current()->id, "com.apple.keylayout.US");
    EXPECT_EQ(sources->currentASCIICapableLayout()->id, "com.apple.keylayout.US");

    // French is selected before Russian so that it is the ASCII-capable layout last in use;
    // Russian then becomes current without replacing it.
    EXPECT_EQ(sources->select("com.apple.keylayout.French"), SelectResult::ok);
    EXPECT_EQ(sources->select("com.apple.keylayout.Russian"), SelectResult::ok);
    EXPECT_EQ(sources->current()->name, "Russian");
    EXPECT_EQ(sources->currentASCIICapableLayout()->name, "French");

    EXPECT_EQ(sources->select("com.example.none"), SelectResult::unknownSource);
    auto locked = S::us();
    locked.id = "locked";
    locked.selectable = false;
    S withLocked({S::us(), locked});
    EXPECT_EQ(withLocked.select("locked"), SelectResult::notSelectable);
    EXPECT_EQ(withLocked.current()->id, "com.apple.keylayout.US");

    // Only a non-Latin source: no ASCII-capable layout at all.
    S russianOnly({S::russian()});
    EXPECT_FALSE(russianOnly.currentASCIICapableLayout());
    S none({});
    EXPECT_FALSE(none.current());
}

TEST(InputSources, SelectionChangesAreAnnouncedOnTheMainQueue) {
    runtime::TestRuntime rt;
    auto sources = S::demo();
    int notices = 0;
    auto sub = sources->onSelectionChange([&] { ++notices; });
    sources->select("com.apple.keylayout.French");
    sources->select("com.apple.keylayout.French"); // already selected: no notice
    EXPECT_EQ(notices, 0);
    rt.runUntilIdle();
    EXPECT_EQ(notices, 1);

    // Removing the selected source falls back to the first one left.
    sources->setSources({S::russian(), S::us()});
    // French was selected and is missing from the new list, so Russian, the first entry, becomes
    // current. French can no longer serve as the ASCII-capable layout either, and US takes its
    // place.
    rt.runUntilIdle();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(sources->current()->id, "com.apple.keylayout.Russian");
    EXPECT_EQ(sources->currentASCIICapableLayout()->id, "com.apple.keylayout.US");

    // Dropping the subscription ends the notices: the selection still moves from Russian to US,
    // yet the count stays at 2.
    sub.reset();
    sources->select("com.apple.keylayout.US");
    rt.runUntilIdle();
    EXPECT_EQ(notices, 2);
}
