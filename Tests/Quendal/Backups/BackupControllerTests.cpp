// Restore points in virtual time: editing visits that keep a point only when the settings
// changed, points before risky actions and their failures (a full disk, edits the save bar
// cannot save) with the point kept for "Try again", and the listing behind scheduled keeps.

#include "Quendal/Backups/BackupController.h"

#include "QuendalKit/Backups/BackupContents.h"
#include "Runtime/TestRuntime.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using backupsapp::BackupController;
using quendalkit::QuendalBackup;
using Reason = BackupController::Reason;
using C = QuendalBackup::Component;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "quendal-backups-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct FaultCodes {
    explicit FaultCodes(std::function<int(std::string_view)> hook) {
        support::files::setFaultCodeHook(std::move(hook));
    }
    ~FaultCodes() { support::files::setFaultCodeHook({}); }
};

struct Backups : ::testing::Test {
    runtime::TestRuntime rt{800000000};
    Folder dir;
    bool flushes = true;
    int syncs = 0, flushCalls = 0;
    std::shared_ptr<BackupController> backups;

    Backups() {
        put("audio.json", R"({"eq":{"enabled":false}})");
        put("windows.json", R"({"gap":0})");
        BackupController::Services s;
        s.files = quendalkit::QuendalBackupFiles::standard(dir.path, dir.path / "Pellowrand" / "presets.json");
        s.points = BackupController::pointsIn(dir.path);
        s.appVersion = "3.1";
        s.syncPluginStates = [this] { ++syncs; };
        s.flush = [this] {
            ++flushCalls;
            return flushes;
        };
        s.calendar = quendalkit::RecipeWording::Calendar{"gregorian", "UTC"};
        backups = BackupController::make(std::move(s));
    }

    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir.path / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The points on disk, newest first, through the controller's own listing.
    std::vector<BackupController::Point> listed() {
        std::optional<BackupController::ListResult> got;
        runtime::spawn(rt.main(), backups->listPoints(), [&](auto r) {
            if (r) got = std::move(*r);
        });
        rt.runUntilIdle();
        EXPECT_TRUE(got && *got);
        return got && *got ? **got : std::vector<BackupController::Point>{};
    }
    std::vector<std::string> reasons() {
        std::vector<std::string> out;
        for (const auto& p : listed()) out.push_back(p.reason);
        return out;
    }
    void later(double seconds) { rt.advance(runtime::seconds(seconds)); }
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(Backups, AVisitKeepsAPointOnlyWhenTheSettingsChanged) {
    backups->endEditingVisit(); // no visit open: nothing happens
    EXPECT_EQ(flushCalls, 0);
    EXPECT_TRUE(listed().empty());

    struct Case {
        const char* name;
        std::function<void(Backups&)> during;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Backups&) {}, false},
        {"changed and set back",
         [](Backups& t) {
             t.put("audio.json", R"({"eq":{"enabled":true}})");
             t.put("audio.json", R"({"eq":{"enabled":false}})");
         },
         false},
        {"only spacing and member order",
         [](Backups& t) {
             t.put("audio.json", "{ \"eq\" : { \"enabled\" : false } }\n");
             t.put("windows.json", "{\"gap\":0}");
         },
         false},
        {"a new equalizer setting", [](Backups& t) { t.put("audio.json", R"({"eq":{"enabled":true}})"); }, true},
        {"a file removed", [](Backups& t) { fs::remove(t.dir.path / "windows.json"); }, true},
    };
    std::size_t points = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backups->beginEditingVisit();
        EXPECT_TRUE(backups->visitOpen());
        later(1);
        c.during(*this);
        const int syncsBefore = syncs;
        backups->endEditingVisit();
        EXPECT_FALSE(backups->visitOpen());
        EXPECT_EQ(syncs, syncsBefore + 1) << "plugin states are copied before the end snapshot";
        if (c.keeps) ++points;
        auto now = listed();
        ASSERT_EQ(now.size(), points);
        if (c.keeps) {
            EXPECT_EQ(now[0].reason, "After editing");
        }
    }
    // The point holds the settings at the end of the visit.
    auto newest = listed();
    ASSERT_EQ(newest.size(), 2u);
    ASSERT_TRUE(newest[1].backup());
    EXPECT_EQ((*newest[1].backup())[C::audio], quendalkit::Data(std::string(R"({"eq":{"enabled":true}})")));
    EXPECT_EQ(newest[1].backup()->madeWithKeyID, QuendalBackup::localKeyID);
    EXPECT_EQ(newest[1].backup()->appVersion, "3.1");
    EXPECT_FALSE((*newest[0].backup())[C::windows]);
}

TEST_F(Backups, BeginningTwiceKeepsTheFirstSnapshot) {
    backups->beginEditingVisit();
    put("audio.json", R"({"eq":{"enabled":true}})");
    backups->beginEditingVisit(); // the drawer shows again: the visit that is open counts
    backups->endEditingVisit();
    EXPECT_EQ(reasons(), Texts{"After editing"});
    EXPECT_EQ(syncs, 1) << "beginning a visit copies no plugin state";
}

// A failing flush at the end of a visit keeps no point and reports nothing: the save bar shows
// its own failure.
TEST_F(Backups, AVisitWhoseEditsCannotBeSavedEndsSilently) {
    backups->beginEditingVisit();
    put("audio.json", R"({"eq":{"enabled":true}})");
    flushes = false;
    backups->endEditingVisit();
    EXPECT_FALSE(backups->visitOpen());
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(backups->pointFailure.get(), std::nullopt);
}

TEST_F(Backups, AFullDiskBeforeAnUpdateIsShownAndKeptForTryAgainUntilALaterPoint) {
    {
        FaultCodes full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        backups->before(Reason::update);
    }
    EXPECT_EQ(backups->pointFailure.get(),
              std::optional<std::string>("Could not keep a restore point. The disk is full."));
    ASSERT_TRUE(backups->failedPoint());
    EXPECT_EQ(backups->failedPoint()->reason, Reason::update);
    EXPECT_EQ(backups->failedPoint()->backup[C::audio]->bytes, R"({"eq":{"enabled":false}})");
    EXPECT_TRUE(listed().empty());

    // Any other store failure has the plain text (a write that fails otherwise).
    {
        FaultCodes io([](std::string_view step) { return step == "write" ? EIO : 0; });
        auto again = backups->keepPoint(backups->failedPoint()->backup, backups->failedPoint()->reason);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().code, EIO);
    }
    EXPECT_EQ(backups->pointFailure.get(), std::optional<std::string>("Could not keep a restore point."));

    // "Try again" with the failed point, now that there is room.
    auto retry = backups->keepPoint(backups->failedPoint()->backup, backups->failedPoint()->reason);
    EXPECT_TRUE(retry);
    EXPECT_EQ(backups->pointFailure.get(), std::nullopt);
    EXPECT_FALSE(backups->failedPoint());
    EXPECT_EQ(reasons(), Texts{"Before updating Norvane"});

    // A later point from another trigger clears a failure too.
    put("audio.json", R"({"eq":{"enabled":true}})");
    {
        FaultCodes full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        backups->before(Reason::opening);
    }
    ASSERT_TRUE(backups->pointFailure.get());
    later(60);
    backups->before(Reason::vennick);
    EXPECT_EQ(backups->pointFailure.get(), std::nullopt);
    EXPECT_FALSE(backups->failedPoint());
    EXPECT_EQ(reasons(), (Texts{"Before taking a Vennick update", "Before updating Norvane"}));
}

TEST_F(Backups, EditsThatCannotBeSavedGiveThePlainTextWithoutRetryAndNeverReplaceAShowingText) {
    flushes = false;
    backups->before(Reason::vennick);
    EXPECT_EQ(backups->pointFailure.get(), std::optional<std::string>("Could not keep a restore point."));
    EXPECT_FALSE(backups->failedPoint()) << "no snapshot was taken, so nothing to try again";
    EXPECT_TRUE(listed().empty());

    // A disk-full text showing stays when a later before fails at its flush or its capture.
    flushes = true;
    {
        FaultCodes full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        backups->before(Reason::update);
    }
    ASSERT_TRUE(backups->failedPoint());
    flushes = false;
    backups->before(Reason::opening);
    EXPECT_EQ(backups->pointFailure.get(),
              std::optional<std::string>("Could not keep a restore point. The disk is full."));
    EXPECT_TRUE(backups->failedPoint()) << "the failed point is kept for its retry";
    flushes = true;
    {
        FaultCodes unreadable([](std::string_view step) { return step == "read" ? EIO : 0; });
        backups->before(Reason::opening);
    }
    EXPECT_EQ(backups->pointFailure.get(),
              std::optional<std::string>("Could not keep a restore point. The disk is full."));
    EXPECT_EQ(backups->failedPoint()->reason, Reason::update);
}

// The keep after a visit is scheduled on the point queue; a listing asked for after it comes
// after it, and a failing keep is reported on the main queue with the snapshot.
TEST_F(Backups, AListingAfterAScheduledKeepListsItAndAFailedKeepIsReported) {
    backups->beginEditingVisit();
    put("audio.json", R"({"eq":{"enabled":true}})");
    backups->endEditingVisit();
    EXPECT_FALSE(fs::exists(dir.path / "Restore Points")) << "not written yet: the keep is scheduled";
    std::optional<BackupController::ListResult> got;
    runtime::spawn(rt.main(), backups->listPoints(), [&](auto r) {
        if (r) got = std::move(*r);
    });
    rt.runUntilIdle();
    ASSERT_TRUE(got && *got);
    ASSERT_EQ((*got)->size(), 1u);
    EXPECT_EQ((**got)[0].reason, "After editing");

    backups->beginEditingVisit();
    put("audio.json", R"({"eq":{"enabled":false}})");
    backups->endEditingVisit();
    {
        FaultCodes full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        rt.runUntilIdle();
    }
    EXPECT_EQ(backups->pointFailure.get(),
              std::optional<std::string>("Could not keep a restore point. The disk is full."));
    ASSERT_TRUE(backups->failedPoint());
    EXPECT_EQ(backups->failedPoint()->reason, Reason::editing);

    // Draining the queue (the quit path) writes what is scheduled before it returns.
    backups->beginEditingVisit();
    put("audio.json", R"({"eq":{"enabled":true},"mix":{}})");
    backups->endEditingVisit();
    backups->drainPointQueue();
    EXPECT_EQ(rt.pendingCount(), 0u);
    EXPECT_EQ(listed().size(), 2u);
}

// A point's backup must build review contents: one whose display presets are of a newer
// version lists as newer, not damaged, and one that cannot be read is refused when kept.
TEST_F(Backups, APointWithNewerDisplayFilesListsAsNewer) {
    fs::create_directories(dir.path / "Pellowrand");
    put("Pellowrand/presets.json", R"({"version":1,"presets":[]})");
    backups->before(Reason::update);
    ASSERT_EQ(listed().size(), 1u);
    // The stored point's display presets become a newer version's.
    const auto folder = listed()[0].id;
    auto stored = QuendalBackup::decode(*support::files::read(folder / "settings.norvane-backup"));
    ASSERT_TRUE(stored);
    stored->files["displayPresets"] = quendalkit::Data(std::string(R"({"version":5,"presets":[]})"));
    std::ofstream(folder / "settings.norvane-backup", std::ios::binary | std::ios::trunc) << *stored->encoded();
    auto points = listed();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BackupController::Point::Newer>(points[0].contents));

    put("input.json", R"({"rules":"none"})");
    backups->before(Reason::opening);
    EXPECT_EQ(backups->pointFailure.get(), std::optional<std::string>("Could not keep a restore point."));
    ASSERT_TRUE(backups->failedPoint());
    EXPECT_EQ(listed().size(), 1u);
}
