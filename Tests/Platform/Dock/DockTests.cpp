/*
 * Checks that the simulated Dock accepts and records known notifications only, and that the
 * process-wide Dock can be swapped and put back.
 */
#include "Platform/Dock/Dock.h"

#include <gtest/gtest.h>

using namespace platform::dock;

TEST(SimulatedDock, TakesTheNotificationsItKnowsWhileTheFunctionExists) {
    auto dock = SimulatedDock::make();
    auto send = dock->lookupNotificationFunction();
    ASSERT_TRUE(send);
    EXPECT_EQ(send("com.apple.expose.awake", 0), 0);
    EXPECT_EQ(send("com.apple.showdesktop.awake", 0), 0);
    EXPECT_NE(send("com.example.other", 0), 0);
    EXPECT_EQ(dock->received(), (std::vector<std::string>{"com.apple.expose.awake", "com.apple.showdesktop.awake"}));

    dock->setAvailable(false);
    EXPECT_FALSE(dock->lookupNotificationFunction());
    // The lookup that found nothing counts as well.
    EXPECT_EQ(dock->lookups(), 2u);
}

TEST(SimulatedDock, TheProcessDockCanBeReplaced) {
    auto mine = SimulatedDock::make();
    auto previous = installSharedDock(mine);
    EXPECT_EQ(sharedDock(), mine);
    // The Dock is shared by the process, so the earlier one must return for later tests.
    installSharedDock(previous);
    EXPECT_EQ(sharedDock(), previous);
}
