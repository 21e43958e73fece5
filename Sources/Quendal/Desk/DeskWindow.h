#pragma once
// The simulated desk's window: a standard window titled so that nobody takes it for part of the
// app, over the simulated Mac's services the shell hands its model.

#include <memory>
#include <string>

#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Seams/WindowSystem.h"

namespace desk {

// "Simulated desk — not part of Norvane".
std::string windowTitle();
seams::WindowRequest windowRequest(std::shared_ptr<DeskModel> model);

} // namespace desk
