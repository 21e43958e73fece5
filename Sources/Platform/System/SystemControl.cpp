/*
 * Answers a query by name from the given SystemInfo, in two calls: one for the size, one for the
 * bytes.
 */
#include "Platform/System/SystemControl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::system {

int controlByName(const SystemInfo& info, const char* name, void* buffer, std::size_t* size) {
    if (!size) return -1;
    std::string value;
    if (name && std::strcmp(name, "hw.model") == 0) value = info.model();
    if (value.empty()) {
        *size = 0;
        return -1;
    }
    const std::size_t whole = value.size() + 1; // the NUL
    if (!buffer) {
        *size = whole;
        return 0;
    }
    // With `*size` 4, "Mac15,6" is cut to "Mac1", no NUL follows, and the result is still 0.
    const std::size_t n = std::min(*size, whole);
    std::memcpy(buffer, value.c_str(), n);
    *size = n;
    return 0;
}

} // namespace platform::system
