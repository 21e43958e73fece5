/*
 * Checks which folder dataDirectory() picks: QUENDAL_DATA_DIR first, then Quendal under
 * XDG_DATA_HOME, then .local/share/Quendal under HOME, with the tested relative paths joined to
 * the current directory. The single test rewrites the process environment step by step, so later
 * expectations rely on variables set earlier, and the starting values are put back at the end.
 */
#include "Support/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace support;
namespace fs = std::filesystem;

TEST(Paths, DataDirectory) {
    // Copies the value, since a later setenv may invalidate getenv's pointer; nullopt keeps unset
    // apart from empty.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    auto data = saved("QUENDAL_DATA_DIR"), xdg = saved("XDG_DATA_HOME"), home = saved("HOME");

    ::setenv("QUENDAL_DATA_DIR", "/srv/q", 1);
    EXPECT_EQ(dataDirectory(), fs::path("/srv/q"));
    ::setenv("QUENDAL_DATA_DIR", "rel/q", 1);
    EXPECT_EQ(dataDirectory(), fs::current_path() / "rel/q");
    ::setenv("QUENDAL_DATA_DIR", "", 1);
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(dataDirectory(), fs::path("/xdg/Quendal"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(dataDirectory(), fs::path("/home/someone/.local/share/Quendal"));
    EXPECT_FALSE(fs::exists("/home/someone/.local/share/Quendal"));

    // A folder the caller read itself stands in for the variable, which is then not read.
    ::setenv("QUENDAL_DATA_DIR", "/srv/q", 1);
    EXPECT_EQ(dataDirectory(fs::path("/given")), fs::path("/given"));
    EXPECT_EQ(dataDirectory(fs::path("rel/given")), fs::current_path() / "rel/given");
    EXPECT_EQ(dataDirectory(std::nullopt), fs::path("/home/someone/.local/share/Quendal"));
    // Like nullopt, an empty path falls through to HOME, although QUENDAL_DATA_DIR holds /srv/q
    // here.
    EXPECT_EQ(dataDirectory(fs::path()), fs::path("/home/someone/.local/share/Quendal"));

    restore("QUENDAL_DATA_DIR", data);
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}
