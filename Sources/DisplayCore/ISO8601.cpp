/*
 * Converts between dates and fixed-width UTC text, without using the local time zone. Writing
 * rounds down to whole seconds; reading checks the layout, then the zone, then the calendar
 * ranges, and only then computes a time. Failure in either direction gives nullopt, except that
 * formatISO8601 substitutes the epoch.
 */
#include "DisplayCore/ISO8601.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace displaycore {

std::optional<std::string> iso8601Text(support::Date date) {
    // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, that is
    // 23:59:59 on the day before.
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

std::string formatISO8601(support::Date date) { return iso8601Text(date).value_or("1970-01-01T00:00:00Z"); }

namespace {
// Reads exactly n digits at a position, accepting no sign or space. When it returns false, out may
// be unset or half built.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
} // namespace

std::optional<support::Date> parseISO8601(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The length test comes first and makes the fixed indexes valid.
    if (s.size() < 20 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    int offset = 0;
    // Everything after the seconds must be the zone, so a fraction such as ".5Z" is rejected here.
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // Offset in seconds east of UTC: "+02:30" gives (2 * 60 + 30) * 60 = 9000.
        offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. A leap second, 60, is refused.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    // Local time minus offset is UTC: 08:15 at +02:30 becomes 05:45.
    return support::Date::fromUnix(static_cast<double>(t) - offset);
}

} // namespace displaycore
