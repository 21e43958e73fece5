#pragma once
// TV addresses and the discovery check: how a TV's network address is written down and
// validated, the records that carry announced and probed TVs, and the check that tries every
// announced TV's adb port at once and lists them in name order with a ready flag.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Task.h"

namespace quendalkit {

// A validated TV host. Equal and hashed by `host` alone.
class TVAddress {
  public:
    static constexpr std::uint16_t port = 5555; // the adb network port, the only one ever used

    // Any text, typed or resolved; nothing when it is not an acceptable TV address. Blanks
    // around it are dropped, letters lower-cased, brackets and a ":5555" port removed.
    static std::optional<TVAddress> parse(std::string_view text);
    // A DNS label or an IPv6 zone: 1 to 63 bytes of a-z, 0-9 and "-", not starting or ending with "-".
    static bool validLabel(std::string_view label);

    const std::string& host() const { return host_; }
    // The adb device serial: host:5555, an IPv6 host in brackets.
    std::string serial() const;

    bool operator==(const TVAddress& other) const { return host_ == other.host_; }

  private:
    explicit TVAddress(std::string host) : host_(std::move(host)) {}
    std::string host_;
};

// A TV as the network announced it; `addresses` in the order to try them.
struct TVAnnouncement {
    std::string id;
    std::string name;
    std::vector<TVAddress> addresses;
    bool operator==(const TVAnnouncement&) const = default;
};

// A TV after its port was tried: the address that answered (else the first announced one, else
// none) and whether it answered.
struct DiscoveredTV {
    std::string id;
    std::string name;
    std::optional<TVAddress> address;
    bool isReady = false;
    bool operator==(const DiscoveredTV&) const = default;
};

// Tries a TCP connection to an address on port 5555. Shared by concurrent tasks: must be safe
// to call from several at once. Never throws; a failure or time-out answers false.
class TVPortProbing {
  public:
    virtual ~TVPortProbing() = default;
    virtual runtime::Task<bool> isOpen(TVAddress address) const = 0;
};

namespace TVDiscovery {
// One entry per announcement, sorted by name as the file browser lists names (numbers by
// value), equal names by id. All TVs are probed at once, each TV's addresses one after another.
// Cancelling the awaiting task skips the probes not yet started (their addresses count as not
// answering); the check still returns every TV. Never throws.
runtime::Task<std::vector<DiscoveredTV>> check(std::vector<TVAnnouncement> announcements,
                                               std::shared_ptr<const TVPortProbing> prober);
} // namespace TVDiscovery

} // namespace quendalkit

template <> struct std::hash<quendalkit::TVAddress> {
    std::size_t operator()(const quendalkit::TVAddress& a) const noexcept { return std::hash<std::string>{}(a.host()); }
};
