// The add-a-TV flow in virtual time.

#include <gtest/gtest.h>

#include "AddTVDesk.h"

using namespace std::chrono_literals;
using addtvtest::AddTVDesk;
using addtvtest::ScriptedADB;
using quendalkit::DiscoveredTV;
using quendalkit::TVInstallError;
using quendalkit::TVInstallStep;
using tv::AddTVModel;
using Stage = tv::AddTVModel::Stage;

TEST(AddTVModel, ATypedAddressStandsInForTheAnnouncedTVWithThatAddress) {
    AddTVDesk desk;
    desk.announce("Living Room TV", {"192.0.2.10"});
    desk.announce("Den TV", {"192.0.2.7"});
    desk.ports->open = {"192.0.2.10"};
    auto m = desk.model();
    desk.startLooking(*m);
    EXPECT_EQ(AddTVDesk::ids(*m), (std::vector<std::string>{"Den TV@local.", "Living Room TV@local."}));

    // Text that is no address sets the problem and leaves no manual entry, and the listed TVs stay
    // as they were.
    m->address.set("  nonsense here ");
    m->checkAddress();
    EXPECT_EQ(m->addressProblem.get(),
              std::optional<std::string>("Enter the address from Settings › Network on your TV."));
    EXPECT_FALSE(m->manual());
    desk.rt.runUntilIdle();
    EXPECT_EQ(m->tvs.get().size(), 2u);

    // A valid address clears the earlier problem. The list stays at two entries because "manual"
    // takes the place of Living Room TV, which was announced with the same host.
    m->address.set("192.0.2.10");
    m->checkAddress();
    EXPECT_FALSE(m->addressProblem.get());
    desk.rt.runUntilIdle(); // the one-shot pass, without waiting for the loop's next one
    EXPECT_EQ(AddTVDesk::ids(*m), (std::vector<std::string>{"Den TV@local.", "manual"}));
    const DiscoveredTV typed = AddTVDesk::tvNamed(*m, "manual");
    EXPECT_EQ(typed.name, "192.0.2.10");
    ASSERT_TRUE(typed.address);
    EXPECT_EQ(typed.address->host(), "192.0.2.10");
    EXPECT_TRUE(typed.isReady);
    EXPECT_FALSE(AddTVDesk::tvNamed(*m, "Den TV@local.").isReady);
    m->close();
}

TEST(AddTVModel, APassIsDroppedOnceTheTypedEntryChanged) {
    AddTVDesk desk;
    desk.announce("Den TV", {"192.0.2.7"});
    // Each probe takes a second, which leaves time to change the typed entry while a pass is still
    // waiting for its answers.
    desk.ports->delay = 1;
    auto m = desk.model();
    std::vector<std::vector<std::string>> applied;
    // Counts the lists that are really applied. Subscribing does not report the present value, or
    // the single entry expected below would be two.
    auto sub = m->tvs.subscribe([&](const auto& list) {
        std::vector<std::string> names;
        for (const auto& t : list) names.push_back(t.name);
        applied.push_back(names);
    });
    m->browser()->start();
    desk.rt.runUntilIdle();
    m->start();
    desk.rt.advance(500ms); // the loop's first pass is probing
    m->address.set("192.0.2.20");
    m->checkAddress();
    desk.rt.advance(200ms); // that pass is probing too
    // The passes start at 0, 500 and 700 ms, and none can end before its one-second probe. The
    // first two therefore end after the entry has changed and must throw their results away.
    m->address.set("192.0.2.30");
    m->checkAddress();
    desk.rt.advance(2s);
    // Only the pass of the latest entry applied: neither the loop's nor the first typed one's.
    ASSERT_EQ(applied.size(), 1u);
    // Not sorted here: the typed entry comes ahead of the announced TVs.
    EXPECT_EQ(applied[0], (std::vector<std::string>{"192.0.2.30", "Den TV"}));
    m->close();
}

// Only the connect reply varies; get-state keeps its default "device". The text replies come with
// status 0, so the wording must decide: two of them start with "failed to connect to", yet one
// means rejected and the other unreachable.
TEST(AddTVModel, EachAnswerOfTheTVHasItsStage) {
    struct Case {
        const char* name;
        ScriptedADB::Reply connect;
        Stage expected;
    };
    const std::vector<Case> cases = {
        {"allowed before", std::string("connected to 192.0.2.10:5555"),
         Stage::sendingStep(TVInstallStep::installedVersion("3.4"))},
        {"said no", std::string("failed to connect to 192.0.2.10:5555: connection rejected"),
         Stage::of(Stage::rejected)},
        {"not there", std::string("failed to connect to '192.0.2.10:5555': No route to host"),
         Stage::failedWith("The TV couldn’t be reached. Check that it’s on and USB debugging is enabled.")},
        {"adb too slow", TVInstallError::timedOut,
         Stage::failedWith("The TV took too long to answer. Check that it’s on, then try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case gives it its own clock, counters and adb record.
        AddTVDesk desk;
        desk.announce("Living Room TV", {"192.0.2.10"});
        desk.ports->open = {"192.0.2.10"};
        desk.adb->connectReply = c.connect;
        auto m = desk.model();
        EXPECT_FALSE(m->needsTools.get());
        desk.startLooking(*m);
        desk.install(*m, "Living Room TV@local.");
        desk.rt.runUntilIdle();
        EXPECT_EQ(m->stage.get(), c.expected);
        // The model asks getADB even though an adb is installed, and is given that one's path
        // back.
        EXPECT_EQ(desk.fetches, 1);
        EXPECT_EQ(m->executable(), std::optional<std::string>("/desk/usr/local/bin/adb"));
        m->close();
    }
}

TEST(AddTVModel, InstallingReportsEachStepAndStopsLooking) {
    AddTVDesk desk;
    desk.announce("Living Room TV", {"192.0.2.10"});
    desk.ports->open = {"192.0.2.10"};
    auto m = desk.model();
    std::vector<Stage> stages;
    // Subscribed before the attempt, because the steps follow one another within a single
    // runUntilIdle and get() would show only the last.
    auto sub = m->stage.subscribe([&](const Stage& s) { stages.push_back(s); });
    // Fixes the clock before Install is pressed, so the start time carried by the waiting stage is
    // known exactly.
    desk.rt.manualClock().setNow(800'000'000);
    desk.startLooking(*m);
    desk.install(*m, "Living Room TV@local.");
    desk.rt.runUntilIdle();
    // Waiting comes first even when the TV accepts at once, and no tools stage appears because an
    // adb is installed.
    const std::vector<Stage> expected = {
        Stage::waitingSince(800'000'000),
        Stage::sendingStep({TVInstallStep::approved, {}}),
        Stage::sendingStep({TVInstallStep::verifying, {}}),
        Stage::sendingStep(TVInstallStep::installingVersion("3.4")),
        Stage::sendingStep(TVInstallStep::installedVersion("3.4")),
    };
    EXPECT_EQ(stages, expected);
    // Both the model's own loop and the browser beneath it must have stopped, not just one of
    // them.
    EXPECT_FALSE(m->discovering());
    EXPECT_FALSE(m->browser()->browsing());
    EXPECT_EQ(desk.adb->count("install"), 1u);
    m->close();
}

TEST(AddTVModel, WaitingPollsEveryTwoSecondsThroughTimeOutsUntilAllowed) {
    AddTVDesk desk;
    desk.announce("Living Room TV", {"192.0.2.10"});
    desk.ports->open = {"192.0.2.10"};
    // This connect reply means the TV is still asking its owner, so the model goes on to poll
    // get-state instead of failing.
    desk.adb->connectReply = std::string("failed to authenticate to 192.0.2.10:5555");
    // A time-out here only costs one poll, whereas the same error from connect ends the attempt.
    // "device" is the answer that lets the install go on.
    desk.adb->states = {TVInstallError::timedOut, std::string("unauthorized"), std::string("error: device offline"),
                        std::string("error: device '192.0.2.10:5555' not found"), std::string("device")};
    auto m = desk.model();
    desk.startLooking(*m);
    desk.install(*m, "Living Room TV@local.");
    desk.rt.runUntilIdle();
    EXPECT_EQ(m->stage.get().kind, Stage::waiting);
    // The first poll comes a full two seconds after the connect reply, not straight away.
    desk.rt.advance(1900ms);
    EXPECT_TRUE(desk.adb->statePolls.empty());
    // Now at 9.9 s: the polls at 2, 4, 6 and 8 s have used up the first four replies. The next
    // advance passes 10 s, where the fifth poll reads "device".
    desk.rt.advance(8s);
    EXPECT_EQ(desk.adb->statePolls, (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(m->stage.get().kind, Stage::waiting); // a time-out, then waiting and unreachable answers
    desk.rt.advance(2s);
    EXPECT_EQ(desk.adb->statePolls.size(), 5u);
    EXPECT_EQ(m->stage.get(), Stage::sendingStep(TVInstallStep::installedVersion("3.4")));
    m->close();
}

TEST(AddTVModel, ASayNoWhileWaitingIsRejectedAndOtherPollFailuresAreShown) {
    struct Case {
        ScriptedADB::Reply poll;
        Stage expected;
    };
    // The first text holds both "unauthorized", which alone would mean keep waiting, and
    // "connection rejected"; the rejection has to win.
    const std::vector<Case> cases = {
        {std::string("error: device unauthorized.\nconnection rejected"), Stage::of(Stage::rejected)},
        {TVInstallError::installFailed,
         Stage::failedWith("The TV couldn’t install Norvane. Keep it on and try again.")},
    };
    for (const auto& c : cases) {
        AddTVDesk desk;
        desk.announce("Living Room TV", {"192.0.2.10"});
        desk.ports->open = {"192.0.2.10"};
        desk.adb->connectReply = std::string("failed to authenticate to 192.0.2.10:5555");
        // The first poll keeps the model waiting, so the case's own reply is met at the second
        // one, at 4 s.
        desk.adb->states = {std::string("unauthorized"), c.poll};
        auto m = desk.model();
        desk.startLooking(*m);
        desk.install(*m, "Living Room TV@local.");
        desk.rt.advance(10s);
        EXPECT_EQ(m->stage.get(), c.expected);
        // Ten seconds leave room for five polls, so a count of two shows that the polling ended
        // with the failure.
        EXPECT_EQ(desk.adb->statePolls.size(), 2u);
        EXPECT_EQ(desk.adb->count("install"), 0u);
        m->close();
    }
}

TEST(AddTVModel, FetchingTheToolsShowsItsStageAndAFailedFetchKeepsNeedingThem) {
    AddTVDesk desk;
    desk.announce("Living Room TV", {"192.0.2.10"});
    desk.ports->open = {"192.0.2.10"};
    // With no adb installed the model needs the tools from the start, and the fetch gives the
    // desk's private copy.
    desk.installed.reset();
    desk.fetchTakes = 5;
    // This error has a sentence of its own about platform-tools. The fetch ends at 5 s, so the
    // stage is seen during it at 1 s and after it at 6 s.
    desk.fetchFails = TVInstallError::tools;
    auto m = desk.model();
    EXPECT_TRUE(m->needsTools.get());
    desk.startLooking(*m);
    desk.install(*m, "Living Room TV@local.");
    desk.rt.advance(1s);
    EXPECT_EQ(m->stage.get(), Stage::of(Stage::gettingTools));
    desk.rt.advance(5s);
    EXPECT_EQ(m->stage.get(),
              Stage::failedWith("Google’s platform-tools couldn’t be set up. Check your connection and try again."));
    EXPECT_TRUE(m->needsTools.get());

    // Another kind of failure reads as the general sentence; then a fetch that works.
    desk.fetchFails = std::string("disk full");
    // The second try fails in the fetch as well, before adb is run, so it adds no disconnect to
    // the count checked at the end.
    m->attempt(true);
    desk.rt.advance(1s);
    EXPECT_EQ(m->stage.get(), Stage::of(Stage::gettingTools));
    desk.rt.advance(5s);
    EXPECT_EQ(m->stage.get(), Stage::failedWith("Norvane couldn’t finish. Check the connection and try again."));

    desk.fetchFails.reset();
    m->attempt(true);
    desk.rt.advance(6s);
    // Cleared only by a fetch that succeeds; both failures before it left the flag on.
    EXPECT_FALSE(m->needsTools.get());
    EXPECT_EQ(m->stage.get(), Stage::sendingStep(TVInstallStep::installedVersion("3.4")));
    EXPECT_EQ(desk.adb->count("disconnect"), 1u); // asked again: the earlier connection dropped first
    // One fetch for each try: a failed one is not remembered, and the next starts over.
    EXPECT_EQ(desk.fetches, 3);
    m->close();
    EXPECT_EQ(desk.serverStops, 1); // our own copy ran: its server is told to stop
}

TEST(AddTVModel, CancellingIsSilent) {
    // Closing while waiting for Allow: the polling ends, the stage stays.
    {
        AddTVDesk desk;
        desk.announce("Living Room TV", {"192.0.2.10"});
        desk.ports->open = {"192.0.2.10"};
        desk.adb->connectReply = std::string("failed to authenticate to 192.0.2.10:5555");
        desk.adb->states = {std::string("unauthorized")};
        auto m = desk.model();
        desk.startLooking(*m);
        desk.install(*m, "Living Room TV@local.");
        // Past the first poll at 2 s and short of the second at 4 s, so the model is closed in the
        // middle of a wait.
        desk.rt.advance(3s);
        ASSERT_EQ(desk.adb->statePolls.size(), 1u);
        const Stage before = m->stage.get();
        m->close();
        // Long enough for ten more polls if the loop had outlived close().
        desk.rt.advance(20s);
        EXPECT_EQ(desk.adb->statePolls.size(), 1u);
        EXPECT_EQ(m->stage.get(), before);
        EXPECT_EQ(desk.serverStops, 0); // an adb of the Mac's own is left alone
    }
    // Back to TVs while the tools download, which then fails: the list, no message.
    {
        AddTVDesk desk;
        desk.announce("Living Room TV", {"192.0.2.10"});
        desk.ports->open = {"192.0.2.10"};
        desk.installed.reset();
        desk.fetchTakes = 5;
        desk.fetchFails = std::string("connection lost");
        auto m = desk.model();
        desk.startLooking(*m);
        desk.install(*m, "Living Room TV@local.");
        // The download is under way and would fail at 5 s. Going back at 1 s has to detach it from
        // the stage before that.
        desk.rt.advance(1s);
        m->back();
        // The attempt had stopped the looking, so the list needs a new start().
        m->start();
        // Runs past the moment the fetch would have failed; an error let through would show as a
        // failed stage instead of the default one.
        desk.rt.advance(10s);
        EXPECT_EQ(m->stage.get(), Stage{});
        EXPECT_FALSE(m->selected.get());
        EXPECT_TRUE(m->discovering());
        m->close();
        // The tools never arrived, so there is no private server to stop.
        EXPECT_EQ(desk.serverStops, 0);
    }
}

// Tries both ways an attempt can lack a target: nothing selected, then a TV without an address.
// Neither may ask for adb or leave the default stage.
TEST(AddTVModel, NoAttemptWithoutASelectedTVWithAnAddress) {
    AddTVDesk desk;
    auto m = desk.model();
    m->attempt(false);
    m->selected.set(DiscoveredTV{"x", "Quiet TV", std::nullopt, false});
    m->attempt(false);
    desk.rt.advance(5s);
    EXPECT_EQ(desk.fetches, 0);
    EXPECT_EQ(m->stage.get(), Stage{});
    m->close();
}

TEST(AddTVModel, TheNetworkHintComesAfter120SecondsOnlyWithoutAReadyTV) {
    {
        AddTVDesk desk;
        desk.announce("Den TV", {"192.0.2.7"}); // listed, never ready
        auto m = desk.model();
        m->start();
        // One second short of the limit, so that the next step tests the boundary itself.
        desk.rt.advance(119s);
        EXPECT_FALSE(m->showNetworkHelp.get());
        desk.rt.advance(1s);
        EXPECT_TRUE(m->showNetworkHelp.get());
        desk.ports->open = {"192.0.2.7"};
        // Time for the loop to make another pass and find the port that now answers. The hint,
        // once shown, is not taken back.
        desk.rt.advance(6s);
        EXPECT_TRUE(AddTVDesk::tvNamed(*m, "Den TV@local.").isReady);
        EXPECT_TRUE(m->showNetworkHelp.get()); // stays on
        m->close();
    }
    {
        AddTVDesk desk;
        desk.announce("Den TV", {"192.0.2.7"});
        // Ready from the first pass, so the hint must still be off well after 120 s.
        desk.ports->open = {"192.0.2.7"};
        auto m = desk.model();
        m->start();
        desk.rt.advance(200s);
        EXPECT_FALSE(m->showNetworkHelp.get());
        m->close();
    }
}
