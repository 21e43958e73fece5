#pragma once
// File helpers with the durability every stored file needs: atomic replacement
// (temporary file in the same folder, fsync, rename, fsync of the folder),
// exclusive creation, moves that never replace, and set-aside naming.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace support::files {

namespace fs = std::filesystem;

struct FileError {
    int code = 0; // errno
    std::string message;
};

template <class T = void> using FileResult = std::expected<T, FileError>;

FileResult<std::string> read(const fs::path& path);
// The same, for a file that may be of any size: one larger than `maxBytes` fails with EFBIG
// before anything is read (and a file that grows past it while read fails the same way).
FileResult<std::string> read(const fs::path& path, std::size_t maxBytes);
// Whether anything (file, folder, link, even a dangling one) stands at the path.
bool exists(const fs::path& path);
// Creates the folder and any missing parents; new folders get `mode`.
FileResult<> createDirectories(const fs::path& folder, unsigned mode = 0700);
// Replaces the file's content atomically: a reader sees the old file or the new one, never part of either.
FileResult<> writeAtomic(const fs::path& path, std::string_view bytes, unsigned mode = 0600);
// Creates a new file with the bytes; fails with EEXIST when something is there already.
FileResult<> writeExclusive(const fs::path& path, std::string_view bytes, unsigned mode = 0600);
// Removes the temporary files writeAtomic left beside `path` when a process ended mid-write
// (".<name>.tmp-XXXXXX", last changed at least kStaleTemporarySeconds ago, so a save running now
// keeps its own). Returns how many went.
inline constexpr long kStaleTemporarySeconds = 10;
std::size_t removeStaleTemporaries(const fs::path& path);
// Removes every temporary file writeAtomic left in `folder` (not below it) when a process ended
// mid-write, whatever its age: the regular files named ".<name>.tmp-XXXXXX", XXXXXX as mkstemp
// makes it, for which `ours(name)` holds. Only for a folder whose owner holds it, so that no
// write runs there now. Returns how many went.
std::size_t removeWriteTemporaries(const fs::path& folder, const std::function<bool(std::string_view name)>& ours);
// Renames without ever replacing what stands at the target.
FileResult<> moveNoReplace(const fs::path& from, const fs::path& to);
// Removes a file (not a folder) and makes the removal durable: the folder is synced before
// returning. A file already gone fails with ENOENT, which callers may take as done.
FileResult<> removeFile(const fs::path& path);
// Removes what stands at the path and, for a folder, everything under it, however deep: it
// descends by descriptor with one folder open at a time, so neither the path's length nor the
// count of open files limits it, makes a folder it may not read or change its owner's to
// empty it, and removes links without following them. Nothing at the path counts as done.
FileResult<> removeTree(const fs::path& path);

// The first free name among "<name>.<ext>", "<name>.<ext>-2", "<name>.<ext>-3", ...
// (audio.json.bad, audio.json.bad-2); gaps are filled.
fs::path firstFreeSibling(const fs::path& path, std::string_view extension);
// Moves an unreadable file aside under its first free ".bad" name; returns where it went.
FileResult<fs::path> setAside(const fs::path& path);

// Holds the writes and reads of some files behind a check for as long as it lives: before
// writeAtomic replaces one of `paths`, removeFile removes it or read reads it, it asks `check`,
// which answers 0 to let the step go on or the errno that fails it. What the check writes itself
// goes on without asking again. For files that must be neither written nor read before something
// else is put right (the settings files while a restore's journal waits to be put back over
// them): a store that reads a file to write it back changed reads it as it will stand. The check
// runs on the thread of the step; one that may be asked from several threads guards itself.
class WriteCheck {
  public:
    WriteCheck() = default;
    WriteCheck(const std::vector<fs::path>& paths, std::function<int()> check);
    WriteCheck(WriteCheck&& other) noexcept;
    WriteCheck& operator=(WriteCheck&& other) noexcept;
    WriteCheck(const WriteCheck&) = delete;
    WriteCheck& operator=(const WriteCheck&) = delete;
    ~WriteCheck();
    // Whether it holds any writes.
    explicit operator bool() const { return id_ != 0; }

  private:
    void release();
    std::uint64_t id_ = 0;
};

// Asks the check holding the file, if one does, as a write of it would: 0 when none holds it or
// the check lets it go on. For a reader that looks at the file by other means than read (whether
// it exists) before reading it.
FileResult<> settleHeld(const fs::path& path);

// Fault injection for tests. The code hook is asked before every step and fails it with the
// errno it answers (0: the step runs). Steps of a write: "mkdir", "open", "write", "fsync",
// "rename", "fsync-dir", "link"; of a read: "read"; of a removal: "remove" (then "fsync-dir").
// A failed "fsync-dir" is not reported: the step before it has happened.
void setFaultCodeHook(std::function<int(std::string_view step)> hook);
// The same for the steps of writes only, failing a step with its usual errno when the hook
// answers true. Setting either hook replaces the other; an empty one removes it.
void setFaultHook(std::function<bool(std::string_view step)> hook);

} // namespace support::files
