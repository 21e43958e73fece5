#pragma once
// Failures of the display files (presets.json, learned.json): the file is of a newer version
// or cannot be read, or the file system or the JSON writer refused.

#include "Support/Files.h"
#include "Support/JSONValue.h"

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace displaycore {

struct PresetStoreError {
    enum class Kind { unsupportedVersion, unreadable };
    Kind kind = Kind::unreadable;
    std::int64_t version = 0; // unsupportedVersion: the version found in the file

    static PresetStoreError unsupportedVersion(std::int64_t v) { return {Kind::unsupportedVersion, v}; }
    static PresetStoreError unreadable() { return {Kind::unreadable, 0}; }
    bool operator==(const PresetStoreError& o) const {
        return kind == o.kind && (kind != Kind::unsupportedVersion || version == o.version);
    }
};

using StoreError = std::variant<PresetStoreError, support::files::FileError, support::JSONError>;
template <class T = void> using StoreResult = std::expected<T, StoreError>;

// A sentence for the user: why the file could not be used.
std::string describe(const StoreError& error);

} // namespace displaycore
