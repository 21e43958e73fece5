#pragma once
// What a settings page says when its file's write fails, by the write's cause: a full disk as
// such, a folder the app may not write to as the data folder.

#include <cerrno>

namespace pagetest {

struct FailedWriteCause {
    int code;
    const char* reason;
};

inline constexpr FailedWriteCause failedWriteCauses[] = {
    {ENOSPC, "Your change works now, but Norvane starts with the settings from before. The disk is full. Make room "
             "on it, then try again."},
    {EACCES, "Your change works now, but Norvane starts with the settings from before until it can write to its data "
             "folder."},
};

} // namespace pagetest
