/*
 * Moves settings between a QuendalBackup and the files on disk, and lets a restore that was cut
 * short be undone. capture reads the files into a backup and install writes a backup over them.
 * restore wraps install: it first writes a recovery copy and a journal holding the current
 * settings, and removes the journal once everything is in place. A journal found on disk therefore
 * marks an unfinished restore, which recoverInterruptedRestore reverses by installing the
 * journal's settings and then deleting it.
 */
#include "QuendalKit/Backups/QuendalBackupFiles.h"

#include "Support/Files.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace quendalkit {

namespace fs = std::filesystem;
namespace files = support::files;
using C = QuendalBackup::Component;

namespace {

QuendalBackupFiles::Error fileError(const files::FileError& e) { return {e.code, e.message, std::nullopt}; }

// Code 0 goes with errors about a backup's content, which carry the problem itself; file errors
// carry the system's code and no problem.
QuendalBackupFiles::Error backupError(const QuendalBackup::Problem& p) { return {0, p.description(), p}; }

// Deleting what is already gone is never an error.
QuendalBackupFiles::Result<> removeIfPresent(const fs::path& path) {
    auto r = files::removeFile(path);
    if (!r && r.error().code != ENOENT) return std::unexpected(fileError(r.error()));
    return {};
}

} // namespace

QuendalBackupFiles::QuendalBackupFiles(std::map<C, fs::path> u, fs::path j)
    : urls(std::move(u)), journal(std::move(j)) {}

QuendalBackupFiles QuendalBackupFiles::standard(const fs::path& data, const fs::path& displayPresets) {
    return QuendalBackupFiles({{C::recipes, data / "recipes.json"},
                               {C::presets, data / "presets.json"},
                               {C::audio, data / "audio.json"},
                               {C::input, data / "input.json"},
                               {C::windows, data / "windows.json"},
                               {C::clipboard, data / "clipboard.json"},
                               {C::displayPresets, displayPresets},
                               {C::displayLearned, displayPresets.parent_path() / "learned.json"},
                               {C::saveDraft, data / "save-draft.json"}},
                              data / journalName);
}

fs::path QuendalBackupFiles::recoveryCopy(const fs::path& data, Date now, const UUID& id) {
    const std::time_t t = static_cast<std::time_t>(std::floor(now.unix()));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    // ISO 8601 in UTC with seconds, colons made hyphens (a file name may not hold them everywhere).
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return data / recoveryFolderName /
           ("Before restore " + std::string(stamp) + " " + id.string() + "." +
            std::string(QuendalBackup::fileExtension));
}

QuendalBackupFiles::Result<QuendalBackup> QuendalBackupFiles::capture(std::string keyID, std::string appVersion,
                                                                      Date now) const {
    std::map<C, Data> found;
    for (C c : QuendalBackup::allComponents) {
        auto url = urls.find(c);
        if (url == urls.end()) continue;
        auto bytes = files::read(url->second);
        if (!bytes) {
            // A file that does not exist leaves its component out, and install later takes that
            // absence as an order to delete. Any other read error fails the whole capture, so that
            // an unreadable file is not mistaken for a missing one.
            if (bytes.error().code == ENOENT) continue;
            return std::unexpected(fileError(bytes.error()));
        }
        found.emplace(c, Data(std::move(*bytes)));
    }
    return QuendalBackup(std::move(keyID), std::move(appVersion), now, found);
}

QuendalBackupFiles::Result<> QuendalBackupFiles::write(std::string_view bytes, const fs::path& to) {
    // Both modes give access to the owner alone: 0700 for directories made here, 0600 for the
    // file.
    if (auto made = files::createDirectories(to.parent_path(), 0700); !made)
        return std::unexpected(fileError(made.error()));
    if (auto written = files::writeAtomic(to, bytes, 0600); !written)
        return std::unexpected(fileError(written.error()));
    return {};
}

QuendalBackupFiles::Result<> QuendalBackupFiles::install(const QuendalBackup& backup,
                                                         const QuendalBackup* changedFrom) const {
    for (C c : QuendalBackup::allComponents) {
        auto bytes = backup[c];
        // Components equal in both backups, or absent from both, are left alone on disk, so
        // changedFrom must describe what the files hold now.
        if (changedFrom && bytes == (*changedFrom)[c]) continue;
        auto url = urls.find(c);
        if (url == urls.end()) continue;
        // Each file written or removed is durable before the next: the journal goes only
        // after all of them.
        if (auto r = bytes ? write(bytes->view(), url->second) : removeIfPresent(url->second); !r) return r;
    }
    return {};
}

QuendalBackupFiles::Result<> QuendalBackupFiles::restore(const QuendalBackup& backup, const QuendalBackup& current,
                                                         const fs::path& recoveryCopy,
                                                         const std::optional<std::string>& recoveryKeyID) const {
    // A journal left by an earlier run is put back first, never overwritten.
    if (auto r = recoverInterruptedRestore(); !r) return r;
    // Both texts are encoded before the writes below, so an encoding failure leaves no new
    // recovery copy or journal behind.
    auto journalText = current.encoded();
    if (!journalText) return std::unexpected(backupError(journalText.error()));
    std::string recoveryText = *journalText;
    // The other key ID goes into the recovery copy alone; the journal keeps that of current.
    if (recoveryKeyID) {
        QuendalBackup copy = current;
        copy.madeWithKeyID = *recoveryKeyID;
        auto encoded = copy.encoded();
        if (!encoded) return std::unexpected(backupError(encoded.error()));
        recoveryText = std::move(*encoded);
    }
    // The order matters: if the recovery copy fails, no journal is written, and if the journal
    // fails, no settings file is changed.
    if (auto r = write(recoveryText, recoveryCopy); !r) return r;
    if (auto r = write(*journalText, journal); !r) return r;
    // From here on the old settings can always be put back.
    auto installed = install(backup, &current);
    // A journal that cannot be removed counts as a failed restore and is rolled back too, since a
    // journal left behind would make the next recovery undo the new settings.
    if (installed) installed = removeIfPresent(journal);
    if (installed) return {};
    // After a successful rollback the caller still gets the original failure; if the rollback
    // fails, its error is returned instead.
    if (auto recovered = recoverInterruptedRestore(); !recovered) return recovered;
    return installed;
}

QuendalBackupFiles::Result<> QuendalBackupFiles::recoverInterruptedRestore() const {
    auto bytes = files::read(journal);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return {};
        return std::unexpected(fileError(bytes.error()));
    }
    auto saved = QuendalBackup::decode(*bytes);
    if (!saved) return std::unexpected(backupError(saved.error()));
    // Null, because how far the interrupted restore got is unknown, so each component with a path
    // is written or removed again. The journal goes last: if this stops midway, the next call
    // repeats the same install from the start.
    if (auto r = install(*saved, nullptr); !r) return r;
    return removeIfPresent(journal);
}

} // namespace quendalkit
