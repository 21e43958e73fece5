#pragma once
// A shell on headless windows over a fresh data folder, in virtual time.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "HeadlessWindows.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Runtime/TestRuntime.h"
#include "ShellSetup.h"

namespace shelltest {

using seams::ShellEnvironment;
using shell::Shared;

inline ShellEnvironment envFrom(std::map<std::string, std::string> vars) {
    return ShellEnvironment::read([vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

// A shell on headless windows, over a fresh data folder and in-memory defaults.
struct ShellFixture : ::testing::Test {
    runtime::TestRuntime rt;
    HeadlessWindows windows{rt};
    std::shared_ptr<platform::defaults::MemoryDefaults> defaults =
        std::make_shared<platform::defaults::MemoryDefaults>();
    std::filesystem::path dir;
    int quitRequests = 0;
    // The app as a returning user has it: the setup finished. A first-run test clears this
    // before its first configure, and the folder stays empty.
    bool completedSetup = true;
    // The Mac's system and the app's bundle the next configure runs on; a test changes them
    // before it (another locale, a newer build).
    platform::system::SystemDescription macSystem = platform::system::SimulatedSystem::demoDescription();
    platform::system::MainBundle appBundle = platform::system::MainBundle::built();
    // The run the last configure made, owned here as main owns the app's; the Shared face
    // forwards to it while it is the newest run.
    std::shared_ptr<shell::Run> shellRun;

    ShellFixture() { dir = freshDataDir("quendal-shell"); }
    ~ShellFixture() override {
        Shared::reset();
        if (shellRun) shellRun->end();
        // Device exchanges still waiting (a Logitech reply, a display read) run out.
        rt.advance(runtime::seconds(5));
        std::filesystem::remove_all(dir);
    }
    void configure(std::map<std::string, std::string> vars = {}, bool withWindows = true) {
        if (completedSetup) shelltest::storeCompletedSetup(dir);
        Shared::Setup s;
        s.defaults = defaults;
        s.system = std::make_shared<platform::system::SimulatedSystem>(macSystem);
        s.bundle = appBundle;
        s.dataDirectory = dir;
        s.windows = withWindows ? &windows : nullptr;
        s.environment = envFrom(std::move(vars));
        s.requestQuit = [this] { ++quitRequests; };
        s.processSlots = shell::installProcessSlots;
        // The run before ends first, as a new run's making never follows its end.
        Shared::reset();
        shellRun.reset();
        shellRun = std::make_shared<shell::Run>(std::move(s));
    }
    // Configures and launches a run, then lets its start-up work run for `settleSeconds`.
    void launchRun(double settleSeconds = 5) {
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(settleSeconds));
    }
    // Quits the run and launches the next one on the same data folder.
    void relaunchRun(double settleSeconds = 5) {
        Shared::quit();
        launchRun(settleSeconds);
    }
    HeadlessWindow& mainWindow() {
        auto* w = dynamic_cast<HeadlessWindow*>(Shared::window());
        EXPECT_NE(w, nullptr);
        return *w;
    }
};

} // namespace shelltest
