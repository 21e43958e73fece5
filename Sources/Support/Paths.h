#pragma once

#include <filesystem>
#include <optional>

namespace support {

// The data folder: QUENDAL_DATA_DIR when set and not empty (taken as given; a
// relative path resolves against the working folder), else $XDG_DATA_HOME/Quendal,
// else ~/.local/share/Quendal. Asking creates nothing.
std::filesystem::path dataDirectory();
// The same with `given` in QUENDAL_DATA_DIR's place (none or empty: the standard folder), for a
// caller that read the switch itself.
std::filesystem::path dataDirectory(const std::optional<std::filesystem::path>& given);

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeDirectory();

} // namespace support
