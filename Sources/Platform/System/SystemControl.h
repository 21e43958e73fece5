#pragma once
// The system control interface by name, as the simulated Mac answers it. Known names:
// "hw.model", the machine's model identifier as a NUL-terminated text.
//
//     std::size_t size = 0;
//     controlByName(info, "hw.model", nullptr, &size);      // the size, its NUL included
//     std::vector<char> buffer(size);
//     controlByName(info, "hw.model", buffer.data(), &size);

#include "Platform/System/SystemInfo.h"

#include <cstddef>

namespace platform::system {

// With `buffer` null, sets `*size` to the value's size; otherwise copies at most `*size` bytes
// of the value into `buffer` and sets `*size` to the bytes copied. 0 on success; -1 for an
// unknown name or a value the system does not have (then `*size` is 0).
int controlByName(const SystemInfo& info, const char* name, void* buffer, std::size_t* size);

} // namespace platform::system
