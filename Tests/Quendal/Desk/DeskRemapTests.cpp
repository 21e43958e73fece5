// Keys typed on the desk pass the app's own remapping the way the hardware's do: the input
// controller's hidutil mapping below the event system and its tap above it.

#include "../Input/InputWorld.h"

#include <algorithm>

#include "InputCore/InputPresets.h"
#include "InputCore/KeyLabel.h"
#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/DeskWindow.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using desk::DeskModel;

TEST(DeskRemap, CapsLockTypedOnTheDeskArrivesAsTheRemapEngineMakesIt) {
    inputtest::World w;
    auto& controller = w.make();
    controller.apply(*inputcore::InputPresets::find("caps-hyper"));
    controller.setActive(true);
    w.settle();
    ASSERT_EQ(controller.status.get(), input::InputController::Status::running);

    DeskModel::Services services;
    services.workspace = w.workspace;
    services.events = w.events;
    services.runner = w.processes;
    auto desk = DeskModel::make(services);
    EXPECT_EQ(desk->state().keyReplacements, 1u) << "hidutil was told to send F18 for Caps Lock";

    // A click is a tap: Escape reaches the apps, not Caps Lock and not F18.
    desk->press(57);
    w.settle(0.5);
    desk->refresh();
    // A plain Escape: the fn flag the F18 came with is not carried over.
    EXPECT_EQ(desk->state().delivered, (std::vector<std::string>{"Key down  ⎋ · code 53", "Key up  ⎋ · code 53"}));

    // Held with the holding switch on, it is Hyper: K arrives with all four modifiers.
    desk->clearDelivered();
    desk->setHolding(true);
    desk->press(57);
    w.settle(0.3);
    desk->setHolding(false);
    desk->press(40);
    desk->releaseAll();
    w.settle(0.5);
    desk->refresh();
    const auto& got = desk->state().delivered;
    EXPECT_NE(std::find(got.begin(), got.end(), "Key down  K · code 40 · ⌃⌥⇧⌘"), got.end())
        << ::testing::PrintToString(got);
    EXPECT_TRUE(
        std::none_of(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("Key down  ⎋"); }));
    controller.stopAll();
}

namespace {

QWidget* deskWidget(viewkitqt::QtHost& host, const viewkit::Query& query) {
    const viewkit::Node* n = host.host().root() ? qttest::findNode(*host.host().root(), query) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

} // namespace

// Caps Lock held as Hyper on the plain USB keyboard, through the desk window's real widgets:
// the keyboard pulled out mid-hold sends no key-up, and the input controller lets Hyper go at
// the removal notice, so the next key on the built-in keyboard comes without it.
TEST(DeskRemap, HyperHeldOnAKeyboardThatIsUnpluggedIsLetGoAtOnce) {
    qttest::app();
    inputtest::World w;
    auto& controller = w.make();
    controller.apply(*inputcore::InputPresets::find("caps-hyper"));
    controller.setActive(true);
    w.settle();
    ASSERT_EQ(controller.status.get(), input::InputController::Status::running);

    DeskModel::Services services;
    services.hid = w.hid;
    services.logitech = std::make_shared<const platform::hid::demo::Desk>(w.logi);
    services.workspace = w.workspace;
    services.events = w.events;
    services.runner = w.processes;
    auto desk = DeskModel::make(services);
    viewkitqt::QtWindow window(desk::windowTitle(), {desk::DeskView::width, desk::DeskView::height});
    window.host().setRoot(viewkit::make<desk::DeskView>(desk));
    window.show(true);
    window.host().settle();
    auto click = [&](const viewkit::Query& query, QPoint at = {}) {
        QWidget* target = deskWidget(window.host(), query);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, at.isNull() ? target->rect().center() : at);
        w.settle(0.3);
        desk->refresh();
        window.host().settle();
    };
    auto delivered = [&] { return ::testing::PrintToString(desk->state().delivered); };

    QWidget* typeOn = deskWidget(window.host(), viewkit::q::picker("Type on"));
    ASSERT_NE(typeOn, nullptr);
    click(viewkit::q::picker("Type on"), QPoint(typeOn->width() * 3 / 4, typeOn->height() / 2));
    ASSERT_TRUE(desk->state().typingOnUSBKeyboard);
    click(viewkit::q::toggle("Hold other keys down too"));
    ASSERT_TRUE(desk->holding());
    desk->clearDelivered();
    click(viewkit::q::label(inputcore::KeyLabel::name(57))); // down, past the hold time
    ASSERT_TRUE(desk->state().heldKeys.contains(57));
    EXPECT_NE(delivered().find("⌃⌥⇧⌘"), std::string::npos) << delivered();

    click(viewkit::q::label("Unplug Orrin K2 Keyboard"));
    EXPECT_FALSE(desk->state().typingOnUSBKeyboard);
    EXPECT_TRUE(desk->state().heldKeys.empty());
    click(viewkit::q::toggle("Hold other keys down too"));
    desk->clearDelivered();
    click(viewkit::q::label("K"));
    EXPECT_EQ(desk->state().delivered, (std::vector<std::string>{"Key down  K · code 40", "Key up  K · code 40"}))
        << "Hyper outlived its keyboard";
    controller.stopAll();
}
