#pragma once
// Why a stored file could not be written, kept to the causes a person can act on: the file would
// be larger than its store keeps, the disk is full, the app may not write there, or the disk
// failed the write. A store's save answers with it in place of a bare "no", so that the line the
// person reads names the cause.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace support {

struct WriteFailure {
    enum class Cause { tooLarge, diskFull, noAccess, failed };

    Cause cause = Cause::failed;
    std::size_t limitBytes = 0; // tooLarge: the bound the file would pass (0: the file system's own)
    int code = 0;               // the errno of the step that failed, when one did

    static WriteFailure tooLarge(std::size_t limitBytes) { return {Cause::tooLarge, limitBytes, 0}; }
    // The cause a failed file step's errno stands for.
    static WriteFailure ofErrno(int code);
    bool operator==(const WriteFailure&) const = default;
};

using WriteResult = std::expected<void, WriteFailure>;

// The cause in words, one or two sentences for the line under "Could not save …". `file` names in
// words what was written ("the recipes file", "its data folder"); no path is ever shown.
//     noAccess: "Check that Norvane can write to the recipes file."
//     diskFull: "The disk is full. Make room on it, then try again."
//     tooLarge: "It would make the recipes file larger than the 50 MB Norvane keeps there. …"
std::string describe(const WriteFailure& failure, std::string_view file);

} // namespace support
