#pragma once
// The wire between our adb stand-in and the simulated TV's debugging service: text lines over
// TCP, one request and one reply each, on port 5555.
//
//   adb → TV   "HELLO <key>"        TV → adb  "DEVICE" | "UNAUTHORIZED" | "DENIED" | "OFFLINE"
//   adb → TV   "INSTALL <size>" and then <size> bytes of the package (only after DEVICE)
//                                    TV → adb  "SUCCESS" | "FAILURE <code>"
//   adb → TV   "BYE <key>"          TV → adb  "OK"  (forgets a refusal: the next HELLO asks again)

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <sys/socket.h>

namespace platform::network::tvwire {

inline constexpr std::uint16_t port = 5555;
inline constexpr std::string_view hello = "HELLO", install = "INSTALL", bye = "BYE";
inline constexpr std::string_view device = "DEVICE", unauthorized = "UNAUTHORIZED", denied = "DENIED",
                                  offline = "OFFLINE", success = "SUCCESS", failure = "FAILURE", ok = "OK";
inline constexpr std::uint64_t maxPackage = 262'144'000; // the largest package the TV takes
inline constexpr std::size_t maxLine = 4096;

// Writes all of `bytes` to the socket (no SIGPIPE); false once the peer is gone.
inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace platform::network::tvwire
