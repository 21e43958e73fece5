#pragma once
// Internet date-times ("2025-01-31T08:15:00Z", "2026-12-17T13:30:00.375+02:00"): the one reader
// and writer that the display files, the diagnostics export and the venue's dates share.

#include "Support/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace support {

// In UTC, whole seconds (fractions dropped toward the past). Absent for a date that is not
// finite or lies outside the years 0000-9999.
std::optional<std::string> iso8601Text(Date date);
// The same, with "1970-01-01T00:00:00Z" for a date that has no text (for display only; stored
// dates use iso8601Text and refuse to be written).
std::string formatISO8601(Date date);

enum class ISO8601Fraction {
    none,     // "...:SS" then the zone
    required, // "...:SS." and at least one digit, then the zone
};
// "YYYY-MM-DDTHH:MM:SS", the fraction as asked, then "Z" or a "+HH:MM"/"-HH:MM" offset; a missing
// zone, a date alone or anything after the zone gives none.
std::optional<Date> parseISO8601(std::string_view text, ISO8601Fraction fraction = ISO8601Fraction::none);

} // namespace support
