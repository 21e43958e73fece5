// The match step in the running app's Qt window for a shared-setup file handed to the app at
// launch, before the input controller's hub has found the Logitech devices: once they arrive
// its pop-up menus offer and show them, and a choice made with the keyboard on a menu holds.

#include <gtest/gtest.h>

#include "LogiDeskFile.h"
#include "QtPagesFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "Quendal/Input/InputController.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

namespace {

using namespace shell;
using namespace seams;
namespace q = viewkit::q;

struct QtTakeMatch : pagecontrolstest::QtPages {
    QComboBox* menu(const std::string& model) {
        QWidget* w = widget(q::label("Your device for " + model));
        if (!w) return nullptr;
        if (auto* combo = qobject_cast<QComboBox*>(w)) return combo;
        return w->findChild<QComboBox*>();
    }
    static QStringList items(QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
};

} // namespace

TEST_F(QtTakeMatch, AFileOpenedAtLaunchShowsTheLogitechDevicesTheHubFindsAfterIt) {
    // Opened right after the launch, as the command line's documents are.
    Shared::configure(shelltest::demoSetup(&windows, dir));
    ASSERT_TRUE(Shared::launch());
    Shared::openDocuments({shelltest::writeLogiDeskFile(dir)});
    auto session = Shared::vennick().take.get();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(until([&] { return Shared::input().logiDevices.get().size() == 2; })) << "the hub finds both";
    click(widget(q::button("Fit to my gear")));
    settle();
    ASSERT_EQ(session->stage.get(), vennickapp::TakeSession::Stage::match());

    QComboBox* keys = menu("MX Keys S");
    QComboBox* mouse = menu("MX Master 3S");
    ASSERT_NE(keys, nullptr) << "the keyboard's menu";
    ASSERT_NE(mouse, nullptr) << "the mouse's menu";
    EXPECT_EQ(keys->currentText().toStdString(), "MX Keys S");
    EXPECT_EQ(mouse->currentText().toStdString(), "MX Master 3S");
    EXPECT_TRUE(items(keys).contains("MX Keys S"));
    EXPECT_EQ(items(keys).last().toStdString(), "Nothing like it connected");

    // The person picks no keyboard from the menu with the keyboard: the plan follows.
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_End);
    settle();
    keys = menu("MX Keys S");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->currentText().toStdString(), "Nothing like it connected");
    ASSERT_TRUE(session->plan.get());
    EXPECT_FALSE(session->plan.get()->matches.front().receiver) << "no keyboard stands in";
    EXPECT_EQ(menu("MX Master 3S")->currentText().toStdString(), "MX Master 3S");
}
