// How an equalizer band's values are shown to a person: the band's own label on the equalizer
// and every other place that speaks of the band (a comparison with a restore point) give the
// same value.
#pragma once

#include <string>

namespace audiocore {

// A band's gain as the equalizer shows it: whole decibels, halves to the even one as the
// printed label rounds them (-7.5 shows as -8, 4.5 as 4).
double shownGainValue(double db);
// The band's label: that value with its sign ("+3", "-8"; "+0" for anything that rounds to
// nothing, -0.4 and -0.5 too).
std::string shownGainDB(double db);

} // namespace audiocore
