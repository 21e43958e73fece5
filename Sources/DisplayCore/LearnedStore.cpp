/*
 * Keeps learned settings in one JSON file, which is read anew for each operation. save() and
 * remove() hold the lock over the whole read, change and write, so two threads using the same
 * store can't lose each other's changes. An error while reading ends the operation before anything
 * is written.
 */
#include "DisplayCore/LearnedStore.h"

#include "DisplayCore/DisplayFiles.h"
#include "DisplayCore/PresetStore.h"

#include <algorithm>
#include <set>

namespace displaycore {

// Serial 12 and code 135 give "12-135"; an alphanumeric serial that is present but empty gives
// "-135".
std::string LearnedSetting::id() const {
    const std::string owner = identity.alphaSerial ? *identity.alphaSerial : std::to_string(identity.serial);
    return owner + "-" + std::to_string(code);
}

LearnedStore::LearnedStore(std::filesystem::path url) : url_(std::move(url)) {}

std::filesystem::path LearnedStore::defaultURL() { return PresetStore::defaultURL().parent_path() / "learned.json"; }

StoreResult<std::vector<LearnedSetting>> LearnedStore::decode(std::string_view bytes) {
    // The version is examined before the settings, so a newer file with another layout is reported
    // as unsupported and not as unreadable.
    auto version = files::versionOf(bytes);
    if (!version) return std::unexpected(version.error());
    if (*version > currentVersion) return std::unexpected(PresetStoreError::unsupportedVersion(*version));
    auto file = support::decodeJSON<LearnedFile>(bytes);
    if (!file) return std::unexpected(PresetStoreError::unreadable());
    return std::move(file->settings);
}

// The caller must hold lock_, which isn't recursive, so this can't go through load().
StoreResult<std::vector<LearnedSetting>> LearnedStore::readLocked() {
    auto bytes = files::readIfPresent(url_);
    if (!bytes) return std::unexpected(bytes.error());
    // A missing file is an empty list, not an error, which lets the first save() create it.
    if (!*bytes) return std::vector<LearnedSetting>();
    return decode(**bytes);
}

StoreResult<> LearnedStore::write(const std::vector<LearnedSetting>& settings) {
    return files::writeDocument(url_, support::encode(LearnedFile{currentVersion, settings}));
}

StoreResult<std::vector<LearnedSetting>> LearnedStore::load() {
    std::lock_guard guard(lock_);
    return readLocked();
}

StoreResult<> LearnedStore::save(const LearnedSetting& setting) {
    std::lock_guard guard(lock_);
    auto list = readLocked();
    if (!list) return std::unexpected(list.error());
    const std::string id = setting.id();
    auto it = std::find_if(list->begin(), list->end(), [&](const LearnedSetting& s) { return s.id() == id; });
    if (it != list->end()) {
        // The set sorts and removes duplicates: stored 1, 3 joined with new 3, 2 gives 1, 2, 3.
        std::set<std::int64_t> joined(it->observed.begin(), it->observed.end());
        joined.insert(setting.observed.begin(), setting.observed.end());
        // Name, maximum and identity come from the new setting; only the observed values are
        // joined. The entry keeps its place in the list.
        LearnedSetting merged = setting;
        merged.observed.assign(joined.begin(), joined.end());
        *it = std::move(merged);
    } else {
        list->push_back(setting);
    }
    return write(*list);
}

StoreResult<> LearnedStore::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    auto list = readLocked();
    if (!list) return std::unexpected(list.error());
    std::erase_if(*list, [&](const LearnedSetting& s) { return s.id() == id; });
    return write(*list);
}

std::vector<LearnedSetting> LearnedStore::settings(const DisplayIdentity& identity) {
    std::vector<LearnedSetting> list;
    {
        std::lock_guard guard(lock_);
        auto read = readLocked();
        if (!read) return {};
        list = std::move(*read);
    }
    std::erase_if(list, [&](const LearnedSetting& s) {
        return !(s.identity.vendor == identity.vendor && s.identity.model == identity.model &&
                 s.identity.serial == identity.serial && s.identity.alphaSerial == identity.alphaSerial);
    });
    return list;
}

} // namespace displaycore
