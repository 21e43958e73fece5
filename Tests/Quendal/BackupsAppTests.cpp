// Backups in the whole app on the demo desk, through the shell's real models and the main
// window: export from the Backups page, later edits, the exported file handed over as a
// document, its review and restore with the models reloaded, nothing left unsaved, and Undo;
// files that cannot be restored, each with its text; a restore point compared with the
// headset unplugged and restored line by line; a file handed over from the simulated desk; the
// newer file's update button following the updater.
#include "ShellFixture.h"

#include "../QuendalKit/RecipeStoreHarness.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/KarabinerImport.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Onboarding/UpdateFramework.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Backups/QuendalBackup.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "Support/UUID.h"
#include "ViewKit/Query.h"

#include <fstream>
#include <map>

using namespace shell;
using namespace seams;
using namespace onboarding;
using shelltest::ShellFixture;

namespace {

struct BackupsApp : ShellFixture {
    double preamp() { return Shared::audio().settings().eq.defaultProfile.preampDB; }
    void setPreamp(double db) {
        auto sound = Shared::audio().settings();
        sound.eq.defaultProfile.preampDB = db;
        Shared::audio().setSettings(sound);
    }
    std::size_t pointCount() {
        auto list = backupsapp::BackupController::pointsIn(dir).list();
        return list ? list->size() : 0;
    }
    std::vector<std::string> pointReasons() {
        std::vector<std::string> out;
        auto list = backupsapp::BackupController::pointsIn(dir).list();
        if (list)
            for (const auto& p : *list) out.push_back(p.reason);
        return out;
    }
    void setGap(double gap) {
        auto w = Shared::windowModel().settings.get();
        w.gap = gap;
        Shared::windowModel().settings.set(w);
    }
    // Exports a backup file from the Backups page, as a user does.
    void exportFrom(viewkit::TestHost& page, const std::filesystem::path& file) {
        page.press(viewkit::q::button("Export a backup file"));
        ASSERT_TRUE(page.hasSheet());
        page.pressReturn(); // Save
        ASSERT_TRUE(page.hasSavePanel());
        page.answerSavePanel(file.string());
        ASSERT_TRUE(std::filesystem::exists(file));
    }
    // Every settings file of the data folder (not the points, not the backup files) by name.
    std::map<std::string, std::string> settingsFiles() {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            const auto relative = std::filesystem::relative(e.path(), dir);
            if (*relative.begin() == "Restore Points" || e.path().extension() == ".norvane-backup") continue;
            out[relative.string()] = support::files::read(e.path()).value_or("<unreadable>");
        }
        return out;
    }
    shelltest::HeadlessWindow& deskWindow() {
        Shared::showDesk();
        auto* w = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        EXPECT_NE(w, nullptr);
        return *w;
    }
};

} // namespace

TEST_F(BackupsApp, AnExportedFileHandedOverRestoresRecipesAndEqualizerAndUndoBringsTheEditsBack) {
    configure();
    ASSERT_TRUE(Shared::launch());
    setPreamp(-3);
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Studio", {}));
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    EXPECT_TRUE(page.exists(viewkit::q::text("Saved automatically on this Mac")));

    page.press(viewkit::q::button("Export a backup file"));
    ASSERT_TRUE(page.hasSheet());
    EXPECT_TRUE(page.exists(viewkit::q::text("Export a backup file")));
    page.pressReturn(); // Save
    ASSERT_TRUE(page.hasSavePanel());
    EXPECT_EQ(page.savePanel().nameFieldStringValue.rfind("Norvane backup ", 0), 0u);
    // Its side bar lists the demo Mac's person's home and nothing of the machine's.
    EXPECT_EQ(page.savePanel().home, shell::Run::current()->personHome().string());
    const auto file = dir / "desk.norvane-backup";
    page.answerSavePanel(file.string());
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(page.hasSheet());

    // Later: the recipe deleted and the equalizer changed.
    const auto studio = Shared::recipes().recipes().front().id;
    Shared::recipes().deleteRecipe(studio);
    setPreamp(-9);
    rt.advance(runtime::seconds(3));
    ASSERT_TRUE(Shared::recipes().recipes().empty());

    Shared::openDocuments({file});
    page.settle();
    ASSERT_TRUE(Shared::backups().review.get());
    ASSERT_TRUE(page.hasSheet());
    EXPECT_TRUE(page.exists(viewkit::q::text("Restore this backup?")));
    page.pressReturn(); // Restore
    page.settle();
    EXPECT_FALSE(page.hasSheet());
    ASSERT_EQ(Shared::recipes().recipes().size(), 1u);
    EXPECT_EQ(Shared::recipes().recipes().front().name, "Studio");
    EXPECT_EQ(preamp(), -3) << "the speakers play the restored equalizer";
    EXPECT_TRUE(Shared::saveBar().changedSections().empty()) << "nothing shows unsaved";
    const std::string recipesAfter = *support::files::read(dir / "recipes.json");
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(*support::files::read(dir / "recipes.json"), recipesAfter) << "nothing written into the recipe";
    EXPECT_TRUE(page.exists(viewkit::q::button("Undo")));

    page.press(viewkit::q::button("Undo"));
    page.settle();
    EXPECT_TRUE(Shared::recipes().recipes().empty());
    EXPECT_EQ(preamp(), -9);
    EXPECT_TRUE(page.exists(viewkit::q::text(std::string(backupsapp::BackupController::undoneText))));
    Shared::quit();
}

TEST_F(BackupsApp, FilesThatCannotBeRestoredShowTheirTextAndChangeOnlyThePoints) {
    configure();
    ASSERT_TRUE(Shared::launch());
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Studio", {}));
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    // A file of this desk whose recipes name an active recipe they do not hold.
    const auto exported = dir / "desk.norvane-backup";
    exportFrom(page, exported);
    auto dangling = *quendalkit::QuendalBackup::decode(*support::files::read(exported));
    auto recipes = quendalkit::RecipeFile::empty();
    recipes.recipes = {quendalkit::Recipe::make("Desk", "house", {}, {}, false, quendalkit::Date{1})};
    recipes.activeID = support::UUID::random();
    dangling.files["recipes"] = quendalkit::Data(*support::encodeJSON(recipes));
    struct Case {
        const char* name;
        std::string bytes;
        std::string title;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"damaged", "{\"formatVersion\":1,", "Norvane backup",
         std::string(backupsapp::BackupController::unreadableText)},
        {"newer", R"({"appVersion":"9","createdAt":1,"files":{},"formatVersion":2,"madeWithKeyID":"x"})",
         "Update Norvane to open this file", ""},
        {"dangling", *dangling.encoded(), "Norvane backup", std::string(backupsapp::BackupController::unreadableText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".norvane-backup");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const std::size_t before = pointCount();
        const auto settingsBefore = settingsFiles();
        Shared::openDocuments({file});
        page.settle();
        EXPECT_FALSE(Shared::backups().review.get());
        ASSERT_TRUE(page.hasAlert());
        EXPECT_EQ(page.alert().messageText, c.title);
        EXPECT_EQ(page.alert().informativeText, c.message);
        EXPECT_GE(pointCount(), before);
        ASSERT_FALSE(pointReasons().empty());
        EXPECT_EQ(pointReasons().front(), "Before opening a backup file");
        EXPECT_EQ(settingsFiles(), settingsBefore) << "no settings file changed";
        EXPECT_EQ(Shared::recipes().recipes().size(), 1u);
        EXPECT_EQ(Shared::recipes().recipes().front().name, "Studio");
        page.pressReturn();
        EXPECT_FALSE(Shared::backups().problem.get()) << "closing the alert clears the problem";
    }
    // Other files are not backups: none is opened, and the main window says so.
    const auto settingsBefore = settingsFiles();
    Shared::openDocuments({dir / "notes.txt"});
    page.settle();
    EXPECT_FALSE(Shared::backups().review.get());
    ASSERT_TRUE(page.hasAlert());
    EXPECT_EQ(page.alert().messageText, "Norvane can’t open “notes.txt”.");
    EXPECT_EQ(
        page.alert().informativeText,
        "Norvane opens backups (files ending in .norvane-backup) and shared setups (files ending in .norvane-setup).");
    page.pressReturn();
    Shared::openDocuments({dir / "notes.txt", dir / "x.norvane-backupx"});
    page.settle();
    ASSERT_TRUE(page.hasAlert());
    EXPECT_EQ(page.alert().messageText, "Norvane can’t open 2 of these files.");
    page.pressReturn();
    EXPECT_FALSE(Shared::backups().review.get());
    EXPECT_EQ(settingsFiles(), settingsBefore) << "no settings file changed";
    Shared::quit();
}

// The headset unplugged on the simulated desk: the comparison with the point kept after an
// editing visit notes it on the headset's line; two picked lines restore only those settings.
TEST_F(BackupsApp, AnAfterEditingPointComparedWithTheHeadsetUnpluggedRestoresOnlyThePickedLines) {
    namespace pa = platform::audio;
    const std::string headset(pa::demo::usbHeadsetUID);
    configure();
    ASSERT_TRUE(Shared::launch());
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Studio", {})); // the page lists points once settings are saved
    rt.advance(runtime::seconds(1));
    // The editing visit ends with the headset kept awake, the preamp at -3 dB and a gap of 8.
    Shared::showWindow(AppPage::audio(), true);
    auto sound = Shared::audio().settings();
    sound.keepAlive[headset].enabled = true;
    sound.eq.defaultProfile.preampDB = -3;
    Shared::audio().setSettings(sound);
    setGap(8);
    mainWindow().userClose();
    rt.runUntilIdle();
    ASSERT_EQ(pointReasons(), std::vector<std::string>{"After editing"});

    // Later all three change, and the headset is unplugged on the desk.
    sound = Shared::audio().settings();
    sound.keepAlive[headset].enabled = false;
    sound.eq.defaultProfile.preampDB = -9;
    Shared::audio().setSettings(sound);
    setGap(0);
    rt.advance(runtime::seconds(3));
    auto& desk = deskWindow().host();
    desk.press(viewkit::q::label("Unplug Corvel HS-40 USB Headset"));
    ASSERT_EQ(Shared::demoMac().audio->deviceID(pa::demo::usbHeadsetUID), pa::kUnknownObject);
    rt.advance(runtime::seconds(1));

    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    rt.runUntilIdle();
    page.settle();
    auto seeChanges = page.findAll(viewkit::q::button("See changes"));
    ASSERT_FALSE(seeChanges.empty()) << page.dump();
    seeChanges.back().press(); // the oldest: the visit's point
    ASSERT_TRUE(page.exists(viewkit::q::text("Choose which changes to restore.")));
    auto boxes = page.findAll(viewkit::q::role(viewkit::Role::toggle));
    const std::size_t n = boxes.size();
    std::string titles;
    std::size_t headsetLines = 0;
    std::optional<std::size_t> keepAwake, preamp;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string title = boxes[i].accessibilityLabel().value_or("");
        titles += title + " | ";
        if (title.find("Headset") != std::string::npos || title.find("HS-40") != std::string::npos) ++headsetLines;
        if (title.find("Keep audio awake") != std::string::npos) keepAwake = i;
        else if (title.starts_with("System sound")) preamp = i;
    }
    ASSERT_TRUE(keepAwake && preamp) << titles;
    ASSERT_GE(n, 3u) << titles;
    ASSERT_GE(headsetLines, 1u) << titles;
    // Only the headset's lines carry the note: the equalizer's and the gap's do not.
    EXPECT_EQ(page.count(viewkit::q::text(std::string(backupsapp::RestorePointsView::disconnectedText))), headsetLines)
        << titles;
    EXPECT_TRUE(page.find(viewkit::q::button(backupsapp::RestorePointsView::restoreTitle(n, n))).isEnabled());

    for (auto& b : boxes) b.setOn(false);
    page.findAll(viewkit::q::role(viewkit::Role::toggle))[*keepAwake].setOn(true);
    page.findAll(viewkit::q::role(viewkit::Role::toggle))[*preamp].setOn(true);
    page.press(viewkit::q::button(backupsapp::RestorePointsView::restoreTitle(2, n)));
    page.settle();
    ASSERT_TRUE(Shared::backups().status.get());
    EXPECT_TRUE(Shared::backups().status.get()->starts_with("Restored 2 of " + std::to_string(n) + " changes from "))
        << *Shared::backups().status.get();
    EXPECT_TRUE(Shared::audio().settings().keepAlive.at(headset).enabled) << "picked: back";
    EXPECT_EQ(Shared::audio().settings().eq.defaultProfile.preampDB, -3) << "picked: back";
    EXPECT_EQ(Shared::windowModel().settings.get().gap, 0) << "not picked: kept as it is";
    Shared::quit();
}

// A restore onto a disk that fills up from any one of its steps on, whose putting back of the
// settings from before fails too: the alert says they are not all back; with room again a preamp
// change is saved into the recipe and audio.json, and neither this run nor the next launch puts
// the settings from before the restore back over it.
TEST_F(BackupsApp, ARestoreOntoADiskThatFillsFromAnyStepNeverUndoesWhatIsSavedAfterIt) {
    configure();
    ASSERT_TRUE(Shared::launch());
    setPreamp(-3);
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Desk", {}));
    rt.advance(runtime::seconds(3));
    const auto file = dir / "desk.norvane-backup";
    {
        auto shot = Shared::backups().snapshot();
        ASSERT_TRUE(shot);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *shot->encoded();
    }
    // Later: another recipe, active, and another equalizer; the backup puts Desk's back.
    setPreamp(-9);
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Sofa", {}));
    rt.advance(runtime::seconds(3));
    const auto names = [] {
        std::vector<std::string> out;
        for (const auto& r : Shared::recipes().recipes()) out.push_back(r.name);
        return out;
    };
    const auto savedPreamp = [] {
        const auto active = Shared::recipes().active();
        if (!active || !active->sections.contains("audio")) return 99.0;
        return quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(active->sections.at("audio"))
            ->eq.defaultProfile.preampDB;
    };
    const auto filePreamp = [this] {
        auto bytes = support::files::read(dir / "audio.json");
        if (!bytes) return 99.0;
        auto stored = support::decodeJSON<audiocore::AudioSettings>(*bytes);
        return stored ? stored->eq.defaultProfile.preampDB : 99.0;
    };
    const auto journal = dir / std::string(quendalkit::QuendalBackupFiles::journalName);
    int notPutBack = 0;
    for (int fullFrom = 1;; ++fullFrom) {
        SCOPED_TRACE(fullFrom);
        const auto before = names();
        Shared::backups().open(file);
        ASSERT_TRUE(Shared::backups().review.get());
        const auto review = *Shared::backups().review.get();
        bool restored = false;
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n >= fullFrom; };
            restored = Shared::backups().restore(review);
            steps = faults.calls;
            if (!restored && std::filesystem::exists(journal)) {
                ++notPutBack;
                ASSERT_TRUE(Shared::backups().problem.get());
                EXPECT_EQ(Shared::backups().problem.get()->text,
                          std::string(backupsapp::BackupController::notPutBackText));
                // Still full: the edit is not saved anywhere, and says so.
                setPreamp(-11.5);
                rt.advance(runtime::seconds(3));
                EXPECT_TRUE(Shared::audio().saveFailed.get());
                EXPECT_TRUE(std::filesystem::exists(journal));
            }
        }
        if (restored) {
            EXPECT_EQ(names(), std::vector<std::string>{"Desk"});
            EXPECT_EQ(preamp(), -3);
            EXPECT_GE(fullFrom, steps)
                << "a restore goes through only with room all the way, or for a lost folder sync";
            break;
        }
        EXPECT_EQ(names(), before) << "the recipes in use are those from before the restore";
        // Room again: the preamp changed on the Audio page is saved into the active recipe.
        const double edited = -1 - fullFrom % 8;
        setPreamp(edited);
        rt.advance(runtime::seconds(3));
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_FALSE(Shared::audio().saveFailed.get());
        EXPECT_EQ(filePreamp(), edited);
        EXPECT_EQ(savedPreamp(), edited);
        Shared::quit();
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        EXPECT_EQ(names(), before) << "at the next launch";
        EXPECT_EQ(preamp(), edited) << "at the next launch";
        EXPECT_EQ(filePreamp(), edited);
        EXPECT_EQ(savedPreamp(), edited);
        Shared::backups().problem.set(std::nullopt);
    }
    EXPECT_GE(notPutBack, 2) << "restores whose putting back failed, from more than one step";
    Shared::quit();
}

// "Open in Norvane…" on the simulated desk hands the picked file to the app: its review opens
// in the main window.
TEST_F(BackupsApp, AFileHandedOverFromTheDeskOpensItsReview) {
    configure();
    ASSERT_TRUE(Shared::launch());
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Studio", {}));
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    const auto file = dir / "desk.norvane-backup";
    exportFrom(page, file);
    EXPECT_FALSE(Shared::backups().review.get());

    auto& desk = deskWindow().host();
    const std::string open = std::string("Open in ") + seams::AppInfo::name + "…";
    desk.press(viewkit::q::button(open));
    ASSERT_TRUE(desk.hasOpenPanel());
    desk.answerOpenPanel({file.string()});
    page.settle();
    ASSERT_TRUE(Shared::backups().review.get());
    EXPECT_EQ(Shared::backups().review.get()->fileName, "desk.norvane-backup");
    ASSERT_TRUE(page.hasSheet());
    EXPECT_TRUE(page.exists(viewkit::q::text("Restore this backup?")));
    Shared::quit();
}

// The newer file's "Check for Updates" is disabled while the updater cannot check and follows
// it while the alert is up; once it can, the button starts a check.
TEST_F(BackupsApp, TheNewerFilesUpdateButtonFollowsWhetherTheUpdaterCanCheck) {
    configure();
    ASSERT_TRUE(Shared::launch());
    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    rt.advance(runtime::seconds(NoUpdateFramework::firstAutomaticCheckSeconds + NoUpdateFramework::checkSeconds + 1));
    auto& updates = Shared::updates();
    ASSERT_TRUE(updates.canCheck.get());
    const auto file = dir / "newer.norvane-backup";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << R"({"appVersion":"9","createdAt":1,"files":{},"formatVersion":2,"madeWithKeyID":"x"})";
    Shared::openDocuments({file});
    page.settle();
    ASSERT_TRUE(page.hasAlert());
    ASSERT_EQ(page.alert().messageText, "Update Norvane to open this file");
    ASSERT_EQ(page.alertButtons(), (std::vector<std::string>{"Check for Updates", "Cancel"}));
    EXPECT_TRUE(page.alert().buttons[0].enabled);

    // A check already running: the button is disabled and Return does nothing.
    updates.controller().checkForUpdates();
    page.settle();
    ASSERT_FALSE(updates.canCheck.get());
    ASSERT_EQ(page.alertCount(), 1u);
    EXPECT_FALSE(page.alert().buttons[0].enabled);
    EXPECT_THROW(page.answerAlert("Check for Updates"), viewkit::ViewKitError);
    page.pressReturn();
    ASSERT_TRUE(page.hasAlert());
    EXPECT_TRUE(Shared::backups().problem.get());

    // The check ends with its own answer on top; the update button is enabled again.
    rt.advance(runtime::seconds(NoUpdateFramework::checkSeconds));
    page.settle();
    ASSERT_TRUE(updates.canCheck.get());
    ASSERT_EQ(page.alertCount(), 2u);
    EXPECT_EQ(page.alert().messageText, "You’re up to date!");
    page.pressReturn();
    ASSERT_EQ(page.alert().messageText, "Update Norvane to open this file");
    EXPECT_TRUE(page.alert().buttons[0].enabled);
    page.answerAlert("Check for Updates");
    EXPECT_FALSE(updates.canCheck.get()) << "the user's check started";
    EXPECT_FALSE(Shared::backups().problem.get());
    EXPECT_FALSE(page.hasAlert());
    Shared::quit();
}

// Whatever the importers accept, the app keeps and exports into a backup it opens again. The
// largest key-rules import (as many of the longest commands as one import adds, each of control
// characters that are stored escaped, six bytes each) and a file whose rule runs a command of
// 3.5 MB, imported through the Keys page's importer; both kept in a recipe and, after an edit, in
// its previous version too; the backup exported from the Backups page opens its review.
TEST_F(BackupsApp, TheLargestInputsTheImportersAcceptExportIntoABackupThatOpens) {
    configure();
    ASSERT_TRUE(Shared::launch());
    using inputcore::KarabinerImport::shellCommandLimit;
    std::string escaped;
    for (std::size_t i = 0; i < shellCommandLimit; ++i) escaped += "\\u0001";
    std::string largest = R"({"rules":[{"description":"Largest","manipulators":[)";
    const auto& keys = inputcore::KarabinerImport::keyCodes();
    auto key = keys.begin();
    for (int i = 0; i < 60 && key != keys.end(); ++i, ++key)
        largest += std::string(i ? "," : "") + R"({"from":{"key_code":")" + key->first +
                   R"("},"to":[{"shell_command":")" + escaped + R"("}]})";
    largest += "]}]}";
    const auto largestFile = dir / "largest.json";
    std::ofstream(largestFile) << largest;
    const auto hostileFile = dir / "hostile.json";
    std::ofstream(hostileFile) << R"({"rules":[{"description":"Hostile","manipulators":[{"from":{"key_code":"f1"},)"
                               << R"("to":[{"shell_command":"echo )" << std::string(3'500'000, 'x') << R"("}]}]}]})";
    Shared::input().importKarabiner(largestFile);
    Shared::input().importKarabiner(hostileFile);
    rt.advance(runtime::seconds(1));
    const auto rules = Shared::input().settings.get().rules;
    ASSERT_GT(rules.size(), 10u);
    for (const auto& r : rules) EXPECT_LE(r.tap.textValue().size(), shellCommandLimit);
    ASSERT_TRUE(Shared::saveBar().saveAsNew("Imported", {}));
    rt.advance(runtime::seconds(3));
    // An edit saved into the recipe: its previous version keeps the rules too.
    auto edited = Shared::input().settings.get();
    edited.rules.pop_back();
    Shared::input().settings.set(edited);
    rt.advance(runtime::seconds(5));
    ASSERT_TRUE(Shared::recipes().active());
    ASSERT_TRUE(Shared::recipes().active()->previous);
    const auto kept = support::files::read(dir / "recipes.json");
    ASSERT_TRUE(kept);
    EXPECT_LE(kept->size(), quendalkit::QuendalBackup::maxOpenedComponentBytes);

    Shared::showWindow(AppPage::backups(), true);
    auto& page = mainWindow().host();
    page.settle();
    const auto file = dir / "imported.norvane-backup";
    exportFrom(page, file);
    EXPECT_LE(std::filesystem::file_size(file), quendalkit::QuendalBackup::maxOpenedFileBytes);
    Shared::openDocuments({file});
    page.settle();
    ASSERT_TRUE(Shared::backups().review.get()) << (page.hasAlert() ? page.alert().messageText : "");
    EXPECT_TRUE(page.exists(viewkit::q::text("Restore this backup?")));
    Shared::quit();
}
