// The backup pages drawn by the Qt backend and used with real clicks and keys: the comparison's
// check boxes, the review sheet's Return and Escape, the real save and open dialogs with the
// backup file filter; and pictures of the page, the comparison and the sheet, light and dark.
// The pictures go to QUENDAL_RECIPES_SNAPSHOTS when it names a folder, else to a temporary one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../../QuendalKit/TempFolder.h"
#include "../../ViewKitQt/QtTestApp.h"
#include "AudioCore/AudioSettings.h"
#include "Quendal/Backups/BackupViews.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "Runtime/TestRuntime.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using backupsapp::BackupController;
using viewkitqt::QtWindow;
namespace q = viewkit::q;

namespace {

// Drives the backup views in Qt windows with native mouse and key events, then checks the
// controller's state, the files on disk and the widgets shown. A query walks the view trees, the
// host maps a matching node to its widget, and the click goes to the window holding that widget.
// The page and the presenter share the fixture's controller and updates, and the controller
// reaches its dialogs through the fixture's `window`. Both input helpers settle before they
// return, so a test can check results at once.
void settleBackupWindow(runtime::TestRuntime& rt, QtWindow& w) {
    // Events handled at the end of a round can queue runtime work or change the views, which the
    // next round picks up. The count is fixed, so the loop does not depend on everything going
    // quiet.
    for (int i = 0; i < 4; ++i) {
        rt.runUntilIdle();
        w.host().settle();
        QApplication::processEvents();
    }
}

// Depth first, a parent before its children, the root's tree before the presentations;
// `backupWidget` counts its index in this order. The pointers are borrowed from the live trees, so
// use them before input or settling can change those trees.
std::vector<const viewkit::Node*> backupNodes(QtWindow& w, const viewkit::Query& query) {
    std::vector<const viewkit::Node*> out;
    // A `std::function` rather than `auto`, because the lambda calls itself by name.
    std::function<void(const viewkit::Node&)> walk = [&](const viewkit::Node& n) {
        if (query.matches(n)) out.push_back(&n);
        n.forEachChild([&](const viewkit::Node& c) { walk(c); });
    };
    if (const viewkit::Node* r = w.host().host().root()) walk(*r);
    for (const viewkit::Node* p : w.host().host().presentations()) walk(*p);
    return out;
}

// The index counts matches that have an unhidden widget, so it can differ from the position in
// `backupNodes`: with a hidden match followed by two shown ones, index 1 is the third node.
// `isVisibleTo` the window ignores whether the window itself is on screen. Null when there are too
// few matches.
QWidget* backupWidget(QtWindow& w, const viewkit::Query& query, std::size_t index = 0) {
    std::size_t seen = 0;
    for (const viewkit::Node* n : backupNodes(w, query))
        if (QWidget* widget = w.host().widgetFor(n->id); widget && widget->isVisibleTo(widget->window()))
            if (seen++ == index) return widget;
    return nullptr;
}

// A missing target fails the test, but the ASSERT returns from this helper alone: the caller runs
// on with nothing clicked.
void backupClick(runtime::TestRuntime& rt, QtWindow& w, const viewkit::Query& query, std::size_t index = 0) {
    QWidget* target = backupWidget(w, query, index);
    ASSERT_NE(target, nullptr) << query.describe();
    QWidget* top = target->window();
    // Sent to the native window at the widget's centre, in that window's coordinates, so Qt does
    // its own hit testing: something lying over the target would get the click instead.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
    settleBackupWindow(rt, w);
}

// Keys go to the last presentation window, taken as the front one, or to the main window when none
// is up. That is how Return and Escape reach a sheet.
void backupKey(runtime::TestRuntime& rt, QtWindow& w, Qt::Key k) {
    auto windows = w.host().presentationWindows();
    QWidget* front = windows.empty() ? w.widget() : windows.back();
    QTest::keyClick(front->windowHandle(), k);
    settleBackupWindow(rt, w);
}

// Hidden top-level widgets are in Qt's list too, so the visibility check skips a dialog that has
// closed but is not deleted yet. The first match wins, so have one dialog open at a time.
QFileDialog* openFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// The recipes get the dates 1, 2 and so on in the order of the names, so the same names give the
// same dates in each call.
std::string backupRecipes(const std::vector<std::string>& names) {
    quendalkit::RecipeFile file = quendalkit::RecipeFile::empty();
    double at = 1;
    for (const auto& n : names)
        file.recipes.push_back(quendalkit::Recipe::make(n, "house", {}, {}, false, quendalkit::Date{at++}));
    return *support::encodeJSON(file);
}

// A new fixture is built for each test, with its own folder and restore point. Members are
// destroyed in reverse order, so the fixture's hold on the controller goes before the updates, the
// folder and the runtime it was built with.
struct QtBackupPages : ::testing::Test {
    runtime::TestRuntime rt{794446200.0};
    ::TempFolder dir;
    // Not owned. The QtWindow is a local of the test and goes before the fixture does, so a test
    // that sets this sets it back to null at its end.
    QtWindow* window = nullptr;
    backupsapp::ConnectedGear gear;
    backupsapp::BackupUpdates updates;
    std::shared_ptr<BackupController> backups;

    QtBackupPages() {
        // Qt needs its application object before the first widget is made.
        qttest::app();
        audiocore::AudioSettings sound;
        sound.eq.enabled = true;
        sound.keepAlive["usb-headset"].enabled = true;
        write("audio.json", *support::encodeJSON(sound));
        write("windows.json", R"({"gap":8})");
        write("recipes.json", backupRecipes({"Desk", "Couch"}));
        BackupController::Services s;
        s.files = quendalkit::QuendalBackupFiles::standard(dir.path, dir.path / "Pellowrand" / "presets.json");
        s.points = BackupController::pointsIn(dir.path);
        s.appVersion = "3.1";
        // A fixed calendar, time zone and locale keep dated texts the same on any machine.
        s.calendar = quendalkit::RecipeWording::Calendar{"gregorian", "UTC"};
        s.locale = [] { return quendalkit::RecipeWording::Locale{"en_US"}; };
        // Looked up at each call, since no window exists yet while the fixture is built.
        s.presenter = [this]() -> viewkit::Presenter* { return window ? &window->host() : nullptr; };
        s.documentsFolder = [this] { return std::optional<std::filesystem::path>(dir.path); };
        backups = BackupController::make(std::move(s));
        // A point, then other settings.
        backups->before(BackupController::Reason::editing);
        // All three files now differ from the point: the equalizer is off and the headset entry
        // gone, the gap goes from 8 to 0, and Couch is missing. Without these differences the
        // comparison would have no lines to pick.
        write("audio.json", R"({"eq":{"enabled":false}})");
        write("windows.json", R"({"gap":0})");
        write("recipes.json", backupRecipes({"Desk"}));
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes can be read as soon as this returns.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir.path / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    viewkit::Element page() {
        backupsapp::SavedSettings saved;
        saved.hasRecipes = [] { return true; };
        return viewkit::make<backupsapp::BackupsView>(*backups, updates, saved)
            .environmentObject(gear)
            .padding(24)
            .frame(viewkit::FrameSpec{.maxWidth = viewkit::infinity,
                                      .maxHeight = viewkit::infinity,
                                      .alignment = viewkit::Alignment::topLeading()});
    }
    // The page in the window `w` with the presenter of its sheets and dialogs over it, shown.
    void showWithSheets(QtWindow& w) {
        // Set before the views are mounted, so the controller can find its presenter from the
        // first update on.
        window = &w;
        w.host().setRoot(viewkit::ZStack(viewkit::topLeading,
                                         {page(), viewkit::make<backupsapp::BackupPresenter>(*backups, updates)}));
        w.show(true);
        settleBackupWindow(rt, w);
    }
};

// An empty variable counts as unset; taken as a path, it would put the pictures in the working
// directory.
std::filesystem::path backupSnapshots(const ::TempFolder& fallback) {
    const char* d = std::getenv("QUENDAL_RECIPES_SNAPSHOTS");
    return d && *d ? std::filesystem::path(d) : fallback.path;
}

} // namespace

// Mounts the page without the presenter: restoring picked lines goes from the comparison straight
// to the controller, with no sheet between.
TEST_F(QtBackupPages, RealClicksPickLinesAndRestoreOnlyThose) {
    QtWindow w("Backups", {640, 2400}); // every line's card on screen
    window = &w;
    w.host().setRoot(page());
    w.show(true);
    settleBackupWindow(rt, w);
    backupClick(rt, w, q::button("See changes"));
    const auto boxes = backupNodes(w, q::role(viewkit::Role::toggle));
    const std::size_t n = boxes.size();
    // With a single line, restoring one would be restoring all, and the test would show nothing
    // about picking.
    ASSERT_GE(n, 2u);
    // The title counts picked and total lines, so finding "n of n" shows that the lines start out
    // picked.
    ASSERT_NE(backupWidget(w, q::button(backupsapp::RestorePointsView::restoreTitle(n, n))), nullptr);
    // Off with real clicks, one after the other, until none is left.
    for (std::size_t i = 0; i < n; ++i) backupClick(rt, w, q::role(viewkit::Role::toggle), i);
    QWidget* none = backupWidget(w, q::button(backupsapp::RestorePointsView::restoreTitle(0, n)));
    std::string shownTitles;
    for (const viewkit::Node* b : backupNodes(w, q::role(viewkit::Role::button))) shownTitles += b->title() + " | ";
    ASSERT_NE(none, nullptr) << shownTitles;
    EXPECT_FALSE(none->isEnabled());
    backupClick(rt, w, q::role(viewkit::Role::toggle), 0);
    backupClick(rt, w, q::button(backupsapp::RestorePointsView::restoreTitle(1, n)));
    ASSERT_TRUE(backups->status.get());
    // Only the start is compared, because the rest of the line depends on the point. With four
    // lines it begins "Restored 1 of 4 changes from ".
    EXPECT_TRUE(backups->status.get()->starts_with("Restored 1 of " + std::to_string(n) + " changes from "));
    EXPECT_NE(backupWidget(w, q::button("Undo")), nullptr);
    window = nullptr;
}

TEST_F(QtBackupPages, TheSheetAnswersEscapeAndReturnAndTheDialogsFilterBackupFiles) {
    QtWindow w("Backups", {640, 600});
    showWithSheets(w);

    backupClick(rt, w, q::button("Export a backup file"));
    ASSERT_EQ(w.host().presentationWindows().size(), 1u);
    backupKey(rt, w, Qt::Key_Escape);
    EXPECT_FALSE(backups->review.get());
    EXPECT_TRUE(w.host().presentationWindows().empty());

    backupClick(rt, w, q::button("Export a backup file"));
    backupKey(rt, w, Qt::Key_Return); // Save: the real save dialog
    QFileDialog* save = openFileDialog();
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->nameFilters().join(" ").contains("*.norvane-backup"));
    EXPECT_EQ(save->directory().absolutePath().toStdString(), std::filesystem::canonical(dir.path).string());
    // The proposed name, in the folder the dialog starts in.
    const auto to = dir.path / backups->review.get()->fileName;
    // `accept` is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(save)->accept();
    settleBackupWindow(rt, w);
    EXPECT_TRUE(std::filesystem::exists(to));
    EXPECT_EQ(backups->status.get(), std::optional<std::string>("Backup saved."));

    backupClick(rt, w, q::button("Open a backup file"));
    QFileDialog* open = openFileDialog();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->nameFilters().join(" ").contains("*.norvane-backup"));
    // Typed into the dialog's file name field, then Return, as a person picks the file.
    QLineEdit* name = open->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    // A full path, so the folder the dialog starts in does not matter.
    name->setText(QString::fromStdString(to.string()));
    QTest::keyClick(name, Qt::Key_Return);
    settleBackupWindow(rt, w);
    ASSERT_TRUE(backups->review.get());
    // Export and restore share the one `review` value; the action tells them apart.
    EXPECT_EQ(backups->review.get()->action, BackupController::Action::restore);
    ASSERT_EQ(w.host().presentationWindows().size(), 1u);
    // Empties the recipes after the export, so a Desk found below can only have come from the
    // backup.
    write("recipes.json", backupRecipes({}));
    backupKey(rt, w, Qt::Key_Return); // Restore
    EXPECT_FALSE(backups->review.get());
    EXPECT_NE(support::files::read(dir.path / "recipes.json")->find("\"name\":\"Desk\""), std::string::npos)
        << "the exported recipe is back";
    window = nullptr;
}

// "Backup saved." tells of the save just made: a later "Open a backup file" starts another act,
// and once its dialog is cancelled the page no longer says a backup was saved. A restore's line
// stays while its Undo is offered.
TEST_F(QtBackupPages, ACancelledOpenLeavesNoEarlierSavedLine) {
    QtWindow w("Backups", {640, 2400});
    showWithSheets(w);

    backupClick(rt, w, q::button("Export a backup file"));
    backupKey(rt, w, Qt::Key_Return);
    QFileDialog* save = openFileDialog();
    ASSERT_NE(save, nullptr);
    static_cast<QDialog*>(save)->accept();
    settleBackupWindow(rt, w);
    ASSERT_EQ(backups->status.get(), std::optional<std::string>("Backup saved."));
    // Shows that this query finds the line while it is up; otherwise its absence after the cancel
    // would prove nothing.
    ASSERT_NE(backupWidget(w, q::text("Backup saved.")), nullptr);

    backupClick(rt, w, q::button("Open a backup file"));
    QFileDialog* open = openFileDialog();
    ASSERT_NE(open, nullptr);
    static_cast<QDialog*>(open)->reject();
    settleBackupWindow(rt, w);
    EXPECT_EQ(backups->status.get(), std::nullopt);
    EXPECT_EQ(backupWidget(w, q::text("Backup saved.")), nullptr);
    EXPECT_EQ(backupWidget(w, q::label("Dismiss backup message")), nullptr);

    // A restore, with its Undo: a cancelled open leaves both.
    backupClick(rt, w, q::button("See changes"));
    const std::size_t n = backupNodes(w, q::role(viewkit::Role::toggle)).size();
    ASSERT_GE(n, 1u);
    backupClick(rt, w, q::button(backupsapp::RestorePointsView::restoreTitle(n, n)));
    ASSERT_TRUE(backups->status.get());
    // A copy, to compare the exact text after the next dialog has come and gone.
    const std::string restored = *backups->status.get();
    backupClick(rt, w, q::button("Open a backup file"));
    open = openFileDialog();
    ASSERT_NE(open, nullptr);
    static_cast<QDialog*>(open)->reject();
    settleBackupWindow(rt, w);
    EXPECT_EQ(backups->status.get(), std::optional<std::string>(restored));
    EXPECT_NE(backupWidget(w, q::button("Undo")), nullptr);
    window = nullptr;
}

// A name typed in the real save dialog that does not end in the extension gets it, dots in the
// name or not, as the platform's save panel does: the file is written as a backup, and the
// open dialog opens it again. A name that ends in it is kept, in any case of letters; the
// question about replacing a file is asked of the name that is written.
TEST_F(QtBackupPages, ANameTypedWithoutTheExtensionIsSavedAsABackupThatOpensAgain) {
    QtWindow w("Backups", {640, 600});
    showWithSheets(w);

    // Takes the name that "desk v2.0" is saved under, which brings up the replace question. Its
    // text is no backup, so the content check below fails if it is not replaced.
    write("desk v2.0.norvane-backup", "an older file");
    // "desk v1.2" and "evening.json" catch a rule that takes whatever follows the last dot for an
    // extension: it would see "2" or "json" and add nothing.
    const struct {
        const char* typed;
        const char* written;
        bool asksToReplace;
    } cases[] = {
        {"mybackup", "mybackup.norvane-backup", false},         {"desk v1.2", "desk v1.2.norvane-backup", false},
        {"evening.json", "evening.json.norvane-backup", false}, {"Kept.NORVANE-BACKUP", "Kept.NORVANE-BACKUP", false},
        {"desk v2.0", "desk v2.0.norvane-backup", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared so that "Backup saved." further down must come from this round's save.
        backups->status.set(std::nullopt);
        backupClick(rt, w, q::button("Export a backup file"));
        backupKey(rt, w, Qt::Key_Return); // Save: the real save dialog
        QFileDialog* save = openFileDialog();
        ASSERT_NE(save, nullptr);
        QLineEdit* saveName = save->findChild<QLineEdit*>();
        ASSERT_NE(saveName, nullptr);
        saveName->setText(c.typed);
        // The replace question is modal: answered "Yes" from inside its own event loop.
        std::string asked;
        QTimer answer;
        int tries = 0;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (auto* b : save->findChildren<QMessageBox*>())
                if (b->isVisible()) {
                    asked = b->text().toStdString();
                    b->button(QMessageBox::Yes)->click();
                }
            // Stops after the first answer, or on the 201st tick without one: at 10 ms a tick,
            // about two seconds.
            if (!asked.empty() || ++tries > 200) answer.stop();
        });
        // Started before the key press, because `keyClick` does not return until the question is
        // closed.
        if (c.asksToReplace) answer.start(10);
        QTest::keyClick(saveName, Qt::Key_Return);
        settleBackupWindow(rt, w);
        if (c.asksToReplace) {
            EXPECT_NE(asked.find(c.written), std::string::npos)
                << "the dialog asks about the file it writes: " << asked;
        }
        EXPECT_EQ(backups->status.get(), std::optional<std::string>("Backup saved."));
        // No file may be left under the bare typed name. The second half exempts a name kept as
        // typed, and compares strings because two `const char*` would compare addresses.
        EXPECT_FALSE(std::filesystem::exists(dir.path / c.typed) && std::string(c.typed) != c.written);
        ASSERT_TRUE(std::filesystem::exists(dir.path / c.written));
        EXPECT_NE(support::files::read(dir.path / c.written)->find("madeWithKeyID"), std::string::npos) << "a backup";

        backupClick(rt, w, q::button("Open a backup file"));
        QFileDialog* open = openFileDialog();
        ASSERT_NE(open, nullptr);
        QLineEdit* openName = open->findChild<QLineEdit*>();
        ASSERT_NE(openName, nullptr);
        openName->setText(QString::fromStdString((dir.path / c.written).string()));
        QTest::keyClick(openName, Qt::Key_Return);
        settleBackupWindow(rt, w);
        ASSERT_TRUE(backups->review.get());
        EXPECT_EQ(backups->review.get()->fileName, c.written);
        // Closes the review sheet so the next round starts from the page.
        backupKey(rt, w, Qt::Key_Escape);
    }
    window = nullptr;
}

// The main window's alert for a file of a newer version, drawn by Qt: "Check for Updates" is
// dimmed and a real click on it does nothing while the updater cannot check; once it can, the
// same click starts the user's check and closes the alert.
TEST_F(QtBackupPages, TheNewerFilesUpdateButtonIgnoresClicksWhileNoCheckCanStart) {
    QtWindow w("Backups", {640, 600});
    showWithSheets(w);
    int checks = 0;
    // Stands in for the updater and counts how often a check is asked for.
    updates.checkForUpdates = [&] { ++checks; };
    write("newer.norvane-backup",
          R"({"appVersion":"9","createdAt":1,"files":{},"formatVersion":2,"madeWithKeyID":"x"})");
    backups->open(dir.path / "newer.norvane-backup");
    settleBackupWindow(rt, w);

    // A QPointer turns null if the alert is deleted on closing, so the last check can accept
    // either a deleted or a hidden box.
    QPointer<QMessageBox> box;
    for (auto* b : w.widget()->findChildren<QMessageBox*>())
        if (b->isVisible()) box = b;
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box->text().toStdString(), "Update Norvane to open this file");
    QPushButton* check = nullptr;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == "Check for Updates") check = b;
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());
    // Sent straight to the button; Qt drops mouse events for a disabled widget.
    QTest::mouseClick(check, Qt::LeftButton);
    settleBackupWindow(rt, w);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(backups->problem.get());

    // The same button must follow the change while the alert stays up: `check` is not looked up
    // again.
    updates.canCheck.set(true);
    settleBackupWindow(rt, w);
    EXPECT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    settleBackupWindow(rt, w);
    // One, not two: the earlier click was dropped, not kept for later.
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(backups->problem.get());
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    window = nullptr;
}

TEST_F(QtBackupPages, PicturesOfThePageTheComparisonAndTheSheet) {
    ::TempFolder tmp;
    const auto out = backupSnapshots(tmp);
    // Puts the message line into the pictures of the page.
    backups->status.set("Backup saved.");
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
        {
            QtWindow w("Backups", {640, 520});
            window = &w;
            w.setColorScheme(scheme);
            w.host().setRoot(page());
            settleBackupWindow(rt, w);
            std::string error;
            EXPECT_TRUE(w.renderToPNG((out / ("backups-page-" + tag + ".png")).string(), &error)) << error;
            backupClick(rt, w, q::button("See changes"));
            EXPECT_TRUE(w.renderToPNG((out / ("backups-comparison-" + tag + ".png")).string(), &error)) << error;
            window = nullptr;
        }
        {
            // Fills `review` without showing a sheet, since no presenter is mounted; the sheet is
            // then drawn as the root of its own window.
            backups->prepareExport();
            ASSERT_TRUE(backups->review.get());
            auto review = *backups->review.get();
            // Changes the copy alone, so the picture shows a four-digit count while the
            // controller's review keeps its own.
            review.contents.summary.recipes = 1234;
            QtWindow w("Review", {backupsapp::BackupReviewSheet::width, 340});
            w.setColorScheme(scheme);
            w.host().setRoot(viewkit::make<backupsapp::BackupReviewSheet>(*backups, review));
            settleBackupWindow(rt, w);
            // The 340 above is just a starting height. After a first layout the window takes the
            // sheet's ideal height for its width, rounded up so that a fraction does not cut the
            // last row: 351.2 would become 352.
            w.resize({backupsapp::BackupReviewSheet::width,
                      std::ceil(w.host().idealSize(backupsapp::BackupReviewSheet::width).height)});
            settleBackupWindow(rt, w);
            std::string error;
            EXPECT_TRUE(w.renderToPNG((out / ("backup-review-" + tag + ".png")).string(), &error)) << error;
            // The controller outlives both rounds, so the review is cleared before the other
            // colour scheme draws the page.
            backups->review.set(std::nullopt);
        }
    }
}
