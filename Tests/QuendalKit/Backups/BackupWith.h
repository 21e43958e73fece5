#pragma once
// A backup document made of the given components' bytes, for the backup tests.

#include "QuendalKit/Backups/QuendalBackup.h"

#include <map>
#include <string>

namespace kittest {

inline quendalkit::QuendalBackup backupWith(std::map<quendalkit::QuendalBackup::Component, std::string> files) {
    std::map<quendalkit::QuendalBackup::Component, quendalkit::Data> bytes;
    for (auto& [c, s] : files) bytes[c] = quendalkit::Data(s);
    return quendalkit::QuendalBackup(std::string(quendalkit::QuendalBackup::localKeyID), "1.0", quendalkit::Date{100.5},
                                     bytes);
}

} // namespace kittest
