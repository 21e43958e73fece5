/*
 * Turns virtual key codes into the text shown for them. The literal entries and the platform's
 * function keys are merged into one table on first use, and name() looks codes up there, building
 * a text from the number when there is no entry.
 */
#include "InputCore/KeyLabel.h"

#include "Platform/Keyboard/FunctionKeys.h"

namespace inputcore::KeyLabel {

namespace {

// Takes the table by value and returns it extended. emplace does not overwrite, so a code already
// listed in the literal table keeps its label even if the function keys name it too.
std::map<std::int64_t, std::string> withFunctionKeys(std::map<std::int64_t, std::string> table) {
    for (const auto& key : platform::keyboard::functionKeys) table.emplace(key.code, key.name);
    return table;
}

} // namespace

// The table is a function-local static: built once, on the first call, and never changed
// afterwards, so the returned reference stays valid and can be shared. Codes do not follow the
// order of the characters (22 is "6", 23 is "5"), so a label cannot be worked out from its
// neighbours. A code entered twice would raise no error: the map keeps the first entry and drops
// the second.
const std::map<std::int64_t, std::string>& names() {
    // The function keys join the rest below.
    static const std::map<std::int64_t, std::string> table = withFunctionKeys({
        // Character keys, as the US ANSI layout types them.
        {0, "A"},
        {1, "S"},
        {2, "D"},
        {3, "F"},
        {4, "H"},
        {5, "G"},
        {6, "Z"},
        {7, "X"},
        {8, "C"},
        {9, "V"},
        {11, "B"},
        {12, "Q"},
        {13, "W"},
        {14, "E"},
        {15, "R"},
        {16, "Y"},
        {17, "T"},
        {18, "1"},
        {19, "2"},
        {20, "3"},
        {21, "4"},
        {22, "6"},
        {23, "5"},
        {24, "="},
        {25, "9"},
        {26, "7"},
        {27, "-"},
        {28, "8"},
        {29, "0"},
        {30, "]"},
        {31, "O"},
        {32, "U"},
        {33, "["},
        {34, "I"},
        {35, "P"},
        {37, "L"},
        {38, "J"},
        {39, "'"},
        {40, "K"},
        {41, ";"},
        {42, "\\"},
        {43, ","},
        {44, "/"},
        {45, "N"},
        {46, "M"},
        {47, "."},
        {50, "`"},
        // The extra key of ISO keyboards.
        {10, "§ (ISO)"},
        // Editing and navigation.
        {36, "↩"},
        {48, "⇥"},
        {49, "Space"},
        {51, "⌫"},
        {53, "⎋"},
        {114, "Help"},
        {115, "Home"},
        {116, "⇞"},
        {117, "⌦"},
        {119, "End"},
        {121, "⇟"},
        {123, "←"},
        {124, "→"},
        {125, "↓"},
        {126, "↑"},
        // Modifier keys.
        {54, "Right ⌘"},
        {55, "Left ⌘"},
        {56, "Left ⇧"},
        {57, "Caps Lock"},
        {58, "Left ⌥"},
        {59, "Left ⌃"},
        {60, "Right ⇧"},
        {61, "Right ⌥"},
        {62, "Right ⌃"},
        {63, "fn"},
        // Keypad.
        {65, "Keypad ."},
        {67, "Keypad *"},
        {69, "Keypad +"},
        {71, "Keypad Clear"},
        {75, "Keypad /"},
        {76, "Keypad ↩"},
        {78, "Keypad -"},
        {81, "Keypad ="},
        {82, "Keypad 0"},
        {83, "Keypad 1"},
        {84, "Keypad 2"},
        {85, "Keypad 3"},
        {86, "Keypad 4"},
        {87, "Keypad 5"},
        {88, "Keypad 6"},
        {89, "Keypad 7"},
        {91, "Keypad 8"},
        {92, "Keypad 9"},
        {95, "Keypad ,"},
    });
    return table;
}

// Uses find because the shared table is const and a lookup must not add to it. Code 36 gives "↩",
// while a code without an entry, such as -1, gives "Key -1", so the result is never empty for an
// unknown key.
std::string name(std::int64_t keyCode) {
    const auto& t = names();
    if (auto it = t.find(keyCode); it != t.end()) return it->second;
    return "Key " + std::to_string(keyCode);
}

} // namespace inputcore::KeyLabel
