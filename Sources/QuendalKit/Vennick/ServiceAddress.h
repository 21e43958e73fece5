#pragma once
// The venue service's base address and how a call's address is made from it: the call's path
// appended as path components, and query items percent-encoded as RFC 3986 asks (everything but
// letters, digits and "-._~"), so that "&", "=", "+" and "#" arrive as sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Vennick/ShelfTransport.h"

namespace quendalkit {

struct ServiceAddress {
    std::string host; // lower-case
    std::optional<int> port;
    std::string basePath; // begins and ends with "/"

    // An absolute https address without user, query or fragment; none for anything else.
    static std::optional<ServiceAddress> parse(std::string_view text);
    // The address the run was given when it is set and not empty, else the app's own (checked by
    // the caller).
    static std::string configuredText(const std::optional<std::string>& given, std::string_view appDefault);

    // The address of one request: base, path, and the query when there is one (never a bare "?").
    std::string url(std::string_view path, const std::vector<ShelfQueryItem>& query) const;
    std::string text() const;
};

// RFC 3986 percent-encoding of one query name or value.
std::string percentEncoded(std::string_view text);

} // namespace quendalkit
