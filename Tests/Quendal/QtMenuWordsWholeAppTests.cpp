// The running app on the demo desk in real Qt windows: a menu item draws its title, and its
// accessibility label is kept for assistive reading only. The mixer's options menu of an app
// whose volume was moved reads "Reset", and choosing it puts the volume back.

#include "QtPagesFixture.h"

#include "DeskSpeakers.h"

#include <QSlider>

#include "Platform/Permissions/Permissions.h"

using pagecontrolstest::QtPages;
using namespace shell;
using namespace seams;
namespace q = viewkit::q;

// Tunebox's volume moved on its slider, then its "…" menu opened by a click: the item
// reads "Reset" (its label "Reset Tunebox volume" stays with the action for accessibility), and
// choosing it sets the volume back to full.
TEST_F(QtPages, AMenuItemWithALabelDrawsItsTitle) {
    // Audio on, with the system-audio grant, the equalizer running and the music player heard.
    configureHearingAudio(shelltest::demoSetup(&windows, dir));
    ASSERT_TRUE(Shared::launch());
    rt.advance(runtime::seconds(1));
    auto& audio = Shared::audio();
    auto sound = audio.settings();
    sound.eq.enabled = true;
    audio.setSettings(sound);
    rt.advance(runtime::seconds(1));
    shelltest::DeskSpeakers{rt, *Shared::demoMac().audio}.play(1500); // the music player is heard
    show(AppPage::audio());
    ASSERT_TRUE(until([&] { return node(q::label("Tunebox volume")) != nullptr; }, 20)) << "Tunebox has a mixer row";
    QWidget* row = widget(q::label("Tunebox volume"));
    ASSERT_NE(row, nullptr);
    auto* slider = qobject_cast<QSlider*>(row);
    if (!slider) slider = row->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // A press on the track moves the volume to the point, then the arrow keys step it.
    click(slider);
    QTest::keyClick(slider->window()->windowHandle(), Qt::Key_Left);
    settle();
    ASSERT_TRUE(until([&] { return node(q::label("Tunebox options")) != nullptr; })) << "the row has its menu";
    ASSERT_EQ(audio.settings().mix.apps().size(), 1u);
    ASSERT_LT(audio.settings().mix.apps().begin()->second.volume, 1.0);

    click(widget(q::label("Tunebox options")));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the menu opens";
    QStringList drawn;
    for (QAction* a : menu->actions()) drawn << a->text();
    EXPECT_EQ(drawn, QStringList{"Reset"});
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* reset = menu->actions().front();
    EXPECT_EQ(reset->property("accessibleName").toString(), "Reset Tunebox volume");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(reset).center());
    settle();
    EXPECT_TRUE(audio.settings().mix.apps().empty()) << "Reset forgets the app's level";
    EXPECT_FALSE(until([&] { return node(q::label("Tunebox options")) != nullptr; }, 1));
}
