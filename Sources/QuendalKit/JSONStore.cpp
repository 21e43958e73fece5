#include "QuendalKit/JSONStore.h"

#include "Support/Files.h"
#include "Support/Paths.h"

#include <cerrno>

namespace quendalkit {

std::filesystem::path dataDirectory() { return support::dataDirectory(); }

namespace detail {

namespace files = support::files;

JSONStoreFile::JSONStoreFile(std::filesystem::path url)
    : url_(std::move(url)), lock_(std::make_shared<std::mutex>()), protectFile_(std::make_shared<bool>(false)),
      setAside_(std::make_shared<std::optional<std::filesystem::path>>()) {}

std::optional<std::filesystem::path> JSONStoreFile::setAsideByLastLoad() const {
    std::lock_guard guard(*lock_);
    return *setAside_;
}

bool JSONStoreFile::load(const std::function<bool(std::string_view)>& decode) const {
    std::lock_guard guard(*lock_);
    setAside_->reset();
    // What a crash left of an interrupted save goes first.
    files::removeStaleTemporaries(url_);
    auto bytes = files::read(url_);
    if (!bytes) {
        // No file is the normal first run; anything else (no permission, a folder
        // in its place) must survive the next save.
        *protectFile_ = bytes.error().code != ENOENT && files::exists(url_);
        return false;
    }
    if (decode(*bytes)) {
        *protectFile_ = false;
        return true;
    }
    auto kept = files::setAside(url_);
    *protectFile_ = !kept.has_value();
    if (kept) *setAside_ = std::move(*kept);
    return false;
}

bool JSONStoreFile::save(const support::JSONValue& tree) const {
    std::lock_guard guard(*lock_);
    if (!files::createDirectories(url_.parent_path())) return false;
    auto bytes = support::writeJSON(tree, {.pretty = true, .escapeSlashes = true});
    if (!bytes || bytes->size() > maxSettingsFileBytes) return false;
    if (*protectFile_ && files::exists(url_)) {
        // The file the last load could not use is kept under a .bad name before it is replaced.
        if (!files::setAside(url_)) return false;
    }
    if (!files::writeAtomic(url_, *bytes)) return false;
    *protectFile_ = false;
    return true;
}

} // namespace detail
} // namespace quendalkit
