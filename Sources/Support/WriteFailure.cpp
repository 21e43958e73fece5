/*
 * Sorts the errno of a failed file step into a cause and words that cause for the person. An errno
 * without a case of its own falls to the general cause, and its code is kept so that the system's
 * message can be quoted.
 */
#include "Support/WriteFailure.h"

#include "Support/ByteCount.h"

#include <cerrno>
#include <cstring>

namespace support {

WriteFailure WriteFailure::ofErrno(int code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT: return {Cause::diskFull, 0, code};
    case EACCES:
    case EPERM:
    case EROFS: return {Cause::noAccess, 0, code};
    case EFBIG: return {Cause::tooLarge, 0, code};
    default: return {Cause::failed, 0, code};
    }
}

std::string describe(const WriteFailure& failure, std::string_view file) {
    const std::string named(file);
    switch (failure.cause) {
    case WriteFailure::Cause::noAccess: return "Check that Norvane can write to " + named + ".";
    case WriteFailure::Cause::diskFull: return "The disk is full. Make room on it, then try again.";
    case WriteFailure::Cause::tooLarge:
        // ofErrno knows no store bound and leaves the limit at 0, so EFBIG is worded here.
        if (failure.limitBytes == 0) return "It would make " + named + " larger than the disk takes in one file.";
        return "It would make " + named + " larger than the " + byteCountText(failure.limitBytes) +
               " Norvane keeps there. Remove something from it to make room.";
    case WriteFailure::Cause::failed: break;
    }
    // Code 0 means no file step failed, so strerror has nothing to explain.
    if (failure.code == 0) return "Part of it is not a value Norvane can store.";
    return "The disk did not take the write (" + std::string(std::strerror(failure.code)) + ").";
}

} // namespace support
