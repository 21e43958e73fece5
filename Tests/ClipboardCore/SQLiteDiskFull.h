/*
 * Wraps SQLite's default file layer so that writes under one chosen folder can be made to fail on
 * demand. install() registers a copy of the default layer whose open() pairs each file with the
 * wrapped layer's own file object and a shared table of methods. Those methods pass their calls
 * on, except that xWrite first asks refuses(). Constructing and destroying an SQLiteDiskFull only
 * sets and clears the folder that refuses() compares with, under a mutex, so files already open
 * through the wrapper are affected at once.
 */
#pragma once
// A full disk under one folder, as SQLite meets it: while an SQLiteDiskFull lives, every write
// SQLite makes to a file under its folder (the database, its log, a journal) answers
// SQLITE_FULL, as the operating system's "no space left" does; reads and everything outside
// the folder go on as usual. It works as SQLite's default file layer, wrapped around the one
// SQLite had; only connections opened after install() go through it, so a fixture installs it
// before the store opens.
//
//     testing_support::SQLiteDiskFull::install();       // before the app opens its history
//     { testing_support::SQLiteDiskFull full(dir / "Clipboard"); ... }

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace testing_support {

// There is one folder for the whole process, so only one instance should live at a time: a second
// replaces the first's folder, and whichever is destroyed first lifts the refusal for both.
class SQLiteDiskFull {
  public:
    explicit SQLiteDiskFull(const std::filesystem::path& folder) {
        install();
        std::lock_guard lock(state().mutex);
        // SQLite names files by their full path, links resolved.
        state().full = std::filesystem::weakly_canonical(folder).string();
    }
    ~SQLiteDiskFull() {
        std::lock_guard lock(state().mutex);
        state().full.reset();
    }
    // A copy's destructor would lift the refusal while the original was still alive.
    SQLiteDiskFull(const SQLiteDiskFull&) = delete;
    SQLiteDiskFull& operator=(const SQLiteDiskFull&) = delete;

    // Makes the wrapper SQLite's default file layer, once for the process.
    static void install() {
        // The static's initialiser runs once even when several threads arrive together, so calling
        // install() again costs nothing.
        static const bool installed = [] {
            sqlite3_initialize();
            // A null name asks for the current default. This must come before the registration
            // below, or the wrapper would find itself and call itself without end.
            state().real = sqlite3_vfs_find(nullptr);
            sqlite3_vfs& shim = state().vfs;
            // Copying first takes over the plain values, such as the longest path length and the
            // version; the functions are then replaced one by one.
            shim = *state().real;
            shim.zName = "quendal-test-disk-full";
            // SQLite sets aside this many bytes for each open file, so the size must cover our
            // File and the wrapped layer's object behind it.
            shim.szOsFile = static_cast<int>(sizeof(File)) + state().real->szOsFile;
            shim.pNext = nullptr;
            shim.xOpen = open;
            // This and the forwarders below hand on real() in place of the wrapper, so the wrapped
            // layer receives its own object.
            shim.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
                return real()->xDelete(real(), name, syncDir);
            };
            shim.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
                return real()->xAccess(real(), name, flags, out);
            };
            shim.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
                return real()->xFullPathname(real(), name, n, out);
            };
            shim.xDlOpen = [](sqlite3_vfs*, const char* name) { return real()->xDlOpen(real(), name); };
            shim.xDlError = [](sqlite3_vfs*, int n, char* out) { real()->xDlError(real(), n, out); };
            shim.xDlSym = [](sqlite3_vfs*, void* h, const char* sym) { return real()->xDlSym(real(), h, sym); };
            shim.xDlClose = [](sqlite3_vfs*, void* h) { real()->xDlClose(real(), h); };
            shim.xRandomness = [](sqlite3_vfs*, int n, char* out) { return real()->xRandomness(real(), n, out); };
            shim.xSleep = [](sqlite3_vfs*, int us) { return real()->xSleep(real(), us); };
            shim.xCurrentTime = [](sqlite3_vfs*, double* out) { return real()->xCurrentTime(real(), out); };
            shim.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return real()->xGetLastError(real(), n, out); };
            shim.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
                return real()->xCurrentTimeInt64(real(), out);
            };
            shim.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
                return real()->xSetSystemCall(real(), name, p);
            };
            shim.xGetSystemCall = [](sqlite3_vfs*, const char* name) { return real()->xGetSystemCall(real(), name); };
            shim.xNextSystemCall = [](sqlite3_vfs*, const char* name) { return real()->xNextSystemCall(real(), name); };
            // The 1 makes the wrapper the default, so connections that name no layer get it.
            // SQLite keeps the pointer, which is why the object lives in static state.
            return sqlite3_vfs_register(&shim, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

  private:
    // SQLite's file object for one open file: ours, then the wrapped layer's right after it.
    struct File {
        sqlite3_file base;
        sqlite3_file* inner;
        std::string* path;
    };
    struct State {
        std::mutex mutex;
        std::optional<std::string> full; // the folder whose files refuse writes
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
        sqlite3_io_methods methods{};
    };
    static State& state() {
        static State s;
        return s;
    }
    static sqlite3_vfs* real() { return state().real; }
    static sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }
    // The path must start with the folder and go on with a slash: for /t/Clip, the file
    // /t/Clip/a.db is refused and /t/Clip2/a.db is not. Requiring a longer path also keeps the
    // slash lookup in range. The lock is needed because a write may come from a different thread
    // than the one setting the folder.
    static bool refuses(sqlite3_file* f) {
        const std::string* path = reinterpret_cast<File*>(f)->path;
        std::lock_guard lock(state().mutex);
        const auto& full = state().full;
        return full && path && path->size() > full->size() && path->compare(0, full->size(), *full) == 0 &&
               (*path)[full->size()] == '/';
    }

    static const sqlite3_io_methods* methods() {
        static const sqlite3_io_methods* made = [] {
            sqlite3_io_methods& m = state().methods;
            // Version 3 tells SQLite that the shared memory methods and xFetch and xUnfetch are
            // there to call, so the wrapped layer has to provide them too.
            m.iVersion = 3;
            m.xClose = [](sqlite3_file* f) {
                File* file = reinterpret_cast<File*>(f);
                // The wrapped file is closed first and its result kept; our path is freed whatever
                // that result was.
                const int rc = file->inner->pMethods->xClose(file->inner);
                delete file->path;
                file->path = nullptr;
                return rc;
            };
            m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
                return inner(f)->pMethods->xRead(inner(f), out, n, at);
            };
            m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
                // The answer comes before the wrapped layer is called, so not even a part of the
                // data reaches the file.
                if (refuses(f)) return SQLITE_FULL;
                return inner(f)->pMethods->xWrite(inner(f), in, n, at);
            };
            // Truncating and syncing are passed on even while the folder counts as full, as
            // neither asks for new content to be written.
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
                return inner(f)->pMethods->xTruncate(inner(f), size);
            };
            m.xSync = [](sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); };
            m.xFileSize = [](sqlite3_file* f, sqlite3_int64* out) {
                return inner(f)->pMethods->xFileSize(inner(f), out);
            };
            m.xLock = [](sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); };
            m.xUnlock = [](sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); };
            m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
            };
            m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return inner(f)->pMethods->xFileControl(inner(f), op, arg);
            };
            m.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
            m.xDeviceCharacteristics = [](sqlite3_file* f) {
                return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
            };
            // The shared index of a write-ahead log is reached through mapped memory and not
            // xWrite, so it stays usable while writes are refused.
            m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
                return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
                return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag);
            };
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
                return inner(f)->pMethods->xFetch(inner(f), at, n, out);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
                return inner(f)->pMethods->xUnfetch(inner(f), at, p);
            };
            return &m;
        }();
        return made;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        // SQLite reads this pointer after a failed open to decide whether to call xClose; null
        // means there is nothing to close.
        file->base.pMethods = nullptr;
        // The wrapped layer's object starts right behind ours, in the extra space asked for
        // through szOsFile.
        file->inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
        file->path = nullptr;
        const int rc = real()->xOpen(real(), name, file->inner, flags, outFlags);
        // Only a file the wrapped layer opened (or must close) is ours to pass calls on for.
        if (file->inner->pMethods) {
            // SQLite passes no name for some temporary files. They get an empty path, which can
            // never lie under the folder, so their writes go through.
            file->path = new std::string(name ? name : "");
            // From here on SQLite will call our xClose, even if the open returned an error, and
            // that call frees the path and closes the wrapped file.
            file->base.pMethods = methods();
        }
        return rc;
    }
};

} // namespace testing_support
