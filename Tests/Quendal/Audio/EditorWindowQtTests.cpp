// Effect editor windows as real Qt windows: the rack's editor button clicked with the mouse
// opens one titled window with the generic editor, a second click brings it forward, and
// closing it as a user would saves the edited state.

#include "PanelTestSupport.h"

#include "Quendal/Audio/PluginRackView.h"
#include "Quendal/Audio/WindowEditorHost.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include "../../ViewKitQt/QtTestApp.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace audiotest;

namespace {

std::vector<QWidget*> visibleWindowsTitled(const QString& title)
{
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) found.push_back(w);
    return found;
}

struct QtRack : PanelFixture {
    shell::QtWindowSystem windows;
    std::unique_ptr<viewkitqt::QtWindow> window;

    void SetUp() override
    {
        qttest::app();
        permissions->set(pm::Grant::microphone, pm::GrantState::granted);
        AudioSettings s;
        s.mic.enabled = true;
        seed(s);
        build();
        model->setActive(false, true);
        model->setEditorHost(std::make_shared<audioapp::WindowEditorHost>(windows));
        rt.runUntilIdle();
        audioapp::PluginCatalogSource none{[] { return std::vector<PluginInfo>{}; }, nullptr};
        window = std::make_unique<viewkitqt::QtWindow>("Rack", viewkit::Size{560, 360});
        window->host().environmentObject(*model);
        window->host().setRoot(
            viewkit::make<audioapp::PluginRackView>(PluginTarget::mic).environment(audioapp::pluginCatalogKey, none));
        window->show(false);
        settle();
    }
    void TearDown() override
    {
        window.reset();
        settle();
        model.reset();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            if (window) window->host().settle();
            QApplication::processEvents();
        }
    }
    QWidget* widgetFor(const viewkit::Query& query)
    {
        const viewkit::Node* root = window->host().host().root();
        const viewkit::Node* n = root ? qttest::findNode(*root, query) : nullptr;
        return n ? window->host().widgetFor(n->id) : nullptr;
    }
    void click(QWidget* w)
    {
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
        settle();
    }
};

} // namespace

TEST_F(QtRack, TheEditorButtonOpensOneRealWindowAndClosingItSavesTheState)
{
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
    mic->rack()->unit(id)->setParameter(platform::audiounits::demo::gainParam::gainDB, -11);
    editors[0]->close(); // as the close button does
    settle();
    EXPECT_TRUE(visibleWindowsTitled("Gain").empty());
    EXPECT_TRUE(mic->rack()->openEditors().empty());
    ASSERT_TRUE(model->plugins(PluginTarget::mic)[0].state);
    EXPECT_EQ(stored().mic.plugins[0].state, mic->rack()->captureStates().at(id));

    click(widgetFor(q::label("Open Gain")));
    EXPECT_EQ(visibleWindowsTitled("Gain").size(), 1u) << "opens afresh after a close";
}
