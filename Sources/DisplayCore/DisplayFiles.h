#pragma once
// Where the display files live and how they are read and written: the folder "Pellowrand" under
// QUENDAL_DATA_DIR when that is set and not empty, else beside the application's data folder
// (the application-support folder); whole-document rewrites, pretty with sorted keys, atomic.

#include "DisplayCore/StoreError.h"
#include "Support/JSONValue.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace displaycore::files {

std::filesystem::path displayDataDirectory();

// The file's bytes, or nothing when no file is there; unreadable when it cannot be read.
StoreResult<std::optional<std::string>> readIfPresent(const std::filesystem::path& url);
// The document's "version" member, which must be an integer; unreadable otherwise.
StoreResult<std::int64_t> versionOf(std::string_view bytes);
// Creates the folder, encodes pretty with sorted keys, writes atomically.
StoreResult<> writeDocument(const std::filesystem::path& url, const support::JSONValue& document);

} // namespace displaycore::files
