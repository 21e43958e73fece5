#pragma once
// The vendor's platform-tools archive for macOS: where the SDK repository and its manifest
// live, how the manifest names the archive, how an entry is checked before it is trusted, and
// how a downloaded archive is checked against it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Runtime/Executor.h"

namespace quendalkit {

class PlatformToolsArchive {
  public:
    static constexpr std::int64_t maxSize = 104'857'600; // 100 MiB: the largest archive accepted
    // The vendor's download host as shipped (the app keeps it as a setting): reserved for our own
    // service on the demo desk.
    static constexpr std::string_view host = "dl.vendor-tools.test";
    static std::string repository(std::string_view onHost = host); // https://<host>/android/repository/
    static std::string manifest(std::string_view onHost = host);   // repository() + "repository2-3.xml"
    // The signing requirement the unpacked adb must meet.
    static constexpr std::string_view codeRequirement =
        "anchor apple generic and certificate leaf[subject.OU] = \"EQHXZ8M8AV\"";

    // Nothing unless `file` is a well-formed darwin archive name (at most 79 bytes), `size` is
    // 1 to maxSize and `sha1` is 40 hexadecimal digits (stored lower-cased).
    static std::optional<PlatformToolsArchive> make(std::string file, std::int64_t size, std::string_view sha1);
    // The first acceptable macOS archive of the manifest's platform-tools package; nothing when
    // there is none or the document is not well-formed XML.
    static std::optional<PlatformToolsArchive> fromManifest(std::string_view bytes);

    const std::string& file() const { return file_; }
    std::int64_t size() const { return size_; }
    const std::string& sha1() const { return sha1_; }
    std::string url(std::string_view onHost = host) const { return repository(onHost) + file_; }

    // Streams the file through SHA-1 in 1 MiB reads; throws TVInstallError::tools when its size
    // or digest differs (reading stops as soon as it passes size), runtime::CancelledError when
    // `cancelled` is cancelled, std::system_error when it cannot be read. Blocks.
    void verify(const std::string& path, const runtime::CancelHandle& cancelled = {}) const;

    bool operator==(const PlatformToolsArchive&) const = default;

  private:
    PlatformToolsArchive(std::string file, std::int64_t size, std::string sha1)
        : file_(std::move(file)), size_(size), sha1_(std::move(sha1)) {}
    std::string file_;
    std::int64_t size_ = 0;
    std::string sha1_;
};

} // namespace quendalkit
