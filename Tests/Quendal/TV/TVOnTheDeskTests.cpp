// The installer, the real command runner and our adb stand-in against the demo desk's
// simulated TV.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "Platform/Network/LANNames.h"
#include "Platform/Network/SimulatedTV.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "QuendalKit/TV/TVInstaller.h"
#include "Runtime/TestRuntime.h"
#include "Support/Digest.h"

using namespace quendalkit;
using platform::network::SimulatedTV;

namespace {

// A folder of its own for each desk, so desks running at the same time share no key, session or
// package.
struct Folder {
    std::filesystem::path path;
    Folder() {
        // mkdtemp writes the final name into the template, so it needs a string of its own that
        // can be changed.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendal-tv-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
        // With an error code the removal doesn't throw, which a destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The service's current release: a small package whose start names its version.
class PackageService final : public TVInstallNetwork {
  public:
    // Set by the desk's constructor. It has to be set before the first download, which writes the
    // package there.
    std::filesystem::path folder;
    std::string bytes = "PK\x03\x04 norvane-tv\nversionName=2.1\n" + std::string(5000, 'z');
    runtime::Task<TVRelease> release() const override {
        // Digest and size are worked out from the same bytes that download() writes, so the
        // installer's checks pass.
        co_return TVRelease{"norvane-tv", "2.1", "https://api.quendal.test/tv/norvane-tv-2.1.apk",
                            support::hexDigest(support::DigestAlgorithm::sha256, bytes),
                            static_cast<std::int64_t>(bytes.size())};
    }
    runtime::Task<std::string> download(TVRelease) const override {
        const std::string path = (folder / "norvane-tv-2.1.apk").string();
        // The temporary stream closes at the end of the statement, so the package is complete
        // before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        co_return path;
    }
};

// Members are set up in the order in which they are declared, and several use earlier ones: the
// table needs the TV and the folder, the runner needs the table, and the installer needs the
// runner and the service. Keep that order when adding to it.
struct Desk {
    runtime::TestRuntime rt;
    Folder folder; // our adb lives here, its key and sessions beside it
    std::shared_ptr<SimulatedTV> tv = SimulatedTV::start("Den TV");
    // The simulated LAN's table, which our adb is told of: the TV's name and LAN address.
    std::filesystem::path lanFile = folder.path / "lan-names";
    // Writes the table and returns the variable that leads our adb to it. It runs while the desk
    // is still being set up, so it may use only members declared above the runner.
    tv::TVProcessRunner::Environment lanEnvironment() {
        platform::network::LANNames({{tv->address(), {tv->state().hostName, tv->state().lanAddress}}}).write(lanFile);
        return {{platform::network::LANNames::environmentVariable, lanFile.string()}};
    }
    std::shared_ptr<PackageService> service = std::make_shared<PackageService>();
    std::shared_ptr<tv::TVProcessRunner> runner = std::make_shared<tv::TVProcessRunner>(lanEnvironment());
    std::string adb = (folder.path / "adb").string();
    // Takes just the path here. The tool itself is copied in by the constructor's body, before any
    // test can run it.
    TVInstaller installer{adb, runner, service};
    TVAddress address = *TVAddress::parse(tv->address());

    Desk() {
        // Each desk runs its own copy, because adb keeps its key and sessions beside itself. A
        // shared one would carry a TV's permission over into the next test.
        std::filesystem::copy_file(QUENDAL_ADB, adb);
        service->folder = folder.path;
    }

    // Runs the task to its end and returns its value or what it threw. One that is still open
    // fails the test and gives an "unfinished" error, so callers don't read an empty result.
    template <class T> std::expected<T, std::exception_ptr> await(runtime::Task<T> task) {
        std::optional<std::expected<T, std::exception_ptr>> result;
        runtime::spawn(rt.main(), std::move(task), [&](auto r) { result = std::move(r); });
        rt.runUntilIdle();
        EXPECT_TRUE(result);
        return result ? std::move(*result) : std::unexpected(std::make_exception_ptr(std::runtime_error("unfinished")));
    }
    // Puts the question to the TV. With again set it does so even after a refusal. A thrown error
    // fails the test and then counts as unreachable.
    TVAuthorization ask(bool again = false) {
        auto r = await(installer.ask(address, again));
        EXPECT_TRUE(r);
        return r ? *r : TVAuthorization::unreachable;
    }
    // Looks up where the permission stands, as the app does while a person is deciding.
    TVAuthorization poll() {
        auto r = await(installer.authorization(address));
        EXPECT_TRUE(r);
        return r ? *r : TVAuthorization::unreachable;
    }
    // Runs our adb directly, past the installer, with a limit of 10 s. It returns the exit status
    // and the text, so tests can compare both.
    TVCommandOutput adbSays(std::vector<std::string> arguments) {
        auto r = await(runner->run(adb, std::move(arguments), 10));
        EXPECT_TRUE(r);
        return r ? *r : TVCommandOutput{};
    }
};

} // namespace

TEST(TVOnTheDesk, TheTVsAddressIsItsOwnOnLoopback) {
    Desk one, two;
    ASSERT_TRUE(one.tv && two.tv);
    EXPECT_TRUE(one.tv->address().starts_with("127."));
    // With an address each, both TVs can be open on the same port 5555 without getting in each
    // other's way.
    EXPECT_NE(one.tv->address(), two.tv->address());
    EXPECT_EQ(one.address.serial(), one.tv->address() + ":5555");
}

TEST(TVOnTheDesk, AllowedOnTheTVThenTheAppInstalls) {
    Desk desk;
    EXPECT_EQ(desk.ask(), TVAuthorization::waiting);
    ASSERT_TRUE(desk.tv->state().question);
    // Looking alone changes nothing: the question is still open, so the answer is still waiting.
    EXPECT_EQ(desk.poll(), TVAuthorization::waiting);
    desk.tv->answer(SimulatedTV::Answer::allow);
    EXPECT_FALSE(desk.tv->state().question);
    EXPECT_EQ(desk.poll(), TVAuthorization::ready);
    EXPECT_EQ(desk.ask(), TVAuthorization::ready); // already connected, confirmed by get-state

    // Filled by the progress callback through a reference. It is safe to read afterwards, as
    // await() returns only when the install has ended.
    std::vector<TVInstallStep> steps;
    auto installed =
        desk.await(desk.installer.install(desk.address, [&](const TVInstallStep& s) { steps.push_back(s); }));
    ASSERT_TRUE(installed);
    EXPECT_EQ(steps.back(), TVInstallStep::installedVersion("2.1"));
    // Asked of the TV itself, so the installer's own report isn't the only evidence.
    EXPECT_EQ(desk.tv->state().installedVersion, "2.1");
    // The installer removes the package once it is done with it.
    EXPECT_FALSE(std::filesystem::exists(desk.folder.path / "norvane-tv-2.1.apk"));
    // Its key and sessions are kept beside it.
    EXPECT_TRUE(std::filesystem::exists(desk.folder.path / "adb-state" / "adbkey"));
}

TEST(TVOnTheDesk, DontAllowIsRejectedAndAskingAgainShowsTheQuestionAgain) {
    Desk desk;
    EXPECT_EQ(desk.ask(), TVAuthorization::waiting);
    desk.tv->answer(SimulatedTV::Answer::dontAllow);
    EXPECT_EQ(desk.poll(), TVAuthorization::rejected);
    // A plain ask leaves the refusal as it is. Only asking with again set brings the question
    // back.
    EXPECT_EQ(desk.ask(), TVAuthorization::rejected);
    EXPECT_EQ(desk.ask(true), TVAuthorization::waiting);
    EXPECT_TRUE(desk.tv->state().question);
}

TEST(TVOnTheDesk, DebuggingOffIsUnreachableAndAllowOnceEndsWithIt) {
    Desk desk;
    // Only puts the question up. Without it there would be nothing to answer on the next line.
    desk.ask();
    desk.tv->answer(SimulatedTV::Answer::allow);
    EXPECT_EQ(desk.poll(), TVAuthorization::ready);
    desk.tv->setDebugging(false);
    // Asking and looking must agree that the TV is gone, although it had allowed access before.
    EXPECT_EQ(desk.ask(), TVAuthorization::unreachable);
    EXPECT_EQ(desk.poll(), TVAuthorization::unreachable);
    desk.tv->setDebugging(true);
    EXPECT_EQ(desk.ask(), TVAuthorization::waiting); // "Allow" held until debugging went off
    desk.tv->answer(SimulatedTV::Answer::alwaysAllow);
    // Off and on again ends the connection, and a permission given once with it. What is left is
    // the lasting one.
    desk.tv->setDebugging(false);
    desk.tv->setDebugging(true);
    // Status 0 shows that the TV let us in without asking again.
    auto said = desk.adbSays({"connect", desk.address.serial()});
    EXPECT_EQ(said.status, 0) << said.text;
    EXPECT_EQ(desk.ask(), TVAuthorization::ready); // "Always allow" stays
}

TEST(TVOnTheDesk, FaultsOfTheTV) {
    Desk desk;
    desk.ask();
    desk.tv->answer(SimulatedTV::Answer::allow);
    desk.tv->setFault(SimulatedTV::Fault::offline);
    // An offline TV still counts as one to wait for, not as unreachable.
    EXPECT_EQ(desk.ask(), TVAuthorization::waiting);
    desk.tv->setFault(SimulatedTV::Fault::refuseInstall);
    // The permission holds, so the install gets as far as the TV and fails there. The error has to
    // be one of the installer's own.
    auto refused = desk.await(desk.installer.install(desk.address, [](const TVInstallStep&) {}));
    ASSERT_FALSE(refused);
    EXPECT_THROW(std::rethrow_exception(refused.error()), TVInstallError);
    EXPECT_FALSE(desk.tv->state().installedVersion);
}

TEST(TVOnTheDesk, TheToolFacingASilentTVTimesOutAndIsKilled) {
    Desk desk;
    desk.tv->setFault(SimulatedTV::Fault::silent);
    // Half a second in place of the usual 10, since the silent TV will use up whatever limit is
    // given.
    auto r = desk.await(desk.runner->run(desk.adb, {"connect", desk.address.serial()}, 0.5));
    ASSERT_FALSE(r);
    try {
        std::rethrow_exception(r.error());
    } catch (const TVInstallError& e) {
        EXPECT_EQ(e.value(), TVInstallError::timedOut);
    }
    int status;
    // waitpid gives 0 for a child that is still running and its id for one that has ended but
    // wasn't collected. Only with no child left does it give -1, so the tool was both stopped and
    // reaped.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1); // reaped, no zombie
}

TEST(TVOnTheDesk, OurADBSpeaksAsTheVendorsDoes) {
    Desk desk;
    const std::string serial = desk.address.serial();
    // Before any connect the serial is unknown, and the message goes with status 1.
    EXPECT_EQ(desk.adbSays({"-s", serial, "get-state"}),
              (TVCommandOutput{1, "error: device '" + serial + "' not found\n"}));
    // Connecting puts the question up but still fails, because nobody has answered yet.
    EXPECT_EQ(desk.adbSays({"connect", serial}), (TVCommandOutput{1, "failed to authenticate to " + serial + "\n"}));
    desk.tv->answer(SimulatedTV::Answer::allow);
    // The session from the failed attempt was kept and became valid with the answer, hence
    // "already connected" and not "connected".
    EXPECT_EQ(desk.adbSays({"connect", serial}), (TVCommandOutput{0, "already connected to " + serial + "\n"}));
    EXPECT_EQ(desk.adbSays({"-s", serial, "get-state"}), (TVCommandOutput{0, "device\n"}));
    EXPECT_EQ(desk.adbSays({"kill-server"}), (TVCommandOutput{0, ""})); // its sessions end
    EXPECT_EQ(desk.adbSays({"-s", serial, "get-state"}).status, 1);
    // A new session, so the wording differs from the one above. The TV still remembers the
    // permission and doesn't ask.
    EXPECT_EQ(desk.adbSays({"connect", serial}), (TVCommandOutput{0, "connected to " + serial + "\n"}));
    EXPECT_EQ(desk.adbSays({"disconnect", serial}), (TVCommandOutput{0, "disconnected " + serial + "\n"}));
    // The first disconnect took the session away, so the second finds none and fails.
    EXPECT_EQ(desk.adbSays({"disconnect", serial}), (TVCommandOutput{1, "error: no such device '" + serial + "'\n"}));
    // Anything but loopback and what the LAN's table maps is unreachable.
    auto far = desk.adbSays({"connect", "192.168.1.20:5555"});
    EXPECT_EQ(far.status, 1);
    // The text of the reply goes through the installer's own reading, so its wording has to be one
    // that the installer knows.
    EXPECT_EQ(TVADBReply::authorization(far), TVAuthorization::unreachable);
    EXPECT_EQ(TVADBReply::authorization(desk.adbSays({"connect", "tv.local:5555"})), TVAuthorization::unreachable);
}

// The TV reached by the name and the LAN address a person types: our adb finds it through the
// simulated LAN's table, and it asks its question for that serial as for any other.
TEST(TVOnTheDesk, OurADBReachesTheTVByItsLANNameAndAddress) {
    Desk desk;
    const std::string byName = desk.tv->state().hostName + ":5555";
    const std::string byAddress = desk.tv->state().lanAddress + ":5555";
    // The reply repeats the serial as it was typed, and not the loopback address behind it.
    EXPECT_EQ(desk.adbSays({"connect", byName}), (TVCommandOutput{1, "failed to authenticate to " + byName + "\n"}));
    EXPECT_TRUE(desk.tv->state().question) << "the TV was reached and asks";
    desk.tv->answer(SimulatedTV::Answer::allow);
    // The permission given under the name also holds for the address, since it belongs to the TV.
    // The session doesn't carry over, which is why it says "connected" and not "already
    // connected".
    EXPECT_EQ(desk.adbSays({"connect", byAddress}), (TVCommandOutput{0, "connected to " + byAddress + "\n"}));
    EXPECT_EQ(desk.adbSays({"-s", byAddress, "get-state"}), (TVCommandOutput{0, "device\n"}));
    // Another address on the same network is not the TV's and is not dialled.
    EXPECT_EQ(TVADBReply::authorization(desk.adbSays({"connect", "192.168.1.38:5555"})), TVAuthorization::unreachable);
}
