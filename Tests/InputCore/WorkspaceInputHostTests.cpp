#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/WorkspaceInputHost.h"

#include "Platform/Events/InputDevices.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

using namespace inputcore;
namespace ev = platform::events;
namespace pm = platform::permissions;

TEST(WorkspaceInputHost, GrantsAndTheFrontmostApplicationComeFromTheSimulatedMac) {
    runtime::TestRuntime rt;
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    auto grants = pm::SimulatedPermissions::make();
    std::vector<std::string> opened;
    auto host = std::make_shared<WorkspaceInputHost>(
        workspace, grants,
        WorkspaceInputHost::Openers{[](const std::string& id) { return std::optional<std::string>("/Applications/" + id); },
                                    [&](const std::string& p) { opened.push_back(p); }, nullptr});
    auto system = ev::SimulatedEventSystem::make();
    ev::SimulatedInputDevices devices(system);
    auto engine = std::make_shared<RemapEngine>(std::vector<Rule>{
        Rule("Terminal only", Trigger::key(0), Mods(), Output::chord({11, Mods()}), std::nullopt,
             Scope{Scope::Mode::only, {"com.apple.Terminal"}}),
        Rule("Open", Trigger::key(1), Mods(), Output::openApp("com.apple.Safari"))});
    auto poster = std::make_shared<EventPoster>(system, host);
    auto runner = EventTapRunner::make(engine, poster, host, system);

    EXPECT_EQ(runner->start(), EventTapRunner::StartResult::needsAccessibility);
    grants->set(pm::Grant::accessibility, pm::GrantState::granted);
    EXPECT_EQ(runner->start(), EventTapRunner::StartResult::needsInputMonitoring);
    grants->set(pm::Grant::inputMonitoring, pm::GrantState::granted);
    workspace->activate("com.apple.Terminal", "Terminal");
    ASSERT_EQ(runner->start(), EventTapRunner::StartResult::running);

    auto typedKey = [&] {
        devices.keyDown(0);
        devices.keyUp(0);
        auto got = system->takeDelivered();
        return got.empty() ? -1 : got[0].integerField(ev::EventField::keyboardKeycode);
    };
    EXPECT_EQ(typedKey(), 11);
    workspace->activate("com.apple.Safari", "Safari"); // the workspace tells the runner
    EXPECT_EQ(typedKey(), 0);

    devices.keyDown(1);
    rt.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"/Applications/com.apple.Safari"});
    runner->stop();
}
