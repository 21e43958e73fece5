#pragma once
// Keep tracking and the daily venue job's time rules. The tracker notes the local days on which
// a taken recipe was active, decides inside the venue's window whether it was kept, and records
// how each answer went; DailyCheck says whether the daily job and the day call are due. Pure
// logic over the take records, an injected clock and a calendar.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuendalKit/Vennick/ShelfFailure.h"
#include "QuendalKit/Vennick/VennickState.h"

namespace quendalkit {

// The local day of a time. g++ 12 has no time-zone database, so a calendar is either the
// process's zone (localtime_r: the user's zone in the app) or a fixed offset from UTC.
class Calendar {
  public:
    struct Day {
        int year = 0;
        int month = 0;
        int day = 0;
    };
    static Calendar current();
    static Calendar utc() { return fixed(0); }
    // A zone that is always `secondsEast` ahead of UTC (negative west of Greenwich).
    static Calendar fixed(int secondsEast);
    // None when the time has no calendar day (not finite, or out of range).
    std::optional<Day> day(Date date) const;

  private:
    std::optional<int> offset_; // none: the process's zone
};

// "%04d-%02d-%02d" of the calendar's day; a missing component counts as 0.
std::string dayKeyOf(const Calendar& calendar, Date date);

class KeepTracker {
  public:
    static constexpr std::size_t daysNeeded = 3;
    static constexpr std::size_t maxDays = 40;

    struct Answer {
        std::string vennickId;
        std::string takeToken;
        bool kept = false;
        bool operator==(const Answer&) const = default;
    };

    KeepTracker(std::function<Date()> clock, Calendar calendar) : clock_(std::move(clock)), calendar_(calendar) {}

    std::string dayKey(Date date) const { return dayKeyOf(calendar_, date); }
    // Notes today on the first tracked take of the recipe; true when a day was added.
    bool noteActive(const std::optional<UUID>& recipeID, std::vector<TakeRecord>& takes) const;
    // Decides and collects the kept answers due now; drops the tokens of windows that passed.
    std::vector<Answer> due(std::vector<TakeRecord>& takes, const std::set<UUID>& recipeIDs) const;
    // Records how sending one answer went (none: the venue accepted it).
    void settle(std::string_view vennickId, const std::optional<ShelfFailure>& error,
                std::vector<TakeRecord>& takes) const;

  private:
    std::function<Date()> clock_;
    Calendar calendar_;
};

namespace DailyCheck {
// The UTC day key of a time, whatever the user's zone.
std::string utcDay(Date date);
// Due with no last run, after `every` seconds, or when the last run lies in the future.
bool isDue(std::optional<Date> last, Date now, double every);
bool shouldCallDay(bool hasPublicSetup, const std::optional<std::string>& lastCall, Date now);
} // namespace DailyCheck

} // namespace quendalkit
