#include "Platform/Processes/ChildProcess.h"
#include "Platform/Processes/SimulatedTCCUtil.h"

#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::processes;

namespace {
// Waits in real time, at most 10 s, until a real process has ended; false when it still runs.
bool endsInTime(ChildProcess& p) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.isRunning()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace

TEST(ChildProcess, RealProcessesExitAndTerminate) {
    RealChildProcesses real;
    for (const auto& [script, status] :
         std::vector<std::pair<std::string, int>>{{"exit 0", 0}, {"echo noise; exit 1", 1}, {"exit 7", 7}}) {
        auto p = real.start("/bin/sh", {"-c", script});
        ASSERT_TRUE(p) << script;
        ASSERT_TRUE(endsInTime(*p)) << script;
        EXPECT_EQ(p->exitStatus(), status) << script;
        p->terminate(); // ended already: nothing happens
    }
    auto sleeper = real.start("/bin/sleep", {"60"});
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(sleeper->isRunning());
    EXPECT_EQ(sleeper->exitStatus(), std::nullopt);
    sleeper->terminate();
    ASSERT_TRUE(endsInTime(*sleeper));
    EXPECT_EQ(sleeper->exitStatus(), std::nullopt); // ended by a signal
    EXPECT_FALSE(real.start("/nonexistent/tool", {}));
}

TEST(ChildProcess, SimulatedProgramsRunOnTheRuntimeClock) {
    runtime::TestRuntime rt;
    auto starter = SimulatedChildProcesses::make();
    int ends = 0;
    bool wasTerminated = true;
    starter->install("/usr/bin/afplay", [&](const std::vector<std::string>&) {
        return simulatedProcess(runtime::seconds(1), 0, [&](bool terminated) {
            ++ends;
            wasTerminated = terminated;
        });
    });
    auto p = starter->start("/usr/bin/afplay", {"-v", "0.2"});
    ASSERT_TRUE(p);
    rt.advance(runtime::seconds(0.999));
    EXPECT_TRUE(p->isRunning());
    rt.advance(runtime::seconds(0.001));
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(p->exitStatus(), 0);
    EXPECT_FALSE(wasTerminated);
    auto q = starter->start("/usr/bin/afplay", {});
    q->terminate();
    q->terminate();
    EXPECT_FALSE(q->isRunning());
    EXPECT_EQ(q->exitStatus(), std::nullopt);
    EXPECT_TRUE(wasTerminated);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(starter->starts().front(), (SimulatedChildProcesses::Start{"/usr/bin/afplay", {"-v", "0.2"}}));
    // A path with no program runs for real.
    auto realOne = starter->start("/bin/sh", {"-c", "exit 4"});
    ASSERT_TRUE(realOne);
    ASSERT_TRUE(endsInTime(*realOne)) << "the real shell did not end within 10 s";
    EXPECT_EQ(realOne->exitStatus(), 4);
}

TEST(ChildProcess, TCCUtilClearsOnlyItsEntry) {
    runtime::TestRuntime rt;
    auto db = platform::permissions::SimulatedPermissions::make();
    using platform::permissions::Grant;
    using platform::permissions::GrantState;
    db->set(Grant::camera, GrantState::denied);
    db->set(Grant::microphone, GrantState::granted);
    auto starter = SimulatedChildProcesses::make();
    starter->install(kTCCUtilPath, tccutilProgram(db));
    auto run = [&](std::vector<std::string> args) {
        auto p = starter->start(kTCCUtilPath, args);
        rt.runUntilIdle();
        EXPECT_FALSE(p->isRunning());
        return p->exitStatus();
    };
    EXPECT_EQ(run({"reset", "Camera", "com.example.other"}), 1);
    EXPECT_EQ(run({"reset", "Bluetooth", "gg.varn.quendal"}), 1);
    EXPECT_EQ(run({"reset", "Camera"}), 1);
    EXPECT_EQ(db->state(Grant::camera), GrantState::denied);
    EXPECT_EQ(run({"reset", "Camera", "gg.varn.quendal"}), 0);
    EXPECT_EQ(db->state(Grant::camera), GrantState::notDetermined);
    EXPECT_EQ(db->state(Grant::microphone), GrantState::granted);
}

// A tool of the Mac mapped to its place here: as the executable, as an argument of its own, and
// as a word of a shell's -c script, quoted for the shell; a longer path or another word that
// only contains it is left alone, and nothing is mapped for a program that is no shell.
TEST(ChildProcess, TheMacsToolsAreMappedToWhereTheyLieHere) {
    auto processes = SimulatedChildProcesses::make();
    processes->mapTool("/usr/bin/open", "/disk/Simulated Mac/usr/bin/open");
    struct Case {
        std::string executable;
        std::vector<std::string> arguments, expected;
    };
    const std::vector<Case> cases{
        {"/bin/sh",
         {"-c", "exec /usr/bin/open \"$2\"", "n", "1"},
         {"-c", "exec '/disk/Simulated Mac/usr/bin/open' \"$2\"", "n", "1"}},
        {"/bin/sh",
         {"-c", "x; exec \"/usr/bin/open\" a;/usr/bin/open"},
         {"-c", "x; exec '/disk/Simulated Mac/usr/bin/open' a;'/disk/Simulated Mac/usr/bin/open'"}},
        {"/bin/sh",
         {"-c", "/usr/bin/openssl x /usr/bin/open2 a/usr/bin/open"},
         {"-c", "/usr/bin/openssl x /usr/bin/open2 a/usr/bin/open"}},
        {"/usr/bin/env",
         {"-c", "/usr/bin/open x", "/usr/bin/open"},
         {"-c", "/usr/bin/open x", "/disk/Simulated Mac/usr/bin/open"}},
    };
    for (const auto& c : cases) {
        auto [here, args] = processes->mapped(c.executable, c.arguments);
        EXPECT_EQ(here, c.executable);
        EXPECT_EQ(args, c.expected) << c.arguments[1];
    }
    EXPECT_EQ(processes->mapped("/usr/bin/open", {"/Applications/Norvane.app"}).first,
              "/disk/Simulated Mac/usr/bin/open");

    // Run for real: the script's tool is the one mapped, and the starts keep the Mac's words.
    processes->mapTool("/usr/bin/false", "/bin/true");
    auto p = processes->start("/bin/sh", {"-c", "/usr/bin/false"});
    ASSERT_TRUE(p);
    ASSERT_TRUE(endsInTime(*p));
    EXPECT_EQ(p->exitStatus(), 0);
    EXPECT_EQ(processes->starts().back().arguments, (std::vector<std::string>{"-c", "/usr/bin/false"}));
}
