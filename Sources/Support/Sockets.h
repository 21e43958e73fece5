#pragma once
// Writing to a connected socket. Header-only, so that the small tools built beside the app (which
// link no library of ours) use it too.

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <sys/socket.h>

namespace support {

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

} // namespace support
