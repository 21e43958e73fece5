// The shell's windows as a person meets them, in Qt offscreen: the drawer grows with what it
// shows, a window with a sheet up is not closed from under it, and every open and save panel
// starts in the demo Mac's person's folders, wearing the title strip and close control the
// app's windows draw where no window manager runs.
#include "QtPagesFixture.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Quendal/Backups/BackupController.h"
#include "Quendal/Seams/AppInfo.h"
#include "QuendalKit/OutsideWrites.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "Support/Files.h"
#include "ViewKitQt/WindowManagerStandIn.h"

namespace {

using namespace pagecontrolstest;

QWidget* windowWidgetOf(ShellWindow* w) {
    auto* host = w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr;
    return host && host->container() ? host->container()->window() : nullptr;
}

QFileDialog* shownPanel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

QAbstractButton* closeControlOf(QWidget* window) {
    return window ? window->findChild<QAbstractButton*>("windowCloseControl") : nullptr;
}

struct ShellWindowsAsMet : QtPages {
    ~ShellWindowsAsMet() override { viewkitqt::setWindowManagerRunsForTesting(std::nullopt); }
    // The Audio part shared as a file by clicks, then "Save a copy somewhere else": its save
    // panel (none: it did not open).
    QFileDialog* theCopysPanel() {
        show(AppPage::audio());
        choose(widget(q::label("Share " + quendalkit::sharedsection::title(quendalkit::SharedSection::audio))),
               "As a file");
        settle();
        EXPECT_NE(mainHost()->shownSheet(), nullptr) << "the share sheet";
        click(widget(q::button("Next")));
        settle();
        QLineEdit* line = lineEdit(q::textField("One line"));
        if (!line) return nullptr;
        line->setFocus();
        QTest::keyClicks(line, "Crisp text.");
        settle();
        click(widget(q::button("Save the file")));
        settle();
        click(widget(q::button("Save a copy somewhere else")));
        settle();
        return shownPanel();
    }
    // The windows made from now on draw their own title strip with its close control, as they
    // do where no window manager runs.
    static void withoutWindowManager() { viewkitqt::setWindowManagerRunsForTesting(false); }

    // What a panel showed: the folder it started in and whether it wore a close control, which
    // then closed it.
    struct PanelSeen {
        fs::path folder;
        bool closeControl = false;
        bool closedByIt = false;
    };
    static PanelSeen seenAndClosed(QFileDialog* panel) {
        PanelSeen seen;
        if (!panel) return seen;
        seen.folder = panel->directory().absolutePath().toStdString();
        const QPointer<QFileDialog> kept(panel);
        if (QAbstractButton* control = closeControlOf(panel)) {
            seen.closeControl = true;
            QTest::mouseClick(control, Qt::LeftButton);
            QApplication::processEvents();
            seen.closedByIt = !kept || !kept->isVisible();
        }
        if (kept && kept->isVisible()) kept->reject();
        return seen;
    }
    // A panel that is answered before the click that opened it returns (a modal one): looked at
    // from inside its own wait.
    PanelSeen seenDuring(const std::function<void()>& act) {
        std::optional<PanelSeen> seen;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QFileDialog* panel = shownPanel(); panel && !seen) {
                watch.stop();
                seen = seenAndClosed(panel);
            }
        });
        watch.start();
        act();
        settle();
        watch.stop();
        return seen.value_or(PanelSeen{});
    }
    void expectAtHome(const std::string& what, const PanelSeen& seen, const fs::path& folder) {
        EXPECT_EQ(seen.folder, fs::canonical(folder)) << what << " starts elsewhere";
        EXPECT_TRUE(seen.closeControl) << what << " wears no close control";
        EXPECT_TRUE(seen.closedByIt) << what << " stays after a click on its close control";
    }
};

} // namespace

// Opened on Recipes with two recipes, the drawer fits its rows; "1 other recipe" expanded, it
// grows so that the other recipe's row and its Apply show without scrolling, within the screen.
TEST_F(ShellWindowsAsMet, TheDrawerGrowsWithWhatItShows) {
    start();
    auto& store = Shared::recipes();
    ASSERT_TRUE(store.create("Desk", "desktopcomputer", {"audio"}).has_value());
    ASSERT_TRUE(store.create("Couch", "sofa", {"audio"}).has_value());
    Shared::nav().openDrawerSection(AppPage::recipes());
    Shared::openDrawer();
    settle();
    ShellWindow* drawer = Shared::drawer();
    QWidget* top = windowWidgetOf(drawer);
    ASSERT_NE(top, nullptr);
    const QRect opened = top->frameGeometry();
    QWidget* others = widgetIn(drawer, q::containing("1 other recipe"));
    ASSERT_NE(others, nullptr) << "the drawer shows the other recipe folded";
    click(others);
    until([&] { return widgetIn(drawer, q::button("Apply")) != nullptr; }, 2);
    rt.advance(runtime::seconds(1));
    settle();
    QWidget* apply = widgetIn(drawer, q::button("Apply"));
    ASSERT_NE(apply, nullptr) << "the other recipe's row";
    const QRect applyAt(apply->mapTo(top, QPoint(0, 0)), apply->size());
    EXPECT_GT(top->height(), opened.height()) << "the drawer grew";
    EXPECT_TRUE(top->rect().contains(applyAt))
        << "Apply at " << applyAt.y() << "+" << applyAt.height() << " in a drawer " << top->height() << " high";
    EXPECT_EQ(top->frameGeometry().top(), opened.top()) << "it hangs where it was";
    EXPECT_LE(top->frameGeometry().bottom(), top->screen()->availableGeometry().bottom()) << "within the screen";

    // Folded again by its title row (the open group's middle is now the other recipe's row).
    QWidget* group = widgetIn(drawer, q::containing("1 other recipe"));
    ASSERT_NE(group, nullptr);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, group->mapTo(top, QPoint(group->width() / 2, 8)));
    rt.advance(runtime::seconds(1));
    settle();
    EXPECT_EQ(widgetIn(drawer, q::button("Apply")), nullptr) << "the row folded";
    EXPECT_EQ(top->height(), opened.height()) << "folded again, it is as high as it opened";
}

// The main window's close control while "New recipe" is up, half typed: the window and its sheet
// stay (the close control only brings the sheet forward), what was typed is kept, and nothing is
// made; once the sheet is cancelled the same control closes the window. A close request as a
// window manager's own control sends it is met the same way.
TEST_F(ShellWindowsAsMet, TheCloseControlLeavesNoSheetStandingAlone) {
    withoutWindowManager();
    start();
    show(AppPage::recipes());
    const std::size_t recipes = Shared::recipes().recipes().size();
    Shared::newRecipe();
    settle();
    QLineEdit* edit = lineEdit(q::textField("Name, e.g. Home desk or On the road"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Half typed");
    settle();
    QWidget* main = windowWidgetOf(Shared::window());
    QAbstractButton* control = closeControlOf(main);
    ASSERT_NE(control, nullptr) << "the main window's own close control";
    for (const std::string how : {"a click on its close control", "a close request"}) {
        if (how == "a close request") main->close();
        else QTest::mouseClick(control, Qt::LeftButton);
        settle();
        EXPECT_TRUE(Shared::window()->isVisible() && main->isVisible()) << how << " closed the window under its sheet";
        QWidget* sheet = mainHost()->shownSheet();
        EXPECT_TRUE(sheet && sheet->isVisible()) << "the sheet after " << how;
        EXPECT_EQ(edit->text().toStdString(), "Half typed") << how;
    }
    click(widget(q::button("Cancel")));
    settle();
    EXPECT_EQ(mainHost()->shownSheet(), nullptr) << "Cancel ends the sheet";
    QTest::mouseClick(control, Qt::LeftButton);
    settle();
    EXPECT_FALSE(Shared::window()->isVisible()) << "without a sheet the close control closes the window";
    EXPECT_EQ(Shared::recipes().recipes().size(), recipes) << "nothing was made";
}

// Where no window manager runs, a sheet takes the keyboard as it opens: keys typed at once,
// still reaching the window it covers, land in its name field, opened from the main window and
// from the drawer (the main window coming forward with it). The field keeps the keyboard once
// the window system has moved it to the sheet.
TEST_F(ShellWindowsAsMet, ASheetTakesTheKeysTypedAsItOpens) {
    withoutWindowManager();
    start();
    show(AppPage::recipes());
    QWidget* main = windowWidgetOf(Shared::window());
    ASSERT_NE(main, nullptr);
    main->activateWindow();
    settle();
    ASSERT_TRUE(main->isActiveWindow());
    auto typeWhereTheKeyboardWas = [&](QWindow* where, const std::string& text) {
        for (char c : text) QTest::keyClick(where, c);
    };
    const auto field = q::textField("Name, e.g. Home desk or On the road");

    Shared::newRecipe();
    settle(1);
    ASSERT_NE(mainHost()->shownSheet(), nullptr) << "the sheet is up";
    typeWhereTheKeyboardWas(main->windowHandle(), "Ho");
    settle();
    typeWhereTheKeyboardWas(QGuiApplication::focusWindow(), "me");
    settle();
    QLineEdit* edit = lineEdit(field);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "Home") << "opened from the main window";
    EXPECT_EQ(QGuiApplication::focusWindow(), mainHost()->shownSheet()->windowHandle()) << "the sheet has the keys";
    click(widget(q::button("Cancel")));
    settle();
    ASSERT_EQ(mainHost()->shownSheet(), nullptr);

    // From the drawer, with the main window closed: the sheet comes up on the main window.
    main->close();
    settle();
    Shared::nav().openDrawerSection(AppPage::recipes());
    Shared::openDrawer();
    settle();
    QWidget* drawer = windowWidgetOf(Shared::drawer());
    ASSERT_NE(drawer, nullptr);
    drawer->activateWindow();
    settle();
    // The card's button (the "New recipe" menu holds an item of the same title).
    auto* drawerHost = dynamic_cast<viewkitqt::QtHost*>(&Shared::drawer()->presenter());
    ASSERT_NE(drawerHost, nullptr);
    QWidget* save = widgetIn(Shared::drawer(), q::button("Save this setup as a recipe") &&
                                                   viewkit::Query("shown", [&](const viewkit::Node& n) {
                                                       return drawerHost->widgetFor(n.id) != nullptr;
                                                   }));
    ASSERT_NE(save, nullptr);
    click(save);
    settle(1);
    typeWhereTheKeyboardWas(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : drawer->windowHandle(),
                            "Ro");
    settle();
    typeWhereTheKeyboardWas(QGuiApplication::focusWindow(), "ad");
    settle();
    ASSERT_NE(mainHost()->shownSheet(), nullptr) << "the sheet is up on the main window";
    edit = lineEdit(field);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "Road") << "opened from the drawer";
    EXPECT_EQ(QGuiApplication::focusWindow(), mainHost()->shownSheet()->windowHandle()) << "the sheet has the keys";
}

// With no Documents folder on the demo Mac, each panel starts in the person's home there (the
// backup panels, the key-rules import, the diagnostics export and the desk's "Open in …"), never
// in the process's working folder or the real machine's home; with a Documents folder the backup
// panels start in it. Each wears the close control of the app's windows, which closes it as its
// Cancel does (the export review stays).
TEST_F(ShellWindowsAsMet, EveryPanelStartsInThePersonsFolderAndWearsTheCloseControl) {
    withoutWindowManager();
    environment.displayTab = "Log";
    start();
    // Saved settings, for a backup to export.
    ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"audio"}).has_value());
    const fs::path home = Shared::personHome();
    EXPECT_EQ(home, Shared::macRoot() / "Users" / "desk");
    ASSERT_TRUE(fs::is_directory(home));
    ASSERT_FALSE(fs::exists(home / "Documents"));

    show(AppPage::backups());
    click(widget(q::button("Export a backup file")));
    settle();
    QWidget* review = mainHost()->shownSheet();
    ASSERT_NE(review, nullptr) << "the export review";
    QTest::keyClick(review->windowHandle(), Qt::Key_Return); // its Save
    settle();
    expectAtHome("the backup save panel", seenAndClosed(shownPanel()), home);
    settle();
    EXPECT_TRUE(Shared::backups().review.get().has_value()) << "the export review stays";
    ASSERT_NE(mainHost()->shownSheet(), nullptr);
    QTest::keyClick(mainHost()->shownSheet()->windowHandle(), Qt::Key_Escape); // its Cancel
    settle();
    EXPECT_FALSE(Shared::backups().review.get().has_value());
    click(widget(q::button("Open a backup file")));
    settle();
    expectAtHome("the backup open panel", seenAndClosed(shownPanel()), home);

    show(AppPage::remap());
    QWidget* import = widget(q::button("Import from Karabiner"));
    ASSERT_NE(import, nullptr);
    expectAtHome("the key-rules import panel", seenDuring([&] { click(import); }), home);
    fs::create_directories(home / ".config" / "karabiner");
    EXPECT_EQ(seenDuring([&] { click(widget(q::button("Import from Karabiner"))); }).folder,
              fs::canonical(home / ".config" / "karabiner"))
        << "the import starts in the person's Karabiner folder once there is one";

    show(AppPage::display());
    QWidget* exportButton = nullptr;
    until([&] { return (exportButton = widget(q::button("Export redacted"))) != nullptr; }, 3);
    ASSERT_NE(exportButton, nullptr);
    expectAtHome("the diagnostics export panel", seenDuring([&] { click(exportButton); }), home);

    Shared::showDesk();
    settle();
    QWidget* openIn = widgetIn(Shared::desk(), q::button(std::string("Open in ") + seams::AppInfo::name + "…"));
    ASSERT_NE(openIn, nullptr);
    click(openIn);
    settle();
    expectAtHome("the desk's open panel", seenAndClosed(shownPanel()), home);

    fs::create_directories(home / "Documents");
    show(AppPage::backups());
    click(widget(q::button("Open a backup file")));
    settle();
    EXPECT_EQ(seenAndClosed(shownPanel()).folder, fs::canonical(home / "Documents"))
        << "the backup panels start in the person's Documents once there is one";
}

// The diagnostics export writes into the folder chosen in its panel through the data folder's
// note: whenever its temporary stands there, the note names the report, so that the launch after
// a kill at that moment removes it.
TEST_F(ShellWindowsAsMet, TheDiagnosticsExportIsNotedInTheDataFolderWhileItsTemporaryStands) {
    environment.displayTab = "Log";
    start();
    const fs::path chosen = Shared::personHome();
    const fs::path target = chosen / "report.json";
    show(AppPage::display());
    QWidget* exportButton = nullptr;
    until([&] { return (exportButton = widget(q::button("Export redacted"))) != nullptr; }, 3);
    ASSERT_NE(exportButton, nullptr);

    // Read with the standard library: the file layer's own reads would call the hook again.
    const auto noteText = [&] {
        std::ifstream in(Shared::dataDirectory() / quendalkit::outsidewrites::noteName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto temporaryStands = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(chosen, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with(".report.json.tmp-")) return true;
        return false;
    };
    std::atomic<int> seen = 0, unnoted = 0;
    support::files::setFaultCodeHook([&](std::string_view) {
        if (!temporaryStands()) return 0;
        ++seen;
        if (noteText().find("report.json") == std::string::npos) ++unnoted;
        return 0;
    });
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QFileDialog* panel = shownPanel()) {
            answer.stop();
            panel->selectFile(QString::fromStdString(target.string()));
            static_cast<QDialog*>(panel)->accept(); // its Save
        }
    });
    answer.start();
    click(exportButton);
    settle();
    answer.stop();
    support::files::setFaultCodeHook({});
    ASSERT_TRUE(fs::exists(target));
    EXPECT_GE(seen.load(), 1) << "steps taken while the temporary stood";
    EXPECT_EQ(unnoted.load(), 0) << "steps at which a kill would leave the temporary unnoted";
    EXPECT_FALSE(fs::exists(Shared::dataDirectory() / quendalkit::outsidewrites::noteName)) << "the note is taken back";
}

// "Share -> As a file", saved, then "Save a copy somewhere else" under a name typed without the
// file's extension: the copy gets it, so that it opens as a shared setup again, and the panel
// lists shared-setup files only.
TEST_F(ShellWindowsAsMet, ACopyOfASharedFileNamedWithoutItsExtensionGetsIt) {
    start();
    const fs::path home = Shared::personHome();
    QFileDialog* panel = theCopysPanel();
    ASSERT_NE(panel, nullptr) << "the copy's save panel";
    EXPECT_EQ(panel->selectedNameFilter().toStdString(), "Files (*.norvane-setup)");
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Desk copy"));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_TRUE(fs::is_regular_file(home / "Desk copy.norvane-setup")) << "the copy keeps the file's extension";
    EXPECT_FALSE(fs::exists(home / "Desk copy"));
}

// The copy's save panel keeps to the simulated Mac's disk: its parent button at the disk's root,
// a folder above it typed into the name field, a name outside typed: the panel stays on the disk
// and nothing is written beside it in the data folder.
TEST_F(ShellWindowsAsMet, ASavePanelNeverLeadsOffTheSimulatedMacsDisk) {
    start();
    const fs::path disk = fs::canonical(Shared::macRoot());
    const fs::path escaped = Shared::dataDirectory() / "escaped.norvane-setup";
    QFileDialog* panel = theCopysPanel();
    ASSERT_NE(panel, nullptr) << "the copy's save panel";
    const auto onTheDisk = [&] {
        const fs::path shown = fs::weakly_canonical(panel->directory().absolutePath().toStdString());
        const auto [end, _] = std::mismatch(disk.begin(), disk.end(), shown.begin(), shown.end());
        return end == disk.end();
    };
    auto* up = panel->findChild<QAbstractButton*>(QStringLiteral("toParentButton"));
    ASSERT_NE(up, nullptr);
    for (int i = 0; i < 4; ++i) {
        if (up->isEnabled()) QTest::mouseClick(up, Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(fs::canonical(panel->directory().absolutePath().toStdString()), disk) << "up stops at the disk's root";

    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    for (const std::string& typed : {std::string("/"), std::string("../../../.."), escaped.string()}) {
        name->setText(QString::fromStdString(typed));
        QTest::keyClick(name, Qt::Key_Return);
        settle();
        ASSERT_EQ(shownPanel(), panel) << typed << ": the panel stays up";
        EXPECT_TRUE(onTheDisk()) << typed << " led to " << panel->directory().absolutePath().toStdString();
    }
    EXPECT_FALSE(fs::exists(escaped));
    EXPECT_FALSE(fs::exists(Shared::dataDirectory() / "escaped"));
    panel->reject();
    settle();
}
