// The running app on the demo desk in real Qt windows: an effect added to the output rack on the
// audio page with the mouse, its editor opened from its row, shown as a real window (mapped) at
// the size of its controls and within the screen; a key on its slider changes what the speakers
// play, and closing the window saves the effect's state into the audio settings.

#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "DeskSpeakers.h"
#include "ShellSetup.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>

#include "AudioCore/HAL.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

namespace {

using namespace shell;
namespace fs = std::filesystem;
namespace q = viewkit::q;

struct QtEditorWindowWholeApp : ::testing::Test {
    bool qt = (qttest::app(), true);  // before the first widget
    runtime::TestRuntime rt;
    fs::path dir = shelltest::freshDataDir("quendal-qt-editor");
    QtWindowSystem windows;

    ~QtEditorWindowWholeApp() override {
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
    void settle() {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            if (auto* h = mainHost()) h->settle();
            QApplication::processEvents();
        }
    }
    // In the main window or one of its popovers.
    QWidget* widget(const viewkit::Query& query) {
        settle();
        auto* h = mainHost();
        if (!h || !h->host().root()) return nullptr;
        const viewkit::Node* n = qttest::findNode(*h->host().root(), query);
        for (const viewkit::Node* p : h->host().presentations())
            if (!n) n = qttest::findNode(*p, query);
        return n ? h->widgetFor(n->id) : nullptr;
    }
    void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target);
        QApplication::processEvents();
        QWidget* top = target->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
        settle();
    }
    static QWidget* shownTitled(const QString& title) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title) return w;
        return nullptr;
    }
};

}  // namespace

TEST_F(QtEditorWindowWholeApp, AnEffectsEditorIsAMappedWindowOfItsControlsSizeThatChangesWhatTheSpeakersPlay) {
    namespace pa = platform::audio;
    namespace au = platform::audiounits;
    Shared::configure(shelltest::demoSetup(&windows, dir));
    auto& world = Shared::world();
    world.permissions->set(platform::permissions::Grant::systemAudioRecording, platform::permissions::GrantState::granted);
    // The engine's hold device renders as soon as it starts, as a running device does.
    auto* hw = world.audio.get();
    hw->setStartHook([hw](pa::ObjectID device) {
        auto uid = audiocore::HAL::string(device, pa::sel::deviceUID, pa::scope::global, *hw);
        if (uid && uid->starts_with("gg.varn.quendal.eq.hold.")) hw->runCycles(hw->deviceID(pa::demo::builtInSpeakersUID), 1);
    });
    Shared::features().setEnabled(quendalkit::Feature::audio, true);
    ASSERT_TRUE(Shared::launch());
    auto sound = Shared::audio().settings();
    sound.eq.enabled = true;
    Shared::audio().setSettings(sound);
    rt.advance(runtime::seconds(1));
    shelltest::DeskSpeakers speakers{rt, *hw};
    speakers.play(1500);
    ASSERT_EQ(Shared::audio().eqState.get().kind, audioapp::OutputEngine::State::Kind::running);
    const double dry = speakers.toneDB(1000);
    ASSERT_GT(dry, -40) << "the music player is heard";

    Shared::showWindow(AppPage::audio(), true);
    settle();
    click(widget(q::button("Add plugin")));
    click(widget(q::label("Add Gain by Tallow Audio")));
    ASSERT_EQ(Shared::audio().plugins(audioapp::PluginTarget::output).size(), 1u);
    QWidget* open = nullptr;
    for (int i = 0; i < 50 && !(open && open->isEnabled()); ++i) {
        rt.advance(runtime::seconds(0.1));
        open = widget(q::label("Open Gain"));
    }
    ASSERT_TRUE(open && open->isEnabled()) << "the effect loads";
    speakers.play(500);
    EXPECT_NEAR(speakers.toneDB(1000), dry, 0.5) << "at 0 dB the gain changes nothing";

    click(open);
    QWidget* editor = shownTitled("Gain");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->windowHandle(), nullptr);
    EXPECT_TRUE(editor->windowHandle()->isVisible());
    EXPECT_TRUE(editor->windowHandle()->isExposed()) << "mapped, not only marked visible";
    // The size its view asks for: one row of controls in the view's margin.
    using View = au::EditorDescription;
    EXPECT_EQ(editor->size(), QSize(int(View::standardWidth), int(View::heightFor(1))));
    EXPECT_GE(editor->height(), 2 * View::margin + View::rowHeight);
    EXPECT_TRUE(editor->screen()->availableGeometry().contains(editor->frameGeometry())) << "within the screen";

    // Home on its slider: the running effect goes to −40 dB, and so does what the speakers play.
    QSlider* slider = nullptr;
    for (QSlider* s : editor->findChildren<QSlider*>())
        if (s->accessibleName() == "Gain") slider = s;
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(editor->rect().contains(QRect(slider->mapTo(editor, QPoint(0, 0)), slider->size()))) << "the slider is inside the window";
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    QTest::keyClick(slider, Qt::Key_Home);
    settle();
    speakers.play(500);
    EXPECT_NEAR(speakers.toneDB(1000) - dry, -40, 1.0);

    // Closing the window as its close button does saves the effect's state with the slot.
    EXPECT_FALSE(Shared::audio().plugins(audioapp::PluginTarget::output)[0].state);
    editor->close();
    settle();
    EXPECT_EQ(shownTitled("Gain"), nullptr);
    const auto saved = Shared::audio().plugins(audioapp::PluginTarget::output)[0].state;
    ASSERT_TRUE(saved) << "the state is saved when the editor closes";
    const auto state = au::readPlist(saved->view());
    ASSERT_TRUE(state && state->dictionary());
    const auto* params = state->dictionary()->at("parameters").dictionary();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->at("gainDB").number(), -40.0);
}
