/*
 * Builds the table of system actions and the full command list. Each system action pairs an id and
 * title with a function that receives the controller only when it runs, so the table holds no
 * controller and can be built once and shared. The command list wraps these functions, the common
 * actions, the clipboard callback and the window actions in one shape; the entries that need the
 * controller look it up again on every run.
 */
#include "Quendal/Input/SystemActions.h"

#include "InputCore/InputHost.h"
#include "Platform/Dock/Dock.h"
#include "Quendal/Input/CommonActions.h"
#include "Quendal/Input/InputController.h"

namespace input {

using inputcore::Mods;

namespace SystemActions {

namespace {

// Calls the Dock notification when the system has the function (looked up on every run);
// otherwise runs the fallback.
std::function<void(InputController&)> dockOr(std::string notification, std::function<void(InputController&)> fallback) {
    return [notification = std::move(notification), fallback = std::move(fallback)](InputController& c) {
        if (auto send = c.services().dock->lookupNotificationFunction()) {
            send(notification, 0);
            return;
        }
        fallback(c);
    };
}

// Building the action posts nothing; the chord goes out through the controller passed in when the
// action runs.
std::function<void(InputController&)> chord(std::int64_t code, Mods mods) {
    return [code, mods](InputController& c) { postChord(c, code, mods); };
}

} // namespace

// The table is built on the first call and lives until the program ends, so references to it stay
// valid.
const std::vector<Action>& all() {
    static const std::vector<Action> table{
        {"system.missionControl", "Mission Control", "rectangle.3.group",
         dockOr("com.apple.expose.awake",
                [](InputController& c) {
                    c.services().host->openApplication("/System/Applications/Mission Control.app");
                })},
        {"system.appExpose", "App Exposé", "macwindow.on.rectangle",
         dockOr("com.apple.expose.front.awake", chord(125, Mods::control))},
        {"system.showDesktop", "Show Desktop", "menubar.dock.rectangle",
         dockOr("com.apple.showdesktop.awake", chord(103, Mods()))},
        {"system.spaceLeft", "Space to the left", "arrow.left.to.line", chord(123, Mods::control)},
        {"system.spaceRight", "Space to the right", "arrow.right.to.line", chord(124, Mods::control)},
        {"system.spotlight", "Spotlight", "magnifyingglass", chord(49, Mods::command)},
        {"system.screenshot", "Screenshot (select area)", "camera.viewfinder",
         chord(21, Mods{Mods::command, Mods::shift})},
        {"system.screenshotTools", "Screenshot and recording tools", "record.circle",
         chord(23, Mods{Mods::command, Mods::shift})},
        {"system.lock", "Lock screen", "lock", chord(12, Mods{Mods::command, Mods::control})},
    };
    return table;
}

} // namespace SystemActions

std::vector<InputController::Command> commandList(const std::shared_ptr<InputController>& controller,
                                                  std::function<void()> openClipboard,
                                                  std::function<void(windowcore::WindowAction)> performWindowAction) {
    // The commands are installed on this same controller, so a shared pointer inside them would
    // form a cycle and keep it alive. With the weak one, a command run after the controller is
    // gone does nothing.
    std::weak_ptr<InputController> weak = controller;
    std::vector<InputController::Command> out;
    for (const auto& a : SystemActions::all())
        out.push_back({a.id, a.title, [weak, run = a.run] {
                           if (auto c = weak.lock()) run(*c);
                       }});
    out.push_back({"clipboard.open", "Open clipboard history", [open = std::move(openClipboard)] {
                       if (open) open();
                   }});
    // Unlike the system actions, whose function is copied, these commands keep the element's
    // address: the elements of CommonActions::all() must stay in place as long as the commands
    // exist.
    for (const auto& a : CommonActions::all())
        out.push_back({a.id, a.title, [weak, action = &a] {
                           if (auto c = weak.lock()) action->run(*c);
                       }});
    // The callback is copied into each command, not moved, because a move would leave it empty for
    // the next window action.
    for (const auto& w : windowcore::windowCommands())
        out.push_back({w.id, w.title, [perform = performWindowAction, action = w.action] {
                           if (perform) perform(action);
                       }});
    return out;
}

} // namespace input
