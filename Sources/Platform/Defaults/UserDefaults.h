#pragma once
// User defaults of the simulated Mac: a small typed key-value store (booleans, numbers, texts,
// lists and dictionaries of them) that outlives the process. Reads tell a missing key from a
// value of another type, so callers can give each its own fallback.
//
// The standard store lives in $XDG_CONFIG_HOME/Quendal/defaults.json (~/.config/Quendal/
// defaults.json when XDG_CONFIG_HOME is not set); the app's runs are each handed a file store
// of their own instead, and tests use MemoryDefaults.

#include "Support/JSONValue.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {

using support::JSONValue;

enum class Problem {
    missing,   // nothing is stored under the key
    wrongType, // something is, but not of the asked type
};

template <class T> using Read = std::expected<T, Problem>;

class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    // The stored value; absent when the key is missing.
    virtual std::optional<JSONValue> object(std::string_view key) const = 0;
    // Stores a value (null removes the key). Returns false when the value was kept in memory
    // but could not be made to last.
    virtual bool set(std::string_view key, JSONValue value) = 0;
    virtual bool remove(std::string_view key) = 0;

    Read<bool> boolean(std::string_view key) const;
    Read<double> number(std::string_view key) const;
    Read<std::string> string(std::string_view key) const;
    Read<support::JSONArray> array(std::string_view key) const;
    // A list whose every element is a text; wrongType when the value is not a list or holds
    // anything else.
    Read<std::vector<std::string>> stringArray(std::string_view key) const;

    bool setStrings(std::string_view key, const std::vector<std::string>& texts);
};

// Kept in memory only; counts its writes so tests can see whether a caller wrote.
class MemoryDefaults final : public UserDefaults {
  public:
    MemoryDefaults() = default;
    explicit MemoryDefaults(std::map<std::string, JSONValue, std::less<>> values) : values_(std::move(values)) {}

    std::optional<JSONValue> object(std::string_view key) const override;
    bool set(std::string_view key, JSONValue value) override;
    bool remove(std::string_view key) override;

    std::size_t writeCount() const;

  private:
    mutable std::mutex lock_;
    std::map<std::string, JSONValue, std::less<>> values_;
    std::size_t writes_ = 0;
};

// Persisted as one JSON object (pretty, sorted keys), replaced atomically on every change.
// A file that cannot be read is set aside as defaults.json.bad (.bad-2, ...) and the store
// starts empty; when it cannot be set aside the store works in memory and leaves it alone.
class FileDefaults final : public UserDefaults {
  public:
    explicit FileDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Quendal/defaults.json, else ~/.config/Quendal/defaults.json.
    static std::filesystem::path standardPath();

    std::optional<JSONValue> object(std::string_view key) const override;
    bool set(std::string_view key, JSONValue value) override;
    bool remove(std::string_view key) override;

    const std::filesystem::path& path() const { return file_; }
    // Why the last write failed, or why the file could not be used; empty when all is well.
    std::string lastError() const;

  private:
    bool persistLocked();

    std::filesystem::path file_;
    mutable std::mutex lock_;
    std::map<std::string, JSONValue, std::less<>> values_;
    bool protectFile_ = false;
    std::string lastError_;
};

// The application's standard store (a FileDefaults on standardPath() unless one was installed).
std::shared_ptr<UserDefaults> standard();
// Installs `defaults` as the standard store; nullptr restores the file one. Returns the previous.
std::shared_ptr<UserDefaults> installStandard(std::shared_ptr<UserDefaults> defaults);

} // namespace platform::defaults
