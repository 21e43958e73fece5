#pragma once
// The window feature's settings record, stored as windows.json and carried as the recipes'
// "windows" part:
//
//   {"custom": {"leftHalf": {"keyCode": 0, "modifiers": 6400}}, "cycleHalves": true,
//    "disabled": ["restore"], "drawerActions": ["center", "leftHalf"], "gap": 8,
//    "shortcutsEnabled": true, "snapByDrag": true}
//
// Reading: a missing key (or null) keeps its default; action names this version does not know
// are skipped, so a file from a newer version keeps the known ones; a wrong JSON type fails
// the whole record. "drawerActions" missing or null means the default drawer buttons and is
// not written back.

#include "Shortcuts/Shortcut.h"
#include "Support/Coding.h"
#include "WindowCore/WindowAction.h"

#include <map>
#include <optional>
#include <set>

namespace windowcore {

struct WindowSettings {
    bool shortcutsEnabled = true;
    std::map<WindowAction, shortcuts::Shortcut> custom; // shortcuts the user chose instead of the defaults
    std::set<WindowAction> disabled;                    // actions whose shortcut is switched off
    double gap = 0;                                     // points between windows and screen edges
    bool cycleHalves = true;                            // repeating a half steps through 1/2, 2/3, 1/3
    bool snapByDrag = true;
    std::optional<std::set<WindowAction>> drawerActions; // none: the default drawer buttons

    // The buttons the drawer shows when drawerActions is none.
    static const std::set<WindowAction>& defaultDrawerActions();
    const std::set<WindowAction>& drawer() const { return drawerActions ? *drawerActions : defaultDrawerActions(); }
    // The action's shortcut: the custom one, else the default; none when it is disabled.
    std::optional<shortcuts::Shortcut> shortcut(WindowAction action) const;

    bool operator==(const WindowSettings&) const = default;
};

} // namespace windowcore

template <> struct support::Codec<windowcore::WindowSettings> {
    static JSONValue encode(const windowcore::WindowSettings& s);
    static Decoded<windowcore::WindowSettings> decode(const JSONValue& j);
};
