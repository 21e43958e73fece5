// The section controls row and the save-a-copy sheet drawn by the Qt backend, light and dark,
// with the "Copy from" menu opened by a real click. The pictures go to
// QUENDAL_SECTIONS_SNAPSHOTS when it names a folder (to look at them), else to a temporary
// folder.

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "../../ViewKitQt/QtTestApp.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Recipes/SectionControls.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace shell;
using namespace seams;
namespace fs = std::filesystem;

namespace {

// Draws the clipboard section's controls row and its save-a-copy sheet in real Qt windows, once
// per colour scheme, and drives them with real mouse and key events. The fixture sets up the
// process-wide Shared state over a folder of its own and tears both down again. Each window gets
// its environment objects first, then its root view, and is settled before it is searched or
// rendered. Recipes and a preset created at the start of the test feed both views.
struct QtSections : ::testing::Test {
    // As a member, the runtime exists before the constructor body configures Shared and is
    // destroyed only after the destructor body has reset it.
    runtime::TestRuntime rt{1000.0};
    fs::path dir;
    fs::path out;

    QtSections() {
        qttest::app();
        dir = fs::temp_directory_path() / ("quendal-qt-sections-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would otherwise bring its files
        // into this run.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* snapshots = std::getenv("QUENDAL_SECTIONS_SNAPSHOTS");
        // Unset and empty both fall back to a subfolder of dir, whose pictures go when the
        // destructor removes dir. Pictures in a named folder stay.
        out = snapshots && *snapshots ? fs::path(snapshots) : dir / "pictures";
        fs::create_directories(out);
        Shared::Setup s;
        s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
        s.system = platform::system::SimulatedSystem::demo();
        s.dataDirectory = dir;
        s.environment = ShellEnvironment{};
        s.processSlots = shell::installProcessSlots;
        Shared::configure(std::move(s));
    }
    ~QtSections() override {
        // Reset comes before the removal because Shared was configured with dir as its data
        // directory.
        Shared::reset();
        std::error_code ec;
        // With an error code the removal reports failure instead of throwing, which inside a
        // destructor would end the process.
        fs::remove_all(dir, ec);
    }
    void settle(viewkitqt::QtWindow& w) {
        // Work done in one of the three queues can post work to another, so a single round might
        // leave something pending.
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            w.host().settle();
            QApplication::processEvents();
        }
    }
    void environment(viewkitqt::QtWindow& w) {
        w.host()
            .environmentObject(Shared::recipes())
            .environmentObject(Shared::presets())
            .environmentObject(Shared::saveBar())
            .environmentObject(Shared::displayModel());
    }
};

} // namespace

TEST_F(QtSections, RowMenuAndSheetDrawLightAndDark) {
    // A copy is changed and set back whole, so the other settings keep their values.
    auto clipboard = Shared::clipboard().settings();
    clipboard.maxItems = 50;
    Shared::clipboard().setSettings(clipboard);
    Shared::recipes().create("Home", "house", {"clipboard"});
    Shared::recipes().create("Desk", "house", {"clipboard"});
    // This preset serves twice: as a source listed in the menu, and as the name already taken in
    // the sheet.
    ASSERT_TRUE(Shared::presets().saveNew("Quiet desk",
                                          Shared::recipes().snapshot({"clipboard"}, false).at("clipboard"),
                                          quendalkit::PresetLocation("clipboard")));
    auto reuse = recipesapp::SectionReuse::make("clipboard", shell::Shared::reuseModels());
    ASSERT_TRUE(reuse);

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        // The tag keeps the two passes from overwriting each other's pictures, as in row-light.png
        // and row-dark.png.
        const std::string tag = scheme == viewkit::ColorScheme::dark ? "dark" : "light";
        {
            viewkitqt::QtWindow window("Section", {560, 90});
            window.setColorScheme(scheme);
            environment(window);
            window.host().setRoot(
                viewkit::make<recipesapp::SectionControls>(*reuse, recipesapp::SharedSection::clipboard).padding(16));
            window.show(false);
            settle(window);
            std::string error;
            EXPECT_TRUE(window.renderToPNG((out / ("row-" + tag + ".png")).string(), &error)) << error;

            // A real click opens the menu; its items are the sources.
            const viewkit::Node* node = qttest::findNode(*window.host().host().root(), viewkit::q::menu("Copy from"));
            ASSERT_NE(node, nullptr);
            QWidget* menuButton = window.host().widgetFor(node->id);
            ASSERT_NE(menuButton, nullptr);
            QWidget* top = menuButton->window();
            // The event goes to the top-level QWindow, so the point must be in that window's
            // coordinates. A button at (16, 16) whose own centre is (40, 12) is clicked at (56,
            // 28).
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                              menuButton->mapTo(top, menuButton->rect().center()));
            QApplication::processEvents();
            // The cast gives null both when no popup is open and when the open one is not a QMenu.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QStringList titles;
            for (QAction* a : menu->actions()) titles << a->text();
            EXPECT_TRUE(titles.contains("Home")) << titles.join(", ").toStdString();
            EXPECT_TRUE(titles.contains("Quiet desk")) << titles.join(", ").toStdString();
            // The menu is a popup window of its own, so it is grabbed directly.
            EXPECT_TRUE(menu->grab().save(QString::fromStdString((out / ("copy-from-menu-" + tag + ".png")).string())));
            // An open popup takes the application's mouse input, so it is closed before the next
            // window is clicked.
            menu->close();
            settle(window);
        }
        {
            viewkitqt::QtWindow window("Save a copy", {440, 200});
            window.setColorScheme(scheme);
            environment(window);
            window.host().setRoot(viewkit::make<recipesapp::SaveSectionCopy>(*reuse));
            window.show(false);
            settle(window);
            // Typed through Qt: a taken name shows the message.
            const viewkit::Node* field = qttest::findNode(*window.host().host().root(), viewkit::q::textField("Name"));
            ASSERT_NE(field, nullptr);
            QWidget* edit = window.host().widgetFor(field->id);
            ASSERT_NE(edit, nullptr);
            // findChild looks only at descendants, so the node's widget has to be a container
            // around the line edit.
            auto* line = edit->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            // The click gives the line edit focus; the keys below are sent to the window, and Qt
            // passes them on to the focused widget.
            QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, {},
                              line->mapTo(window.widget(), line->rect().center()));
            // The preset is stored as "Quiet desk", so the lower-case spelling also checks that
            // names are compared without regard to case.
            for (char c : std::string("quiet desk")) QTest::keyClick(window.widget()->windowHandle(), c);
            settle(window);
            // The tree is searched afresh after settling, since the message appears only in
            // response to the typing.
            EXPECT_NE(qttest::findNode(*window.host().host().root(),
                                       viewkit::q::text("A saved copy already has that name. Choose another name.")),
                      nullptr);
            std::string error;
            EXPECT_TRUE(window.renderToPNG((out / ("save-sheet-" + tag + ".png")).string(), &error)) << error;
        }
    }
}
