// Opening a history database that another connection holds, or that is not a database or is
// corrupt: what each failure is taken for, and setting a damaged database aside together with
// its write-ahead log and shared-memory file, under names SQLite pairs again.

#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/SQLiteDB.h"
#include "Runtime/TestRuntime.h"
#include "Support/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace clipboardcore;
using testsupport::TempFolder;
namespace fs = std::filesystem;
using Cause = ClipStoreError::Cause;

namespace {

using testsupport::at;

// A history with `clips` texts, closed again.
fs::path historyWith(const TempFolder& dir, int clips) {
    const fs::path folder = dir / "Clipboard";
    auto store = ClipStore::open(folder);
    EXPECT_TRUE(store);
    for (int i = 0; i < clips; ++i) (*store)->add(testsupport::textCapture("clip " + std::to_string(i)), at(1000 + i));
    return folder;
}

std::int64_t rowsIn(const fs::path& file) {
    auto db = SQLiteDB::open(file);
    EXPECT_TRUE(db);
    std::int64_t n = -1;
    EXPECT_TRUE(db->query("SELECT COUNT(*) FROM items", {}, [&](const SQLRow& r) { n = r.int64(0); }));
    return n;
}

// Overwrites bytes of a file in place.
void patch(const fs::path& file, std::size_t offset, const std::string& bytes) {
    std::string content = testsupport::readFile(file);
    ASSERT_LE(offset + bytes.size(), content.size());
    content.replace(offset, bytes.size(), bytes);
    testsupport::writeFile(file, content);
}

} // namespace

TEST(ClipStoreDamage, SQLiteCodesSayInUseOrDamaged) {
    struct Row {
        int code;
        Cause cause;
    };
    const Row rows[] = {
        {SQLITE_BUSY, Cause::inUse},
        {SQLITE_BUSY_RECOVERY, Cause::inUse},
        {SQLITE_BUSY_SNAPSHOT, Cause::inUse},
        {SQLITE_LOCKED, Cause::inUse},
        {SQLITE_LOCKED_SHAREDCACHE, Cause::inUse},
        {SQLITE_NOTADB, Cause::damaged},
        {SQLITE_CORRUPT, Cause::damaged},
        {SQLITE_CORRUPT_VTAB, Cause::damaged},
        {SQLITE_CANTOPEN, Cause::database},
        {SQLITE_PERM, Cause::database},
        {SQLITE_READONLY, Cause::database},
        {SQLITE_FULL, Cause::full},
        {SQLITE_IOERR_READ, Cause::database},
        {0, Cause::database},
    };
    for (const Row& r : rows) EXPECT_EQ(ClipStoreError::causeOf(r.code), r.cause) << r.code;
}

TEST(ClipStoreDamage, OpenFailuresOnDiskCarryTheirCauseAndLeaveTheFilesAlone) {
    runtime::TestRuntime rt;
    struct Case {
        const char* name;
        // Makes the folder's state; returns what must keep the open from going through.
        std::function<std::optional<SQLiteDB>(const TempFolder&)> make;
        Cause cause;
        const char* message;
    };
    const Case cases[] = {
        {"busy: another connection writes in exclusive locking mode",
         [](const TempFolder& dir) {
             historyWith(dir, 3);
             auto other = SQLiteDB::open(dir / "Clipboard" / "clipboard.sqlite");
             EXPECT_TRUE(other->exec("PRAGMA locking_mode=EXCLUSIVE"));
             EXPECT_TRUE(other->exec("UPDATE items SET used=used+1"));
             return std::optional<SQLiteDB>(std::move(*other));
         },
         Cause::inUse, "database is locked"},
        {"locked: another connection holds a write lock before the database is in WAL mode",
         [](const TempFolder& dir) {
             fs::create_directories(dir / "Clipboard");
             auto other = SQLiteDB::open(dir / "Clipboard" / "clipboard.sqlite");
             EXPECT_TRUE(other->exec("CREATE TABLE notes(x)"));
             EXPECT_TRUE(other->exec("BEGIN EXCLUSIVE"));
             EXPECT_TRUE(other->exec("INSERT INTO notes VALUES(1)"));
             return std::optional<SQLiteDB>(std::move(*other));
         },
         Cause::inUse, "database is locked"},
        {"not a database, with a log and a shared-memory file beside it",
         [](const TempFolder& dir) {
             fs::create_directories(dir / "Clipboard");
             testsupport::writeFile(dir / "Clipboard" / "clipboard.sqlite", std::string(8192, 'x'));
             testsupport::writeFile(dir / "Clipboard" / "clipboard.sqlite-wal", "log");
             testsupport::writeFile(dir / "Clipboard" / "clipboard.sqlite-shm", "shm");
             return std::optional<SQLiteDB>();
         },
         Cause::damaged, "file is not a database"},
        {"corrupt: the schema page is not a b-tree page",
         [](const TempFolder& dir) {
             const fs::path folder = historyWith(dir, 3);
             patch(folder / "clipboard.sqlite", 100, std::string(8, '\x7f'));
             return std::optional<SQLiteDB>();
         },
         Cause::damaged, "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        auto holder = c.make(dir);
        auto before = testsupport::namesIn(dir / "Clipboard");
        before.insert("images"); // the open makes its images folder before it reaches the database
        const std::string bytes = testsupport::readFile(dir / "Clipboard" / "clipboard.sqlite");
        const bool hadLog = fs::exists(dir / "Clipboard" / "clipboard.sqlite-wal");
        const std::string log = hadLog ? testsupport::readFile(dir / "Clipboard" / "clipboard.sqlite-wal") : "";
        auto r = ClipStore::open(dir / "Clipboard", ClipStoreOptions{.busyTimeoutMs = 0});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().cause, c.cause);
        EXPECT_NE(r.error().description.find(c.message), std::string::npos) << r.error().description;
        // The database and its log are as they were; SQLite may have made an empty log and its
        // shared-memory index (rebuilt from the log whenever it is opened) for a WAL database.
        EXPECT_EQ(testsupport::readFile(dir / "Clipboard" / "clipboard.sqlite"), bytes);
        auto after = testsupport::namesIn(dir / "Clipboard");
        for (const auto& name : before) EXPECT_TRUE(after.contains(name)) << name;
        for (const auto& name : after)
            EXPECT_TRUE(before.contains(name) || name == "clipboard.sqlite-wal" || name == "clipboard.sqlite-shm")
                << name;
        // (A log in use by the other connection is its own to change.)
        if (hadLog && c.cause != Cause::inUse) {
            EXPECT_EQ(testsupport::readFile(dir / "Clipboard" / "clipboard.sqlite-wal"), log)
                << "not checkpointed, not removed";
        }
        if (c.cause != Cause::inUse) continue;
        // Once the other connection lets go, the same files open as they are.
        holder.reset();
        auto again = ClipStore::open(dir / "Clipboard", ClipStoreOptions{.busyTimeoutMs = 0});
        ASSERT_TRUE(again) << again.error().description;
    }
}

TEST(ClipStoreDamage, SettingAsideKeepsTheLogWithTheDatabase) {
    runtime::TestRuntime rt;
    TempFolder live, crashed;
    auto store = ClipStore::open(live / "Clipboard");
    ASSERT_TRUE(store);
    for (int i = 0; i < 5; ++i) (*store)->add(testsupport::textCapture("clip " + std::to_string(i)), at(1000 + i));
    // The folder as a crash leaves it: the clips are still in the log, not in the database.
    fs::copy(live / "Clipboard", crashed / "Clipboard", fs::copy_options::recursive);
    store->reset();
    const fs::path folder = crashed / "Clipboard";
    ASSERT_TRUE(fs::exists(folder / "clipboard.sqlite-wal"));
    ASSERT_GT(fs::file_size(folder / "clipboard.sqlite-wal"), 0u);

    auto aside = ClipStore::setAsideDatabase(folder);
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(*aside, folder / "clipboard.sqlite.bad");
    EXPECT_EQ(testsupport::namesIn(folder), (std::set<std::string>{"clipboard.sqlite.bad", "clipboard.sqlite.bad-wal",
                                                                   "clipboard.sqlite.bad-shm", "images"}));
    EXPECT_EQ(rowsIn(folder / "clipboard.sqlite.bad"), 5) << "SQLite finds the log beside the moved database";

    // The fresh history starts empty: no log of the old one is replayed into it.
    auto fresh = ClipStore::open(folder);
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)->count(), 0);
    fresh->reset();

    // A second set-aside takes the next free name for all three, also past a stray log.
    testsupport::writeFile(folder / "clipboard.sqlite.bad-2-wal", "stray");
    aside = ClipStore::setAsideDatabase(folder);
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(*aside, folder / "clipboard.sqlite.bad-3");
    EXPECT_EQ(testsupport::readFile(folder / "clipboard.sqlite.bad-2-wal"), "stray");
    EXPECT_FALSE(fs::exists(folder / "clipboard.sqlite"));

    // Nothing to set aside.
    aside = ClipStore::setAsideDatabase(folder);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(*aside);
}

TEST(ClipStoreDamage, ALogThatCannotFollowPutsTheDatabaseBack) {
    runtime::TestRuntime rt;
    TempFolder live, crashed;
    auto store = ClipStore::open(live / "Clipboard");
    ASSERT_TRUE(store);
    (*store)->add(testsupport::textCapture("only in the log"), at(1000));
    fs::copy(live / "Clipboard", crashed / "Clipboard", fs::copy_options::recursive);
    store->reset();
    const fs::path folder = crashed / "Clipboard";
    const auto before = testsupport::namesIn(folder);

    int renames = 0;
    support::files::setFaultHook([&](std::string_view step) { return step == "rename" && ++renames == 2; });
    auto aside = ClipStore::setAsideDatabase(folder);
    support::files::setFaultHook({});
    EXPECT_FALSE(aside);
    EXPECT_EQ(testsupport::namesIn(folder), before) << "all three stay together";
    EXPECT_EQ(rowsIn(folder / "clipboard.sqlite"), 1);
}
