/*
 * Collects the days on which a taken recipe was active, judges the take once its asking window
 * opens, and applies the outcome of sending that answer. All state lives in the caller's
 * TakeRecords, which are changed in place: noteActive adds day keys, due fixes a verdict and
 * returns the answers, and settle closes the take or leaves it for another round. Calendar and
 * DailyCheck supply the day arithmetic.
 */
#include "QuendalKit/Vennick/KeepTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Support/Unicode.h"

namespace quendalkit {

Calendar Calendar::current() { return Calendar{}; }

Calendar Calendar::fixed(int secondsEast) {
    Calendar c;
    c.offset_ = secondsEast;
    return c;
}

std::optional<Calendar::Day> Calendar::day(Date date) const {
    // The offset is added first and the result read as UTC: 23:30 UTC with an offset of 3600 falls
    // on the next day. Rounding down keeps times before 1970 right, as -0.5 becomes -1, the last
    // second of 1969.
    const double unix = std::floor(date.unix() + offset_.value_or(0));
    // Years 0000 to 9999 only; anything else has no day here.
    if (!std::isfinite(unix) || unix < -62167219200.0 || unix > 253402300799.0) return std::nullopt;
    // The range check has to come before this cast, because converting a NaN or an out-of-range
    // double to an integer is undefined.
    const std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    const bool ok = offset_ ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
    if (!ok) return std::nullopt;
    return Day{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string dayKeyOf(const Calendar& calendar, Date date) {
    // A date with no day gets the key of a default Day instead of an error.
    const Calendar::Day d = calendar.day(date).value_or(Calendar::Day{});
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

namespace {
bool isTrackedTake(const TakeRecord& t) { return t.counted && !t.answered && t.takeToken.has_value(); }
} // namespace

// Returns true only when a day was added, so false means the records are unchanged. Only the first
// tracked take of the recipe is updated.
bool KeepTracker::noteActive(const std::optional<UUID>& recipeID, std::vector<TakeRecord>& takes) const {
    if (!recipeID) return false;
    auto it = std::find_if(takes.begin(), takes.end(),
                           [&](const TakeRecord& t) { return t.recipeID == recipeID && isTrackedTake(t); });
    if (it == takes.end()) return false;
    const std::string key = dayKey(clock_());
    if (std::find(it->activeDays.begin(), it->activeDays.end(), key) != it->activeDays.end()) return false;
    it->activeDays.push_back(key);
    // New keys go to the end, so the ones dropped from the front are those recorded earliest.
    if (it->activeDays.size() > maxDays)
        it->activeDays.erase(it->activeDays.begin(),
                             it->activeDays.begin() + static_cast<std::ptrdiff_t>(it->activeDays.size() - maxDays));
    return true;
}

std::vector<KeepTracker::Answer> KeepTracker::due(std::vector<TakeRecord>& takes,
                                                  const std::set<UUID>& recipeIDs) const {
    // One clock reading serves every take, so all are judged at the same moment.
    const Date now = clock_();
    std::vector<Answer> answers;
    for (auto& t : takes) {
        if (!isTrackedTake(t) || !t.askFrom || !t.askUntil) continue;
        if (now > *t.askUntil) {
            // Without its token the take is no longer tracked, so a window that has passed is not
            // reopened.
            t.takeToken.reset();
            t.verdict.reset();
            continue;
        }
        if (now < *t.askFrom) continue;
        // The verdict is fixed the first time the take is due and repeated until settled, so later
        // activity or a deleted recipe does not alter it. The set counts each day once.
        if (!t.verdict) {
            const std::set<std::string> days(t.activeDays.begin(), t.activeDays.end());
            t.verdict = t.recipeID && recipeIDs.contains(*t.recipeID) && days.size() >= daysNeeded;
        }
        answers.push_back({t.vennickId, *t.takeToken, *t.verdict});
    }
    return answers;
}

void KeepTracker::settle(std::string_view vennickId, const std::optional<ShelfFailure>& error,
                         std::vector<TakeRecord>& takes) const {
    auto it = std::find_if(takes.begin(), takes.end(), [&](const TakeRecord& t) {
        return support::unicode::canonicallyEqual(t.vennickId, vennickId);
    });
    if (it == takes.end()) return;
    using C = ShelfFailure::Case;
    // Finished means success, an unknown take, or a refusal that is not worth retrying.
    const bool done = !error || error->kind() == C::unknownTake ||
                      (error->kind() == C::keptRefused && !(error->refusal() && retryLater(*error->refusal())));
    if (done) {
        it->takeToken.reset();
        it->answered = true;
    } else if (error->kind() == C::keptRefused) {
        // A refusal worth retrying clears the verdict, so the next due call judges afresh. Other
        // errors keep it, and the same answer is returned again while the window lasts.
        it->verdict.reset();
    }
}

namespace DailyCheck {

std::string utcDay(Date date) { return dayKeyOf(Calendar::utc(), date); }

bool isDue(std::optional<Date> last, Date now, double every) {
    if (!last) return true;
    const double elapsed = now.seconds - last->seconds;
    // A negative time means the clock was set back; without that test the check would wait until
    // the clock had caught up.
    return elapsed >= every || elapsed < 0;
}

bool shouldCallDay(bool hasPublicSetup, const std::optional<std::string>& lastCall, Date now) {
    if (!hasPublicSetup) return false;
    if (!lastCall) return true;
    // Compares UTC days, not elapsed time: a call at 23:59 UTC allows another one a minute later.
    return *lastCall != utcDay(now);
}

} // namespace DailyCheck

} // namespace quendalkit
