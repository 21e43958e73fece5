#pragma once
// Internet date-times in UTC to whole seconds, "2025-01-31T08:15:00Z", as the display files and
// the diagnostics export write them.

#include "Support/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace displaycore {

// Fractions of a second are dropped (toward the past). Absent for a date that is not finite or
// lies outside the years 0000-9999.
std::optional<std::string> iso8601Text(support::Date date);
// The same, with "1970-01-01T00:00:00Z" for a date that has no text (for display only; stored
// dates use iso8601Text and refuse to be written).
std::string formatISO8601(support::Date date);
// "YYYY-MM-DDTHH:MM:SSZ" or with a "+HH:MM"/"-HH:MM" offset; no fractional seconds, no missing zone.
std::optional<support::Date> parseISO8601(std::string_view text);

} // namespace displaycore
