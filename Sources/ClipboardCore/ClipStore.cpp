/*
 * Keeps the clipboard history as rows of one SQLite table with PNG files beside it, and turns
 * captures into rows and rows back into list items or payloads. Opening prepares the folders, the
 * connection and the schema before a store object exists. The operations on rows then take one
 * recursive lock through onQueue(), use the single connection and leave their failures in
 * lastFailure_, which has a lock of its own. A capture is identified by its content hash, so
 * adding the same content again refreshes its row, and an image file takes its name from the same
 * hash.
 */
#include "ClipboardCore/ClipStore.h"

#include "ClipboardCore/CaptureRules.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"
#include "Support/Paths.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipboardcore {

namespace fs = std::filesystem;

namespace {

// Run in this order at every open, so each statement must be harmless on an existing database.
// Because of IF NOT EXISTS, a column added here does not reach a table that is already there. The
// UNIQUE hash allows one row per content, and the index has the order listStatement() sorts by.
constexpr std::string_view kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS items(\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, title TEXT, text TEXT, search TEXT NOT NULL DEFAULT '',\n"
    "  preview TEXT NOT NULL DEFAULT '', rtf BLOB, html BLOB, image_file TEXT, files TEXT,\n"
    "  source_app TEXT, source_bundle TEXT, created REAL NOT NULL, used REAL NOT NULL,\n"
    "  use_count INTEGER NOT NULL DEFAULT 1, pinned INTEGER NOT NULL DEFAULT 0, snippet INTEGER NOT NULL DEFAULT 0,\n"
    "  size INTEGER NOT NULL DEFAULT 0, hash TEXT NOT NULL UNIQUE)",
    "CREATE INDEX IF NOT EXISTS items_used ON items(pinned DESC, used DESC)",
};

// itemFromRow() reads these by position, 0 for id up to 14 for the rich flag, so both must change
// together. The last expression gives 0 or 1 and spares a list from fetching the RTF and HTML
// themselves.
constexpr std::string_view kListColumns =
    "id,kind,title,preview,image_file,files,source_app,source_bundle,created,used,use_count,pinned,snippet,size,(rtf IS NOT NULL OR html IS NOT NULL)";

constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;

// Compact, "/" written as "\/"; absent when a path cannot be written as JSON text (not UTF-8).
std::optional<std::string> filesJSON(const std::vector<std::string>& paths) {
    support::JSONArray array;
    array.reserve(paths.size());
    for (const auto& p : paths) array.emplace_back(p);
    auto text = support::writeJSON(support::JSONValue(std::move(array)), {.pretty = false, .escapeSlashes = true});
    if (!text) return std::nullopt;
    return std::move(*text);
}

// A JSON array of strings; anything else reads as no files.
std::vector<std::string> decodeFiles(std::optional<std::string_view> json) {
    if (!json) return {};
    auto tree = support::parseJSON(*json);
    if (!tree) return {};
    const auto* array = tree->array();
    if (!array) return {};
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const auto& element : *array) {
        const std::string* s = element.string();
        // One element that is not a string discards the whole list: ["/a", 5] reads as no files,
        // not as "/a" alone.
        if (!s) return {};
        out.push_back(*s);
    }
    return out;
}

// An image name from a row, kept only when it is a plain name inside the images folder.
std::optional<std::string> imageName(std::optional<std::string> name) {
    if (name && !ImageFolder::isPlainName(*name)) return std::nullopt;
    return name;
}

// The indexes are the positions in kListColumns. Dates are stored as Unix seconds and flags as
// integers, where anything but 0 counts as true.
ClipItem itemFromRow(const SQLRow& row) {
    ClipItem item;
    item.id = row.int64(0);
    item.kind = clipKind(row.textView(1));
    item.title = row.text(2);
    item.preview = row.text(3).value_or(std::string());
    item.imageFile = imageName(row.text(4));
    item.files = decodeFiles(row.textView(5));
    item.sourceApp = row.text(6);
    item.sourceBundle = row.text(7);
    item.createdAt = support::Date::fromUnix(row.real(8));
    item.lastUsedAt = support::Date::fromUnix(row.real(9));
    item.useCount = row.int64(10);
    item.pinned = row.int64(11) != 0;
    item.isSnippet = row.int64(12) != 0;
    item.byteSize = row.int64(13);
    item.hasRich = row.int64(14) != 0;
    return item;
}

// Makes an existing file or folder owner-only; a path that is not there is left alone.
void restrictToOwner(const fs::path& path, mode_t mode) {
    struct stat st {};
    // lstat() looks at a link itself, and links are skipped because chmod() would follow them and
    // change the mode of their target.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // A file at 0644 is changed to 0600; one already at 0600 is not touched.
    if ((st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}

std::unexpected<ClipStoreError> folderFailure(std::string message) {
    return std::unexpected(ClipStoreError{ClipStoreError::Cause::folder, std::move(message)});
}

} // namespace

fs::path ClipStore::defaultDirectory() { return support::dataDirectory() / "Clipboard"; }

// The directory is copied into directory_ rather than moved, because images_ is built from the
// same parameter afterwards.
ClipStore::ClipStore(fs::path directory, std::shared_ptr<runtime::Executor> queue, SQLiteDB db)
    : directory_(directory), images_(directory / std::string(imagesName)), queue_(std::move(queue)),
      db_(std::move(db)) {}

ClipStore::~ClipStore() = default;

ClipStoreError::Cause ClipStoreError::causeOf(int sqliteCode) {
    // For example, SQLITE_BUSY_SNAPSHOT is 517, or 0x205; its low byte is 5, SQLITE_BUSY, so it
    // reads as inUse.
    switch (sqliteCode & 0xff) { // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Cause::inUse;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return Cause::damaged;
    case SQLITE_FULL: return Cause::full;
    default: return Cause::database;
    }
}

std::expected<std::shared_ptr<ClipStore>, ClipStoreError> ClipStore::open(const fs::path& directory,
                                                                          ClipStoreOptions options) {
    // Opening runs on the calling thread; the new queue is only handed to the store for later
    // work.
    return openOn(runtime::makeSerialQueue(std::string(queueLabel)), directory, options);
}

std::expected<std::shared_ptr<ClipStore>, ClipStoreError>
ClipStore::openOn(std::shared_ptr<runtime::Executor> queue, const fs::path& directory, ClipStoreOptions options) {
    if (auto made = support::files::createDirectories(directory, kOwnerOnlyFolder); !made)
        return folderFailure(made.error().message);
    const fs::path images = directory / std::string(imagesName);
    if (auto made = support::files::createDirectories(images, kOwnerOnlyFolder); !made)
        return folderFailure(made.error().message);
    // Covers an images folder that already existed with wider permissions.
    restrictToOwner(images, kOwnerOnlyFolder);

    // A new database file is made owner-only before SQLite sees it; SQLite gives its
    // write-ahead-log files the database file's mode.
    const fs::path file = directory / std::string(databaseName);
    // O_EXCL makes this fail when the file exists, so an existing database is neither truncated
    // nor changed. The failure is ignored, since the SQLite open below decides whether the file
    // can be used. SQLite takes an empty file as a new database.
    if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile); fd >= 0)
        ::close(fd);

    auto databaseFailure = [](const SQLiteError& e) {
        return std::unexpected(ClipStoreError{ClipStoreError::causeOf(e.code), e.description, e.code});
    };
    auto db = SQLiteDB::open(file, options.busyTimeoutMs);
    if (!db) return databaseFailure(db.error());
    // Until the file proves to be our database, closing the connection must not checkpoint a
    // write-ahead log into it, nor delete the log and shared-memory file beside it.
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // SQLite reads the file's header at first use rather than on opening, so a file that is not a
    // database is usually found out here. The early return closes the connection with
    // checkpointing still switched off.
    for (std::string_view statement : kSchema) {
        if (auto done = db->exec(statement); !done) return databaseFailure(done.error());
    }
    // From here on closing behaves normally again: the last connection to close checkpoints the
    // log and removes it.
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // Only a file that proved to be our database has its mode changed (one made by an
    // earlier version may be readable by others).
    for (const char* suffix : {"", "-wal", "-shm"}) restrictToOwner(file.string() + suffix, kOwnerOnlyFile);

    // The constructor is private, so std::make_shared cannot reach it. The store has to be owned
    // by a shared_ptr, because post() relies on weak_from_this().
    return std::shared_ptr<ClipStore>(new ClipStore(directory, std::move(queue), std::move(*db)));
}

// Looks for the first number whose three names are all free, moves the database there and then its
// companions, and records each move in `done` so that a later failure can be undone.
std::expected<std::optional<fs::path>, std::string> ClipStore::setAsideDatabase(const fs::path& directory) {
    namespace files = support::files;
    const fs::path database = directory / std::string(databaseName);
    std::error_code ec;
    // symlink_status() does not follow links, so a dangling link still counts as a file to set
    // aside. No file at all is a success that holds no path, which callers must tell apart from an
    // error.
    if (!fs::exists(fs::symlink_status(database, ec))) return std::optional<fs::path>();
    static constexpr const char* companions[] = {"-wal", "-shm"};
    auto with = [](fs::path p, std::string_view suffix) { return p += suffix; };
    // Another process could take a free name between the look and the move; the moves never
    // replace, so look again rather than lose either file.
    for (int n = 1; n < 1000; ++n) {
        // n = 1 gives clipboard.sqlite.bad and n = 2 gives clipboard.sqlite.bad-2; the last number
        // tried is 999.
        fs::path target = directory / (std::string(databaseName) + ".bad" + (n == 1 ? "" : "-" + std::to_string(n)));
        bool taken = fs::exists(fs::symlink_status(target, ec));
        // The companion names must be free as well, or SQLite could pair the moved database with a
        // log that belongs to another one.
        for (const char* c : companions) taken = taken || fs::exists(fs::symlink_status(with(target, c), ec));
        if (taken) continue;
        if (auto moved = files::moveNoReplace(database, target); !moved) {
            // Nothing has moved yet at this point, so a name taken since the check just leads to
            // the next number. Other errors end the search at once.
            if (moved.error().code == EEXIST) continue;
            return std::unexpected(moved.error().message);
        }
        std::vector<std::pair<fs::path, fs::path>> done{{database, target}};
        std::optional<std::string> failure;
        for (const char* c : companions) {
            const fs::path from = with(database, c);
            // A missing companion is normal; a database that was closed cleanly has no log beside
            // it.
            if (!fs::exists(fs::symlink_status(from, ec))) continue;
            if (auto moved = files::moveNoReplace(from, with(target, c)); !moved) {
                failure = moved.error().message;
                break;
            }
            done.emplace_back(from, with(target, c));
        }
        if (!failure) return std::optional<fs::path>(target);
        // A database set aside without its log would leave the log beside the fresh database,
        // which SQLite would then replay into it: put back what moved.
        for (auto it = done.rbegin(); it != done.rend(); ++it) (void)files::moveNoReplace(it->second, it->first);
        return std::unexpected(*failure);
    }
    return std::unexpected("no free name to set " + database.string() + " aside");
}

// The queued work holds only a weak reference, so waiting work does not keep the store alive and
// is dropped once the store is gone. While it runs, `self` keeps the store alive, and onQueue()
// takes the same lock as the synchronous calls, so the two never overlap.
void ClipStore::post(std::function<void()> work) {
    queue_->post([weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (!self) return;
        self->onQueue(work);
    });
}

void ClipStore::noteError(const SQLiteError& error) {
    noteError(ClipStoreError{ClipStoreError::causeOf(error.code), error.description, error.code});
}

// The separate lock lets lastFailure() answer without waiting for a long database operation that
// holds queueLock_.
void ClipStore::noteError(ClipStoreError error) {
    std::lock_guard lock(errorLock_);
    lastFailure_ = std::move(error);
}

std::optional<ClipStoreError> ClipStore::lastFailure() const {
    std::lock_guard lock(errorLock_);
    return lastFailure_;
}

// RTF, HTML and the source application are left out, so the same text copied with other formatting
// or from another application finds the same row. Changing what is fed here, or its order, would
// stop new captures from matching the hashes already stored.
std::string ClipStore::contentHash(const ClipCapture& capture) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    auto feed = [&](std::string_view bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); };
    feed(support::rawValue(capture.kind));
    if (capture.text) feed(*capture.text);
    if (capture.imageData) feed(*capture.imageData);
    for (const auto& path : capture.files) feed(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first, so the byte 0xa7 is written as "a7"; the 32 bytes of
        // SHA-256 give 64 digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// listStatement() folds the query with the same function, and the two must stay alike for words to
// match. The spaces keep the end of one part from running into the start of the next.
std::string ClipStore::searchText(const ClipCapture& capture, std::string_view preview) {
    std::string joined(preview);
    joined += ' ';
    joined += capture.text.value_or(std::string());
    joined += ' ';
    joined += capture.sourceApp.value_or(std::string());
    return CaptureRules::fold(joined);
}

std::string ClipStore::likePattern(std::string_view word) {
    std::string out = "%";
    for (char c : word) {
        // The backslash is escaped too, as it is the escape character named in the query: 50%_a
        // becomes %50\%\_a%. Going byte by byte is fine for UTF-8, where these three bytes never
        // occur inside a longer character.
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

// Only fixed text goes into the SQL; the words and the limit are passed as binds. The text filter
// with a query of two words gives three conditions and three binds: two patterns, then the limit.
// An empty query adds no condition.
ClipStore::Statement ClipStore::listStatement(ClipListFilter filter, std::string_view query, std::int64_t limit) {
    std::vector<std::string> conditions;
    switch (filter) {
    case ClipListFilter::all: break;
    case ClipListFilter::text: conditions.emplace_back("kind='text'"); break;
    case ClipListFilter::images: conditions.emplace_back("kind='image'"); break;
    case ClipListFilter::files: conditions.emplace_back("kind='files'"); break;
    case ClipListFilter::pinned: conditions.emplace_back("pinned=1"); break;
    }
    Statement out;
    for (const auto& word : CaptureRules::words(CaptureRules::fold(query))) {
        conditions.emplace_back("search LIKE ? ESCAPE '\\'");
        out.binds.push_back(SQLBind::text(likePattern(word)));
    }
    std::string where;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        where += i == 0 ? "WHERE " : " AND ";
        where += conditions[i];
    }
    out.sql =
        "SELECT " + std::string(kListColumns) + " FROM items " + where + " ORDER BY pinned DESC, used DESC LIMIT ?";
    // Must be added after the words, since binds are matched to the question marks by position and
    // LIMIT comes last. SQLite takes a negative limit as no limit.
    out.binds.push_back(SQLBind::int64(limit));
    return out;
}

std::optional<std::int64_t> ClipStore::add(const ClipCapture& capture, support::Date now) {
    return onQueue([&] { return addOnQueue(capture, now); });
}

// Must run with the queue lock held, as add() does, so that no other call on this store comes
// between the lookup by hash and the insert.
std::optional<std::int64_t> ClipStore::addOnQueue(const ClipCapture& capture, support::Date now) {
    const std::string hash = contentHash(capture);

    std::optional<std::int64_t> existing;
    if (auto r = db_.query("SELECT id FROM items WHERE hash=?", {SQLBind::text(hash)},
                           [&](const SQLRow& row) {
                               if (!existing) existing = row.int64(0);
                           });
        !r) {
        noteError(r.error());
        return std::nullopt;
    }
    if (existing) {
        // COALESCE keeps the stored source when the capture names none. Preview, RTF, HTML, size,
        // pin and creation date stay as they were at the first capture.
        auto r = db_.exec(
            "UPDATE items SET used=?, use_count=use_count+1, source_app=COALESCE(?,source_app), source_bundle=COALESCE(?,source_bundle) WHERE id=?",
            {SQLBind::dbl(now.unix()), SQLBind::textOrNull(capture.sourceApp),
             SQLBind::textOrNull(capture.sourceBundle), SQLBind::int64(*existing)});
        if (!r) {
            noteError(r.error());
            return std::nullopt;
        }
        return existing;
    }

    // The file list is encoded first: a list that cannot be stored whole is not stored at all.
    std::optional<std::string> files;
    if (!capture.files.empty()) {
        files = filesJSON(capture.files);
        if (!files) {
            noteError(ClipStoreError{ClipStoreError::Cause::database, "file paths that are not UTF-8 text"});
            return std::nullopt;
        }
    }

    std::optional<std::string> imageFile;
    if (capture.imageData) {
        // The file is written before the row, so a row is inserted only when its image was stored.
        // The hash as name gives the same image the same file.
        imageFile = hash + ".png";
        if (auto written = images_.write(*imageFile, *capture.imageData); !written) {
            const int code = written.error().code;
            // An exhausted quota counts as a full disk, because freeing space helps in both cases;
            // other write errors count as a folder problem.
            const bool full = code == ENOSPC || code == EDQUOT;
            noteError(ClipStoreError{full ? ClipStoreError::Cause::full : ClipStoreError::Cause::folder,
                                     written.error().message});
            return std::nullopt;
        }
    }

    const std::string preview = CaptureRules::preview(capture);
    // Counts bytes, not characters, and an absent part counts 0: 5 bytes of text with 20 bytes of
    // RTF give 25.
    auto sizeOf = [](const std::optional<std::string>& s) { return s ? static_cast<std::int64_t>(s->size()) : 0; };
    const std::int64_t size =
        sizeOf(capture.text) + sizeOf(capture.imageData) + sizeOf(capture.rtf) + sizeOf(capture.html);

    // The order must match the column list of the INSERT below. `now` is bound twice, for created
    // and used. Columns not listed take the schema's defaults: no title, a use count of 1, not
    // pinned and not a snippet.
    const SQLBind binds[] = {
        SQLBind::text(std::string(support::rawValue(capture.kind))),
        SQLBind::textOrNull(capture.text),
        SQLBind::text(searchText(capture, preview)),
        SQLBind::text(preview),
        SQLBind::blobOrNull(capture.rtf),
        SQLBind::blobOrNull(capture.html),
        SQLBind::textOrNull(imageFile),
        SQLBind::textOrNull(files),
        SQLBind::textOrNull(capture.sourceApp),
        SQLBind::textOrNull(capture.sourceBundle),
        SQLBind::dbl(now.unix()),
        SQLBind::dbl(now.unix()),
        SQLBind::int64(size),
        SQLBind::text(hash),
    };
    auto r = db_.exec(
        "INSERT INTO items(kind,text,search,preview,rtf,html,image_file,files,source_app,source_bundle,created,used,size,hash)\nVALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        binds);
    if (!r) {
        noteError(r.error());
        return std::nullopt;
    }
    // The connection remembers the id of its latest insert, and the lock held since that insert
    // keeps another one from replacing it.
    return db_.lastInsertRowID();
}

// Goes through add(), so a text already in the history keeps its row and id, and its use count
// rises. The title is not part of the hash: saving the same text under a new title renames the
// existing snippet.
std::optional<std::int64_t> ClipStore::addSnippet(const std::string& title, const std::string& text,
                                                  support::Date now) {
    ClipCapture capture;
    capture.kind = ClipKind::text;
    capture.text = text;
    auto id = add(capture, now);
    if (!id) return std::nullopt;
    const bool made = onQueue([&] {
        // The search text is replaced by title and text, so a snippet is no longer found by the
        // name of its source application.
        auto r = db_.exec(
            "UPDATE items SET snippet=1, pinned=1, title=?, search=? WHERE id=?",
            {SQLBind::text(title), SQLBind::text(CaptureRules::fold(title + " " + text)), SQLBind::int64(*id)});
        if (!r) noteError(r.error());
        return r.has_value();
    });
    if (!made) return std::nullopt;
    return id;
}

// An id without a row changes nothing and is not noted as a failure.
void ClipStore::setPinned(std::int64_t id, bool pinned) {
    onQueue([&] {
        auto r = db_.exec("UPDATE items SET pinned=? WHERE id=?", {SQLBind::int64(pinned ? 1 : 0), SQLBind::int64(id)});
        if (!r) noteError(r.error());
    });
}

// The new date moves the clip to the front of its group in list() and restarts the age that
// prune() checks.
void ClipStore::markUsed(std::int64_t id, support::Date now) {
    onQueue([&] {
        auto r = db_.exec("UPDATE items SET used=?, use_count=use_count+1 WHERE id=?",
                          {SQLBind::dbl(now.unix()), SQLBind::int64(id)});
        if (!r) noteError(r.error());
    });
}

void ClipStore::remove(std::int64_t id) {
    onQueue([&] {
        // The file name is known only from the row, so it has to be read before the DELETE. An
        // unknown id yields no name and deletes nothing.
        std::optional<std::string> file;
        bool first = true;
        auto q = db_.query("SELECT image_file FROM items WHERE id=?", {SQLBind::int64(id)}, [&](const SQLRow& row) {
            if (first) file = row.text(0);
            first = false;
        });
        if (!q) noteError(q.error());
        else if (file) images_.remove(*file);
        if (auto r = db_.exec("DELETE FROM items WHERE id=?", {SQLBind::int64(id)}); !r) noteError(r.error());
    });
}

void ClipStore::clearUnpinned() {
    onQueue([&] {
        // The names are collected before the rows go, as nothing else records which files belong
        // to unpinned clips.
        std::vector<std::string> files;
        auto q = db_.query("SELECT image_file FROM items WHERE pinned=0 AND image_file IS NOT NULL", {},
                           [&](const SQLRow& row) {
                               if (auto f = row.text(0)) files.push_back(std::move(*f));
                           });
        if (!q) {
            noteError(q.error());
            files.clear();
        }
        for (const auto& f : files) images_.remove(f);
        if (auto r = db_.exec("DELETE FROM items WHERE pinned=0"); !r) noteError(r.error());
    });
}

void ClipStore::prune(std::int64_t maxItems, std::int64_t maxAgeDays, support::Date now) {
    onQueue([&] {
        // With maxAgeDays = 30 the cutoff lies 2,592,000 seconds before now. The comparison is
        // strict, so a clip used exactly at the cutoff stays.
        const double cutoff = now.unix() - static_cast<double>(maxAgeDays) * 86400.0;
        struct Doomed {
            std::int64_t id;
            std::optional<std::string> file;
        };
        std::vector<Doomed> doomed;
        // The inner query picks the unpinned clips to keep. With maxItems = 2 and clips used at
        // 10, 20 and 30, the one used at 10 goes. With maxItems = 0 it keeps none, so every
        // unpinned clip goes. Pinned clips do not use up places.
        auto q = db_.query("SELECT id, image_file FROM items WHERE pinned=0 AND (used < ? OR id NOT IN\n"
                           "  (SELECT id FROM items WHERE pinned=0 ORDER BY used DESC LIMIT ?))",
                           {SQLBind::dbl(cutoff), SQLBind::int64(maxItems)}, [&](const SQLRow& row) {
                               doomed.push_back({row.int64(0), row.text(1)});
                           });
        if (!q) {
            noteError(q.error());
            // After a failed query nothing is removed, not even the rows read before the failure.
            return;
        }
        for (const auto& d : doomed) {
            if (d.file) images_.remove(*d.file);
            if (auto r = db_.exec("DELETE FROM items WHERE id=?", {SQLBind::int64(d.id)}); !r) noteError(r.error());
        }
    });
}

std::vector<ClipItem> ClipStore::list(ClipListFilter filter, std::string_view query, std::int64_t limit) {
    // Built before taking the lock, so folding and splitting the query does not hold up other
    // work.
    const Statement statement = listStatement(filter, query, limit);
    return onQueue([&] {
        std::vector<ClipItem> items;
        // This only bounds the memory set aside up front, not the result: a limit of 1000 reserves
        // 300 places and may still return 1000 clips. The lower bound keeps a negative limit from
        // turning into a huge unsigned size.
        items.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, 300)));
        auto r =
            db_.query(statement.sql, statement.binds, [&](const SQLRow& row) { items.push_back(itemFromRow(row)); });
        if (!r) {
            noteError(r.error());
            // Rows read before the failure are dropped, so a caller never gets part of a list as
            // if it were whole.
            return std::vector<ClipItem>();
        }
        return items;
    });
}

std::int64_t ClipStore::count() {
    return onQueue([&] {
        std::int64_t n = 0;
        bool first = true;
        // Counts all rows, pinned clips and snippets included. A result of 0 means either an empty
        // history or a failed query.
        auto r = db_.query("SELECT COUNT(*) FROM items", {}, [&](const SQLRow& row) {
            if (first) n = row.int64(0);
            first = false;
        });
        if (!r) {
            noteError(r.error());
            return std::int64_t(0);
        }
        return n;
    });
}

// None means either that no row has this id or that the query failed. For an image the payload
// carries the file name, not the PNG bytes.
std::optional<ClipPayload> ClipStore::payload(std::int64_t id) {
    return onQueue([&]() -> std::optional<ClipPayload> {
        std::optional<ClipPayload> out;
        auto r = db_.query("SELECT kind,text,rtf,html,image_file,files FROM items WHERE id=?", {SQLBind::int64(id)},
                           [&](const SQLRow& row) {
                               if (out) return;
                               ClipPayload p;
                               p.kind = clipKind(row.textView(0));
                               p.text = row.text(1);
                               p.rtf = row.blob(2);
                               p.html = row.blob(3);
                               // A stored name that is not a plain file name reads as none, so an
                               // image clip can come back without a file.
                               p.imageFile = imageName(row.text(4));
                               p.files = decodeFiles(row.textView(5));
                               out = std::move(p);
                           });
        if (!r) {
            noteError(r.error());
            return std::nullopt;
        }
        return out;
    });
}

} // namespace clipboardcore
