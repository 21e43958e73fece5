/*
 * Splits a URL with libcurl and copies each part into strings of its own, so nothing returned
 * depends on the parser handle. Afterwards it restores the difference between an empty query or
 * fragment and none at all, which callers testing for presence rely on.
 */
#include "QuendalKit/URLParts.h"

#include <curl/curl.h>

#include <memory>

namespace quendalkit {

namespace {

struct URLHandleFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the value, so it is copied and then released with curl_free. An absent part
// comes back as an error code and becomes nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
    // The parser reads a C string and would judge only the part before a NUL.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, URLHandleFree> u(curl_url());
    if (!u) return std::nullopt;
    const std::string owned(text);
    // Any scheme is let through, so callers must check it themselves. Keeping "." and ".." in the
    // path lets them see those segments.
    if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    URLParts parts;
    parts.scheme = part(u.get(), CURLUPART_SCHEME);
    parts.host = part(u.get(), CURLUPART_HOST);
    parts.port = part(u.get(), CURLUPART_PORT);
    parts.user = part(u.get(), CURLUPART_USER);
    parts.password = part(u.get(), CURLUPART_PASSWORD);
    parts.path = part(u.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    parts.query = part(u.get(), CURLUPART_QUERY);
    parts.fragment = part(u.get(), CURLUPART_FRAGMENT);
    // An empty query or fragment ("…/a.apk?") is still one, though the parser drops it.
    const std::size_t mark = owned.find_first_of("?#");
    if (mark != std::string::npos) {
        // A "?" counts only when it comes before any "#": in "a#b?c" it belongs to the fragment.
        if (owned[mark] == '?' && !parts.query) parts.query = "";
        std::size_t hash = owned.find('#');
        if (hash != std::string::npos && !parts.fragment) parts.fragment = "";
    }
    return parts;
}

std::string URLParts::lastPathComponent() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // The loop above stops at one character, so "/" and "//" both give "/", while "/tv/" gives
    // "tv".
    if (p == "/") return "/";
    std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

} // namespace quendalkit
