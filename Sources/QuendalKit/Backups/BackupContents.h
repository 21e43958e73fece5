#pragma once
// What a backup holds, in counts a person can review: recipes, saved copies and devices. A
// backup gets contents only when every part of it reads (recipes, saved copies, display files,
// the save-bar draft, the feature settings), which is also the rule a restore point must pass.

#include "QuendalKit/Backups/QuendalBackup.h"

#include <expected>
#include <set>
#include <string>
#include <variant>

namespace quendalkit {

struct BackupSummary {
    std::size_t recipes = 0;
    std::size_t presets = 0; // the user's saved copies and display presets
    std::size_t devices = 0;
    // "2 recipes, 1 saved copy and settings for 3 devices"
    std::string description() const;
    bool operator==(const BackupSummary&) const = default;
};

// Why contents could not be built: a backup problem, a display file of a newer version (the
// version found), or any other decoding failure (its text).
struct BackupContentsError {
    struct DisplayVersion {
        std::int64_t version = 0;
        bool operator==(const DisplayVersion&) const = default;
    };
    std::variant<QuendalBackup::Problem, DisplayVersion, std::string> cause;

    // As the restore-point check answers: a newer display file counts as a newer backup.
    QuendalBackup::Problem asProblem() const;
    std::string message() const;
    bool operator==(const BackupContentsError&) const = default;
};

struct BackupContents {
    QuendalBackup backup;
    BackupSummary summary;
    std::set<std::string> deviceKeys; // "audio:<UID>", "keyboard:<type>", "display:<vendor>:<model>:<serial>"

    static std::expected<BackupContents, BackupContentsError> make(QuendalBackup backup);
};

} // namespace quendalkit
