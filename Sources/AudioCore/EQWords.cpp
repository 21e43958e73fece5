#include "AudioCore/EQWords.h"

#include <cmath>
#include <cstdio>

namespace audiocore {

double shownGainValue(double db) {
    if (!std::isfinite(db)) return db;
    const double whole = std::nearbyint(db);
    return whole == 0 ? 0.0 : whole;
}

std::string shownGainDB(double db) {
    if (!std::isfinite(db)) return "–";
    char buffer[32];
    // The shown value, so a gain that rounds to nothing reads "+0" as it does everywhere else,
    // never "-0".
    std::snprintf(buffer, sizeof buffer, "%+.0f", shownGainValue(db));
    return buffer;
}

} // namespace audiocore
