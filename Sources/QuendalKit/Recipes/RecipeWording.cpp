/*
 * Turns recipes, dates, counts and gear into the words shown to the user. The sentences are fixed
 * English, while day names, dates, grouped counts and the sorting of recipe names follow the given
 * locale. The date functions each build a DayMath for one calendar, zone and locale, and give up
 * with an empty result when it is not ready. Labels relative to now go through classify, which
 * sorts a date into today, yesterday, a weekday or a plain date; the caller then words the
 * sentence for that kind. Nothing is kept between calls.
 */
#include "QuendalKit/Recipes/RecipeWording.h"

#include "Platform/System/SystemInfo.h"
#include "Support/Unicode.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace quendalkit::RecipeWording {

namespace {

constexpr std::string_view kApostrophe = "’";

// ICU counts milliseconds where Date counts seconds, so 1.5 becomes 1500. Results going back to
// Date are divided by 1000 again.
UDate toUDate(Date d) { return d.unix() * 1000.0; }

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The locale with the calendar system as its "calendar" keyword.
icu::Locale icuLocale(const Locale& locale, const Calendar& calendar) {
    icu::Locale loc(locale.identifier.c_str());
    if (loc.isBogus()) loc = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    // The keyword is what makes ICU pick the calendar system when a calendar or pattern generator
    // is created from this locale.
    loc.setKeywordValue("calendar", calendar.identifier.c_str(), status);
    return loc;
}

// Day arithmetic and formatting in one calendar, time zone and locale.
class DayMath {
  public:
    DayMath(const Calendar& calendar, const Locale& locale) : locale_(icuLocale(locale, calendar)) {
        UErrorCode status = U_ZERO_ERROR;
        zone_.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone)));
        // createInstance takes ownership of the zone it is given, so it gets a clone; zone_ is
        // still needed by formatPattern. If the locale yields no calendar, the root locale is
        // tried with the same zone.
        calendar_.reset(icu::Calendar::createInstance(zone_->clone(), locale_, status));
        if (U_FAILURE(status) || !calendar_) {
            status = U_ZERO_ERROR;
            calendar_.reset(icu::Calendar::createInstance(zone_->clone(), icu::Locale::getRoot(), status));
        }
    }

    // The other methods use calendar_ without a check, so callers ask this first.
    bool ready() const { return calendar_ != nullptr; }

    // Works by moving the shared calendar_, as do the other day methods; each sets its own time
    // first, so none relies on where the last one left it. On an ICU error the time comes back
    // unchanged.
    UDate startOfDay(UDate t) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(t, status);
        calendar_->set(UCAL_HOUR_OF_DAY, 0);
        calendar_->set(UCAL_MINUTE, 0);
        calendar_->set(UCAL_SECOND, 0);
        calendar_->set(UCAL_MILLISECOND, 0);
        UDate start = calendar_->getTime(status);
        return U_FAILURE(status) ? t : start;
    }

    std::optional<UDate> addingDays(UDate t, int days) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(t, status);
        // Adds a calendar day, not 24 hours, so the clock time is kept over a daylight saving
        // change, when a day can last 23 or 25 hours.
        calendar_->add(UCAL_DATE, days, status);
        UDate out = calendar_->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return out;
    }

    // Whole days from `from` to `to`, both starts of days.
    std::optional<int> daysBetween(UDate from, UDate to) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(from, status);
        // Steps through calendar days instead of dividing milliseconds, so a 23-hour day still
        // counts as one. Monday to Thursday gives 3; a `to` before `from` gives a negative count.
        int days = calendar_->fieldDifference(to, UCAL_DATE, status);
        if (U_FAILURE(status)) return std::nullopt;
        return days;
    }

    int year(UDate t) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(t, status);
        // The extended year runs on through eras, where the plain year field starts again with
        // each, so comparing two of them is sound.
        return calendar_->get(UCAL_EXTENDED_YEAR, status);
    }

    // Formatted with the locale's best pattern for the template ("EEEE", "d MMM").
    std::string formatTemplate(UDate t, std::string_view skeleton) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale_, status));
        // The template itself is the fallback pattern if no generator or best pattern is
        // available. Otherwise the locale sets the order: "d MMM" can come out as "5 Mar" or "Mar
        // 5".
        icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(skeleton);
        if (U_SUCCESS(status) && generator) {
            icu::UnicodeString best = generator->getBestPattern(pattern, status);
            if (U_SUCCESS(status)) pattern = best;
        }
        return formatPattern(t, pattern);
    }

    // Formatted with a fixed pattern ("HH:mm").
    std::string formatPattern(UDate t, const icu::UnicodeString& pattern) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(pattern, locale_, status);
        if (U_FAILURE(status)) return {};
        // The format takes copies of the calendar and zone, so formatting does not move calendar_.
        // Without the zone the text could show the host's local time.
        format.setCalendar(*calendar_);
        format.setTimeZone(*zone_);
        icu::UnicodeString out;
        format.format(t, out);
        return utf8(out);
    }

  private:
    icu::Locale locale_;
    std::unique_ptr<icu::TimeZone> zone_;
    std::unique_ptr<icu::Calendar> calendar_;
};

// Compares starts of days, not elapsed time: 23:50 seen at 00:10 is already yesterday.
Day classify(DayMath& math, Date date, Date now) {
    UDate t = toUDate(date);
    UDate n = toUDate(now);
    UDate day = math.startOfDay(t);
    UDate today = math.startOfDay(n);
    if (day == today) return {Day::Kind::today, {}};
    if (auto before = math.addingDays(n, -1); before && math.startOfDay(*before) == day)
        return {Day::Kind::yesterday, {}};
    // The limit of 6 keeps a weekday name unambiguous. On a Wednesday, last Thursday is 6 days
    // back and gets its name; last Wednesday is 7 back and gets a date. Future days count negative
    // and also fall through to the date.
    if (auto count = math.daysBetween(day, today); count && *count >= 1 && *count <= 6)
        return {Day::Kind::weekday, math.formatTemplate(t, "EEEE")};
    // A week or more ago, or a future day (the clock was changed).
    return {Day::Kind::date, math.formatTemplate(t, math.year(t) == math.year(n) ? "d MMM" : "d MMM y")};
}

} // namespace

// Only the time zone is taken from the host; the calendar system stays at its default.
Calendar Calendar::current() {
    Calendar calendar;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    if (zone) calendar.timeZone = utf8(zone->getID(id));
    return calendar;
}

// Groups digits as the locale does, so 1234 reads "1,234" in US English and "1.234" in German. If
// ICU fails, plain digits are returned.
std::string countText(std::size_t count, const Locale& locale) {
    icu::Locale loc(locale.identifier.c_str());
    if (loc.isBogus()) loc = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(loc)
                                        .formatInt(static_cast<std::int64_t>(count), status)
                                        .toString(status);
    if (U_FAILURE(status)) return std::to_string(count);
    return utf8(text);
}

std::string abbreviatedDate(Date date, const Calendar& calendar, const Locale& locale) {
    DayMath math(calendar, locale);
    if (!math.ready()) return {};
    return math.formatTemplate(toUDate(date), "yMMMd");
}

Locale Locale::of(const platform::system::SystemInfo& system) {
    Locale locale;
    std::string identifier = system.describe().locale;
    // An empty system locale leaves the default identifier in place.
    if (!identifier.empty()) locale.identifier = std::move(identifier);
    return locale;
}

// Three items read "a, b and c", with no comma before "and".
std::string list(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front();
    std::string text;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text + " and " + items.back();
}

// With no active recipe the whole list is returned. The stable sort keeps recipes whose names
// compare equal in their given order.
std::vector<Recipe> otherRecipes(const std::vector<Recipe>& recipes, const std::optional<UUID>& activeID,
                                 const Locale& locale) {
    std::vector<Recipe> others;
    for (const auto& r : recipes)
        if (!activeID || r.id != *activeID) others.push_back(r);

    support::unicode::NameOrder order(locale.identifier);
    std::stable_sort(others.begin(), others.end(),
                     [&](const Recipe& a, const Recipe& b) { return order(a.name, b.name); });
    return others;
}

std::string uniqueName(std::string_view name, const std::vector<std::string>& existing) {
    // The set holds views into `existing`, which must stay unchanged while it is used. Matching is
    // exact, so "mix" does not clash with "Mix". With "Mix" and "Mix 2" taken, the answer is "Mix
    // 3".
    std::unordered_set<std::string_view> taken(existing.begin(), existing.end());
    if (!taken.contains(name)) return std::string(name);
    // At most existing.size() candidates can be taken, so this ends by then.
    for (std::size_t n = 2;; ++n) {
        std::string candidate = std::string(name) + " " + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::string otherRecipesTitle(std::size_t count) {
    if (count == 1) return "1 other recipe";
    return std::to_string(count) + " other recipes";
}

std::string gearStatus(const Recipe& recipe, const std::vector<DeviceSignature>& connected) {
    // Tested first, because a recipe without devices also has none present and would otherwise
    // read "Not connected".
    if (recipe.devices.empty()) return "Not tied to any gear";
    std::size_t present = recipe.gear(connected).present.size();
    if (present == 0) return "Not connected";
    if (present == recipe.devices.size()) return "All gear connected";
    return std::to_string(present) + " of " + std::to_string(recipe.devices.size()) + " gear connected";
}

Day dayName(Date date, Date now, const Calendar& calendar, const Locale& locale) {
    DayMath math(calendar, locale);
    if (!math.ready()) return {Day::Kind::date, {}};
    return classify(math, date, now);
}

// A newer version is named by when it was saved, an older one by when it was replaced, which is
// the save the sentence refers to.
std::string goBackTitle(const RecipeVersion& version, Date now, const Calendar& calendar, const Locale& locale) {
    if (version.isNewer) {
        Day day = dayName(version.savedAt, now, calendar, locale);
        switch (day.kind) {
        case Day::Kind::today: return "Go forward to the version you saved today";
        case Day::Kind::yesterday: return "Go forward to the version you saved yesterday";
        case Day::Kind::weekday:
        case Day::Kind::date: return "Go forward to the version you saved on " + day.text;
        }
    }
    Day day = dayName(version.replacedAt, now, calendar, locale);
    switch (day.kind) {
    case Day::Kind::today: return "Go back to the version before today" + std::string(kApostrophe) + "s save";
    case Day::Kind::yesterday: return "Go back to the version before yesterday" + std::string(kApostrophe) + "s save";
    case Day::Kind::weekday: return "Go back to the version before " + day.text + std::string(kApostrophe) + "s save";
    // A plain date takes no possessive, so it leaves the switch for the "save on" wording below.
    case Day::Kind::date: break;
    }
    return "Go back to the version before the save on " + day.text;
}

// Keeps one DayMath for both the day and the time, giving "Yesterday 18:05". The time is 24-hour
// in every locale.
std::string restorePointDate(Date date, Date now, const Calendar& calendar, const Locale& locale) {
    DayMath math(calendar, locale);
    if (!math.ready()) return {};
    Day day = classify(math, date, now);
    std::string text;
    switch (day.kind) {
    case Day::Kind::today: text = "Today"; break;
    case Day::Kind::yesterday: text = "Yesterday"; break;
    case Day::Kind::weekday:
    case Day::Kind::date: text = day.text; break;
    }
    return text + " " + math.formatPattern(toUDate(date), icu::UnicodeString::fromUTF8("HH:mm"));
}

std::optional<Date> startOfDay(Date date, const Calendar& calendar) {
    // No text is produced here, so a default Locale is enough.
    DayMath math(calendar, Locale{});
    if (!math.ready()) return std::nullopt;
    return Date::fromUnix(math.startOfDay(toUDate(date)) / 1000.0);
}

// Negative `days` go back; the clock time is kept as in DayMath.
std::optional<Date> addingDays(Date date, int days, const Calendar& calendar) {
    DayMath math(calendar, Locale{});
    if (!math.ready()) return std::nullopt;
    auto moved = math.addingDays(toUDate(date), days);
    if (!moved) return std::nullopt;
    return Date::fromUnix(*moved / 1000.0);
}

std::string switchQuestionTitle(std::string_view candidate) { return "Switch to " + std::string(candidate) + "?"; }

std::string switchQuestionDetail(std::string_view candidate, std::string_view current,
                                 const std::vector<std::string>& parts) {
    // One part gives "its own Sound setting", two give "its own Keyboard and Sound settings".
    return std::string(candidate) + " has its own " + list(parts) + " " + (parts.size() == 1 ? "setting" : "settings") +
           ". Yours is not saved in " + std::string(current) + " yet.";
}

std::string saveThenSwitch(std::string_view current) { return "Add to " + std::string(current) + ", then switch"; }

std::string stay(std::string_view current) { return "Stay on " + std::string(current); }

} // namespace quendalkit::RecipeWording
