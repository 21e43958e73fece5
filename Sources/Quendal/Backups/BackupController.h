#pragma once
// The application's one backup object, restore-point side: automatic restore points before
// risky actions and after editing visits that changed settings, written on the serial queue
// "gg.varn.norvane.restore-points" (synchronously before a risky action, so the point is on disk
// before the action goes on; asynchronously after a visit), the failure shown on the backups
// page with the point kept for "Try again", and the listing for the restore points page.
// Everything here runs on the main queue except the store, which runs only on the point queue.
//
//     auto backups = BackupController::make(services);
//     backups->beginEditingVisit();                // the main window or the drawer shows
//     backups->endEditingVisit();                  // ... and closes: a point if settings changed
//     backups->before(Reason::update);             // an update is about to install

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Backups/BackupComparison.h"
#include "QuendalKit/Backups/BackupContents.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "QuendalKit/Backups/RestorePointStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/Files.h"
#include "Support/UUID.h"

namespace viewkit {
class Presenter;
}

namespace backupsapp {

class BackupController final : public runtime::ObservableObject, public std::enable_shared_from_this<BackupController> {
  public:
    using Reason = quendalkit::RestorePointStore::Reason;
    using Point = quendalkit::RestorePointStore::Point;

    // Why a point was not kept: the save bar could not save pending edits, a settings file
    // could not be read, or the store refused or could not write (errno in `code`).
    struct PointError {
        enum class Kind { pendingEdits, capture, store };
        Kind kind = Kind::store;
        int code = 0;
        std::string message;
        bool operator==(const PointError&) const = default;
    };
    using ListResult = std::expected<std::vector<Point>, quendalkit::RestorePointStore::Error>;

    struct FailedPoint {
        quendalkit::QuendalBackup backup;
        Reason reason = Reason::editing;
        bool operator==(const FailedPoint&) const = default;
    };

    struct Services {
        quendalkit::QuendalBackupFiles files;
        quendalkit::RestorePointStore points;
        // The serial queue every call into the store runs on (none: one is made).
        std::shared_ptr<runtime::Executor> pointQueue;
        std::string appVersion;
        // Copies the live state of hosted effect plugins into the audio settings.
        std::function<void()> syncPluginStates;
        // The save bar's flush: false when pending edits could not be saved.
        std::function<bool()> flush;
        // Day boundaries for pruning (none: the user's calendar).
        std::optional<quendalkit::RecipeWording::Calendar> calendar;

        // ---- Export, open and restore ----
        // Runs the work as one replacement of the live settings (the recipe store's, which
        // asks `flush` first and resets the save bar's checkpoint after); false when refused.
        // None: `flush` is asked, then the work runs.
        std::function<bool(const std::function<void()>&)> replaceLiveSettings;
        // The save bar notices edits made just before an export.
        std::function<void()> settingsDidChange;
        // The models that read a restored settings file again, called in this order.
        struct Reloads {
            std::function<void(bool preservePermission)> audio;
            std::function<void()> input, windows, clipboard, display, recipes, presets;
        };
        Reloads reloads;
        // The sharing venue's notices after the set of recipes may have changed.
        std::function<void()> recomputeNotices;
        // Brings the main window forward on the backups page, activating the application.
        std::function<void()> showBackups;
        // The main window's presenter for the open and save panels (none: no window, no panel).
        std::function<viewkit::Presenter*()> presenter;
        // Where the save and open panels start (none: the panel's own default).
        std::function<std::optional<std::filesystem::path>()> documentsFolder;
        // The person's home, the only place the panels' side bar lists (none: the folder they start in).
        std::function<std::optional<std::filesystem::path>()> homeFolder;
        // The bytes standing in for a component a restore point lacks (none: the standard ones).
        std::optional<quendalkit::BackupComparison::Defaults> defaults;
        // The locale comparisons and restore texts are written for, the run's Mac's, asked when
        // they are written (none: the neutral one).
        std::function<quendalkit::RecipeWording::Locale()> locale;
    };

    // What confirming a review does.
    enum class Action { exportBackup, restore };

    // A backup waiting for the user's decision.
    struct Review {
        support::UUID id;
        Action action = Action::exportBackup;
        std::string fileName; // the proposed name (export) or the opened file's name
        quendalkit::BackupContents contents;
        // What the current settings hold; only for a restore, none when they could not be read.
        std::optional<quendalkit::BackupSummary> current;
        bool operator==(const Review& o) const { return id == o.id; }
    };

    // The last backup problem, shown by the main window as an alert titled problemTitle().
    struct Problem {
        enum class Kind { message, newer };
        Kind kind = Kind::message;
        std::string text; // message: shown as it is
        static Problem message(std::string text) { return {Kind::message, std::move(text)}; }
        static Problem newer() { return {Kind::newer, {}}; }
        bool operator==(const Problem&) const = default;
    };

    // A restore point prepared for comparison with the settings as they were when it was made.
    struct PointReview {
        Point point;
        quendalkit::QuendalBackup current;
        std::shared_ptr<const quendalkit::BackupComparison> comparison;
    };

    static constexpr std::string_view pointQueueLabel = "gg.varn.norvane.restore-points";
    static constexpr std::string_view pointFailedText = "Could not keep a restore point.";
    static constexpr std::string_view diskFullText = "Could not keep a restore point. The disk is full.";

    // The maker of exported backups and recovery copies.
    static constexpr std::string_view exportKeyID = "gg.varn.norvane.export";
    // The document type the open and save panels accept.
    static constexpr std::string_view fileType = "gg.varn.norvane.backup";
    static constexpr std::string_view unreadableText = "Norvane could not read this backup.";
    static constexpr std::string_view generalText =
        "Norvane couldn’t finish working with this backup. Check that the file and its folder are available.";
    // A restore stopped by a full disk with the settings from before still (or again) in place.
    static constexpr std::string_view restoreDiskFullText =
        "Norvane couldn’t restore this backup because the disk is full. Your settings were not changed. Free some space, then try again.";
    static constexpr std::string_view pendingEditsText =
        "Could not save your current edits. Try saving them again before restoring.";
    static constexpr std::string_view changedText =
        "Your settings changed. Open this restore point again to see the latest comparison.";
    static constexpr std::string_view compareFailedText =
        "Could not compare this restore point with your current settings.";
    static constexpr std::string_view savedText = "Backup saved.";
    static constexpr std::string_view undoneText = "Put back the settings from before the restore.";
    // A restore that failed part way and whose putting back of the settings from before failed too.
    static constexpr std::string_view notPutBackText =
        "Norvane couldn’t finish this restore, and not all of your settings from before it were put back. Norvane tries again before it saves any setting, and when it opens next. Check that Norvane can write to its data folder.";

    // The store over "Restore Points" in the data folder, with the check every kept and listed
    // point must pass: its review contents build (a newer display file counts as newer).
    static quendalkit::RestorePointStore pointsIn(const std::filesystem::path& dataFolder);
    static quendalkit::RestorePointStore::Validate validation();

    static std::shared_ptr<BackupController> make(Services services);

    // The restore-point problem the backups page shows; cleared by the next point kept.
    runtime::Published<std::optional<std::string>> pointFailure{this, std::nullopt};
    // The point that could not be stored, for "Try again"; set only when a snapshot was taken.
    const std::optional<FailedPoint>& failedPoint() const { return failedPoint_; }

    const quendalkit::QuendalBackupFiles& files() const { return services_.files; }
    const quendalkit::RestorePointStore& points() const { return services_.points; }
    runtime::Executor& pointQueue() const { return *services_.pointQueue; }

    // A snapshot of the settings files now, made by the system itself ("local-restore-point").
    // While a failed restore's journal waits, it is put back first; the snapshot fails while it
    // cannot be.
    quendalkit::QuendalBackupFiles::Result<quendalkit::QuendalBackup> snapshot();
    // A failed restore left its journal (its settings from before are not all back): until the
    // journal is put back, every write or read of a settings file puts it back first, and is
    // refused while that fails, so that what is saved later is never undone by it at the next
    // launch, and no store writes back what it read of the half-restored files.
    bool holdsWrites() const;
    // Called on a thread that finds the journal being put back on another, before it waits for
    // that to end (for tests).
    static void setSettleWaitHookForTesting(std::function<void()> hook);

    // Keeps a restore point now, before a risky action; failures go to pointFailure (a failure
    // text already showing stays).
    void before(Reason reason);
    // Stores the snapshot on the point queue and waits until it is written.
    std::expected<void, PointError> keepPoint(const quendalkit::QuendalBackup& backup, Reason reason);
    // The main window or the drawer shows: the first opening's snapshot counts.
    void beginEditingVisit();
    // The last of them closes, or the app quits: schedules an "After editing" point when the
    // settings differ from those at the visit's start.
    void endEditingVisit();
    bool visitOpen() const { return visitStart_.has_value(); }
    // Every point, newest first, including those whose keep was scheduled before the call.
    runtime::Task<ListResult> listPoints();
    // Returns once every keep scheduled so far is written (the quit path's last step here).
    void drainPointQueue();
    // Removes, on the point queue before any keep, the folders of points a killed run left half
    // written (at launch).
    void removeUnfinishedPoints();
    // A file the launch could not read was set aside now: the points from before stay past the
    // pruning of the keeps that follow (on the point queue, as every call into the store).
    void holdPointsBeforeNow();

    // ---- Export, open, review and restore ----

    runtime::Published<std::optional<Review>> review{this, std::nullopt};
    runtime::Published<std::optional<Problem>> problem{this, std::nullopt};
    // The last success message ("Backup saved.", the restore texts).
    runtime::Published<std::optional<std::string>> status{this, std::nullopt};
    // The settings from before the last restore, while it can be undone.
    runtime::Published<std::optional<quendalkit::QuendalBackup>> undoBackup{this, std::nullopt};

    // "Update Norvane to open this file" for a newer backup, else "Norvane backup".
    std::string problemTitle() const;
    // What the page says of the last backup action: a failure puts up its problem and takes away
    // the success line of an earlier action; a success puts up its line and takes away a problem
    // still shown from before.
    void fail(Problem p);
    void succeed(std::string text);

    // Snapshots every setting and puts up an export review (a failure goes to `problem`).
    void prepareExport();
    // Asks where to save the review's backup and writes it; a cancelled panel keeps the review.
    void save(const Review& review);
    // Lets the user pick one backup file and opens it.
    void chooseFile();
    // Keeps a "Before opening" point, reads the file and puts up a restore review.
    void open(const std::filesystem::path& url);
    // Installs the review's backup.
    bool restore(const Review& review);
    // Puts back the settings from before the last restore; a second undo does nothing.
    bool undoRestore();
    // The comparison of the live settings with the point: none for a point that is not a
    // usable backup; the problem when pending edits cannot be saved or a side does not read.
    std::expected<std::optional<PointReview>, Problem> compare(const Point& point);
    // Restores the picked lines of the comparison, if the settings are still those it was made
    // against.
    bool restore(const PointReview& review, const std::set<std::int64_t>& picked);

  private:
    explicit BackupController(Services services);
    using Target = std::function<std::expected<quendalkit::QuendalBackup, Problem>(const quendalkit::QuendalBackup&)>;
    // Every way of putting settings back: saves pending edits, keeps a "Before restoring" point,
    // installs through the journal, reloads the changed models and remembers the old settings.
    bool applyRestore(const Target& target);
    void reloadChanged(const quendalkit::QuendalBackup& incoming, const quendalkit::QuendalBackup& current);
    // Puts back a journal left on disk; the hold on the settings files ends with it. Runs on
    // whichever thread first writes or reads a held file, under settleLock_.
    quendalkit::QuendalBackupFiles::Result<> settleJournal();
    // After a restore that failed with its journal left: holds the settings files.
    void holdWritesUntilSettled();
    // The settings files as they are now, once a journal a failed restore left is put back.
    quendalkit::QuendalBackupFiles::Result<quendalkit::QuendalBackup> capture(std::string keyID);
    quendalkit::RecipeWording::Calendar calendar() const;
    quendalkit::RecipeWording::Locale locale() const;
    void showBackups() const {
        if (services_.showBackups) services_.showBackups();
    }
    void reportPointFailure(const PointError& error, const quendalkit::QuendalBackup* backup, Reason reason);

    Services services_;
    std::optional<FailedPoint> failedPoint_;
    // The snapshot taken when the open visit began; none when no visit is open (a visit whose
    // snapshot could not be taken counts as closed and keeps no point).
    std::optional<quendalkit::QuendalBackup> visitStart_;
    // The putting back of a left journal runs on the thread that first touches a held settings
    // file (the main thread, the point queue, a store's own queue), not always the main thread:
    // this lock makes it one at a time and guards heldWrites_. A thread that waited for it finds
    // the journal already put back and the hold gone.
    mutable std::mutex settleLock_;
    support::files::WriteCheck heldWrites_;
};

} // namespace backupsapp
