/*
 * Turns typed or resolved text into a normalised host string, and checks a list of announced TVs
 * for one whose port answers. Parsing cleans the text first and then branches on whether a colon
 * is left: with one it must be an IPv6 address, without one a DNS name or an IPv4 address. The
 * discovery check runs one child task per announcement, waits for them all and then sorts, so the
 * order in which probes finish has no effect on the list.
 */
#include "QuendalKit/TV/TVAddress.h"

#include <arpa/inet.h>

#include <algorithm>

#include "QuendalKit/TV/TVText.h"
#include "Runtime/TaskGroup.h"
#include "Support/Unicode.h"

namespace quendalkit {

namespace {

// Empty pieces are kept so that callers can refuse them: "a..b" gives "a", "" and "b", and the
// empty label then fails validLabel. Empty text gives one empty piece, not an empty list.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// The system parser reads a C string: text with a NUL byte in it would be judged by its part
// before the NUL alone, so such text is never accepted.
bool acceptedBy(int family, const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    // Sixteen bytes hold an IPv6 address, the larger of the two results; only the verdict is used.
    unsigned char out[16];
    return ::inet_pton(family, text.c_str(), out) == 1;
}

constexpr std::string_view portSuffix = ":5555";

} // namespace

// Upper-case letters fail, so text has to be lower-cased first, as parse does.
bool TVAddress::validLabel(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<TVAddress> TVAddress::parse(std::string_view text) {
    std::string s = support::unicode::lowercased(tvtext::trimmedWhiteSpace(text));
    if (!s.empty() && s.front() == '[') {
        std::size_t close = s.find(']');
        if (close == std::string::npos) return std::nullopt;
        // For "[::1]:5555" the bracket closes at 4, the rest is ":5555" and the host becomes
        // "::1". The view points into s, so it must be checked before s is reassigned.
        std::string_view rest = std::string_view(s).substr(close + 1);
        if (!rest.empty() && rest != portSuffix) return std::nullopt;
        s = s.substr(1, close - 1);
    } else if (std::count(s.begin(), s.end(), ':') == 1 && s.ends_with(portSuffix)) {
        // Exactly one colon is required above because a bare IPv6 address can end like the port:
        // "::5555" has two colons and stays whole.
        s.resize(s.size() - portSuffix.size());
    }
    if (s.empty() || s.size() > 254) return std::nullopt;

    if (s.find(':') != std::string::npos) {
        // A zone may follow the address, as in "::1%en0". The system parser gets only the part
        // before "%"; a second "%" or an empty zone is refused.
        auto pieces = splitKeepingEmpty(s, '%');
        if (pieces.size() > 2) return std::nullopt;
        if (pieces.size() == 2 && !validLabel(pieces[1])) return std::nullopt;
        if (!acceptedBy(AF_INET6, std::string(pieces[0]))) return std::nullopt;
        return TVAddress(s);
    }

    std::string_view checked = s;
    // One trailing dot is ignored for the label checks but stays in the stored host, so "tv.local"
    // and "tv.local." are both accepted and compare as different addresses.
    if (checked.ends_with('.')) checked.remove_suffix(1);
    bool allDigits = true;
    for (std::string_view label : splitKeepingEmpty(checked, '.')) {
        if (!validLabel(label)) return std::nullopt;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) allDigits = false;
    }
    if (!allDigits) return TVAddress(s);
    // With digits in every label the text must be a complete IPv4 address: "1.2.3" passes the
    // label checks but is refused here.
    if (!acceptedBy(AF_INET, s)) return std::nullopt;
    return TVAddress(s);
}

std::string TVAddress::serial() const {
    const std::string p = std::to_string(port);
    if (host_.find(':') != std::string::npos) return "[" + host_ + "]:" + p;
    return host_ + ":" + p;
}

namespace TVDiscovery {

namespace {

// Both arguments are taken by value so that the coroutine frame owns them while it is suspended.
runtime::Task<DiscoveredTV> probeOne(TVAnnouncement tv, std::shared_ptr<const TVPortProbing> prober) {
    DiscoveredTV found{tv.id, tv.name, std::nullopt, false};
    for (const TVAddress& address : tv.addresses) {
        if (co_await runtime::isCancelled()) break; // skipped: counts as not answering
        bool open = false;
        try {
            // The call stays inside the try as well, so a throw while the task is being made
            // counts the same as one while it is awaited.
            auto probe = prober->isOpen(address);
            open = co_await std::move(probe);
        } catch (...) {
            open = false; // a probe that fails (or ends with the cancellation) did not answer
        }
        if (open) {
            found.address = address;
            found.isReady = true;
            co_return found;
        }
    }
    if (!tv.addresses.empty()) found.address = tv.addresses.front();
    co_return found;
}

} // namespace

runtime::Task<std::vector<DiscoveredTV>> check(std::vector<TVAnnouncement> announcements,
                                               std::shared_ptr<const TVPortProbing> prober) {
    std::vector<runtime::Task<DiscoveredTV>> children;
    children.reserve(announcements.size());
    // Each child gets its own copy of the shared pointer, which keeps the prober alive for as long
    // as any probe needs it.
    for (auto& tv : announcements) children.push_back(probeOne(std::move(tv), prober));
    std::vector<DiscoveredTV> found = co_await runtime::allOf(std::move(children));
    // The locale's collation with numbers by value, as the file browser lists names.
    const support::unicode::NameOrder order("");
    std::sort(found.begin(), found.end(), [&](const DiscoveredTV& a, const DiscoveredTV& b) {
        // Names are compared both ways because the collation can rank different strings as equal;
        // the id then decides, which keeps the order repeatable.
        if (order(a.name, b.name)) return true;
        if (order(b.name, a.name)) return false;
        return a.id < b.id;
    });
    co_return found;
}

} // namespace TVDiscovery

} // namespace quendalkit
