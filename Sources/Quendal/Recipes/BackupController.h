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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/QuendalBackupFiles.h"
#include "QuendalKit/RecipeWording.h"
#include "QuendalKit/RestorePointStore.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"

namespace recipesapp {

class BackupController final : public runtime::ObservableObject,
                               public std::enable_shared_from_this<BackupController> {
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
    };

    static constexpr std::string_view pointQueueLabel = "gg.varn.norvane.restore-points";
    static constexpr std::string_view pointFailedText = "Could not keep a restore point.";
    static constexpr std::string_view diskFullText = "Could not keep a restore point. The disk is full.";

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
    quendalkit::QuendalBackupFiles::Result<quendalkit::QuendalBackup> snapshot() const;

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

  private:
    explicit BackupController(Services services);
    void reportPointFailure(const PointError& error, const quendalkit::QuendalBackup* backup, Reason reason);

    Services services_;
    std::optional<FailedPoint> failedPoint_;
    // The snapshot taken when the open visit began; none when no visit is open (a visit whose
    // snapshot could not be taken counts as closed and keeps no point).
    std::optional<quendalkit::QuendalBackup> visitStart_;
};

}  // namespace recipesapp
