// The phrases the pages show about recipes.

#include "Platform/System/SystemInfo.h"
#include "QuendalKit/Recipes/RecipeWording.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace quendalkit;
namespace W = quendalkit::RecipeWording;
using Strings = std::vector<std::string>;

namespace {

// timegm reads the fields as UTC where mktime would use the machine's zone, so the dates are the
// same everywhere. tm counts years from 1900 and months from 0: January 2024 is stored as 124 and
// 0. The default of noon keeps a date given by day alone on that same day in both London and
// Tokyo.
Date utc(int year, int month, int day, int hour = 12, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return Date::fromUnix(static_cast<double>(::timegm(&tm)));
}

const W::Calendar kLondon{"gregorian", "Europe/London"};
const W::Calendar kTokyo{"gregorian", "Asia/Tokyo"};
const W::Locale kBritish{"en_GB"};
const W::Locale kAmerican{"en_US"};

// Recipes made here need ids of their own, since otherRecipes leaves out the current one by id and
// not by name.
Recipe named(std::string name) { return Recipe::make(std::move(name), "house", {}, {}, false, Date{0}); }

// The kind and name are the same for each device, so only the key tells two of them apart.
DeviceSignature gear(std::string key) {
    return DeviceSignature::make(DeviceSignature::Kind::audioOutput, std::move(key), "Speakers");
}

} // namespace

TEST(RecipeWording, ListsCountsAndGear) {
    EXPECT_EQ(W::list({}), "");
    EXPECT_EQ(W::list({"A"}), "A");
    EXPECT_EQ(W::list({"A", "B"}), "A and B");
    EXPECT_EQ(W::list({"A", "B", "C"}), "A, B and C");

    // Only 1 takes the singular; zero reads as a plural.
    EXPECT_EQ(W::otherRecipesTitle(0), "0 other recipes");
    EXPECT_EQ(W::otherRecipesTitle(1), "1 other recipe");
    EXPECT_EQ(W::otherRecipesTitle(12), "12 other recipes");

    // The count is of the recipe's own devices, so the connected "C" adds nothing and "B", "A",
    // "C" still reads as all connected. None of two is "Not connected" rather than "0 of 2", and a
    // recipe without devices has a text of its own.
    Recipe none = named("None");
    Recipe two = named("Two");
    two.devices = {gear("A"), gear("B")};
    EXPECT_EQ(W::gearStatus(none, {gear("A")}), "Not tied to any gear");
    EXPECT_EQ(W::gearStatus(two, {}), "Not connected");
    EXPECT_EQ(W::gearStatus(two, {gear("B")}), "1 of 2 gear connected");
    EXPECT_EQ(W::gearStatus(two, {gear("B"), gear("A"), gear("C")}), "All gear connected");
}

// "Desk 2" comes before "desk 10" because 2 is less than 10; comparing character by character
// would put the 1 first. "Desk 2" and "DESK 2" count as equal and keep their input order, so the
// sort has to be stable.
TEST(RecipeWording, OtherRecipesSortLikeFileNames) {
    Recipe a = named("desk 10"), b = named("Desk 2"), c = named("alpha"), d = named("Beta"), e = named("DESK 2");
    std::vector<Recipe> all{a, b, c, d, e};
    auto names = [](const std::vector<Recipe>& list) {
        Strings out;
        for (const auto& r : list) out.push_back(r.name);
        return out;
    };
    EXPECT_EQ(names(W::otherRecipes(all, c.id, kBritish)), (Strings{"Beta", "Desk 2", "DESK 2", "desk 10"}))
        << "case ignored, numbers by value, equal names in their order";
    EXPECT_EQ(names(W::otherRecipes(all, std::nullopt, kBritish)),
              (Strings{"alpha", "Beta", "Desk 2", "DESK 2", "desk 10"}));
    // An id that belongs to no recipe in the list leaves nothing out.
    EXPECT_EQ(W::otherRecipes(all, UUID::random(), kBritish).size(), 5u);
}

// Days are counted by date in the calendar's zone and not in blocks of 24 hours: 23:59 to 00:01 is
// two minutes, yet it is "yesterday". Two to six days back give a weekday, and seven or more give
// a date, since by then the weekday would be the same as today's. The year is added only to a date
// from another year; a weekday across the new year goes without it.
TEST(RecipeWording, GoBackTitlesAsTheTableSays) {
    struct Case {
        const char* name;
        bool isNewer;
        Date when; // savedAt going forward, replacedAt going back
        Date now;
        W::Calendar calendar;
        W::Locale locale;
        const char* title;
    } cases[] = {
        {"back, earlier today", false, utc(2024, 1, 10, 0, 10), utc(2024, 1, 10, 23, 50), kLondon, kBritish,
         "Go back to the version before today’s save"},
        {"back, yesterday", false, utc(2024, 1, 9, 23, 59), utc(2024, 1, 10, 0, 1), kLondon, kBritish,
         "Go back to the version before yesterday’s save"},
        {"back, six days ago", false, utc(2024, 1, 4, 8), utc(2024, 1, 10, 23, 50), kLondon, kBritish,
         "Go back to the version before Thursday’s save"},
        {"back, seven days ago", false, utc(2024, 1, 3, 8), utc(2024, 1, 10, 23, 50), kLondon, kBritish,
         "Go back to the version before the save on 3 Jan"},
        {"back, seven days ago, American order", false, utc(2024, 1, 3, 8), utc(2024, 1, 10), kLondon, kAmerican,
         "Go back to the version before the save on Jan 3"},
        {"back, a later day (clock changed) is a date, never a weekday", false, utc(2024, 1, 12), utc(2024, 1, 10),
         kLondon, kBritish, "Go back to the version before the save on 12 Jan"},
        {"forward, today", true, utc(2024, 1, 10, 1), utc(2024, 1, 10, 9), kLondon, kBritish,
         "Go forward to the version you saved today"},
        {"forward, yesterday", true, utc(2024, 1, 9, 1), utc(2024, 1, 10, 9), kLondon, kBritish,
         "Go forward to the version you saved yesterday"},
        {"forward, a weekday", true, utc(2024, 1, 6), utc(2024, 1, 10), kLondon, kBritish,
         "Go forward to the version you saved on Saturday"},
        {"forward, last year", true, utc(2023, 12, 20), utc(2024, 1, 2), kLondon, kBritish,
         "Go forward to the version you saved on 20 Dec 2023"},
        {"forward, last year, American order", true, utc(2023, 12, 20), utc(2024, 1, 2), kLondon, kAmerican,
         "Go forward to the version you saved on Dec 20, 2023"},
        {"forward, three days ago across the new year: still a weekday", true, utc(2023, 12, 30), utc(2024, 1, 2),
         kLondon, kBritish, "Go forward to the version you saved on Saturday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // savedAt and replacedAt get the same date, so the table tests the wording alone. Which of
        // the two is read is tested after the loop.
        RecipeVersion version{{}, c.when, c.when, c.isNewer};
        EXPECT_EQ(W::goBackTitle(version, c.now, c.calendar, c.locale), c.title);
    }
    // Going forward reads savedAt, going back replacedAt.
    RecipeVersion version{{}, utc(2024, 1, 10, 8), utc(2024, 1, 9, 8), false};
    // savedAt is the 10th and replacedAt the 9th. Seen from the evening of the 10th, "yesterday"
    // can only have come from replacedAt.
    EXPECT_EQ(W::goBackTitle(version, utc(2024, 1, 10, 20), kLondon, kBritish),
              "Go back to the version before yesterday’s save");
    // Turning the flag alone switches the same version to savedAt, which is today.
    version.isNewer = true;
    EXPECT_EQ(W::goBackTitle(version, utc(2024, 1, 10, 20), kLondon, kBritish),
              "Go forward to the version you saved today");
}

TEST(RecipeWording, DaysFollowTheCalendarsTimeZone) {
    using Kind = W::Day::Kind;
    // 15:30 UTC on 10 January is already 00:30 on the 11th in Tokyo.
    Date late = utc(2024, 1, 10, 15, 30);
    // This is 11:00 on the 11th in Tokyo and 02:00 on the 11th in London. The two moments share a
    // day in Tokyo but fall on either side of midnight in London.
    Date next = utc(2024, 1, 11, 2, 0);
    EXPECT_EQ(W::dayName(late, next, kTokyo, kBritish).kind, Kind::today);
    EXPECT_EQ(W::dayName(late, next, kLondon, kBritish).kind, Kind::yesterday);
    EXPECT_EQ(W::restorePointDate(late, next, kTokyo, kBritish), "Today 00:30");
    EXPECT_EQ(W::restorePointDate(late, next, kLondon, kBritish), "Yesterday 15:30");

    // The night the clocks go forward in London: 23:30 on Saturday is still yesterday on Sunday.
    Date sundayNoon = utc(2024, 3, 31, 12);
    // Sunday noon UTC is 13:00 in London, only twelve and a half hours after this moment, and the
    // date still decides.
    EXPECT_EQ(W::dayName(utc(2024, 3, 30, 23, 30), sundayNoon, kLondon, kBritish).kind, Kind::yesterday);
    EXPECT_EQ(W::dayName(utc(2024, 3, 31, 0, 30), sundayNoon, kLondon, kBritish).kind, Kind::today);
    // 11:05 UTC prints as 12:05 because summer time began that morning. The offset must be the one
    // in force at the date itself, not one fixed for the zone.
    EXPECT_EQ(W::restorePointDate(utc(2024, 3, 31, 11, 5), sundayNoon, kLondon, kBritish), "Today 12:05")
        << "summer time";

    // The edge between the two forms: six days back is still a weekday, seven days back is a date.
    EXPECT_EQ(W::dayName(utc(2024, 1, 4), utc(2024, 1, 10), kLondon, kBritish), (W::Day{Kind::weekday, "Thursday"}));
    EXPECT_EQ(W::dayName(utc(2024, 1, 3), utc(2024, 1, 10), kLondon, kBritish), (W::Day{Kind::date, "3 Jan"}));
}

// The day part follows the same steps as dayName, and the time is added with two digits each for
// hour and minute, as in "07:05". A date from another year brings its year along.
TEST(RecipeWording, RestorePointDates) {
    Date now = utc(2024, 1, 10, 20);
    EXPECT_EQ(W::restorePointDate(utc(2024, 1, 10, 9, 30), now, kLondon, kBritish), "Today 09:30");
    EXPECT_EQ(W::restorePointDate(utc(2024, 1, 9, 7, 5), now, kLondon, kBritish), "Yesterday 07:05");
    EXPECT_EQ(W::restorePointDate(utc(2024, 1, 8, 18), now, kLondon, kBritish), "Monday 18:00");
    EXPECT_EQ(W::restorePointDate(utc(2024, 1, 3, 14), now, kLondon, kAmerican), "Jan 3 14:00")
        << "a 24-hour time whatever the locale";
    EXPECT_EQ(W::restorePointDate(utc(2023, 3, 3, 14), now, kLondon, kBritish), "3 Mar 2023 14:00");
}

TEST(RecipeWording, TheAutomaticSwitchSheet) {
    EXPECT_EQ(W::switchQuestionTitle("Studio"), "Switch to Studio?");
    // The recipe to switch to comes first and the current one second. The noun follows the number
    // of names, "setting" for one and "settings" for two, while the second sentence stays the
    // same.
    EXPECT_EQ(W::switchQuestionDetail("Studio", "Couch", {"Audio"}),
              "Studio has its own Audio setting. Yours is not saved in Couch yet.");
    EXPECT_EQ(W::switchQuestionDetail("Studio", "Couch", {"Audio", "Windows"}),
              "Studio has its own Audio and Windows settings. Yours is not saved in Couch yet.");
    EXPECT_EQ(W::saveThenSwitch("Couch"), "Add to Couch, then switch");
    EXPECT_EQ(W::switchWithoutSaving, "Switch without it");
    EXPECT_EQ(W::stay("Couch"), "Stay on Couch");
}

TEST(RecipeWording, CurrentCalendarAndLocaleComeFromTheSystem) {
    // The zone is the machine's own, so the test can ask only that there is one. For the same
    // reason the last check asks for a text that is not empty and not for exact words.
    EXPECT_FALSE(W::Calendar::current().timeZone.empty());
    EXPECT_EQ(W::Calendar::current().identifier, "gregorian");
    // The locale is the one the Mac at hand describes; one that names none has the neutral one.
    auto system = platform::system::SimulatedSystem::demo();
    EXPECT_EQ(W::Locale::of(*system).identifier, "en_US");
    auto described = system->describe();
    described.locale = "de_DE";
    system->set(described);
    EXPECT_EQ(W::Locale::of(*system).identifier, "de_DE");
    described.locale.clear();
    system->set(described);
    EXPECT_EQ(W::Locale::of(*system), W::Locale{});
    // Whatever they are, they give a text.
    EXPECT_FALSE(
        W::restorePointDate(utc(2024, 1, 9), utc(2024, 1, 10), W::Calendar::current(), W::Locale::of(*system)).empty());
}

// The bare name is tried first, then the name with " 2", " 3" and so on, and the first one not
// taken wins. With "Desk" and "Desk 3" taken the answer is "Desk 2". An empty name follows the
// same rule, which is why its second form starts with a space.
TEST(RecipeWording, UniqueNameCountsUpFromTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        const char* expected;
    } cases[] = {
        {"Desk", {}, "Desk"},
        {"Desk", {"Desk"}, "Desk 2"},
        {"Desk", {"Desk", "Desk 2"}, "Desk 3"},
        {"Desk", {"Desk 2", "Desk 3", "Desk"}, "Desk 4"},
        {"Desk", {"Desk", "Desk 3"}, "Desk 2"}, // gaps are filled
        {"Desk", {"Desk 2"}, "Desk"},           // the numbered form alone does not count
        {"Desk", {"desk", "DESK"}, "Desk"},     // case counts
        {"Desk", {"Desk ", " Desk"}, "Desk"},   // spaces count
        {"Café", {"Cafe\u0301"}, "Café"},       // accents are compared as written
        {"", {""}, " 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(W::uniqueName(c.name, c.existing), c.expected) << c.name;
}

TEST(RecipeWording, UniqueNameWithManyTakenNames) {
    std::vector<std::string> existing{"Desk"};
    // Takes "Desk 2" to "Desk 500", so that with "Desk" itself 500 names are gone and the count
    // has to run on to 501.
    for (int i = 2; i <= 500; ++i) existing.push_back("Desk " + std::to_string(i));
    EXPECT_EQ(W::uniqueName("Desk", existing), "Desk 501");
}
