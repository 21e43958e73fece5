// A restore that fails on a disk filling up from any one of its steps on, leaving its journal
// because putting back failed too, in the whole app on the demo desk: the display's saved copies
// and learned codes are read and written back by their stores at every act (save a copy, delete,
// replace, learn, forget), so each act first puts the settings from before the restore back, and
// never writes back what it read of the half-restored files. The next launch finds what the acts
// left. And the page's line that a copy was saved goes with that copy.
#include "ShellFixture.h"

#include "../QuendalKit/RecipeStoreHarness.h"

#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/PresetStore.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/Backups/QuendalBackup.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Files.h"
#include "Support/UUID.h"
#include "ViewKit/Query.h"

#include <algorithm>
#include <fstream>

using namespace shell;
using shelltest::ShellFixture;

namespace {

namespace fs = std::filesystem;
using quendalkit::QuendalBackup;
using C = QuendalBackup::Component;

struct FailedRestore : ShellFixture {
    void launch() { launchRun(); }
    void relaunch() { relaunchRun(); }
    static displayapp::AppModel& display() { return Shared::displayModel(); }
    // The names of the selected display's copies, as the model lists them.
    static std::vector<std::string> copies() {
        std::vector<std::string> out;
        for (const auto& p : display().presetsForSelected()) out.push_back(p.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The names in the display files themselves.
    std::vector<std::string> copiesOnDisk() const {
        std::vector<std::string> out;
        auto list = displaycore::PresetStore(display().store().url()).load();
        if (!list) return {"<unreadable>"};
        for (const auto& p : *list) out.push_back(p.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> learnedOnDisk() const {
        std::vector<std::string> out;
        auto list = displaycore::LearnedStore(display().learnedStore().url()).load();
        if (!list) return {"<unreadable>"};
        for (const auto& s : *list) out.push_back(s.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::map<std::string, std::optional<std::string>> displayFiles() const {
        std::map<std::string, std::optional<std::string>> out;
        for (const auto& url : {display().store().url(), display().learnedStore().url()}) {
            auto bytes = support::files::read(url);
            out[url.filename().string()] = bytes ? std::optional<std::string>(*bytes) : std::nullopt;
        }
        return out;
    }
    static std::optional<displaycore::Preset> copyNamed(const std::string& name) {
        for (const auto& p : display().presetsForSelected())
            if (p.name == name) return p;
        return std::nullopt;
    }
    static std::optional<displaycore::LearnedSetting> learnedNamed(const std::string& name) {
        for (const auto& s : display().learned.get())
            if (s.name == name) return s;
        return std::nullopt;
    }
    // Replaces the display copy as the section controls' "Replace" does.
    void replaceCopy(const std::string& name) {
        auto reuse = recipesapp::SectionReuse::make("display", Shared::reuseModels());
        ASSERT_TRUE(reuse);
        const auto sources = reuse->savedCopies(Shared::presets());
        auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.name == name; });
        ASSERT_NE(it, sources.end()) << name;
        reuse->replaceCopy(*it, Shared::presets(), Shared::saveBar());
        rt.advance(runtime::seconds(2));
    }
    fs::path journal() const { return dir / std::string(quendalkit::QuendalBackupFiles::journalName); }
};

} // namespace

// The backup holds the display copy "Backup B" and the learned code "Game mode". Since then the
// person deleted "Backup B", saved "Evening" and learned "Eco". A restore of the backup fails
// on a full disk from each step on in turn; where its journal stays, one display act follows
// (in turn: save a copy, delete, replace, learn, forget), first while the disk is still full
// (refused, and no file changes), then with room. Its result holds the person's own copies and
// codes, never the backup's, in this run and at the next launch.
TEST_F(FailedRestore, EachDisplayActAfterARestoreLeftItsJournalKeepsThePersonsOwnCopiesAcrossARelaunch) {
    launch();
    ASSERT_TRUE(display().controlsEnabled());
    display().savePreset("Backup B", "");
    rt.advance(runtime::seconds(2));
    display().saveLearned(displaycore::ScanDiffItem{0xDC, 0, 2, 8}, "Game mode");
    rt.advance(runtime::seconds(2));
    ASSERT_EQ(copies(), std::vector<std::string>{"Backup B"});
    const auto file = dir / "desk.norvane-backup";
    {
        auto shot = Shared::backups().snapshot();
        ASSERT_TRUE(shot);
        // The save bar's draft differs in the backup too, so that the learned codes are not the
        // install's last file: a failure can come after either display file is written.
        const auto draft = (*shot)[C::saveDraft];
        shot->files[std::string(QuendalBackup::rawValue(C::saveDraft))] =
            quendalkit::Data((draft ? draft->bytes : std::string("null")) + "\n");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *shot->encoded();
    }
    display().deletePreset(*copyNamed("Backup B"));
    display().savePreset("Evening", "");
    rt.advance(runtime::seconds(2));
    display().saveLearned(displaycore::ScanDiffItem{0xDD, 0, 1, 4}, "Eco");
    rt.advance(runtime::seconds(2));
    ASSERT_EQ(copies(), std::vector<std::string>{"Evening"});
    ASSERT_EQ(learnedOnDisk(), (std::vector<std::string>{"Eco", "Game mode"}));
    std::size_t next = 0;
    int halfRestored = 0;
    for (int fullFrom = 1;; ++fullFrom) {
        SCOPED_TRACE(fullFrom);
        Shared::backups().open(file);
        ASSERT_TRUE(Shared::backups().review.get());
        const auto review = *Shared::backups().review.get();
        // Each act, with what the display files hold after it; what it acts on as it was listed
        // before the restore.
        const auto evening = copyNamed("Evening");
        const auto eco = learnedNamed("Eco");
        ASSERT_TRUE(evening && eco);
        using Names = std::vector<std::string>;
        struct Act {
            std::string name;
            std::function<void()> run;
            Names copies, learned;
        };
        const std::vector<Act> acts{
            {"save a copy",
             [&] {
                 display().savePreset("Night", "");
                 rt.advance(runtime::seconds(2));
             },
             {"Evening", "Night"},
             {"Eco", "Game mode"}},
            {"delete", [&] { display().deletePreset(*evening); }, {}, {"Eco", "Game mode"}},
            {"replace", [&] { replaceCopy("Evening"); }, {"Evening"}, {"Eco", "Game mode"}},
            {"learn",
             [&] {
                 display().saveLearned(displaycore::ScanDiffItem{0xDE, 0, 3, 6}, "Vivid");
                 rt.advance(runtime::seconds(2));
             },
             {"Evening"},
             {"Eco", "Game mode", "Vivid"}},
            {"forget", [&] { display().forget(*eco); }, {"Evening"}, {"Game mode"}},
        };
        const Act& act = acts[next % acts.size()];
        SCOPED_TRACE(act.name);
        bool restored = false;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n >= fullFrom; };
            restored = Shared::backups().restore(review);
            if (!restored && fs::exists(journal())) {
                if (copiesOnDisk() != Names{"Evening"} || learnedOnDisk() != Names{"Eco", "Game mode"}) ++halfRestored;
                // Still full: the act is refused, and neither display file changes.
                const auto before = displayFiles();
                act.run();
                EXPECT_EQ(displayFiles(), before);
                EXPECT_TRUE(fs::exists(journal()));
            }
        }
        if (restored) break;
        if (!fs::exists(journal())) continue; // put back whole already: nothing is held
        ++next;
        // Room again: the act puts the settings from before the restore back, then does its part.
        act.run();
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(copiesOnDisk(), act.copies);
        EXPECT_EQ(learnedOnDisk(), act.learned);
        EXPECT_EQ(copies(), act.copies) << "as the Saved copies tab lists them";
        relaunch();
        EXPECT_EQ(copiesOnDisk(), act.copies) << "at the next launch";
        EXPECT_EQ(learnedOnDisk(), act.learned) << "at the next launch";
        EXPECT_EQ(copies(), act.copies) << "at the next launch";
        // Back to the person's own copies and codes for the next step.
        for (const auto& name : copies())
            if (name != "Evening") display().deletePreset(*copyNamed(name));
        if (!copyNamed("Evening")) {
            display().savePreset("Evening", "");
            rt.advance(runtime::seconds(2));
        }
        if (!learnedNamed("Eco")) display().saveLearned(displaycore::ScanDiffItem{0xDD, 0, 1, 4}, "Eco");
        if (auto vivid = learnedNamed("Vivid")) display().forget(*vivid);
        rt.advance(runtime::seconds(2));
        ASSERT_EQ(copiesOnDisk(), Names{"Evening"});
        ASSERT_EQ(learnedOnDisk(), (Names{"Eco", "Game mode"}));
        Shared::backups().problem.set(std::nullopt);
    }
    EXPECT_GE(next, 5u) << "every act after a restore that left its journal";
    EXPECT_GE(halfRestored, 2) << "with a display file holding the backup's side";
    Shared::quit();
}

// The display page's "Saved “Backup B” (… values)." speaks of a copy that is there: deleted on
// the Saved copies tab, or gone with a restore of a backup that did not hold it, the line goes.
TEST_F(FailedRestore, TheSavedLineOfADisplayCopyGoesWithTheCopy) {
    launch();
    ASSERT_TRUE(display().controlsEnabled());
    const auto file = dir / "empty.norvane-backup";
    {
        auto shot = Shared::backups().snapshot();
        ASSERT_TRUE(shot);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *shot->encoded();
    }
    Shared::showWindow(seams::AppPage::display(), true);
    auto& page = mainWindow().host();
    const auto saveBackupB = [&] {
        display().savePreset("Backup B", "");
        rt.advance(runtime::seconds(2));
        page.settle();
        ASSERT_TRUE(page.exists(viewkit::q::containing("Saved “Backup B”")));
    };
    saveBackupB();
    for (auto& p : page.findAll(viewkit::q::picker("")))
        if (const auto options = p.options();
            std::find(options.begin(), options.end(), "Saved copies") != options.end()) {
            p.pick("Saved copies");
            break;
        }
    page.settle();
    ASSERT_TRUE(page.exists("Backup B"));
    page.press(viewkit::q::button("Delete"));
    page.settle();
    EXPECT_FALSE(page.exists("Backup B"));
    EXPECT_FALSE(page.exists(viewkit::q::containing("Saved “Backup B”"))) << "deleted on the tab";

    saveBackupB();
    Shared::backups().open(file);
    ASSERT_TRUE(Shared::backups().review.get());
    ASSERT_TRUE(Shared::backups().restore(*Shared::backups().review.get()));
    rt.advance(runtime::seconds(1));
    page.settle();
    EXPECT_TRUE(copies().empty());
    EXPECT_FALSE(page.exists(viewkit::q::containing("Saved “Backup B”"))) << "gone with a restore";
    Shared::quit();
}
