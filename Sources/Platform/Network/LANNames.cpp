/*
 * Maps the names and addresses of simulated hosts to the loopback addresses where they listen.
 * Text from a file or the environment goes through parse() into the constructor, which filters the
 * entries, so resolve() can hand out a stored address without checking it again. Names and
 * addresses are compared by the key lanKey() makes of them, not by their spelling.
 */
#include "Platform/Network/LANNames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::network {

namespace {

std::string_view withoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// One spelling per host: addresses in their canonical form, names lower-cased without a
// trailing dot. Empty for text that is neither.
std::string lanKey(std::string_view text) {
    std::string host(withoutBrackets(text));
    if (host.empty()) return {};
    // Converting to binary and back gives one spelling: "0:0:0:0:0:0:0:1" becomes "6 ::1". The
    // prefixes "4 ", "6 " and "n " keep addresses and names from matching each other.
    char buffer[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && ::inet_ntop(AF_INET, &v4, buffer, sizeof buffer))
        return std::string("4 ") + buffer;
    const std::string unscoped = host.substr(0, host.find('%'));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, unscoped.c_str(), &v6) == 1 && ::inet_ntop(AF_INET6, &v6, buffer, sizeof buffer))
        return std::string("6 ") + buffer;
    // Only one dot is dropped, so "TV.local." becomes "n tv.local".
    if (host.back() == '.') host.pop_back();
    if (host.empty()) return {};
    for (char& c : host) {
        // Blanks and control characters cannot be part of a name, and blanks separate the words of
        // the table's file.
        if (static_cast<unsigned char>(c) <= ' ') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return "n " + host;
}

} // namespace

bool LANNames::isLoopback(std::string_view text) {
    const std::string host(withoutBrackets(text));
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

LANNames::LANNames(std::vector<Host> hosts) {
    for (auto& h : hosts) {
        // "localhost" passes isLoopback() but is refused here, because the stored value must be a
        // numeric address.
        if (!isLoopback(h.loopback) || h.loopback == "localhost") continue;
        Host kept{h.loopback, {}};
        for (auto& n : h.names)
            if (!lanKey(n).empty() && !isLoopback(n)) kept.names.push_back(std::move(n));
        // A host left without names could never be matched, so it is dropped.
        if (!kept.names.empty()) hosts_.push_back(std::move(kept));
    }
}

std::optional<std::string> LANNames::resolve(std::string_view host) const {
    // Loopback hosts are answered before the table is searched, so they work with an empty table
    // and no entry can redirect them.
    if (isLoopback(host)) {
        const std::string_view bare = withoutBrackets(host);
        return bare == "localhost" ? std::string("127.0.0.1") : std::string(bare.substr(0, bare.find('%')));
    }
    const std::string key = lanKey(host);
    if (key.empty()) return std::nullopt;
    // When two hosts claim the same name, the earlier one wins.
    for (const auto& h : hosts_)
        if (std::any_of(h.names.begin(), h.names.end(), [&](const std::string& n) { return lanKey(n) == key; }))
            return h.loopback;
    return std::nullopt;
}

std::string LANNames::text() const {
    std::string out = "# The simulated LAN: loopback address, then the names and addresses it answers to.\n";
    for (const auto& h : hosts_) {
        out += h.loopback;
        for (const auto& n : h.names) out += " " + n;
        out += "\n";
    }
    return out;
}

LANNames LANNames::parse(std::string_view text) {
    std::vector<Host> hosts;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        Host h;
        // A blank line, or one holding only a comment, has no first word and is skipped.
        if (!(words >> h.loopback)) continue;
        for (std::string w; words >> w;) h.names.push_back(w);
        hosts.push_back(std::move(h));
    }
    return LANNames(std::move(hosts));
}

LANNames LANNames::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // A table is a few lines; anything far larger is not one.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, so the text is cut to the bytes that
    // arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse(text);
}

bool LANNames::write(const std::filesystem::path& file) const {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    const std::string bytes = text();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    // close() comes first in the condition so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok) std::filesystem::rename(temporary, file, ec);
    if (!ok || ec) {
        // A failed write or rename leaves no temporary file behind, and the old table stays in
        // place.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

LANNames LANNames::fromEnvironment() {
    const char* file = std::getenv(environmentVariable);
    if (!file || !*file) return {};
    return read(file);
}

} // namespace platform::network
