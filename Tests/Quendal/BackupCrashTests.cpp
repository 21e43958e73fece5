// A restore killed part way: a child process (forked) installs a backup and is killed (SIGKILL)
// at one step of it, for every step in turn. Whenever it dies with the restore under way its journal is
// left, and the next launch puts every file back to its old bytes before any model reads them.
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/Files.h"

#include <cerrno>
#include <csignal>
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
