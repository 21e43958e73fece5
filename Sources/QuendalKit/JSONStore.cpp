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

support::WriteResult JSONStoreFile::save(const support::JSONValue& tree, std::size_t maxBytes) const {
    using support::WriteFailure;
    std::lock_guard guard(*lock_);
    if (auto made = files::createDirectories(url_.parent_path()); !made)
        return std::unexpected(WriteFailure::ofErrno(made.error().code));
    auto bytes = support::writeJSON(tree, {.pretty = true, .escapeSlashes = true});
    if (!bytes) return std::unexpected(WriteFailure{});
    if (bytes->size() > maxBytes) return std::unexpected(WriteFailure::tooLarge(maxBytes));
    if (*protectFile_ && files::exists(url_)) {
        // The file the last load could not use is kept under a .bad name before it is replaced.
        if (auto kept = files::setAside(url_); !kept) return std::unexpected(WriteFailure::ofErrno(kept.error().code));
    }
    if (auto written = files::writeAtomic(url_, *bytes); !written)
        return std::unexpected(WriteFailure::ofErrno(written.error().code));
    *protectFile_ = false;
    return {};
}

std::optional<std::size_t> JSONStoreFile::storedBytes(const support::JSONValue& tree) {
    auto bytes = support::writeJSON(tree, {.pretty = true, .escapeSlashes = true});
    if (!bytes) return std::nullopt;
    return bytes->size();
}

} // namespace detail
} // namespace quendalkit
