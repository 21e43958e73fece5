#pragma once
// Unpacks a zip archive into a folder. The archive is read through once first and refused whole
// when any entry would land outside the folder (an absolute path, a ".." component, a link
// pointing outward or absolute), is not a plain file, folder or link (device nodes, fifos,
// hard links), or when the entries together are larger than the cap; the bytes written are
// counted again while unpacking, so a size the archive understates does not pass the cap.
// Modes keep their permission bits only (no set-user or set-group bits).

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::archive {

struct ZipLimits {
    std::uint64_t maxBytes = 1ull << 30;  // 1 GiB unpacked
    std::uint64_t maxEntries = 100'000;
};

// True when unpacked; false with `error` (nothing usable is left in `destination` then, though
// some entries may have been written before a cap was passed).
bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination, const ZipLimits& limits,
                std::string& error);

}  // namespace platform::archive
