#include "Platform/Accessibility/DemoDesk.h"

#include "Platform/Workspace/Workspace.h"

#include <mutex>

namespace platform::accessibility::demo {

std::vector<ScreenSpec> deskScreens() {
    return {
        {builtInDisplayID, "Built-in Retina Display", {0, 0, 1512, 982}, {0, 33, 1512, 889}},
        {externalDisplayID, "Strandvik 27Q", {1512, 0, 2560, 1440}, {1512, 25, 2560, 1415}},
    };
}

std::vector<ScreenSpec> laptopScreens() { return {deskScreens().front()}; }

namespace {
WindowSpec window(std::string title, Rect frame, Size minSize) {
    WindowSpec w;
    w.title = std::move(title);
    w.frame = frame;
    w.minSize = minSize;
    return w;
}
} // namespace

std::vector<DemoApp> deskApps() {
    return {
        {std::string(editorBundle), "Quillpad", false,
         {window("Desk notes.txt", {180, 140, 820, 560}, {320, 200})}},
        {std::string(mailBundle), "Postwick", true,
         {window("Inbox", {260, 120, 960, 680}, {860, 520})}},
        {std::string(browserBundle), "Ferrow", false,
         {window("Ferrow — Start page", {1800, 160, 1400, 980}, {500, 300}),
          window("Ferrow — Downloads", {2600, 400, 700, 500}, {400, 300})}},
    };
}

void populate(SimulatedWindowServer& server, workspace::SimulatedWorkspace& workspace,
              const std::vector<ScreenSpec>& screens) {
    server.setScreens(screens);
    std::optional<pid_t> first;
    for (const auto& app : deskApps()) {
        const auto running = workspace.launch(app.bundleIdentifier, app.name);
        server.addApplication(running.pid, app.enhancedUserInterface);
        // Opened back to front, so the first listed ends in front.
        for (auto it = app.windows.rbegin(); it != app.windows.rend(); ++it) server.openWindow(running.pid, *it);
        if (!first) first = running.pid;
    }
    if (first) workspace.activate(*first);
}

std::shared_ptr<SimulatedWindowServer> installShared() {
    static std::once_flag once;
    auto server = sharedWindowServer();
    std::call_once(once, [&] {
        auto workspace = std::dynamic_pointer_cast<workspace::SimulatedWorkspace>(workspace::sharedWorkspace());
        if (workspace) populate(*server, *workspace);
        else server->setScreens(deskScreens());
    });
    return server;
}

} // namespace platform::accessibility::demo
