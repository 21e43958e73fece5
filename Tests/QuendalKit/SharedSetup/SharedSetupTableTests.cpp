// The limits table: spans, the built lists and the display ranges.

#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace quendalkit;
namespace table = SharedSetupTable;

// One list of named yes-or-no rows checks the limits table: span ends, the lookup of display
// ranges by name, and the size, order and content of the built lists. The conditions are worked
// out while the array is built and a single loop compares them, so a failure names its row but
// does not show the value found.
TEST(SharedSetupTable, Values) {
    using Span = table::Span;
    struct Case {
        std::string_view name;
        bool actual, expected;
    };
    // Both ends of a span belong to it, so 22000 is in and 22000.001 out; an ordered comparison
    // with NaN is false. displayRange gives an empty optional for a name it does not know. Command
    // rows count from 1, so command 30 is index 29, the first after common.pageDown. The set drops
    // repeats, so 24 means no name occurs twice. The capsLock sum is 0x700000039, the same form as
    // f19's code.
    const Case cases[] = {
        {"bandHz holds 10", table::bandHz.contains(10), true},
        {"bandHz holds 22000", table::bandHz.contains(22000), true},
        {"bandHz refuses 9.999", table::bandHz.contains(9.999), false},
        {"bandHz refuses 22000.001", table::bandHz.contains(22000.001), false},
        {"a NaN is never inside", table::bandHz.contains(std::nan("")), false},
        {"a pulse interval of 0 s", table::keepAwakePulseSeconds.contains(0), true},
        {"colour 0", table::displayColor.contains(0), false},
        {"displayRange(color)", table::displayRange("color") == Span(1, 4), true},
        {"displayRange(brightness)", table::displayRange("brightness") == Span(0, 100), true},
        {"displayRange(sharpness)", table::displayRange("sharpness") == table::displaySharpness, true},
        {"displayRange(contrast)", table::displayRange("contrast") == table::displayContrast, true},
        {"displayRange is case-exact", table::displayRange("Brightness").has_value(), false},
        {"displayRange(input)", table::displayRange("input").has_value(), false},
        {"commands: 50", table::commands().size() == 50, true},
        {"commands 1", table::commands()[0] == "clipboard.open", true},
        {"commands 29", table::commands()[28] == "common.pageDown", true},
        {"commands 30", table::commands()[29] == "window.leftHalf", true},
        {"commands 50", table::commands()[49] == "window.restore", true},
        {"ruleNames: 24", table::ruleNames.size() == 24, true},
        {"ruleNames distinct",
         std::set<std::string_view>(table::ruleNames.begin(), table::ruleNames.end()).size() == 24, true},
        {"capsLock", table::hidCodes().at("capsLock") == 7ull * (1ull << 32) + 0x39, true},
        {"f19", table::hidCodes().at("f19") == 0x70000006Eull, true},
        {"no escape key", table::hidCodes().contains("escape"), false},
        {"maxBytes is 64 KiB", table::maxBytes == 65536, true},
        {"parts in order", table::parts[3] == "keys" && table::parts[5] == "display", true},
        {"11 ignored apps", table::clipboardDefaultIgnored.size() == 11, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}
