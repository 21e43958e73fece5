// The permission assistant's card: what it chooses for each stage, permission and flag, and
// the same choices on the rendered tree, with its buttons pressed as a person would.

#include <gtest/gtest.h>

#include "Quendal/Onboarding/PermissionAssistantCard.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace onboarding;
using quendalkit::Permission;
using quendalkit::PermissionFlow;
using quendalkit::PermissionStatus;
using Stage = PermissionFlow::Stage;
using Card = PermissionAssistantCard;
namespace q = viewkit::q;

namespace {

// Brings a flow to the wanted stage through its own transitions, so each test starts from a state
// the flow can really reach. The order is fixed: prepare, begin to working, wait to waiting, and
// from there either the audio check or finish to ready.
PermissionFlow flowAt(Permission p, Stage stage, bool repair = false) {
    PermissionFlow f(p, repair, true);
    if (stage == Stage::prepare) return f;
    f.begin();
    if (stage == Stage::working) return f;
    f.wait();
    if (stage == Stage::waiting) return f;
    // The audio check branches off from waiting and returns before finish(), which would otherwise
    // move the flow on to ready.
    if (stage == Stage::checkAudio) {
        f.needsAudioCheck();
        return f;
    }
    f.finish();
    return f;
}

// An unset chip, action or help means the card must not offer one, so every row checks absence as
// well as text. An empty primary is expected for stages without such a button.
struct Case {
    const char* what;
    Card::Inputs in;
    std::string title;
    std::string primary; // prepare: the primary button; ready: the finish button
    std::optional<std::string> chip;
    std::optional<std::string> action;
    std::optional<std::string> help;
    bool finishLater;
};

// Fills in just the flow and the grant state. The remaining inputs keep their defaults, and a test
// sets the one flag it is about, so a difference in the result can be traced to that flag.
Card::Inputs in(Permission p, Stage s, PermissionStatus st = PermissionStatus::unknown, bool repair = false) {
    Card::Inputs i;
    i.flow = flowAt(p, s, repair);
    i.state = st;
    return i;
}

} // namespace

TEST(PermissionAssistantCard, ChoosesTextsAndButtonsForEachStageAndFlag) {
    // The permission is already granted here, yet the flow still waits: needsRestart must win and
    // offer the restart in place of the settings link.
    auto restart = in(Permission::inputMonitoring, Stage::waiting, PermissionStatus::granted);
    restart.needsRestart = true;
    // This input and the next differ only in the grant state. Unknown gives "Ready to check
    // audio", because the state cannot be read and has to be tried; undetermined gives the usual
    // "Waiting for your choice".
    auto unknownAudio = in(Permission::systemAudio, Stage::waiting, PermissionStatus::unknown);
    auto readableAudio = in(Permission::systemAudio, Stage::waiting, PermissionStatus::notDetermined);
    // With canRepair set, the camera's waiting stage gains a help row, "Access still isn’t
    // working?".
    auto camRepairable = in(Permission::camera, Stage::waiting, PermissionStatus::denied);
    camRepairable.canRepair = true;
    // A following grant changes the finish button from "Done" to "Continue to Input Monitoring".
    auto nextUp = in(Permission::accessibility, Stage::ready, PermissionStatus::granted);
    nextUp.nextGrant = Permission::inputMonitoring;
    // While the check runs the chip disappears, but the link to System Settings and "Finish later"
    // stay available.
    auto listening = in(Permission::systemAudio, Stage::checkAudio, PermissionStatus::granted);
    listening.audioCheckRunning = true;

    // The first three camera rows show what decides the button at prepare. A repair gives
    // "Continue" whatever the grant; otherwise undetermined gives "Ask for access", and an answer
    // already given leads to System Settings.
    const std::vector<Case> cases{
        {"repair at prepare",
         in(Permission::camera, Stage::prepare, PermissionStatus::granted, true),
         "Repair Camera",
         "Continue",
         {},
         {},
         {},
         false},
        {"camera undetermined",
         in(Permission::camera, Stage::prepare, PermissionStatus::notDetermined),
         "Set up Camera",
         "Ask for access",
         {},
         {},
         {},
         false},
        {"camera answered",
         in(Permission::camera, Stage::prepare, PermissionStatus::denied),
         "Set up Camera",
         "Open System Settings",
         {},
         {},
         {},
         false},
        {"mic driver at prepare",
         in(Permission::micDriver, Stage::prepare),
         "Set up Norvane Mic driver",
         "Continue",
         {},
         {},
         {},
         false},
        {"working", in(Permission::accessibility, Stage::working), "Preparing Accessibility…", "", {}, {}, {}, false},
        {"working repair",
         in(Permission::accessibility, Stage::working, PermissionStatus::unknown, true),
         "Clearing the old permission…",
         "",
         {},
         {},
         {},
         false},
        {"mic driver waiting",
         in(Permission::micDriver, Stage::waiting),
         "Enable Norvane Mic driver",
         "",
         "Waiting for your choice",
         {},
         {},
         true},
        {"system audio unknown",
         unknownAudio,
         "Enable System Audio Recording",
         "",
         "Ready to check audio",
         "Open System Audio Recording in System Settings",
         {},
         true},
        {"system audio readable",
         readableAudio,
         "Enable System Audio Recording",
         "",
         "Waiting for your choice",
         "Open System Audio Recording in System Settings",
         {},
         true},
        {"system audio denied",
         in(Permission::systemAudio, Stage::waiting, PermissionStatus::denied),
         "Audio access is still off.",
         "",
         "Waiting for your choice",
         "Open System Audio Recording in System Settings",
         {},
         true},
        {"restart needed", restart, "Access is on. One restart to finish.", "", "Waiting for the restart",
         "Restart Norvane", "Norvane isn’t listed?", true},
        {"camera repairable", camRepairable, "Enable Camera", "", "Waiting for your choice",
         "Open Camera in System Settings", "Access still isn’t working?", true},
        {"listening",
         listening,
         "Checking the audio path…",
         "",
         {},
         "Open System Audio Recording in System Settings",
         {},
         true},
        {"ready, last",
         in(Permission::paste, Stage::ready, PermissionStatus::granted),
         "Paste from Other Apps is ready.",
         "Done",
         "Access checked",
         {},
         {},
         false},
        {"ready, next",
         nextUp,
         "Accessibility is ready.",
         "Continue to Input Monitoring",
         "Access checked",
         {},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = Card::choose(c.in);
        EXPECT_EQ(got.title, c.title);
        // One column covers two fields: at ready the finish button's label is compared, at the
        // other stages the primary button's.
        EXPECT_EQ(c.in.flow.stage() == Stage::ready ? got.finish : got.primary, c.primary);
        EXPECT_EQ(got.chip, c.chip);
        // Reduces the optional action to its optional title, so a missing action compares equal to
        // an empty column and is not dereferenced.
        EXPECT_EQ(got.action ? std::optional(got.action->title) : std::nullopt, c.action);
        EXPECT_EQ(got.helpLabel, c.help);
        EXPECT_EQ(got.finishLater, c.finishLater);
    }

    // The restart changes the detail too; a repair's first row and its detail.
    EXPECT_EQ(Card::choose(restart).detail,
              "Choose Quit & Reopen if macOS asks, or restart here. Norvane will come back to this guide.");
    const auto repair = Card::choose(in(Permission::inputMonitoring, Stage::prepare, PermissionStatus::granted, true));
    // The checked access makes a list that is too short fail here instead of reading past its end.
    EXPECT_EQ(repair.instructions.at(0).first, "Clear the old permission");
    EXPECT_EQ(repair.instructions.at(1).second, "macOS may ask you to quit and reopen.")
        << "row 2 follows the permission in a repair too";
    // Accessibility's help offers the repair only while a reset may still be offered.
    auto ax = in(Permission::accessibility, Stage::waiting, PermissionStatus::denied);
    // With canRepair still unset there is a single help link. Setting it below must put the repair
    // link last.
    EXPECT_EQ(Card::choose(ax).helpLinks.size(), 1u);
    ax.canRepair = true;
    EXPECT_EQ(Card::choose(ax).helpLinks.back().title, "Try repairing this permission");
}

TEST(PermissionAssistantCard, ButtonsOnTheTreeCallTheirActionsAndTheHelpRowAsksForANewSize) {
    // Declared before the hosts, which are built on it, so it is destroyed after them.
    runtime::TestRuntime rt;
    std::vector<std::string> calls;
    Card::Actions a;
    // Makes an action that appends its own name to the list. The name is captured by value because
    // the action outlives this call; the list is captured by reference, so all the cards write to
    // the same one, in order.
    auto note = [&calls](std::string what) { return [&calls, what] { calls.push_back(what); }; };
    a.proceed = note("proceed");
    a.openSettings = note("openSettings");
    a.showFinder = note("showFinder");
    a.playChime = note("playChime");
    a.finish = note("finish");
    a.later = note("later");
    a.repair = note("repair");
    a.restart = note("restart");
    a.sizeDidChange = note("size");

    auto prepare = in(Permission::camera, Stage::prepare, PermissionStatus::notDetermined);
    viewkit::TestHost host(rt, viewkit::make<Card>(prepare, a));
    EXPECT_TRUE(host.exists("Set up Camera"));
    EXPECT_TRUE(host.exists("Your settings are kept"));
    host.press(q::button("Ask for access"));
    // "Cancel" at prepare and "Finish later" at waiting are two labels for one action, later, so
    // both are recorded under the same name.
    host.press(q::button("Cancel"));
    EXPECT_EQ(calls, (std::vector<std::string>{"proceed", "later"}));

    // The list is shared by the three cards in this test, so it is emptied before each new one.
    calls.clear();
    auto waiting = in(Permission::accessibility, Stage::waiting, PermissionStatus::denied);
    waiting.canRepair = true;
    viewkit::TestHost wait(rt, viewkit::make<Card>(waiting, a));
    EXPECT_FALSE(wait.exists(q::button("Show app in Finder"))) << "the help row starts collapsed";
    wait.press(q::button("Open Accessibility in System Settings"));
    wait.find(q::disclosure("Norvane isn’t listed?")).expand();
    // The links inside the row can be found only once it has opened, so the runtime has to finish
    // its pending work before the next press.
    rt.runUntilIdle();
    wait.press(q::button("Show app in Finder"));
    wait.press(q::button("Try repairing this permission"));
    wait.find(q::disclosure("Norvane isn’t listed?")).collapse();
    rt.runUntilIdle();
    wait.press(q::button("Finish later"));
    // Opening and closing the help row each record one "size", at the point where they happened
    // among the presses, so the card's owner hears of a new height both ways.
    EXPECT_EQ(calls, (std::vector<std::string>{"openSettings", "size", "showFinder", "repair", "size", "later"}));

    calls.clear();
    auto ready = in(Permission::accessibility, Stage::ready, PermissionStatus::granted);
    viewkit::TestHost done(rt, viewkit::make<Card>(ready, a));
    EXPECT_TRUE(done.exists("Access checked"));
    // The mark may sit on a container around the text, not on the text itself, so the loop climbs
    // up to three ancestors and stops at the first that has it.
    auto chip = done.find(q::text("Access checked"));
    bool marked = false;
    for (int up = 0; up < 3 && !marked; ++up) {
        chip = chip.parent();
        marked = chip.updatesFrequently();
    }
    EXPECT_TRUE(marked) << "the chip is marked as updating often";
    done.press(q::button("Done"));
    EXPECT_EQ(calls, (std::vector<std::string>{"finish"}));
}

// The card's buttons drawn as links follow Return and Enter when focused, as Space does; a
// modified Return is not theirs.
TEST(PermissionAssistantCard, AFocusedLinkFollowsReturnAndEnterAsSpace) {
    runtime::TestRuntime rt;
    std::vector<std::string> calls;
    Card::Actions a;
    auto note = [&calls](std::string what) { return [&calls, what] { calls.push_back(what); }; };
    a.openSettings = note("openSettings");
    a.showFinder = note("showFinder");
    a.repair = note("repair");
    a.later = note("later");
    auto waiting = in(Permission::accessibility, Stage::waiting, PermissionStatus::denied);
    waiting.canRepair = true;
    viewkit::TestHost host(rt, viewkit::make<Card>(waiting, a));
    // Two of the three links below are inside the help row, so it has to be open before they can
    // be focused.
    host.find(q::disclosure("Norvane isn’t listed?")).expand();
    rt.runUntilIdle();
    // One key press on one focused link, with the calls it should cause; an empty list means the
    // key must be ignored.
    struct Press {
        const char* link;
        std::uint16_t key;
        std::uint64_t flags;
        std::vector<std::string> calls;
    };
    namespace kc = viewkit::keycode;
    // "Show app in Finder" is tried with Return, with Space and with Command-Return. The first two
    // must act and the third must not, so the modifier alone makes the difference.
    const std::vector<Press> presses = {
        {"Open Accessibility in System Settings", kc::returnKey, 0, {"openSettings"}},
        {"Show app in Finder", kc::returnKey, 0, {"showFinder"}},
        {"Try repairing this permission", kc::keypadEnter, 0, {"repair"}},
        {"Show app in Finder", kc::space, 0, {"showFinder"}},
        {"Show app in Finder", kc::returnKey, viewkit::keyflag::command, {}},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.link) + " " + std::to_string(p.key));
        // Cleared for each row, so a row is compared with its own calls and not with those of
        // earlier presses.
        calls.clear();
        // Focus is set anew for each row because the key goes to whichever link has it, and the
        // rows move between links.
        host.find(q::button(p.link)).focus();
        host.pressKey(p.key, p.flags);
        EXPECT_EQ(calls, p.calls);
    }
}
