#pragma once
// The application's run: Qt, the runtime on Qt's event loop, the menu-bar item, the shared
// objects' start-up, the event loop, and the quit path. With KVT_SNAPSHOT it draws the main
// window (or the drawer, with QUENDAL_VIEW=drawer) to a PNG file and quits.

#include <vector>

#include "ViewKitQt/StatusItem.h"

namespace shell {

// The menu-bar item's menu, in order (an empty title is a separator).
std::vector<viewkitqt::StatusItem::MenuItem> trayMenu();

// Returns the process's exit status.
int runApplication(int argc, char** argv);

}  // namespace shell
