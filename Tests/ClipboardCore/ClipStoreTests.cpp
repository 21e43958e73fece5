/*
 * Tests the clip store against real SQLite files in temporary folders, from opening a database to
 * listing, searching, pruning and failing. Most tests share one fixture, which opens a store,
 * feeds it captures with made-up times and compares the rows, payloads and image files that
 * result. A second connection to the same database lets a test read raw columns or damage rows
 * behind the store's back. The statement and hash tests call static functions instead, and the
 * last test drops the simulated runtime so that the store's queue runs beside the test's own
 * thread.
 */
#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/SQLiteDB.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Runtime/TestRuntime.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace clipboardcore;
using testsupport::TempFolder;
namespace fs = std::filesystem;

namespace {

using testsupport::at;

// Gives each test a new store in its own temporary folder, so ids, counts and image files never
// carry over from one test to the next.
class ClipStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store gets a subfolder that does not exist yet, so opening has to create it. This
        // also leaves room beside it for files that lie outside the store, as the image name test
        // needs.
        auto opened = ClipStore::open(dir.path / "Clipboard");
        ASSERT_TRUE(opened) << opened.error().description;
        store = *opened;
    }
    // A second connection to the same file, for looking at and tampering with rows.
    SQLiteDB side() {
        auto db = SQLiteDB::open(store->directory() / "clipboard.sqlite");
        // GoogleTest's ASSERT macros return without a value, so they cannot be used in a function
        // that returns one. EXPECT records the failure here instead.
        EXPECT_TRUE(db);
        return std::move(*db);
    }
    // Keeps the order in which the store lists its clips, so comparing the result with a vector
    // checks both which clips match and how they are sorted. The limit of 300 is far above the
    // number of clips any caller adds.
    std::vector<std::string> previews(ClipListFilter filter = ClipListFilter::all, std::string_view query = "") {
        std::vector<std::string> out;
        for (const auto& item : store->list(filter, query, 300)) out.push_back(item.preview);
        return out;
    }
    // Unwraps the id at once, so it suits only texts that must be stored. Tests that expect a
    // refusal call the store directly and compare the optional.
    std::int64_t add(const std::string& text, double when) {
        return *store->add(testsupport::textCapture(text), at(when));
    }

    // Members are destroyed in reverse order: the fixture lets go of the store first, then the
    // folder is cleaned up, and the runtime goes last. Moving the store above the other two would
    // turn that round.
    runtime::TestRuntime rt;
    TempFolder dir;
    std::shared_ptr<ClipStore> store;
};

// Builds a real PNG of 3 by 2 pixels at 4 bytes each, hence the 24 bytes. Different shades encode
// to different bytes and so make different clips, while the same shade twice would count as a
// repeat.
std::string png(std::uint8_t shade) {
    platform::pasteboard::Bitmap b{3, 2, std::vector<std::uint8_t>(24, shade)};
    return *platform::pasteboard::encodePNG(b);
}

} // namespace

TEST_F(ClipStoreTest, OpensAnOwnerOnlyWriteAheadLogDatabase) {
    const fs::path folder = store->directory();
    EXPECT_EQ(store->imagesDir(), folder / "images");
    EXPECT_EQ(testsupport::modeOf(folder), 0700);
    EXPECT_EQ(testsupport::modeOf(folder / "images"), 0700);
    EXPECT_EQ(testsupport::modeOf(folder / "clipboard.sqlite"), 0600);
    // A write has to reach the log before the next two checks, because SQLite keeps the -wal and
    // -shm files beside the database only while it is in use in this mode.
    ASSERT_TRUE(store->add(testsupport::textCapture("x"), at(1000)));
    EXPECT_EQ(testsupport::modeOf(folder / "clipboard.sqlite-wal"), 0600);
    EXPECT_EQ(testsupport::modeOf(folder / "clipboard.sqlite-shm"), 0600);

    std::string mode;
    // Write-ahead logging is recorded in the database file itself, so a separate connection
    // reports the mode that the store chose.
    ASSERT_TRUE(side().query("PRAGMA journal_mode", {}, [&](const SQLRow& r) { mode = *r.text(0); }));
    EXPECT_EQ(mode, "wal");
    EXPECT_EQ(store->queue().label(), "gg.varn.quendal.clipstore");

    // Reopening keeps the rows; files an earlier version left readable become owner-only.
    store.reset();
    ::chmod((folder / "clipboard.sqlite").c_str(), 0644);
    ::chmod((folder / "images").c_str(), 0755);
    // The old store was released first, so this is a fresh open of an existing folder. The row
    // added above must survive it, and both loosened modes must be tightened again.
    auto again = ClipStore::open(folder);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->count(), 1);
    EXPECT_EQ(testsupport::modeOf(folder / "clipboard.sqlite"), 0600);
    EXPECT_EQ(testsupport::modeOf(folder / "images"), 0700);
}

TEST(ClipStoreOpen, DefaultDirectoryIsClipboardInTheDataFolder) {
    const char* before = std::getenv("QUENDAL_DATA_DIR");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes. The last lines restore the variable, or unset it if it
    // was not set, so that later tests see the same environment.
    std::string saved = before ? before : "";
    ::setenv("QUENDAL_DATA_DIR", "/tmp/quendal-data", 1);
    EXPECT_EQ(ClipStore::defaultDirectory(), fs::path("/tmp/quendal-data/Clipboard"));
    if (before) ::setenv("QUENDAL_DATA_DIR", saved.c_str(), 1);
    else ::unsetenv("QUENDAL_DATA_DIR");
}

// Each block puts one obstacle in the way of opening, then checks the exact error text and that
// the obstacle is still there unchanged. A user's data must not be replaced just because it could
// not be read.
TEST(ClipStoreOpen, FailuresGiveTheErrorTextAndLeaveFilesAsTheyWere) {
    runtime::TestRuntime rt;
    // The text does not start with the header that SQLite expects, and it is not empty, which
    // SQLite would accept as a new database.
    const std::string junk = std::string("this is not a database, it is a letter\n") + std::string(4096, 'z');

    { // A file where the folder should be.
        TempFolder dir;
        testsupport::writeFile(dir / "Clipboard", junk);
        auto r = ClipStore::open(dir / "Clipboard");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().cause, ClipStoreError::Cause::folder);
        EXPECT_EQ(r.error().description, "cannot create folder " + (dir / "Clipboard").string() + ": Not a directory");
        EXPECT_EQ(testsupport::readFile(dir / "Clipboard"), junk);
    }
    { // A file where the images folder should be.
        TempFolder dir;
        fs::create_directory(dir / "Clipboard");
        testsupport::writeFile(dir / "Clipboard" / "images", junk);
        auto r = ClipStore::open(dir / "Clipboard");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().description,
                  "cannot create folder " + (dir / "Clipboard" / "images").string() + ": Not a directory");
        EXPECT_EQ(testsupport::readFile(dir / "Clipboard" / "images"), junk);
        // Only the images entry is present, which shows that the folders are prepared before any
        // database file is created.
        EXPECT_EQ(testsupport::namesIn(dir / "Clipboard"), std::set<std::string>{"images"});
    }
    { // A parent that is a file: nothing can be created below it.
        TempFolder dir;
        testsupport::writeFile(dir / "data", junk);
        auto r = ClipStore::open(dir / "data" / "Clipboard");
        ASSERT_FALSE(r);
        // The message names the parent that blocks the way, not the Clipboard folder that was
        // asked for.
        EXPECT_EQ(r.error().description, "cannot create folder " + (dir / "data").string() + ": Not a directory");
    }
    { // A corrupt database file.
        TempFolder dir;
        fs::create_directories(dir / "Clipboard" / "images");
        const fs::path file = dir / "Clipboard" / "clipboard.sqlite";
        testsupport::writeFile(file, junk);
        ::chmod(file.c_str(), 0644);
        auto r = ClipStore::open(dir / "Clipboard");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().cause, ClipStoreError::Cause::damaged);
        // SQLite does not read the file when it opens it, so the damage first shows in the first
        // statement that needs the contents. That is why this text ends with a statement while the
        // folder case below starts with "open".
        EXPECT_EQ(r.error().description, "file is not a database in: PRAGMA journal_mode=WAL");
        EXPECT_EQ(testsupport::readFile(file), junk);
        // The mode is still 0644: owner-only access is not applied to a file that turned out not
        // to be a database.
        EXPECT_EQ(testsupport::modeOf(file), 0644);
        // No log files, backup or replacement are left beside the damaged file.
        EXPECT_EQ(testsupport::namesIn(dir / "Clipboard"), (std::set<std::string>{"clipboard.sqlite", "images"}));
        // Trying again does not recreate it either.
        EXPECT_FALSE(ClipStore::open(dir / "Clipboard"));
        EXPECT_EQ(testsupport::readFile(file), junk);
    }
    { // A folder where the database file should be.
        TempFolder dir;
        fs::create_directories(dir / "Clipboard" / "clipboard.sqlite");
        auto r = ClipStore::open(dir / "Clipboard");
        ASSERT_FALSE(r);
        // Here SQLite cannot open the path at all, so the message carries the path and no
        // statement.
        EXPECT_EQ(r.error().description,
                  "open " + (dir / "Clipboard" / "clipboard.sqlite").string() + ": unable to open database file");
        EXPECT_TRUE(fs::is_directory(dir / "Clipboard" / "clipboard.sqlite"));
    }
}

// The source application is not part of a clip's identity, so the same text from two applications
// gives one id. The clip added in between makes the move visible: without it the repeated clip
// would be first anyway.
TEST_F(ClipStoreTest, RepeatedContentIsOneClipMovedToTheTop) {
    auto first = store->add(testsupport::textCapture("same text", "Notes", "com.apple.Notes"), at(1000));
    add("other", 1001);
    auto again = store->add(testsupport::textCapture("same text", "Mail", "com.apple.mail"), at(1002));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(store->count(), 2);
    auto items = store->list(ClipListFilter::all, "", 300);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].preview, "same text");
    EXPECT_EQ(items[0].useCount, 2);
    // The repeat moves the last use from 1000 to 1002 and raises the count from 1 to 2, while the
    // creation time stays at 1000.
    EXPECT_EQ(items[0].lastUsedAt, at(1002));
    EXPECT_EQ(items[0].createdAt, at(1000));
    EXPECT_EQ(items[0].sourceApp, "Mail");
    EXPECT_EQ(items[0].sourceBundle, "com.apple.mail");

    // A repeat from a source with no name keeps the last name.
    store->add(testsupport::textCapture("same text"), at(1003));
    items = store->list(ClipListFilter::all, "", 300);
    EXPECT_EQ(items[0].sourceApp, "Mail");
    EXPECT_EQ(items[0].useCount, 3);
}

// A later plain copy of the same text finds the existing row and must not wipe the RTF and HTML
// that only the first copy carried.
TEST_F(ClipStoreTest, RichFormsOfTheFirstCopyStay) {
    auto rich = testsupport::textCapture("Bold");
    rich.rtf = "{\\rtf1 \\b Bold}";
    rich.html = "<b>Bold</b>";
    auto id = store->add(rich, at(1000));
    EXPECT_EQ(store->add(testsupport::textCapture("Bold"), at(1001)), id);
    auto items = store->list(ClipListFilter::all, "", 300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].hasRich);
    // The size adds up all the stored forms: 4 bytes for the text, 15 for the RTF and 11 for the
    // HTML, 30 in total.
    EXPECT_EQ(items[0].byteSize, 4 + 15 + 11);
    auto payload = store->payload(*id);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->rtf, rich.rtf);
    EXPECT_EQ(payload->html, rich.html);
    EXPECT_EQ(payload->text, "Bold");
}

TEST_F(ClipStoreTest, TextHoldingANulIsStoredWhole) {
    // The length is passed explicitly because a string built from a bare literal would stop at the
    // NUL. It is 5 + 1 + 6 = 12 bytes, and the same 12 must come back as the clip's size.
    const std::string text("first\0second", 12);
    auto id = store->add(testsupport::textCapture(text), at(1000));
    ASSERT_TRUE(id);
    auto payload = store->payload(*id);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->text, text);
    EXPECT_EQ(store->list(ClipListFilter::all, "", 1)[0].byteSize, 12);
    // A text that differs only after the NUL is another clip.
    EXPECT_NE(store->add(testsupport::textCapture(std::string("first\0third", 11)), at(1001)), id);
    EXPECT_EQ(store->count(), 2);
}

TEST_F(ClipStoreTest, ImageAndFileClips) {
    const std::string image = png(10);
    auto imageID = store->add(testsupport::imageCapture(image), at(1000));
    ASSERT_TRUE(imageID);
    const std::string name = ClipStore::contentHash(testsupport::imageCapture(image)) + ".png";
    // The name is a SHA-256 hash in hex, 64 characters, plus the 4 of ".png".
    EXPECT_EQ(name.size(), 68u);
    EXPECT_EQ(testsupport::readFile(store->imagesDir() / name), image);
    EXPECT_EQ(testsupport::modeOf(store->imagesDir() / name), 0600);

    auto filesID = store->add(testsupport::filesCapture({"/Users/a/Report.pdf", "/Users/a/img.png"}), at(1001));
    std::string column;
    // Reads the raw column to pin the stored format, a JSON list with escaped slashes. The check
    // through list further down could not notice a change of format that is read back correctly.
    ASSERT_TRUE(side().query("SELECT files FROM items WHERE id=?", {SQLBind::int64(*filesID)},
                             [&](const SQLRow& r) { column = *r.text(0); }));
    EXPECT_EQ(column, R"(["\/Users\/a\/Report.pdf","\/Users\/a\/img.png"])");

    auto items = store->list(ClipListFilter::all, "", 300);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, ClipKind::files);
    EXPECT_EQ(items[0].preview, "Report.pdf, img.png");
    EXPECT_EQ(items[0].files, (std::vector<std::string>{"/Users/a/Report.pdf", "/Users/a/img.png"}));
    EXPECT_EQ(items[1].kind, ClipKind::image);
    EXPECT_EQ(items[1].preview, "Image");
    EXPECT_EQ(items[1].imageFile, name);
    EXPECT_EQ(items[1].byteSize, static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(store->payload(*imageID)->imageFile, name);
    EXPECT_EQ(store->payload(*filesID)->files.size(), 2u);

    // Removing the row must take the image file with it, and the id then has no payload. The clip
    // with the files is untouched.
    store->remove(*imageID);
    EXPECT_FALSE(fs::exists(store->imagesDir() / name));
    EXPECT_EQ(store->payload(*imageID), std::nullopt);
    EXPECT_EQ(store->count(), 1);
}

// The pinned text has the oldest time, 999, yet lists first, because pinning outranks recency. The
// rest follow from newest to oldest.
TEST_F(ClipStoreTest, FiltersAndOrder) {
    auto text = add("a text", 1000);
    auto image = store->add(testsupport::imageCapture(png(1)), at(1001));
    store->add(testsupport::filesCapture({"/x/file.txt"}), at(1002));
    auto pinned = add("pinned text", 999);
    store->setPinned(pinned, true);
    EXPECT_EQ(previews(), (std::vector<std::string>{"pinned text", "file.txt", "Image", "a text"}));
    EXPECT_EQ(previews(ClipListFilter::text), (std::vector<std::string>{"pinned text", "a text"}));
    EXPECT_EQ(previews(ClipListFilter::images), std::vector<std::string>{"Image"});
    EXPECT_EQ(previews(ClipListFilter::files), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(previews(ClipListFilter::pinned), std::vector<std::string>{"pinned text"});
    EXPECT_EQ(store->list(ClipListFilter::all, "", 2).size(), 2u);

    // Choosing a clip moves it first within its group.
    store->markUsed(text, at(2000));
    // The time 2000 puts the chosen text ahead of the file at 1002, but it still comes after the
    // pinned clip.
    EXPECT_EQ(previews(), (std::vector<std::string>{"pinned text", "a text", "file.txt", "Image"}));
    // One use from adding the text and one from choosing it.
    EXPECT_EQ(store->list(ClipListFilter::text, "a text", 1)[0].useCount, 2);
    store->setPinned(pinned, false);
    // Once unpinned, the clip from 999 competes by time again and drops behind the others.
    EXPECT_EQ(previews().front(), "a text");
    (void)image;
}

// A query is split at white space and a clip must contain each word, in any order. Case and
// accents are ignored, while %, _ and the backslash stand for themselves.
TEST_F(ClipStoreTest, SearchMatchesEveryWordLiterally) {
    add("50% off today", 1000);
    add("500 apples", 1001);
    add("snake_case name", 1002);
    add("snakeXcase name", 1003);
    add("C:\\temp\\file", 1004);
    add("C:Xtemp", 1005);
    add("Crème brûlée recipe", 1006);
    add("it's quoted", 1007);
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // Near misses sit beside the real matches: "e_c" would also find "snakeXcase" if the
    // underscore were a wildcard, and "50%" would find "500 apples". "%%" finds nothing because no
    // clip has two percent signs in a row. Where two clips match, the newer one comes first.
    const std::vector<Case> cases{
        {"50%", {"50% off today"}},
        {"%", {"50% off today"}},
        {"_", {"snake_case name"}},
        {"e_c", {"snake_case name"}},
        {"\\", {"C:\\temp\\file"}},
        {":\\t", {"C:\\temp\\file"}},
        {"%%", {}},
        {"CREME", {"Crème brûlée recipe"}},
        {"recipe brÛLÉE", {"Crème brûlée recipe"}},
        {"name snake", {"snakeXcase name", "snake_case name"}},
        {"name nothing", {}},
        {"it's", {"it's quoted"}},
        {"' OR 1=1 --", {}},
        {"x'); DROP TABLE items; --", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(previews(ClipListFilter::all, c.query), c.expected) << c.query;
    EXPECT_EQ(previews(ClipListFilter::all, "   \t ").size(), 8u); // only spaces: no word
    EXPECT_EQ(store->count(), 8);                                  // the table is still there
    // The search text folds the source application's name too.
    store->add(testsupport::textCapture("from somewhere", "ThéEditor"), at(1008));
    EXPECT_EQ(previews(ClipListFilter::all, "theeditor"), std::vector<std::string>{"from somewhere"});
}

// Checks the statement text and its bound values without a database, as both functions are static.
TEST(ClipStoreStatements, ListStatementAndPatterns) {
    // The outer percent signs are wildcards that allow a match anywhere in the text. The one from
    // the query gets a backslash, which the statement declares as its escape character.
    EXPECT_EQ(ClipStore::likePattern("50%"), "%50\\%%");
    EXPECT_EQ(ClipStore::likePattern("a_b\\c"), "%a\\_b\\\\c%");
    auto s = ClipStore::listStatement(ClipListFilter::pinned, " 50% ", 300);
    const std::string columns =
        "id,kind,title,preview,image_file,files,source_app,source_bundle,created,used,use_count,"
        "pinned,snippet,size,(rtf IS NOT NULL OR html IS NOT NULL)";
    EXPECT_EQ(s.sql, "SELECT " + columns +
                         " FROM items WHERE pinned=1 AND search LIKE ? ESCAPE '\\' ORDER BY pinned "
                         "DESC, used DESC LIMIT ?");
    // The spaces around the query are dropped, and the limit is bound last, after the patterns.
    EXPECT_EQ(s.binds, (std::vector<SQLBind>{SQLBind::text("%50\\%%"), SQLBind::int64(300)}));
    // A query reaches the statement only as bound values.
    auto hostile = ClipStore::listStatement(ClipListFilter::all, "x'); DROP TABLE items; --", 10);
    EXPECT_EQ(hostile.sql.find("DROP"), std::string::npos);
    EXPECT_EQ(hostile.sql.find('\''), hostile.sql.find("'\\'")); // the only quotes are the escape character's
    ASSERT_EQ(hostile.binds.size(), 6u);                         // five words and the limit
    EXPECT_EQ(hostile.binds[0], SQLBind::text("%x');%"));
    auto all = ClipStore::listStatement(ClipListFilter::all, "", 10);
    // With neither a filter nor a word there is no WHERE clause, and the gap it leaves is the
    // double space after "items".
    EXPECT_EQ(all.sql, "SELECT " + columns + " FROM items  ORDER BY pinned DESC, used DESC LIMIT ?");
    auto two = ClipStore::listStatement(ClipListFilter::text, "Foo BAR", 10);
    EXPECT_NE(two.sql.find("WHERE kind='text' AND search LIKE ? ESCAPE '\\' AND search LIKE ? ESCAPE '\\' ORDER"),
              std::string::npos);
    // Words are folded to lower case before they are bound, and they keep the order of the query.
    EXPECT_EQ(two.binds[0], SQLBind::text("%foo%"));
    EXPECT_EQ(two.binds[1], SQLBind::text("%bar%"));
}

// Three rounds of pruning: by count, by an age of one day, and with an age of zero.
TEST_F(ClipStoreTest, PruneByCountAndAge) {
    for (int i = 0; i < 5; ++i) add("clip " + std::to_string(i), 1000 + i);
    auto old = add("old pinned", 10);
    store->setPinned(old, true);
    auto image = store->add(testsupport::imageCapture(png(3)), at(900));
    // The name is read while the row still exists, because after pruning there is no clip left to
    // ask.
    auto imageName = *store->list(ClipListFilter::images, "", 1)[0].imageFile;
    ASSERT_TRUE(image);

    // The limit of 2 counts unpinned clips only, so the two newest, from 1004 and 1003, stay
    // beside the pinned one. The image from 900 is over the limit and its file goes too.
    store->prune(2, 30, at(1010));
    EXPECT_EQ(previews(), (std::vector<std::string>{"old pinned", "clip 4", "clip 3"}));
    EXPECT_FALSE(fs::exists(store->imagesDir() / imageName));

    // Age: unpinned clips not used within the days are removed, pinned ones stay.
    store->prune(1000, 1, at(1004 + 86400.5));
    EXPECT_EQ(previews(), (std::vector<std::string>{"old pinned"}));

    // With 0 days every unpinned clip used before now goes, one captured a moment ago included.
    add("just now", 5000);
    store->prune(1000, 0, at(5000.001));
    EXPECT_EQ(previews(), (std::vector<std::string>{"old pinned"}));
}

// Starts with two images and one text, of which only the first image is pinned. The file left in
// the folder must be the one that the surviving row names.
TEST_F(ClipStoreTest, ClearUnpinnedKeepsPinnedClipsAndTheirImages) {
    auto kept = store->add(testsupport::imageCapture(png(5)), at(1000));
    store->setPinned(*kept, true);
    store->add(testsupport::imageCapture(png(6)), at(1001));
    add("text", 1002);
    EXPECT_EQ(testsupport::namesIn(store->imagesDir()).size(), 2u);
    store->clearUnpinned();
    EXPECT_EQ(store->count(), 1);
    auto names = testsupport::namesIn(store->imagesDir());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(*names.begin(), *store->payload(*kept)->imageFile);
}

TEST_F(ClipStoreTest, Snippets) {
    auto id = store->addSnippet("Address", "12 High Street", at(1000));
    ASSERT_TRUE(id);
    // "address" occurs only in the title, so this match shows that titles are searched. The pinned
    // filter shows that a snippet is pinned as soon as it is added.
    auto items = store->list(ClipListFilter::pinned, "address", 300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isSnippet);
    EXPECT_TRUE(items[0].pinned);
    EXPECT_EQ(items[0].title, "Address");
    EXPECT_EQ(items[0].preview, "12 High Street");

    // A stored text becomes the snippet, its use count raised by the repeat.
    auto plain = add("sign-off", 1001);
    // A snippet is matched by its text like any repeat, so the call returns the id of the existing
    // clip instead of adding a second row.
    EXPECT_EQ(store->addSnippet("Regards", "sign-off", at(1002)), plain);
    items = store->list(ClipListFilter::all, "regards", 300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].useCount, 2);
    EXPECT_TRUE(items[0].isSnippet);
    EXPECT_TRUE(store->list(ClipListFilter::all, "sign-off", 300).size() == 1);
    store->clearUnpinned();
    // Both snippets survive, so turning the stored text into a snippet must have pinned it as
    // well.
    EXPECT_EQ(store->count(), 2);
}

// Rows are damaged through the second connection, and reading them must fall back to plain values
// without losing the clip.
TEST_F(ClipStoreTest, RowsWithBadFilesOrKindReadSafely) {
    auto id = store->add(testsupport::filesCapture({"/a/b"}), at(1000));
    auto db = side();
    ASSERT_TRUE(db.exec("UPDATE items SET files='not json', kind='Files' WHERE id=?", {SQLBind::int64(*id)}));
    auto items = store->list(ClipListFilter::all, "", 300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].files.empty());
    // The kind is compared exactly: "Files" with a capital is not a known kind and reads as text.
    EXPECT_EQ(items[0].kind, ClipKind::text);
    ASSERT_TRUE(db.exec("UPDATE items SET files='[\"a\",1]' WHERE id=?", {SQLBind::int64(*id)}));
    // One number among the strings discards the whole list; the valid entry "a" is not kept on its
    // own.
    EXPECT_TRUE(store->list(ClipListFilter::all, "", 300)[0].files.empty()); // not a list of strings
    EXPECT_TRUE(store->payload(*id)->files.empty());
}

TEST_F(ClipStoreTest, ImageNamesFromRowsNeverReachOutsideTheImagesFolder) {
    const fs::path outside = dir / "outside.png";
    const fs::path sibling = store->directory() / "clipboard.sqlite";
    testsupport::writeFile(outside, "precious");
    auto db = side();
    // The names climb out of the folder, give an absolute path, point at the database, or name a
    // folder instead of a file. The absolute one matters because joining it to a folder with
    // std::filesystem yields the absolute path alone.
    std::vector<std::string> names{"../../outside.png", outside.string(), "../clipboard.sqlite", "..", ".", ""};
    for (const auto& name : names) {
        auto id = store->add(testsupport::imageCapture(png(static_cast<std::uint8_t>(name.size()))), at(1000));
        ASSERT_TRUE(id);
        // The real name is noted before the row is overwritten, so that the loop can delete the
        // file itself at the end; the changed row no longer leads to it.
        auto own = *store->payload(*id)->imageFile;
        ASSERT_TRUE(db.exec("UPDATE items SET image_file=? WHERE id=?", {SQLBind::text(name), SQLBind::int64(*id)}));
        // A name that is not accepted reads as no image, though the clip itself is still listed.
        EXPECT_EQ(store->list(ClipListFilter::images, "", 300)[0].imageFile, std::nullopt) << name;
        EXPECT_EQ(store->payload(*id)->imageFile, std::nullopt) << name;
        store->remove(*id);
        EXPECT_EQ(testsupport::readFile(outside), "precious") << name;
        EXPECT_TRUE(fs::exists(sibling)) << name;
        EXPECT_TRUE(fs::is_directory(store->imagesDir())) << name;
        fs::remove(store->imagesDir() / own);
    }
    // clearUnpinned and prune check the names the same way.
    for (int i = 0; i < 2; ++i) {
        auto id = store->add(testsupport::imageCapture(png(static_cast<std::uint8_t>(100 + i))), at(1000 + i));
        ASSERT_TRUE(db.exec("UPDATE items SET image_file=? WHERE id=?",
                            {SQLBind::text("../../outside.png"), SQLBind::int64(*id)}));
    }
    // Pruning to one clip removes the older of the two rows, and clearing removes the other, so
    // each path meets a bad name once.
    store->prune(1, 30, at(1002));
    store->clearUnpinned();
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(testsupport::readFile(outside), "precious");
    EXPECT_TRUE(fs::exists(sibling));
}

TEST_F(ClipStoreTest, FailuresAfterOpeningAreSilent) {
    add("before", 1000);
    // Dropping the table from the other connection makes the store's later statements fail
    // although its own connection is still open.
    ASSERT_TRUE(side().exec("DROP TABLE items"));
    // From here on, calls with a result give an empty one and the others simply return. The reason
    // can only be read from lastFailure.
    EXPECT_EQ(store->add(testsupport::textCapture("after"), at(1001)), std::nullopt);
    EXPECT_EQ(store->addSnippet("t", "x", at(1001)), std::nullopt);
    EXPECT_TRUE(store->list(ClipListFilter::all, "", 300).empty());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(store->payload(1), std::nullopt);
    store->setPinned(1, true);
    store->markUsed(1, at(1002));
    store->remove(1);
    store->clearUnpinned();
    store->prune(1, 1, at(1003));
    ASSERT_TRUE(store->lastFailure());
    // The part after "in: " is the statement that failed, which the test leaves open.
    EXPECT_NE(store->lastFailure()->description.find("no such table: items in: "), std::string::npos)
        << store->lastFailure()->description;
}

TEST_F(ClipStoreTest, FilePathsThatAreNotTextAreNotStoredHalfway) {
    // The bytes FF and FE never occur in UTF-8. One such path makes the store refuse the whole
    // capture, the valid path included, since a shortened list would paste the wrong files.
    EXPECT_EQ(store->add(testsupport::filesCapture({"/a/ok", std::string("/a/\xff\xfe")}), at(1000)), std::nullopt);
    EXPECT_EQ(store->count(), 0);
}

TEST_F(ClipStoreTest, AnImageThatCannotBeWrittenAddsNoRow) {
    // Putting a file where the folder was makes writing the image fail. No row may then remain
    // that names a missing image; text clips need no file and are still stored.
    fs::remove_all(store->imagesDir());
    testsupport::writeFile(store->imagesDir(), "a file, not a folder");
    EXPECT_EQ(store->add(testsupport::imageCapture(png(7)), at(1000)), std::nullopt);
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(store->add(testsupport::textCapture("text still works"), at(1001)));
}

TEST_F(ClipStoreTest, WorkOnTheStoresOwnQueueCallsTheStoreWithoutWaitingForItself) {
    std::vector<std::int64_t> seen;
    // The work holds its own reference to the store. Inside it the store's calls have to run
    // directly, because waiting for the queue from the queue's own work would never end.
    store->post([&, s = store] {
        EXPECT_TRUE(s->queue().isCurrent());
        s->add(testsupport::textCapture("from the queue"), at(1000));
        s->prune(10, 30, at(1000));
        seen.push_back(s->count());
        seen.push_back(static_cast<std::int64_t>(s->list(ClipListFilter::all, "queue", 10).size()));
    });
    EXPECT_TRUE(seen.empty()); // posted, not run inline
    rt.runUntilIdle();
    // One clip in total, and one that matches "queue".
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 1}));
}

TEST_F(ClipStoreTest, ContentHash) {
    // SHA-256 of "text" + "hello", no separator.
    EXPECT_EQ(ClipStore::contentHash(testsupport::textCapture("hello")),
              "6ac4e8f0f5c06c895def17c0aab96823e11d8788cd6eb682d1a17025d78a27f1");
    auto a = testsupport::textCapture("hello", "A");
    auto b = testsupport::textCapture("hello", "B");
    b.rtf = "{\\rtf1 hello}";
    // The application name and the RTF stay out of the hash, which is why a copy from elsewhere or
    // without rich forms counts as a repeat.
    EXPECT_EQ(ClipStore::contentHash(a), ClipStore::contentHash(b));
    auto c = a;
    c.kind = ClipKind::files;
    // The kind goes into the hash, so changing nothing else still gives a different clip.
    EXPECT_NE(ClipStore::contentHash(a), ClipStore::contentHash(c));
}

// On the real runtime the store's queue is a thread of its own.
TEST(ClipStoreThreads, QueueWorkAndCallersFromOtherThreadsTakeTurns) {
    TempFolder dir;
    auto store = *ClipStore::open(dir.path / "Clipboard");
    // The queue's work refers to this promise, so the test has to wait for the last item before it
    // returns.
    std::promise<std::int64_t> done;
    auto finished = done.get_future();
    constexpr int kAdds = 60;
    for (int i = 0; i < kAdds; ++i) {
        store->post([store, i, &done] {
            store->add(testsupport::textCapture("queued " + std::to_string(i)), at(1000 + i));
            // Neither limit is ever reached: there are at most 80 clips and their times lie within
            // a minute. Pruning runs only to mix another write into the traffic.
            store->prune(1000, 30, at(1000 + i));
            if (i == kAdds - 1) done.set_value(store->count()); // a call from the queue's own work
        });
    }
    // Meanwhile this thread reads and writes too.
    std::size_t listed = 0;
    for (int i = 0; i < 20; ++i) {
        listed = std::max(listed, store->list(ClipListFilter::all, "queued", 300).size());
        store->add(testsupport::textCapture("caller " + std::to_string(i)), at(1000 + i));
    }
    // The time limit turns a deadlock between the queue and this thread into a failed test instead
    // of a run that hangs.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the queue's work never finished";
    // The exact number depends on how many of this thread's clips got in first, so only the lower
    // bound of 60 is certain.
    EXPECT_GE(finished.get(), kAdds);
    // All 80 texts differ, so a smaller count would mean that a write was lost.
    EXPECT_EQ(store->count(), kAdds + 20);
    EXPECT_LE(listed, static_cast<std::size_t>(kAdds));
}
