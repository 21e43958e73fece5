#pragma once
// "3 days ago", "yesterday", "in 2 hours", "now": a point in time relative to another, in the
// wide style with named words where the language has them, through ICU's relative formatter.
// The unit is the largest of second, minute, hour, day, week, month and year that the distance
// fills at least once.

#include <string>

#include "Support/Date.h"

namespace support {

// `localeIdentifier` empty: the process's default locale.
std::string relativeDate(Date date, Date now, const std::string& localeIdentifier = {});

} // namespace support
