#pragma once
// The clip store's folder of PNG files. Names come back from database rows, which anything
// with access to the file may have changed, so every name is checked to be a plain file name
// (no folder part, not "." or "..") before a file is opened, written or removed, and files
// are opened without following a symbolic link.

#include "Support/Files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace clipboardcore {

class ImageFolder {
  public:
    explicit ImageFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& path() const { return folder_; }

    // A name that stays inside one folder: not empty, not "." or "..", no "/" and no NUL.
    static bool isPlainName(std::string_view name);
    // The file of that name inside the folder; absent unless the name is plain.
    std::optional<std::filesystem::path> resolve(std::string_view name) const;

    // The bytes of a regular file of that name (a symbolic link is not followed).
    std::optional<std::string> read(std::string_view name) const;
    // Writes the file atomically, owner-only; fails with the file system's error, or EINVAL for a
    // name that is not plain.
    support::files::FileResult<> write(std::string_view name, std::string_view bytes) const;
    // Removes the file; failures (gone already, no permission, a name that is not plain) are ignored.
    void remove(std::string_view name) const;

  private:
    std::filesystem::path folder_;
};

} // namespace clipboardcore
