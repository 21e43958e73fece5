#pragma once

#include <filesystem>

namespace support {

// The data folder: QUENDAL_DATA_DIR when set and not empty (taken as given; a
// relative path resolves against the working folder), else $XDG_DATA_HOME/Quendal,
// else ~/.local/share/Quendal. Asking creates nothing.
std::filesystem::path dataDirectory();

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeDirectory();

} // namespace support
