#pragma once
// presets.json: every display preset of the user, in list order. Each operation reads the file
// again and holds the store's lock from the first check to the end of its write; a file of a
// newer version, or one that cannot be read, is never overwritten.

#include "DisplayCore/Preset.h"
#include "DisplayCore/StoreError.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace displaycore {

class PresetStore {
  public:
    static constexpr std::int64_t currentVersion = 1;

    explicit PresetStore(std::filesystem::path url);
    // <display data folder>/presets.json. Creates nothing.
    static std::filesystem::path defaultURL();

    StoreResult<std::vector<Preset>> load();
    // Replaces the first preset with the same id in place, or appends.
    StoreResult<> save(const Preset& preset);
    // Compare-and-swap: true when a stored preset equal to `old` in all fields was replaced by
    // `with` (same id); nothing is written when false.
    StoreResult<bool> replace(const Preset& old, const Preset& with);
    // Removes every preset with the id; writes even when none was there.
    StoreResult<> remove(const support::UUID& id);
    static StoreResult<std::vector<Preset>> decode(std::string_view bytes);

    const std::filesystem::path& url() const { return url_; }

  private:
    StoreResult<std::vector<Preset>> readLocked();
    StoreResult<> writeLocked(const std::vector<Preset>& presets);

    std::filesystem::path url_;
    std::mutex lock_;
};

} // namespace displaycore
