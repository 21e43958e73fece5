/*
 * Resolves a device UID to a stored profile by reference, neither copying nor adding entries.
 */
#include "AudioCore/OutputEQSettings.h"

namespace audiocore {

const EQProfile& OutputEQSettings::profile(const std::string& uid) const {
    auto it = profiles.find(uid);
    return it != profiles.end() ? it->second : defaultProfile;
}

} // namespace audiocore
