#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Quendal/TV/TVProcessRunner.h"
#include "Runtime/TestRuntime.h"

using quendalkit::TVCommandOutput;
using quendalkit::TVInstallError;
using tv::TVProcessRunner;

namespace {

struct Outcome {
    std::optional<TVCommandOutput> output;
    std::exception_ptr error;
    std::optional<TVInstallError::Case> installError() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const TVInstallError& e) {
            return e.value();
        } catch (...) {
        }
        return std::nullopt;
    }
    template <class E> bool threw() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Runs a shell script as the command (the runner itself never uses a shell).
Outcome run(const std::string& script, double timeout = 20, std::function<void(runtime::TaskHandle&)> during = {}) {
    runtime::TestRuntime rt;
    Outcome outcome;
    TVProcessRunner runner;
    auto handle = runtime::spawn(rt.main(), runner.run("/bin/sh", {"-c", script}, timeout), [&](auto r) {
        if (r) outcome.output = *r;
        else outcome.error = r.error();
    });
    std::thread helper;
    if (during) helper = std::thread([&] { during(handle); });
    rt.runUntilIdle();
    if (helper.joinable()) helper.join();
    return outcome;
}

bool noChildrenLeft() {
    // Every child of this process has been reaped: waitpid finds none.
    int status;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

struct Marker {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("tv-runner-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    ~Marker() { std::filesystem::remove(path); }
    void awaitIt() const {
        // A child that never starts fails the test instead of holding it forever.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        EXPECT_TRUE(std::filesystem::exists(path)) << "the child never started";
    }
};

} // namespace

TEST(TVProcessRunner, ReturnsStatusAndTheFirst64KiBOfALongOutput) {
    // 200 KiB of numbered lines: the pipe is emptied all along, so the child runs to its end.
    auto o = run("i=0; while [ $i -lt 6400 ]; do printf '%031d\\n' $i; i=$((i+1)); done; exit 0");
    ASSERT_TRUE(o.output);
    EXPECT_EQ(o.output->status, 0);
    ASSERT_EQ(o.output->text.size(), 65536u);
    EXPECT_EQ(o.output->text.substr(0, 32), std::string(31, '0') + "\n");
    EXPECT_EQ(o.output->text.substr(65536 - 32), "0000000000000000000000000002047\n");
    EXPECT_TRUE(noChildrenLeft());
}

TEST(TVProcessRunner, StatusesAndStreams) {
    struct Case {
        std::string script;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"exit 3", 3, ""},
        {"printf fast", 0, "fast"}, // ends before the first check: the drain alone reads it
        {"printf 'only errors' >&2; exit 1", 1, "only errors"},
        {"printf a; printf b >&2; printf c; printf d >&2", 0, "abcd"},
        {"read line; printf \"[$line]\"", 0, "[]"}, // standard input is the null device
        {"kill -TERM $$", SIGTERM, ""},             // a signal's number, never 0
        {"kill -KILL $$", SIGKILL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto o = run(c.script);
        ASSERT_TRUE(o.output);
        EXPECT_EQ(o.output->status, c.status);
        EXPECT_EQ(o.output->text, c.text);
    }
    EXPECT_TRUE(noChildrenLeft());
}

TEST(TVProcessRunner, ACharacterCutAtTheCapEndsInAReplacementCharacter) {
    // 65,535 bytes, then "é" (two bytes): its first byte is the last that fits.
    auto o = run("head -c 65535 /dev/zero | tr '\\0' x; printf '\\303\\251 more'");
    ASSERT_TRUE(o.output);
    ASSERT_EQ(o.output->text.size(), 65535u + 3);
    EXPECT_EQ(o.output->text.substr(65535), "\xEF\xBF\xBD");
}

TEST(TVProcessRunner, InvalidBytesAreReplaced) {
    auto o = run("printf 'a\\377b\\342\\202c'");
    ASSERT_TRUE(o.output);
    EXPECT_EQ(o.output->text, "a\xEF\xBF\xBD"
                              "b\xEF\xBF\xBD"
                              "c");
}

TEST(TVProcessRunner, AChildIgnoringTerminateIsKilledAndReapedAtTheLimit) {
    auto o = run("trap '' TERM; while :; do sleep 0.05; done", 0.3);
    EXPECT_EQ(o.installError(), TVInstallError::timedOut);
    EXPECT_FALSE(o.output);
    // The shell's own sleep children may outlive it briefly; the runner's child is reaped.
    EXPECT_TRUE(noChildrenLeft());
}

TEST(TVProcessRunner, ALimitOfZeroGivesUpOnARunningChild) {
    auto o = run("sleep 5", 0);
    EXPECT_EQ(o.installError(), TVInstallError::timedOut);
    EXPECT_TRUE(noChildrenLeft());
}

TEST(TVProcessRunner, CancelledBeforeTheLaunchStartsNothing) {
    Marker marker;
    runtime::TestRuntime rt;
    Outcome outcome;
    TVProcessRunner runner;
    auto handle = runtime::spawn(rt.main(), runner.run("/bin/sh", {"-c", "touch '" + marker.path.string() + "'"}, 5),
                                 [&](auto r) { outcome.error = r ? nullptr : r.error(); });
    handle.cancel();
    rt.runUntilIdle();
    EXPECT_TRUE(outcome.threw<runtime::CancelledError>());
    EXPECT_FALSE(std::filesystem::exists(marker.path));
}

TEST(TVProcessRunner, CancelledDuringTheRunEndsTheChildWithTheCancellation) {
    Marker marker;
    // Cancelled once the child is known to run; the limit is far off, so only the cancellation ends it.
    auto o = run("touch '" + marker.path.string() + "'; trap '' TERM; while :; do sleep 0.05; done", 600,
                 [&](runtime::TaskHandle& handle) {
                     marker.awaitIt();
                     handle.cancel();
                 });
    EXPECT_TRUE(o.threw<runtime::CancelledError>());
    EXPECT_FALSE(o.installError());
    EXPECT_TRUE(noChildrenLeft());
}

TEST(TVProcessRunner, AMissingProgramIsTheLaunchError) {
    runtime::TestRuntime rt;
    Outcome outcome;
    TVProcessRunner runner;
    runtime::spawn(rt.main(), runner.run("/nonexistent/adb", {"version"}, 5),
                   [&](auto r) { outcome.error = r ? nullptr : r.error(); });
    rt.runUntilIdle();
    EXPECT_TRUE(outcome.threw<std::system_error>());
    EXPECT_FALSE(outcome.installError());
}

TEST(TVProcessRunner, TheChildInheritsNoOtherDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // inheritable on purpose
    auto o = run("ls /proc/self/fd");
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(o.output);
    // 0, 1, 2 and the descriptor ls itself opens to read the folder.
    std::istringstream in(o.output->text);
    std::vector<int> open;
    for (std::string line; std::getline(in, line);) open.push_back(std::stoi(line));
    EXPECT_LE(open.size(), 4u) << o.output->text;
    for (int fd : open) EXPECT_TRUE(fd <= 3) << fd;
}

TEST(TVProcessRunner, EndAllKillsWhatStillRuns) {
    Marker marker;
    auto o = run("touch '" + marker.path.string() + "'; trap '' TERM; while :; do sleep 0.05; done", 600,
                 [&](runtime::TaskHandle&) {
                     marker.awaitIt();
                     TVProcessRunner::endAll();
                 });
    ASSERT_TRUE(o.output);
    EXPECT_EQ(o.output->status, SIGKILL);
    EXPECT_TRUE(noChildrenLeft());
}
