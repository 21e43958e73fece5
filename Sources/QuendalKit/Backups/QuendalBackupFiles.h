#pragma once
// The backup components bound to the settings files on disk: capture reads them all into one
// backup, restore writes a backup back under a journal, and recovery puts back what a journal
// left by an interrupted restore holds. Until the journal is deleted, the next launch
// reinstalls the settings it holds, so a restore is either finished or undone, never half done.
// Models are not told about changed files here; the caller reloads them.

#include "QuendalKit/Backups/QuendalBackup.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quendalkit {

struct QuendalBackupFiles {
    // Why an operation failed: a file step (with its errno), or a journal that is not a backup
    // this version can read (with its problem).
    struct Error {
        int code = 0;
        std::string message;
        std::optional<QuendalBackup::Problem> problem;
        bool operator==(const Error&) const = default;
    };
    template <class T = void> using Result = std::expected<T, Error>;

    static constexpr std::string_view journalName = "backup-restore-in-progress.json";
    static constexpr std::string_view recoveryFolderName = "Backup Recovery";

    std::map<QuendalBackup::Component, std::filesystem::path> urls; // a component without one is never touched
    std::filesystem::path journal;

    QuendalBackupFiles() = default;
    QuendalBackupFiles(std::map<QuendalBackup::Component, std::filesystem::path> urls, std::filesystem::path journal);

    // The application's files: the settings files and the journal in the data folder, the
    // display presets file as given and learned.json beside it.
    static QuendalBackupFiles standard(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& displayPresetsFile);
    // "Before restore 2026-03-05T14-07-09Z <UUID>.norvane-backup" in "Backup Recovery".
    static std::filesystem::path recoveryCopy(const std::filesystem::path& dataFolder, Date now, const UUID& id);

    // The settings files as they are now; a missing file is left out, any other read error
    // fails the whole capture.
    Result<QuendalBackup> capture(std::string keyID, std::string appVersion, Date now) const;
    // Installs `backup` over the settings that `current` holds (captured just before): recovers
    // a leftover journal first, writes the recovery copy (as `recoveryKeyID`'s when given, else
    // the journal's bytes) and the journal, installs only the components that differ, and
    // deletes the journal. A failed install or deletion puts the old settings back from the
    // journal before the error is reported.
    Result<> restore(const QuendalBackup& backup, const QuendalBackup& current,
                     const std::filesystem::path& recoveryCopy,
                     const std::optional<std::string>& recoveryKeyID = std::nullopt) const;
    // Puts back every component of a leftover journal, then deletes it. No journal: nothing to do.
    // A journal that does not decode stays, and its problem is reported.
    Result<> recoverInterruptedRestore() const;

    // Writes the backup onto the files in component order: present components atomically,
    // absent ones removed. With `changedFrom`, components identical in both are not touched.
    // The first error ends the walk.
    Result<> install(const QuendalBackup& backup, const QuendalBackup* changedFrom) const;
    // Creates the destination's missing folders (owner-only), then writes the bytes atomically.
    static Result<> write(std::string_view bytes, const std::filesystem::path& to);
};

} // namespace quendalkit
