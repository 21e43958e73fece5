#pragma once
// One venue call as a plain request, its reply, and the small interface the bytes travel
// through. The transport never reads a status: every HTTP reply is a result, and only the
// absence of one is a failure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Task.h"

namespace quendalkit {

struct ShelfQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const ShelfQueryItem&) const = default;
};

struct ShelfRequest {
    std::string method;                // "GET" or "POST"
    std::string path;                  // relative to the service's base address: "api/shelf/item"
    std::vector<ShelfQueryItem> query; // in order; empty for every POST
    std::optional<std::string> body;   // JSON; absent for every GET
    bool operator==(const ShelfRequest&) const = default;
};

struct ShelfResponse {
    std::int64_t status = 0;
    std::string data;
    bool operator==(const ShelfResponse&) const = default;
};

// Why no reply came.
struct ShelfTransportError {
    enum class Kind {
        cancelled, // the request was cancelled
        tooLarge,  // a reply came but its body is over the cap: it cannot be read
        network,   // no reply: no connection, time-out, refused certificate, connection lost
    };
    Kind kind = Kind::network;
    std::string detail; // for diagnostics only
    bool operator==(const ShelfTransportError& o) const { return kind == o.kind; }
};

using ShelfExchange = std::expected<ShelfResponse, ShelfTransportError>;

class ShelfTransport {
  public:
    virtual ~ShelfTransport() = default;
    // Suspends until the exchange ends. Callable from any executor; cancelling the awaiting
    // task ends the exchange (a `cancelled` error or runtime::CancelledError).
    virtual runtime::Task<ShelfExchange> send(ShelfRequest request) = 0;
    // The host of the service's address, named when it cannot be reached.
    virtual std::string host() const = 0;
};

} // namespace quendalkit
