// Restore points on a real folder: one point per change of settings, what each point says,
// owner-only folders built out of sight, pruning to the 20 newest plus one a day for 30 days,
// and the entries the store must never read or delete.

#include "QuendalKit/Backups/RestorePointStore.h"

#include "../RecipeStoreHarness.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quendalkit;
using namespace testing_support;
using C = QuendalBackup::Component;

namespace {

const RecipeWording::Calendar kUTC{"gregorian", "UTC"};
constexpr double kDay = 86400;
// 2026-12-17 12:00 UTC.
const Date kNoon = Date::fromUnix(1797508800);

QuendalBackup settings(std::string audio, std::optional<std::string> windows = std::nullopt) {
    std::map<C, Data> files{{C::recipes, Data(std::string(R"({"appliedSections":{},"formatVersion":2,"recipes":[]})"))},
                            {C::audio, Data(audio)}};
    if (windows) files[C::windows] = Data(*windows);
    return QuendalBackup(std::string(QuendalBackup::localKeyID), "1.0", Date{1}, files);
}

unsigned mode(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

struct Store {
    TempFolder dir;
    RestorePointStore store{dir / "Restore Points", {}};
    int counter = 0;

    std::vector<RestorePointStore::Point> points() {
        auto list = store.list();
        EXPECT_TRUE(list) << list.error().message;
        return list ? *list : std::vector<RestorePointStore::Point>{};
    }
    // Keeps a point with settings no point had before.
    void keepNew(Date at) {
        auto kept = store.keep(settings("{\"n\":" + std::to_string(++counter) + "}"),
                               RestorePointStore::Reason::editing, at, kUTC);
        ASSERT_TRUE(kept && *kept) << (kept ? "" : kept.error().message);
    }
};

} // namespace

TEST(RestorePoints, TheSameSettingsTwiceGiveOnePoint) {
    Store s;
    EXPECT_TRUE(s.points().empty()) << "no folder yet: no points";
    auto first = s.store.keep(settings("{}"), RestorePointStore::Reason::restore, kNoon, kUTC);
    ASSERT_TRUE(first && *first);
    auto same = s.store.keep(settings("{ }"), RestorePointStore::Reason::editing, Date{kNoon.seconds + 60}, kUTC);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);

    auto points = s.points();
    ASSERT_EQ(points.size(), 1u);
    const auto& p = points[0];
    EXPECT_EQ(p.reason, "Before restoring");
    EXPECT_EQ(p.summary, "Recipes, Audio") << "with no earlier point every component present counts";
    EXPECT_EQ(p.date, kNoon);
    ASSERT_TRUE(p.backup());
    EXPECT_EQ(*p.backup(), settings("{}"));
    EXPECT_TRUE(UUID::parse(p.id.filename().string()));
    EXPECT_EQ(p.id.filename().string(), UUID::parse(p.id.filename().string())->string()) << "upper-case name";
    EXPECT_EQ(mode(p.id), 0700u);
    EXPECT_EQ(mode(p.id / "point.json"), 0600u);
    EXPECT_EQ(mode(p.id / "settings.norvane-backup"), 0600u);
    EXPECT_EQ(
        s.dir.read("Restore Points/" + p.id.filename().string() + "/point.json").rfind("{\"version\":1,\"date\":", 0),
        0u);

    ASSERT_TRUE(
        s.store.keep(settings("{}", "{\"gap\":4}"), RestorePointStore::Reason::update, Date{kNoon.seconds + 120}, kUTC)
            .value_or(false));
    EXPECT_EQ(s.points()[0].summary, "Windows");
    EXPECT_EQ(s.points()[0].reason, "Before updating Norvane");
}

TEST(RestorePoints, AFailedWriteLeavesNoPointAndNoTemporaryFolder) {
    for (const char* step : {"mkdir", "open", "write", "fsync", "rename"}) {
        SCOPED_TRACE(step);
        Store s;
        {
            FaultAt fault(step);
            EXPECT_FALSE(s.store.keep(settings("{}"), RestorePointStore::Reason::editing, kNoon, kUTC));
        }
        EXPECT_TRUE(s.points().empty());
        if (std::filesystem::exists(s.dir / "Restore Points")) {
            EXPECT_TRUE(std::filesystem::is_empty(s.dir / "Restore Points")) << "no hidden folder left behind";
        }
    }
}

TEST(RestorePoints, RefusesABackupThatFailsItsChecks) {
    Store s;
    std::map<C, Data> badDraft{{C::saveDraft, Data(std::string("[1]"))}};
    EXPECT_FALSE(
        s.store.keep(QuendalBackup("x", "1", Date{}, badDraft), RestorePointStore::Reason::editing, kNoon, kUTC));
    std::map<C, Data> notJSON{{C::audio, Data(std::string("{"))}};
    EXPECT_FALSE(
        s.store.keep(QuendalBackup("x", "1", Date{}, notJSON), RestorePointStore::Reason::editing, kNoon, kUTC));
    s.store.validate = [](const QuendalBackup&) {
        return std::optional(QuendalBackup::Problem::other("no comparison"));
    };
    auto refused = s.store.keep(settings("{}"), RestorePointStore::Reason::editing, kNoon, kUTC);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no comparison");
    EXPECT_EQ(refused.error().problem, QuendalBackup::Problem::other("no comparison"));
    EXPECT_FALSE(std::filesystem::exists(s.dir / "Restore Points"));
}

TEST(RestorePoints, PruningKeepsTwentyAndTheNewestOfEachOfThirtyDays) {
    Store s;
    // Two points a day for 35 days, then 22 today.
    for (int d = 35; d >= 1; --d) {
        s.keepNew(Date{kNoon.seconds - d * kDay - 3 * 3600});
        s.keepNew(Date{kNoon.seconds - d * kDay + 3 * 3600});
    }
    for (int i = 0; i < 22; ++i) s.keepNew(Date{kNoon.seconds - 11 * 3600 + i * 600});

    auto points = s.points();
    ASSERT_EQ(points.size(), 20u + 29u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(points[i].date.seconds, kNoon.seconds - 11 * 3600 + (21 - i) * 600);
    for (int d = 1; d <= 29; ++d)
        EXPECT_EQ(points[19 + d].date.seconds, kNoon.seconds - d * kDay + 3 * 3600) << "day -" << d;

    // The same settings again write nothing but still prune, by the calendar given.
    const RecipeWording::Calendar farEast{"gregorian", "Pacific/Kiritimati"}; // UTC+14: today began earlier
    auto again = s.store.keep(settings("{\"n\":" + std::to_string(s.counter) + "}"), RestorePointStore::Reason::editing,
                              Date{kNoon.seconds + 29 * kDay}, farEast);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_LT(s.points().size(), 49u);
}

// A file set aside at a launch: the points from before it hold what it held, so the 20 newest of
// them outlast the visits that follow, in this store and in one made later on the same folder.
TEST(RestorePoints, PointsFromBeforeAHeldMomentOutlastTheKeepsThatFollow) {
    Store s;
    for (int i = 0; i < 25; ++i) s.keepNew(Date{kNoon.seconds - 10 * 3600 + i * 60});
    const Date held{kNoon.seconds - 5 * 3600};
    ASSERT_TRUE(s.store.holdPointsBefore(held));
    for (int i = 0; i < 30; ++i) s.keepNew(Date{kNoon.seconds - 4 * 3600 + i * 60});
    const RestorePointStore later{s.dir / "Restore Points", {}};
    ASSERT_TRUE(later.keep(settings("{\"n\":0}"), RestorePointStore::Reason::editing, Date{kNoon.seconds}, kUTC));

    std::size_t before = 0;
    for (const auto& p : s.points()) before += p.date < held;
    EXPECT_EQ(before, 20u);
    EXPECT_EQ(s.points().size(), 40u);
}

TEST(RestorePoints, ListsDamagedAndNewerPointsAndNeverDeletesThem) {
    Store s;
    s.keepNew(kNoon);
    auto root = s.dir / "Restore Points";
    auto damaged = root / UUID::random().string();
    std::filesystem::create_directory(damaged);
    s.dir.write("Restore Points/" + damaged.filename().string() + "/point.json",
                R"({"version":1,"date":5,"reason":"x","summary":"y"})");
    auto newer = root / UUID::random().string();
    std::filesystem::create_directory(newer);
    s.dir.write("Restore Points/" + newer.filename().string() + "/point.json", R"({"version":2})");
    // Entries that are no points: a hidden folder, a file named like a UUID, a folder not named so,
    // and a link named like a UUID to a folder outside.
    std::filesystem::create_directory(root / ("." + UUID::random().string()));
    s.dir.write("Restore Points/" + UUID::random().string(), "x");
    std::filesystem::create_directory(root / "notes");
    TempFolder outside;
    outside.write("keep.txt", "mine");
    std::filesystem::create_directory_symlink(outside.path, root / UUID::random().string());

    // The newer point's description is unreadable, so it dates by its folder's creation: the
    // order depends on today's date, the kinds do not.
    auto points = s.points();
    ASSERT_EQ(points.size(), 3u);
    int backups = 0, newerCount = 0, damagedCount = 0;
    for (const auto& p : points) {
        backups += p.backup() != nullptr;
        newerCount += std::holds_alternative<RestorePointStore::Point::Newer>(p.contents);
        damagedCount += std::holds_alternative<RestorePointStore::Point::Damaged>(p.contents);
    }
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(newerCount, 1);
    EXPECT_EQ(damagedCount, 1);

    for (int i = 0; i < 40; ++i) s.keepNew(Date{kNoon.seconds + i});
    EXPECT_TRUE(std::filesystem::exists(damaged));
    EXPECT_TRUE(std::filesystem::exists(newer));
    EXPECT_EQ(outside.read("keep.txt"), "mine") << "a link is never followed";
}

TEST(RestorePoints, EqualDatesSortByFolderNameDescending) {
    Store s;
    s.keepNew(kNoon);
    s.keepNew(kNoon);
    s.keepNew(kNoon);
    auto points = s.points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_GT(points[0].id.filename().string(), points[1].id.filename().string());
    EXPECT_GT(points[1].id.filename().string(), points[2].id.filename().string());
}

// The owner's check decides how a stored point lists: a newer-version problem (display files of
// a newer version, say) makes it newer, any other one damaged.
TEST(RestorePoints, TheOwnersProblemListsAPointAsNewerOrDamaged) {
    Store s;
    s.keepNew(kNoon);
    using Problem = QuendalBackup::Problem;
    for (auto [problem, newer] : {std::pair{Problem::newer(3), true}, std::pair{Problem::unreadable(), false},
                                  std::pair{Problem::other("no comparison"), false}}) {
        s.store.validate = [problem](const QuendalBackup&) { return std::optional(problem); };
        auto points = s.points();
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(std::holds_alternative<RestorePointStore::Point::Newer>(points[0].contents), newer);
        EXPECT_EQ(std::holds_alternative<RestorePointStore::Point::Damaged>(points[0].contents), !newer);
    }
}

// A failed write carries its errno, so a full disk can be told apart.
TEST(RestorePoints, AFullDiskIsReportedWithItsErrno) {
    for (const char* step : {"mkdir", "open", "write", "fsync", "rename"}) {
        SCOPED_TRACE(step);
        Store s;
        support::files::setFaultCodeHook([step](std::string_view at) { return at == step ? ENOSPC : 0; });
        auto kept = s.store.keep(settings("{}"), RestorePointStore::Reason::update, kNoon, kUTC);
        support::files::setFaultCodeHook({});
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().code, ENOSPC);
        EXPECT_FALSE(kept.error().problem);
        EXPECT_TRUE(s.points().empty());
    }
}

namespace {

// Sets the store's file clock while it lives.
struct FileClockAt {
    explicit FileClockAt(std::time_t seconds) {
        RestorePointStore::setFileClock([seconds] { return std::timespec{seconds, 0}; });
    }
    ~FileClockAt() { RestorePointStore::setFileClock({}); }
    FileClockAt(const FileClockAt&) = delete;
    FileClockAt& operator=(const FileClockAt&) = delete;
};
constexpr std::time_t kFarAhead = std::time_t{1} << 40;

std::string describe(const std::vector<RestorePointStore::Point>& points) {
    std::string out;
    for (const auto& p : points) {
        out += p.id.filename().string() + " " + std::to_string(p.date.seconds) + " " + p.reason + " / " + p.summary;
        if (auto b = p.backup()) out += " backup " + *b->encoded();
        else out += std::holds_alternative<RestorePointStore::Point::Newer>(p.contents) ? " newer" : " damaged";
        out += "\n";
    }
    return out;
}

// Puts new bytes at the path as a new file.
void replaceFile(const std::filesystem::path& path, const std::string& bytes) {
    ASSERT_TRUE(support::files::writeAtomic(path, bytes));
}

// Rewrites the file's bytes in place: same file, same size, the change as quick as it comes.
void overwriteInPlace(const std::filesystem::path& path, char byte) {
    auto size = std::filesystem::file_size(path);
    std::FILE* f = std::fopen(path.c_str(), "r+");
    ASSERT_TRUE(f);
    std::string bytes(size, byte);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

// Each stored point is decoded and checked once, then again only when a file of it changes:
// keeping one more point into a store of fifteen checks the new backup alone, and listing checks
// none. Points whose files changed too recently for their stamps to tell (a clock at zero) are
// checked on every keep, except the one just written, whose bytes the store compares.
TEST(RestorePoints, KeepingChecksTheStoredPointsOnlyWhenTheirFilesChanged) {
    int checks = 0;
    auto counting = [&checks](const QuendalBackup&) -> std::optional<QuendalBackup::Problem> {
        ++checks;
        return std::nullopt;
    };
    {
        FileClockAt settled(kFarAhead);
        Store s;
        s.store.validate = counting;
        for (int i = 0; i < 15; ++i) s.keepNew(Date{kNoon.seconds + i});
        checks = 0;
        s.keepNew(Date{kNoon.seconds + 15});
        EXPECT_EQ(checks, 1) << "the new backup only";
        checks = 0;
        EXPECT_EQ(s.points().size(), 16u);
        EXPECT_EQ(checks, 0);
        // Another store over the folder has learned nothing yet.
        RestorePointStore other{s.store.directory, counting};
        checks = 0;
        ASSERT_TRUE(other.list());
        EXPECT_EQ(checks, 16);
    }
    FileClockAt unsettled(0);
    Store s;
    s.store.validate = counting;
    for (int i = 0; i < 5; ++i) s.keepNew(Date{kNoon.seconds + i});
    checks = 0;
    s.keepNew(Date{kNoon.seconds + 5});
    EXPECT_EQ(checks, 1 + 4) << "the new backup and every stored point but the one written last";
}

// Whatever happens to a stored point after it was checked, the store lists what a store that
// never saw the folder before lists, and keeps against the same latest point.
TEST(RestorePoints, AChangedOrReplacedPointFileIsCheckedAgain) {
    using Path = std::filesystem::path;
    const std::vector<std::pair<const char*, std::function<void(const Path&)>>> changes{
        {"settings replaced by damaged bytes", [](const Path& p) { replaceFile(p / "settings.norvane-backup", "{"); }},
        {"settings damaged in place, same size",
         [](const Path& p) { overwriteInPlace(p / "settings.norvane-backup", ' '); }},
        {"settings removed", [](const Path& p) { std::filesystem::remove(p / "settings.norvane-backup"); }},
        {"description of a newer version",
         [](const Path& p) { replaceFile(p / "point.json", R"({"version":2,"date":1,"reason":"x","summary":"y"})"); }},
        {"description damaged in place, same size", [](const Path& p) { overwriteInPlace(p / "point.json", '['); }},
        {"folder replaced by a copy of an older point",
         [](const Path& p) {
             auto older = p.parent_path() / ".older";
             std::filesystem::rename(p, older);
             std::filesystem::create_directory(p);
             for (const auto& points : std::filesystem::directory_iterator(p.parent_path())) {
                 auto name = points.path().filename().string();
                 if (name.starts_with(".") || points.path() == p) continue;
                 std::filesystem::copy(points.path(), p, std::filesystem::copy_options::recursive);
                 break;
             }
             std::filesystem::remove_all(older);
         }},
    };
    for (bool trusting : {false, true}) {
        for (const auto& [what, change] : changes) {
            // A clock trusting every stamp would hide a same-sized rewrite made within one tick
            // of the file system's clock: that is what the real clock's rule is there for.
            const bool inPlace = std::string_view(what).find("in place") != std::string_view::npos;
            if (trusting && inPlace) continue;
            SCOPED_TRACE(std::string(what) + (trusting ? ", every stamp trusted" : ", real clock"));
            std::optional<FileClockAt> clock;
            if (trusting) clock.emplace(kFarAhead);
            Store s;
            s.keepNew(kNoon);
            s.keepNew(Date{kNoon.seconds + 60});
            s.keepNew(Date{kNoon.seconds + 120});
            auto before = s.points();
            ASSERT_EQ(before.size(), 3u);
            change(before[0].id);
            RestorePointStore fresh{s.store.directory, {}};
            auto expected = fresh.list();
            ASSERT_TRUE(expected);
            EXPECT_EQ(describe(s.points()), describe(*expected));

            // Keeping the newest point's settings again writes a point exactly when a store
            // without findings does (the latest readable point decides), and prunes alike.
            const std::string newestSettings = "{\"n\":" + std::to_string(s.counter) + "}";
            TempFolder copy;
            std::filesystem::copy(s.store.directory, copy / "Restore Points", std::filesystem::copy_options::recursive);
            RestorePointStore other{copy / "Restore Points", {}};
            const Date at{kNoon.seconds + 180};
            auto want = other.keep(settings(newestSettings), RestorePointStore::Reason::editing, at, kUTC);
            auto got = s.store.keep(settings(newestSettings), RestorePointStore::Reason::editing, at, kUTC);
            ASSERT_TRUE(want && got);
            EXPECT_EQ(*got, *want);
            auto listedHere = s.points();
            auto listedThere = other.list();
            ASSERT_TRUE(listedThere);
            ASSERT_EQ(listedHere.size(), listedThere->size());
            for (std::size_t i = 0; i < listedHere.size(); ++i) {
                EXPECT_EQ(listedHere[i].reason, (*listedThere)[i].reason);
                EXPECT_EQ(listedHere[i].summary, (*listedThere)[i].summary);
                EXPECT_EQ(listedHere[i].contents.index(), (*listedThere)[i].contents.index());
            }
        }
    }
}

// A point whose files could not be read lists as damaged while that lasts, and as what it holds
// once they read again: a passing read failure is not remembered.
TEST(RestorePoints, APointThatCouldNotBeReadIsReadAgainNextTime) {
    FileClockAt settled(kFarAhead);
    Store s;
    s.keepNew(kNoon);
    s.keepNew(Date{kNoon.seconds + 60});
    ASSERT_EQ(s.points().size(), 2u);
    RestorePointStore other{s.store.directory, {}}; // has learned nothing of the points yet
    support::files::setFaultCodeHook([](std::string_view step) { return step == "read" ? EIO : 0; });
    for (auto* store : {&s.store, &other}) {
        auto points = store->list();
        ASSERT_TRUE(points);
        ASSERT_EQ(points->size(), 2u);
        for (const auto& p : *points) EXPECT_FALSE(p.backup()) << "no file reads";
    }
    support::files::setFaultCodeHook({});
    for (auto* store : {&s.store, &other}) {
        auto points = store->list();
        ASSERT_TRUE(points);
        ASSERT_EQ(points->size(), 2u);
        for (const auto& p : *points) EXPECT_TRUE(p.backup()) << "read again once the files read";
        EXPECT_EQ(points->front().reason, "After editing");
    }
}
