/*
 * Runs the remapping path on simulated Macs: a keyboard feeds an event system, EventTapRunner
 * takes the events through the RemapEngine, and EventPoster carries out the result, with
 * WorkspaceInputHost answering for grants, the frontmost application and opening applications. One
 * test follows a single Mac from missing grants to a rule bound to one application. The other sets
 * up two Macs and checks that each service has to be handed in and that events of one never reach
 * the other. Both create the TestRuntime before anything else and use runUntilIdle to let queued
 * work finish before they look at results.
 */
#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/WorkspaceInputHost.h"

#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace inputcore;
namespace ev = platform::events;
namespace pm = platform::permissions;

TEST(WorkspaceInputHost, GrantsAndTheFrontmostApplicationComeFromTheSimulatedMac) {
    runtime::TestRuntime rt;
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    auto grants = pm::SimulatedPermissions::make();
    std::vector<std::string> opened;
    // The first function turns an application's identifier into a path and the second receives
    // that path, which is why the test later finds "/Applications/com.apple.Safari" and not the
    // bare identifier. The second writes to opened by reference, so opened is declared before the
    // host and outlives it.
    auto host = std::make_shared<WorkspaceInputHost>(
        workspace, grants,
        WorkspaceInputHost::Openers{
            [](const std::string& id) { return std::optional<std::string>("/Applications/" + id); },
            [&](const std::string& p) { opened.push_back(p); }, nullptr});
    auto system = ev::SimulatedEventSystem::make();
    ev::SimulatedInputDevices devices(system);
    auto engine = std::make_shared<RemapEngine>(
        std::vector<Rule>{Rule("Terminal only", Trigger::key(0), Mods(), Output::chord({11, Mods()}), std::nullopt,
                               Scope{Scope::Mode::only, {"com.apple.Terminal"}}),
                          Rule("Open", Trigger::key(1), Mods(), Output::openApp("com.apple.Safari"))});
    auto poster = std::make_shared<EventPoster>(system, host, platform::processes::SimulatedProcessRunner::make());
    auto runner = EventTapRunner::make(engine, poster, host, system);

    // A refused start can simply be tried again. With both grants missing accessibility is named
    // first, and input monitoring only once accessibility is there, so the order of these steps
    // matters.
    EXPECT_EQ(runner->start(), EventTapRunner::StartResult::needsAccessibility);
    grants->set(pm::Grant::accessibility, pm::GrantState::granted);
    EXPECT_EQ(runner->start(), EventTapRunner::StartResult::needsInputMonitoring);
    grants->set(pm::Grant::inputMonitoring, pm::GrantState::granted);
    // Terminal comes to the front before the runner has started, so the rule limited to it must
    // already hold for the first key typed.
    workspace->activate("com.apple.Terminal", "Terminal");
    ASSERT_EQ(runner->start(), EventTapRunner::StartResult::running);

    // Gives the key code of the first event delivered for a press and release of key 0. Taking the
    // events also empties the list, otherwise the second call would find the 11 of the first one
    // again. -1 means that nothing was delivered, so a swallowed key fails the comparison instead
    // of indexing an empty list.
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
    // Lets the work started by the key press finish; opened is read only after that.
    rt.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"/Applications/com.apple.Safari"});
    runner->stop();
}

namespace {
// One simulated Mac's input side: its event path and keyboard, workspace and grants, and the
// host over them.
struct InputMac {
    // Members are initialised in the order they are declared: the event system has to come before
    // the keyboard built on it, and workspace and grants before the host that receives them.
    std::shared_ptr<ev::SimulatedEventSystem> events = ev::SimulatedEventSystem::make();
    ev::SimulatedInputDevices keyboard{events};
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace =
        platform::workspace::SimulatedWorkspace::make();
    std::shared_ptr<pm::SimulatedPermissions> grants = pm::SimulatedPermissions::make();
    std::shared_ptr<WorkspaceInputHost> host = std::make_shared<WorkspaceInputHost>(workspace, grants);
    std::shared_ptr<platform::processes::SimulatedProcessRunner> processes =
        platform::processes::SimulatedProcessRunner::make();
    // Both grants are given up front, so a runner on this Mac reaches running with its first
    // start.
    InputMac() {
        grants->set(pm::Grant::accessibility, pm::GrantState::granted);
        grants->set(pm::Grant::inputMonitoring, pm::GrantState::granted);
    }
};
} // namespace

// Two Macs in one process, the first installed as the process's: the engine is built on the
// second, and a service left out is refused, by name, rather than taken from the first.
TEST(InputEngineServices, AnEngineOnASecondMacReachesNothingOfTheFirst) {
    runtime::TestRuntime rt;
    InputMac first;
    InputMac second;
    // Each install call returns what was installed before. The test keeps both values and puts
    // them back at the end, so that the first Mac does not stay behind for later tests in the
    // process.
    auto installedEvents = ev::installEventSystem(first.events);
    auto installedGrants = pm::installPermissions(first.grants);
    auto engine = std::make_shared<RemapEngine>(
        std::vector<Rule>{Rule("A to B", Trigger::key(0), Mods(), Output::chord({11, Mods()}))});
    auto poster = std::make_shared<EventPoster>(second.events, second.host, second.processes);

    // Each row leaves out exactly one service and takes the rest from the second Mac, so the
    // refusal can only be about that one. The builders are stored as functions because the matcher
    // has to make the call itself to catch the exception.
    const struct {
        const char* refusal;
        std::function<void()> build;
    } leftOut[] = {
        {"EventTapRunner: no event system was handed",
         [&] { EventTapRunner::make(engine, poster, second.host, nullptr); }},
        {"EventPoster: no event system was handed", [&] { EventPoster(nullptr, second.host, second.processes); }},
        {"EventPoster: no process runner was handed", [&] { EventPoster(second.events, second.host, nullptr); }},
        {"WorkspaceInputHost: no workspace was handed", [&] { WorkspaceInputHost(nullptr, second.grants); }},
        {"WorkspaceInputHost: no privacy database was handed", [&] { WorkspaceInputHost(second.workspace, nullptr); }},
    };
    for (const auto& row : leftOut)
        EXPECT_THAT(row.build, testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(row.refusal)));

    auto runner = EventTapRunner::make(engine, poster, second.host, second.events);
    ASSERT_EQ(runner->start(), EventTapRunner::StartResult::running);
    second.keyboard.keyDown(0);
    second.keyboard.keyUp(0);
    // Key 3 has no rule and differs from the key pressed on the second Mac, so an event that
    // crossed over would show up by its number.
    first.keyboard.keyDown(3);
    first.keyboard.keyUp(3);
    rt.runUntilIdle();
    runner->stop();
    ev::installEventSystem(installedEvents);
    pm::installPermissions(installedGrants);

    // The second Mac's key was remapped there; the first Mac's key passed untouched and the
    // runner never saw it.
    std::vector<std::int64_t> secondKeys, firstKeys;
    for (const auto& e : second.events->takeDelivered())
        secondKeys.push_back(e.integerField(ev::EventField::keyboardKeycode));
    for (const auto& e : first.events->takeDelivered())
        firstKeys.push_back(e.integerField(ev::EventField::keyboardKeycode));
    // A press and a release make two events: key 0 leaves the second Mac as 11 twice, and key 3
    // leaves the first as 3 twice. A runner that also listened to the first Mac would have counted
    // 4 events, not 2.
    EXPECT_EQ(secondKeys, (std::vector<std::int64_t>{11, 11}));
    EXPECT_EQ(firstKeys, (std::vector<std::int64_t>{3, 3}));
    EXPECT_EQ(runner->eventsSeen(), 2);
}
