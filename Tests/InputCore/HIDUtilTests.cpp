/*
 * Checks how HIDUtil writes, reads and puts back the system's key mapping, with a simulated
 * hidutil tool installed in a simulated process runner. The JSON and parsing tests call static
 * functions on plain text. The others go through apply(), current() and restore(), where the first
 * apply remembers the mapping it finds and a successful restore writes it back and forgets it.
 * Failures are armed on the tool or the runner just before the call they are meant to hit.
 */
#include "InputCore/HIDUtil.h"

#include "Platform/Processes/SimulatedHIDUtil.h"
#include "Platform/Processes/SimulatedProcessRunner.h"

#include <gtest/gtest.h>

using namespace inputcore;
namespace pp = platform::processes;

namespace {

// The runner is declared before hidutil, whose initializer uses it. The tool is installed only
// afterwards, in the constructor body, which is early enough because hidutil first needs it when a
// test calls it.
struct HIDWorld {
    std::shared_ptr<pp::SimulatedProcessRunner> runner = pp::SimulatedProcessRunner::make();
    std::shared_ptr<pp::SimulatedHIDUtil> tool = pp::SimulatedHIDUtil::make();
    HIDUtil hidutil{runner};
    HIDWorld() { tool->installInto(*runner); }

    // Asks the simulated tool directly and not through HIDUtil, so it adds no process call and
    // does not depend on the parser. No mapping set and an empty mapping look the same here.
    pp::SimulatedHIDUtil::Mapping system() const {
        return tool->userKeyMapping().value_or(pp::SimulatedHIDUtil::Mapping{});
    }
};

const HIDMapping kCapsToF18{HIDMapping::capsLock, HIDMapping::f18};
const HIDMapping kRightCmdToF19{HIDMapping::rightCommand, HIDMapping::f19};

} // namespace

TEST(HIDUtil, JSONIsCompactInListOrder) {
    // The key ids are printed in decimal: 30064771129 is 0x700000039 and 30064771181 is
    // 0x70000006D.
    EXPECT_EQ(
        HIDUtil::json({kCapsToF18}),
        R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":30064771129,"HIDKeyboardModifierMappingDst":30064771181}]})");
    // An empty list still writes the property with an empty array, which is how a mapping is
    // cleared.
    EXPECT_EQ(HIDUtil::json({}), R"({"UserKeyMapping":[]})");
    const auto two = HIDUtil::json({kRightCmdToF19, kCapsToF18});
    EXPECT_LT(two.find("30064771303"), two.find("30064771129")); // list order
    EXPECT_NE(two.find("},{"), std::string::npos);
}

TEST(HIDUtil, ParsesThePrintedProperty) {
    struct Case {
        const char* what;
        const char* printed;
        std::vector<HIDMapping> mappings;
    };
    // A pair counts only once its block is closed and both values have been read, in either order.
    // Only a pair equal in both values is dropped as a duplicate; one source may have several
    // destinations. Values are unsigned 64-bit decimals: 18446744073709551615 reads and one more
    // does not, "+7" and "-0" read and "-5" does not. A value that does not read leaves the
    // earlier one in place, or its block incomplete.
    const Case cases[] = {
        {"nothing set", "(null)\n", {}},
        {"destination line first, as the tool prints it",
         "(\n    {\n        HIDKeyboardModifierMappingDst = 30064771181;\n"
         "        HIDKeyboardModifierMappingSrc = 30064771129;\n    }\n)\n",
         {kCapsToF18}},
        {"two identical blocks give one mapping",
         "{\nHIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 2;\n}\n"
         "{\nHIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 2;\n}\n",
         {{1, 2}}},
        {"same source, other destinations",
         "{\nHIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 2;\n}\n"
         "{\nHIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 3;\n},\n",
         {{1, 2}, {1, 3}}},
        {"a block with only a source is dropped",
         "{\nHIDKeyboardModifierMappingSrc = 1;\n}\n{\nHIDKeyboardModifierMappingDst = 9;\n"
         "HIDKeyboardModifierMappingSrc = 4;\n}\n",
         {{4, 9}}},
        {"spaces, tabs and semicolons around values",
         "\t{\n\t HIDKeyboardModifierMappingSrc   =   +7 ;;\n HIDKeyboardModifierMappingDst=8\t\n  }",
         {{7, 8}}},
        {"hexadecimal, signs and overflow do not read",
         "{\nHIDKeyboardModifierMappingSrc = 0x39;\nHIDKeyboardModifierMappingDst = 2;\n}\n"
         "{\nHIDKeyboardModifierMappingSrc = -5;\nHIDKeyboardModifierMappingDst = 2;\n}\n"
         "{\nHIDKeyboardModifierMappingSrc = 18446744073709551616;\nHIDKeyboardModifierMappingDst = 2;\n}\n"
         "{\nHIDKeyboardModifierMappingSrc = -0;\nHIDKeyboardModifierMappingDst = 18446744073709551615;\n}\n",
         {{0, 18446744073709551615u}}},
        {"a failed value keeps the earlier one",
         "{\nHIDKeyboardModifierMappingSrc = 5;\nHIDKeyboardModifierMappingSrc = x;\nHIDKeyboardModifierMappingSrc\n"
         "HIDKeyboardModifierMappingDst = 6;\n}\n",
         {{5, 6}}},
        {"values left open at the end are dropped",
         "HIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 2;\n",
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(HIDUtil::parse(c.printed), c.mappings) << c.what;
}

TEST(HIDUtil, ApplyRemembersTheMappingFoundBeforeAndRestorePutsItBack) {
    HIDWorld w;
    // 1 to 2 stands for a mapping that was there before HIDUtil wrote anything.
    w.tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{1, 2}});
    EXPECT_TRUE(w.hidutil.apply({kCapsToF18}));
    EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{kCapsToF18.src, kCapsToF18.dst}}));
    EXPECT_TRUE(w.hidutil.apply({kRightCmdToF19}));
    // The second apply must not overwrite what the first one remembered. If it did, restore would
    // put back the Caps Lock mapping and the original would be lost.
    EXPECT_EQ(w.hidutil.remembered(), (std::vector<HIDMapping>{{1, 2}}));
    EXPECT_EQ(w.hidutil.current(), std::vector{kRightCmdToF19});
    EXPECT_TRUE(w.hidutil.restore());
    EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{1, 2}})); // from before the first apply
    // Once put back, the mapping is forgotten, so a later apply remembers afresh.
    EXPECT_FALSE(w.hidutil.remembered());

    // Every call went to the tool's path with an argument vector.
    for (const auto& call : w.runner->calls()) {
        EXPECT_EQ(call.executable, "/usr/bin/hidutil");
        // Stops the test before the arguments are indexed if there are too few.
        ASSERT_GE(call.arguments.size(), 3u);
        EXPECT_EQ(call.arguments[0], "property");
    }
    // The second apply adds one call and not two, because it does not read when a mapping is
    // already remembered.
    EXPECT_EQ(w.runner->calls().size(), 5u); // read, write, write, read (current), write
}

TEST(HIDUtil, RestoreWithNothingRememberedClearsTheMapping) {
    HIDWorld w;
    w.tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{kCapsToF18.src, kCapsToF18.dst}});
    // With nothing remembered, restore does not leave the system alone: it writes an empty
    // mapping, which removes the one set above.
    EXPECT_TRUE(w.hidutil.restore());
    EXPECT_EQ(w.system(), pp::SimulatedHIDUtil::Mapping{});
    EXPECT_TRUE(w.hidutil.restore()); // a second restore writes the empty mapping again
    // The history lists only what was written through the tool, so the mapping set directly at the
    // start is not in it.
    EXPECT_EQ(w.tool->setHistory(), (std::vector<std::string>{R"({"UserKeyMapping":[]})", R"({"UserKeyMapping":[]})"}));
}

TEST(HIDUtil, ApplyingNothingStillRemembers) {
    HIDWorld w;
    w.tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{3, 4}});
    // An empty list is a real apply: it clears the system's mapping and remembers 3 to 4 for the
    // restore below.
    EXPECT_TRUE(w.hidutil.apply({}));
    EXPECT_EQ(w.system(), pp::SimulatedHIDUtil::Mapping{});
    EXPECT_TRUE(w.hidutil.restore());
    EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{3, 4}}));
}

TEST(HIDUtil, ToolFailures) {
    HIDWorld w;
    w.tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{3, 4}});
    // A failed read at the first apply remembers an empty mapping.
    w.tool->failReads(1);
    // The failed read does not fail the apply, because its write still succeeds.
    EXPECT_TRUE(w.hidutil.apply({kCapsToF18}));
    // This compares with an empty list, which differs from nothing remembered: an optional without
    // a value would not be equal to it.
    EXPECT_EQ(w.hidutil.remembered(), std::vector<HIDMapping>{});
    // A failed write reports false and leaves what is remembered.
    w.tool->failWrites(1);
    EXPECT_FALSE(w.hidutil.apply({kRightCmdToF19}));
    EXPECT_EQ(w.hidutil.remembered(), std::vector<HIDMapping>{});
    // The system still has the mapping from the last write that succeeded.
    EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{kCapsToF18.src, kCapsToF18.dst}}));
    w.tool->failReads(1);
    // A failed read gives an empty list, so callers of current() cannot tell it from a system with
    // no mapping.
    EXPECT_TRUE(w.hidutil.current().empty());
    // The tool missing or not starting.
    w.runner->failNextStart("/usr/bin/hidutil");
    // failNextStart() spoils a single start, while remove() on the next line takes the tool away
    // for the rest of the test.
    EXPECT_FALSE(w.hidutil.restore());
    w.runner->remove("/usr/bin/hidutil");
    EXPECT_FALSE(w.hidutil.apply({kCapsToF18}));
    EXPECT_TRUE(w.hidutil.current().empty());
}

TEST(HIDUtil, OutputThatIsNotUTF8ReadsAsNothing) {
    auto runner = pp::SimulatedProcessRunner::make();
    runner->install("/usr/bin/hidutil", [](const std::vector<std::string>&) {
        pp::ProcessResult r;
        r.exitStatus = 0;
        // The block alone would read as 1 to 2, and the exit status is 0, so only the last byte
        // can make the result empty. 0xC3 opens a two-byte UTF-8 sequence that never ends, and the
        // whole output is refused for it, not just the end.
        r.output = "{\nHIDKeyboardModifierMappingSrc = 1;\nHIDKeyboardModifierMappingDst = 2;\n}\n\xC3";
        return r;
    });
    HIDUtil h(runner);
    EXPECT_TRUE(h.current().empty());
}

// A restore whose write fails keeps what it was to put back, so the next restore still can.
TEST(HIDUtil, FailedRestoreKeepsTheRememberedMappingUntilAWriteSucceeds) {
    HIDWorld w;
    w.tool->setUserKeyMapping(pp::SimulatedHIDUtil::Mapping{{1, 2}});
    ASSERT_TRUE(w.hidutil.apply({kCapsToF18}));
    struct Step {
        const char* what;
        bool fail;
        bool restored;
    };
    // Two failures in a row show that the mapping survives more than one failed restore. Each
    // failure is armed for one write only, so the third step goes through.
    const Step steps[] = {
        {"write fails", true, false}, {"write fails again", true, false}, {"write succeeds", false, true}};
    for (const auto& s : steps) {
        if (s.fail) w.tool->failWrites(1);
        EXPECT_EQ(w.hidutil.restore(), s.restored) << s.what;
        if (s.restored) {
            EXPECT_FALSE(w.hidutil.remembered()) << s.what;
            EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{1, 2}})) << s.what;
        } else {
            // While the write fails, both sides stay as they were: 1 to 2 is still remembered and
            // the system still has the applied mapping.
            EXPECT_EQ(w.hidutil.remembered(), (std::vector<HIDMapping>{{1, 2}})) << s.what;
            EXPECT_EQ(w.system(), (pp::SimulatedHIDUtil::Mapping{{kCapsToF18.src, kCapsToF18.dst}})) << s.what;
        }
    }
    // The tool not starting at all is a failed write too.
    ASSERT_TRUE(w.hidutil.apply({kCapsToF18}));
    // Here the process itself does not start, whereas above the tool ran and its write failed. The
    // apply just before has remembered a mapping again, and it must still be there afterwards.
    w.runner->failNextStart("/usr/bin/hidutil");
    EXPECT_FALSE(w.hidutil.restore());
    EXPECT_TRUE(w.hidutil.remembered());
}
