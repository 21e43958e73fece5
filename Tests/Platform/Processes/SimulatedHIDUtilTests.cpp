/*
 * Drives a simulated hidutil both through a runner at its path and by calling it directly, and
 * compares the text it prints with the mapping it holds. A mapping set by command or by
 * setUserKeyMapping stays until a valid write replaces it; refused or failing writes leave it
 * alone.
 */
#include "Platform/Processes/SimulatedHIDUtil.h"
#include "Platform/Processes/SimulatedProcessRunner.h"

#include <gtest/gtest.h>

using namespace platform::processes;

TEST(SimulatedHIDUtil, GetAndSetTheUserKeyMapping) {
    auto tool = SimulatedHIDUtil::make();
    auto runner = SimulatedProcessRunner::make();
    tool->installInto(*runner);
    auto get = [&] { return runner->run("/usr/bin/hidutil", {"property", "--get", "UserKeyMapping"}); };
    EXPECT_EQ(get().output, "(null)\n");
    auto set = runner->run("/usr/bin/hidutil", {"property", "--set",
                                                R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":30064771129,)"
                                                R"("HIDKeyboardModifierMappingDst":30064771181}]})"});
    EXPECT_TRUE(set.succeeded());
    EXPECT_EQ(tool->userKeyMapping(), (SimulatedHIDUtil::Mapping{{30064771129u, 30064771181u}}));
    // Mapping pairs hold source then destination, while the printed entry lists Dst before Src.
    EXPECT_EQ(get().output, "(\n"
                            "        {\n"
                            "        HIDKeyboardModifierMappingDst = 30064771181;\n"
                            "        HIDKeyboardModifierMappingSrc = 30064771129;\n"
                            "    }\n"
                            ")\n");
    EXPECT_TRUE(runner->run("/usr/bin/hidutil", {"property", "--set", R"({"UserKeyMapping":[]})"}).succeeded());
    EXPECT_EQ(tool->userKeyMapping(), SimulatedHIDUtil::Mapping{});
    EXPECT_EQ(get().output, "(\n)\n");
}

TEST(SimulatedHIDUtil, RefusesBadValuesAndInjectsFaults) {
    auto tool = SimulatedHIDUtil::make();
    // A known mapping is in place first so that the check after the loop can show that no refused
    // write altered it.
    tool->setUserKeyMapping(SimulatedHIDUtil::Mapping{{1, 2}});
    for (const char* bad :
         {"not json", "[]", R"({"UserKeyMapping":{}})",
          R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":-1,"HIDKeyboardModifierMappingDst":2}]})",
          R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":1}]})"}) {
        auto r = tool->run({"property", "--set", bad});
        EXPECT_EQ(r.exitStatus, 1) << bad;
        EXPECT_FALSE(r.errorOutput.empty());
    }
    EXPECT_EQ(tool->userKeyMapping(), (SimulatedHIDUtil::Mapping{{1, 2}}));
    EXPECT_EQ(tool->run({"frobnicate"}).exitStatus, 1);
    tool->failWrites(2);
    // The JSON is valid here, so the status 2 comes from the injected fault alone, and the mapping
    // stays {1, 2} rather than becoming empty.
    EXPECT_EQ(tool->run({"property", "--set", R"({"UserKeyMapping":[]})"}).exitStatus, 2);
    EXPECT_EQ(tool->userKeyMapping(), (SimulatedHIDUtil::Mapping{{1, 2}}));
    tool->failReads(5);
    EXPECT_EQ(tool->run({"property", "--get", "UserKeyMapping"}).exitStatus, 5);
    // The injected read fault is used up by one call: 5, then 0.
    EXPECT_EQ(tool->run({"property", "--get", "UserKeyMapping"}).exitStatus, 0);
}
