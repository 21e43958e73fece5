// Finding adb on the simulated Mac, and fetching the vendor's platform tools from the simulated
// web: the archive made with libarchive, its adb signed by the Mac's vendor identity, unpacked
// by our ditto through the real command runner.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "../../QuendalKit/KilledChild.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Security/CodeSigning.h"
#include "Quendal/TV/TVPlatformTools.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Vendor/VendorService.h"
#include "Support/Digest.h"
#include "Support/UUID.h"

using namespace quendalkit;
using platform::network::URLSession;
using tv::TVPlatformTools;
using tv::TVToolsMac;
namespace fs = std::filesystem;

namespace {

template <class T> using ToolsOutcome = std::expected<T, std::exception_ptr>;

runtime::Executor& toolsQueue() {
    static auto queue = runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.tv-tools");
    return *queue;
}

// Runs the task on the tools queue and waits for its end. A task that does not end in time
// fails the test and is cancelled (and waited for a little longer, so that it does not outlive
// the test's folders); its outcome is then an error that no check takes for a success or a
// tools error.
template <class T> ToolsOutcome<T> runToolsTask(runtime::Task<T> task) {
    auto promise = std::make_shared<std::promise<ToolsOutcome<T>>>();
    auto future = promise->get_future();
    auto handle = runtime::spawn(toolsQueue(), std::move(task),
                                 [promise](ToolsOutcome<T> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the task did not end";
        handle.cancel();
        (void)future.wait_for(std::chrono::seconds(10));
        return std::unexpected(std::make_exception_ptr(std::runtime_error("the task did not end")));
    }
    return future.get();
}

bool isToolsError(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const TVInstallError& error) {
        return error.value() == TVInstallError::tools;
    } catch (...) {
        return false;
    }
}

// Lowers the process's soft limit of open files while it lives (never raises it).
class LoweredOpenFiles {
  public:
    explicit LoweredOpenFiles(rlim_t most) {
        ::getrlimit(RLIMIT_NOFILE, &was_);
        rlimit lowered = was_;
        lowered.rlim_cur = std::min(was_.rlim_cur, most);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &was_); }
    LoweredOpenFiles(const LoweredOpenFiles&) = delete;
    LoweredOpenFiles& operator=(const LoweredOpenFiles&) = delete;

  private:
    rlimit was_{};
};

void toolsWrite(const fs::path& p, const std::string& bytes, mode_t mode = 0755) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(p.c_str(), mode);
}

std::string toolsRead(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zip of the named entries (path → bytes), each with the given mode.
std::string toolsZip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path file = scratch / "made.zip";
    fs::remove(file);
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, file.c_str());
    for (const auto& [path, bytes] : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return toolsRead(file);
}

// Answers ditto with exit status 1 and everything else through the real runner.
class FailingDittoRunner final : public TVProcessRunning {
  public:
    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        if (executable.ends_with("/usr/bin/ditto")) co_return TVCommandOutput{1, "ditto: failed\n"};
        auto real = tv::TVProcessRunner().run(std::move(executable), std::move(arguments), timeout);
        co_return co_await std::move(real);
    }
};

// Answers ditto as an unpacking that failed far down would: a tree left in the working folder
// deeper than a path may be long and than the files a process may have open, with a folder of
// mode 0 that holds a file, and exit status 1.
class DeepTreeDittoRunner final : public TVProcessRunning {
  public:
    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        if (!executable.ends_with("/usr/bin/ditto")) {
            auto real = tv::TVProcessRunner().run(std::move(executable), std::move(arguments), timeout);
            co_return co_await std::move(real);
        }
        rlimit open{};
        ::getrlimit(RLIMIT_NOFILE, &open);
        const rlim_t levels = std::max<rlim_t>(3000, std::min<rlim_t>(open.rlim_cur, 100'000) + 64);
        int fd = ::open(arguments.at(3).c_str(), O_RDONLY | O_DIRECTORY);
        for (rlim_t i = 0; fd >= 0 && i < levels; ++i) {
            ::mkdirat(fd, "platform-tools", 0755);
            if (i == 1500) {
                ::mkdirat(fd, "shut", 0700);
                const int shut = ::openat(fd, "shut", O_RDONLY | O_DIRECTORY);
                ::close(::openat(shut, "file", O_WRONLY | O_CREAT, 0600));
                ::close(shut);
                ::fchmodat(fd, "shut", 0, 0);
            }
            const int next = ::openat(fd, "platform-tools", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0) ::close(fd);
        co_return TVCommandOutput{1, "ditto: refused\n"};
    }
};

// Remembers what it was asked to run.
class RecordingToolsRunner final : public TVProcessRunning {
  public:
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        double timeout = 0;
    };
    mutable std::vector<Call> calls;
    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        calls.push_back({executable, arguments, timeout});
        co_return TVCommandOutput{0, ""};
    }
};

// Cancels the fetch as ditto is asked for, then runs it for real (which sees the cancel).
class CancellingDittoRunner final : public TVProcessRunning {
  public:
    std::promise<runtime::TaskHandle> fetchHandle;
    std::shared_future<runtime::TaskHandle> fetch = fetchHandle.get_future().share();
    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        if (executable.ends_with("/usr/bin/ditto") &&
            fetch.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            runtime::TaskHandle(fetch.get()).cancel();
        auto real = tv::TVProcessRunner().run(std::move(executable), std::move(arguments), timeout);
        co_return co_await std::move(real);
    }
};

class TVPlatformToolsTest : public ::testing::Test {
  public:
    static constexpr const char* archiveName = "platform-tools_r35.0.2-darwin.zip";
    const std::string adbScript = "#!/bin/sh\necho \"our adb $*\"\n";

    void SetUp() override {
        root = fs::temp_directory_path() / ("quendal-tv-tools-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "scratch");
        std::string error;
        ASSERT_TRUE(platform::security::ensureCodeSigning(root / "Signing", signing, error)) << error;
        mac.root = root / "Mac";
        mac.home = "/Users/desk";
        mac.dataFolder = root / "Data";
        mac.signingRoot = signing.root;
        fs::create_directories(mac.onMac("/usr/bin"));
        fs::create_symlink(QUENDAL_DITTO, mac.onMac("/usr/bin/ditto"));
    }
    void TearDown() override {
        mac.session.reset();
        web.reset();
        fs::remove_all(root);
    }

    // The vendor's service: the manifest and the archive, both changeable by the test.
    void startVendor() {
        web = std::make_unique<simweb::Web>(
            simweb::Web::Options{root / "Simulated Web", {std::string(PlatformToolsArchive::host)}, {}});
        std::string error;
        ASSERT_TRUE(web->open(error)) << error;
        const std::string host(PlatformToolsArchive::host);
        const auto moved = [](const std::string& to) {
            simweb::WebReply r(302, "");
            r.headers.emplace_back("Location", to);
            return r;
        };
        web->mount(host, "/android/repository/repository2-3.xml", [this, moved](const simweb::WebRequest&) {
            return manifestMovedTo ? moved(*manifestMovedTo) : simweb::WebReply(200, manifestText, "application/xml");
        });
        web->mount(host, std::string("/android/repository/") + archiveName, [this, moved](const simweb::WebRequest&) {
            return archiveMovedTo ? moved(*archiveMovedTo) : simweb::WebReply(200, archiveBytes, "application/zip");
        });
        ASSERT_TRUE(web->start(error)) << error;
        URLSession::Configuration c;
        c.caFile = web->certificates().caCertificate;
        c.connectTo = web->connectTo();
        mac.session = std::make_shared<URLSession>(c);
        sessionConfig = c;
        publish(signedArchive());
    }
    // The archive with a signed adb inside.
    std::string signedArchive(const platform::security::SigningIdentity* identity = nullptr) {
        const fs::path adb = root / "scratch" / "adb";
        toolsWrite(adb, adbScript);
        std::string error;
        EXPECT_TRUE(platform::security::signCode(adb, identity ? *identity : signing.vendor, error)) << error;
        return toolsZip(root / "scratch",
                        {{"platform-tools/adb", adbScript},
                         {"platform-tools/_CodeSignature/adb.cms", toolsRead(platform::security::signaturePath(adb))}});
    }
    void publish(std::string archive, std::optional<std::string> sha1 = std::nullopt,
                 std::optional<std::size_t> size = std::nullopt) {
        archiveBytes = std::move(archive);
        const std::string digest = sha1.value_or(support::hexDigest(support::DigestAlgorithm::sha1, archiveBytes));
        manifestText =
            "<?xml version=\"1.0\"?>\n<sdk:sdk-repository xmlns:sdk=\"x\">\n  <remotePackage path=\"platform-tools\">\n"
            "    <archives><archive><complete><size>" +
            std::to_string(size.value_or(archiveBytes.size())) + "</size><checksum type=\"sha1\">" + digest +
            "</checksum><url>" + archiveName +
            "</url></complete><host-os>macosx</host-os></archive></archives>\n  "
            "</remotePackage>\n</sdk:sdk-repository>\n";
    }
    std::vector<fs::path> workingFolders() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mac.dataFolder / "TV", ec))
            if (e.path().filename() != "platform-tools") out.push_back(e.path());
        return out;
    }
    // Our own copy, signed by `identity`.
    void placeOwnCopy(const platform::security::SigningIdentity& identity) {
        const fs::path own = TVPlatformTools::ownADB(mac);
        toolsWrite(own, adbScript);
        std::string error;
        ASSERT_TRUE(platform::security::signCode(own, identity, error)) << error;
    }

    fs::path root;
    platform::security::CodeSigningFiles signing;
    TVToolsMac mac;
    std::unique_ptr<simweb::Web> web;
    std::string manifestText, archiveBytes;
    std::optional<std::string> manifestMovedTo, archiveMovedTo; // answered with a 302 there
    URLSession::Configuration sessionConfig;                    // how a session reaches the vendor
};

TEST_F(TVPlatformToolsTest, InstalledADBWalksPATHThenTheSDKVariablesThenTheFixedListThenOurSignedCopy) {
    EXPECT_EQ(TVPlatformTools::installedADB(mac), std::nullopt);

    placeOwnCopy(signing.vendor);
    EXPECT_EQ(TVPlatformTools::installedADB(mac), TVPlatformTools::ownADB(mac).string());
    const std::vector<std::string> fixed = {"/opt/local/bin/adb", "/usr/local/bin/adb", "/opt/homebrew/bin/adb",
                                            "/Users/desk/Android/Sdk/platform-tools/adb",
                                            "/Users/desk/Library/Android/sdk/platform-tools/adb"};
    // Each added place comes before every one added earlier.
    for (const auto& place : fixed) {
        toolsWrite(mac.onMac(place), "#!/bin/sh\n");
        EXPECT_EQ(TVPlatformTools::installedADB(mac), mac.onMac(place).string()) << place;
    }
    toolsWrite(mac.onMac("/sdk-root/platform-tools/adb"), "#!/bin/sh\n");
    mac.environment["ANDROID_SDK_ROOT"] = "/sdk-root";
    EXPECT_EQ(TVPlatformTools::installedADB(mac), mac.onMac("/sdk-root/platform-tools/adb").string());
    toolsWrite(mac.onMac("/sdk/platform-tools/adb"), "#!/bin/sh\n");
    mac.environment["ANDROID_HOME"] = "sdk"; // relative: ignored
    EXPECT_EQ(TVPlatformTools::installedADB(mac), mac.onMac("/sdk-root/platform-tools/adb").string());
    mac.environment["ANDROID_HOME"] = "/sdk";
    EXPECT_EQ(TVPlatformTools::installedADB(mac), mac.onMac("/sdk/platform-tools/adb").string());

    toolsWrite(mac.onMac("/relative/adb"), "#!/bin/sh\n");
    toolsWrite(mac.onMac("/second/adb"), "#!/bin/sh\n");
    toolsWrite(mac.onMac("/first/adb"), "not executable", 0644);
    mac.environment["PATH"] = "relative::/first:/second";
    EXPECT_EQ(TVPlatformTools::installedADB(mac), mac.onMac("/second/adb").string());
}

TEST_F(TVPlatformToolsTest, OurCopyCountsOnlyWhileItsSignatureMeetsTheVendorsRequirement) {
    struct Case {
        const char* what;
        std::function<void(TVPlatformToolsTest&)> spoil;
    };
    const std::vector<Case> cases = {
        {"a changed byte",
         [](TVPlatformToolsTest& t) { toolsWrite(TVPlatformTools::ownADB(t.mac), t.adbScript + " "); }},
        {"no signature",
         [](TVPlatformToolsTest& t) { fs::remove(platform::security::signaturePath(TVPlatformTools::ownADB(t.mac))); }},
        {"another team", [](TVPlatformToolsTest& t) { t.placeOwnCopy(t.signing.otherTeam); }},
        {"not from the Mac's root", [](TVPlatformToolsTest& t) { t.placeOwnCopy(t.signing.stranger); }},
        {"not executable", [](TVPlatformToolsTest& t) { ::chmod(TVPlatformTools::ownADB(t.mac).c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        placeOwnCopy(signing.vendor);
        ASSERT_TRUE(TVPlatformTools::installedADB(mac));
        c.spoil(*this);
        EXPECT_EQ(TVPlatformTools::installedADB(mac), std::nullopt);
    }
}

TEST_F(TVPlatformToolsTest, GetADBFetchesChecksUnpacksAndInstallsOurCopy) {
    startVendor();
    auto runner = std::make_shared<tv::TVProcessRunner>();
    auto got = runToolsTask(TVPlatformTools::getADB(mac, runner));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, TVPlatformTools::ownADB(mac).string());
    EXPECT_EQ(toolsRead(*got), adbScript);
    EXPECT_EQ(TVPlatformTools::installedADB(mac), *got);
    EXPECT_TRUE(workingFolders().empty());
    auto said = runToolsTask(runner->run(*got, {"version"}, 10));
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text, "our adb version\n");

    // Found again: nothing more is fetched.
    web->clearLog();
    auto again = runToolsTask(TVPlatformTools::getADB(mac, runner));
    ASSERT_TRUE(again);
    EXPECT_TRUE(web->requestLog().empty());
}

TEST_F(TVPlatformToolsTest, EveryFaultOfTheVendorsSideIsAToolsErrorLeavingNoWorkingFolderAndTheEarlierCopy) {
    startVendor();
    const std::string host(PlatformToolsArchive::host);
    const std::string good = archiveBytes;
    struct Case {
        const char* what;
        std::function<void(TVPlatformToolsTest&)> arrange;
        bool dittoFails = false;
    };
    const std::vector<Case> cases = {
        {"manifest 404",
         [host](TVPlatformToolsTest& t) {
             t.web->injectFault(host, "/android/repository/repository2-3.xml",
                                simweb::WebFault{simweb::WebFault::Kind::status, 404, "", 0});
         }},
        {"manifest without an archive", [](TVPlatformToolsTest& t) { t.manifestText = "<sdk/>"; }},
        {"archive 404",
         [host](TVPlatformToolsTest& t) {
             t.web->injectFault(host, std::string("/android/repository/") + archiveName,
                                simweb::WebFault{simweb::WebFault::Kind::status, 404, "", 0});
         }},
        {"wrong size", [good](TVPlatformToolsTest& t) { t.publish(good, std::nullopt, good.size() - 1); }},
        {"longer size", [good](TVPlatformToolsTest& t) { t.publish(good, std::nullopt, good.size() + 1); }},
        {"wrong SHA-1", [good](TVPlatformToolsTest& t) { t.publish(good, std::string(40, 'a')); }},
        {"zip-slip",
         [](TVPlatformToolsTest& t) {
             t.publish(toolsZip(t.root / "scratch", {{"../../escaped", "x"}, {"platform-tools/adb", t.adbScript}}));
         }},
        {"unsigned tool",
         [](TVPlatformToolsTest& t) {
             t.publish(toolsZip(t.root / "scratch", {{"platform-tools/adb", t.adbScript}}));
         }},
        {"another team's tool", [](TVPlatformToolsTest& t) { t.publish(t.signedArchive(&t.signing.otherTeam)); }},
        {"ditto exit 1", [](TVPlatformToolsTest&) {}, true},
    };
    // An earlier copy whose signature no longer passes: fetched over, but kept when that fails.
    const fs::path own = TVPlatformTools::ownADB(mac);
    toolsWrite(own, "#!/bin/sh\necho earlier\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web->clearFaults();
        publish(good);
        c.arrange(*this);
        std::shared_ptr<const TVProcessRunning> runner =
            c.dittoFails ? std::shared_ptr<const TVProcessRunning>(std::make_shared<FailingDittoRunner>())
                         : std::make_shared<tv::TVProcessRunner>();
        auto got = runToolsTask(TVPlatformTools::getADB(mac, runner));
        ASSERT_FALSE(got);
        EXPECT_TRUE(isToolsError(got.error()));
        EXPECT_TRUE(workingFolders().empty());
        EXPECT_EQ(toolsRead(own), "#!/bin/sh\necho earlier\n");
        EXPECT_FALSE(fs::exists(mac.dataFolder / "escaped"));
    }
    // Redirects: the manifest sent elsewhere, the archive sent to plain http.
    const std::string manifestPath = "/android/repository/repository2-3.xml";
    const std::string archivePath = std::string("/android/repository/") + archiveName;
    for (const auto& [path, to] : std::vector<std::pair<std::string, std::string>>{
             {manifestPath, "https://elsewhere.test" + manifestPath}, {archivePath, "http://" + host + archivePath}}) {
        SCOPED_TRACE(path);
        web->clearFaults();
        publish(good);
        (path == manifestPath ? manifestMovedTo : archiveMovedTo) = to;
        auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
        ASSERT_FALSE(got);
        EXPECT_TRUE(isToolsError(got.error()));
        EXPECT_TRUE(workingFolders().empty());
        EXPECT_EQ(toolsRead(own), "#!/bin/sh\necho earlier\n");
        manifestMovedTo = archiveMovedTo = std::nullopt;
    }
    // With the service mended, the same fetch installs over the earlier copy.
    auto mended = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
    ASSERT_TRUE(mended);
    EXPECT_EQ(toolsRead(own), adbScript);
}

// Whatever the unpacking left, however deep, no working folder stays behind. The tree outdepths
// the open-file limit, lowered so that it is a few thousand levels on any machine.
TEST_F(TVPlatformToolsTest, AFailedUnpackLeavesNoWorkingFolderHoweverDeepItsTree) {
    LoweredOpenFiles limit(1024);
    startVendor();
    auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<DeepTreeDittoRunner>()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(isToolsError(got.error()));
    EXPECT_TRUE(workingFolders().empty());
}

TEST_F(TVPlatformToolsTest, OnlyOurOwnCopysServerIsToldToStop) {
    runtime::TestRuntime rt;
    auto runner = std::make_shared<RecordingToolsRunner>();
    toolsWrite(mac.onMac("/opt/homebrew/bin/adb"), "#!/bin/sh\n");
    TVPlatformTools::stopPrivateServer(mac, runner);
    rt.runUntilIdle();
    EXPECT_TRUE(runner->calls.empty());

    placeOwnCopy(signing.vendor);
    TVPlatformTools::stopPrivateServer(mac, runner);
    rt.runUntilIdle();
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].executable, TVPlatformTools::ownADB(mac).string());
    EXPECT_EQ(runner->calls[0].arguments, std::vector<std::string>{"kill-server"});
    EXPECT_EQ(runner->calls[0].timeout, 5);
}

TEST_F(TVPlatformToolsTest, ACancelledFetchEndsWithTheCancellationAndNoWorkingFolder) {
    startVendor();
    web->injectFault(std::string(PlatformToolsArchive::host), std::string("/android/repository/") + archiveName,
                     simweb::WebFault{simweb::WebFault::Kind::silent, 0, "", 0});
    auto promise = std::make_shared<std::promise<ToolsOutcome<std::string>>>();
    auto future = promise->get_future();
    auto handle = runtime::spawn(toolsQueue(), TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()),
                                 [promise](ToolsOutcome<std::string> r) { promise->set_value(std::move(r)); });
    ASSERT_TRUE(web->awaitHeldReplies(1, 20));
    EXPECT_EQ(workingFolders().size(), 1u);
    handle.cancel();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto got = future.get();
    ASSERT_FALSE(got);
    EXPECT_THROW(std::rethrow_exception(got.error()), runtime::CancelledError);
    EXPECT_TRUE(workingFolders().empty());
    web->clearFaults();

    // Cancelled while unpacking: nothing is installed.
    auto runner = std::make_shared<CancellingDittoRunner>();
    auto unpacking = std::make_shared<std::promise<ToolsOutcome<std::string>>>();
    auto unpacked = unpacking->get_future();
    runner->fetchHandle.set_value(
        runtime::spawn(toolsQueue(), TVPlatformTools::getADB(mac, runner),
                       [unpacking](ToolsOutcome<std::string> r) { unpacking->set_value(std::move(r)); }));
    ASSERT_EQ(unpacked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto cancelled = unpacked.get();
    ASSERT_FALSE(cancelled);
    EXPECT_THROW(std::rethrow_exception(cancelled.error()), runtime::CancelledError);
    EXPECT_TRUE(workingFolders().empty());
    EXPECT_FALSE(fs::exists(TVPlatformTools::ownADB(mac)));
}

// ---- A fetch killed on the way ----

// Runs ditto for real, with a kill point as it is asked, one halfway (leaving what an unpacking
// cut short leaves: the tools' folder with half an adb) and one as it has ended.
class KillPointDittoRunner final : public TVProcessRunning {
  public:
    testing_support::KillPoint point;
    runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                       double timeout) const override {
        const bool unpacking = executable.ends_with("/usr/bin/ditto");
        if (unpacking) {
            point({});
            const fs::path into = arguments.at(3);
            point([into] { toolsWrite(into / "platform-tools" / "adb", "#!/bin/sh\necho \"our"); });
        }
        auto real = tv::TVProcessRunner().run(std::move(executable), std::move(arguments), timeout);
        TVCommandOutput out = co_await std::move(real);
        if (unpacking) point({});
        co_return out;
    }
};

class TVToolsKillTest : public TVPlatformToolsTest {
  public:
    // A fetch in a child process that kills itself (SIGKILL) at its `killAt`-th kill point:
    // each step of the file helpers (the tools' folders, the reads of the signature check, the
    // download's removal) and the three of the ditto runner; 0: none. `meanwhile` runs here while
    // the child does, given its process id. The wait status: signalled when it died on the way,
    // exited with 0 when the fetch installed our copy.
    int fetchInChild(int killAt, const std::function<void(pid_t)>& meanwhile = {}) {
        return testing_support::killedAtPoint(
            killAt,
            [&](const testing_support::KillPoint& point) {
                // The threads of this process's runtime and session stayed with the parent: the
                // child has its own.
                runtime::TestRuntime rt;
                TVToolsMac here = mac;
                here.session = std::make_shared<URLSession>(sessionConfig);
                auto runner = std::make_shared<KillPointDittoRunner>();
                runner->point = point;
                std::optional<bool> installed;
                runtime::spawn(runtime::mainQueue(), TVPlatformTools::getADB(here, runner),
                               [&](ToolsOutcome<std::string> r) { installed = r.has_value(); });
                rt.waitUntil([&] { return installed.has_value(); }, std::chrono::seconds(60));
                return installed == std::optional<bool>(true) ? 0 : 3;
            },
            {}, meanwhile);
    }

    // The next launch, then the next fetch: no working folder is left at either, our copy is
    // absent or whole and trusted, and the fetch installs it.
    void expectLaunchAndFetchClean() {
        EXPECT_EQ(TVPlatformTools::removeLeftWorkingFolders(mac.dataFolder), leftBefore);
        EXPECT_TRUE(workingFolders().empty());
        const fs::path own = TVPlatformTools::ownADB(mac);
        if (fs::exists(own)) {
            EXPECT_EQ(TVPlatformTools::installedADB(mac), own.string()) << "our copy is whole";
        }
        fs::remove_all(mac.dataFolder / "TV" / "platform-tools");
        auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
        ASSERT_TRUE(got);
        EXPECT_EQ(toolsRead(*got), adbScript);
        EXPECT_TRUE(workingFolders().empty());
        fs::remove_all(mac.dataFolder / "TV");
    }
    std::size_t leftBefore = 0;
};

TEST_F(TVToolsKillTest, AFetchKilledAtEachStepOfItsDownloadAndUnpackingLeavesNoWorkingFolderAfterTheNextLaunch) {
    startVendor();
    const std::string archivePath = std::string("/android/repository/") + archiveName;
    // Killed while the archive downloads: the reply is held, and the child killed from here.
    web->injectFault(std::string(PlatformToolsArchive::host), archivePath,
                     simweb::WebFault{simweb::WebFault::Kind::silent, 0, "", 0});
    const int held = fetchInChild(0, [&](pid_t child) {
        EXPECT_TRUE(web->awaitHeldReplies(1, 30));
        ::kill(child, SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(held) && WTERMSIG(held) == SIGKILL) << held;
    web->clearFaults();
    leftBefore = workingFolders().size();
    EXPECT_EQ(leftBefore, 1u) << "the download's working folder is left";
    expectLaunchAndFetchClean();

    int killed = 0, left = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        const int status = fetchInChild(killAt);
        leftBefore = workingFolders().size();
        left += leftBefore > 0 ? 1 : 0;
        expectLaunchAndFetchClean();
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
        ASSERT_LT(killAt, 200) << "the fetch never ran whole";
    }
    EXPECT_GE(killed, 6);
    EXPECT_GE(left, 4) << "kills between the working folder's making and its removal";
}

// The launch and the next fetch remove a working folder no fetch holds, however it was left,
// and nothing else: not one a running fetch holds, not our copy, not a link or a folder named
// otherwise.
TEST_F(TVPlatformToolsTest, OnlyWorkingFoldersNoFetchHoldsAreRemovedAtLaunchAndByTheNextFetch) {
    const fs::path tv = mac.dataFolder / "TV";
    const auto leave = [&] {
        const fs::path folder = tv / support::UUID::random().string();
        toolsWrite(folder / archiveName, "PK");
        toolsWrite(folder / "platform-tools" / "adb", adbScript);
        return folder;
    };
    const fs::path left = leave();
    const fs::path running = leave();
    const int hold = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(hold, LOCK_EX | LOCK_NB), 0);
    placeOwnCopy(signing.vendor);
    const std::string lower = [] {
        std::string s = support::UUID::random().string();
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }();
    toolsWrite(tv / lower / "kept", "x");
    toolsWrite(tv / "notes" / "kept", "x");
    toolsWrite(root / "outside" / "kept", "x");
    fs::create_directory_symlink(root / "outside", tv / support::UUID::random().string());

    EXPECT_EQ(TVPlatformTools::removeLeftWorkingFolders(mac.dataFolder), 1u);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running / "platform-tools" / "adb"));
    EXPECT_EQ(TVPlatformTools::installedADB(mac), TVPlatformTools::ownADB(mac).string());
    EXPECT_TRUE(fs::exists(tv / lower / "kept"));
    EXPECT_TRUE(fs::exists(tv / "notes" / "kept"));
    EXPECT_TRUE(fs::exists(root / "outside" / "kept"));

    // The next fetch (whose copy no longer passes) does the same before it makes its own.
    startVendor();
    const fs::path second = leave();
    ::chmod(TVPlatformTools::ownADB(mac).c_str(), 0644);
    auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
    ASSERT_TRUE(got);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(running / "platform-tools" / "adb"));
    EXPECT_TRUE(fs::exists(root / "outside" / "kept"));
    // Once its fetch has ended (the lock goes with the process, however it ends), it goes too.
    ::close(hold);
    EXPECT_EQ(TVPlatformTools::removeLeftWorkingFolders(mac.dataFolder), 1u);
    EXPECT_FALSE(fs::exists(running));
}
} // namespace

namespace {

// The vendor's own service on the simulated web, with our adb stand-in signed in its archive.
TEST_F(TVPlatformToolsTest, TheVendorServiceArchiveInstallsAndEachOfItsFaultsIsRefused) {
    web = std::make_unique<simweb::Web>(
        simweb::Web::Options{root / "Simulated Web", {std::string(PlatformToolsArchive::host)}, {}});
    std::string error;
    ASSERT_TRUE(web->open(error)) << error;
    simweb::vendor::VendorService vendor(*web, {QUENDAL_ADB, signing.vendor});
    ASSERT_TRUE(web->start(error)) << error;
    URLSession::Configuration c;
    c.caFile = web->certificates().caCertificate;
    c.connectTo = web->connectTo();
    mac.session = std::make_shared<URLSession>(c);
    // The manifest names the macOS archive among the others, and the archive matches it.
    auto entry = PlatformToolsArchive::fromManifest(vendor.manifest());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->file(), simweb::vendor::kArchiveFile);
    EXPECT_EQ(entry->size(), static_cast<std::int64_t>(vendor.archive().size()));

    using Fault = simweb::vendor::VendorService::Fault;
    for (Fault f :
         {Fault::tamperedArchive, Fault::unsignedTool, Fault::zipSlip, Fault::wrongDigest, Fault::wrongSize}) {
        SCOPED_TRACE(static_cast<int>(f));
        vendor.setFault(f);
        auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
        ASSERT_FALSE(got);
        EXPECT_TRUE(isToolsError(got.error()));
        EXPECT_TRUE(workingFolders().empty());
        EXPECT_FALSE(fs::exists(TVPlatformTools::ownADB(mac)));
        EXPECT_FALSE(fs::exists(mac.dataFolder / "escaped"));
        EXPECT_FALSE(fs::exists(mac.dataFolder / "TV" / "escaped"));
    }
    vendor.setFault(Fault::none);
    auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
    ASSERT_TRUE(got);
    EXPECT_EQ(toolsRead(*got), toolsRead(QUENDAL_ADB));
    EXPECT_EQ(TVPlatformTools::installedADB(mac), *got);

    // Made once: a second start serves the very same archive.
    const std::string first = vendor.archive();
    simweb::vendor::VendorService again(*web, {QUENDAL_ADB, signing.vendor});
    EXPECT_EQ(again.archive(), first);
}

// The vendor's host is a setting: a vendor serving another host is fetched from there, and the
// default host is then not asked at all.
TEST_F(TVPlatformToolsTest, TheToolsComeFromTheVendorHostOfTheSetting) {
    const std::string other = "tools.elsewhere.test";
    web = std::make_unique<simweb::Web>(simweb::Web::Options{root / "Simulated Web", {other}, {}});
    std::string error;
    ASSERT_TRUE(web->open(error)) << error;
    simweb::vendor::VendorService vendor(*web, {QUENDAL_ADB, signing.vendor, other});
    ASSERT_TRUE(web->start(error)) << error;
    URLSession::Configuration c;
    c.caFile = web->certificates().caCertificate;
    c.connectTo = web->connectTo();
    mac.session = std::make_shared<URLSession>(c);
    EXPECT_EQ(mac.toolsHost, std::string(PlatformToolsArchive::host)); // the default, refused by this session's map
    ASSERT_FALSE(runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>())));
    mac.toolsHost = other;
    auto got = runToolsTask(TVPlatformTools::getADB(mac, std::make_shared<tv::TVProcessRunner>()));
    ASSERT_TRUE(got);
    EXPECT_EQ(toolsRead(*got), toolsRead(QUENDAL_ADB));
    EXPECT_TRUE(workingFolders().empty());
}

} // namespace
