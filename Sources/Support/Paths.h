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

// The same from values the caller read: `given` (QUENDAL_DATA_DIR), else `dataHome`/Quendal
// ($XDG_DATA_HOME), else `home`/.local/share/Quendal ($HOME; none: the password database's).
// Nothing of the process's environment is read.
std::filesystem::path dataDirectory(const std::optional<std::filesystem::path>& given,
                                    const std::optional<std::filesystem::path>& dataHome,
                                    const std::optional<std::filesystem::path>& home);

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeDirectory();

} // namespace support
