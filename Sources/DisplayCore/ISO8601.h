#pragma once
// Internet date-times in UTC to whole seconds, "2025-01-31T08:15:00Z", as the display files and
// the diagnostics export write them.

#include "Support/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace displaycore {

// Fractions of a second are dropped (toward the past).
std::string formatISO8601(support::Date date);
// "YYYY-MM-DDTHH:MM:SSZ" or with a "+HH:MM"/"-HH:MM" offset; no fractional seconds, no missing zone.
std::optional<support::Date> parseISO8601(std::string_view text);

} // namespace displaycore
