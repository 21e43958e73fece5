#pragma once
// The window actions: what a shortcut, a drawer button or a key rule's "window.<raw value>"
// command does to the front window. The raw values are stored in windows.json and shared
// setups, so they never change; allCases is their fixed order.

#include "Shortcuts/Shortcut.h"
#include "Support/Coding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace windowcore {

enum class WindowAction {
    leftHalf,
    rightHalf,
    topHalf,
    bottomHalf,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    firstThird,
    centerThird,
    lastThird,
    firstTwoThirds,
    lastTwoThirds,
    maximize,
    maximizeHeight,
    center,
    larger,
    smaller,
    nextDisplay,
    previousDisplay,
    restore,
};

inline constexpr std::array<WindowAction, 21> allWindowActions{
    WindowAction::leftHalf,      WindowAction::rightHalf,   WindowAction::topHalf,        WindowAction::bottomHalf,
    WindowAction::topLeft,       WindowAction::topRight,    WindowAction::bottomLeft,     WindowAction::bottomRight,
    WindowAction::firstThird,    WindowAction::centerThird, WindowAction::lastThird,      WindowAction::firstTwoThirds,
    WindowAction::lastTwoThirds, WindowAction::maximize,    WindowAction::maximizeHeight, WindowAction::center,
    WindowAction::larger,        WindowAction::smaller,     WindowAction::nextDisplay,    WindowAction::previousDisplay,
    WindowAction::restore,
};

std::string_view rawValue(WindowAction action);
std::optional<WindowAction> windowAction(std::string_view raw);
// "Left half", "Top left", "First two thirds", ... as menus and the command list show them.
std::string_view title(WindowAction action);
// The shortcut an action has unless the user set another or switched it off: Control-Option
// with an arrow, a letter or another key.
shortcuts::Shortcut defaultShortcut(WindowAction action);

// The prefix of the command ids of window actions ("window.leftHalf").
inline constexpr std::string_view commandPrefix = "window.";

// One command per action, in action order, as the command list offers them: id "window."
// and the raw value, title "Window: " and the action's title.
struct WindowCommand {
    std::string id;
    std::string title;
    WindowAction action;
    bool operator==(const WindowCommand&) const = default;
};
std::vector<WindowCommand> windowCommands();

} // namespace windowcore

template <> struct support::EnumStrings<windowcore::WindowAction> {
    using A = windowcore::WindowAction;
    static constexpr std::array<std::pair<A, std::string_view>, 21> values{{
        {A::leftHalf, "leftHalf"},
        {A::rightHalf, "rightHalf"},
        {A::topHalf, "topHalf"},
        {A::bottomHalf, "bottomHalf"},
        {A::topLeft, "topLeft"},
        {A::topRight, "topRight"},
        {A::bottomLeft, "bottomLeft"},
        {A::bottomRight, "bottomRight"},
        {A::firstThird, "firstThird"},
        {A::centerThird, "centerThird"},
        {A::lastThird, "lastThird"},
        {A::firstTwoThirds, "firstTwoThirds"},
        {A::lastTwoThirds, "lastTwoThirds"},
        {A::maximize, "maximize"},
        {A::maximizeHeight, "maximizeHeight"},
        {A::center, "center"},
        {A::larger, "larger"},
        {A::smaller, "smaller"},
        {A::nextDisplay, "nextDisplay"},
        {A::previousDisplay, "previousDisplay"},
        {A::restore, "restore"},
    }};
};
