/*
 * Checks that a runner hands a program its arguments unsplit, collects output and errors
 * separately, and tells a failed start apart from a bad exit or a signal. The first tests start
 * real programs, and leftover processes are found by scanning /proc for children of the test
 * process. The later ones use a simulated runner that answers a path from installed functions or,
 * when given one, from a fallback runner, and logs each request in calls().
 */
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Processes/SimulatedProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace platform::processes;

namespace {
// Children of this process: still running, and ended but never waited for.
struct Children {
    int running = 0;
    int zombies = 0;
};
// Takes state and parent from the stat line of each numeric entry in /proc. In a line such as "412
// (a) b) Z 400 1" the program name may itself hold spaces and parentheses, so the last ')' marks
// its end; skipping two characters leaves "Z 400 1", a zombie of ours if this process is 400.
Children children() {
    Children c;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read, so an unreadable entry is passed
        // over.
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid != ::getpid()) continue;
        if (state == 'Z') ++c.zombies;
        else ++c.running;
    }
    return c;
}
} // namespace

TEST(RealProcessRunner, CollectsOutputAndExitStatus) {
    RealProcessRunner runner;
    auto r = runner.run("/bin/sh", {"-c", "printf 'out'; printf 'err' >&2; exit 3"});
    ASSERT_TRUE(r.started) << r.startError;
    EXPECT_EQ(r.output, "out");
    EXPECT_EQ(r.errorOutput, "err");
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.succeeded());
    auto ok = runner.run("/bin/echo", {"a b", "c"});
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.output, "a b c\n"); // arguments arrive whole, no shell splits them
}

TEST(RealProcessRunner, ArgumentsAreNeverReadByAShell) {
    RealProcessRunner runner;
    auto r = runner.run("/bin/echo", {"$(touch /tmp/quendal-never)", ";", "|", "`id`"});
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "$(touch /tmp/quendal-never) ; | `id`\n");
    EXPECT_FALSE(std::filesystem::exists("/tmp/quendal-never"));
}

TEST(RealProcessRunner, MuchOutputOnBothStreamsDoesNotStall) {
    // Far more than a pipe holds on each stream; reading only one of them would hang.
    RealProcessRunner runner;
    // The error stream is filled completely before the first byte of output: a reader waiting for
    // output to end first would leave the writer blocked on a full pipe. The output is all NUL
    // bytes, so the size check also fails if the result is cut at a NUL.
    auto r = runner.run("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero"});
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.errorOutput.size(), 300000u);
    EXPECT_EQ(r.output.size(), 200000u);
}

TEST(RealProcessRunner, StartFailuresAndSignals) {
    RealProcessRunner runner;
    auto missing = runner.run("/usr/bin/definitely-not-here", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.empty());
    EXPECT_FALSE(runner.launch("/usr/bin/definitely-not-here", {}));
    // The shell puts its own process id in place of $$ and so kills itself; the start worked, and
    // the signal tells why the run did not succeed.
    auto killed = runner.run("/bin/sh", {"-c", "kill -9 $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.signal, 9);
    EXPECT_FALSE(killed.succeeded());
}

TEST(RealProcessRunner, LaunchedProcessesAreReaped) {
    RealProcessRunner runner;
    const auto marker = std::filesystem::temp_directory_path() / ("quendal-launch-" + std::to_string(::getpid()));
    // A marker left by an earlier process with the same id would end the wait below before the
    // child had run.
    std::filesystem::remove(marker);
    ASSERT_TRUE(runner.launch("/bin/sh", {"-c", "echo hidden; touch '" + marker.string() + "'"}));
    // The child runs on its own; wait (bounded) for its mark, then for it to be reaped.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Once it has ended, nothing of it may stay behind.
    Children c = children();
    // Counts every direct child, so one left by an earlier test in the same process would fail
    // here too. The wait is at most 500 rounds of 10 ms, about 5 s.
    for (int i = 0; i < 500 && (c.running > 0 || c.zombies > 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c = children();
    }
    EXPECT_EQ(c.running, 0);
    EXPECT_EQ(c.zombies, 0);
    std::filesystem::remove(marker);
}

TEST(SimulatedProcessRunner, ProgramsFaultsAndFallback) {
    auto runner = SimulatedProcessRunner::make();
    runner->install("/usr/bin/tool", [](const std::vector<std::string>& args) {
        ProcessResult r;
        r.exitStatus = args.empty() ? 1 : 0;
        r.output = args.empty() ? "" : args[0];
        return r;
    });
    auto r = runner->run("/usr/bin/tool", {"hello"});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "hello");
    EXPECT_EQ(runner->run("/usr/bin/tool", {}).exitStatus, 1);
    runner->failNextStart("/usr/bin/tool");
    auto failed = runner->run("/usr/bin/tool", {"x"});
    EXPECT_FALSE(failed.started);
    EXPECT_EQ(failed.startError, "Permission denied");
    EXPECT_TRUE(runner->run("/usr/bin/tool", {"x"}).succeeded()); // only the next start
    EXPECT_FALSE(runner->run("/bin/echo", {}).started);           // no fallback: nothing else exists
    EXPECT_TRUE(runner->launch("/usr/bin/tool", {"y"}));
    const auto calls = runner->calls();
    // The run with "hello", the one without arguments, the failed start, its repeat, the unknown
    // echo and the launch make six: a request is logged even if nothing started.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls.back(), (SimulatedProcessRunner::Call{"/usr/bin/tool", {"y"}, true}));

    auto mixed = SimulatedProcessRunner::make(std::make_shared<RealProcessRunner>());
    EXPECT_EQ(mixed->run("/bin/echo", {"real"}).output, "real\n");
}

TEST(SimulatedProcessRunner, RedirectsGoToTheFallbackUnderAnotherName) {
    auto runner = SimulatedProcessRunner::make(std::make_shared<RealProcessRunner>());
    runner->redirect("/bin/mac-shell", "/bin/sh");
    // Without further arguments $0 is the name the shell was started under, so the output proves
    // the target path was used, while calls() keeps the requested one.
    auto r = runner->run("/bin/mac-shell", {"-c", "echo via $0"});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "via /bin/sh\n");
    EXPECT_EQ(runner->calls().at(0).executable, "/bin/mac-shell");
}

// Each simulated Mac's runner answers hidutil with a key mapping of its own.
TEST(ProcessRunner, TheSimulatedMacAnswersHidutil) {
    auto first = makeSimulatedMacRunner();
    auto r = first->run("/usr/bin/hidutil", {"property", "--get", "UserKeyMapping"});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "(null)\n");
    // Setting an empty list differs from never setting one: the answer turns from (null) into an
    // empty pair of parentheses.
    ASSERT_TRUE(first->run("/usr/bin/hidutil", {"property", "--set", R"({"UserKeyMapping":[]})"}).succeeded());
    EXPECT_EQ(first->run("/usr/bin/hidutil", {"property", "--get", "UserKeyMapping"}).output, "(\n)\n");
    EXPECT_EQ(makeSimulatedMacRunner()->run("/usr/bin/hidutil", {"property", "--get", "UserKeyMapping"}).output,
              "(null)\n")
        << "a second Mac saw the first one's mapping";
}
