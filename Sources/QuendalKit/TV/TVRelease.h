#pragma once
// The companion TV app's current release as the service describes it (tv/latest.json), the
// check of that document against the service it came from, and the check of the downloaded
// package against it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Runtime/Executor.h"

namespace quendalkit {

struct TVRelease {
    static constexpr std::int64_t maxSize = 262'144'000; // 250 MiB: the largest package accepted

    std::string product;              // must be "norvane-tv"
    std::string versionName;          // shown to people
    std::string url;                  // an absolute URL: where the package is downloaded from
    std::string sha256;               // 64 hexadecimal digits, either letter case
    std::optional<std::int64_t> size; // exact size in bytes; absent when unknown

    // The document's five keys (others ignored; "size" absent or null means unknown). Nothing
    // when it is not a JSON object with them in their types, or "url" is not an absolute URL.
    static std::optional<TVRelease> fromJSON(std::string_view bytes);

    // The last path component of `url`.
    std::string filename() const;

    // Throws TVInstallError::badRelease unless the document names one well-formed package file
    // directly under /tv/ on the same scheme, host and port as `service`, with a well-formed
    // digest and size. Pure.
    void validate(const std::string& service) const;

    // Streams the file through SHA-256 in 1 MiB reads; throws TVInstallError::badChecksum when
    // its size or digest differs (or it passes maxSize, read no further), runtime::CancelledError
    // when `cancelled` is cancelled, std::system_error when it cannot be read. Blocks.
    void verify(const std::string& path, const runtime::CancelHandle& cancelled = {}) const;

    bool operator==(const TVRelease&) const = default;
};

} // namespace quendalkit
