/*
 * Keeps the preset list in one JSON file and changes it by reading, editing and writing the whole
 * list. The public operations take lock_ and then call readLocked and writeLocked, which expect it
 * to be held; std::mutex is not recursive, so an operation must not call another public one that
 * locks.
 */
#include "DisplayCore/PresetStore.h"

#include "DisplayCore/DisplayFiles.h"

namespace displaycore {

PresetStore::PresetStore(std::filesystem::path url) : url_(std::move(url)) {}

std::filesystem::path PresetStore::defaultURL() { return files::displayDataDirectory() / "presets.json"; }

StoreResult<std::vector<Preset>> PresetStore::decode(std::string_view bytes) {
    // The version is looked at before the full decode, so a newer file whose presets have another
    // shape is reported as unsupported and not as unreadable. With currentVersion 1, version 2
    // stops here.
    auto version = files::versionOf(bytes);
    if (!version) return std::unexpected(version.error());
    if (*version > currentVersion) return std::unexpected(PresetStoreError::unsupportedVersion(*version));
    auto file = support::decodeJSON<PresetFile>(bytes);
    if (!file) return std::unexpected(PresetStoreError::unreadable());
    return std::move(file->presets);
}

StoreResult<std::vector<Preset>> PresetStore::readLocked() {
    auto bytes = files::readIfPresent(url_);
    if (!bytes) return std::unexpected(bytes.error());
    // The outer result carries a read failure, the inner optional whether there were bytes at all.
    // Without them the list is empty, so a first save can start from nothing.
    if (!*bytes) return std::vector<Preset>();
    return decode(**bytes);
}

StoreResult<> PresetStore::writeLocked(const std::vector<Preset>& presets) {
    return files::writeDocument(url_, support::encode(PresetFile{currentVersion, presets}));
}

StoreResult<std::vector<Preset>> PresetStore::load() {
    std::lock_guard guard(lock_);
    return readLocked();
}

StoreResult<> PresetStore::save(const Preset& preset) {
    std::lock_guard guard(lock_);
    auto list = readLocked();
    if (!list) return std::unexpected(list.error());
    auto it = std::find_if(list->begin(), list->end(), [&](const Preset& p) { return p.id == preset.id; });
    if (it != list->end()) *it = preset;
    else list->push_back(preset);
    return writeLocked(*list);
}

StoreResult<bool> PresetStore::replace(const Preset& old, const Preset& with) {
    std::lock_guard guard(lock_);
    auto list = readLocked();
    if (!list) return std::unexpected(list.error());
    if (with.id != old.id) return false;
    // Compares whole presets, not just ids: if the stored one changed since the caller loaded
    // `old`, nothing matches and the newer content stays.
    auto it = std::find(list->begin(), list->end(), old);
    if (it == list->end()) return false;
    *it = with;
    if (auto written = writeLocked(*list); !written) return std::unexpected(written.error());
    return true;
}

StoreResult<> PresetStore::remove(const support::UUID& id) {
    std::lock_guard guard(lock_);
    auto list = readLocked();
    if (!list) return std::unexpected(list.error());
    std::erase_if(*list, [&](const Preset& p) { return p.id == id; });
    return writeLocked(*list);
}

} // namespace displaycore
