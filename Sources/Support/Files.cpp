#include "Support/Files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace support::files {

namespace {

std::mutex hookMutex;
std::function<int(std::string_view)> faultHook;

// The errno the step fails with (0: it runs). `usual` is what a write-step hook's true means.
int injected(std::string_view step, int usual) {
    std::function<int(std::string_view)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    if (!hook) return 0;
    const int code = hook(step);
    return code < 0 ? usual : code;
}

// The writes held behind checks (WriteCheck), by the check's number.
struct HeldWrites {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::pair<std::vector<fs::path>, std::shared_ptr<std::function<int()>>>> checks;
};
HeldWrites& heldWrites() {
    static HeldWrites held;
    return held;
}
std::atomic<std::size_t> heldCount{0};
thread_local bool checking = false;

// One form for a file named either way: links resolved, "." and ".." gone.
fs::path sameFile(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// The errno a check holding the file's writes answers (0: the write goes on).
int heldBack(const fs::path& path) {
    if (heldCount.load(std::memory_order_acquire) == 0 || checking) return 0;
    const fs::path file = sameFile(path);
    std::shared_ptr<std::function<int()>> check;
    {
        std::lock_guard lock(heldWrites().mutex);
        for (const auto& [id, entry] : heldWrites().checks)
            if (std::find(entry.first.begin(), entry.first.end(), file) != entry.first.end()) {
                check = entry.second;
                break;
            }
    }
    if (!check) return 0;
    // The check may end its own hold: the copy keeps it alive while it runs.
    checking = true;
    int code = 0;
    try {
        code = (*check)();
    } catch (...) {
        checking = false;
        throw;
    }
    checking = false;
    return code;
}

std::unexpected<FileError> failure(int code, std::string_view what, const fs::path& path) {
    return std::unexpected(FileError{code, std::string(what) + " " + path.string() + ": " + std::strerror(code)});
}

FileResult<> writeAll(int fd, std::string_view bytes, const fs::path& path) {
    if (int code = injected("write", EIO)) return failure(code, "cannot write", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno, "cannot write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (int code = injected("fsync", EIO)) return failure(code, "cannot flush", path);
    if (::fsync(fd) != 0) return failure(errno ? errno : EIO, "cannot flush", path);
    return {};
}

void syncFolder(const fs::path& folder) {
    if (injected("fsync-dir", EIO)) return; // the rename has happened; a lost folder sync is not an error to report
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

WriteCheck::WriteCheck(const std::vector<fs::path>& paths, std::function<int()> check) {
    std::vector<fs::path> files;
    files.reserve(paths.size());
    for (const auto& p : paths) files.push_back(sameFile(p));
    std::lock_guard lock(heldWrites().mutex);
    id_ = heldWrites().next++;
    heldWrites().checks.emplace(
        id_, std::make_pair(std::move(files), std::make_shared<std::function<int()>>(std::move(check))));
    heldCount.fetch_add(1, std::memory_order_release);
}

WriteCheck::WriteCheck(WriteCheck&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

WriteCheck& WriteCheck::operator=(WriteCheck&& other) noexcept {
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

WriteCheck::~WriteCheck() { release(); }

void WriteCheck::release() {
    if (id_ == 0) return;
    std::lock_guard lock(heldWrites().mutex);
    if (heldWrites().checks.erase(std::exchange(id_, 0))) heldCount.fetch_sub(1, std::memory_order_release);
}

void setFaultCodeHook(std::function<int(std::string_view)> hook) {
    std::lock_guard lock(hookMutex);
    faultHook = std::move(hook);
}

void setFaultHook(std::function<bool(std::string_view)> hook) {
    if (!hook) return setFaultCodeHook({});
    // Asked for the steps of writes only; -1 stands for the step's usual errno.
    setFaultCodeHook([hook = std::move(hook)](std::string_view step) {
        if (step == "read" || step == "remove") return 0;
        return hook(step) ? -1 : 0;
    });
}

FileResult<> settleHeld(const fs::path& path) {
    if (int code = heldBack(path)) return failure(code, "held back from", path);
    return {};
}

FileResult<std::string> read(const fs::path& path, std::size_t maxBytes) {
    if (int code = heldBack(path)) return failure(code, "held back from reading", path);
    // Opened without blocking: a FIFO or device in the file's place would otherwise hold the
    // caller (the main thread) forever. Anything but a regular file is refused.
    if (int code = injected("read", EIO)) return failure(code, "cannot read", path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failure(errno, "cannot open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return failure(code ? code : EINVAL, "cannot read", path);
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return failure(EFBIG, "too large to read", path);
    }
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return failure(code, "cannot read", path);
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > maxBytes - out.size()) {
            ::close(fd);
            return failure(EFBIG, "too large to read", path);
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

FileResult<std::string> read(const fs::path& path) { return read(path, std::numeric_limits<std::size_t>::max()); }

bool exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

FileResult<> createDirectories(const fs::path& folder, unsigned mode) {
    if (folder.empty()) return {};
    if (int code = injected("mkdir", EACCES)) return failure(code, "cannot create folder", folder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return failure(ENOTDIR, "cannot create folder", folder);
    }
    if (auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (auto r = createDirectories(parent, mode); !r) return r;
    }
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0) {
        if (errno != EEXIST) return failure(errno, "cannot create folder", folder);
        return {};
    }
    // The new folder's entry is made durable in its parent, as a file's rename is.
    syncFolder(folder.parent_path());
    return {};
}

namespace {

// The file whose writeAtomic temporary `name` is (".<name>.tmp-XXXXXX"), if it is one.
std::optional<std::string_view> temporaryOf(std::string_view name) {
    constexpr std::string_view mark = ".tmp-";
    constexpr std::size_t suffix = 6; // mkstemp's characters
    if (name.size() < 1 + 1 + mark.size() + suffix || name.front() != '.') return std::nullopt;
    const std::string_view tail = name.substr(name.size() - suffix);
    if (!std::ranges::all_of(tail, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    const std::string_view rest = name.substr(1, name.size() - 1 - suffix);
    if (!rest.ends_with(mark)) return std::nullopt;
    const std::string_view target = rest.substr(0, rest.size() - mark.size());
    if (target.empty() || target == "." || target == "..") return std::nullopt;
    return target;
}

// Removes the regular files in `folder` that are writeAtomic temporaries of a file `ours` names,
// leaving those modified less than `minAgeSeconds` ago; syncs the folder when `sync` and any went.
std::size_t removeTemporariesIn(const fs::path& folder, const std::function<bool(std::string_view name)>& ours,
                                long minAgeSeconds, bool sync) {
    std::error_code ec;
    std::size_t removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto target = temporaryOf(name);
        if (!target || !ours(*target)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (minAgeSeconds > 0 && std::time(nullptr) - st.st_mtime < minAgeSeconds) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    if (sync && removed) syncFolder(folder);
    return removed;
}

} // namespace

std::size_t removeWriteTemporaries(const fs::path& folder, const std::function<bool(std::string_view name)>& ours) {
    return removeTemporariesIn(folder, ours, 0, true);
}

std::size_t removeStaleTemporaries(const fs::path& path) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string file = path.filename().string();
    // A save in progress right now (another store on the same file) keeps its temporary: only
    // one some seconds old is what an ended process left.
    return removeTemporariesIn(
        folder, [&file](std::string_view name) { return name == file; }, kStaleTemporarySeconds, false);
}

FileResult<> writeAtomic(const fs::path& path, std::string_view bytes, unsigned mode) {
    if (int code = heldBack(path)) return failure(code, "held back from writing", path);
    fs::path folder = path.parent_path();
    std::string tmpl = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    if (int code = injected("open", EACCES)) return failure(code, "cannot create", path);
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return failure(errno, "cannot create", path);
    auto discard = [&](FileResult<> r) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return r;
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return discard(failure(errno, "cannot set mode of", path));
    if (auto r = writeAll(fd, bytes, path); !r) return discard(r);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tmpl.c_str());
        return failure(code, "cannot write", path);
    }
    int injectedRename = injected("rename", EIO);
    if (injectedRename || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        int code = injectedRename ? injectedRename : errno ? errno : EIO;
        ::unlink(tmpl.c_str());
        return failure(code, "cannot replace", path);
    }
    syncFolder(folder);
    return {};
}

FileResult<> writeExclusive(const fs::path& path, std::string_view bytes, unsigned mode) {
    if (int code = injected("open", EACCES)) return failure(code, "cannot create", path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return failure(errno, "cannot create", path);
    if (auto r = writeAll(fd, bytes, path); !r) {
        ::close(fd);
        ::unlink(path.c_str());
        return r;
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(path.c_str());
        return failure(code, "cannot write", path);
    }
    syncFolder(path.parent_path());
    return {};
}

FileResult<> moveNoReplace(const fs::path& from, const fs::path& to) {
    if (int code = injected("rename", EACCES)) return failure(code, "cannot move", from);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return failure(errno, "cannot move", from);
        // File systems without no-replace renames: a hard link refuses an existing target too.
        if (int code = injected("link", EACCES)) return failure(code, "cannot move", from);
        if (::link(from.c_str(), to.c_str()) != 0) return failure(errno, "cannot move", from);
        ::unlink(from.c_str());
    }
    syncFolder(to.parent_path());
    return {};
}

FileResult<> removeFile(const fs::path& path) {
    if (int code = heldBack(path)) return failure(code, "held back from removing", path);
    if (int code = injected("remove", EACCES)) return failure(code, "cannot remove", path);
    if (::unlink(path.c_str()) != 0) return failure(errno, "cannot remove", path);
    syncFolder(path.parent_path());
    return {};
}

namespace {

// A folder under `parent`, opened to be emptied: made the owner's to read and change first when
// it is not (an unpacked archive may leave a folder of mode 0).
int openToEmpty(int parent, const char* name) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, 0);
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the files and links of the open folder from the place `from` on (0: its start),
// until it meets a folder: true with the folder's name and the place after it, false at the end
// (with `code` set when the folder cannot be read or an entry removed).
bool removeFilesUntilFolder(int folder, long from, std::string& sub, long& after, int& code) {
    const int copy = ::dup(folder);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        code = errno ? errno : EIO;
        if (copy >= 0) ::close(copy);
        return false;
    }
    // The copy shares its place with the folder's descriptor: set it each time.
    if (from == 0) ::rewinddir(d);
    else ::seekdir(d, from);
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            sub = e->d_name;
            after = ::telldir(d);
            found = true;
            break;
        }
        if (::unlinkat(folder, e->d_name, 0) != 0 && errno != ENOENT) {
            code = errno;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

FileResult<> removeTree(const fs::path& given) {
    const fs::path path = given.has_filename() ? given : given.parent_path(); // "a/b/" is "a/b"
    const fs::path parentPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string top = path.filename().string();
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT ? FileResult<>{} : failure(errno, "cannot remove", path);
    struct stat st {};
    if (::fstatat(parent, top.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        ::close(parent);
        return code == ENOENT ? FileResult<>{} : failure(code, "cannot remove", path);
    }
    if (!S_ISDIR(st.st_mode)) {
        const int gone = ::unlinkat(parent, top.c_str(), 0) == 0 ? 0 : errno;
        ::close(parent);
        return gone == 0 ? FileResult<>{} : failure(gone, "cannot remove", path);
    }
    // Down into each folder as it is met, up by "..": only the names on the way and the place
    // to go on from in each are kept.
    struct Level {
        std::string name;
        long resume;
    };
    std::vector<Level> below;
    int folder = openToEmpty(parent, top.c_str());
    int code = folder < 0 ? errno : 0;
    long from = 0;
    while (code == 0) {
        std::string sub;
        long after = 0;
        if (removeFilesUntilFolder(folder, from, sub, after, code)) {
            const int child = openToEmpty(folder, sub.c_str());
            if (child < 0) {
                code = errno;
                break;
            }
            ::close(folder);
            folder = child;
            below.push_back({sub, after});
            from = 0;
            continue;
        }
        if (code != 0) break;
        if (from != 0) { // gone on from a place: once more from the start, so that nothing is missed
            from = 0;
            continue;
        }
        // Empty: removed from the folder above it.
        const int up = below.empty() ? ::dup(parent) : ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = up;
        if (up < 0) {
            code = errno;
            break;
        }
        if (::unlinkat(up, below.empty() ? top.c_str() : below.back().name.c_str(), AT_REMOVEDIR) != 0) {
            code = errno;
            break;
        }
        if (below.empty()) break;
        from = below.back().resume;
        below.pop_back();
    }
    if (folder >= 0) ::close(folder);
    ::close(parent);
    return code == 0 ? FileResult<>{} : failure(code, "cannot remove", path);
}

fs::path firstFreeSibling(const fs::path& path, std::string_view extension) {
    std::string base = path.string() + "." + std::string(extension);
    if (!exists(base)) return base;
    for (unsigned n = 2;; ++n) {
        std::string candidate = base + "-" + std::to_string(n);
        if (!exists(candidate)) return candidate;
    }
}

FileResult<fs::path> setAside(const fs::path& path) {
    // Another process could take the free name between the look and the move;
    // the move never replaces, so look again rather than lose either file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path target = firstFreeSibling(path, "bad");
        auto r = moveNoReplace(path, target);
        if (r) return target;
        if (r.error().code != EEXIST) return std::unexpected(r.error());
    }
    return std::unexpected(FileError{EEXIST, "cannot set aside " + path.string()});
}

} // namespace support::files
