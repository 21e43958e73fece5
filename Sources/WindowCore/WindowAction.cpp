/*
 * Turns a window action into its stored name, its title, its default shortcut and its command, and
 * a stored name back into an action. The names come from the EnumStrings table in the header,
 * while titles and shortcuts come from the switches here. A new action therefore needs an entry in
 * that table, in allWindowActions and in both switches. windowCommands combines the name and the
 * title for each listed action.
 */
#include "WindowCore/WindowAction.h"
#include "Shortcuts/Shortcut.h"

namespace windowcore {

using shortcuts::Shortcut;

std::string_view rawValue(WindowAction action) { return support::rawValue(action); }

// Takes the bare raw value, such as "leftHalf"; the "window." prefix must be cut off first, as
// runCommand does. A string that is no action's name gives none.
std::optional<WindowAction> windowAction(std::string_view raw) { return support::fromRawValue<WindowAction>(raw); }

std::string_view title(WindowAction action) {
    switch (action) {
    case WindowAction::leftHalf: return "Left half";
    case WindowAction::rightHalf: return "Right half";
    case WindowAction::topHalf: return "Top half";
    case WindowAction::bottomHalf: return "Bottom half";
    case WindowAction::topLeft: return "Top left";
    case WindowAction::topRight: return "Top right";
    case WindowAction::bottomLeft: return "Bottom left";
    case WindowAction::bottomRight: return "Bottom right";
    case WindowAction::firstThird: return "First third";
    case WindowAction::centerThird: return "Center third";
    case WindowAction::lastThird: return "Last third";
    case WindowAction::firstTwoThirds: return "First two thirds";
    case WindowAction::lastTwoThirds: return "Last two thirds";
    case WindowAction::maximize: return "Maximize";
    case WindowAction::maximizeHeight: return "Maximize height";
    case WindowAction::center: return "Center";
    case WindowAction::larger: return "Larger";
    case WindowAction::smaller: return "Smaller";
    case WindowAction::nextDisplay: return "Next display";
    case WindowAction::previousDisplay: return "Previous display";
    case WindowAction::restore: return "Restore";
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return {};
}

Shortcut defaultShortcut(WindowAction action) {
    // Virtual key codes of the keys used.
    enum : std::uint32_t {
        keyD = 2,
        keyF = 3,
        keyG = 5,
        keyC = 8,
        keyE = 14,
        keyT = 17,
        keyEqual = 24,
        keyMinus = 27,
        keyU = 32,
        keyI = 34,
        keyJ = 38,
        keyK = 40,
        keyReturn = 36,
        keyDelete = 51,
        left = 123,
        right = 124,
        down = 125,
        up = 126,
    };
    // Every default holds Control and Option; three actions add a third modifier because their
    // arrow is already taken by a half.
    const std::uint32_t co = Shortcut::ctrl | Shortcut::opt;
    switch (action) {
    case WindowAction::leftHalf: return {left, co};
    case WindowAction::rightHalf: return {right, co};
    case WindowAction::topHalf: return {up, co};
    case WindowAction::bottomHalf: return {down, co};
    case WindowAction::topLeft: return {keyU, co};
    case WindowAction::topRight: return {keyI, co};
    case WindowAction::bottomLeft: return {keyJ, co};
    case WindowAction::bottomRight: return {keyK, co};
    case WindowAction::firstThird: return {keyD, co};
    case WindowAction::centerThird: return {keyF, co};
    case WindowAction::lastThird: return {keyG, co};
    case WindowAction::firstTwoThirds: return {keyE, co};
    case WindowAction::lastTwoThirds: return {keyT, co};
    case WindowAction::maximize: return {keyReturn, co};
    // The up arrow alone with Control-Option is the top half, so Shift tells the two apart.
    case WindowAction::maximizeHeight: return {up, co | Shortcut::shift};
    case WindowAction::center: return {keyC, co};
    case WindowAction::larger: return {keyEqual, co};
    case WindowAction::smaller: return {keyMinus, co};
    // Command separates the display moves from the right and left halves on the same arrows.
    case WindowAction::nextDisplay: return {right, co | Shortcut::cmd};
    case WindowAction::previousDisplay: return {left, co | Shortcut::cmd};
    case WindowAction::restore: return {keyDelete, co};
    }
    return {};
}

std::vector<WindowCommand> windowCommands() {
    std::vector<WindowCommand> out;
    out.reserve(allWindowActions.size());
    // Follows allWindowActions, so an action left out of that array gets no command even if it has
    // a title. For leftHalf the entry is "window.leftHalf" with the title "Window: Left half".
    for (auto action : allWindowActions)
        out.push_back({std::string(commandPrefix) + std::string(rawValue(action)),
                       "Window: " + std::string(title(action)), action});
    return out;
}

} // namespace windowcore
