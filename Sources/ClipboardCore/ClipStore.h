#pragma once
// The clipboard history: one SQLite database (clipboard.sqlite, write-ahead log) and a folder
// of PNG files (images/), in the folder "Clipboard" of the data folder.
//
// Every operation runs its database and file work serialized on the store's queue
// "gg.varn.quendal.clipstore": synchronous calls run on the caller's thread while holding the
// queue, as a synchronous dispatch onto a serial queue does, and block while work of the
// queue runs. A call made from work already running on the queue (post()) runs at once
// instead of waiting for itself. After opening, no operation reports an error: adds give no
// id, lists are empty, counts 0, and updates simply do not happen (lastFailure() tells why).

#include "ClipboardCore/ClipItem.h"
#include "ClipboardCore/ImageFolder.h"
#include "ClipboardCore/SQLiteDB.h"
#include "Runtime/Executor.h"
#include "Support/Date.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboardcore {

// Why a store could not be opened; `description` is the printed form: the file system's
// message for a folder, or the SQLiteError text ("open <path>: ...", "... in: <sql>").
struct ClipStoreError {
    enum class Cause {
        folder,   // a folder could not be made
        inUse,    // another connection holds a lock (busy, locked): the file is fine, try again later
        damaged,  // not a database, or a corrupt one: only a fresh history helps
        full,     // the disk (or the user's share of it) is full: freeing space helps
        database, // any other failure of the database (permissions, I/O, ...)
    };
    Cause cause = Cause::database;
    std::string description;
    int code = 0; // SQLite's extended result code, 0 for a folder

    // The cause of a database failure from SQLite's (extended) result code.
    static Cause causeOf(int sqliteCode);
    bool operator==(const ClipStoreError&) const = default;
};

// Options of opening a store.
struct ClipStoreOptions {
    // How long a statement waits for another connection's lock before it fails as busy.
    int busyTimeoutMs = SQLiteDB::defaultBusyTimeoutMs;
};

class ClipStore : public std::enable_shared_from_this<ClipStore> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.clipstore";
    static constexpr std::string_view databaseName = "clipboard.sqlite";
    static constexpr std::string_view imagesName = "images";

    // <data folder>/Clipboard.
    static std::filesystem::path defaultDirectory();

    // Creates the folder and images/ (owner-only), opens or creates clipboard.sqlite (owner-only,
    // with its write-ahead-log files) and runs the schema statements. A file that is not a
    // database fails the open and is left exactly as it was.
    static std::expected<std::shared_ptr<ClipStore>, ClipStoreError> open(const std::filesystem::path& directory,
                                                                          ClipStoreOptions options = {});
    // The same, with `queue` (a serial queue labelled "gg.varn.quendal.clipstore") as the store's
    // queue; run from that queue's own work, so opening never blocks the main queue.
    static std::expected<std::shared_ptr<ClipStore>, ClipStoreError> openOn(std::shared_ptr<runtime::Executor> queue,
                                                                            const std::filesystem::path& directory,
                                                                            ClipStoreOptions options = {});

    // Sets a damaged database aside with its write-ahead log and shared-memory file, under names
    // SQLite pairs again: clipboard.sqlite.bad with clipboard.sqlite.bad-wal and
    // clipboard.sqlite.bad-shm (then .bad-2, .bad-2-wal, ... when those are taken), so nothing
    // still in the log is lost. All or nothing: when a companion cannot be moved, what was moved
    // goes back. Returns the database's new path, or none when there was no database file. No
    // store may be open on the folder.
    static std::expected<std::optional<std::filesystem::path>, std::string>
    setAsideDatabase(const std::filesystem::path& directory);

    ~ClipStore();
    ClipStore(const ClipStore&) = delete;
    ClipStore& operator=(const ClipStore&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& imagesDir() const { return images_.path(); }
    runtime::Executor& queue() const { return *queue_; }

    // The row id of the new clip, or of the stored clip with the same content (its use count
    // and used time move on, and its source is updated when the capture names one).
    std::optional<std::int64_t> add(const ClipCapture& capture, support::Date now);
    // Stores a titled, pinned text snippet; an already stored text becomes the snippet. None
    // when either step failed: a text stored without its title and pin is no snippet.
    std::optional<std::int64_t> addSnippet(const std::string& title, const std::string& text, support::Date now);
    void setPinned(std::int64_t id, bool pinned);
    void markUsed(std::int64_t id, support::Date now);
    void remove(std::int64_t id); // with its image file
    void clearUnpinned();         // pinned clips and their images stay
    // Removes unpinned clips not used within maxAgeDays, and all but the maxItems most recently
    // used unpinned clips.
    void prune(std::int64_t maxItems, std::int64_t maxAgeDays, support::Date now);
    // Pinned clips first, then by most recent use. Every word of the query (folded) must occur
    // in a clip's search text, literally.
    std::vector<ClipItem> list(ClipListFilter filter, std::string_view query, std::int64_t limit);
    std::int64_t count();
    std::optional<ClipPayload> payload(std::int64_t id);

    // Runs `work` on the store's queue, after the work posted before it, holding the queue like
    // every operation; the store's own calls made from it run at once.
    void post(std::function<void()> work);

    // The last failure after opening; cleared by nothing. Read from the same work on the queue
    // as an operation that failed (post()), it tells why that one did.
    std::optional<ClipStoreError> lastFailure() const;

    // ---- Pieces of the algorithms, for tests and benchmarks ----

    // SHA-256 of kind, text, image data and file paths, as 64 lower-case hex digits.
    static std::string contentHash(const ClipCapture& capture);
    // The search text stored for a capture: fold(preview + " " + text + " " + sourceApp).
    static std::string searchText(const ClipCapture& capture, std::string_view preview);
    struct Statement {
        std::string sql;
        std::vector<SQLBind> binds;
    };
    // The list query: filter condition, one "search LIKE ? ESCAPE '\'" per word, order, limit.
    static Statement listStatement(ClipListFilter filter, std::string_view query, std::int64_t limit);
    // A word as a LIKE pattern that matches it literally: "%" + escaped + "%".
    static std::string likePattern(std::string_view word);

  private:
    ClipStore(std::filesystem::path directory, std::shared_ptr<runtime::Executor> queue, SQLiteDB db);

    template <class F> decltype(auto) onQueue(F&& work) {
        std::lock_guard lock(queueLock_);
        return work();
    }
    void noteError(const SQLiteError& error);
    void noteError(ClipStoreError error);
    std::optional<std::int64_t> addOnQueue(const ClipCapture& capture, support::Date now);

    std::filesystem::path directory_;
    ImageFolder images_;
    std::shared_ptr<runtime::Executor> queue_;
    // Held by whoever runs the queue's work; recursive, so work of the queue may call the store.
    mutable std::recursive_mutex queueLock_;
    SQLiteDB db_;
    mutable std::mutex errorLock_;
    std::optional<ClipStoreError> lastFailure_;
};

} // namespace clipboardcore
