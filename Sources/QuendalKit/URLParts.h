#pragma once
// The parts of an absolute URL as written (libcurl's URL parser underneath), each absent when
// the URL leaves it out. The path is percent-decoded and kept as written (no "." or ".."
// segment removed).

#include <optional>
#include <string>
#include <string_view>

namespace quendalkit {

struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port; // only when written out
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when `text` is not an absolute URL.
    static std::optional<URLParts> parse(std::string_view text);
    // The last component of the path ("/tv/a.apk" gives "a.apk"), trailing slashes ignored.
    std::string lastPathComponent() const;
};

} // namespace quendalkit
