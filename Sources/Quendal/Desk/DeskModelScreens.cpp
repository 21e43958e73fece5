// The simulated desk's screens: the window server's screens and the apps' windows on them, and
// bringing an app or one of its windows to the front.
#include "Quendal/Desk/DeskModel.h"

#include <map>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Seams/AppInfo.h"

namespace desk {

namespace ax = platform::accessibility;

void DeskModel::readWindows(DeskState& s) const {
    const auto& server = services_.windows;
    if (!server) return;
    for (const auto& screen : server->screenSpecs())
        s.screens.push_back({screen.displayID, screen.name, screen.frame, screen.visibleFrame});

    std::map<int, std::string> names;
    std::optional<std::pair<int, std::uint64_t>> focused;
    if (const auto& w = services_.workspace) {
        for (const auto& app : w->runningApplications())
            names[app.pid] =
                app.localizedName.value_or(app.bundleIdentifier.value_or("pid " + std::to_string(app.pid)));
        names[w->ownPID()] = seams::AppInfo::name;
        if (auto front = w->frontmostApplication())
            if (auto window = server->focusedWindow(front->pid)) focused = std::pair{front->pid, *window};
    }
    // The list is front to back; the desk draws back to front.
    const auto list = server->windowList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        WindowRow row;
        row.pid = it->ownerPID;
        row.number = it->number;
        row.app = names.contains(row.pid) ? names[row.pid] : "pid " + std::to_string(row.pid);
        row.title = it->name;
        row.frame = it->bounds;
        row.front = focused == std::pair{row.pid, row.number};
        s.windows.push_back(std::move(row));
    }
    const auto presses = server->presses();
    if (!presses.empty()) {
        std::string line = names.contains(presses.back().pid) ? names[presses.back().pid]
                                                              : "pid " + std::to_string(presses.back().pid);
        for (const auto& title : presses.back().titlePath) line += " › " + title;
        s.lastMenuPress = std::move(line);
    }
}

bool DeskModel::bringToFront(int pid) {
    if (!services_.workspace) return false;
    const bool done = services_.workspace->activate(pid);
    if (done && services_.windows) {
        // Its windows come before every other app's, keeping their own order.
        const auto list = services_.windows->windowList();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->ownerPID == pid) services_.windows->orderFront(pid, it->number);
    }
    refresh();
    return done;
}

bool DeskModel::bringWindowToFront(int pid, std::uint64_t window) {
    if (!services_.workspace || !services_.windows || !services_.windows->window(pid, window)) return false;
    // This app's own windows come forward in the list even while it stays an accessory app.
    bringToFront(pid);
    const bool done = services_.windows->focus(pid, window);
    refresh();
    return done;
}

} // namespace desk
