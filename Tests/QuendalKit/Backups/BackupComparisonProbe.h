#pragma once
// The tests' view of the plain form of restoring (each patch applied with `replacing` alone),
// which the indexed form must agree with.

#include "QuendalKit/Backups/BackupComparison.h"

struct quendalkit::BackupComparisonProbe {
    static QuendalBackup plainly(const BackupComparison& c, const std::set<std::int64_t>& picked, Date now) {
        return c.restoring(picked, now, false);
    }
};
