// The plugin rack in real Qt windows: the add popover worked with mouse and keys, and effect
// editor windows: the rack's editor button clicked with the mouse opens one titled window with
// the generic editor, a second click brings it forward, and closing it as a user would (its
// close button, its own Done, Escape) saves the edited state.

#include "PanelTestSupport.h"

#include "AudioCore/PluginCatalog.h"
#include "AudioCore/PluginEditorView.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Quendal/Audio/PluginRackView.h"
#include "Quendal/Audio/WindowEditorHost.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include "../../ViewKitQt/QtTestApp.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace audiotest;

namespace {

// Looks through all top-level widgets of the application, so a window is found whoever made it.
// Hidden ones are left out: a closed window whose object still exists does not count, which lets
// an empty result stand for "closed" and a size of 1 for "not opened twice".
std::vector<QWidget*> visibleWindowsTitled(const QString& title) {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) found.push_back(w);
    return found;
}

// Puts the fixture's model behind two kinds of real window: the rack's own, held in window, and
// the editor windows that the model's editor host makes through windows. Derived members are
// destroyed before those of the base, so without the reset in TearDown the model and its editor
// host would outlive the window system that the host was made with.
struct QtRack : PanelFixture {
    shell::QtWindowSystem windows;
    std::unique_ptr<viewkitqt::QtWindow> window;

    void SetUp() override {
        // Qt needs its QApplication before the first QWidget is made, so this comes before
        // everything else.
        qttest::app();
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        AudioSettings s;
        s.mic.enabled = true;
        seed(s);
        build();
        model->setActive(false, true);
        model->setEditorHost(std::make_shared<audioapp::WindowEditorHost>(windows));
        rt.runUntilIdle();
        // The rack takes its catalogue from the environment. With the demo registry there, the
        // popover lists the same effects on each machine, and the counts of 9 and 2 in the popover
        // test rest on that.
        audioapp::PluginCatalogSource demo{
            [] { return audiocore::PluginCatalog::effects(platform::audiounits::ComponentRegistry::demo()); }, nullptr};
        window = std::make_unique<viewkitqt::QtWindow>("Rack", viewkit::Size{560, 640});
        window->host().environmentObject(*model);
        window->host().setRoot(
            viewkit::make<audioapp::PluginRackView>(PluginTarget::mic).environment(audioapp::pluginCatalogKey, demo));
        window->show(false);
        settle();
    }
    void TearDown() override {
        // The rack window goes first because its view works on the model. The settle after each
        // reset runs what the teardown itself has queued.
        window.reset();
        settle();
        model.reset();
        settle();
    }
    void settle() {
        // One pass is not enough: a Qt event can queue work on the runtime, that work can change
        // the model, and the rebuilt view can post Qt events again. Three rounds is a fixed limit,
        // not a wait for quiet. The check on window lets TearDown call this after the window is
        // gone.
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            if (window) window->host().settle();
            QApplication::processEvents();
        }
    }
    // In the window or in one of its popovers.
    QWidget* widgetFor(const viewkit::Query& query) {
        const viewkit::Node* n = nullptr;
        // The rack's own tree is searched before the presentations and the first match wins, so a
        // query that fits both gives the rack's widget. No match gives null, which click() does
        // not check for: a query passed straight to it must match.
        if (const viewkit::Node* root = window->host().host().root()) n = qttest::findNode(*root, query);
        for (const viewkit::Node* p : window->host().host().presentations())
            if (!n) n = qttest::findNode(*p, query);
        return n ? window->host().widgetFor(n->id) : nullptr;
    }
    QWindow* front() {
        // Keys are sent to a window, not to a widget. That is the last presentation window while
        // one is open, otherwise the rack.
        auto shown = window->host().presentationWindows();
        return (shown.empty() ? window->widget() : shown.back())->windowHandle();
    }
    std::size_t entriesShown() {
        std::size_t n = 0;
        // Only presentations are counted. The rack's own "Add plugin" button also starts with "Add
        // " and would make each count one too high.
        for (const viewkit::Node* p : window->host().host().presentations()) n += countAddRows(*p);
        return n;
    }
    static std::size_t countAddRows(const viewkit::Node& n) {
        std::size_t count = 0;
        if (n.kind == viewkit::Kind::button && n.title().starts_with("Add ")) ++count;
        n.forEachChild([&](const viewkit::Node& c) { count += countAddRows(c); });
        return count;
    }
    void click(QWidget* w) {
        // The click goes to the native window at the widget's centre, so Qt itself finds what lies
        // under that point, and a covered widget would not get it. A 100 by 20 widget at (30, 40)
        // has its centre at (49, 9) and is clicked at (79, 49).
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
        settle();
    }
};

} // namespace

TEST_F(QtRack, TheAddPopoverSearchesAsTypedAndAddsTheClickedEffect) {
    click(widgetFor(q::button("Add plugin")));
    ASSERT_EQ(window->host().presentationWindows().size(), 1u) << "the popover";
    EXPECT_EQ(entriesShown(), 9u);
    QWidget* field = widgetFor(q::textField("Search effects or makers"));
    ASSERT_NE(field, nullptr);
    // The widget for a text field may be the line edit itself or a wrapper around it; both are
    // accepted.
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // A QPointer turns null when its object is deleted, so the comparison after the rebuild fails
    // if the field was destroyed. A plain pointer would keep its old value and show nothing.
    QPointer<QLineEdit> guard(edit);
    model->settingsPublished().set(model->settings()); // the page rebuilds meanwhile
    settle();
    EXPECT_EQ(guard.data(), edit) << "the popover keeps its field across rebuilds";
    click(edit);
    // The click on the field gave it the focus, so keys sent to the popover's window end up in it,
    // one letter at a time.
    for (char c : std::string("gain")) QTest::keyClick(front(), c);
    settle();
    EXPECT_EQ(entriesShown(), 2u) << "Gain and Sandbox Gain";
    click(widgetFor(q::label("Add Gain by Tallow Audio")));
    EXPECT_TRUE(window->host().presentationWindows().empty()) << "choosing closes it";
    ASSERT_EQ(model->plugins(PluginTarget::mic).size(), 1u);
    EXPECT_EQ(model->plugins(PluginTarget::mic)[0].name, "Gain");

    // Had the search text "gain" survived the close, this count would be 2 again.
    click(widgetFor(q::button("Add plugin")));
    EXPECT_EQ(entriesShown(), 9u) << "a fresh search each time";
    QTest::keyClick(front(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(window->host().presentationWindows().empty()) << "Escape is Done";
}

TEST_F(QtRack, TheEditorButtonOpensOneRealWindowAndClosingItSavesTheState) {
    model->addPlugin({"Gain", "Tallow Audio", platform::audiounits::demo::effectType, platform::audiounits::demo::gain,
                      platform::audiounits::demo::tallow},
                     PluginTarget::mic);
    settle();
    QWidget* button = widgetFor(q::label("Open Gain"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << "the slot is loaded";
    click(button);
    auto editors = visibleWindowsTitled("Gain");
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_GE(editors[0]->width(), 300);

    click(widgetFor(q::label("Open Gain")));
    EXPECT_EQ(visibleWindowsTitled("Gain").size(), 1u) << "brought forward, not opened twice";

    const auto id = model->plugins(PluginTarget::mic)[0].id;
    // The change is made on the running unit, not in the editor or the settings. It can reach the
    // stored state only if closing the window reads the state back from the unit.
    mic->rack()->unit(id)->setParameter(platform::audiounits::demo::gainParam::gainDB, -11);
    // close() sends a close event, which hiding or deleting the window would not do. The pointer
    // is not used after this line; the window is looked up by title again.
    editors[0]->close(); // as the close button does
    settle();
    EXPECT_TRUE(visibleWindowsTitled("Gain").empty());
    EXPECT_TRUE(mic->rack()->openEditors().empty());
    ASSERT_TRUE(model->plugins(PluginTarget::mic)[0].state);
    EXPECT_EQ(stored().mic.plugins[0].state, mic->rack()->captureStates().at(id));

    // The rack must have dropped its record of the closed editor, or this click would try to bring
    // forward a window that is no longer shown.
    click(widgetFor(q::label("Open Gain")));
    EXPECT_EQ(visibleWindowsTitled("Gain").size(), 1u) << "opens afresh after a close";
}

// The editor is a window that is really shown (mapped, not only marked visible), at the size the
// effect's view asks for with every control inside it, and its sliders move the running effect.
TEST_F(QtRack, TheEditorWindowIsMappedAtItsControlsSizeAndItsSlidersMoveTheEffect) {
    namespace au = platform::audiounits;
    model->addPlugin({"Delay", "Tallow Audio", au::demo::effectType, au::demo::delay, au::demo::tallow},
                     PluginTarget::mic);
    settle();
    const auto id = model->plugins(PluginTarget::mic)[0].id;
    auto unit = mic->rack()->unit(id);
    ASSERT_TRUE(unit);
    const auto view = unit->editor();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->controls.size(), 3u);
    EXPECT_GE(view->height, 3 * 20) << "the view asks for room for its three rows";

    click(widgetFor(q::label("Open Delay")));
    auto editors = visibleWindowsTitled("Delay");
    ASSERT_EQ(editors.size(), 1u);
    QWidget* editor = editors[0];
    ASSERT_NE(editor->windowHandle(), nullptr) << "a window that is never made is never mapped";
    EXPECT_TRUE(editor->windowHandle()->isVisible());
    EXPECT_TRUE(editor->windowHandle()->isExposed()) << "mapped, not only marked visible";
    // The expected height is the effect's own view plus the bar; the width is the view's alone.
    // Both are cut to whole pixels.
    EXPECT_EQ(editor->size(), QSize(int(view->width), int(view->height + audiocore::pluginEditorDoneBarHeight)))
        << "the effect's view and the Done bar below it";
    const QRect screen = editor->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(editor->frameGeometry())) << "within the screen";

    // One slider per control, each wholly inside the window, named after its parameter.
    std::map<QString, QSlider*> sliders;
    for (QSlider* s : editor->findChildren<QSlider*>()) {
        // Sliders are keyed by accessible name, so two with the same name would fall together and
        // the count of 3 below would fail.
        sliders[s->accessibleName()] = s;
        const QRect at(s->mapTo(editor, QPoint(0, 0)), s->size());
        EXPECT_TRUE(editor->rect().contains(at)) << s->accessibleName().toStdString() << " is cut off";
    }
    ASSERT_EQ(sliders.size(), 3u);
    // Indexing a std::map with a missing key inserts a null pointer, so the name is checked before
    // it is used as an index.
    ASSERT_TRUE(sliders.contains("Time"));

    // End on the time slider, as a person's key would: the running delay is now 1000 ms long.
    QTest::mouseClick(sliders["Time"], Qt::LeftButton, {}, QPoint(2, sliders["Time"]->height() / 2));
    QTest::keyClick(editor->windowHandle(), Qt::Key_End); // as the window system delivers it
    settle();
    EXPECT_FLOAT_EQ(unit->parameter(au::demo::delayParam::timeMs), 1000.0f);
    // The same window is now reached through the window system, because its presenter leads to the
    // view tree, where the text can be searched for.
    auto made = windows.windowsTitled("Delay");
    ASSERT_EQ(made.size(), 1u);
    auto* shownHost = dynamic_cast<viewkitqt::QtHost*>(&made[0]->presenter());
    ASSERT_NE(shownHost, nullptr);
    // The fixture's settle() settles the rack's host only; the editor window has a host of its
    // own.
    shownHost->settle();
    ASSERT_NE(shownHost->host().root(), nullptr);
    EXPECT_NE(qttest::findNode(*shownHost->host().root(), q::text("1000 ms")), nullptr)
        << "the value beside the slider follows";
}

// The editor window closes from its own content, as a person without a window manager's title
// bar closes it: a click on its "Done" button, or Escape pressed in it. Either way the window
// goes, the rack forgets it, and what was edited in it is saved with the slot.
TEST_F(QtRack, DoneOrEscapeInTheEditorClosesItAndKeepsTheEdit) {
    namespace au = platform::audiounits;
    model->addPlugin({"Delay", "Tallow Audio", au::demo::effectType, au::demo::delay, au::demo::tallow},
                     PluginTarget::mic);
    settle();
    const auto id = model->plugins(PluginTarget::mic)[0].id;
    // Reads the mix out of the saved plist, under "parameters" and then "mix". A slot without
    // state, an unreadable plist or a value that is no number gives -1, which neither case
    // expects, so it cannot pass for a saved edit.
    auto mixStored = [&]() -> double {
        const auto state = stored().mic.plugins.at(0).state;
        if (!state) return -1;
        const auto tree = au::readPlist(state->view());
        return tree ? tree->dictionary()->at("parameters").dictionary()->at("mix").number().value_or(-1) : -1;
    };
    struct Case {
        const char* name;
        Qt::Key edit; // on the Mix slider
        bool escape;  // else a click on Done
        double mix;
    };
    // The cases run in order on one slot. The first leaves a mix of 1.0 saved, so the 0.0 of the
    // second can only be there if its own close saved again.
    for (const Case& c : {Case{"Done", Qt::Key_End, false, 1.0}, Case{"Escape", Qt::Key_Home, true, 0.0}}) {
        SCOPED_TRACE(c.name);
        click(widgetFor(q::label("Open Delay")));
        auto editors = visibleWindowsTitled("Delay");
        ASSERT_EQ(editors.size(), 1u);
        QWidget* editor = editors[0];
        QSlider* mix = nullptr;
        for (QSlider* s : editor->findChildren<QSlider*>())
            if (s->accessibleName() == "Mix") mix = s;
        ASSERT_NE(mix, nullptr);
        QTest::mouseClick(mix, Qt::LeftButton, {}, QPoint(2, mix->height() / 2));
        QTest::keyClick(editor->windowHandle(), c.edit);
        settle();
        // The running effect is checked before the close, so a wrong stored value later points at
        // the saving and not at the slider.
        ASSERT_FLOAT_EQ(mic->rack()->unit(id)->parameter(au::demo::delayParam::mix), float(c.mix));

        if (c.escape) {
            QTest::keyClick(editor->windowHandle(), Qt::Key_Escape);
        } else {
            auto made = windows.windowsTitled("Delay");
            ASSERT_EQ(made.size(), 1u);
            auto* shown = dynamic_cast<viewkitqt::QtHost*>(&made[0]->presenter());
            ASSERT_NE(shown, nullptr);
            shown->settle();
            // The button is found in the view tree and then turned into its widget by node id, so
            // the click below is a real one at the place where the button is drawn.
            const viewkit::Node* node = qttest::findNode(*shown->host().root(), q::button("Done"));
            ASSERT_NE(node, nullptr) << "the window's own close control";
            QWidget* done = shown->widgetFor(node->id);
            ASSERT_NE(done, nullptr);
            EXPECT_TRUE(done->isVisible());
            EXPECT_TRUE(editor->rect().contains(QRect(done->mapTo(editor, QPoint(0, 0)), done->size())))
                << "inside the window";
            click(done);
        }
        settle();
        EXPECT_TRUE(visibleWindowsTitled("Delay").empty()) << "closed";
        EXPECT_TRUE(mic->rack()->openEditors().empty());
        EXPECT_DOUBLE_EQ(mixStored(), c.mix) << "saved in audio.json";
    }
}
