/*
 * Checks how adb's replies are read and how the installer connects to a TV, fetches a release,
 * verifies it and installs it. The installer reaches the outside through a runner for commands and
 * a network for the package, and both are faked: the runner plays back scripted replies and
 * records commands, while the network writes a real file into a temporary folder. Harness ties
 * them to a virtual clock, so a test can cancel at a chosen moment. The install tests then look at
 * the steps reported and at whether the package file is gone.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "../TempFolder.h"
#include "QuendalKit/TV/TVInstaller.h"
#include "Runtime/TestRuntime.h"
#include "Support/Digest.h"

using namespace quendalkit;

namespace {

// The default equality covers the timeout too, so a changed time limit fails a test just as a
// changed argument does.
struct Command {
    std::vector<std::string> arguments;
    double timeout;
    bool operator==(const Command&) const = default;
};

// Answers each command with the next scripted reply (an output, or an error to throw), after
// a virtual pause.
class FakeRunner final : public TVProcessRunning {
  public:
    struct Reply {
        TVCommandOutput output;
        std::optional<TVInstallError::Case> error = std::nullopt;
        double takes = 0.5;
    };
    mutable std::deque<Reply> replies;
    mutable std::vector<Command> commands;

    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        EXPECT_EQ(executable, "/opt/tools/adb");
        // Recorded before the pause, so a command that is cancelled or times out is still in the
        // list.
        commands.push_back({arguments, timeout});
        // A command beyond the script gets a failing reply instead of reading from an empty queue.
        // The reply is copied because pop_front destroys the one in the queue before it is used.
        Reply reply = replies.empty() ? Reply{{1, "error: no reply scripted"}} : replies.front();
        if (!replies.empty()) replies.pop_front();
        co_await runtime::sleepFor(runtime::seconds(reply.takes));
        if (reply.error) throw TVInstallError(*reply.error);
        co_return reply.output;
    }
};

class FakeNetwork final : public TVInstallNetwork {
  public:
    std::filesystem::path folder;
    std::string packageBytes = "the TV app";
    std::string publishedDigest; // empty: the package's own
    // Set only once the file is written, so an empty value means that the download did not finish.
    mutable std::optional<std::string> downloaded;

    runtime::Task<TVRelease> release() const override {
        // The release and the download take 0.2 s each, 0.4 s together, and the cancel times in
        // the tests below depend on that.
        co_await runtime::sleepFor(runtime::seconds(0.2));
        TVRelease r{"norvane-tv", "2.1", "https://api.quendal.test/tv/norvane-tv-2.1.apk",
                    publishedDigest.empty() ? support::hexDigest(support::DigestAlgorithm::sha256, packageBytes)
                                            : publishedDigest,
                    static_cast<std::int64_t>(packageBytes.size())};
        co_return r;
    }
    runtime::Task<std::string> download(TVRelease) const override {
        co_await runtime::sleepFor(runtime::seconds(0.2));
        const std::string path = (folder / "norvane-tv-2.1.apk").string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << packageBytes;
        downloaded = path;
        co_return path;
    }
};

TVAddress tv() { return *TVAddress::parse("192.168.1.20"); }

struct Harness {
    runtime::TestRuntime rt;
    TempFolder folder;
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    // Must stay below runner and network: members are initialised in the order of declaration, and
    // the installer is built from both.
    TVInstaller installer{"/opt/tools/adb", runner, network};
    Harness() { network->folder = folder.path; }

    // Runs a task to its end and returns its value or the exception it threw. A negative cancelAt
    // does not cancel, 0 cancels before the clock has moved, and a positive one lets that many
    // virtual seconds pass first. The 1000 s afterwards far exceed the longest scripted pause.
    template <class T> std::expected<T, std::exception_ptr> await(runtime::Task<T> task, double cancelAt = -1) {
        std::optional<std::expected<T, std::exception_ptr>> result;
        auto handle = runtime::spawn(rt.main(), std::move(task), [&](auto r) { result = std::move(r); });
        if (cancelAt >= 0) {
            if (cancelAt > 0) rt.advance(runtime::seconds(cancelAt));
            handle.cancel();
        }
        rt.advance(runtime::seconds(1000));
        EXPECT_TRUE(result);
        return std::move(*result);
    }
};

// Empty for success and also for an exception of another type, so a test that expects no install
// error has to check the result or cancelled() as well.
template <class T> std::optional<TVInstallError::Case> installErrorOf(const std::expected<T, std::exception_ptr>& r) {
    if (r) return std::nullopt;
    try {
        std::rethrow_exception(r.error());
    } catch (const TVInstallError& e) {
        return e.value();
    } catch (...) {
    }
    return std::nullopt;
}

template <class T> bool cancelled(const std::expected<T, std::exception_ptr>& r) {
    if (r) return false;
    try {
        std::rethrow_exception(r.error());
    } catch (const runtime::CancelledError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

TEST(TVADBReply, AuthorizationFromWhatADBSays) {
    struct Case {
        int status;
        std::string text;
        TVAuthorization answer;
    };
    using A = TVAuthorization;
    // The rows fix an order. With status 0, a connected line or a line that is exactly "device"
    // gives ready; then come refusals, then the signs of waiting, and the rest is unreachable. So
    // "authorization denied (unauthorized)" is rejected although it also says unauthorized. Case
    // does not matter, and characters such as U+2028 and the vertical tab end a line too.
    const std::vector<Case> cases = {
        {0, "connected to 192.168.1.20:5555\n", A::ready},
        {0, "already connected to 192.168.1.20:5555\n", A::ready},
        {0, "device\n", A::ready},
        {0, "  \n DEVICE \n", A::ready}, // trimmed as a whole, lower-cased
        {0, "Connected To 192.168.1.20:5555", A::ready},
        {0, "\r\ndevice\r\n", A::ready},
        {0, "progress\u2028device", A::ready},
        {0, "progress\u0085device", A::ready},
        {0, "progress\vdevice\f", A::ready},
        {0, "x device", A::unreachable}, // a line must be exactly "device"
        {0, "devices", A::unreachable},
        {1, "device\n", A::unreachable}, // never ready with a failing status
        {1, "connected to 192.168.1.20:5555 (offline)", A::waiting},
        {0, "failed to authenticate to 192.168.1.20:5555\n", A::waiting},
        {1, "error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n", A::waiting},
        {1, "error: device offline\n", A::waiting},
        {0, "authorizing\n", A::waiting},
        {1, "failed to connect to '192.168.1.20:5555': Connection refused\n", A::unreachable},
        {1, "failed to connect to 192.168.1.20:5555: connection rejected\n", A::rejected},
        {1, "error: authorization denied (unauthorized)\n", A::rejected}, // a refusal wins over waiting
        {1, "USER DENIED the connection", A::rejected},
        {1, "error: device '192.168.1.20:5555' not found\n", A::unreachable},
        {0, "", A::unreachable},
        {0, "connected to x\nconnection rejected", A::ready}, // a connected line wins over everything
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TVADBReply::authorization({c.status, c.text}), c.answer);
    }
}

TEST(TVADBReply, InstalledOnlyOnASuccessLine) {
    struct Case {
        int status;
        std::string text;
        bool installed;
    };
    // Status 0 and a Success line are needed together. Unlike in the authorization replies, case
    // counts here, while blanks after the word are ignored.
    const std::vector<Case> cases = {
        {0, "Performing Streamed Install\nSuccess\n", true},
        {0, "Success   \t\n", true},
        {0, "Performing Streamed Install\r\nSuccess", true},
        {0, "success\n", false},
        {0, "Success!\n", false},
        {1, "Success\n", false},
        {0, "adb: failed to install x.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n", false},
        {0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TVADBReply::installed({c.status, c.text}), c.installed);
    }
}

TEST(TVInstaller, AskConnectsThenConfirmsWithGetState) {
    Harness h;
    // A reply of already connected is not yet the answer: get-state is asked as well, with a
    // shorter time limit than connect.
    h.runner->replies = {{{0, "already connected to 192.168.1.20:5555\n"}}, {{0, "device\n"}}};
    auto r = h.await(h.installer.ask(tv(), false));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, TVAuthorization::ready);
    EXPECT_EQ(h.runner->commands, (std::vector<Command>{{{"connect", "192.168.1.20:5555"}, 12},
                                                        {{"-s", "192.168.1.20:5555", "get-state"}, 6}}));
}

TEST(TVInstaller, AskAnswersWithoutGetStateWhenNotConnected) {
    Harness h;
    // Waiting is already an answer, so the connect must stay the only command sent.
    h.runner->replies = {{{1, "failed to authenticate to 192.168.1.20:5555"}}};
    auto r = h.await(h.installer.ask(tv(), false));
    EXPECT_EQ(*r, TVAuthorization::waiting);
    EXPECT_EQ(h.runner->commands.size(), 1u);
}

TEST(TVInstaller, AskAgainDisconnectsFirstWhateverTheDisconnectSays) {
    Harness h;
    // The disconnect fails with status 1 and the ask goes on all the same. The answer comes from
    // the third reply, get-state, and is waiting even though the connect before it succeeded.
    h.runner->replies = {{{1, "error: no such device '192.168.1.20:5555'"}},
                         {{0, "connected to 192.168.1.20:5555"}},
                         {{1, "error: device unauthorized."}}};
    auto r = h.await(h.installer.ask(tv(), true));
    EXPECT_EQ(*r, TVAuthorization::waiting);
    ASSERT_EQ(h.runner->commands.size(), 3u);
    EXPECT_EQ(h.runner->commands[0], (Command{{"disconnect", "192.168.1.20:5555"}, 6}));
    EXPECT_EQ(h.runner->commands[1].arguments[0], "connect");
}

TEST(TVInstaller, ACommandThatTimesOutThrows) {
    Harness h;
    // The timeout reaches the caller as an error and is not turned into unreachable. authorization
    // sends get-state alone, without a connect before it.
    h.runner->replies = {{{}, TVInstallError::timedOut}};
    EXPECT_EQ(installErrorOf(h.await(h.installer.authorization(tv()))), TVInstallError::timedOut);
    EXPECT_EQ(h.runner->commands, (std::vector<Command>{{{"-s", "192.168.1.20:5555", "get-state"}, 6}}));
}

TEST(TVInstaller, InstallReportsEveryStepInOrderAndRemovesThePackage) {
    Harness h;
    h.runner->replies = {{{0, "Performing Streamed Install\nSuccess\n"}}};
    std::vector<TVInstallStep> steps;
    auto r = h.await(h.installer.install(tv(), [&](const TVInstallStep& s) { steps.push_back(s); }));
    ASSERT_TRUE(r);
    EXPECT_EQ(steps, (std::vector<TVInstallStep>{{TVInstallStep::approved, {}},
                                                 {TVInstallStep::verifying, {}},
                                                 TVInstallStep::installingVersion("2.1"),
                                                 TVInstallStep::installedVersion("2.1")}));
    ASSERT_TRUE(h.network->downloaded);
    // The path must be the one the network handed out, and -r lets adb replace a copy that is
    // already installed.
    EXPECT_EQ(h.runner->commands,
              (std::vector<Command>{{{"-s", "192.168.1.20:5555", "install", "-r", *h.network->downloaded}, 120}}));
    EXPECT_FALSE(std::filesystem::exists(*h.network->downloaded));
}

TEST(TVInstaller, ABadChecksumStopsAfterVerifyingAndLeavesNoPackage) {
    Harness h;
    h.network->publishedDigest = std::string(64, '0');
    std::vector<TVInstallStep> steps;
    auto r = h.await(h.installer.install(tv(), [&](const TVInstallStep& s) { steps.push_back(s); }));
    EXPECT_EQ(installErrorOf(r), TVInstallError::badChecksum);
    EXPECT_EQ(steps, (std::vector<TVInstallStep>{{TVInstallStep::approved, {}}, {TVInstallStep::verifying, {}}}));
    // No command may have run, because a package that fails the check must not reach the TV.
    EXPECT_TRUE(h.runner->commands.empty());
    EXPECT_FALSE(std::filesystem::exists(*h.network->downloaded));
}

TEST(TVInstaller, EveryWayOutRemovesThePackage) {
    struct Case {
        const char* what;
        FakeRunner::Reply reply;
        double cancelAt;
        std::optional<TVInstallError::Case> error;
        bool cancelled;
        std::size_t steps;
    };
    // The three steps are approved, verifying and installing; installed is not reached in these
    // rows. The download ends at 0.4 s and adb is then scripted to run for 5 s, so a cancel at 0.6
    // s lands in adb and one at 0.3 s in the download. That is why the last row stops at two
    // steps.
    const std::vector<Case> cases = {
        {"install times out", {{}, TVInstallError::timedOut}, -1, TVInstallError::timedOut, false, 3},
        {"no Success line",
         {{0, "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"}},
         -1,
         TVInstallError::installFailed,
         false,
         3},
        {"Success with a failing status", {{1, "Success"}}, -1, TVInstallError::installFailed, false, 3},
        {"cancelled while adb runs", {{0, "Success"}, std::nullopt, 5}, 0.6, std::nullopt, true, 3},
        {"cancelled while downloading", {{0, "Success"}}, 0.3, std::nullopt, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.runner->replies = {c.reply};
        std::vector<TVInstallStep> steps;
        auto r = h.await(h.installer.install(tv(), [&](const TVInstallStep& s) { steps.push_back(s); }), c.cancelAt);
        EXPECT_FALSE(r);
        EXPECT_EQ(installErrorOf(r), c.error);
        EXPECT_EQ(cancelled(r), c.cancelled);
        EXPECT_EQ(steps.size(), c.steps);
        // In these rows installing is reported only when the package is on disk, so more than two
        // steps and a finished download go together.
        ASSERT_EQ(h.network->downloaded.has_value(), c.steps > 2);
        if (h.network->downloaded) {
            EXPECT_FALSE(std::filesystem::exists(*h.network->downloaded));
        }
    }
}

TEST(TVInstaller, AnInstallCancelledBeforeItStartsReportsNothing) {
    Harness h;
    std::vector<TVInstallStep> steps;
    // The cancel comes before the clock moves, so not even the first step may be reported.
    auto r = h.await(h.installer.install(tv(), [&](const TVInstallStep& s) { steps.push_back(s); }), 0);
    EXPECT_TRUE(cancelled(r));
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(h.network->downloaded);
}
