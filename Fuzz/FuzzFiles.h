#pragma once
// For targets that run a store on the input as a real file: a scratch folder of the process's
// own, and a file's bytes read back for comparison.

#include "Support/Files.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// <temp>/quendal-fuzz-<name>-<pid>, made on first use.
inline const std::filesystem::path& scratchFolder(const std::string& name) {
    static const std::filesystem::path folder = [&name] {
        auto p = std::filesystem::temp_directory_path() / ("quendal-fuzz-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

inline std::string readAll(const std::filesystem::path& file) {
    auto bytes = support::files::read(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

} // namespace fuzz
