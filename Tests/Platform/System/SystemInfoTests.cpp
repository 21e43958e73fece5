/*
 * Checks version parsing, ordering and printing, then the answers of a simulated system and the
 * swap of the process-wide description. Absent trailing version parts count as 0, and versions
 * compare from the first number to the last.
 */
#include "Platform/System/SystemInfo.h"

#include <gtest/gtest.h>

using namespace platform::system;

TEST(SystemInfo, VersionsParseCompareAndPrint) {
    EXPECT_EQ(OSVersion::parse("15.4"), (OSVersion{15, 4, 0}));
    EXPECT_EQ(OSVersion::parse("14.2.1"), (OSVersion{14, 2, 1}));
    EXPECT_EQ(OSVersion::parse("15"), (OSVersion{15, 0, 0}));
    // The last text overflows a 32-bit number and must be refused, not wrapped.
    for (const char* bad : {"", "15.", ".4", "15.4.1.2", "15,4", "x", "15.-4", "99999999999.1"})
        EXPECT_FALSE(OSVersion::parse(bad)) << bad;
    EXPECT_LT((OSVersion{15, 3, 9}), (OSVersion{15, 4, 0}));
    EXPECT_LT((OSVersion{14, 7, 0}), (OSVersion{15, 0, 0}));
    EXPECT_EQ((OSVersion{15, 4, 0}).string(), "15.4");
    EXPECT_EQ((OSVersion{15, 4, 1}).string(), "15.4.1");
}

TEST(SystemInfo, TheDemoMacIsAnAppleSiliconMacOnASupportedSystem) {
    auto demo = SimulatedSystem::demo();
    EXPECT_TRUE(demo->isAppleSilicon());
    EXPECT_TRUE(demo->isAtLeast(14, 0));
    EXPECT_EQ(demo->model(), "Mac15,6");
    EXPECT_EQ(demo->osVersionString(), "Version 15.5 (Build 24F74)");

    demo->setOSVersion({15, 3, 2});
    EXPECT_FALSE(demo->isAtLeast(15, 4));
    demo->setOSVersion({15, 4, 0});
    EXPECT_TRUE(demo->isAtLeast(15, 4));

    auto intel = SimulatedSystem::demoDescription();
    intel.appleSilicon = false;
    intel.model = "MacBookPro16,1";
    demo->set(intel);
    EXPECT_FALSE(demo->isAppleSilicon());
}

TEST(SystemInfo, TheProcessDescriptionCanBeReplaced) {
    auto mine = SimulatedSystem::onVersion({14, 2, 0});
    // The description is shared by the whole process, so the one in place is kept here and put
    // back at the end for other tests.
    auto previous = installSystemInfo(mine);
    EXPECT_EQ(systemInfo()->osVersion(), (OSVersion{14, 2, 0}));
    // Installing null brings back a description equal to the demo one.
    installSystemInfo(nullptr);
    EXPECT_EQ(systemInfo()->describe(), SimulatedSystem::demoDescription());
    installSystemInfo(previous);
}
