#include "DisplayCore/DisplayFiles.h"

#include "Support/Files.h"
#include "Support/Paths.h"

#include <cstdlib>

namespace displaycore::files {

std::filesystem::path displayDataDirectory() {
    if (const char* dir = std::getenv("QUENDAL_DATA_DIR"); dir && *dir) return support::dataDirectory() / "Pellowrand";
    return support::dataDirectory().parent_path() / "Pellowrand";
}

StoreResult<std::optional<std::string>> readIfPresent(const std::filesystem::path& url) {
    // A file held back until something is put right over it (a restore's journal waiting to go
    // back) is put right first: whether it is there is part of what is read. What stopped that
    // is the store's error, never the file's.
    if (auto settled = support::files::settleHeld(url); !settled) return std::unexpected(settled.error());
    if (!support::files::exists(url)) return std::optional<std::string>();
    auto bytes = support::files::read(url);
    if (!bytes) return std::unexpected(PresetStoreError::unreadable());
    return std::optional<std::string>(std::move(*bytes));
}

StoreResult<std::int64_t> versionOf(std::string_view bytes) {
    auto tree = support::parseJSON(bytes);
    if (!tree || !tree->object()) return std::unexpected(PresetStoreError::unreadable());
    const support::JSONValue* v = (*tree)["version"];
    if (!v) return std::unexpected(PresetStoreError::unreadable());
    auto n = v->integer();
    if (!n) return std::unexpected(PresetStoreError::unreadable());
    return *n;
}

StoreResult<> writeDocument(const std::filesystem::path& url, const support::JSONValue& document) {
    if (auto made = support::files::createDirectories(url.parent_path()); !made) return std::unexpected(made.error());
    auto bytes = support::writeJSON(document, {.pretty = true, .escapeSlashes = true});
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = support::files::writeAtomic(url, *bytes); !written) return std::unexpected(written.error());
    return {};
}

} // namespace displaycore::files
