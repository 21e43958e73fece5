#pragma once
// The simulated desk's window: a standard window titled so that nobody takes it for part of the
// app, over the simulated services this process runs on.

#include <memory>
#include <string>

#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Shell/WindowSystem.h"

namespace desk {

// "Simulated desk — not part of Norvane".
std::string windowTitle();
// The demo world's services and the process-wide simulated ones.
DeskModel::Services processServices();
shell::WindowRequest windowRequest(std::shared_ptr<DeskModel> model);

}  // namespace desk
