/*
 * Converts between a date and internet date-time text. Writing floors to a whole second, rejects
 * what four year digits cannot hold, then breaks the time down in UTC. Reading moves one shared
 * position from left to right through small helpers that advance it only on success, checks the
 * calendar fields, and only then builds the time and applies the zone and fraction.
 */
#include "Support/ISO8601.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace support {

std::optional<std::string> iso8601Text(Date date) {
    // Floor rather than a cast, so times before 1970 also drop toward the past: -0.5 becomes -1
    // and gives 1969-12-31T23:59:59Z.
    const double unix = std::floor(date.unix());
    // Checked before any conversion: years 0000 to 9999 only.
    if (!std::isfinite(unix) || unix < -62167219200.0 || unix > 253402300799.0) return std::nullopt;
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::nullopt;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf);
}

std::string formatISO8601(Date date) { return iso8601Text(date).value_or("1970-01-01T00:00:00Z"); }

namespace {

// Reads `n` digits at `pos` and moves past them; false when they are not there.
bool iso8601Digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    pos += n;
    return true;
}

bool iso8601Literal(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

} // namespace

std::optional<Date> parseISO8601(std::string_view s, ISO8601Fraction fraction) {
    std::size_t p = 0;
    int year, month, day, hour, minute, second;
    if (!iso8601Digits(s, p, 4, year) || !iso8601Literal(s, p, '-') || !iso8601Digits(s, p, 2, month) ||
        !iso8601Literal(s, p, '-') || !iso8601Digits(s, p, 2, day) || !iso8601Literal(s, p, 'T') ||
        !iso8601Digits(s, p, 2, hour) || !iso8601Literal(s, p, ':') || !iso8601Digits(s, p, 2, minute) ||
        !iso8601Literal(s, p, ':') || !iso8601Digits(s, p, 2, second))
        return std::nullopt;
    double frac = 0;
    // When no fraction is asked for, a '.' stays unread and fails below as a missing zone.
    if (fraction == ISO8601Fraction::required) {
        if (!iso8601Literal(s, p, '.')) return std::nullopt;
        double scale = 0.1;
        const std::size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            frac += (s[p] - '0') * scale;
            scale /= 10;
            ++p;
        }
        if (p == start) return std::nullopt;
    }
    int offset = 0;
    if (iso8601Literal(s, p, 'Z')) {
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        const int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh, om;
        if (!iso8601Digits(s, p, 2, oh) || !iso8601Literal(s, p, ':') || !iso8601Digits(s, p, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must pass before it indexes kDays, and the fields must pass before timegm, which
    // would otherwise carry 30 February into March. A leap second, :60, is refused.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    // timegm took the local fields as UTC, so the offset comes off: 13:30:00.375+02:00 is 13:30
    // minus 7200 s plus 0.375 s, or 11:30:00.375Z.
    return Date::fromUnix(static_cast<double>(t) - offset + frac);
}

} // namespace support
