/*
 * Turns a configured text into a checked https base address, then builds request addresses from
 * it. parse is the strict step: it yields a lower-case host, an optional port and a base path
 * ending in "/", and gives nothing when one piece fails. url starts from text(), adds the call's
 * path segment by segment and then the query. Path segments and query names and values go through
 * the same encoder, so a "/" inside a query value is sent as "%2F".
 */
#include "QuendalKit/Vennick/ServiceAddress.h"

#include <cctype>
#include <cstdlib>

namespace quendalkit {

namespace {
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
} // namespace

std::string percentEncoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // isalnum follows the C locale and may accept bytes above 0x7F; the second test keeps
        // those encoded whatever the locale.
        if (unreserved(c) && c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Works byte by byte on UTF-8: "é" is C3 A9 and becomes "%C3%A9", the high four bits
            // of each byte first.
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::optional<ServiceAddress> ServiceAddress::parse(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    // Refusing a text no longer than the scheme keeps the loop below inside the text and leaves at
    // least one character after it.
    if (text.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    // Searched over the whole remainder, so an "@" or a space in the path is refused as well as
    // one in the host.
    if (rest.find_first_of("?#@ \t\r\n\\") != std::string_view::npos) return std::nullopt;
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    ServiceAddress a;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        int n = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) return std::nullopt;
        a.port = n;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    for (char c : authority) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '.') return std::nullopt;
        a.host.push_back(static_cast<char>(std::tolower(u)));
    }
    a.basePath = std::string(path);
    // back() is valid here: the path is either "/" or begins at the slash that was found.
    if (a.basePath.back() != '/') a.basePath.push_back('/');
    return a;
}

std::string ServiceAddress::configuredText(const std::optional<std::string>& given, std::string_view appDefault) {
    return given && !given->empty() ? *given : std::string(appDefault);
}

std::string ServiceAddress::text() const {
    std::string out = "https://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out + basePath;
}

std::string ServiceAddress::url(std::string_view path, const std::vector<ShelfQueryItem>& query) const {
    std::string out = text();
    // Each component of the call's path, encoded as a path segment.
    while (!path.empty()) {
        const auto slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        // Empty segments are skipped, so a leading, doubled or trailing slash adds nothing:
        // "/api//shelf/" on base "/v1/" gives "/v1/api/shelf".
        if (!segment.empty()) {
            if (out.back() != '/') out.push_back('/');
            out += percentEncoded(segment);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (!query.empty()) {
        out.push_back('?');
        for (std::size_t i = 0; i < query.size(); ++i) {
            if (i) out.push_back('&');
            out += percentEncoded(query[i].name);
            // An item without a value is sent as its name alone, while an empty value still gets
            // its "=".
            if (query[i].value) out += "=" + percentEncoded(*query[i].value);
        }
    }
    return out;
}

} // namespace quendalkit
