// Export, open, review, restore and undo in virtual time: the export's UTC name and counts, the
// problem rules, a restore that reloads only the models whose files changed, its undo, the
// failures that change nothing (refused flush, full disk, an install failing midway), and the
// picked restore of a comparison with a restore point.

#include "Quendal/Backups/BackupController.h"
#include "Quendal/Backups/BackupViews.h"

#include "AudioCore/AudioSettings.h"
#include "DisplayCore/PresetStore.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Runtime/TestRuntime.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using backupsapp::BackupController;
using quendalkit::QuendalBackup;
namespace fs = std::filesystem;

namespace {

using RC = QuendalBackup::Component;
using BProblem = BackupController::Problem;

// 23:30 UTC on 5 March 2026: 00:30 on 6 March one hour ahead of UTC.
constexpr double kLateOnTheFifth = 794446200.0;

struct RestoreFolder {
    fs::path path;
    RestoreFolder() {
        std::string tmpl = (fs::temp_directory_path() / "quendal-restore-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~RestoreFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct RestoreFaults {
    explicit RestoreFaults(std::function<int(std::string_view)> hook) {
        support::files::setFaultCodeHook(std::move(hook));
    }
    ~RestoreFaults() { support::files::setFaultCodeHook({}); }
};

// A time zone for one test; the earlier one comes back after it.
struct ZoneForTest {
    std::optional<std::string> was;
    explicit ZoneForTest(const char* zone) {
        if (const char* tz = std::getenv("TZ")) was = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest() {
        if (was) ::setenv("TZ", was->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
};

std::string recipesNamed(const std::vector<std::string>& names) {
    quendalkit::RecipeFile file = quendalkit::RecipeFile::empty();
    double at = 1;
    for (const auto& n : names)
        file.recipes.push_back(quendalkit::Recipe::make(n, "house", {}, {}, false, quendalkit::Date{at++}));
    return *support::encodeJSON(file);
}

// The names of the recipes in a recipe file, in its order.
std::vector<std::string> recipeNamesIn(const std::string& bytes) {
    std::vector<std::string> names;
    if (auto file = support::decodeJSON<quendalkit::RecipeFile>(bytes))
        for (const auto& r : file->recipes) names.push_back(r.name);
    return names;
}
using Names = std::vector<std::string>;

std::string oneDisplayPreset(const fs::path& scratch) {
    displaycore::PresetStore store(scratch / "one-preset.json");
    const displaycore::DisplayIdentity studio(7789, 41000, 0, "AB12", "Studio");
    EXPECT_TRUE(store.save(displaycore::Preset::fromKeys(support::UUID::random(), "Bright", quendalkit::Date{5}, studio,
                                                         {{"brightness", 40}}, "")));
    return *support::files::read(scratch / "one-preset.json");
}

struct Restores : ::testing::Test {
    runtime::TestRuntime rt{kLateOnTheFifth};
    RestoreFolder dir;
    std::unique_ptr<viewkit::TestHost> shown_ = std::make_unique<viewkit::TestHost>(rt, viewkit::Empty());
    viewkit::TestHost& host = *shown_;
    viewkit::TestHost* presenting = nullptr; // the page a view test shows, when it asks panels
    backupsapp::ConnectedGear gear;
    backupsapp::BackupUpdates updates;
    bool flushes = true;
    bool hasWindow = true;
    int shown = 0, flushCalls = 0, notices = 0;
    std::vector<std::string> reloads;
    std::shared_ptr<BackupController> backups;

    Restores() {
        put("audio.json", R"({"eq":{"enabled":false}})");
        put("windows.json", R"({"gap":0})");
        put("recipes.json", recipesNamed({"Desk"}));
        fs::create_directories(dir.path / "Documents");
        BackupController::Services s;
        s.files = quendalkit::QuendalBackupFiles::standard(dir.path, dir.path / "Pellowrand" / "presets.json");
        s.points = BackupController::pointsIn(dir.path);
        s.appVersion = "3.1";
        s.flush = [this] {
            ++flushCalls;
            return flushes;
        };
        s.calendar = quendalkit::RecipeWording::Calendar{"gregorian", "UTC"};
        s.locale = [] { return quendalkit::RecipeWording::Locale{"en_US"}; };
        s.showBackups = [this] { ++shown; };
        s.presenter = [this]() -> viewkit::Presenter* {
            if (!hasWindow) return nullptr;
            return presenting ? presenting : shown_.get();
        };
        s.documentsFolder = [this] { return std::optional<fs::path>(dir.path / "Documents"); };
        s.reloads.audio = [this](bool keep) { reloads.push_back(keep ? "audio keeping permission" : "audio"); };
        s.reloads.input = [this] { reloads.push_back("input"); };
        s.reloads.windows = [this] { reloads.push_back("windows"); };
        s.reloads.clipboard = [this] { reloads.push_back("clipboard"); };
        s.reloads.display = [this] { reloads.push_back("display"); };
        s.reloads.recipes = [this] { reloads.push_back("recipes"); };
        s.reloads.presets = [this] { reloads.push_back("presets"); };
        s.recomputeNotices = [this] { ++notices; };
        backups = BackupController::make(std::move(s));
    }

    void put(const std::string& name, const std::string& bytes) const {
        fs::create_directories((dir.path / name).parent_path());
        std::ofstream(dir.path / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read(const std::string& name) const {
        auto r = support::files::read(dir.path / name);
        return r ? *r : std::string("<missing>");
    }
    std::vector<BackupController::Point> listed() {
        std::optional<BackupController::ListResult> got;
        runtime::spawn(rt.main(), backups->listPoints(), [&](auto r) {
            if (r) got = std::move(*r);
        });
        rt.runUntilIdle();
        return got && *got ? **got : std::vector<BackupController::Point>{};
    }
    std::vector<std::string> reasons() {
        std::vector<std::string> out;
        for (const auto& p : listed()) out.push_back(p.reason);
        return out;
    }
    std::size_t recoveryCopies() const {
        const auto folder = dir.path / "Backup Recovery";
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Exports the settings as they are now to `name` in the data folder's Documents.
    fs::path exportTo(const std::string& name) {
        backups->prepareExport();
        EXPECT_TRUE(backups->review.get());
        if (!backups->review.get()) return {};
        backups->save(*backups->review.get());
        EXPECT_TRUE(host.hasSavePanel());
        const fs::path to = dir.path / "Documents" / name;
        host.answerSavePanel(to.string());
        return to;
    }
    void later(double seconds) { rt.advance(runtime::seconds(seconds)); }
};

} // namespace

TEST_F(Restores, AnExportProposesTheUTCDateAndSavesWhereThePanelSays) {
    ZoneForTest zone("XXX-1"); // one hour ahead of UTC
    put("recipes.json", recipesNamed({}));
    backups->prepareExport();
    EXPECT_EQ(shown, 1);
    const auto review = backups->review.get();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->action, BackupController::Action::exportBackup);
    EXPECT_EQ(review->fileName, "Norvane backup 2026-03-05.norvane-backup");
    EXPECT_EQ(review->contents.summary.description(), "0 recipes, 0 saved copies and settings for 0 devices");
    EXPECT_EQ(review->contents.backup.madeWithKeyID, BackupController::exportKeyID);
    EXPECT_FALSE(review->current);

    // A cancelled panel writes nothing and keeps the review on screen.
    backups->save(*review);
    ASSERT_TRUE(host.hasSavePanel());
    EXPECT_EQ(host.savePanel().nameFieldStringValue, review->fileName);
    EXPECT_EQ(host.savePanel().directory, (dir.path / "Documents").string());
    EXPECT_EQ(host.savePanel().allowedContentTypes, std::vector<std::string>{"gg.varn.norvane.backup"});
    host.cancelSavePanel();
    EXPECT_EQ(backups->review.get(), review);
    EXPECT_FALSE(backups->status.get());

    backups->save(*review);
    const fs::path to = dir.path / "Documents" / review->fileName;
    host.answerSavePanel(to.string());
    EXPECT_FALSE(backups->review.get());
    EXPECT_EQ(backups->status.get(), std::optional<std::string>("Backup saved."));
    auto written = QuendalBackup::decode(*support::files::read(to));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->hasSameSettings(review->contents.backup));

    // A location that cannot be written clears the review and gives the general text.
    backups->prepareExport();
    backups->save(*backups->review.get());
    host.answerSavePanel((dir.path / "no such folder" / "x.norvane-backup").string());
    EXPECT_FALSE(backups->review.get());
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::generalText)));
}

TEST_F(Restores, AnExportCountsOneOfEachInTheSingular) {
    put("Pellowrand/presets.json", oneDisplayPreset(dir.path));
    backups->prepareExport();
    ASSERT_TRUE(backups->review.get());
    EXPECT_EQ(backups->review.get()->contents.summary.description(),
              "1 recipe, 1 saved copy and settings for 1 device");
    // Unreadable settings give no review but the problem.
    put("windows.json", "[]");
    backups->review.set(std::nullopt);
    backups->prepareExport();
    EXPECT_FALSE(backups->review.get());
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::generalText)));
}

TEST_F(Restores, OpeningGivesAReviewOrTheProblemAndAlwaysKeepsTheBeforeOpeningPoint) {
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({"Desk", "Couch"}));

    backups->open(file);
    auto review = backups->review.get();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->action, BackupController::Action::restore);
    EXPECT_EQ(review->fileName, "desk.norvane-backup");
    EXPECT_EQ(review->contents.summary.recipes, 1u);
    ASSERT_TRUE(review->current);
    EXPECT_EQ(review->current->recipes, 2u);
    EXPECT_EQ(reasons(), std::vector<std::string>{"Before opening a backup file"});

    // Current settings that do not read still give the review, without the current counts.
    put("windows.json", "[]");
    backups->open(file);
    ASSERT_TRUE(backups->review.get());
    EXPECT_FALSE(backups->review.get()->current);
    put("windows.json", R"({"gap":0})");

    struct Case {
        const char* name;
        std::string bytes;
        BProblem problem;
        std::string title;
    };
    auto newer = *support::files::read(file);
    newer.replace(newer.find("\"formatVersion\":1"), 17, "\"formatVersion\":2");
    quendalkit::RecipeFile dangling = quendalkit::RecipeFile::empty();
    dangling.recipes = {quendalkit::Recipe::make("Desk", "house", {}, {}, false, quendalkit::Date{1})};
    dangling.activeID = support::UUID::random();
    auto danglingBackup = QuendalBackup::decode(*support::files::read(file));
    danglingBackup->files["recipes"] = quendalkit::Data(*support::encodeJSON(dangling));
    const std::vector<Case> cases = {
        {"damaged", "{\"formatVersion\":1,", BProblem::message(std::string(BackupController::unreadableText)),
         "Norvane backup"},
        {"newer", newer, BProblem::newer(), "Update Norvane to open this file"},
        {"a dangling active recipe", *danglingBackup->encoded(),
         BProblem::message(std::string(BackupController::unreadableText)), "Norvane backup"},
        {"unreadable audio inside",
         [&] {
             auto b = *QuendalBackup::decode(*support::files::read(file));
             b.files["audio"] = quendalkit::Data(std::string(R"({"eq":7})"));
             return *b.encoded();
         }(),
         BProblem::message(std::string(BackupController::generalText)), "Norvane backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backups->problem.set(std::nullopt);
        put("bad.norvane-backup", c.bytes);
        const std::string recipesBefore = read("recipes.json");
        const std::size_t pointsBefore = listed().size();
        backups->open(dir.path / "bad.norvane-backup");
        EXPECT_FALSE(backups->review.get()) << "an earlier review does not stay";
        EXPECT_EQ(backups->problem.get(), c.problem);
        EXPECT_EQ(backups->problemTitle(), c.title);
        EXPECT_EQ(read("recipes.json"), recipesBefore);
        EXPECT_GE(listed().size(), pointsBefore) << "the point before opening is kept";
        EXPECT_EQ(listed().front().reason, "Before opening a backup file");
    }
    // A file that is gone gives the general text.
    backups->open(dir.path / "gone.norvane-backup");
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::generalText)));
}

// Real settings files are kilobytes: a file larger than any real backup is refused by its size
// before it is read, and a component larger than any real settings file makes the file
// unreadable, so nothing of it reaches the settings, a review or a restore point.
TEST_F(Restores, AFileOrAComponentLargerThanAnyRealBackupIsRefused) {
    const fs::path file = exportTo("desk.norvane-backup");
    const std::string exported = *support::files::read(file);
    const std::string audioBefore = read("audio.json");
    const auto withJunkAudio = [&](std::size_t junk) {
        auto b = *QuendalBackup::decode(exported);
        b.files["audio"] = quendalkit::Data(R"({"eq":{"enabled":true},"junk":")" + std::string(junk, 'x') + "\"}");
        return *b.encoded();
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"a sparse file of 300 MB",
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::trunc) << "{";
             fs::resize_file(f, 300'000'000);
         }},
        {"a whole backup padded one byte past the cap",
         [&](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::trunc)
                 << exported << std::string(QuendalBackup::maxOpenedFileBytes + 1 - exported.size(), ' ');
         }},
        {"an audio component past its cap",
         [&](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::trunc)
                 << withJunkAudio(QuendalBackup::maxOpenedComponentBytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backups->problem.set(std::nullopt);
        const fs::path big = dir.path / "big.norvane-backup";
        c.make(big);
        backups->open(big);
        EXPECT_FALSE(backups->review.get());
        EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::unreadableText)));
        EXPECT_EQ(read("audio.json"), audioBefore);
        for (const auto& p : listed()) EXPECT_EQ(p.reason, "Before opening a backup file");
        fs::remove(big);
    }
    // Within the caps the same kind of file opens.
    put("fits.norvane-backup", withJunkAudio(1u << 20));
    backups->open(dir.path / "fits.norvane-backup");
    ASSERT_TRUE(backups->review.get());
    ASSERT_TRUE(backups->restore(*backups->review.get()));
    EXPECT_NE(read("audio.json"), audioBefore);
}

TEST_F(Restores, ARestoreReloadsOnlyTheChangedModelsInOrderAndUndoPutsTheSettingsBack) {
    const std::string audioBefore = read("audio.json");
    const fs::path file = exportTo("desk.norvane-backup");
    // Later edits: a recipe deleted and another equalizer setting; the display learns a setting.
    put("recipes.json", recipesNamed({}));
    put("audio.json", R"({"eq":{"enabled":true}})");
    put("Pellowrand/learned.json", R"({"version":1,"settings":[]})");

    backups->open(file);
    ASSERT_TRUE(backups->review.get());
    ASSERT_TRUE(backups->restore(*backups->review.get()));
    EXPECT_FALSE(backups->review.get());
    EXPECT_EQ(reloads, (std::vector<std::string>{"audio keeping permission", "display", "recipes"}));
    EXPECT_EQ(read("audio.json"), audioBefore);
    EXPECT_EQ(recipeNamesIn(read("recipes.json")), Names{"Desk"});
    EXPECT_EQ(read("Pellowrand/learned.json"), "<missing>");
    EXPECT_EQ(backups->status.get(),
              std::optional<std::string>("Restored 1 recipe, 0 saved copies and settings for 0 devices."));
    // The newest point holds the settings from before (the point kept on opening already did).
    ASSERT_TRUE(listed().front().backup());
    ASSERT_TRUE(backups->undoBackup.get());
    EXPECT_TRUE(listed().front().backup()->hasSameSettings(*backups->undoBackup.get()));
    EXPECT_EQ(recoveryCopies(), 1u);
    EXPECT_EQ(notices, 1);
    ASSERT_TRUE(backups->undoBackup.get());

    // Undo installs the system's own snapshot: the audio settings exactly as it holds them.
    reloads.clear();
    later(5);
    ASSERT_TRUE(backups->undoRestore());
    EXPECT_EQ(reloads, (std::vector<std::string>{"audio", "display", "recipes"}));
    EXPECT_EQ(read("audio.json"), R"({"eq":{"enabled":true}})");
    EXPECT_EQ(recipeNamesIn(read("recipes.json")), Names{});
    EXPECT_EQ(read("Pellowrand/learned.json"), R"({"version":1,"settings":[]})");
    EXPECT_FALSE(backups->undoBackup.get());
    EXPECT_EQ(backups->status.get(), std::optional<std::string>("Put back the settings from before the restore."));
    EXPECT_EQ(recoveryCopies(), 2u);

    // A second undo does nothing.
    reloads.clear();
    const auto pointsBefore = listed().size();
    EXPECT_FALSE(backups->undoRestore());
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(listed().size(), pointsBefore);
}

TEST_F(Restores, RestoringTheSettingsAsTheyAreStillKeepsAPointACopyAndTheUndo) {
    const fs::path file = exportTo("same.norvane-backup");
    backups->open(file);
    const auto review = *backups->review.get();
    const int flushesBefore = flushCalls;
    ASSERT_TRUE(backups->restore(review));
    EXPECT_EQ(flushCalls, flushesBefore + 1);
    EXPECT_TRUE(reloads.empty());
    const auto points = listed();
    ASSERT_FALSE(points.empty());
    ASSERT_TRUE(points.front().backup());
    EXPECT_TRUE(points.front().backup()->hasSameSettings(review.contents.backup)) << "the newest point holds them";
    EXPECT_EQ(recoveryCopies(), 1u);
    EXPECT_TRUE(backups->status.get());
    EXPECT_TRUE(backups->undoBackup.get());
}

TEST_F(Restores, FailuresChangeNoFileAndKeepTheEarlierUndo) {
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({}));
    backups->open(file);
    const auto review = *backups->review.get();
    put("windows.json", R"({"gap":3})"); // differs from the point kept on opening
    const auto snapshotOf = [&] {
        return std::vector<std::string>{read("recipes.json"), read("audio.json"), read("windows.json")};
    };
    const auto before = snapshotOf();
    const auto pointsBefore = listed().size();

    // Pending edits that cannot be saved: the pending-edits text, no write, no point.
    flushes = false;
    EXPECT_FALSE(backups->restore(review));
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::pendingEditsText)));
    EXPECT_EQ(snapshotOf(), before);
    EXPECT_EQ(listed().size(), pointsBefore);
    flushes = true;

    // A full disk when the "Before restoring" point is written: nothing installed, the card.
    {
        RestoreFaults full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        EXPECT_FALSE(backups->restore(review));
    }
    EXPECT_EQ(snapshotOf(), before);
    EXPECT_EQ(backups->pointFailure.get(), std::optional<std::string>(BackupController::diskFullText));
    ASSERT_TRUE(backups->failedPoint());
    EXPECT_EQ(backups->failedPoint()->reason, BackupController::Reason::restore);
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::restoreDiskFullText)));
    EXPECT_EQ(recoveryCopies(), 0u);
    EXPECT_TRUE(reloads.empty());
    EXPECT_FALSE(backups->undoBackup.get());

    // An install failing midway (the audio file after the recipes): everything as it was.
    int renames = 0;
    {
        // Renames: the point's folder, the recovery copy, the journal, then the installs of the
        // recipes and of the windows settings; the last one fails.
        RestoreFaults midway([&](std::string_view step) { return step == "rename" && ++renames == 5 ? EIO : 0; });
        EXPECT_FALSE(backups->restore(review));
    }
    EXPECT_GE(renames, 5);
    EXPECT_EQ(snapshotOf(), before);
    EXPECT_TRUE(reloads.empty());
    EXPECT_FALSE(backups->undoBackup.get());
    EXPECT_FALSE(fs::exists(dir.path / quendalkit::QuendalBackupFiles::journalName));
}

// A restore onto a disk that fills up after its journal: the install and its own putting back
// both fail. The person hears that the settings from before are not all back; every settings
// file written later (here audio.json, as the audio model writes it) first puts the journal back,
// and is refused while that fails, so the next launch's recovery never undoes what was saved.
TEST_F(Restores, ARestoreWhosePuttingBackFailsPutsItBackBeforeAnySettingsFileIsWrittenAgain) {
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({"Desk", "Sofa"}));
    put("audio.json", R"({"eq":{"enabled":true}})");
    backups->open(file);
    const auto review = *backups->review.get();
    const std::string recipesBefore = read("recipes.json");
    const fs::path journal = dir.path / quendalkit::QuendalBackupFiles::journalName;
    const auto saveAudio = [&] {
        return support::files::writeAtomic(dir.path / "audio.json", R"({"eq":{"enabled":true,"preampDB":-4}})")
            .has_value();
    };
    {
        // The point, the recovery copy and the journal are written; then the disk is full.
        int renames = 0;
        RestoreFaults full([&](std::string_view step) {
            if (step == "rename") ++renames;
            return renames >= 3 && step == "write" ? ENOSPC : 0;
        });
        EXPECT_FALSE(backups->restore(review));
        ASSERT_TRUE(fs::exists(journal)) << "its putting back failed too";
        EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::notPutBackText)));
        EXPECT_TRUE(backups->holdsWrites());
        // Still full: a settings file's write is refused, and nothing of it lands.
        EXPECT_FALSE(saveAudio());
        EXPECT_TRUE(fs::exists(journal));
    }
    EXPECT_TRUE(reloads.empty()) << "the models keep the settings from before";
    // Room again: the journal goes back first, then the write lands over it.
    ASSERT_TRUE(saveAudio());
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(backups->holdsWrites());
    EXPECT_EQ(read("recipes.json"), recipesBefore);
    // The next launch has nothing to put back, and what was saved stays.
    const std::string audioSaved = read("audio.json");
    ASSERT_TRUE(backups->files().recoverInterruptedRestore());
    EXPECT_EQ(read("audio.json"), audioSaved);
    EXPECT_EQ(read("recipes.json"), recipesBefore);
}

// A disk that is full for one write of the restore, whichever: the point, the recovery copy,
// the journal, or one settings file (then put back from the journal). The settings are as they
// were, and the problem says the disk is full, not that the backup file may be unavailable.
TEST_F(Restores, ARestoreStoppedByAFullDiskAtAnyOneWriteSaysTheDiskIsFull) {
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({"Desk", "Sofa"}));
    put("audio.json", R"({"eq":{"enabled":true}})");
    put("windows.json", R"({"gap":3})");
    const auto settings = [&] {
        return std::vector<std::string>{read("recipes.json"), read("audio.json"), read("windows.json")};
    };
    const auto before = settings();
    int failed = 0;
    for (int full = 1;; ++full) {
        SCOPED_TRACE(full);
        backups->open(file);
        ASSERT_TRUE(backups->review.get());
        const auto review = *backups->review.get();
        bool restored = false;
        {
            int writes = 0;
            RestoreFaults once([&](std::string_view step) { return step == "write" && ++writes == full ? ENOSPC : 0; });
            restored = backups->restore(review);
        }
        if (restored) break;
        ++failed;
        EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::restoreDiskFullText)));
        EXPECT_EQ(settings(), before);
        EXPECT_FALSE(fs::exists(dir.path / quendalkit::QuendalBackupFiles::journalName));
    }
    EXPECT_GE(failed, 5) << "the point's two files, the recovery copy, the journal and a settings file";
}

// The journal a failed restore left goes back on whichever thread first touches a settings
// file. Here the main thread puts it back (a snapshot) while another thread saves audio.json, as a
// store on its own queue would: that save waits until the putting back has ended, then lands, and
// is never overwritten by the journal's audio.json.
TEST_F(Restores, ASaveOnAnotherThreadWhileTheJournalGoesBackWaitsForItAndLandsAfter) {
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({"Desk", "Sofa"}));
    put("audio.json", R"({"eq":{"enabled":true}})");
    backups->open(file);
    const auto review = *backups->review.get();
    const fs::path journal = dir.path / quendalkit::QuendalBackupFiles::journalName;
    {
        int renames = 0;
        RestoreFaults full([&](std::string_view step) {
            if (step == "rename") ++renames;
            return renames >= 3 && step == "write" ? ENOSPC : 0;
        });
        EXPECT_FALSE(backups->restore(review));
    }
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_TRUE(backups->holdsWrites());

    const auto mainThread = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable changed;
    bool waited = false, saved = false, savedOK = false;
    std::thread other;
    BackupController::setSettleWaitHookForTesting([&] {
        std::lock_guard l(m);
        waited = true;
        changed.notify_all();
    });
    {
        bool started = false;
        RestoreFaults midway([&](std::string_view step) {
            if (std::this_thread::get_id() != mainThread || step != "open" || started) return 0;
            // The main thread has begun writing the settings from before back: the other
            // thread saves now, and the main thread goes on once that save waits or is done.
            started = true;
            other = std::thread([&] {
                const bool ok =
                    support::files::writeAtomic(dir.path / "audio.json", R"({"eq":{"enabled":true,"preampDB":-6}})")
                        .has_value();
                std::lock_guard l(m);
                saved = true;
                savedOK = ok;
                changed.notify_all();
            });
            std::unique_lock l(m);
            changed.wait(l, [&] { return waited || saved; });
            return 0;
        });
        EXPECT_TRUE(backups->snapshot());
        ASSERT_TRUE(other.joinable());
        other.join();
    }
    BackupController::setSettleWaitHookForTesting({});
    EXPECT_TRUE(waited) << "the other thread's save waited for the putting back";
    EXPECT_TRUE(savedOK);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(backups->holdsWrites());
    EXPECT_EQ(read("audio.json"), R"({"eq":{"enabled":true,"preampDB":-6}})") << "the later save stays";
    EXPECT_EQ(recipeNamesIn(read("recipes.json")), (Names{"Desk", "Sofa"})) << "the rest is put back";
}

TEST_F(Restores, APickedRestoreTakesOnlyThoseLinesUnlessTheSettingsChanged) {
    put("input.json", R"({"rules":[]})");
    // A point holding other audio, windows and recipes.
    put("audio.json", R"({"eq":{"enabled":true}})");
    put("windows.json", R"({"gap":8})");
    put("recipes.json", recipesNamed({"Desk", "Couch"}));
    backups->before(BackupController::Reason::editing);
    put("audio.json", R"({"eq":{"enabled":false}})");
    put("windows.json", R"({"gap":0})");
    put("recipes.json", recipesNamed({"Desk"}));
    const auto points = listed();
    ASSERT_EQ(points.size(), 1u);

    // A refused flush gives the pending-edits problem and no comparison.
    flushes = false;
    auto refused = backups->compare(points[0]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), BProblem::message(std::string(BackupController::pendingEditsText)));
    flushes = true;

    auto compared = backups->compare(points[0]);
    ASSERT_TRUE(compared);
    ASSERT_TRUE(*compared);
    const auto& r = **compared;
    const auto& lines = r.comparison->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_FALSE(backups->restore(r, {})) << "nothing picked: nothing happens";

    // Settings changed since the comparison: the changed text and no point.
    put("windows.json", R"({"gap":2})");
    EXPECT_FALSE(backups->restore(r, {lines[0].id}));
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::changedText)));
    EXPECT_EQ(listed().size(), 1u);
    put("windows.json", R"({"gap":0})");

    // Two picked lines restore only those.
    std::set<std::int64_t> picked;
    std::vector<std::string> titles;
    bool audioPicked = false;
    for (const auto& line : lines) {
        titles.push_back(line.title);
        if (line.title.starts_with("Windows")) picked.insert(line.id);
        else if (line.title.starts_with("System sound") && !audioPicked) {
            picked.insert(line.id);
            audioPicked = true;
        }
    }
    ASSERT_EQ(picked.size(), 2u) << ::testing::PrintToString(titles);
    ASSERT_TRUE(backups->restore(r, picked));
    EXPECT_EQ(read("windows.json"), R"({"gap":8})");
    EXPECT_NE(read("audio.json").find("true"), std::string::npos);
    EXPECT_EQ(recipeNamesIn(read("recipes.json")), Names{"Desk"}) << "the unpicked recipe line stays as it is";
    EXPECT_EQ(reloads, (std::vector<std::string>{"audio", "windows"}));
    const std::string expected =
        "Restored 2 of " + std::to_string(lines.size()) + " changes from " +
        quendalkit::RecipeWording::restorePointDate(points[0].date, quendalkit::Date{kLateOnTheFifth},
                                                    {"gregorian", "UTC"}, {"en_US"}) +
        ".";
    EXPECT_EQ(backups->status.get(), std::optional<std::string>(expected));

    // Points that are not usable backups give no comparison.
    BackupController::Point damaged = points[0];
    damaged.contents = BackupController::Point::Damaged{};
    auto none = backups->compare(damaged);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// ---- the pages, headless

namespace {

using viewkit::q::button;
using viewkit::q::text;

struct BackupPages : Restores {
    bool recipesSaved = false, copiesSaved = false, displaySaved = false;
    runtime::ObservableObject recipesModel;

    backupsapp::SavedSettings saved() {
        backupsapp::SavedSettings s;
        s.hasRecipes = [this] { return recipesSaved; };
        s.hasPersonalPresets = [this] { return copiesSaved; };
        s.hasDisplayPresets = [this] { return displaySaved; };
        s.recipes = &recipesModel;
        return s;
    }
    std::unique_ptr<viewkit::TestHost> page() {
        auto host = std::make_unique<viewkit::TestHost>(
            rt, viewkit::make<backupsapp::BackupsView>(*backups, updates, saved()).environmentObject(gear));
        presenting = host.get();
        host->render();
        rt.runUntilIdle();
        host->settle();
        return host;
    }
};

} // namespace

// The points are listed whenever any exist, saved settings or not: after a recipes file was set
// aside they are the way back.
TEST_F(BackupPages, TheExportShowsOnlyWithSavedSettingsAndThePointsWheneverAnyExist) {
    backups->before(BackupController::Reason::editing);
    auto p = page();
    EXPECT_TRUE(p->exists(text("Backups")));
    EXPECT_TRUE(p->exists(text("Saved automatically on this Mac")));
    EXPECT_TRUE(p->exists(button("Open a backup file")));
    EXPECT_FALSE(p->exists(button("Export a backup file")));
    EXPECT_TRUE(p->exists(text("RESTORE POINTS"))) << "points on disk are listed";

    // Each of the three kinds of saved settings is enough; a new one shows without leaving.
    for (bool* flag : {&recipesSaved, &copiesSaved, &displaySaved}) {
        recipesSaved = copiesSaved = displaySaved = false;
        *flag = true;
        recipesModel.objectChanged.emit();
        p->settle();
        rt.runUntilIdle();
        p->settle();
        EXPECT_TRUE(p->exists(button("Export a backup file")));
        EXPECT_TRUE(p->exists(text("RESTORE POINTS")));
    }
    p->press(button("Export a backup file"));
    ASSERT_TRUE(backups->review.get());
    EXPECT_EQ(backups->review.get()->action, BackupController::Action::exportBackup);
    p->press(button("Open a backup file"));
    ASSERT_TRUE(p->hasOpenPanel());
    EXPECT_EQ(p->openPanel().allowedContentTypes, std::vector<std::string>{"gg.varn.norvane.backup"});
    EXPECT_FALSE(p->openPanel().allowsMultipleSelection);
    p->cancelOpenPanel();
}

TEST_F(BackupPages, TheFailureCardOffersTryAgainOnlyForAKnownPoint) {
    recipesSaved = true;
    flushes = false;
    backups->before(BackupController::Reason::update); // no snapshot: no retry
    flushes = true;
    auto p = page();
    EXPECT_TRUE(p->exists(text(std::string(BackupController::pointFailedText))));
    EXPECT_FALSE(p->exists(button("Try again")));

    backups->pointFailure.set(std::nullopt);
    {
        RestoreFaults full([](std::string_view step) { return step == "write" ? ENOSPC : 0; });
        backups->before(BackupController::Reason::update);
    }
    p->settle();
    EXPECT_TRUE(p->exists(text(std::string(BackupController::diskFullText))));
    ASSERT_TRUE(p->exists(button("Try again")));
    p->press(button("Try again"));
    p->settle();
    EXPECT_FALSE(p->exists(text(std::string(BackupController::diskFullText))));
    EXPECT_EQ(reasons(), std::vector<std::string>{"Before updating Norvane"});
}

TEST_F(BackupPages, StatusAndUndoAreIndependentAndDismissingReloadsThePoints) {
    recipesSaved = true;
    const fs::path file = exportTo("desk.norvane-backup");
    put("recipes.json", recipesNamed({}));
    backups->status.set(std::nullopt);
    auto p = page();
    EXPECT_TRUE(p->exists(text(std::string(backupsapp::RestorePointsView::emptyText))));

    backups->open(file);
    ASSERT_TRUE(backups->restore(*backups->review.get()));
    p->settle();
    rt.runUntilIdle();
    p->settle();
    EXPECT_TRUE(p->exists(text("Restored 1 recipe, 0 saved copies and settings for 0 devices.")));
    EXPECT_TRUE(p->exists(button("Undo")));
    EXPECT_GE(p->count(button("See changes")), 1u) << "the status change read the points again";
    EXPECT_EQ(p->find(text("Restored 1 recipe, 0 saved copies and settings for 0 devices.")).foreground(),
              viewkit::Color::dynamic(0x0F7D37, 0x4ADE80).resolve(viewkit::ColorScheme::light));

    // Dismissing hides the Undo with the status; a later status shows it again.
    p->press(viewkit::q::label("Dismiss backup message"));
    EXPECT_FALSE(p->exists(button("Undo")));
    EXPECT_TRUE(backups->undoBackup.get());
    backups->status.set("Backup saved.");
    p->settle();
    EXPECT_TRUE(p->exists(button("Undo")));

    p->press(button("Undo"));
    p->settle();
    EXPECT_TRUE(p->exists(text(std::string(BackupController::undoneText))));
    EXPECT_FALSE(p->exists(button("Undo")));
    EXPECT_EQ(read("recipes.json"), recipesNamed({}));
}

TEST_F(BackupPages, AComparisonStartsWithEveryLinePickedAndRestoresThePickedOnes) {
    recipesSaved = true;
    audiocore::AudioSettings sound;
    sound.eq.enabled = true;
    sound.keepAlive["usb-headset"].enabled = true;
    put("audio.json", *support::encodeJSON(sound));
    put("windows.json", R"({"gap":8})");
    backups->before(BackupController::Reason::editing);
    ASSERT_FALSE(backups->pointFailure.get());
    put("audio.json", R"({"eq":{"enabled":false}})");
    put("windows.json", R"({"gap":0})");
    auto p = page();
    ASSERT_TRUE(p->exists(button("See changes")));
    EXPECT_TRUE(p->exists(text("Before updating Norvane")) || p->exists(text("After editing")));

    // A comparison that cannot be made (edits that cannot be saved) gives the problem.
    flushes = false;
    p->press(button("See changes"));
    EXPECT_EQ(backups->problem.get(), BProblem::message(std::string(BackupController::compareFailedText)));
    EXPECT_TRUE(p->exists(button("See changes")));
    flushes = true;
    backups->problem.set(std::nullopt);

    p->press(button("See changes"));
    EXPECT_TRUE(p->exists(text("Choose which changes to restore.")));
    auto boxes = p->findAll(viewkit::q::role(viewkit::Role::toggle));
    const std::size_t n = boxes.size();
    ASSERT_GE(n, 2u);
    for (auto& b : boxes) EXPECT_TRUE(b.isOn());
    const std::string all = backupsapp::RestorePointsView::restoreTitle(n, n);
    EXPECT_TRUE(p->find(button(all)).isEnabled());
    EXPECT_TRUE(p->exists(text("Everything else is already the same.")));
    // The headset is not connected: its line says so; connected, it does not.
    EXPECT_TRUE(p->exists(text(std::string(backupsapp::RestorePointsView::disconnectedText))));
    gear.audioUIDs.set({"usb-headset"});
    p->settle();
    EXPECT_FALSE(p->exists(text(std::string(backupsapp::RestorePointsView::disconnectedText))));
    gear.displayKeys.set({"audio:usb-headset"}); // an audio key is never looked up among displays
    gear.audioUIDs.set({});
    p->settle();
    EXPECT_TRUE(p->exists(text(std::string(backupsapp::RestorePointsView::disconnectedText))));

    for (auto& b : p->findAll(viewkit::q::role(viewkit::Role::toggle))) b.setOn(false);
    EXPECT_FALSE(p->find(button(backupsapp::RestorePointsView::restoreTitle(0, n))).isEnabled());
    p->findAll(viewkit::q::role(viewkit::Role::toggle))[0].setOn(true);
    ASSERT_TRUE(p->exists(button(backupsapp::RestorePointsView::restoreTitle(1, n))));
    p->press(button(backupsapp::RestorePointsView::restoreTitle(1, n)));
    p->settle();
    EXPECT_FALSE(p->exists(text("Choose which changes to restore."))) << "the list shows again";
    ASSERT_TRUE(backups->status.get());
    EXPECT_TRUE(backups->status.get()->starts_with("Restored 1 of " + std::to_string(n) + " changes from "));

    // Back leaves a comparison without restoring.
    rt.runUntilIdle();
    p->settle();
    p->find(button("See changes")).press();
    p->press(button("Back"));
    EXPECT_TRUE(p->exists(text("RESTORE POINTS")));
}

TEST_F(BackupPages, PointsThatCannotBeComparedSayWhy) {
    recipesSaved = true;
    backups->before(BackupController::Reason::editing);
    const auto listedPoints = listed();
    ASSERT_EQ(listedPoints.size(), 1u);
    // A point written by a newer version and a damaged one.
    const fs::path folder = listedPoints[0].id;
    auto bytes = *support::files::read(folder / "settings.norvane-backup");
    bytes.replace(bytes.find("\"formatVersion\":1"), 17, "\"formatVersion\":7");
    std::ofstream(folder / "settings.norvane-backup", std::ios::binary | std::ios::trunc) << bytes;
    auto p = page();
    EXPECT_TRUE(p->exists(text("Made by a newer Norvane")));
    EXPECT_FALSE(p->find(button("Update Norvane")).isEnabled());
    int checks = 0;
    updates.checkForUpdates = [&] { ++checks; };
    updates.canCheck.set(true);
    p->settle();
    p->press(button("Update Norvane"));
    EXPECT_EQ(checks, 1);

    std::ofstream(folder / "settings.norvane-backup", std::ios::binary | std::ios::trunc) << "{";
    backups->status.set("reload");
    p->settle();
    rt.runUntilIdle();
    p->settle();
    EXPECT_TRUE(p->exists(text("Norvane could not read this point.")));
    EXPECT_FALSE(p->exists(button("See changes")));
}

TEST(BackupReviewSheetWords, ReplacesSentencesAndGroupedCounts) {
    using backupsapp::BackupReviewSheet;
    EXPECT_EQ(BackupReviewSheet::replacesText(std::nullopt),
              "The current recipes, saved copies and app settings on this Mac.");
    EXPECT_EQ(BackupReviewSheet::replacesText(quendalkit::BackupSummary{0, 0, 0}),
              "This Mac has no recipes, saved copies or separate device settings. The current app settings will be "
              "replaced.");
    EXPECT_EQ(BackupReviewSheet::replacesText(quendalkit::BackupSummary{2, 1, 3}),
              "Your 2 recipes, 1 saved copy and settings for 3 devices, along with the current app settings.");
    const quendalkit::RecipeWording::Locale en{"en_US"};
    EXPECT_EQ(BackupReviewSheet::grouped(1234, en), "1,234");
    EXPECT_EQ(BackupReviewSheet::grouped(999, en), "999");
    EXPECT_EQ(BackupReviewSheet::grouped(1234567, en), "1,234,567");
    EXPECT_EQ(BackupReviewSheet::grouped(1234, {"de_DE"}), "1.234");
}

// Counts and the origin date in the locale's own forms, as ICU gives them: its grouping (none
// below five digits in Spanish, lakh grouping in India, narrow spaces in French) and its
// abbreviated date with the month in the locale's language.
TEST(BackupReviewSheetWords, CountsAndDatesInTheLocalesForms) {
    using backupsapp::BackupReviewSheet;
    namespace words = quendalkit::RecipeWording;
    const struct {
        const char* locale;
        std::size_t count;
        const char* grouped;
        const char* date;
    } cases[] = {
        {"en_US", 1234567, "1,234,567", "Mar 5, 2026"},  {"en_GB", 1234, "1,234", "5 Mar 2026"},
        {"de_DE", 1234567, "1.234.567", "5. März 2026"}, {"fr_FR", 1234, "1\u202F234", "5 mars 2026"},
        {"es_ES", 1234, "1234", "5 mar 2026"},           {"en_IN", 1234567, "12,34,567", "5 Mar 2026"},
        {"ja_JP", 999, "999", "2026年3月5日"},
    };
    const support::Date noon = support::Date::fromUnix(1772712000); // 5 March 2026, 12:00 UTC
    words::Calendar utc;
    utc.timeZone = "UTC";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const quendalkit::RecipeWording::Locale locale{c.locale};
        EXPECT_EQ(BackupReviewSheet::grouped(c.count, locale), c.grouped);
        EXPECT_EQ(words::abbreviatedDate(noon, utc, locale), c.date);
    }
    // The sheet's own date is in the system's time zone; at noon UTC the day is the same in any
    // zone within eleven hours of it.
    const std::string german = BackupReviewSheet::abbreviatedDate(noon, {"de_DE"});
    EXPECT_TRUE(german == "5. März 2026" || german == "4. März 2026" || german == "6. März 2026") << german;
}

TEST_F(Restores, TheReviewSheetSavesOnReturnAndCancelsOnEscape) {
    backups->prepareExport();
    auto review = *backups->review.get();
    review.contents.summary.recipes = 1234;
    viewkit::TestHost sheet(rt, viewkit::make<backupsapp::BackupReviewSheet>(*backups, review));
    presenting = &sheet;
    EXPECT_TRUE(sheet.exists(text("Export a backup file")));
    EXPECT_TRUE(sheet.exists(text("1,234")));
    EXPECT_TRUE(sheet.exists(text("Devices with their own settings")));
    EXPECT_TRUE(sheet.exists(text("Includes all recipes, saved copies and device settings.")));
    EXPECT_FALSE(sheet.exists(text("Replaces current data")));
    EXPECT_TRUE(sheet.exists(text("Made with Norvane 3.1 · Mar 5, 2026")) ||
                sheet.exists(text("Made with Norvane 3.1 · Mar 6, 2026")));
    sheet.pressReturn();
    ASSERT_TRUE(sheet.hasSavePanel());
    sheet.cancelSavePanel();
    EXPECT_TRUE(backups->review.get()) << "a cancelled panel keeps the review";
    sheet.pressEscape();
    EXPECT_FALSE(backups->review.get());

    // A restore review: its three sentences.
    put("recipes.json", recipesNamed({}));
    presenting = nullptr;
    const fs::path file = exportTo("desk.norvane-backup");
    backups->open(file);
    ASSERT_TRUE(backups->review.get());
    viewkit::TestHost restoreSheet(rt, viewkit::make<backupsapp::BackupReviewSheet>(*backups, *backups->review.get()));
    EXPECT_TRUE(restoreSheet.exists(text("Restore this backup?")));
    EXPECT_TRUE(restoreSheet.exists(text("Replaces current data")));
    EXPECT_TRUE(restoreSheet.exists(text("This Mac has no recipes, saved copies or separate device settings. The "
                                         "current app settings will be replaced.")));
    EXPECT_TRUE(restoreSheet.exists(text("Norvane keeps a copy before restoring.")));
    put("recipes.json", recipesNamed({"Desk"}));
    restoreSheet.pressReturn();
    EXPECT_FALSE(backups->review.get());
    EXPECT_TRUE(backups->undoBackup.get());
}
