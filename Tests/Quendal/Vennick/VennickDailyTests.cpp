// The venue controller's start-up, daily job and milestone cards, in virtual time.
#include <gtest/gtest.h>

#include "Quendal/Vennick/ShareSession.h"
#include "Support/Files.h"
#include "VennickHarness.h"

namespace {

using namespace vennickharness;
using quendalkit::VennickMilestone;

// Harness time is counted in seconds, so hour spans are multiplied out before they go to advance()
// or into a Date.
constexpr double kHour = 3600;

// Each test gets its own Harness, and with it a fresh clock, saved state and venue stub. Tests
// that loop over cases build a local Harness per case instead, so that a stamp or request from one
// case can't affect the next.
struct DailyFixture : ::testing::Test {
    Harness h;

    // A take on the shelf, so the timers' trigger has something to do.
    void seedTake() {
        VennickState s;
        s.takes = {takeOf("v-1", std::nullopt)};
        h.seedState(s);
    }
    // The notices request is the first one the daily job sends, so this count stands for the
    // number of times the job ran.
    std::size_t noticeCalls() const { return h.venue->to("api/shelf/notices").size(); }
};

TEST(VennickFirstDailyDelay, OnlyAFiniteNumberOfZeroOrMoreCounts) {
    struct Case {
        std::optional<std::string> text;
        double seconds;
    };
    // 90 seconds is the fallback for an unset or refused text. Parsing is stricter than "finite
    // and not negative": an exponent, a hex prefix or a leading space is refused too, so "1e3"
    // gives 90 and not 1000. A bare point at either end is accepted, and "-0" passes because it
    // compares equal to 0.
    const std::vector<Case> cases{
        {std::nullopt, 90}, {"5", 5}, {"0", 0},   {"2.5", 2.5}, {"x", 90},     {"inf", 90}, {"nan", 90}, {"-3", 90},
        {"1e3", 90},        {"", 90}, {" 5", 90}, {"0x10", 90}, {"1e400", 90}, {"5.", 5},   {".5", 0.5}, {"-0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VennickController::firstDailyDelay(c.text), c.seconds) << c.text.value_or("(unset)");
}

TEST_F(DailyFixture, TheFirstCheckWaitsForTheEnvironmentsDelay) {
    struct Case {
        std::optional<std::string> first;
        double seconds;
    };
    for (const auto& c : std::vector<Case>{{"5", 5}, {"x", 90}, {"inf", 90}, {std::nullopt, 90}}) {
        Harness local;
        VennickState s;
        s.takes = {takeOf("v-1", std::nullopt)};
        local.seedState(s);
        if (c.first) local.environment["NORVANE_DAILY_TIMER_FIRST"] = *c.first;
        auto& venue = local.make();
        venue.start();
        // The two advances sit half a second either side of the delay: for "5" there is no request
        // at 4.5 s and one at 5.5 s. The stamp must then read exactly 5 s after the harness's
        // start time of 800,000,000, the moment the timer fired and not the moment of the check.
        local.advance(c.seconds - 0.5);
        EXPECT_TRUE(local.venue->to("api/shelf/notices").empty()) << c.first.value_or("(unset)");
        local.advance(1);
        EXPECT_EQ(local.venue->to("api/shelf/notices").size(), 1u) << c.first.value_or("(unset)");
        EXPECT_EQ(venue.state.get().lastDaily, Date{800'000'000.0 + c.seconds});
    }
}

TEST_F(DailyFixture, TimerTriggersDoNothingWithoutTakesOrSharesButTheUpdateHookRunsTheJob) {
    auto& venue = h.make();
    venue.start();
    // This passes the 90-second first check and the 6-hour tick; the wake after it is a third
    // trigger. With no takes or shares, none of them may send a request or leave a stamp.
    h.advance(90 + 7 * kHour);
    h.didWake.emit();
    h.advance(1);
    EXPECT_TRUE(h.venue->sent.empty());
    EXPECT_FALSE(venue.state.get().lastDaily.has_value());

    // Passing true waives only the need for a take or a share. The 20-hour limit still applies, as
    // the next test shows by passing true while a fresh stamp exists.
    ASSERT_TRUE(h.run(venue.runDailyIfDue(true)));
    EXPECT_EQ(noticeCalls(), 1u);
    EXPECT_EQ(venue.state.get().lastDaily, h.now());
    EXPECT_EQ(h.onDisk().lastDaily, h.now());
}

TEST_F(DailyFixture, TheJobIsStampedBeforeItsFirstCallSoATriggerMeanwhileFindsItNotDue) {
    seedTake();
    // The outer optional says whether the notices request was seen at all, the inner one is the
    // stamp at that moment. This keeps "never asked" apart from "asked before stamping".
    std::optional<std::optional<Date>> stampSeen;
    // The answer handler is installed before the controller exists, so it reaches the controller
    // through this pointer and checks it for null.
    VennickController* seen = nullptr;
    h.venue->answer = [&](const ShelfRequest& r) {
        if (r.path == "api/shelf/notices" && seen && !stampSeen) stampSeen = seen->state.get().lastDaily;
        return r.path == "api/shelf/notices" ? ok(R"({"notices":[]})", 5) : ok("{}");
    };
    auto& venue = h.make();
    seen = &venue;
    const Date start = h.now();
    // Spawned and not run to its end, because the 5-second answer has to leave this job waiting
    // while the second call and the wake arrive.
    runtime::spawn(h.rt.main(), venue.runDailyIfDue(true));
    h.advance(1);
    ASSERT_TRUE(h.run(venue.runDailyIfDue(true)));
    h.didWake.emit();
    h.advance(10);
    EXPECT_EQ(noticeCalls(), 1u);
    ASSERT_TRUE(stampSeen.has_value());
    EXPECT_EQ(*stampSeen, start);
}

TEST_F(DailyFixture, TheJobRunsAtMostOncePerTwentyHours) {
    seedTake();
    auto& venue = h.make();
    venue.start();
    h.advance(90);
    EXPECT_EQ(noticeCalls(), 1u);
    // The 6-hour ticks at 6, 12 and 18 hours and a wake find it not due; the 24-hour tick does.
    h.advance(6 * kHour);
    h.didWake.emit();
    h.advance(12 * kHour);
    EXPECT_EQ(noticeCalls(), 1u);
    // The job was stamped at 90 s. The 18-hour tick comes 64,710 s after that, short of the 72,000
    // s in 20 hours; the 24-hour tick comes 86,310 s after it and runs the job. The clock now
    // stands at 24 hours and 90 s, but the stamp holds the tick's own time.
    h.advance(6 * kHour);
    EXPECT_EQ(noticeCalls(), 2u);
    EXPECT_EQ(venue.state.get().lastDaily, Date{800'000'000.0 + 24 * kHour});
}

TEST_F(DailyFixture, DueAtTwentyHoursOrWhenTheLastRunLiesAhead) {
    struct Case {
        double lastAgo;
        bool due;
    };
    // The limit is inclusive: 71,940 s ago is not due, 72,000 s ago is. A negative lastAgo puts
    // the stamp 60 s in the future, as after a clock is set back, and that counts as due so the
    // job isn't held up until the clock catches up.
    for (const auto& c : std::vector<Case>{{20 * kHour - 60, false}, {20 * kHour, true}, {-60, true}}) {
        Harness local;
        VennickState s;
        s.takes = {takeOf("v-1", std::nullopt)};
        s.lastDaily = Date{local.now().seconds - c.lastAgo};
        local.seedState(s);
        auto& venue = local.make();
        ASSERT_TRUE(local.run(venue.runDailyIfDue(false)));
        EXPECT_EQ(local.venue->to("api/shelf/notices").size(), c.due ? 1u : 0u) << c.lastAgo;
    }
}

TEST_F(DailyFixture, AWakeRunsTheJob) {
    seedTake();
    auto& venue = h.make();
    venue.start();
    // 30 s is well before the 90-second first check, so only the wake can have started the job.
    h.advance(30);
    h.didWake.emit();
    h.advance(1);
    EXPECT_EQ(noticeCalls(), 1u);
    EXPECT_EQ(venue.state.get().lastDaily, Date{800'000'000.0 + 30});
}

TEST_F(DailyFixture, NoStartKeepsTheTimersOffUnlessTheDailyTimerIsAskedFor) {
    {
        Harness local;
        VennickState s;
        s.takes = {takeOf("v-1", std::nullopt)};
        local.seedState(s);
        local.environment["QUENDAL_NO_START"] = "1";
        auto& venue = local.make();
        venue.start();
        // Seven hours covers both the first check and the 6-hour tick. The variable silences these
        // and the wake, yet a direct runDailyIfDue call still works.
        local.advance(7 * kHour);
        local.didWake.emit();
        local.advance(1);
        EXPECT_TRUE(local.venue->sent.empty());
        ASSERT_TRUE(local.run(venue.runDailyIfDue(true)));
        EXPECT_EQ(local.venue->to("api/shelf/notices").size(), 1u);
    }
    {
        Harness local;
        VennickState s;
        s.takes = {takeOf("v-1", std::nullopt)};
        local.seedState(s);
        local.environment["QUENDAL_NO_START"] = "1";
        local.environment["NORVANE_DAILY_TIMER"] = "1";
        auto& venue = local.make();
        venue.start();
        local.advance(91);
        EXPECT_EQ(local.venue->to("api/shelf/notices").size(), 1u);
    }
}

TEST_F(DailyFixture, TheDayCallStoresTheUtcDayItsAnswerCameOnAndAFailureKeepsTheLastOne) {
    VennickState s;
    s.shared = {sharedOf("mine-1")};
    s.lastDayCall = "2026-01-01";
    h.seedState(s);
    // 2026-05-20 23:59:59 UTC; the day call answers two seconds later, on the 21st.
    h.rt.manualClock().setNow(support::Date::fromUnix(1779321599.0).seconds);
    // The handler captures this by reference, so flipping it later changes the day call's answer
    // without installing a new handler.
    bool dayFails = true;
    h.venue->answer = [&](const ShelfRequest& r) {
        if (r.path == "api/shelf/notices") return ok(R"({"notices":[]})");
        if (r.path == "api/shelf/day") return dayFails ? status(500, R"({"error":"busy"})") : ok("{}", 2);
        return ok("{}");
    };
    auto& venue = h.make();
    ASSERT_TRUE(h.run(venue.runDailyIfDue(false)));
    EXPECT_EQ(h.venue->to("api/shelf/day").size(), 1u);
    EXPECT_EQ(venue.state.get().lastDayCall, "2026-01-01");

    dayFails = false;
    auto copy = venue.state.get();
    // The first run stamped lastDaily even though its day call failed, so the stamp must be
    // cleared or the second run would not be due.
    copy.lastDaily.reset();
    venue.commit(copy);
    ASSERT_TRUE(h.run(venue.runDailyIfDue(false)));
    EXPECT_EQ(h.venue->to("api/shelf/day").size(), 2u);
    // The request left on the 20th and was answered at 00:00:01 on the 21st; the day of the answer
    // is the one stored.
    EXPECT_EQ(venue.state.get().lastDayCall, "2026-05-21");
    EXPECT_EQ(h.onDisk().lastDayCall, "2026-05-21");
}

TEST_F(DailyFixture, StartComputesNoticesAndActiveDays) {
    auto recipe = recipeNamed("Warm desk");
    h.seedRecipes({recipe}, recipe.id);
    VennickState s;
    auto t = takeOf("v-1", recipe.id);
    t.takeToken = "tok";
    t.counted = true;
    t.askFrom = Date{h.now().seconds + 86400};
    t.askUntil = Date{h.now().seconds + 10 * 86400};
    s.takes = {t};
    ShelfNotice n;
    n.id = "n-1";
    n.kind = ShelfNoticeKind::update;
    n.vennickId = "v-1";
    n.title = "Warm desk";
    n.version = 2;
    s.notices = {StoredNotice{n, Date{1}}};
    h.seedState(s);
    // This holds back the timers only. start() still works out the notices, active days and
    // milestones, and saves the result, which is why the file on disk is checked too.
    h.environment["QUENDAL_NO_START"] = "1";
    auto& venue = h.make();
    venue.start();
    ASSERT_EQ(venue.notices.get().size(), 1u);
    EXPECT_EQ(venue.notices.get()[0].id, "n-1");
    EXPECT_EQ(venue.state.get().takes[0].activeDays.size(), 1u);
    EXPECT_TRUE(venue.state.get().milestones.has_value());
    EXPECT_TRUE(h.onDisk().milestones.has_value());
}

// ---- Milestone cards ----

struct MilestoneFixture : ::testing::Test {
    Harness h;
    VennickMilestone tenTakes{VennickMilestone::Kind::plain(VennickMilestone::Kind::Case::tenTakes), std::nullopt, 10};
    VennickMilestone pickle{VennickMilestone::Kind::plain(VennickMilestone::Kind::Case::pickle), std::nullopt, 11};

    // The cards are put into the saved state before the controller is made, so it loads them and
    // doesn't have to earn them. The window is still closed on return, so no card shows yet.
    VennickController& startWithTwoQueued() {
        VennickState s;
        s.milestones = MilestoneProgress{};
        s.milestones->queued = {tenTakes, pickle};
        h.seedState(s);
        auto& venue = h.make();
        venue.start();
        return venue;
    }
    // Reads the saved file and not the controller's memory. The milestones must already be in that
    // file, since the optional is dereferenced unchecked.
    std::size_t queuedOnDisk() const { return h.onDisk().milestones->queued.size(); }
};

TEST_F(MilestoneFixture, TwoQueuedCardsShowInTurnWhileTheWindowIsOpen) {
    auto& venue = startWithTwoQueued();
    EXPECT_FALSE(venue.milestone.get());
    // Opening the window shows the first card at once, with no time passing. The card leaves the
    // saved queue as it appears, not when it ends.
    h.nav.setWindowOpen(true);
    EXPECT_EQ(venue.milestone.get(), tenTakes);
    EXPECT_EQ(queuedOnDisk(), 1u);
    h.advance(3.5);
    EXPECT_EQ(venue.milestone.get(), tenTakes);
    h.advance(0.2);
    EXPECT_EQ(venue.milestone.get(), pickle);
    EXPECT_EQ(queuedOnDisk(), 0u);
    // The pickle card came at 3.6 s and shows for 2.6 s.
    h.advance(2.4);
    EXPECT_EQ(venue.milestone.get(), pickle);
    // The second card ends at 3.6 + 2.6 = 6.2 s; the checks fall at 6.1 s and 6.3 s.
    h.advance(0.2);
    EXPECT_FALSE(venue.milestone.get());
}

TEST_F(MilestoneFixture, ClosingTheWindowDropsTheShowingCardAndTheNextWaits) {
    auto& venue = startWithTwoQueued();
    h.nav.setWindowOpen(true);
    EXPECT_EQ(venue.milestone.get(), tenTakes);
    h.nav.setWindowOpen(false);
    EXPECT_FALSE(venue.milestone.get());
    h.advance(10);
    EXPECT_FALSE(venue.milestone.get());
    // The dropped card had left the queue when it was shown, so it does not come back; reopening
    // goes on to the next one.
    EXPECT_EQ(venue.state.get().milestones->queued, std::vector<VennickMilestone>{pickle});
    h.nav.setWindowOpen(true);
    EXPECT_EQ(venue.milestone.get(), pickle);
}

TEST_F(MilestoneFixture, CardsWaitWhileAShareIsOpen) {
    auto& venue = startWithTwoQueued();
    venue.setSharing(vennickapp::ShareSession::make(venue.shared_from_this(), recipeNamed("Open share"),
                                                    vennickapp::ShareSession::Mode::share(), std::nullopt, std::nullopt,
                                                    {}));
    h.nav.setWindowOpen(true);
    h.advance(10);
    EXPECT_FALSE(venue.milestone.get());
    EXPECT_EQ(queuedOnDisk(), 2u);
    // Clearing the share is itself a chance to show a card: the window stayed open throughout and
    // needs no reopening.
    venue.setSharing(nullptr);
    EXPECT_EQ(venue.milestone.get(), tenTakes);
}

TEST_F(MilestoneFixture, AFailedSaveKeepsTheCardQueued) {
    auto& venue = startWithTwoQueued();
    // The hook makes every file operation it is asked about fail. It is cleared straight after the
    // window opens, before the disk is read back and so that it can't reach later tests.
    support::files::setFaultHook([](std::string_view) { return true; });
    h.nav.setWindowOpen(true);
    support::files::setFaultHook({});
    // A card shows only once its removal from the queue is saved. When the save fails, memory and
    // disk both keep the two cards.
    EXPECT_FALSE(venue.milestone.get());
    EXPECT_EQ(venue.state.get().milestones->queued.size(), 2u);
    EXPECT_EQ(queuedOnDisk(), 2u);
    // The next chance, with the disk writable again, shows it.
    h.nav.setWindowOpen(false);
    h.nav.setWindowOpen(true);
    EXPECT_EQ(venue.milestone.get(), tenTakes);
}

} // namespace

namespace {

using namespace vennickharness;

TEST(VennickStop, StoppingEndsTheRunningJobAndTheTimers) {
    Harness h;
    VennickState s;
    s.takes = {takeOf("v-1", std::nullopt)};
    // With a share present the job has more requests to send after the notices, so their absence
    // shows that it was really cut off.
    s.shared = {sharedOf("mine-1")};
    h.seedState(s);
    h.venue->answer = [](const ShelfRequest& r) {
        return r.path == "api/shelf/notices" ? ok(R"({"notices":[]})", 10) : ok("{}");
    };
    auto& venue = h.make();
    venue.start();
    h.didWake.emit();
    h.advance(1);
    ASSERT_EQ(h.venue->sent.size(), 1u);
    venue.stop();
    h.advance(30);
    // The notices call ended with the job: neither the own items nor the day call followed.
    EXPECT_EQ(h.venue->sent.size(), 1u);
    EXPECT_EQ(h.rt.pendingCount(), 0u);
    h.didWake.emit();
    // Thirty hours goes past the 20-hour limit counted from the first wake, so a 6-hour tick that
    // outlived stop() would find the job due and send a request.
    h.advance(30 * 3600.0);
    EXPECT_EQ(h.venue->sent.size(), 1u);
}

} // namespace
