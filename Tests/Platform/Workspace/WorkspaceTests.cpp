/*
 * Exercises the simulated workspace: which app is in front, which signals fire, and how processes
 * relate to one another. A launch, an activation or a quit changes the list of running apps, and
 * the handlers connected to the workspace record what they are told. Each test makes its own
 * workspace, so pids, the front app and connected handlers never carry over.
 */
#include "Platform/Workspace/Workspace.h"

#include <gtest/gtest.h>

using namespace platform::workspace;

TEST(Workspace, LaunchActivateAndQuit) {
    auto ws = SimulatedWorkspace::make();
    std::vector<std::string> events;
    // Both handlers dereference bundleIdentifier unchecked, so this test may only use apps that
    // have one.
    auto a =
        ws->didActivate.connect([&](const RunningApp& app) { events.push_back("activate " + *app.bundleIdentifier); });
    auto t =
        ws->didTerminate.connect([&](const RunningApp& app) { events.push_back("quit " + *app.bundleIdentifier); });

    EXPECT_EQ(ws->frontmostApplication(), std::nullopt);
    RunningApp notes = ws->launch("com.apple.Notes", "Notes");
    EXPECT_EQ(ws->frontmostApplication(), std::nullopt); // launching does not bring it forward
    RunningApp keep = ws->activate("org.keepassxc.keepassxc", "KeePassXC");
    EXPECT_EQ(ws->frontmostApplication(), keep);
    EXPECT_TRUE(ws->activate(notes.pid));
    EXPECT_EQ(ws->frontmostApplication()->localizedName, "Notes");
    // Switching to a running app does not launch another copy.
    EXPECT_EQ(ws->activate("org.keepassxc.keepassxc", "KeePassXC").pid, keep.pid);
    EXPECT_EQ(ws->runningApplications().size(), 2u);

    // Quitting the front app leaves no app in front; Notes, still running, is not moved up in its
    // place.
    EXPECT_TRUE(ws->terminate(keep.pid));
    EXPECT_EQ(ws->frontmostApplication(), std::nullopt);
    EXPECT_FALSE(ws->activate(keep.pid));
    EXPECT_FALSE(ws->terminate(keep.pid));
    // Launching Notes left no entry, and neither did the two failed calls on the pid that had
    // quit.
    EXPECT_EQ(events, (std::vector<std::string>{"activate org.keepassxc.keepassxc", "activate com.apple.Notes",
                                                "activate org.keepassxc.keepassxc", "quit org.keepassxc.keepassxc"}));
}

TEST(Workspace, AppsWithoutBundleOrName) {
    auto ws = SimulatedWorkspace::make();
    RunningApp tool = ws->launch(std::nullopt, std::nullopt);
    ws->activate(tool.pid);
    ASSERT_TRUE(ws->frontmostApplication());
    EXPECT_EQ(ws->frontmostApplication()->bundleIdentifier, std::nullopt);
    EXPECT_EQ(ws->frontmostApplication()->localizedName, std::nullopt);
}

TEST(Workspace, ProcessAncestry) {
    auto ws = SimulatedWorkspace::make();
    RunningApp browser;
    browser.bundleIdentifier = "com.wayfarer.browser";
    browser.bundleURL = "/Applications/Wayfarer.app";
    pid_t b = ws->launch(browser).pid;
    // The helper's parent is process 1 while the browser answers for it, so parentage and
    // responsibility are shown to be separate links.
    pid_t helper = ws->spawn(1, b);
    pid_t child = ws->spawn(helper);
    EXPECT_EQ(ws->processInfo(child)->parent, helper);
    EXPECT_EQ(ws->processInfo(helper)->parent, 1);
    EXPECT_EQ(ws->responsibleProcess(helper), b);
    EXPECT_EQ(ws->responsibleProcess(b), b);
    EXPECT_EQ(ws->runningApplications()[0].bundleURL, "/Applications/Wayfarer.app");
    ws->exitProcess(helper);
    EXPECT_FALSE(ws->processInfo(helper));
    EXPECT_FALSE(ws->responsibleProcess(helper));
    ws->setOwnPID(77);
    EXPECT_EQ(ws->ownPID(), 77);
    bool sawTerminated = false;
    // The handler reads the flag from the app it is handed, so terminated must be set before the
    // signal goes out.
    auto t = ws->didTerminate.connect([&](const RunningApp& a) { sawTerminated = a.terminated; });
    ws->terminate(b);
    EXPECT_TRUE(sawTerminated);
    EXPECT_FALSE(ws->processInfo(b));
}
