#pragma once
// System functions a rule can run as a command ("system.missionControl", ...): Dock
// notifications where the system offers them (with a fallback when it does not), and key
// chords. Also the whole command list the shell installs on the controller.

#include "Quendal/Input/InputController.h"
#include "WindowCore/WindowAction.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace input {

class InputController;

namespace SystemActions {

struct Action {
    std::string id;
    std::string title;
    std::string symbol;
    std::function<void(InputController&)> run;
};

// The nine actions in display order.
const std::vector<Action>& all();

} // namespace SystemActions

// The command list in its order: the system actions, "clipboard.open", the common actions,
// then one command per window action ("window." and its raw value, "Window: " and its title).
// Each entry holds the controller weakly.
std::vector<InputController::Command> commandList(const std::shared_ptr<InputController>& controller,
                                                  std::function<void()> openClipboard,
                                                  std::function<void(windowcore::WindowAction)> performWindowAction);

} // namespace input
