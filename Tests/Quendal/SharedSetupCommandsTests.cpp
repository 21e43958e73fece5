// The commands a shared key rule may run, against the shell's own command list on the demo
// desk: each of the 50 is an entry of the input controller's list, and running it does
// something there (keys posted, a menu item pressed, the Dock asked, the picker opened, the
// front window moved), so a rule taken from a shared setup never names a command that this
// app would ignore.

#include "ShellFixture.h"

#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Input/InputController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;
namespace ax = platform::accessibility;

namespace {

using SharedSetupCommands = ShellFixture;

bool pickerShown(shelltest::HeadlessWindows& windows) {
    return std::any_of(windows.made.begin(), windows.made.end(), [](shelltest::HeadlessWindow* w) {
        return w->request().title == "Clipboard" && w->isVisible();
    });
}

} // namespace

TEST_F(SharedSetupCommands, EveryCommandASharedRuleMayRunIsOneTheInputControllerRunsOnTheDemoDesk) {
    configure();
    Shared::launch();
    auto& world = Shared::demoMac();
    for (auto g : {platform::permissions::Grant::accessibility, platform::permissions::Grant::inputMonitoring})
        world.permissions->set(g, platform::permissions::GrantState::granted);
    for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::clipboard, quendalkit::Feature::windows})
        Shared::features().setEnabled(f, true);
    rt.advance(runtime::seconds(3));
    auto& controller = Shared::input();
    ASSERT_EQ(controller.status.get(), input::InputController::Status::running);

    auto events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
    auto dock = std::dynamic_pointer_cast<platform::dock::SimulatedDock>(world.dock);
    auto server = world.windowServer;
    auto workspace = world.workspace;
    ASSERT_TRUE(events && dock && server);
    const auto front = workspace->frontmostApplication();
    ASSERT_TRUE(front);
    auto frontFrame = [&]() -> std::optional<ax::Rect> {
        auto window = server->focusedWindow(front->pid);
        return window ? server->frame(front->pid, *window) : std::nullopt;
    };
    // A window of its own for each window command: off centre and smaller than the screen,
    // so every layout moves or sizes it.
    // The simulated Mac outlives the test, so each is closed before the next opens and the
    // front app is left with the windows it had.
    const ax::Rect opening{137, 151, 800, 600};
    std::uint64_t opened = 0;
    auto closeOpened = [&] {
        if (opened) server->closeWindow(front->pid, opened);
        opened = 0;
    };
    auto freshWindow = [&] {
        closeOpened();
        ax::WindowSpec spec;
        spec.title = "Shared setup test";
        spec.frame = opening;
        spec.minSize = {200, 150};
        opened = server->openWindow(front->pid, spec);
        ASSERT_NE(opened, 0u);
        rt.advance(runtime::seconds(0.1));
    };
    auto keysDown = [&] {
        std::size_t n = 0;
        for (const auto& e : events->takeDelivered()) n += e.type == platform::events::SystemEventType::keyDown;
        return n;
    };

    const auto& commands = quendalkit::SharedSetupTable::commands();
    ASSERT_EQ(commands.size(), 50u);
    for (const auto& id : commands) {
        const auto entries = std::count_if(controller.commands.begin(), controller.commands.end(),
                                           [&](const auto& c) { return c.id == id; });
        EXPECT_EQ(entries, 1) << id << " is one entry of the controller's list";
        if (entries == 0) continue;

        if (id.starts_with("window.")) {
            freshWindow();
            if (id == "window.restore") {
                // Restore puts back what the layout before it changed.
                controller.runCommand("window.leftHalf");
                rt.advance(runtime::seconds(0.2));
                ASSERT_NE(frontFrame(), opening);
                controller.runCommand(id);
                rt.advance(runtime::seconds(0.2));
                EXPECT_EQ(frontFrame(), opening) << id;
                continue;
            }
            controller.runCommand(id);
            rt.advance(runtime::seconds(0.2));
            EXPECT_NE(frontFrame(), opening) << id << " moves or sizes the front window";
            continue;
        }
        if (id == "clipboard.open") {
            ASSERT_FALSE(pickerShown(windows));
            controller.runCommand(id);
            rt.advance(runtime::seconds(0.2));
            EXPECT_TRUE(pickerShown(windows)) << id;
            controller.runCommand(id); // and closes it again
            rt.advance(runtime::seconds(0.2));
            EXPECT_FALSE(pickerShown(windows)) << id;
            continue;
        }
        keysDown();
        server->clearPresses();
        const auto dockBefore = dock->received().size();
        controller.runCommand(id);
        rt.advance(runtime::seconds(0.2));
        const bool acted = keysDown() > 0 || !server->presses().empty() || dock->received().size() > dockBefore;
        EXPECT_TRUE(acted) << id << " posts keys, presses a menu item or asks the Dock";
    }
    closeOpened();
    Shared::quit();
}
