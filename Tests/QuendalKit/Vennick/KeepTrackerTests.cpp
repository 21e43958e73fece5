/*
 * Tests how a tracker decides whether a taken recipe was kept. noteActive adds the current local
 * day to a matching record, due turns those days into a stored verdict while the asking window is
 * open, and settle records how sending the answer went. All three change the caller's records in
 * place, so the tests inspect the vector after each call. Time comes from a settable clock.
 * DailyCheck, tested alongside, goes by UTC days instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "QuendalKit/Vennick/KeepTracker.h"

using namespace quendalkit;

namespace {

const UUID kKeepRecipe = *UUID::parse("11111111-2222-4333-8444-555555555555");
const UUID kOtherKeepRecipe = *UUID::parse("AAAAAAAA-2222-4333-8444-555555555555");

// 2026-03-10 12:00:00 UTC.
const Date kNoon = Date::fromUnix(1773144000.0);
constexpr double kDay = 86400;

// Builds a record that passes every check: counted, with a token, and a window open from 7 to 14
// days after noon, which is 17 to 24 March. Tests then spoil one field at a time.
TakeRecord trackedTake(std::string id, std::optional<UUID> recipe) {
    TakeRecord t;
    t.vennickId = std::move(id);
    t.title = "T";
    t.handle = "h";
    t.recipeID = recipe;
    t.counted = true;
    t.takeToken = "tok-" + t.vennickId;
    t.askFrom = Date{kNoon.seconds + 7 * kDay};
    t.askUntil = Date{kNoon.seconds + 14 * kDay};
    t.before = {{"audio", Data(std::string("1"))}};
    return t;
}

// The tracker reads the time through a pointer to this object, so the clock must outlive it and
// stay in place. Setting now takes effect on the tracker's next call.
struct KeepClock {
    Date now = kNoon;
    KeepTracker tracker(Calendar calendar = Calendar::utc()) {
        return KeepTracker([this] { return now; }, calendar);
    }
};

} // namespace

TEST(KeepTracker, NotesEachLocalDayOnce) {
    KeepClock clock;
    auto tracker = clock.tracker();
    std::vector<TakeRecord> takes = {trackedTake("v1", kKeepRecipe), trackedTake("v2", kKeepRecipe)};
    // The return value tells whether a record changed. It is false with no active recipe, with one
    // that no record belongs to, and on a second call the same day.
    EXPECT_FALSE(tracker.noteActive(std::nullopt, takes));
    EXPECT_FALSE(tracker.noteActive(kOtherKeepRecipe, takes));
    EXPECT_TRUE(tracker.noteActive(kKeepRecipe, takes));
    EXPECT_FALSE(tracker.noteActive(kKeepRecipe, takes));
    EXPECT_EQ(takes[0].activeDays, std::vector<std::string>{"2026-03-10"});
    // The first record already holds today: the second is not touched.
    EXPECT_TRUE(takes[1].activeDays.empty());

    // Untracked records are passed over.
    std::vector<TakeRecord> untracked = {trackedTake("a", kKeepRecipe), trackedTake("b", kKeepRecipe),
                                         trackedTake("c", kKeepRecipe)};
    // Each record fails for a different reason: not counted, already answered, or without a token.
    untracked[0].counted = false;
    untracked[1].answered = true;
    untracked[2].takeToken.reset();
    EXPECT_FALSE(tracker.noteActive(kKeepRecipe, untracked));
}

TEST(KeepTracker, KeepsTheNewestFortyDays) {
    KeepClock clock;
    auto tracker = clock.tracker();
    std::vector<TakeRecord> takes = {trackedTake("v1", kKeepRecipe)};
    // 41 days run from 10 March to 19 April. With room for 40, the oldest is dropped and the list
    // starts at 11 March.
    for (int i = 0; i < 41; ++i) {
        clock.now = Date{kNoon.seconds + i * kDay};
        ASSERT_TRUE(tracker.noteActive(kKeepRecipe, takes));
    }
    ASSERT_EQ(takes[0].activeDays.size(), 40u);
    EXPECT_EQ(takes[0].activeDays.front(), "2026-03-11");
    EXPECT_EQ(takes[0].activeDays.back(), tracker.dayKey(clock.now));
}

TEST(KeepTracker, LocalAndUTCDaysDifferLateEveningWestOfGreenwich) {
    // 2026-03-10 22:30 in a zone five hours behind UTC is 03:30 the next day in UTC.
    const Date evening = Date::fromUnix(1773144000.0 + 10.5 * 3600 + 5 * 3600);
    KeepClock clock;
    clock.now = evening;
    auto tracker = clock.tracker(Calendar::fixed(-5 * 3600));
    EXPECT_EQ(tracker.dayKey(evening), "2026-03-10");
    EXPECT_EQ(DailyCheck::utcDay(evening), "2026-03-11");
    std::vector<TakeRecord> takes = {trackedTake("v1", kKeepRecipe)};
    ASSERT_TRUE(tracker.noteActive(kKeepRecipe, takes));
    // The stored day is the local one, although it is already the 11th in UTC.
    EXPECT_EQ(takes[0].activeDays, std::vector<std::string>{"2026-03-10"});
    // An infinite time has no calendar day, so it gets a fixed placeholder key.
    EXPECT_EQ(dayKeyOf(Calendar::utc(), Date{std::numeric_limits<double>::infinity()}), "0000-00-00");
}

TEST(KeepTracker, DecidesInsideTheWindow) {
    KeepClock clock;
    auto tracker = clock.tracker();
    std::vector<TakeRecord> takes = {trackedTake("kept", kKeepRecipe),      trackedTake("twice", kKeepRecipe),
                                     trackedTake("gone", kOtherKeepRecipe), trackedTake("open", kKeepRecipe),
                                     trackedTake("late", kKeepRecipe),      trackedTake("early", kKeepRecipe)};
    takes[0].activeDays = {"2026-03-10", "2026-03-11", "2026-03-12"};
    // Repeats of one day count once, so this record has a single active day and is judged not
    // kept, while three different days are enough.
    takes[1].activeDays = {"2026-03-10", "2026-03-10", "2026-03-10"};
    // Same days as the kept record, but its recipe is missing from the set passed to due, so the
    // answer is false.
    takes[2].activeDays = takes[0].activeDays;
    takes[3].askUntil.reset();
    // This window closed one second before the moment tested, and the next one opens one second
    // after it.
    takes[4].askUntil = Date{kNoon.seconds + 7 * kDay - 1};
    takes[5].askFrom = Date{kNoon.seconds + 7 * kDay + 1};
    clock.now = *takes[0].askFrom; // exactly at the window's start
    const std::set<UUID> recipes = {kKeepRecipe};
    EXPECT_EQ(tracker.due(takes, recipes), (std::vector<KeepTracker::Answer>{
                                               {"kept", "tok-kept", true},
                                               {"twice", "tok-twice", false},
                                               {"gone", "tok-gone", false},
                                           }));
    // A window that passed drops its token; one without an end never answers nor expires.
    EXPECT_EQ(takes[4].takeToken, std::nullopt);
    EXPECT_EQ(takes[4].verdict, std::nullopt);
    EXPECT_EQ(takes[3].takeToken, "tok-open");
    EXPECT_EQ(takes[5].verdict, std::nullopt);

    // A verdict stays after the recipe is deleted, up to and at the window's end.
    clock.now = *takes[0].askUntil;
    // The recipe set is empty now, which would give false if the verdict were worked out again.
    // The true stored by the first call must win.
    auto again = tracker.due(takes, {});
    // Other records are due as well at this moment, so only the first answer is compared.
    ASSERT_GE(again.size(), 1u);
    EXPECT_EQ(again[0], (KeepTracker::Answer{"kept", "tok-kept", true}));
    clock.now = Date{takes[0].askUntil->seconds + 1};
    EXPECT_TRUE(tracker.due(takes, recipes).empty());
    EXPECT_EQ(takes[0].takeToken, std::nullopt);
}

TEST(KeepTracker, SettleByOutcome) {
    KeepClock clock;
    auto tracker = clock.tracker();
    struct Case {
        std::optional<ShelfFailure> error;
        bool answered;
        bool tokenKept;
        bool verdictKept;
    };
    // Success and refusals that cannot change end the matter: the record is answered and its token
    // dropped. "Too early" keeps the token but clears the verdict, so it is decided afresh later.
    // Being offline or rate limited keeps both, so the same answer can be sent again.
    const std::vector<Case> cases = {
        {std::nullopt, true, false, true},
        {ShelfFailure::make(ShelfFailure::Case::unknownTake, "x"), true, false, true},
        {ShelfFailure::keptRefused(KeptRefusal::tooLate, "x"), true, false, true},
        {ShelfFailure::keptRefused(KeptRefusal::alreadyAnswered, "x"), true, false, true},
        {ShelfFailure::keptRefused(KeptRefusal::tooEarly, "x"), false, true, false},
        {ShelfFailure::offline("venue.test"), false, true, true},
        {ShelfFailure::make(ShelfFailure::Case::rateLimited, "x"), false, true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Two records share an id on purpose: settle must change the first and leave the second
        // alone.
        std::vector<TakeRecord> takes = {trackedTake("v1", kKeepRecipe), trackedTake("v1", kKeepRecipe)};
        takes[0].verdict = true;
        takes[1].verdict = true;
        tracker.settle("v1", cases[i].error, takes);
        EXPECT_EQ(takes[0].answered, cases[i].answered) << i;
        EXPECT_EQ(takes[0].takeToken.has_value(), cases[i].tokenKept) << i;
        EXPECT_EQ(takes[0].verdict.has_value(), cases[i].verdictKept) << i;
        EXPECT_EQ(takes[1].takeToken, "tok-v1") << i;
        EXPECT_EQ(takes[1].verdict, true) << i;
        EXPECT_FALSE(takes[1].answered) << i;
    }
    std::vector<TakeRecord> none = {trackedTake("v1", kKeepRecipe)};
    const auto before = none;
    // An id that matches no record changes nothing.
    tracker.settle("other", std::nullopt, none);
    EXPECT_EQ(none, before);
}

TEST(DailyCheck, DueAndDayCall) {
    const Date now = kNoon;
    EXPECT_TRUE(DailyCheck::isDue(std::nullopt, now, 72000));
    // The interval of 72000 seconds is 20 hours. A check is due once exactly that much has passed,
    // and not one second sooner. A last check that lies in the future also counts as due, so a
    // clock set back cannot block checks.
    EXPECT_TRUE(DailyCheck::isDue(Date{now.seconds - 72000}, now, 72000));
    EXPECT_FALSE(DailyCheck::isDue(Date{now.seconds - 71999}, now, 72000));
    EXPECT_TRUE(DailyCheck::isDue(Date{now.seconds + 1}, now, 72000));
    EXPECT_FALSE(DailyCheck::isDue(now, now, 72000));

    // The call is made at most once per UTC day, and never while the first argument is false,
    // whatever the last day was.
    EXPECT_FALSE(DailyCheck::shouldCallDay(true, std::string("2026-03-10"), now));
    EXPECT_TRUE(DailyCheck::shouldCallDay(true, std::string("2026-03-09"), now));
    EXPECT_TRUE(DailyCheck::shouldCallDay(true, std::nullopt, now));
    EXPECT_FALSE(DailyCheck::shouldCallDay(false, std::nullopt, now));
    EXPECT_FALSE(DailyCheck::shouldCallDay(false, std::string("2026-03-09"), now));
}

TEST(KeepTracker, TheCurrentCalendarFollowsTheProcessZone) {
    const char* saved = std::getenv("TZ");
    // Copied before the variable is changed, because the pointer from getenv may not survive
    // setenv.
    const std::string keep = saved ? saved : "";
    ::setenv("TZ", "XST5", 1); // five hours behind UTC, no daylight saving
    ::tzset();
    const Date evening = Date::fromUnix(1773144000.0 + 15.5 * 3600); // 03:30 UTC on the 11th
    EXPECT_EQ(dayKeyOf(Calendar::current(), evening), "2026-03-10");
    EXPECT_EQ(DailyCheck::utcDay(evening), "2026-03-11");
    // The zone belongs to the whole process, so it is put back for later tests. An unset TZ is
    // removed again, since an empty value does not mean the same.
    if (saved) ::setenv("TZ", keep.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
