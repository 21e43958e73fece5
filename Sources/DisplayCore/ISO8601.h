#pragma once
// Internet date-times in UTC to whole seconds, "2025-01-31T08:15:00Z", as the display files and
// the diagnostics export write them; Support's reader and writer, without fractions.

#include "Support/ISO8601.h"

namespace displaycore {

using support::formatISO8601;
using support::iso8601Text;
// "YYYY-MM-DDTHH:MM:SSZ" or with a "+HH:MM"/"-HH:MM" offset; no fractional seconds, no missing zone.
inline std::optional<support::Date> parseISO8601(std::string_view text) {
    return support::parseISO8601(text, support::ISO8601Fraction::none);
}

} // namespace displaycore
