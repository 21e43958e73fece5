/*
 * Fetches the release document, then the package, through one URL session, and turns transport
 * errors, bad replies and oversized files into distinct exceptions. A caller takes the release
 * returned by the first step and passes it to the second. Private folders are noted in a shared
 * list as they are made: a failed download removes its own folder at once, and the destructor
 * removes those still there.
 */
#include "Quendal/TV/TVDownloads.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Network/URLSession.h"
#include "Runtime/Task.h"
#include "Support/UUID.h"

namespace tv {

using platform::network::URLErrorCode;
using platform::network::URLFailure;
using quendalkit::TVInstallError;
using quendalkit::TVRelease;

// Held through a pointer, so the const download() can still add to the list; the mutex guards it
// there and in the destructor.
struct TVDownloads::Folders {
    std::mutex m;
    std::vector<std::filesystem::path> made;
};

namespace {

std::shared_ptr<platform::network::URLSession>
downloadsSession(const std::shared_ptr<platform::network::URLSession>& own) {
    if (own) return own;
    throw URLFailure({URLErrorCode::cannotConnect, "no URL session"});
}

[[noreturn]] void throwTransport(const platform::network::URLError& error) {
    if (error.code == URLErrorCode::cancelled) throw runtime::CancelledError();
    throw URLFailure(error);
}

// A new folder only this user can enter, in the system's temporary folder.
std::filesystem::path makePrivateFolder() {
    // mkdtemp writes the chosen name over the six X's in place, so the string must be writable and
    // afterwards holds the new folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-tv-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

} // namespace

TVDownloads::TVDownloads(std::string service, std::shared_ptr<platform::network::URLSession> session)
    : service_(std::move(service)), session_(std::move(session)), folders_(std::make_shared<Folders>()) {}

TVDownloads::~TVDownloads() {
    std::lock_guard lock(folders_->m);
    for (const auto& folder : folders_->made) {
        // The error_code overload reports failure without throwing from a destructor, and a folder
        // that a failed download already removed is no error.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

runtime::Task<TVRelease> TVDownloads::release() const {
    auto session = downloadsSession(session_);
    platform::network::URLRequest request;
    // A base of a/b and one of a/b/ both give a/b/tv/latest.json.
    request.url = service_ + (service_.ends_with('/') ? "" : "/") + "tv/latest.json";
    // The session keeps no cache; ask any cache on the way not to answer either.
    request.headers = {{"Cache-Control", "no-cache"}};
    request.idleTimeout = releaseLimit;
    auto reply = co_await session->data(std::move(request));
    if (!reply) throwTransport(reply.error());
    if (reply->status != 200) throw TVInstallError(TVInstallError::badRelease);
    auto release = TVRelease::fromJSON(reply->body);
    if (!release) throw TVInstallError(TVInstallError::badRelease);
    release->validate(service_);
    co_return std::move(*release);
}

runtime::Task<std::string> TVDownloads::download(TVRelease release) const {
    auto session = downloadsSession(session_);
    const std::int64_t limit = release.size.value_or(TVRelease::maxSize);
    const std::filesystem::path folder = makePrivateFolder();
    {
        // The block releases the mutex before the co_await below can suspend.
        std::lock_guard lock(folders_->m);
        folders_->made.push_back(folder);
    }
    const std::filesystem::path file = folder / (support::UUID::random().string() + "-" + release.filename());
    // Until the file is handed over, every way out removes it and its folder.
    struct Cleanup {
        std::filesystem::path folder;
        bool keep = false;
        ~Cleanup() {
            if (keep) return;
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } cleanup{folder};

    platform::network::URLRequest request;
    request.url = release.url;
    request.idleTimeout = downloadLimit;
    auto reply = co_await session->download(std::move(request), file, limit);
    if (!reply) {
        if (reply.error().code == URLErrorCode::bodyTooLarge) throw TVInstallError(TVInstallError::badChecksum);
        throwTransport(reply.error());
    }
    if (reply->status != 200) throw TVInstallError(TVInstallError::badRelease);
    // lstat looks at the path itself, so a link in the file's place is refused. With a limit of
    // 1000, a file of exactly 1000 bytes passes, but an announced length of 1200 is refused
    // whatever the file's size.
    struct stat st {};
    const bool sized = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!sized || st.st_size > limit || reply->expectedLength > limit || reply->length > limit)
        throw TVInstallError(TVInstallError::badChecksum);
    cleanup.keep = true;
    co_return file.string();
}

} // namespace tv
