/*
 * Turns the signed gap between two times into words: the gap's size picks a unit and a whole count
 * from the step table, its sign picks past or future, and ICU phrases the result for the locale.
 * An ICU failure gives an empty string.
 */
#include "Support/RelativeDate.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace support {

namespace {

struct UnitStep {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first: the first unit the distance fills once is the one shown.
constexpr UnitStep kRelativeSteps[] = {
    {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
};

} // namespace

std::string relativeDate(Date date, Date now, const std::string& localeIdentifier) {
    const double delta = date.seconds - now.seconds;
    const double distance = std::fabs(delta);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = std::trunc(distance);
    for (const auto& step : kRelativeSteps) {
        if (distance >= step.seconds) {
            unit = step.unit;
            // Rounds down, so ten days is one week: 864000 / 604800 is 1.43, which becomes 1.
            amount = std::floor(distance / step.seconds);
            break;
        }
    }
    // A NaN distance passes no step and an infinite one stops at years; both become 0 here, before
    // ICU formats them.
    if (!std::isfinite(amount)) amount = 0;
    const double offset = delta < 0 ? -amount : amount;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        localeIdentifier.empty() ? icu::Locale::getDefault() : icu::Locale(localeIdentifier.c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    formatter.format(offset, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace support
