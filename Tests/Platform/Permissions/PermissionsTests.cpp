/*
 * Checks the in-memory permission service: each grant has a state, requesting an undecided one
 * raises a prompt, and the answer becomes the state. The last test swaps the service used by the
 * whole process and puts the earlier one back.
 */
#include "Platform/Permissions/Permissions.h"

#include <gtest/gtest.h>

using namespace platform::permissions;

TEST(Permissions, StatesAndPrompts) {
    auto p = SimulatedPermissions::make();
    EXPECT_EQ(p->state(Grant::accessibility), GrantState::notDetermined);
    EXPECT_FALSE(p->isProcessTrusted());

    // An undecided grant prompts once; the answer sticks.
    p->setPromptAnswer(Grant::camera, GrantState::granted);
    EXPECT_EQ(p->request(Grant::camera), GrantState::granted);
    EXPECT_EQ(p->request(Grant::camera), GrantState::granted);
    EXPECT_EQ(p->promptCount(Grant::camera), 1u);
    // No answer was set for the microphone, so the prompt counts as refused. That refusal is
    // stored, and the second request returns it without a second prompt.
    EXPECT_EQ(p->request(Grant::microphone), GrantState::denied); // default answer
    EXPECT_EQ(p->request(Grant::microphone), GrantState::denied);
    EXPECT_EQ(p->promptCount(Grant::microphone), 1u);

    // A decided or restricted grant is not asked again.
    p->set(Grant::inputMonitoring, GrantState::restricted);
    EXPECT_EQ(p->request(Grant::inputMonitoring), GrantState::restricted);
    EXPECT_EQ(p->promptCount(Grant::inputMonitoring), 0u);

    p->set(Grant::accessibility, GrantState::granted);
    EXPECT_TRUE(p->isProcessTrusted());
    // Trust follows the accessibility grant as it stands, so taking the grant back ends it at
    // once.
    p->set(Grant::accessibility, GrantState::denied);
    EXPECT_FALSE(p->isProcessTrusted());
    EXPECT_EQ(name(Grant::systemAudioRecording), "systemAudioRecording");
    EXPECT_EQ(name(GrantState::notDetermined), "notDetermined");
}

TEST(Permissions, ProcessServiceCanBeReplaced) {
    auto mine = SimulatedPermissions::make();
    mine->set(Grant::accessibility, GrantState::granted);
    auto previous = installPermissions(mine);
    EXPECT_TRUE(permissions()->isProcessTrusted());
    // Later tests in the same process would otherwise see the accessibility grant made here.
    installPermissions(previous);
}
