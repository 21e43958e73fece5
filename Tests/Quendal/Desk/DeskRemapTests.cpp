// Keys typed on the desk pass the app's own remapping the way the hardware's do: the input
// controller's hidutil mapping below the event system and its tap above it.

#include "../Input/InputWorld.h"

#include <algorithm>

#include "InputCore/InputPresets.h"
#include "Quendal/Desk/DeskModel.h"
#include <gtest/gtest.h>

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
    EXPECT_NE(std::find(got.begin(), got.end(), "Key down  K · code 40 · ⌃⌥⇧⌘"), got.end()) << ::testing::PrintToString(got);
    EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("Key down  ⎋"); }));
    controller.stopAll();
}
