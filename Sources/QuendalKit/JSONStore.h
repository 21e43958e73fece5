#pragma once
// One settings record in one JSON file of the data folder: load with a default
// (an undecodable file is set aside as <name>.json.bad, .bad-2, ...), save
// pretty-printed with sorted keys, atomically.

#include "Support/Coding.h"
#include "Support/StoreBounds.h"
#include "Support/WriteFailure.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quendalkit {

// The largest file a store writes, in bytes, unless its record names a bound of its own as
// `static constexpr std::size_t maxStoredBytes` (recipes.json, input.json, vennick.json...; see
// Support/StoreBounds.h for how each is chosen). A save that would write more is refused with
// WriteFailure::Cause::tooLarge and the file keeps what it held, so that every file the app keeps
// fits what a backup holds of it (QuendalBackup's bounds are made from these).
inline constexpr std::size_t maxSettingsFileBytes = support::storebounds::settingsFileBytes;

template <class Record> constexpr std::size_t maxStoredBytesOf() {
    if constexpr (requires { Record::maxStoredBytes; }) return Record::maxStoredBytes;
    else return maxSettingsFileBytes;
}

namespace detail {
// The parts of a store that do not depend on the record type.
class JSONStoreFile {
  public:
    explicit JSONStoreFile(std::filesystem::path url);
    const std::filesystem::path& url() const { return url_; }
    // Reads the file and hands the bytes to `decode`; an undecodable file is set aside.
    // Returns whether `decode` accepted the bytes.
    bool load(const std::function<bool(std::string_view)>& decode) const;
    // Writes the tree pretty-printed, unless it would pass `maxBytes`.
    support::WriteResult save(const support::JSONValue& tree, std::size_t maxBytes) const;
    // The bytes a save of the tree would write; absent when it cannot be written.
    static std::optional<std::size_t> storedBytes(const support::JSONValue& tree);
    // Where the last load moved the file it could not decode; none when it moved nothing.
    std::optional<std::filesystem::path> setAsideByLastLoad() const;

  private:
    std::filesystem::path url_;
    std::shared_ptr<std::mutex> lock_;
    // Set when the last load met a file it could not read or decode and could not move aside:
    // saving must not replace that file until it has been moved aside.
    std::shared_ptr<bool> protectFile_;
    std::shared_ptr<std::optional<std::filesystem::path>> setAside_;
};
} // namespace detail

template <class Record> class JSONStore {
  public:
    explicit JSONStore(std::filesystem::path url) : file_(std::move(url)) {}
    // A store on <data folder>/<name>.json.
    static JSONStore named(std::string_view name) { return JSONStore(directory() / (std::string(name) + ".json")); }
    static std::filesystem::path directory();

    const std::filesystem::path& url() const { return file_.url(); }
    // Where the last load moved an undecodable file (the person is told of it); none: nowhere.
    std::optional<std::filesystem::path> setAsideByLastLoad() const { return file_.setAsideByLastLoad(); }

    // The stored record, or `fallback`; never fails.
    Record load(const Record& fallback) const {
        Record out = fallback;
        file_.load([&](std::string_view bytes) {
            auto decoded = support::decodeJSON<Record>(bytes, {.allowFragments = true});
            if (!decoded) return false;
            out = std::move(*decoded);
            return true;
        });
        return out;
    }

    // The bound on what this store writes (maxStoredBytesOf<Record>).
    static constexpr std::size_t maxBytes() { return maxStoredBytesOf<Record>(); }

    // Writes the whole record; on failure the file keeps what it held and the cause is given.
    support::WriteResult save(const Record& record) const { return file_.save(support::encode(record), maxBytes()); }
    // The bytes a save of the record would write (to check it fits before taking it in).
    std::optional<std::size_t> storedBytes(const Record& record) const {
        return detail::JSONStoreFile::storedBytes(support::encode(record));
    }

  private:
    detail::JSONStoreFile file_;
};

std::filesystem::path dataDirectory();

template <class Record> std::filesystem::path JSONStore<Record>::directory() { return dataDirectory(); }

} // namespace quendalkit
