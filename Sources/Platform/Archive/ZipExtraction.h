#pragma once
// Unpacks a zip archive into a folder. The archive is read through once first and refused whole
// before anything is written when any entry would land outside the folder (an absolute path, a
// ".." component, a path through a link or a file of the archive), when a link of the archive,
// followed through the links the archive makes, would lead out of the folder (or loops), when an
// entry is not a plain file, folder or link (device nodes, fifos, sockets, hard links), when a
// name holds a NUL or control byte or a backslash, is given twice, or is longer or deeper than
// the limits, when entries share or overlap one another's bytes, or when the entries together are
// larger than the cap or more than the limit; the folders the names imply count against both, as
// the listed ones do. The archive's own directory is read by this code, not only through the
// library, so each of these checks holds whatever the library would do, and the first pass takes
// time in proportion to the names' bytes however deep they are. The bytes written are counted
// again while unpacking, so a size the archive understates does not pass the cap. Modes keep their
// permission bits only (no set-user or set-group bits). A refusal shows the bytes of a name that
// are not printable text escaped ("\x00").

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::archive {

struct ZipLimits {
    // A fixed ceiling on the bytes unpacked, well above what platform-tools unpacks to (some
    // tens of megabytes) and far below what a bomb would write.
    std::uint64_t maxBytes = 256ull << 20;
    std::uint64_t maxEntries = 100'000;
    // Unpacked bytes per byte of archive: compressed programs come to some three; only a bomb
    // comes near this. Archives too small for the ratio to mean anything may unpack to
    // `ratioFloorBytes` whatever their size.
    std::uint64_t maxRatio = 12;
    std::uint64_t ratioFloorBytes = 1ull << 20;
    // A name's bytes and its depth in folders (of a link's target too): platform-tools' names are
    // some tens of bytes, a few folders deep.
    std::uint64_t maxNameBytes = 1024;
    std::uint64_t maxDepth = 32;
    // What a folder counts for against the cap: the block it takes on disk.
    std::uint64_t folderBytes = 4096;
};

// The cap on unpacked bytes for an archive of `archiveBytes`: the ceiling, or less by the ratio.
std::uint64_t unpackedCap(const ZipLimits& limits, std::uint64_t archiveBytes);

// True when unpacked; false with `error` (nothing usable is left in `destination` then, though
// some entries may have been written before a cap was passed or a read failed midway).
bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination, const ZipLimits& limits,
                std::string& error);

} // namespace platform::archive
