#include "Platform/Events/EventPoster.h"

#include <gtest/gtest.h>

using namespace platform::events;

TEST(EventPoster, RecordsPostedEventsAndFailsCreationOnRequest) {
    auto poster = SimulatedEventPoster::make();
    EXPECT_EQ(kQuendalEventMarker, 0x5155454E); // "QUEN"

    auto down = poster->createKeyboardEvent(EventSourceStateID::combinedSessionState, 9, true);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, EventType::keyDown);
    EXPECT_EQ(down->marker, 0);
    down->marker = kQuendalEventMarker;
    down->flags = kEventFlagMaskCommand;
    poster->post(EventTapLocation::session, *down);

    poster->failNextCreations(1);
    EXPECT_EQ(poster->createKeyboardEvent(EventSourceStateID::hidSystemState, 9, false), std::nullopt);
    auto up = poster->createKeyboardEvent(EventSourceStateID::hidSystemState, 9, false);
    ASSERT_TRUE(up);

    auto posted = poster->posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].tap, EventTapLocation::session);
    EXPECT_EQ(posted[0].event.marker, kQuendalEventMarker);
    EXPECT_EQ(posted[0].event.flags, kEventFlagMaskCommand);
    poster->clearPosted();
    EXPECT_TRUE(poster->posted().empty());
}

// The simulated Mac's poster posts into its event system: the event passes the taps with its
// flags and marker and reaches the apps as a typed key does.
TEST(EventPoster, TheSystemPosterPostsIntoTheEventSystem) {
    auto system = SimulatedEventSystem::make();
    SystemEventPoster poster(system);
    auto down = poster.createKeyboardEvent(EventSourceStateID::combinedSessionState, 9, true);
    ASSERT_TRUE(down);
    down->flags = kEventFlagMaskCommand;
    poster.post(EventTapLocation::hid, *down);
    auto up = poster.createKeyboardEvent(EventSourceStateID::combinedSessionState, 9, false);
    ASSERT_TRUE(up);
    up->marker = kQuendalEventMarker;
    poster.post(EventTapLocation::session, *up);
    const auto got = system->delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, SystemEventType::keyDown);
    EXPECT_EQ(got[0].integerField(EventField::keyboardKeycode), 9);
    EXPECT_EQ(got[0].flags, EventFlags::command);
    EXPECT_EQ(got[0].integerField(EventField::sourceUserData), 0);
    EXPECT_EQ(got[1].type, SystemEventType::keyUp);
    EXPECT_EQ(got[1].integerField(EventField::sourceUserData), kQuendalEventMarker);

    system->failNextEventCreations(1);
    EXPECT_EQ(poster.createKeyboardEvent(EventSourceStateID::hidSystemState, 9, true), std::nullopt);
}

// The process's poster is one object that posts into whichever event system is installed when
// it posts: a second Mac installed after it was taken gets the keys, the first gets none.
TEST(EventPoster, TheProcessPosterPostsIntoTheEventSystemInstalledNow) {
    auto first = SimulatedEventSystem::make();
    auto second = SimulatedEventSystem::make();
    auto before = installEventSystem(first);
    auto poster = eventPoster();
    EXPECT_EQ(eventPoster(), poster);
    installEventSystem(second);
    auto down = poster->createKeyboardEvent(EventSourceStateID::combinedSessionState, 9, true);
    ASSERT_TRUE(down);
    poster->post(EventTapLocation::hid, *down);
    installEventSystem(before);
    EXPECT_TRUE(first->delivered().empty());
    const auto got = second->delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].integerField(EventField::keyboardKeycode), 9);
    EXPECT_EQ(eventPoster(), poster);
}
