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
    std::snprintf(buffer, sizeof buffer, "%+.0f", db);
    return buffer;
}

} // namespace audiocore
