// Backups in the running shell on the demo desk: the journal of an interrupted restore put back
// before any model reads settings (or the launch alert when that cannot be done), editing
// visits that follow the main window and the drawer, the restore point of an update announced
// on the simulated desk, and the quit path's points.
#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/EQBandsView.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

#include <fstream>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::QuendalBackup;
using shelltest::ShellFixture;
using C = QuendalBackup::Component;

namespace {

struct BackupsShell : ShellFixture {
    std::vector<quendalkit::RestorePointStore::Point> points() {
        auto list = backupsapp::BackupController::pointsIn(dir).list();
        EXPECT_TRUE(list) << list.error().message;
        return list ? *list : std::vector<quendalkit::RestorePointStore::Point>{};
    }
    std::vector<std::string> reasons() {
        std::vector<std::string> out;
        for (const auto& p : points()) out.push_back(p.reason);
        return out;
    }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string bytes(const std::string& name) const { return support::files::read(dir / name).value_or("<none>"); }
    void changeGap(double gap) {
        auto w = Shared::windowModel().settings.get();
        w.gap = gap;
        Shared::windowModel().settings.set(w);
    }
    bool traced(const std::string& step) const {
        const auto& t = Shared::trace();
        return std::find(t.begin(), t.end(), step) != t.end();
    }
};

using Texts = std::vector<std::string>;

audiocore::AudioSettings audioOf(const QuendalBackup& b) {
    return *support::decodeJSON<audiocore::AudioSettings>(b[C::audio]->view());
}

} // namespace

TEST_F(BackupsShell, AnEqualizerChangeOnTheAudioPageKeepsAnAfterEditingPointWhenTheWindowCloses) {
    configure();
    Shared::launch();
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true; // the page shows the bands of an equalizer that is on
    Shared::audio().setSettings(sound);
    Shared::showWindow(AppPage::audio(), true);
    auto& page = mainWindow().host();
    page.settle();
    ASSERT_NE(Shared::audio().eqProfile().bands.at(5).gainDB, 6);
    auto band = page.find(viewkit::q::label("1k Hz"));
    const double h = audioapp::EQBandsView::sliderHeight;
    band.drag({11, h / 2}, {11, h / 2 - 6.0 * h / 24}, 3);
    ASSERT_EQ(Shared::audio().eqProfile().bands.at(5).gainDB, 6);
    rt.runUntilIdle();
    EXPECT_TRUE(points().empty()) << "no point while the visit is open";

    mainWindow().userClose();
    rt.runUntilIdle();
    auto kept = points();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].reason, "After editing");
    ASSERT_TRUE(kept[0].backup());
    EXPECT_EQ(audioOf(*kept[0].backup()).eq.defaultProfile.bands.at(5).gainDB, 6);
    EXPECT_EQ(kept[0].backup()->madeWithKeyID, QuendalBackup::localKeyID);
    Shared::quit();
    EXPECT_EQ(points().size(), 1u) << "the quit has no visit left to end";
}

// The audio model holds back quick writes to audio.json; a point kept while one waits still
// holds the latest change.
TEST_F(BackupsShell, APointHoldsAnAudioChangeStillWaitingToBeWritten) {
    configure();
    Shared::launch();
    Shared::showWindow(AppPage::audio(), true);
    auto sound = Shared::audio().settings();
    sound.eq.defaultProfile.preampDB = -2;
    Shared::audio().setSettings(sound);
    sound.eq.defaultProfile.preampDB = -4.5;
    Shared::audio().setSettings(sound);
    ASSERT_TRUE(Shared::audio().saveWaiting());
    mainWindow().userClose();
    rt.runUntilIdle();
    auto kept = points();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].backup());
    EXPECT_EQ(audioOf(*kept[0].backup()).eq.defaultProfile.preampDB, -4.5);
    Shared::quit();
}

// The drawer's visit goes on in the main window; the drawer dismissed with no main window open
// ends it, as closing the main window does.
TEST_F(BackupsShell, EditingVisitsFollowTheDrawerAndTheMainWindow) {
    configure();
    Shared::launch();
    Shared::openDrawer();
    changeGap(6);
    Shared::showWindow(AppPage::features(), true);
    ASSERT_FALSE(Shared::drawer()->isVisible());
    rt.runUntilIdle();
    EXPECT_TRUE(points().empty()) << "moving from the drawer to the main window keeps the visit open";
    changeGap(8);
    mainWindow().userClose();
    rt.runUntilIdle();
    EXPECT_EQ(reasons(), Texts{"After editing"});

    Shared::openDrawer();
    changeGap(10);
    Shared::closeDrawer();
    rt.runUntilIdle();
    EXPECT_EQ(reasons(), (Texts{"After editing", "After editing"}));

    // The drawer dismissed while the main window is open leaves the visit to the window.
    Shared::showWindow(std::nullopt, true);
    Shared::openDrawer();
    changeGap(12);
    Shared::closeDrawer();
    rt.runUntilIdle();
    EXPECT_EQ(points().size(), 2u);
    // Quitting ends the visit still open and writes its point before the process ends.
    Shared::quit();
    EXPECT_EQ(points().size(), 3u);
}

TEST_F(BackupsShell, AnUpdateAnnouncedOnTheSimulatedDeskKeepsAPointFirst) {
    configure();
    Shared::launch();
    Shared::showDesk();
    auto* desk = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(desk, nullptr);
    desk->host().settle();
    desk->host().press(viewkit::q::label("Announce an update that installs now"));
    EXPECT_EQ(reasons(), Texts{"Before updating Norvane"}) << "written before the update goes on";
    desk->host().settle();
    EXPECT_TRUE(desk->host().find(viewkit::q::text("An update was announced and is installing now.")).exists());

    // One that installs on quit is kept at quit, after the visit's point.
    desk->host().press(viewkit::q::label("Announce an update that installs on quit"));
    EXPECT_TRUE(Shared::updates().willInstallOnQuit());
    EXPECT_EQ(points().size(), 1u);
    changeGap(14);
    Shared::quit();
    EXPECT_EQ(reasons(), (Texts{"Before updating Norvane", "Before updating Norvane"}));
    EXPECT_TRUE(traced("quit.updateInstalls"));
}

// A journal left by an interrupted restore is put back before any model reads its settings.
TEST_F(BackupsShell, ALeftoverJournalIsPutBackBeforeTheModelsRead) {
    audiocore::AudioSettings before;
    before.knownNames["usb"] = "Before the restore";
    audiocore::AudioSettings half;
    half.knownNames["usb"] = "Half restored";
    const std::string beforeBytes = *support::encodeJSON(before);
    std::map<C, quendalkit::Data> journal{{C::audio, quendalkit::Data(beforeBytes)}};
    put("backup-restore-in-progress.json",
        *QuendalBackup(std::string(QuendalBackup::localKeyID), "1", quendalkit::Date{1}, journal).encoded());
    put("audio.json", *support::encodeJSON(half));
    put("clipboard.json", R"({"maxItems":5})"); // not in the journal: it goes

    configure();
    EXPECT_TRUE(Shared::launch());
    const auto& t = Shared::trace();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1], "backups.recover");
    EXPECT_EQ(t[2], "recipes.load");
    EXPECT_EQ(Shared::audio().settings().knownNames.at("usb"), "Before the restore");
    EXPECT_FALSE(std::filesystem::exists(dir / "backup-restore-in-progress.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "clipboard.json.bad"));
    EXPECT_NE(Shared::clipboard().settings().maxItems, 5);
    Shared::quit();
}

// A journal this version cannot read: the alert with no window, nothing started, the journal
// kept for a later version, and a failed launch.
TEST_F(BackupsShell, AJournalThatCannotBePutBackGivesTheLaunchAlertAndStartsNothing) {
    for (const std::string journal : {R"({"formatVersion":2,"files":{}})", R"({"formatVersion":1,"files":)"}) {
        SCOPED_TRACE(journal);
        put("backup-restore-in-progress.json", journal);
        put("audio.json", R"({"knownNames":{"usb":"Half restored"}})");
        configure();
        windows.modalAlerts.clear();
        EXPECT_FALSE(Shared::launch());
        ASSERT_EQ(windows.modalAlerts.size(), 1u);
        const auto& alert = windows.modalAlerts[0];
        EXPECT_EQ(alert.messageText, Shared::recoveryFailedTitle);
        EXPECT_NE(alert.informativeText.find("Backup Recovery"), std::string::npos);
        EXPECT_NE(alert.informativeText.find(dir.string()), std::string::npos);
        EXPECT_NE(alert.informativeText.find("can be written to"), std::string::npos);
        EXPECT_EQ(Shared::trace(), (Texts{"launch", "backups.recoveryFailed"}));
        EXPECT_EQ(Shared::window(), nullptr);
        EXPECT_EQ(windows.made.size(), 0u);
        Shared::quit();
        EXPECT_FALSE(traced("backups.endVisit"));
        EXPECT_EQ(bytes("backup-restore-in-progress.json"), journal);
        EXPECT_EQ(bytes("audio.json"), R"({"knownNames":{"usb":"Half restored"}})");
        EXPECT_FALSE(std::filesystem::exists(dir / "Restore Points"));
    }
}
