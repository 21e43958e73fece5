#pragma once
// The phrases the pages show about recipes: joined lists, a new recipe's free name, the other
// recipes and their title, a recipe's gear line, the go-back / go-forward command, a restore point's
// date and the automatic-switch question. Pure functions; dates are worked out in the
// given calendar and time zone and formatted for the given locale.

#include "QuendalKit/Recipes/Recipe.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {
class SystemInfo;
}

namespace quendalkit::RecipeWording {

// A calendar system and the time zone day arithmetic happens in.
struct Calendar {
    std::string identifier = "gregorian"; // a calendar name as locales spell it: "gregorian", "buddhist", ...
    std::string timeZone = "UTC";         // a time-zone name: "Europe/London"
    // The user's calendar in the system's time zone.
    static Calendar current();
    bool operator==(const Calendar&) const = default;
};

// A locale name: "en_GB", "de_DE"; the neutral one, en_US, unless told otherwise.
struct Locale {
    std::string identifier = "en_US";
    // The user's locale as `system` describes it; the neutral one when it names none.
    static Locale of(const platform::system::SystemInfo& system);
    bool operator==(const Locale&) const = default;
};

// Where a date falls relative to now.
struct Day {
    enum class Kind { today, yesterday, weekday, date };
    Kind kind = Kind::today;
    std::string text; // the weekday's name, or the formatted date; empty for today and yesterday
    bool operator==(const Day&) const = default;
};

// "", "A", "A and B", "A, B and C".
std::string list(const std::vector<std::string>& items);
// The recipes other than the active one, by name as file browsers sort names (letter
// case ignored, numbers by value: Desk 2 before Desk 10); equal names keep their order.
std::vector<Recipe> otherRecipes(const std::vector<Recipe>& recipes, const std::optional<UUID>& activeID,
                                 const Locale& locale);
// `name` when `existing` does not hold it; otherwise `name`, one space and the
// smallest whole number from 2 upward whose result `existing` does not hold.
// Names are compared exactly: case, spaces and accents count.
std::string uniqueName(std::string_view name, const std::vector<std::string>& existing);
// "1 other recipe", "3 other recipes", "0 other recipes".
std::string otherRecipesTitle(std::size_t count);
// "Not tied to any gear", "Not connected", "All gear connected" or "1 of 2 gear connected".
std::string gearStatus(const Recipe& recipe, const std::vector<DeviceSignature>& connected);

Day dayName(Date date, Date now, const Calendar& calendar, const Locale& locale);
// The title of the command that swaps a recipe with its other version.
std::string goBackTitle(const RecipeVersion& version, Date now, const Calendar& calendar, const Locale& locale);
// "Today 09:30", "Yesterday 07:05", "Monday 18:00", "3 Mar 14:00".
std::string restorePointDate(Date date, Date now, const Calendar& calendar, const Locale& locale);

// A count in the locale's number format, grouping separators included: "1,234" in en_US,
// "1.234" in de_DE.
std::string countText(std::size_t count, const Locale& locale);
// The date alone in the locale's abbreviated style, in the calendar's time zone: "Mar 5, 2026"
// in en_US, "5 Mar 2026" in en_GB, "5. März 2026" in de_DE.
std::string abbreviatedDate(Date date, const Calendar& calendar, const Locale& locale);

// The start of the date's day, and the date moved by whole days, in the calendar's time zone;
// none when the calendar cannot work it out.
std::optional<Date> startOfDay(Date date, const Calendar& calendar);
std::optional<Date> addingDays(Date date, int days, const Calendar& calendar);

// The automatic-switch sheet.
std::string switchQuestionTitle(std::string_view candidate);
std::string switchQuestionDetail(std::string_view candidate, std::string_view current,
                                 const std::vector<std::string>& parts);
std::string saveThenSwitch(std::string_view current);
inline constexpr std::string_view switchWithoutSaving = "Switch without it";
std::string stay(std::string_view current);

} // namespace quendalkit::RecipeWording
