// The app on an X server where no window manager runs, as the README's own way to run it gives
// it (without a display the app starts Xvfb, and nothing manages the windows there): the main
// window, the desk, the drawer, the test patterns, the clipboard picker and an effect's editor
// open apart and within the screen, the tray item's stand-in stays above them all, and each
// closes by a click inside it, or by Escape unless a person works in it. Each case runs on an X
// server of its own in a fresh copy of this test program (a death test in its threadsafe style),
// since the other cases here draw offscreen; what it finds wrong it tells on the copy's error
// output.
#include "QtPagesFixture.h"

#include <gtest/gtest-spi.h>

#include <QAbstractButton>
#include <QCursor>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "InputCore/KeyLabel.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/PermissionAssistantCard.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/XvfbServer.h"
#include "ViewKitQt/StatusItem.h"
#include "ViewKitQt/WindowManagerStandIn.h"

namespace {

using namespace pagecontrolstest;

constexpr const char* kOwnDisplay = "QUENDAL_TEST_OWN_X_DISPLAY";

// An X server of the case's own, one screen of the size given, no window manager. Made in this
// program it starts Xvfb and points DISPLAY and Qt's platform at it for the copy that runs the
// case; in that copy, which inherits both, it does nothing.
class OwnXServer {
  public:
    OwnXServer(int width, int height) {
        if (const char* own = std::getenv(kOwnDisplay); own && *own) {
            ready_ = true;
            return;
        }
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        saved_ = {get("DISPLAY"), get("QT_QPA_PLATFORM")};
        if (!server_.start(&error_, width, height)) return;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv(kOwnDisplay, server_.display().c_str(), 1);
        ready_ = true;
    }
    ~OwnXServer() {
        if (!server_.running()) return;
        server_.stop();
        restore("DISPLAY", saved_[0]);
        restore("QT_QPA_PLATFORM", saved_[1]);
        unsetenv(kOwnDisplay);
    }
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

  private:
    static std::optional<std::string> get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    }
    shell::XvfbServer server_;
    std::vector<std::optional<std::string>> saved_;
    std::string error_;
    bool ready_ = false;
};

// The case in the copy, which ends with what it found: each failure told on the error output
// that the death test reads (the copy forwards no test events of its own).
template <typename Case> [[noreturn]] void runInCopy(Case&& run) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        run();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::fprintf(stderr, "%s\n", failed ? "the windows were not right" : "every window apart and closed");
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

xcb_connection_t* xConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
xcb_window_t xRoot() { return xcb_setup_roots_iterator(xcb_get_setup(xConnection())).data->root; }

// The windows on the X server's screen, bottom first, with where each stands.
struct XWindow {
    xcb_window_t id;
    QRect frame;
};
std::vector<XWindow> shownOnTheServer() {
    xcb_connection_t* c = xConnection();
    std::vector<XWindow> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xRoot()), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(a);
        if (!shown) continue;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (g) out.push_back({children[i], QRect(g->x, g->y, g->width, g->height)});
        std::free(g);
    }
    std::free(tree);
    return out;
}

std::string describe(const QRect& r) {
    std::ostringstream s;
    s << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
    return s.str();
}

// Announces a window manager as one does (a check window naming itself), or withdraws it.
class AnnouncedWindowManager {
  public:
    AnnouncedWindowManager() {
        xcb_connection_t* c = xConnection();
        check_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, check_, xRoot(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        static const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        atom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        for (xcb_window_t w : {check_, xRoot()})
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom_, XCB_ATOM_WINDOW, 32, 1, &check_);
        xcb_flush(c);
    }
    ~AnnouncedWindowManager() {
        xcb_connection_t* c = xConnection();
        xcb_delete_property(c, xRoot(), atom_);
        xcb_destroy_window(c, check_);
        xcb_flush(c);
    }

  private:
    xcb_window_t check_ = 0;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// The window of the app that has the X server's keyboard focus, none when it is no window of the
// app.
QWidget* xFocusWindow() {
    xcb_connection_t* c = xConnection();
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t id = focus ? focus->focus : xcb_window_t(XCB_NONE);
    std::free(focus);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->internalWinId() == id) return w;
    return nullptr;
}

struct WithoutWindowManager : QtPages {
    std::unique_ptr<viewkitqt::StatusItem> item;

    // The app as it runs on the desk: its tray item (a stand-in window here, with no tray),
    // keys and mouse, windows, the clipboard and the audio on, their grants given.
    bool startTheApp() {
        item = std::make_unique<viewkitqt::StatusItem>(seams::AppInfo::name);
        if (item->usesTray()) {
            ADD_FAILURE() << "a tray on the test's X server";
            return false;
        }
        windows.setStatusItem(item.get());
        start();
        shell::setUpTrayItem(*shell::Run::current(), *item);
        using platform::permissions::Grant;
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::pasteboard, Grant::systemAudioRecording})
            Shared::demoMac().permissions->set(g, platform::permissions::GrantState::granted);
        for (auto f : {quendalkit::Feature::remap, quendalkit::Feature::windows, quendalkit::Feature::clipboard,
                       quendalkit::Feature::audio})
            Shared::features().setEnabled(f, true);
        item->show();
        rt.advance(runtime::seconds(3));
        settle();
        return true;
    }
    QWidget* trayWindow() {
        const auto kept = viewkitqt::shownKeptAbove();
        return kept.empty() ? nullptr : kept.front();
    }
    static QWidget* topOf(ShellWindow* w) {
        auto* host = w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr;
        return host && host->container() ? host->container()->window() : nullptr;
    }
    static std::vector<QWidget*> shownTitled(const QString& prefix) {
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().startsWith(prefix)) out.push_back(w);
        return out;
    }
    // On the X server: no two of the app's windows overlap (`over`, a drawer hanging where it
    // opens, may stand over others), each is within the screen, and the tray item's stand-in
    // is the top-most of them.
    void expectApart(const std::string& when, QWidget* over = nullptr) {
        settle();
        const auto shown = shownOnTheServer();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ASSERT_FALSE(shown.empty()) << when;
        const WId overID = over ? over->winId() : 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(screen.contains(shown[i].frame))
                << when << ": " << describe(shown[i].frame) << " is not within the screen";
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_TRUE(shown[i].id == overID || shown[j].id == overID ||
                            !shown[i].frame.intersects(shown[j].frame))
                    << when << ": " << describe(shown[i].frame) << " and " << describe(shown[j].frame) << " overlap";
        }
        ASSERT_NE(trayWindow(), nullptr);
        EXPECT_EQ(shown.back().id, trayWindow()->winId()) << when << ": the tray item is not on top";
    }
    static bool mapped(WId id) {
        for (const auto& x : shownOnTheServer())
            if (x.id == id) return true;
        return false;
    }
    static bool mapped(QWidget* w) { return w && mapped(w->winId()); }
    // Gone from the screen (a window that goes with its closing included).
    void expectClosed(QWidget* window, const std::function<void()>& close, const std::string& how) {
        ASSERT_NE(window, nullptr) << how;
        const QPointer<QWidget> kept(window);
        const WId id = window->winId();
        close();
        settle();
        EXPECT_FALSE(kept && kept->isVisible()) << "still open after " << how;
        EXPECT_FALSE(mapped(id)) << "still on the screen after " << how;
    }
    // A click inside the window, on its own close control.
    void closeByItsControl(QWidget* window, const std::string& what) {
        ASSERT_NE(window, nullptr) << what;
        auto* control = window->findChild<QAbstractButton*>("windowCloseControl");
        ASSERT_NE(control, nullptr) << what << " has no close control";
        expectClosed(
            window, [control] { click(control); }, "a click on the close control of " + what);
    }
    void closeByEscape(QWidget* window, const std::string& what) {
        expectClosed(
            window, [window] { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }, "Escape in " + what);
    }
    // A window the person works in: Escape in it leaves it open, where it was.
    void expectOpenAfterEscape(QWidget* window, const std::string& what) {
        ASSERT_NE(window, nullptr) << what;
        const QRect frame = window->frameGeometry();
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(window->isVisible() && mapped(window)) << "Escape closed " << what;
        EXPECT_EQ(window->frameGeometry(), frame) << what;
    }
    // The permission assistant once it is shown (none: it never showed).
    ShellWindow* shownAssistant() {
        settle();
        ShellWindow* guide = nullptr;
        until([&] {
            for (ShellWindow* w : windows.windowsTitled(onboarding::GrantGuide::title))
                if (w != Shared::window() && w != Shared::drawer() && w->isVisible()) guide = w;
            return guide != nullptr;
        });
        return guide;
    }
    // A window dragged `by` with the mouse on its title strip.
    void dragByItsStrip(QWidget* window, QPoint by) {
        const QPoint grip(60, 10);
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(window->windowHandle(), grip + by);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, grip);
        settle();
    }
    // A click on the tray item's stand-in with `button`.
    void clickTheTrayItem(Qt::MouseButton button) {
        QTest::mouseClick(trayWindow()->windowHandle(), button, {}, trayWindow()->rect().center());
        settle();
    }
    // An item of the tray item's menu, chosen by clicks.
    void chooseInTheTrayMenu(const QString& title) {
        clickTheTrayItem(Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "the tray item's menu opens";
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == title) found = a;
        ASSERT_NE(found, nullptr) << title.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(found).center());
        settle();
    }
    // The drawer hangs under the tray item.
    void expectUnderTheTrayItem(QWidget* drawer) {
        ASSERT_NE(drawer, nullptr);
        const QRect item = trayWindow()->frameGeometry(), d = drawer->frameGeometry();
        EXPECT_GE(d.top(), item.bottom()) << describe(d) << " under " << describe(item);
        EXPECT_LE(d.top() - item.bottom(), 12) << describe(d) << " right under " << describe(item);
        EXPECT_TRUE(d.left() <= item.center().x() && item.center().x() <= d.right())
            << describe(d) << " under " << describe(item);
    }
    // A click on a key of the desk's keyboard, and the second the desk takes to show it.
    void deskKey(std::uint16_t code) {
        click(widgetIn(Shared::desk(), q::label(inputcore::KeyLabel::name(code))));
        rt.advance(runtime::seconds(1));
        settle();
    }
    void openThePicker() {
        for (std::uint16_t code : {std::uint16_t(59), std::uint16_t(55), std::uint16_t(9)}) deskKey(code); // ⌃⌘V
        // The modifiers go up again, as a person lets go of them.
        for (std::uint16_t code : {std::uint16_t(55), std::uint16_t(59)}) deskKey(code);
        until([] { return !shownTitled("Clipboard").empty(); }, 3);
    }
    // The real pointer put over `w`, as a person's hand moves it there before clicking.
    void pointInto(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QCursor::setPos(w->mapToGlobal(w->rect().center()));
        for (int i = 0; i < 3; ++i) settle();
    }
    // With the main window and an effect's editor open, the desk from the tray item's menu: all
    // three apart (the others making room, not covered), the desk wide enough for its rows; the
    // picker opened from the desk's keyboard, the pointer in the desk, leaves the desk where it
    // stands and takes what is typed with the desk in front.
    void deskBesideAnEditor() {
        if (!startTheApp()) return;
        show(AppPage::display());
        openAnEffectsEditor();
        const auto editor = shownTitled("Gain");
        ASSERT_EQ(editor.size(), 1u) << "the effect's editor opens";
        expectApart("the main window and the effect's editor");
        chooseInTheTrayMenu("Simulated Desk…");
        ASSERT_TRUE(Shared::desk() && Shared::desk()->isVisible()) << "the menu opens the desk";
        QWidget* desk = topOf(Shared::desk());
        expectApart("the desk beside the effect's editor");
        EXPECT_GE(desk->width(), int(desk::DeskView::narrowestWhole))
            << "the desk " << describe(desk->geometry()) << " is narrower than its rows";

        pointInto(desk);
        const QRect before = desk->frameGeometry();
        openThePicker();
        const auto picker = shownTitled("Clipboard");
        ASSERT_EQ(picker.size(), 1u) << "⌃⌘V on the desk's keyboard opens the picker";
        EXPECT_EQ(desk->frameGeometry(), before)
            << "the desk moved under the pointer to " << describe(desk->frameGeometry());
        // No room is left for it beside the desk's neighbours there: it covers part of them, never
        // the desk, whose keys the person is using.
        EXPECT_FALSE(picker.front()->geometry().intersects(desk->geometry()))
            << "the picker " << describe(picker.front()->geometry()) << " covers the desk "
            << describe(desk->geometry());
        // Typed on the keyboard with the desk in front: into the picker's search.
        for (char c : std::string("ab")) QTest::keyClick(desk->windowHandle(), c);
        settle();
        auto* search = picker.front()->findChild<QLineEdit*>();
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->text().toStdString(), "ab") << "the picker takes what is typed";
        deskKey(53); // Escape on the desk's keyboard
        EXPECT_TRUE(shownTitled("Clipboard").empty());
        EXPECT_EQ(desk->frameGeometry(), before) << "the desk stays when the picker goes";
    }
    // A key typed as a person types it: into the window the X server gives the keyboard to.
    void typeKey(Qt::Key key) {
        settle();
        QWidget* to = xFocusWindow();
        ASSERT_NE(to, nullptr) << "no window of the app has the keyboard";
        QTest::keyClick(to->windowHandle(), key);
        settle();
    }
    void typeText(const std::string& text) {
        for (char ch : text) {
            QWidget* to = xFocusWindow();
            ASSERT_NE(to, nullptr) << "no window of the app has the keyboard";
            QTest::keyClick(to->windowHandle(), ch);
        }
        settle();
    }
    static std::string titleOf(QWidget* w) { return w ? w->windowTitle().toStdString() : "no window of the app"; }
    void openAnEffectsEditor() {
        // The output's processing on, where effects go.
        auto sound = Shared::audio().settings();
        sound.eq.enabled = true;
        Shared::audio().setSettings(sound);
        rt.advance(runtime::seconds(1));
        show(AppPage::audio());
        click(widget(q::button("Add plugin")));
        settle();
        click(widget(q::label("Add Gain by Tallow Audio")));
        QWidget* open = nullptr;
        until([&] { return (open = widget(q::label("Open Gain"))) && open->isEnabled(); }, 5);
        click(open);
        settle();
    }
};

} // namespace

// At 1600 x 1000: the main window and the desk beside it; then, one at a time over them, the
// drawer hanging under the tray item, the two test patterns from the Match tab, the picker from
// the desk's keyboard, an effect's editor and the permission assistant beside System Settings,
// each apart from the others (the drawer may stand over them) and under the tray item, each
// closed by a click on its own control, the windows that made room getting it back and what the
// assistant hid coming back; the desk opened from the tray item's menu over the drawer is never
// too short and gets its size once the drawer goes. Once a window manager announces itself, a
// new window is left to it: no strip of its own, and where the app asked.
TEST_F(WithoutWindowManager, WindowsOpenApartUnderTheTrayItemAndCloseByAClickInside) {
    OwnXServer x(1600, 1000);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    environment.displayTab = "Match";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    ASSERT_FALSE(viewkitqt::windowManagerRuns()) << "a window manager runs on the test's own X server";
                    if (!startTheApp()) return;
                    show(AppPage::display());
                    Shared::showDesk();
                    expectApart("the main window and the desk");
                    const QRect mainFrame = topOf(Shared::window())->geometry(),
                                deskFrame = topOf(Shared::desk())->geometry();
                    EXPECT_LT(mainFrame.right(), deskFrame.left()) << "the desk stands beside the main window";
                    // Each window that made room for another gets it back when that one closes.
                    auto expectRoomBack = [&](const std::string& after) {
                        EXPECT_EQ(topOf(Shared::window())->geometry(), mainFrame) << "the main window, after " << after;
                        EXPECT_EQ(topOf(Shared::desk())->geometry(), deskFrame) << "the desk, after " << after;
                    };

                    clickTheTrayItem(Qt::LeftButton);
                    ASSERT_TRUE(Shared::drawer() && Shared::drawer()->isVisible())
                        << "a click on the tray item opens the drawer";
                    expectUnderTheTrayItem(topOf(Shared::drawer()));
                    expectApart("with the drawer", topOf(Shared::drawer()));
                    closeByItsControl(topOf(Shared::drawer()), "the drawer");
                    expectRoomBack("the drawer");

                    QWidget* patternButton = nullptr;
                    until([&] {
                        return (patternButton = widget(q::button("Open test pattern on both displays"))) &&
                               patternButton->isEnabled();
                    });
                    click(patternButton);
                    settle();
                    const auto patterns = shownTitled("Test pattern — ");
                    ASSERT_EQ(patterns.size(), 2u);
                    expectApart("with the test patterns");
                    QWidget* closePatterns = widget(q::button("Close patterns"));
                    ASSERT_NE(closePatterns, nullptr);
                    const QRect closeAt(closePatterns->mapToGlobal(QPoint(0, 0)), closePatterns->size());
                    for (QWidget* p : patterns)
                        EXPECT_FALSE(p->geometry().intersects(closeAt)) << "a pattern covers \"Close patterns\"";
                    for (QWidget* p : patterns) closeByItsControl(p, p->windowTitle().toStdString());

                    openThePicker();
                    const auto picker = shownTitled("Clipboard");
                    ASSERT_EQ(picker.size(), 1u) << "⌃⌘V on the desk's keyboard opens the picker";
                    expectApart("with the picker");
                    closeByItsControl(picker.front(), "the picker");
                    expectRoomBack("the picker");

                    openAnEffectsEditor();
                    const auto editor = shownTitled("Gain");
                    ASSERT_EQ(editor.size(), 1u) << "the effect's editor opens";
                    expectApart("with the effect's editor");
                    closeByItsControl(editor.front(), "the effect's editor");
                    expectRoomBack("the effect's editor");

                    // The permission assistant from the Permissions page, moved beside System
                    // Settings when its link opens that: kept apart from the desk there too.
                    show(AppPage::permissions());
                    click(widget(q::button("Repair…")));
                    ShellWindow* guide = shownAssistant();
                    ASSERT_NE(guide, nullptr) << "the assistant opens";
                    if (QWidget* next = widgetIn(guide, q::button("Continue"))) click(next);
                    rt.advance(runtime::seconds(1));
                    settle();
                    QWidget* link = nullptr;
                    until([&] { return (link = widgetIn(guide, q::containing("in System Settings"))) != nullptr; });
                    click(link);
                    until([] { return Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible(); });
                    rt.advance(runtime::seconds(2)); // the assistant goes beside System Settings
                    settle();
                    expectApart("with the permission assistant beside System Settings");
                    closeByItsControl(topOf(Shared::systemSettingsWindow()), "System Settings");
                    EXPECT_FALSE(Shared::window()->isVisible()) << "the assistant stands in for the main window";
                    closeByEscape(topOf(guide), "the permission assistant");
                    EXPECT_TRUE(Shared::window()->isVisible() && mapped(topOf(Shared::window())))
                        << "the main window the assistant hid comes back when it closes";
                    EXPECT_EQ(topOf(Shared::window())->width(), mainFrame.width())
                        << "and at its width: " << describe(topOf(Shared::window())->geometry());
                    expectApart("after the permission assistant");

                    // The desk opened from the tray item's menu while the drawer is open (the
                    // drawer stays, the desk standing outside the app): never too short for its
                    // cards, and at its size again once the drawer has gone.
                    closeByItsControl(topOf(Shared::desk()), "the desk");
                    clickTheTrayItem(Qt::LeftButton);
                    ASSERT_TRUE(Shared::drawer() && Shared::drawer()->isVisible());
                    chooseInTheTrayMenu("Simulated Desk…");
                    ASSERT_TRUE(Shared::desk()->isVisible()) << "the menu opens the desk";
                    expectApart("the desk from the tray item's menu", topOf(Shared::drawer()));
                    EXPECT_GE(topOf(Shared::desk())->height(), 560) << describe(topOf(Shared::desk())->geometry());
                    EXPECT_GE(topOf(Shared::desk())->width(), 360) << describe(topOf(Shared::desk())->geometry());
                    if (Shared::drawer()->isVisible()) closeByItsControl(topOf(Shared::drawer()), "the drawer");
                    EXPECT_EQ(topOf(Shared::desk())->height(), deskFrame.height())
                        << "its height back once the drawer went: " << describe(topOf(Shared::desk())->geometry());
                    EXPECT_GE(topOf(Shared::desk())->width(), deskFrame.width())
                        << "and its width: " << describe(topOf(Shared::desk())->geometry());
                    expectApart("the desk after the drawer");

                    closeByItsControl(topOf(Shared::desk()), "the desk");
                    show(AppPage::display());
                    closeByItsControl(topOf(Shared::window()), "the main window");

                    // A window manager now runs: windows made from now on are its to place and frame.
                    AnnouncedWindowManager manager;
                    ASSERT_TRUE(viewkitqt::windowManagerRuns());
                    show(AppPage::display());
                    until([&] {
                        return (patternButton = widget(q::button("Open test pattern on both displays"))) &&
                               patternButton->isEnabled();
                    });
                    click(patternButton);
                    settle();
                    const auto managed = shownTitled("Test pattern — ");
                    ASSERT_EQ(managed.size(), 2u);
                    for (QWidget* p : managed) {
                        EXPECT_EQ(p->findChild<QAbstractButton*>("windowCloseControl"), nullptr)
                            << "no strip of its own";
                        EXPECT_EQ(p->size(), QSize(480, 560)) << "at the size its screen gives it";
                    }
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1024 x 768, where two large windows do not fit side by side at their sizes: the main window
// makes room for the desk beside it, whose far keys are reached by scrolling it sideways; the
// picker opened from the desk's keyboard keeps clear of the desk, whose keys stay in view and
// usable; Escape closes the picker and leaves the desk and the main window open.
TEST_F(WithoutWindowManager, OnASmallScreenTheDeskStaysInViewAndEscapeClosesThePickerOnly) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    show(AppPage::display());
                    Shared::showDesk();
                    expectApart("the main window and the desk");
                    QWidget* desk = topOf(Shared::desk());
                    QWidget* main = topOf(Shared::window());
                    EXPECT_LT(main->geometry().right(), desk->geometry().left())
                        << "the desk stands beside the main window";
                    // Narrower than its content there, the desk scrolls sideways to its far keys.
                    EXPECT_LT(desk->width(), 700);
                    bool sideways = false;
                    for (auto* area : desk->findChildren<QScrollArea*>())
                        sideways = sideways || (area->horizontalScrollBar()->isVisible() &&
                                                area->horizontalScrollBar()->maximum() > 0);
                    EXPECT_TRUE(sideways) << "the narrow desk shows a bar to scroll it sideways";
                    deskKey(61); // scrolled into view first, as a person would
                    EXPECT_TRUE(Shared::deskModel()->state().heldKeys.contains(61))
                        << "the desk's right Option key takes a click";
                    deskKey(61);

                    openThePicker();
                    const auto picker = shownTitled("Clipboard");
                    ASSERT_EQ(picker.size(), 1u) << "⌃⌘V on the desk's keyboard opens the picker";
                    settle();
                    EXPECT_FALSE(picker.front()->geometry().intersects(desk->geometry()))
                        << "the picker " << describe(picker.front()->geometry()) << " covers the desk "
                        << describe(desk->geometry());
                    EXPECT_EQ(shownOnTheServer().back().id, trayWindow()->winId()) << "the tray item stays on top";
                    // The desk's keys still type into the picker: Escape on the desk's keyboard closes it.
                    deskKey(53);
                    EXPECT_TRUE(shownTitled("Clipboard").empty()) << "Escape clicked on the desk closes the picker";

                    openThePicker();
                    ASSERT_EQ(shownTitled("Clipboard").size(), 1u);
                    closeByEscape(shownTitled("Clipboard").front(), "the picker");
                    // The windows worked in stay on Escape; their own control closes them.
                    expectOpenAfterEscape(desk, "the desk");
                    expectOpenAfterEscape(main, "the main window");
                    closeByItsControl(desk, "the desk");
                    closeByItsControl(main, "the main window");
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// The desk opened beside the main window and an effect's editor, at 1600 x 1000 and at
// 1280 x 800 (see deskBesideAnEditor).
TEST_F(WithoutWindowManager, TheDeskOpensBesideAnEditorWithoutCoveringItAt1600By1000) {
    OwnXServer x(1600, 1000);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] { deskBesideAnEditor(); }), ::testing::ExitedWithCode(0),
                "every window apart and closed");
}

TEST_F(WithoutWindowManager, TheDeskOpensBesideAnEditorWithoutCoveringItAt1280By800) {
    OwnXServer x(1280, 800);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] { deskBesideAnEditor(); }), ::testing::ExitedWithCode(0),
                "every window apart and closed");
}

// At 1024 x 768, by keys alone: the export review's Save opens the save panel, which has the
// keyboard (Escape typed there closes it, the review staying with the keys), and keeps it when
// its window comes forward again; "New recipe" half typed stays when the drawer's "Save this
// setup as a recipe" asks for another, brought forward with what was typed and the keys; the
// desk closed while it has the keys leaves them with the main window.
TEST_F(WithoutWindowManager, EveryPanelAndSheetTakesTheKeysAsItOpensAndNoSheetIsReplaced) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        runInCopy([this] {
            if (!startTheApp()) return;
            ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"audio"}).has_value());
            show(AppPage::backups());
            click(widget(q::button("Export a backup file")));
            settle();
            QWidget* review = mainHost()->shownSheet();
            ASSERT_NE(review, nullptr) << "the export review";
            EXPECT_EQ(xFocusWindow(), review) << "the keyboard is on " << titleOf(xFocusWindow());
            typeKey(Qt::Key_Return); // its Save
            QFileDialog* panel = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
            ASSERT_NE(panel, nullptr) << "Return in the review opens the save panel";
            EXPECT_EQ(xFocusWindow(), panel) << "the keyboard is on " << titleOf(xFocusWindow());
            // Its window brought forward (by the tray item, say): the panel keeps the keys.
            Shared::showWindow();
            settle();
            EXPECT_EQ(xFocusWindow(), panel) << "the keyboard is on " << titleOf(xFocusWindow());
            const QPointer<QFileDialog> kept(panel);
            typeKey(Qt::Key_Escape);
            EXPECT_FALSE(kept && kept->isVisible()) << "Escape typed on the keyboard closes the panel";
            EXPECT_TRUE(Shared::backups().review.get().has_value()) << "the export review stays";
            EXPECT_EQ(xFocusWindow(), mainHost()->shownSheet()) << "the keyboard is on " << titleOf(xFocusWindow());
            typeKey(Qt::Key_Escape); // the review's Cancel
            EXPECT_FALSE(Shared::backups().review.get().has_value());
            // Saved by Return in the panel, the review going with it: the keys go back to the
            // main window, not to no window at all.
            click(widget(q::button("Export a backup file")));
            settle();
            typeKey(Qt::Key_Return); // the review's Save
            settle();
            typeKey(Qt::Key_Return); // the panel's Save
            settle();
            EXPECT_EQ(mainHost()->shownSheet(), nullptr) << "the export is written and its review gone";
            EXPECT_EQ(xFocusWindow(), topOf(Shared::window())) << "the keyboard is on " << titleOf(xFocusWindow());
            // The review going while the server gives it the keys but the app has not heard so yet
            // (as when a panel's answer hands them back and the review goes in the same turn):
            // they go back to the main window all the same.
            click(widget(q::button("Export a backup file")));
            settle();
            ASSERT_NE(mainHost()->shownSheet(), nullptr) << "the export review";
            EXPECT_EQ(xFocusWindow(), mainHost()->shownSheet()) << "the keyboard is on " << titleOf(xFocusWindow());
            QApplication::setActiveWindow(nullptr); // what the app knows lags behind the server
            click(widget(q::button("Cancel")));
            settle();
            EXPECT_EQ(mainHost()->shownSheet(), nullptr) << "the review gone";
            EXPECT_EQ(xFocusWindow(), topOf(Shared::window())) << "the keyboard is on " << titleOf(xFocusWindow());

            show(AppPage::recipes());
            choose(widget(q::menu("New recipe")), "Save this setup as a recipe");
            QWidget* sheet = mainHost()->shownSheet();
            ASSERT_NE(sheet, nullptr) << "the New recipe sheet";
            typeText("Half typed");
            QLineEdit* name = lineEdit(q::textField("Name, e.g. Home desk or On the road"));
            ASSERT_NE(name, nullptr);
            ASSERT_EQ(name->text().toStdString(), "Half typed") << "typed into the sheet";
            Shared::nav().openDrawerSection(AppPage::recipes());
            clickTheTrayItem(Qt::LeftButton);
            ASSERT_TRUE(Shared::drawer() && Shared::drawer()->isVisible());
            QWidget* drawerMenu = widgetIn(Shared::drawer(), q::menu("New recipe"));
            ASSERT_NE(drawerMenu, nullptr) << "the drawer's Recipes offers New recipe";
            choose(drawerMenu, "Save this setup as a recipe");
            settle();
            EXPECT_EQ(mainHost()->shownSheet(), sheet) << "the sheet up is kept, not replaced";
            QLineEdit* after = lineEdit(q::textField("Name, e.g. Home desk or On the road"));
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->text().toStdString(), "Half typed") << "what was typed stays";
            EXPECT_EQ(xFocusWindow(), mainHost()->shownSheet()) << "the keyboard is on " << titleOf(xFocusWindow());
            typeText(" desk");
            EXPECT_EQ(after->text().toStdString(), "Half typed desk") << "and it takes the keys";
            typeKey(Qt::Key_Escape); // the sheet's Cancel
            EXPECT_EQ(mainHost()->shownSheet(), nullptr);

            // A window that goes while it has the keys hands them to the one that had them
            // before: the desk opened from the tray item and closed by Escape on its picker,
            // then by its own control.
            chooseInTheTrayMenu("Simulated Desk…");
            QWidget* desk = topOf(Shared::desk());
            ASSERT_TRUE(desk && desk->isVisible());
            EXPECT_EQ(xFocusWindow(), desk) << "the keyboard is on " << titleOf(xFocusWindow());
            closeByItsControl(desk, "the desk");
            EXPECT_EQ(xFocusWindow(), topOf(Shared::window())) << "the keyboard is on " << titleOf(xFocusWindow());
        }),
        ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1600 x 1000, by keys alone: the export review, given the keys back by its answered save panel
// and gone in that same turn, before Qt reads the X server's answers (as after Return in the panel,
// which writes the file and ends the review), leaves the keyboard on the main window, never on no
// window at all.
TEST_F(WithoutWindowManager, AReviewThatGoesAsItsPanelHandsItTheKeysLeavesThemWithTheMainWindow) {
    OwnXServer x(1600, 1000);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    ASSERT_TRUE(Shared::recipes().create("Desk", "desktopcomputer", {"audio"}).has_value());
                    show(AppPage::backups());
                    click(widget(q::button("Export a backup file")));
                    settle();
                    typeKey(Qt::Key_Return); // the review's Save
                    QWidget* panel = xFocusWindow();
                    ASSERT_NE(qobject_cast<QFileDialog*>(panel), nullptr) << "the keyboard is on " << titleOf(panel);
                    QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Escape);
                    QCoreApplication::sendPostedEvents(); // the keys handed back to the review
                    Shared::backups().review.set(std::nullopt);
                    rt.runUntilIdle();
                    mainHost()->settle();
                    settle();
                    EXPECT_EQ(mainHost()->shownSheet(), nullptr) << "the review gone";
                    EXPECT_EQ(xFocusWindow(), topOf(Shared::window()))
                        << "the keyboard is on " << titleOf(xFocusWindow());
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1024 x 768: the desk from the tray item's menu while the drawer is open stands apart from
// the main window, and stays apart once the drawer goes; the main window, closed while the desk
// takes most of the screen and opened again once the desk went, comes back at the size it was
// made for.
TEST_F(WithoutWindowManager, WindowsArePlacedForTheScreenTheyMeetEachTimeTheyOpen) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    show(AppPage::display());
                    QWidget* main = topOf(Shared::window());
                    const QSize alone = main->size();
                    clickTheTrayItem(Qt::LeftButton);
                    ASSERT_TRUE(Shared::drawer() && Shared::drawer()->isVisible());
                    chooseInTheTrayMenu("Simulated Desk…");
                    ASSERT_TRUE(Shared::desk() && Shared::desk()->isVisible()) << "the menu opens the desk";
                    QWidget* desk = topOf(Shared::desk());
                    expectApart("the desk opened with the drawer open", topOf(Shared::drawer()));
                    if (Shared::drawer()->isVisible()) closeByItsControl(topOf(Shared::drawer()), "the drawer");
                    expectApart("the desk after the drawer");

                    // The main window opened beside the desk, placed small, closed and opened again
                    // once the desk went.
                    closeByItsControl(main, "the main window");
                    show(AppPage::display());
                    ASSERT_LT(topOf(Shared::window())->width(), alone.width())
                        << "placed small beside the desk: " << describe(topOf(Shared::window())->geometry());
                    closeByItsControl(topOf(Shared::window()), "the main window");
                    closeByItsControl(desk, "the desk");
                    show(AppPage::display());
                    EXPECT_EQ(topOf(Shared::window())->size(), alone)
                        << "opened alone, at " << describe(topOf(Shared::window())->geometry());
                    expectApart("the main window alone again");
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1024 x 768, by keys alone: the permission assistant opened by "Repair…" has the keyboard,
// and Return goes on from its first step, which opens System Settings. Placed beside System
// Settings there it keeps the width it was made for, its content laid out whole, apart from
// System Settings.
TEST_F(WithoutWindowManager, ReturnGoesOnInTheAssistantWhichKeepsItsWidthBesideSystemSettings) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    show(AppPage::permissions());
                    click(widget(q::button("Repair…")));
                    ShellWindow* guide = shownAssistant();
                    ASSERT_NE(guide, nullptr) << "the assistant opens";
                    QWidget* assistant = topOf(guide);
                    const int madeWidth = assistant->width();
                    EXPECT_GE(madeWidth, int(onboarding::PermissionAssistantCard::width));
                    EXPECT_EQ(xFocusWindow(), assistant) << "the keyboard is on " << titleOf(xFocusWindow());
                    typeKey(Qt::Key_Return);
                    rt.advance(runtime::seconds(1));
                    settle();
                    until([&] { return widgetIn(guide, q::containing("in System Settings")) != nullptr; });
                    ASSERT_NE(widgetIn(guide, q::containing("in System Settings")), nullptr)
                        << "Return goes on from the first step";
                    until([] { return Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible(); });
                    ASSERT_TRUE(Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible())
                        << "the step it goes on to opens System Settings";
                    rt.advance(runtime::seconds(2)); // the assistant goes beside System Settings
                    settle();
                    expectApart("the permission assistant beside System Settings");
                    EXPECT_EQ(assistant->width(), madeWidth)
                        << "beside System Settings at " << describe(assistant->geometry());
                    auto* host = dynamic_cast<viewkitqt::QtHost*>(&guide->presenter());
                    ASSERT_NE(host, nullptr);
                    EXPECT_LE(host->idealSize(1.0).width, double(host->container()->width()))
                        << "its content clipped at " << describe(assistant->geometry());
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1024 x 768: the permission assistant, dragged by its title strip to the middle of the
// screen, follows its link to System Settings, which finds no room beside it. The assistant keeps
// the size it was made for, its content laid out whole and never cut short, apart from System
// Settings.
TEST_F(WithoutWindowManager, TheAssistantKeepsItsSizeWhereSystemSettingsFindsNoRoomBesideIt) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    show(AppPage::permissions());
                    click(widget(q::button("Repair…")));
                    ShellWindow* guide = shownAssistant();
                    ASSERT_NE(guide, nullptr) << "the assistant opens";
                    QWidget* assistant = topOf(guide);
                    const int madeWidth = assistant->width();
                    typeKey(Qt::Key_Return);
                    rt.advance(runtime::seconds(2));
                    settle();
                    auto isOpen = [] {
                        return Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible();
                    };
                    ASSERT_TRUE(until(isOpen)) << "the assistant's first step opens System Settings";
                    closeByEscape(topOf(Shared::systemSettingsWindow()), "System Settings");
                    ASSERT_EQ(xFocusWindow(), assistant) << "the keyboard is on " << titleOf(xFocusWindow());

                    // Dragged by its strip to the middle of the screen, too little room either side.
                    const QRect screen = QGuiApplication::primaryScreen()->geometry();
                    dragByItsStrip(assistant, screen.center() - assistant->frameGeometry().center());
                    ASSERT_LT(std::abs(assistant->frameGeometry().center().x() - screen.center().x()), 4)
                        << "dragged to " << describe(assistant->frameGeometry());

                    typeKey(Qt::Key_Return); // its link to System Settings
                    ASSERT_TRUE(until(isOpen)) << "Return follows the link to System Settings";
                    rt.advance(runtime::seconds(2)); // the assistant goes beside System Settings
                    settle();
                    expectApart("the assistant and System Settings");
                    auto* host = dynamic_cast<viewkitqt::QtHost*>(&guide->presenter());
                    ASSERT_NE(host, nullptr);
                    EXPECT_EQ(assistant->width(), madeWidth) << "at " << describe(assistant->geometry());
                    EXPECT_GE(double(host->container()->height()), host->idealSize(double(madeWidth)).height)
                        << "its content cut short at " << describe(assistant->geometry())
                        << " beside System Settings at " << describe(topOf(Shared::systemSettingsWindow())->geometry());
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}

// At 1024 x 768, by keys alone: System Settings, opened a second time from the permission
// assistant for Input Monitoring once the assistant was dragged to the top of the screen, has the
// keyboard as it opens and keeps it once the assistant has been put apart from it: Tab and Space
// there turn on its switch. The assistant, grown to tell of the restart that finishes the grant,
// stays apart from System Settings.
TEST_F(WithoutWindowManager, SystemSettingsKeepsTheKeysAndStandsApartFromTheGrowingAssistant) {
    OwnXServer x(1024, 768);
    if (!x.ready())
        GTEST_SKIP() << "no X server of the test's own: " << (x.error().empty() ? "Xvfb is not installed" : x.error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInCopy([this] {
                    if (!startTheApp()) return;
                    Shared::demoMac().permissions->set(platform::permissions::Grant::inputMonitoring,
                                                       platform::permissions::GrantState::denied);
                    show(AppPage::permissions());
                    click(widget(q::button("Set up…")));
                    ShellWindow* guide = shownAssistant();
                    ASSERT_NE(guide, nullptr) << "the assistant opens";
                    QWidget* assistant = topOf(guide);
                    auto isOpen = [] {
                        return Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible();
                    };
                    typeKey(Qt::Key_Return);
                    ASSERT_TRUE(until(isOpen)) << "the assistant's first step opens System Settings";
                    rt.advance(runtime::seconds(2));
                    settle();
                    QWidget* settings = topOf(Shared::systemSettingsWindow());
                    ASSERT_EQ(xFocusWindow(), settings) << "the keyboard is on " << titleOf(xFocusWindow());
                    closeByEscape(settings, "System Settings");
                    ASSERT_EQ(xFocusWindow(), assistant) << "the keyboard is on " << titleOf(xFocusWindow());

                    // Dragged by its strip to the top edge, in the middle: System Settings opens under it.
                    dragByItsStrip(assistant, {QGuiApplication::primaryScreen()->geometry().center().x() -
                                                   assistant->frameGeometry().center().x(),
                                               -assistant->frameGeometry().top()});

                    typeKey(Qt::Key_Return); // its link to System Settings
                    ASSERT_TRUE(until(isOpen)) << "Return follows the link to System Settings";
                    EXPECT_EQ(xFocusWindow(), settings) << "as it opens the keyboard is on " << titleOf(xFocusWindow());
                    rt.advance(runtime::seconds(2)); // the assistant goes beside System Settings
                    settle();
                    expectApart("the assistant and System Settings");
                    ASSERT_EQ(xFocusWindow(), settings)
                        << "the keyboard is on " << titleOf(xFocusWindow()) << ", at "
                        << describe(assistant->frameGeometry()) << " beside " << describe(settings->frameGeometry());

                    typeKey(Qt::Key_Tab);
                    typeKey(Qt::Key_Space);
                    ASSERT_TRUE(until([] { return Shared::systemSettings()->switchOn(); }))
                        << "Tab and Space in System Settings turn on its switch";
                    const int before = assistant->height();
                    rt.advance(runtime::seconds(2)); // the assistant reads the grant
                    settle();
                    EXPECT_GT(assistant->height(), before) << "the assistant tells of the restart";
                    expectApart("the grown assistant and System Settings");
                }),
                ::testing::ExitedWithCode(0), "every window apart and closed");
}
