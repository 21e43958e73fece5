/*
 * Looks for a usable adb and, when there is none, fetches, checks and installs one. The fetch runs
 * in strict order: manifest, archive, archive check, unpacking, signature check, and only then the
 * swap into the installed place. Its working folder lives in an object on the coroutine's frame,
 * so an exception or a cancel cleans up as a normal return does. A process-wide mutex and a lock
 * on each folder let the removal of leftovers run beside a live fetch without touching its folder.
 */
#include "Quendal/TV/TVPlatformTools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Network/URLSession.h"
#include "Platform/Security/CodeSigning.h"
#include "QuendalKit/TV/PlatformToolsArchive.h"
#include "Runtime/Blocking.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "Support/Files.h"
#include "Support/UUID.h"

namespace tv {

namespace fs = std::filesystem;
using platform::network::URLErrorCode;
using platform::network::URLFailure;
using quendalkit::PlatformToolsArchive;
using quendalkit::TVInstallError;

namespace {

// stat follows links, so a link to an executable counts. The regular-file test is needed because
// folders usually carry execute permission too.
bool toolIsExecutable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool toolSignaturePasses(const TVToolsMac& mac, const fs::path& adb) {
    auto requirement = platform::security::CodeRequirement::compile(PlatformToolsArchive::codeRequirement);
    // A requirement that does not compile counts as a failed check, so the copy is not used.
    if (!requirement) return false;
    return platform::security::checkCode(adb, *requirement, mac.signingRoot, platform::security::strictValidate) ==
           platform::security::CodeValidity::valid;
}

// A variable that is not set reads the same as an empty one; callers then drop it because it does
// not start with a slash.
std::string toolsEnv(const TVToolsMac& mac, const std::string& name) {
    auto it = mac.environment.find(name);
    return it == mac.environment.end() ? std::string() : it->second;
}

// Whether `url` is on the vendor's download host `host` (and over https when asked).
bool onVendorHost(const std::string& url, const std::string& host, bool https) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto colon = lower.find("://");
    if (colon == std::string::npos) return false;
    if (https && lower.substr(0, colon) != "https") return false;
    std::string rest = lower.substr(colon + 3);
    const auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    // Text before an @ is user information, not the host, so such an address is refused rather
    // than parsed further.
    if (authority.find('@') != std::string::npos) return false;
    const auto port = authority.find(':');
    std::string wanted = host;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    return authority.substr(0, port) == wanted;
}

// A cancel leaves as CancelledError, so callers can tell a stop that was asked for from a network
// failure.
[[noreturn]] void throwToolsTransport(const platform::network::URLError& error) {
    if (error.code == URLErrorCode::cancelled) throw runtime::CancelledError();
    throw URLFailure(error);
}

// Working folders are made and locked, and left ones looked for, one at a time in this
// process, so that a look never finds a fetch's folder between its making and its lock.
std::mutex& workingFolderMutex() {
    static std::mutex m;
    return m;
}

// A fetch's working folder, held locked (an exclusive lock on the folder itself, which ends
// with the process however it ends) while the fetch runs. The download, then the folder, go on
// every way out: whatever an archive made in it, however deep (a tree too deep for the
// standard library's removal is removed too).
struct ToolsWorkingFolder {
    // An empty path or a lock of -1 means that step was not reached, and the destructor skips it.
    fs::path folder, download;
    int lock = -1;

    // Makes a fresh folder under `tvFolder`, owner-only, and locks it.
    void make(const fs::path& tvFolder) {
        std::lock_guard making(workingFolderMutex());
        const fs::path fresh = tvFolder / support::UUID::random().string();
        if (::mkdir(fresh.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), "mkdir");
        // Noted straight after mkdir, so the destructor still removes the folder when the open or
        // the lock below throws.
        folder = fresh;
        // An flock belongs to the open file description, which a child process would share;
        // O_CLOEXEC keeps a program started meanwhile from holding the lock after the fetch has
        // ended.
        lock = ::open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            throw std::system_error(errno, std::generic_category(), "flock");
    }
    // The lock is released last, so the folder counts as in use until its removal has been tried.
    ~ToolsWorkingFolder() {
        if (!download.empty()) (void)support::files::removeFile(download);
        if (!folder.empty()) (void)support::files::removeTree(folder);
        if (lock >= 0) ::close(lock);
    }
};

// The arguments are taken by value because the coroutine uses them after suspending, when the
// caller's own may be gone.
runtime::Task<std::string> fetchADB(TVToolsMac mac, std::shared_ptr<const quendalkit::TVProcessRunning> runner) {
    if (auto found = TVPlatformTools::installedADB(mac)) co_return *found;
    const auto& session = mac.session;
    if (!session) throw URLFailure({URLErrorCode::cannotConnect, "no URL session"});

    platform::network::URLRequest manifestRequest;
    manifestRequest.url = PlatformToolsArchive::manifest(mac.toolsHost);
    manifestRequest.idleTimeout = TVPlatformTools::manifestLimit;
    auto manifest = co_await session->data(std::move(manifestRequest));
    if (!manifest) throwToolsTransport(manifest.error());
    // Redirects are not followed, so the reply is from the address asked.
    if (manifest->status != 200) throw TVInstallError(TVInstallError::tools);
    const auto archive = PlatformToolsArchive::fromManifest(manifest->body);
    if (!archive) throw TVInstallError(TVInstallError::tools);
    co_await runtime::checkCancelled();

    const fs::path tvFolder = mac.dataFolder / "TV";
    if (auto made = support::files::createDirectories(tvFolder); !made)
        throw std::system_error(made.error().code, std::generic_category(), made.error().message);
    // What an earlier fetch left when the app was killed on the way goes first.
    TVPlatformTools::removeLeftWorkingFolders(mac.dataFolder);
    ToolsWorkingFolder work;
    // The look for leftovers has released the mutex by now. make() takes it again, and since it is
    // not recursive, calling one inside the other would deadlock.
    work.make(tvFolder);
    platform::network::URLRequest archiveRequest;
    archiveRequest.url = archive->url(mac.toolsHost);
    archiveRequest.idleTimeout = TVPlatformTools::archiveLimit;
    // Set before the transfer starts, so a partly written archive is removed as well.
    work.download = work.folder / archive->file();
    // Stopped as soon as it passes the size the manifest gives.
    auto downloaded = co_await session->download(std::move(archiveRequest), work.download, archive->size());
    if (!downloaded) {
        if (downloaded.error().code == URLErrorCode::bodyTooLarge) throw TVInstallError(TVInstallError::tools);
        throwToolsTransport(downloaded.error());
    }
    // The https and host test applies to the address the archive finally came from, not just the
    // one requested.
    if (downloaded->status != 200 || !onVendorHost(downloaded->finalURL, mac.toolsHost, true))
        throw TVInstallError(TVInstallError::tools);

    // The entry and path are copied into the function, so the blocking work does not refer to this
    // frame. It returns nothing, so only an exception can end the fetch here.
    std::function<void(const runtime::CancelHandle&)> check =
        [entry = *archive, path = work.download.string()](const runtime::CancelHandle& cancelled) {
            entry.verify(path, cancelled);
        };
    co_await runtime::runBlocking<void>(std::move(check));
    co_await runtime::checkCancelled();

    auto unpack = runner->run(mac.onMac(TVPlatformTools::ditto).string(),
                              {"-x", "-k", work.download.string(), work.folder.string()}, TVPlatformTools::dittoLimit);
    const quendalkit::TVCommandOutput unpacked = co_await std::move(unpack);
    const fs::path adb = work.folder / "platform-tools" / "adb";
    // A zero exit status is not enough: adb must also be where the archive is expected to put it,
    // be executable and pass the signature check.
    if (unpacked.status != 0 || !toolIsExecutable(adb) || !toolSignaturePasses(mac, adb))
        throw TVInstallError(TVInstallError::tools);
    co_await runtime::checkCancelled();

    // A rename cannot replace a folder that has contents, so the earlier copy goes first. This
    // comes after the checks, so a bad download or signature leaves that copy in place.
    const fs::path installed = tvFolder / "platform-tools";
    std::error_code ec;
    (void)support::files::removeTree(installed);
    // Moving the tools out of the working folder also keeps them from its clean-up when the
    // coroutine returns.
    fs::rename(work.folder / "platform-tools", installed, ec);
    if (ec) throw TVInstallError(TVInstallError::tools);
    co_return (installed / "adb").string();
}

} // namespace

// Joining a path with an absolute one discards the left side, so leading slashes go first: with
// root /desk, /usr/bin/ditto becomes /desk/usr/bin/ditto.
fs::path TVToolsMac::onMac(std::string_view macPath) const {
    std::string_view relative = macPath;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    return root / relative;
}

fs::path TVPlatformTools::ownADB(const TVToolsMac& mac) { return mac.dataFolder / "TV" / "platform-tools" / "adb"; }

std::optional<std::string> TVPlatformTools::installedADB(const TVToolsMac& mac) {
    std::vector<std::string> candidates;
    const std::string path = toolsEnv(mac, "PATH");
    std::size_t start = 0;
    // PATH entries that are empty or relative are skipped: /a:bin:/b yields /a/adb and /b/adb. The
    // <= lets a trailing colon end in one last empty entry, and an empty PATH in a single one.
    while (start <= path.size()) {
        const auto colon = path.find(':', start);
        const std::string entry = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (entry.starts_with('/')) candidates.push_back(entry + "/adb");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
        if (const std::string sdk = toolsEnv(mac, name); sdk.starts_with('/'))
            candidates.push_back(sdk + "/platform-tools/adb");
    const std::string home = mac.home.ends_with('/') ? mac.home : mac.home + "/";
    for (const std::string& fixed :
         {home + "Library/Android/sdk/platform-tools/adb", home + "Android/Sdk/platform-tools/adb",
          std::string("/opt/homebrew/bin/adb"), std::string("/usr/local/bin/adb"), std::string("/opt/local/bin/adb")})
        candidates.push_back(fixed);
    for (const auto& candidate : candidates)
        if (const fs::path here = mac.onMac(candidate); toolIsExecutable(here)) return here.string();
    // Our own copy comes last. One that fails its signature check is passed over, so fetchADB goes
    // on to fetch a new one.
    const fs::path own = ownADB(mac);
    if (toolIsExecutable(own) && toolSignaturePasses(mac, own)) return own.string();
    return std::nullopt;
}

runtime::Task<std::string> TVPlatformTools::getADB(TVToolsMac mac,
                                                   std::shared_ptr<const quendalkit::TVProcessRunning> runner) {
    return fetchADB(std::move(mac), std::move(runner));
}

std::size_t TVPlatformTools::removeLeftWorkingFolders(const fs::path& dataFolder) {
    std::lock_guard looking(workingFolderMutex());
    // Only folders named as a fetch names its own, never through a link.
    std::vector<fs::path> named;
    // A TV folder that does not exist sets this error, the loop is not entered and the result is
    // 0.
    std::error_code ec;
    for (fs::directory_iterator it(dataFolder / "TV", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto id = support::UUID::parse(name);
        // The name must match the identifier's own spelling exactly; platform-tools does not parse
        // and so stays.
        if (!id || id->string() != name) continue;
        // symlink_status judges the entry itself, so a link to a folder is left out. Removal waits
        // until the listing is done, so the folder is not changed while it is being read.
        if (std::error_code kind; it->symlink_status(kind).type() == fs::file_type::directory)
            named.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const auto& folder : named) {
        // This open has its own file description, so the lock attempt conflicts even with a fetch
        // in this same process; it then fails at once instead of waiting, and the folder is kept.
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) continue;
        // A fetch running now holds its own.
        if (::flock(held, LOCK_EX | LOCK_NB) == 0 && support::files::removeTree(folder)) ++removed;
        ::close(held);
    }
    return removed;
}

void TVPlatformTools::stopPrivateServer(const TVToolsMac& mac,
                                        std::shared_ptr<const quendalkit::TVProcessRunning> runner) {
    const fs::path own = ownADB(mac);
    // With no copy of our own, or no runner, there is nothing to stop and nothing is started.
    if (!toolIsExecutable(own) || !runner) return;
    // The runner waits for the child away from the main queue; its answer is of no interest.
    runtime::spawn(runtime::mainQueue(), runner->run(own.string(), {"kill-server"}, stopLimit),
                   [runner](std::expected<quendalkit::TVCommandOutput, std::exception_ptr>) {});
}

} // namespace tv
