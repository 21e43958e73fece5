#pragma once
// The running app on the demo desk with its windows in Qt, in virtual time, and what its page
// tests do with it: find a view's widget, click it as a person would (scrolled into view
// first), answer an alert, choose a menu item, wait in virtual time, draw the window.

#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "../ViewKitQt/QtWindowSteps.h"
#include "DeskSpeakers.h"
#include "ShellSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "AudioCore/AudioSettings.h"
#include "DisplayCore/Control.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedMonitor.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

namespace pagecontrolstest {

using namespace shell;
using namespace seams;
namespace fs = std::filesystem;
namespace q = viewkit::q;

using shelltest::nodeUnder;

// The app on the demo desk with its windows in Qt, in virtual time.
struct QtPages : ::testing::Test {
    bool qt = (qttest::app(), true); // before the first widget
    runtime::TestRuntime rt;
    fs::path dir = shelltest::freshDataDir("quendal-qt-pages");
    QtWindowSystem windows;
    // The switches the next start runs with (none: as a person starts the app without any).
    ShellEnvironment environment;

    void start(viewkit::ColorScheme scheme = viewkit::ColorScheme::light) {
        auto setup = shelltest::demoSetup(&windows, dir);
        setup.environment = environment;
        Shared::configure(std::move(setup));
        windows.setColorScheme(scheme);
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(5));
    }
    // A run over `setup` that hears the system's audio: the grant given, the desk's speakers
    // rendered once the app's hold device starts, and the audio feature on; not yet launched.
    static void configureHearingAudio(Shared::Setup setup) {
        Shared::configure(std::move(setup));
        Shared::demoMac().permissions->set(platform::permissions::Grant::systemAudioRecording,
                                           platform::permissions::GrantState::granted);
        shelltest::DeskSpeakers::renderWhenTheHoldDeviceStarts(*Shared::demoMac().audio);
        Shared::features().setEnabled(quendalkit::Feature::audio, true);
    }
    ~QtPages() override {
        Shared::quit();
        settle();
        Shared::reset();
        rt.advance(runtime::seconds(5));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    viewkitqt::QtHost* mainHost() {
        return Shared::window() ? dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter()) : nullptr;
    }
    void settle(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            rt.runUntilIdle();
            if (auto* h = mainHost()) qttest::settleInRound(*h, i);
            QApplication::processEvents();
        }
    }
    // Virtual time in tenths of a second until `done` holds, for at most `seconds` of it.
    bool until(const std::function<bool()>& done, double seconds = 10) {
        for (double t = 0; t < seconds; t += 0.1) {
            settle(1);
            if (done()) return true;
            rt.advance(runtime::seconds(0.1));
        }
        settle(1);
        return done();
    }
    void show(const AppPage& page) {
        Shared::showWindow(page, true);
        settle();
        ASSERT_NE(mainHost(), nullptr);
    }
    // In the main window or one of its popovers.
    const viewkit::Node* node(const viewkit::Query& query) {
        auto* h = mainHost();
        const viewkit::Node* root = h ? h->host().root() : nullptr;
        const viewkit::Node* n = root ? nodeUnder(*root, query) : nullptr;
        if (h)
            for (const viewkit::Node* p : h->host().presentations())
                if (!n) n = nodeUnder(*p, query);
        return n;
    }
    QWidget* widget(const viewkit::Query& query) {
        settle(1);
        const viewkit::Node* n = node(query);
        return n ? mainHost()->widgetFor(n->id) : nullptr;
    }
    // The line a text field of the main window is typed into (the field's widget or inside it).
    QLineEdit* lineEdit(const viewkit::Query& field) {
        QWidget* w = widget(field);
        if (!w) return nullptr;
        auto* edit = qobject_cast<QLineEdit*>(w);
        return edit ? edit : w->findChild<QLineEdit*>();
    }
    // The same in another of the app's windows (the desk, System Settings).
    QWidget* widgetIn(ShellWindow* window, const viewkit::Query& query) {
        settle(1);
        auto* h = window ? dynamic_cast<viewkitqt::QtHost*>(&window->presenter()) : nullptr;
        if (!h) return nullptr;
        h->settle();
        const viewkit::Node* n = h->host().root() ? nodeUnder(*h->host().root(), query) : nullptr;
        return n ? h->widgetFor(n->id) : nullptr;
    }
    // A click at the middle of the widget, scrolled into view first as a person would.
    static void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target);
        QApplication::processEvents();
        QWidget* top = target->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
        QApplication::processEvents();
    }
    static QMessageBox* shownAlert() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    static void clickAlertButton(QMessageBox* box, const QString& title) {
        ASSERT_NE(box, nullptr);
        QPushButton* found = nullptr;
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text() == title) found = b;
        ASSERT_NE(found, nullptr) << title.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Opens the menu with a click and clicks its item.
    void choose(QWidget* menuButton, const QString& item) {
        click(menuButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "the menu opens";
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == item) found = a;
        ASSERT_NE(found, nullptr) << item.toStdString();
        ASSERT_TRUE(found->isEnabled()) << item.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(found).center());
        settle();
    }
    void render(const std::string& name) {
        const char* folder = std::getenv("QUENDAL_PAGE_SNAPSHOTS");
        if (!folder || !*folder) return;
        settle();
        std::string error;
        EXPECT_TRUE(Shared::window()->renderToPNG((fs::path(folder) / (name + ".png")).string(), &error)) << error;
    }
};

inline std::optional<quendalkit::Recipe> storedRecipe(const fs::path& dir, const std::string& name) {
    for (const auto& r : quendalkit::RecipeFileStore(dir / "recipes.json").load().file.recipes)
        if (r.name == name) return r;
    return std::nullopt;
}

} // namespace pagecontrolstest
