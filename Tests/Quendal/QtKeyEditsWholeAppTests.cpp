// Values stepped with the keys in the running app, in real Qt windows, with keys and mouse on
// (the simulated Mac's event tap sees every key first): every hundredth of an effect's values,
// kept by its unit as 32-bit floats, is reached with the arrows both ways, a rebuild between
// the keys; and a display's value stepped with the arrows outlasts every way out of the app
// started at once after the keys (a quit from the tray or the drawer, SIGTERM, a recipe switch,
// closing the window): the monitor and monitors.json hold it.

#include "QtPagesFixture.h"

#include "../ViewKitQt/QtSliderPoints.h"
#include "DeskSpeakers.h"

#include <QSlider>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>

#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/Run.h"
#include "ViewKit/Keys.h"

namespace {

using namespace shell;
using namespace seams;
namespace q = viewkit::q;
namespace pd = platform::displays;

struct QtKeyEdits : pagecontrolstest::QtPages {
    // The app on the demo desk with keys and mouse on and their grants given (the event tap
    // runs), and audio on when asked; a quit it asks for ends the event loop, as in the app.
    void startWithTheTap(bool audio = false) {
        auto setup = shelltest::demoSetup(&windows, dir);
        setup.requestQuit = quitEventLoop;
        Shared::configure(std::move(setup));
        using platform::permissions::Grant;
        for (Grant g : {Grant::accessibility, Grant::inputMonitoring, Grant::systemAudioRecording})
            Shared::demoMac().permissions->set(g, platform::permissions::GrantState::granted);
        if (audio) {
            shelltest::DeskSpeakers::renderWhenTheHoldDeviceStarts(*Shared::demoMac().audio);
            Shared::features().setEnabled(quendalkit::Feature::audio, true);
        }
        ASSERT_TRUE(Shared::launch());
        Shared::features().setEnabled(quendalkit::Feature::remap, true);
        rt.advance(runtime::seconds(3));
        settle();
        ASSERT_EQ(Shared::input().status.get(), input::InputController::Status::running) << "the event tap runs";
    }
    static viewkitqt::QtHost* hostOf(ShellWindow* w) {
        return w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr;
    }
    static QWindow* windowOf(ShellWindow* w) {
        auto* h = hostOf(w);
        return h && h->container() ? h->container()->window()->windowHandle() : nullptr;
    }
    // A key as the window system delivers it to the window, then the rebuild it causes.
    void type(QWindow* window, Qt::Key key) {
        QTest::keyClick(window, key);
        settle(1);
    }
    // A key to a window of its own, then what it set off; the window that took it is settled by
    // whoever reads it next (the main window is not).
    void typeAside(QWindow* window, Qt::Key key) {
        QTest::keyClick(window, key);
        rt.runUntilIdle();
        QApplication::processEvents();
    }
    static std::optional<std::uint16_t> onMonitor(std::uint8_t code) {
        auto m = Shared::demoMac().displays->monitor(pd::demo::externalID);
        return m ? m->value(code) : std::nullopt;
    }
    // Runs the event loop as the app does until the quit it is asked for ends it, then the quit
    // path; a quit that never comes ends the loop after a minute.
    static void runUntilTheQuit(const std::function<void()>& way) {
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        fallback.start(60000);
        QTimer::singleShot(0, &fallback, way);
        EXPECT_EQ(runUntilQuit(*shell::Run::current()), 0) << "the quit ended the loop";
        fallback.stop();
    }
};

} // namespace

// Delay's Feedback (0 to 0.95) and Mix (0 to 1), kept by the unit as floats: from the bottom,
// each Right moves a hundredth up to the top, and each Left a hundredth back down, the editor
// rebuilt from the unit between the keys.
TEST_F(QtKeyEdits, EveryHundredthOfAnEffectsValuesIsReachedWithTheArrowsBothWays) {
    startWithTheTap(true);
    ASSERT_FALSE(HasFatalFailure());
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true; // effects stand on the equalizer's chain
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(1));
    show(AppPage::audio());
    click(widget(q::button("Add plugin")));
    settle();
    click(widget(q::label("Add Delay by Tallow Audio")));
    ASSERT_TRUE(until([&] {
        QWidget* w = widget(q::label("Open Delay"));
        return w && w->isEnabled();
    }));
    click(widget(q::label("Open Delay")));
    settle();
    ShellWindow* editor = nullptr;
    for (ShellWindow* w : windows.windowsTitled("Delay"))
        if (w->isVisible()) editor = w;
    ASSERT_NE(hostOf(editor), nullptr);
    QWindow* window = windowOf(editor);
    ASSERT_NE(window, nullptr);

    struct Value {
        const char* name;
        int hundredths;
    };
    for (const Value& v : {Value{"Feedback", 95}, Value{"Mix", 100}}) {
        SCOPED_TRACE(v.name);
        QSlider* slider = nullptr;
        for (QSlider* s : hostOf(editor)->container()->window()->findChildren<QSlider*>())
            if (s->accessibleName() == v.name) slider = s;
        ASSERT_NE(slider, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, qttest::handleCentre(slider)); // focuses it
        settle();
        const auto shown = [&]() -> double {
            hostOf(editor)->settle();
            const viewkit::Node* root = hostOf(editor)->host().root();
            const viewkit::Node* n = root ? shelltest::nodeUnder(*root, q::label(v.name)) : nullptr;
            return n ? n->number : -1;
        };
        typeAside(window, Qt::Key_Home);
        ASSERT_NEAR(shown(), 0, 1e-6);
        // Up and down the range; the first hundredth a key does not leave ends the walk.
        const auto walk = [&](Qt::Key key, int from, int by) {
            for (int i = from + by; i >= 0 && i <= v.hundredths; i += by) {
                typeAside(window, key);
                if (std::abs(shown() - i / 100.0) > 1e-4) {
                    ADD_FAILURE() << "from " << (i - by) / 100.0 << " the key reached " << shown();
                    return false;
                }
            }
            return true;
        };
        if (walk(Qt::Key_Right, 0, 1)) walk(Qt::Key_Left, v.hundredths, -1);
    }
}

// Brightness reached with Tab and stepped up five times with Right, then at once one way out
// of the app: the monitor takes the value, and after a start on the same data folder (which
// reads monitors.json) it still holds it.
TEST_F(QtKeyEdits, ABrightnessSteppedWithKeysOutlastsEveryWayOutTakenAtOnce) {
    enum class Way { trayQuit, drawerQuit, terminate, recipeSwitch, closeWindow };
    struct Case {
        const char* name;
        Way way;
    };
    const std::vector<Case> cases = {
        {"Quit Norvane in the tray's menu", Way::trayQuit},
        {"Quit Norvane in the drawer", Way::drawerQuit},
        {"SIGTERM", Way::terminate},
        {"a recipe switch", Way::recipeSwitch},
        {"the window closed", Way::closeWindow},
    };
    TerminateWatch terminate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithTheTap();
        ASSERT_FALSE(HasFatalFailure());
        std::optional<support::UUID> other;
        if (c.way == Way::recipeSwitch) {
            other = Shared::recipes().create("Desk", "desktopcomputer", {"audio"})->id;
            ASSERT_TRUE(Shared::recipes().create("Sofa", "sofa", {"audio"}));
        }
        show(AppPage::display());
        ASSERT_TRUE(
            until([] { return Shared::displayModel().controlsEnabled() && !Shared::displayModel().busy.get(); }));
        const auto before = onMonitor(0x10);
        ASSERT_TRUE(before && *before + 5 <= 100);
        const std::uint16_t after = *before + 5;

        QWindow* main = windowOf(Shared::window());
        ASSERT_NE(main, nullptr);
        const auto focusedKind = [&] {
            const viewkit::Node* n = mainHost()->host().node(mainHost()->host().focusedNode());
            return n ? n->kind : viewkit::Kind::text;
        };
        for (int i = 0; i < 80 && focusedKind() != viewkit::Kind::slider; ++i) type(main, Qt::Key_Tab);
        ASSERT_EQ(focusedKind(), viewkit::Kind::slider) << "Tab reaches the first slider, Brightness";
        for (int i = 0; i < 5; ++i) type(main, Qt::Key_Right);
        ASSERT_NE(node(q::text(std::to_string(after))), nullptr) << "the page shows the stepped value";
        ASSERT_EQ(onMonitor(0x10), before) << "the edit is under way";

        switch (c.way) {
        case Way::trayQuit:
            runUntilTheQuit([] {
                for (const auto& m : trayMenu(*shell::Run::current()))
                    if (m.title == "Quit Norvane") m.action();
            });
            break;
        case Way::drawerQuit:
            Shared::toggleDrawer();
            QApplication::processEvents();
            click(widgetIn(Shared::drawer(), q::label("Quit Norvane")));
            runUntilTheQuit([] {});
            break;
        case Way::terminate: runUntilTheQuit([] { std::raise(SIGTERM); }); break;
        case Way::recipeSwitch:
            EXPECT_TRUE(Shared::recipes().apply(*other).empty());
            EXPECT_TRUE(until([&] { return onMonitor(0x10) == after && !Shared::displayModel().busy.get(); }))
                << "the monitor took it";
            Shared::quit();
            break;
        case Way::closeWindow:
            hostOf(Shared::window())->container()->window()->close();
            EXPECT_TRUE(until([&] { return onMonitor(0x10) == after && !Shared::displayModel().busy.get(); }))
                << "the monitor took it";
            Shared::quit();
            break;
        }
        settle();
        Shared::configure(shelltest::demoSetup(&windows, dir));
        ASSERT_TRUE(Shared::launch());
        settle();
        EXPECT_EQ(onMonitor(0x10), std::optional<std::uint16_t>(after)) << "monitors.json kept it";
        Shared::quit();
        settle();
    }
}

// Sharpness, which the desk's monitor keeps in steps of 8: focused with Tab, every value the
// monitor takes is reached with Right from the bottom to the top and with Left back down, one
// key a value, each edit ending as keys end (a pause) and the monitor settling on the next value.
TEST_F(QtKeyEdits, EveryValueOfAQuantizedControlIsReachedWithTheArrowsBothWays) {
    startWithTheTap();
    ASSERT_FALSE(HasFatalFailure());
    show(AppPage::display());
    ASSERT_TRUE(until([] { return Shared::displayModel().controlsEnabled() && !Shared::displayModel().busy.get(); }));
    const auto monitor = Shared::demoMac().displays->monitor(pd::demo::externalID);
    ASSERT_TRUE(monitor);
    const auto feature = monitor->feature(0x87);
    ASSERT_TRUE(feature);
    const int top = feature->maximum / 8 * 8;
    std::vector<int> takes; // every value the monitor can hold
    for (int v = 0; v <= top; v += 8) takes.push_back(v);

    QWindow* main = windowOf(Shared::window());
    ASSERT_NE(main, nullptr);
    const auto focusedKind = [&] {
        const viewkit::Node* n = mainHost()->host().node(mainHost()->host().focusedNode());
        return n ? n->kind : viewkit::Kind::text;
    };
    // Brightness, Contrast, then Sharpness.
    int sliders = 0;
    for (int i = 0; i < 120 && sliders < 3; ++i) {
        type(main, Qt::Key_Tab);
        if (focusedKind() == viewkit::Kind::slider) ++sliders;
    }
    ASSERT_EQ(sliders, 3) << "Tab reaches the third slider, Sharpness";
    // The edit ends a pause after the key; then the write and its readback.
    const auto settled = [&] {
        rt.advance(runtime::seconds(viewkit::keyEditPause + 0.1));
        return until([] { return !Shared::displayModel().busy.get(); });
    };
    type(main, Qt::Key_Home);
    ASSERT_TRUE(settled());
    ASSERT_EQ(onMonitor(0x87), std::optional<std::uint16_t>(0)) << "Home took Sharpness to the bottom";

    const auto walk = [&](Qt::Key key, std::vector<int> expected) -> std::vector<int> {
        std::vector<int> reached;
        for (std::size_t i = 1; i < expected.size(); ++i) {
            type(main, key);
            EXPECT_TRUE(settled());
            const auto now = onMonitor(0x87);
            reached.push_back(now ? *now : -1);
            if (reached.back() != expected[i]) break;
            EXPECT_NE(node(q::text(std::to_string(expected[i]) + " / " + std::to_string(feature->maximum))), nullptr)
                << "the row shows the value the monitor holds";
        }
        return reached;
    };
    std::vector<int> up(takes.begin() + 1, takes.end());
    EXPECT_EQ(walk(Qt::Key_Right, takes), up) << "Right reaches each value in turn";
    std::vector<int> down(takes.rbegin(), takes.rend());
    EXPECT_EQ(walk(Qt::Key_Left, down), std::vector<int>(down.begin() + 1, down.end()))
        << "Left reaches each value back down";
}

// Sharpness at the top of what the desk's monitor takes (96 of the 100 it reports): Right and End,
// typed there, leave the monitor at 96 and the row says the display stays at its highest value,
// never an unconfirmed write; the second key writes nothing more (the line stays as it was).
TEST_F(QtKeyEdits, KeysPastAQuantizedControlsTopSayTheDisplayStaysThere) {
    startWithTheTap();
    ASSERT_FALSE(HasFatalFailure());
    show(AppPage::display());
    ASSERT_TRUE(until([] { return Shared::displayModel().controlsEnabled() && !Shared::displayModel().busy.get(); }));
    const auto monitor = Shared::demoMac().displays->monitor(pd::demo::externalID);
    ASSERT_TRUE(monitor);
    const auto feature = monitor->feature(0x87);
    ASSERT_TRUE(feature);
    const int top = feature->maximum / 8 * 8;
    ASSERT_LT(top, feature->maximum) << "the monitor stays short of the range it reports";
    QWindow* main = windowOf(Shared::window());
    ASSERT_NE(main, nullptr);
    int sliders = 0;
    for (int i = 0; i < 120 && sliders < 3; ++i) {
        type(main, Qt::Key_Tab);
        const viewkit::Node* n = mainHost()->host().node(mainHost()->host().focusedNode());
        if (n && n->kind == viewkit::Kind::slider) ++sliders;
    }
    ASSERT_EQ(sliders, 3) << "Tab reaches Sharpness";
    const auto settled = [&] {
        rt.advance(runtime::seconds(viewkit::keyEditPause + 0.1));
        return until([] { return !Shared::displayModel().busy.get(); });
    };
    const std::string stays = "display stays at " + std::to_string(top) + ", its highest value";
    type(main, Qt::Key_End);
    ASSERT_TRUE(settled());
    ASSERT_EQ(onMonitor(0x87), std::optional<std::uint16_t>(top)) << "End took it to its top";
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_End}) {
        SCOPED_TRACE(key == Qt::Key_End ? "End" : "Right");
        type(main, key);
        ASSERT_TRUE(settled());
        EXPECT_EQ(onMonitor(0x87), std::optional<std::uint16_t>(top));
        EXPECT_NE(node(q::text(stays)), nullptr);
        EXPECT_EQ(node(q::containing("UNVERIFIED")), nullptr) << "nothing is wrong";
        EXPECT_NE(node(q::text(std::to_string(top) + " / " + std::to_string(feature->maximum))), nullptr);
    }
}
