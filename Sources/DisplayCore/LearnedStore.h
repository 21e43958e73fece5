#pragma once
// learned.json: VCP codes the user named for one display, found by learning. Every operation
// reads the file again under the store's lock; newer or unreadable files are never overwritten.

#include "DisplayCore/Control.h"
#include "DisplayCore/DisplayIdentity.h"
#include "DisplayCore/StoreError.h"
#include "Support/Coding.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace displaycore {

struct LearnedSetting {
    DisplayIdentity identity;
    std::uint8_t code = 0;
    std::string name;
    std::vector<std::int64_t> observed;
    std::int64_t maximum = 0;

    // The alphanumeric serial when present (even empty), else the serial in decimal; "-"; the code.
    std::string id() const;
    Control control() const { return Control(code); }
    bool operator==(const LearnedSetting&) const = default;
};

struct LearnedFile {
    std::int64_t version = 1;
    std::vector<LearnedSetting> settings;
};

class LearnedStore {
  public:
    static constexpr std::int64_t currentVersion = 1;

    explicit LearnedStore(std::filesystem::path url);
    // Beside the presets file: <display data folder>/learned.json.
    static std::filesystem::path defaultURL();

    StoreResult<std::vector<LearnedSetting>> load();
    static StoreResult<std::vector<LearnedSetting>> decode(std::string_view bytes);
    // Replaces the entry with the same id (joining the observed values) or appends.
    StoreResult<> save(const LearnedSetting& setting);
    // Removes every entry with the id; writes even when none was there.
    StoreResult<> remove(const std::string& id);
    // The entries of the display (vendor, model, serial, alphanumeric serial); empty when the
    // file is missing or cannot be used.
    std::vector<LearnedSetting> settings(const DisplayIdentity& identity);

    const std::filesystem::path& url() const { return url_; }

  private:
    StoreResult<std::vector<LearnedSetting>> readLocked();
    StoreResult<> write(const std::vector<LearnedSetting>& settings);

    std::filesystem::path url_;
    std::mutex lock_;
};

} // namespace displaycore

template <> struct support::Record<displaycore::LearnedSetting> {
    using T = displaycore::LearnedSetting;
    static constexpr auto fields = std::make_tuple(required("code", &T::code), required("identity", &T::identity),
                                                   required("maximum", &T::maximum), required("name", &T::name),
                                                   required("observed", &T::observed));
};

template <> struct support::Record<displaycore::LearnedFile> {
    using T = displaycore::LearnedFile;
    static constexpr auto fields =
        std::make_tuple(required("settings", &T::settings), required("version", &T::version));
};
