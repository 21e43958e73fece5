/*
 * Works out where the user's home and the app's data folder lie, reading environment variables and
 * falling back to the password database. The shorter dataDirectory overloads gather values and
 * hand them on to the three-argument one, which alone chooses between them. Only paths are
 * computed here.
 */
#include "Support/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace support {

namespace {

// Set but empty counts as unset, so an empty HOME falls through to the password database.
std::optional<std::filesystem::path> variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::optional<std::filesystem::path>(v) : std::nullopt;
}

std::filesystem::path passwordHome() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

} // namespace

std::filesystem::path homeDirectory() { return variable("HOME").value_or(passwordHome()); }

std::filesystem::path dataDirectory(const std::optional<std::filesystem::path>& given,
                                    const std::optional<std::filesystem::path>& dataHome,
                                    const std::optional<std::filesystem::path>& home) {
    // A relative "data" asked for in /tmp becomes /tmp/data.
    if (given && !given->empty()) return given->is_absolute() ? *given : std::filesystem::current_path() / *given;
    if (dataHome && !dataHome->empty()) return *dataHome / "Quendal";
    const std::filesystem::path base = home && !home->empty() ? *home : passwordHome();
    return base / ".local" / "share" / "Quendal";
}

std::filesystem::path dataDirectory(const std::optional<std::filesystem::path>& given) {
    return dataDirectory(given, variable("XDG_DATA_HOME"), variable("HOME"));
}

std::filesystem::path dataDirectory() {
    const char* dir = std::getenv("QUENDAL_DATA_DIR");
    return dataDirectory(dir ? std::optional<std::filesystem::path>(dir) : std::nullopt);
}

} // namespace support
