#pragma once
// The simulated LAN's name table: the names (such as "living-room-tv.local") and the addresses
// off loopback that hosts on the simulated LAN answer to, each mapped to the loopback address
// where that host really listens. The simulated Mac dials loopback, and other hosts only
// through this table: a host it does not map is never dialled, so nothing reaches the real
// network. Tools run as child processes (our adb) read the same table from a file, named to
// them by an environment variable.
//
// The file has one line per host: its loopback address, then the names and addresses it
// answers to, separated by blanks; "#" starts a comment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::network {

class LANNames {
  public:
    static constexpr const char* environmentVariable = "QUENDAL_LAN_NAMES";

    struct Host {
        std::string loopback;           // where it listens: 127.0.0.0/8 or ::1
        std::vector<std::string> names; // host names and LAN addresses
        bool operator==(const Host&) const = default;
    };

    LANNames() = default;
    // Entries whose loopback address is not on loopback, or whose names are loopback hosts
    // themselves, are left out.
    explicit LANNames(std::vector<Host> hosts);

    // Where to dial for `host`: a loopback host as it is ("localhost" as 127.0.0.1), a mapped
    // one at its loopback address, else none. Names match without regard to case and to one
    // trailing dot; addresses match in any spelling (an IPv6 zone is ignored).
    std::optional<std::string> resolve(std::string_view host) const;
    const std::vector<Host>& hosts() const { return hosts_; }

    std::string text() const;
    // Unreadable lines are skipped.
    static LANNames parse(std::string_view text);
    // The table in `file`; an empty one when it cannot be read.
    static LANNames read(const std::filesystem::path& file);
    // Writes the table whole (a temporary file renamed over it); false when it cannot.
    bool write(const std::filesystem::path& file) const;
    // The table the file named by environmentVariable holds; empty when none is named.
    static LANNames fromEnvironment();

    static bool isLoopback(std::string_view host);

  private:
    std::vector<Host> hosts_;
};

} // namespace platform::network
