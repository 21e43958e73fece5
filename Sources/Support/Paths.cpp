#include "Support/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace support {

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path dataDirectory(const std::optional<std::filesystem::path>& given) {
    if (given && !given->empty()) return given->is_absolute() ? *given : std::filesystem::current_path() / *given;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "Quendal";
    return homeDirectory() / ".local" / "share" / "Quendal";
}

std::filesystem::path dataDirectory() {
    const char* dir = std::getenv("QUENDAL_DATA_DIR");
    return dataDirectory(dir ? std::optional<std::filesystem::path>(dir) : std::nullopt);
}

} // namespace support
