// A restore killed part way: a child process (forked) installs a backup and is killed (SIGKILL)
// at one step of it, for every step in turn. Whenever it dies with the restore under way its journal is
// left, and the next launch puts every file back to its old bytes before any model reads them.
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "QuendalKit/Backups/RestorePointStore.h"
#include "QuendalKit/OutsideWrites.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "Support/Files.h"
#include "Support/UUID.h"
#include "ViewKit/Query.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace shell;
using namespace seams;
using quendalkit::QuendalBackup;
using quendalkit::QuendalBackupFiles;
using C = QuendalBackup::Component;
namespace fs = std::filesystem;

namespace {

QuendalBackupFiles filesIn(const fs::path& dir) {
    return QuendalBackupFiles::standard(dir, dir / "Pellowrand" / "presets.json");
}

// The settings of one side: a recipe, the audio and windows files, and the clipboard file (old
// side) or the display presets (new side).
std::map<C, std::string> side(const std::string& name, double gap, bool old) {
    quendalkit::RecipeFile recipes;
    recipes.formatVersion = 2;
    recipes.recipes = {quendalkit::Recipe::make(name, "house", {}, {}, false, quendalkit::Date{5})};
    audiocore::AudioSettings audio;
    audio.mic.gainDB = old ? 2 : 9;
    windowcore::WindowSettings windows;
    windows.gap = gap;
    std::map<C, std::string> out{{C::recipes, *support::encodeJSON(recipes)},
                                 {C::audio, *support::encodeJSON(audio)},
                                 {C::windows, *support::encodeJSON(windows)}};
    if (old) out[C::clipboard] = R"({"maxItems":40})";
    else out[C::displayPresets] = "{\n  \"presets\" : [],\n  \"version\" : 1\n}";
    return out;
}

std::map<C, std::string> onDisk(const fs::path& dir) {
    std::map<C, std::string> out;
    for (const auto& [c, url] : filesIn(dir).urls)
        if (auto bytes = support::files::read(url)) out[c] = *bytes;
    return out;
}

void write(const fs::path& dir, const std::map<C, std::string>& files) {
    for (const auto& [c, bytes] : files) {
        const auto url = filesIn(dir).urls.at(c);
        fs::create_directories(url.parent_path());
        ASSERT_TRUE(support::files::writeAtomic(url, bytes));
    }
}

// A child process restores `next` over the files in `dir` and kills itself (SIGKILL) at step
// `killAt` of the restore; returns its wait status. The child only runs the file work of the
// restore, then ends without running the parent's exit handlers.
int runChild(const fs::path& dir, const fs::path& next, int killAt) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const auto files = filesIn(dir);
        auto current = files.capture(std::string(QuendalBackup::localKeyID), "1", quendalkit::Date{1});
        auto bytes = support::files::read(next);
        if (!current || !bytes) _exit(2);
        auto backup = QuendalBackup::decode(*bytes);
        if (!backup) _exit(2);
        int calls = 0;
        support::files::setFaultCodeHook([&](std::string_view) {
            if (++calls == killAt) std::raise(SIGKILL);
            return 0;
        });
        auto r = files.restore(*backup, *current,
                               QuendalBackupFiles::recoveryCopy(dir, quendalkit::Date{1}, support::UUID::random()),
                               "exported");
        _exit(r ? 0 : 3);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A child process keeps a restore point of the files in `dir` and kills itself (SIGKILL) at step
// `killAt` of writing it; returns its wait status.
int keepPointInChild(const fs::path& dir, int killAt) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        auto current = filesIn(dir).capture(std::string(QuendalBackup::localKeyID), "1", quendalkit::Date{1});
        if (!current) _exit(2);
        const quendalkit::RestorePointStore store(dir / "Restore Points", {});
        int calls = 0;
        support::files::setFaultCodeHook([&](std::string_view) {
            if (++calls == killAt) std::raise(SIGKILL);
            return 0;
        });
        auto kept = store.keep(*current, quendalkit::RestorePointStore::Reason::update, quendalkit::Date{1},
                               quendalkit::RecipeWording::Calendar{"gregorian", "UTC"});
        _exit(kept ? 0 : 3);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// What stands in "Restore Points" but the points themselves, sorted.
std::vector<std::string> otherEntries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!support::UUID::parse(name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

using BackupCrash = shelltest::ShellFixture;

} // namespace

TEST_F(BackupCrash, AChildKilledAtEachStepLeavesAJournalTheNextLaunchPutsBackFirst) {
    const auto oldFiles = side("Old desk", 3, true);
    const auto newFiles = side("New desk", 9, false);
    std::map<C, quendalkit::Data> next;
    for (const auto& [c, bytes] : newFiles) next[c] = quendalkit::Data(bytes);
    const fs::path nextFile = dir.parent_path() / (dir.filename().string() + "-next.norvane-backup");
    ASSERT_TRUE(
        support::files::writeAtomic(nextFile, *QuendalBackup("exported", "1", quendalkit::Date{2}, next).encoded()));

    int journals = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir, oldFiles);
        const int status = runChild(dir, nextFile, killAt);
        if (WIFEXITED(status)) {
            // Every step ran: the restore finished, with no journal left.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(onDisk(dir), newFiles);
            EXPECT_FALSE(fs::exists(dir / "backup-restore-in-progress.json"));
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (!fs::exists(dir / "backup-restore-in-progress.json")) {
            // Killed before the journal was in place (nothing touched) or after its deletion.
            const auto now = onDisk(dir);
            EXPECT_TRUE(now == oldFiles || now == newFiles);
            continue;
        }
        ++journals;
        // The next launch: the journal is put back first, then the models read the old files.
        configure();
        ASSERT_TRUE(Shared::recoverInterruptedRestore());
        EXPECT_EQ(onDisk(dir), oldFiles) << "every file holds its old bytes";
        EXPECT_FALSE(fs::exists(dir / "backup-restore-in-progress.json"));
        EXPECT_EQ(Shared::trace(), (std::vector<std::string>{"backups.recover"})) << "before any model is made";
        // The models reading what was put back, for a spread of the steps (a whole launch
        // makes every model, which takes a while).
        if (journals % 6 == 1) {
            ASSERT_TRUE(Shared::launch());
            EXPECT_EQ(Shared::audio().settings().mic.gainDB, 2);
            EXPECT_EQ(Shared::windowModel().settings.get().gap, 3);
            ASSERT_EQ(Shared::recipes().recipes().size(), 1u);
            EXPECT_EQ(Shared::recipes().recipes()[0].name, "Old desk");
        }
        // The quit path, so the engines the launch started leave nothing registered.
        Shared::quit();
    }
    EXPECT_GE(journals, 20) << "the install steps are each killed once";
    fs::remove(nextFile);
}

// A run killed while it writes a restore point (one is kept at every quit) leaves the point's
// unfinished folder, ".<UUID>", which no listing shows. The next launch removes it, and only
// folders of exactly that form: other hidden entries stay, and so does every point kept whole.
TEST_F(BackupCrash, ARunKilledAtEachStepOfARestorePointLeavesNoUnfinishedFolderPastTheNextLaunch) {
    write(dir, side("Desk", 3, true));
    const fs::path points = dir / "Restore Points";
    std::string lowered = support::UUID::random().string();
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    // Not a killed write's folder: a file of that name, a folder in lower case, another hidden one.
    const std::string dotFile = "." + support::UUID::random().string();
    const std::vector<std::string> keep{dotFile, ".notes", "." + lowered};
    int unfinished = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(points);
        fs::create_directories(points / ".notes");
        fs::create_directories(points / ("." + lowered));
        std::ofstream(points / dotFile) << "x";
        const int status = keepPointInChild(dir, killAt);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const auto left = otherEntries(points);
        if (left.size() > keep.size()) ++unfinished;
        const auto whole = backupsapp::BackupController::pointsIn(dir).list();
        ASSERT_TRUE(whole);
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        auto expected = keep;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(otherEntries(points), expected) << "only the unfinished point's folder went";
        const auto after = backupsapp::BackupController::pointsIn(dir).list();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->size(), whole->size()) << "every whole point stays";
        Shared::quit();
    }
    EXPECT_GE(unfinished, 3) << "kills that left the point's folder unfinished";
}

namespace {

// The temporaries a killed atomic write left in the folder (".<name>.tmp-XXXXXX"), sorted.
std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A child process writes `bytes` to `target` as an export does and kills itself (SIGKILL) at
// step `killAt` of it; returns its wait status.
int exportInChild(const fs::path& dir, const fs::path& target, const std::string& bytes, int killAt) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int calls = 0;
        support::files::setFaultCodeHook([&](std::string_view) {
            if (++calls == killAt) std::raise(SIGKILL);
            return 0;
        });
        auto written = quendalkit::outsidewrites::write(dir, target, bytes, 0644);
        _exit(written ? 0 : 3);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// An export killed at each step of its write leaves its temporary in the folder the person chose;
// the next launch removes it there (the data folder noted it), and nothing else of that folder:
// another program's file named like a temporary stays, and so does a finished export.
TEST_F(BackupCrash, AnExportKilledAtEachStepLeavesNoTemporaryInTheChosenFolderPastTheNextLaunch) {
    const fs::path chosen = dir.parent_path() / (dir.filename().string() + "-chosen");
    const fs::path target = chosen / "Norvane backup 2026-03-05.norvane-backup";
    const std::string bytes(40000, 'b');
    const std::string notOurs = ".Other.norvane-backup.tmp-Ab12Cd";
    int left = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(dir);
        fs::remove_all(chosen);
        write(dir, side("Desk", 3, true));
        fs::create_directories(chosen);
        std::ofstream(chosen / notOurs) << "x";
        const int status = exportInChild(dir, target, bytes, killAt);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(support::files::read(target).value_or(""), bytes);
            EXPECT_FALSE(fs::exists(dir / quendalkit::outsidewrites::noteName)) << "the note is taken back";
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (temporariesIn(chosen).size() > 1) ++left;
        configure();
        ASSERT_TRUE(Shared::launch());
        EXPECT_EQ(temporariesIn(chosen), std::vector<std::string>{notOurs});
        EXPECT_FALSE(fs::exists(dir / quendalkit::outsidewrites::noteName));
        Shared::quit();
    }
    EXPECT_GE(left, 1) << "kills that left the export's temporary";
    fs::remove_all(chosen);
}

// A restore killed while it writes its recovery copy leaves the copy's temporary in "Backup
// Recovery"; the next launch removes it, and keeps every finished copy.
TEST_F(BackupCrash, ARestoreKilledAtEachStepLeavesNoTemporaryInBackupRecoveryPastTheNextLaunch) {
    std::map<C, quendalkit::Data> next;
    for (const auto& [c, bytes] : side("New desk", 9, false)) next[c] = quendalkit::Data(bytes);
    const fs::path nextFile = dir.parent_path() / (dir.filename().string() + "-next.norvane-backup");
    ASSERT_TRUE(
        support::files::writeAtomic(nextFile, *QuendalBackup("exported", "1", quendalkit::Date{2}, next).encoded()));
    const fs::path recovery = dir / QuendalBackupFiles::recoveryFolderName;
    int left = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir, side("Old desk", 3, true));
        const int status = runChild(dir, nextFile, killAt);
        if (WIFEXITED(status)) break;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (!temporariesIn(recovery).empty()) ++left;
        std::vector<std::string> copies;
        std::error_code ec;
        for (fs::directory_iterator it(recovery, ec), end; !ec && it != end; it.increment(ec))
            if (!it->path().filename().string().starts_with(".")) copies.push_back(it->path().filename().string());
        configure();
        ASSERT_TRUE(Shared::launch());
        EXPECT_EQ(temporariesIn(recovery), std::vector<std::string>{});
        for (const auto& copy : copies) EXPECT_TRUE(fs::exists(recovery / copy)) << copy;
        Shared::quit();
        // The copy is written first of all: once it stands whole, no later step writes there.
        if (!copies.empty()) break;
    }
    EXPECT_GE(left, 1) << "kills that left the recovery copy's temporary";
    fs::remove(nextFile);
}

// A shared-setup file killed at each step of its write leaves its temporary in the folder the
// files are saved in ("Files" in the data folder given to the app); the next launch removes it
// there and keeps another program's file named alike and every finished file.
TEST_F(BackupCrash, ASharedSetupFileKilledAtEachStepLeavesNoTemporaryInItsFolderPastTheNextLaunch) {
    const fs::path folder = dir / "Files";
    const std::string name = "Desk." + std::string(quendalkit::SharedSetupFile::fileExtension);
    const std::string bytes(40000, 's');
    const std::string notOurs = ".share-notes.tmp";
    const auto hidden = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (const auto n = it->path().filename().string(); n.starts_with(".")) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    };
    int left = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(dir);
        write(dir, side("Desk", 3, true));
        fs::create_directories(folder);
        std::ofstream(folder / notOurs) << "x";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int calls = 0;
            support::files::setFaultCodeHook([&](std::string_view) {
                if (++calls == killAt) std::raise(SIGKILL);
                return 0;
            });
            _exit(vennickapp::ShareSession::writeNewFile(folder, name, bytes) ? 0 : 3);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(support::files::read(folder / name).value_or(""), bytes);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_LT(killAt, 100);
        if (hidden().size() > 1) ++left;
        const bool finished = fs::exists(folder / name);
        configure();
        ASSERT_TRUE(Shared::launch());
        EXPECT_EQ(hidden(), std::vector<std::string>{notOurs});
        EXPECT_EQ(fs::exists(folder / name), finished) << "a finished file stays";
        Shared::quit();
    }
    EXPECT_GE(left, 1) << "kills that left the file's temporary";
}

// The export from the Backups page writes through the note: whenever its temporary stands in the
// folder the person chose, the data folder names the export's target, so that a kill at that
// moment leaves nothing the next launch misses.
TEST_F(BackupCrash, TheBackupPagesExportIsNotedInTheDataFolderWhileItsTemporaryStands) {
    const fs::path chosen = dir.parent_path() / (dir.filename().string() + "-chosen");
    const fs::path target = chosen / "Desk.norvane-backup";
    fs::remove_all(chosen);
    fs::create_directories(chosen);
    configure();
    ASSERT_TRUE(Shared::launch());
    ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"audio"}).has_value());
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    page.press(viewkit::q::button("Export a backup file"));
    ASSERT_TRUE(page.hasSheet());
    page.pressReturn(); // Save
    ASSERT_TRUE(page.hasSavePanel());

    // Read with the standard library: the file layer's own reads would call the hook again.
    const auto noteText = [&] {
        std::ifstream in(dir / quendalkit::outsidewrites::noteName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::atomic<int> seen = 0, unnoted = 0;
    support::files::setFaultCodeHook([&](std::string_view) {
        if (temporariesIn(chosen).empty()) return 0;
        ++seen;
        if (noteText().find(target.filename().string()) == std::string::npos) ++unnoted;
        return 0;
    });
    page.answerSavePanel(target.string());
    support::files::setFaultCodeHook({});
    ASSERT_TRUE(fs::exists(target));
    EXPECT_GE(seen.load(), 1) << "steps taken while the temporary stood";
    EXPECT_EQ(unnoted.load(), 0) << "steps at which a kill would leave the temporary unnoted";
    EXPECT_FALSE(fs::exists(dir / quendalkit::outsidewrites::noteName)) << "the note is taken back";
    Shared::quit();
    fs::remove_all(chosen);
}
