// The release document and the package download over real TLS on loopback, against the
// simulated web, through the app's URL session.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "Platform/Network/URLSession.h"
#include "Quendal/TV/TVDownloads.h"
#include "Runtime/Runtime.h"
#include "SimulatedWeb/Server/Web.h"
#include "Support/Digest.h"

using namespace quendalkit;
using platform::network::URLErrorCode;
using platform::network::URLFailure;
using platform::network::URLRequest;
using platform::network::URLSession;

namespace {

// The form in which a spawned task hands over its end: the value, or whatever it threw.
template <class T> using DownloadsOutcome = std::expected<T, std::exception_ptr>;

// These tests use real sockets, so they need a real queue and not virtual time. The static keeps
// one queue for the whole process, and the returned reference stays valid between tests.
runtime::Executor& downloadsQueue() {
    static auto queue = runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.tv-downloads");
    return *queue;
}

// Runs the task on a real queue and waits (bounded) for its end.
template <class T> DownloadsOutcome<T> runDownloadTask(runtime::Task<T> task) {
    // Shared with the callback, because after a timeout the task may still end later, when this
    // function has already returned.
    auto promise = std::make_shared<std::promise<DownloadsOutcome<T>>>();
    auto future = promise->get_future();
    runtime::spawn(downloadsQueue(), std::move(task),
                   [promise](DownloadsOutcome<T> r) { promise->set_value(std::move(r)); });
    // The bound turns a task that hangs into a failed test and keeps the whole run from standing
    // still.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the task did not end";
        return std::unexpected(std::exception_ptr());
    }
    return future.get();
}

// Gives the install error's case, or nothing for an exception of another type, so a transport
// failure can't pass for the expected case.
std::optional<TVInstallError::Case> installCaseOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const TVInstallError& error) {
        return error.value();
    } catch (...) {
        return std::nullopt;
    }
}

// Goes down into subfolders and lists folders as well as files, so an empty result means that
// neither a package nor its private folder is left.
std::vector<std::filesystem::path> entriesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) out.push_back(e.path());
    return out;
}

// The members are public because the table of cases reaches them through a TVDownloadsTest&, which
// protected access from a derived test class wouldn't allow.
class TVDownloadsTest : public ::testing::Test {
  public:
    static constexpr const char* service = "https://norvane.test/";

    void SetUp() override {
        // The process id keeps test processes running side by side apart. Anything left under the
        // same name is removed first, since the tests count what lies in tmp.
        root = std::filesystem::temp_directory_path() / ("quendal-tv-downloads-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "tmp");
        const char* old = std::getenv("TMPDIR");
        // Copied into a string before setenv runs, as the pointer from getenv may not outlive a
        // change to the variable.
        oldTMPDIR = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

        // Serves two hosts, of which the session below can reach only one.
        web = std::make_unique<simweb::Web>(
            simweb::Web::Options{root / "Simulated Web", {"norvane.test", "mirror.test"}, {}});
        std::string error;
        ASSERT_TRUE(web->open(error)) << error;
        // The handler reads the member on each request, so a test may set the document after
        // SetUp.
        web->mount("norvane.test", "/tv/latest.json",
                   [this](const simweb::WebRequest&) { return simweb::WebReply(200, document); });
        // Mounted by the start of the path, so a request for norvane-tv-3.0.apk ends up here too.
        web->mount("norvane.test", "/tv/norvane-tv-", [this](const simweb::WebRequest&) {
            return simweb::WebReply(200, package, "application/vnd.android.package-archive");
        });
        ASSERT_TRUE(web->start(error)) << error;
        URLSession::Configuration c;
        // The simulated web signs its own certificates, so the session is given that authority.
        // The map below then leads the host names to the local server.
        c.caFile = web->certificates().caCertificate;
        c.connectTo = web->connectTo();
        c.connectTo.erase("mirror.test"); // served, but not one the session may reach
        session = std::make_shared<URLSession>(c);
    }
    void TearDown() override {
        // The client goes before the server it talks to, and both go before the folder that holds
        // the web's files.
        session.reset();
        web.reset();
        // Puts back the old value or, if there was none, removes the variable. An empty value
        // would not be the same as none.
        if (oldTMPDIR) ::setenv("TMPDIR", oldTMPDIR->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::filesystem::remove_all(root);
    }

    // The digest is taken from the very bytes that the web serves, so a release is right in all
    // but what a test changes. Without a size, the release publishes none.
    TVRelease releaseOf(std::optional<std::int64_t> size) const {
        return TVRelease{"norvane-tv", "3.0", "https://norvane.test/tv/norvane-tv-3.0.apk",
                         support::hexDigest(support::DigestAlgorithm::sha256, package), size};
    }
    // Written by hand with no escaping, so the fields must hold no quotes or backslashes. The size
    // is left out altogether when the release has none.
    std::string documentOf(const TVRelease& r) const {
        std::string doc = R"({"product":")" + r.product + R"(","versionName":")" + r.versionName + R"(","url":")" +
                          r.url + R"(","sha256":")" + r.sha256 + "\"";
        if (r.size) doc += ",\"size\":" + std::to_string(*r.size);
        return doc + "}";
    }

    std::filesystem::path root;
    std::optional<std::string> oldTMPDIR;
    std::unique_ptr<simweb::Web> web;
    std::shared_ptr<URLSession> session;
    // 20 bytes of heading and 70000 of filling make 70020 bytes: well over the small limits used
    // below (100 and 4096), and well under the limit of 1 << 20.
    std::string package = "PK\x03\x04 norvane-tv 3.0 " + std::string(70000, 'q');
    std::string document;
};

TEST_F(TVDownloadsTest, TheReleaseIsFetchedUncachedAndChecked) {
    const TVRelease published = releaseOf(static_cast<std::int64_t>(package.size()));
    document = documentOf(published);
    tv::TVDownloads downloads(service, session);
    auto got = runDownloadTask(downloads.release());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, published);
    // Exactly one request may have been made, so the header checked below belongs to the release
    // document.
    const auto log = web->requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/tv/latest.json");
    bool noCache = false;
    // The log's header names are compared in lower case. One matching header is enough.
    for (const auto& [name, value] : log[0].headers) noCache |= name == "cache-control" && value == "no-cache";
    EXPECT_TRUE(noCache);
}

TEST_F(TVDownloadsTest, ANon200ReplyOrABadDocumentIsABadRelease) {
    // Each case changes only what the web serves. The service and the call stay the same, and so
    // does the expected error.
    struct Case {
        const char* what;
        std::function<void(TVDownloadsTest&)> arrange;
    };
    const std::vector<Case> cases = {
        {"404",
         [](TVDownloadsTest& t) {
             // The document is good, so without the injected status this case would succeed.
             t.document = t.documentOf(t.releaseOf(std::nullopt));
             t.web->injectFault("norvane.test", "/tv/latest.json",
                                simweb::WebFault{simweb::WebFault::Kind::status, 404, "{}", 0});
         }},
        {"not a release", [](TVDownloadsTest& t) { t.document = R"({"product":"norvane-tv"})"; }},
        {"not JSON", [](TVDownloadsTest& t) { t.document = "<html>"; }},
        {"a package elsewhere",
         [](TVDownloadsTest& t) {
             // A correct release in every field but its host. The package has to come from the
             // service's own host, so the document is refused before any download.
             TVRelease r = t.releaseOf(std::nullopt);
             r.url = "https://mirror.test/tv/norvane-tv-3.0.apk";
             t.document = t.documentOf(r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the first case's 404 would stay in force and the later cases would fail for
        // the wrong reason.
        web->clearFaults();
        c.arrange(*this);
        tv::TVDownloads downloads(service, session);
        auto got = runDownloadTask(downloads.release());
        ASSERT_FALSE(got);
        EXPECT_EQ(installCaseOf(got.error()), TVInstallError::badRelease);
    }
}

TEST_F(TVDownloadsTest, ThePackageLandsOwnerOnlyInAPrivateFolderAndItsFolderGoesWithTheService) {
    std::string path;
    {
        // The inner block ends the service before the last check, which is about what its
        // destruction removes.
        tv::TVDownloads downloads(service, session);
        auto got = runDownloadTask(downloads.download(releaseOf(static_cast<std::int64_t>(package.size()))));
        ASSERT_TRUE(got);
        path = *got;
        const std::filesystem::path file(path);
        // One folder of the service's own lies between the temporary folder and the package.
        // TMPDIR points to root/tmp because SetUp set it.
        EXPECT_EQ(file.parent_path().parent_path(), root / "tmp");
        EXPECT_TRUE(file.filename().string().ends_with("-norvane-tv-3.0.apk"));
        // 36 characters, a dash and the 18 of the package's name make 55.
        EXPECT_EQ(file.filename().string().size(), 36 + 1 + std::string("norvane-tv-3.0.apk").size());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type and leaves the permission bits. Others can neither read nor
        // replace the package between its download and its install.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
        // The installer checks and removes the package; the service's folder stays until it ends.
        std::filesystem::remove(file);
        // Removing the package must not take the folder along, since the same service may download
        // again.
        EXPECT_TRUE(std::filesystem::exists(file.parent_path()));
    }
    // The service is gone, and its folder with it, although the package had been removed by
    // someone else.
    EXPECT_TRUE(entriesIn(root / "tmp").empty());
}

TEST_F(TVDownloadsTest, APackageOverItsLimitIsABadChecksumAndLeavesNothing) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> size;
        // No value means that the download must succeed.
        std::optional<TVInstallError::Case> expected;
    };
    // n is 70020, so the first case allows 70019 bytes and is exceeded by the very last one. A
    // limit of n itself must still pass.
    const std::int64_t n = static_cast<std::int64_t>(package.size());
    const std::vector<Case> cases = {
        {"one byte over its size", n - 1, TVInstallError::badChecksum},
        {"far over its size", 100, TVInstallError::badChecksum},
        {"exactly its size", n, std::nullopt},
        {"no size published", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tv::TVDownloads downloads(service, session);
        auto got = runDownloadTask(downloads.download(releaseOf(c.size)));
        if (c.expected) {
            ASSERT_FALSE(got);
            EXPECT_EQ(installCaseOf(got.error()), *c.expected);
            // Checked while the service is still alive: the failed download cleans up by itself
            // and doesn't leave it to the service's end.
            EXPECT_TRUE(entriesIn(root / "tmp").empty());
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(std::filesystem::file_size(*got), package.size());
            // The test takes the installer's part here, as the caller owns the finished package.
            std::filesystem::remove(*got);
        }
    }
}

TEST_F(TVDownloadsTest, ANon200PackageIsABadReleaseAndATransportFailureIsThrownAsIs) {
    tv::TVDownloads downloads(service, session);
    // The fault's path begins like the mounted one, so it catches the package and leaves the
    // release document alone.
    web->injectFault("norvane.test", "/tv/norvane-tv-",
                     simweb::WebFault{simweb::WebFault::Kind::status, 404, "gone", 0});
    auto missing = runDownloadTask(downloads.download(releaseOf(std::nullopt)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(installCaseOf(missing.error()), TVInstallError::badRelease);
    EXPECT_TRUE(entriesIn(root / "tmp").empty());

    // The connection now breaks without any reply. That says nothing about the release, so the
    // transport's own error must come through and not be turned into an install error.
    web->injectFault("norvane.test", "/tv/norvane-tv-", simweb::WebFault{simweb::WebFault::Kind::drop, 0, "", 0});
    auto dropped = runDownloadTask(downloads.download(releaseOf(std::nullopt)));
    ASSERT_FALSE(dropped);
    try {
        std::rethrow_exception(dropped.error());
    } catch (const URLFailure& f) {
        // Nobody cancelled the download, so a lost connection must not be reported as a
        // cancellation.
        EXPECT_NE(f.error.code, URLErrorCode::cancelled);
    } catch (...) {
        ADD_FAILURE() << "not the transport's failure";
    }
    EXPECT_TRUE(entriesIn(root / "tmp").empty());
}

TEST_F(TVDownloadsTest, TheSessionDownloadsIntoANewFileUnderItsLimitAndReachesOnlyItsHosts) {
    // Lies outside tmp, as this test names the target itself and doesn't go through the service's
    // private folder.
    const auto file = root / "one.bin";
    auto got = runDownloadTask(
        session->download(URLRequest{"GET", "https://NORVANE.test/tv/norvane-tv-3.0.apk", {}, {}, {}}, file, 1 << 20));
    // There are two layers: the outer one fails if the task threw, the inner one if the session
    // returned an error. The later checks look at both in the same order.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->status, 200);
    // The host in capitals is matched to the map all the same, and the address is given back as it
    // was written.
    EXPECT_EQ((*got)->finalURL, "https://NORVANE.test/tv/norvane-tv-3.0.apk");
    EXPECT_EQ((*got)->expectedLength, static_cast<std::int64_t>(package.size()));
    EXPECT_EQ((*got)->length, static_cast<std::int64_t>(package.size()));

    // A file already there is never written through.
    auto again = runDownloadTask(
        session->download(URLRequest{"GET", "https://norvane.test/tv/norvane-tv-3.0.apk", {}, {}, {}}, file, 10));
    ASSERT_TRUE(again);
    ASSERT_FALSE(*again);
    // The size is still 70020, so the second attempt neither shortened nor replaced the first
    // file.
    EXPECT_EQ(std::filesystem::file_size(file), package.size());

    // An announced length over the limit ends the download before the body; no file stays.
    web->clearLog();
    const auto big = root / "big.bin";
    // Makes the server announce more than the 4096 bytes allowed, on all paths under /tv/.
    web->injectFault("norvane.test", "/tv/", simweb::WebFault{simweb::WebFault::Kind::oversize, 0, "", 0});
    auto over = runDownloadTask(
        session->download(URLRequest{"GET", "https://norvane.test/tv/norvane-tv-3.0.apk", {}, {}, {}}, big, 4096));
    ASSERT_TRUE(over);
    ASSERT_FALSE(*over);
    EXPECT_EQ(over->error().code, URLErrorCode::bodyTooLarge);
    EXPECT_FALSE(std::filesystem::exists(big));

    // A host outside the session's map is refused without a connection.
    web->clearLog();
    auto outside = runDownloadTask(session->data(URLRequest{"GET", "https://mirror.test/tv/latest.json", {}, {}, {}}));
    // The refusal is a returned error and not an exception, so the task itself ends well.
    ASSERT_TRUE(outside);
    ASSERT_FALSE(*outside);
    EXPECT_EQ(outside->error().code, URLErrorCode::cannotConnect);
    auto outsideDownload = runDownloadTask(session->download(
        URLRequest{"GET", "https://mirror.test/tv/norvane-tv-3.0.apk", {}, {}, {}}, root / "m.bin", 4096));
    ASSERT_TRUE(outsideDownload);
    ASSERT_FALSE(*outsideDownload);
    EXPECT_EQ(outsideDownload->error().code, URLErrorCode::cannotConnect);
    EXPECT_FALSE(std::filesystem::exists(root / "m.bin"));
    // The web does serve mirror.test, so an empty log shows that the session refused by itself and
    // that no request got through.
    EXPECT_TRUE(web->requestLog().empty());
}

} // namespace
