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

std::filesystem::path dataDirectory() {
    if (const char* dir = std::getenv("QUENDAL_DATA_DIR"); dir && *dir) {
        std::filesystem::path p(dir);
        return p.is_absolute() ? p : std::filesystem::current_path() / p;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "Quendal";
    return homeDirectory() / ".local" / "share" / "Quendal";
}

} // namespace support
