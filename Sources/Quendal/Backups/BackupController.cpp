#include "Quendal/Backups/BackupController.h"

#include "QuendalKit/Backups/BackupContents.h"
#include "Runtime/Runtime.h"

#include <cerrno>
#include <utility>

namespace backupsapp {

using quendalkit::QuendalBackup;
using quendalkit::RestorePointStore;

namespace {

BackupController::PointError storeError(const RestorePointStore::Error& e) {
    return {BackupController::PointError::Kind::store, e.code, e.message};
}

BackupController::PointError captureError(const quendalkit::QuendalBackupFiles::Error& e) {
    return {BackupController::PointError::Kind::capture, e.code, e.message};
}

} // namespace

RestorePointStore::Validate BackupController::validation() {
    return [](const QuendalBackup& backup) -> std::optional<QuendalBackup::Problem> {
        auto contents = quendalkit::BackupContents::make(backup);
        if (contents) return std::nullopt;
        return contents.error().asProblem();
    };
}

RestorePointStore BackupController::pointsIn(const std::filesystem::path& dataFolder) {
    return RestorePointStore{dataFolder / "Restore Points", validation()};
}

std::shared_ptr<BackupController> BackupController::make(Services services) {
    return std::shared_ptr<BackupController>(new BackupController(std::move(services)));
}

BackupController::BackupController(Services services) : services_(std::move(services)) {
    if (!services_.pointQueue) services_.pointQueue = runtime::makeSerialQueue(std::string(pointQueueLabel));
    // The store learns the points already kept off the main queue, so that the first point kept
    // before a risky action reads only their file stamps instead of checking each of them.
    services_.pointQueue->post([store = services_.points] { (void)store.list(); });
}

quendalkit::QuendalBackupFiles::Result<QuendalBackup> BackupController::snapshot() {
    return capture(std::string(QuendalBackup::localKeyID));
}

quendalkit::QuendalBackupFiles::Result<QuendalBackup> BackupController::capture(std::string keyID) {
    // While a failed restore's journal waits, the files hold part of its backup and part of what
    // was there before: a snapshot of that mixture would be of settings that never were.
    if (holdsWrites()) {
        if (auto settled = settleJournal(); !settled) return std::unexpected(settled.error());
    }
    return services_.files.capture(std::move(keyID), services_.appVersion, support::Date{runtime::clock().now()});
}

namespace {
// Set on the thread putting the journal back while it does: its own writes of the held files
// are the putting back, and go on without asking the hold again.
thread_local bool puttingBack = false;
std::function<void()>& settleWaitHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

void BackupController::setSettleWaitHookForTesting(std::function<void()> hook) { settleWaitHook() = std::move(hook); }

bool BackupController::holdsWrites() const {
    std::lock_guard lock(settleLock_);
    return static_cast<bool>(heldWrites_);
}

quendalkit::QuendalBackupFiles::Result<> BackupController::settleJournal() {
    // One thread at a time: another that reads or writes a held file meanwhile waits here, and
    // then finds nothing left to put back. The hold stays while the files are put back, so that
    // no other thread writes one of them in between, to be overwritten by the journal.
    std::unique_lock lock(settleLock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (const auto& hook = settleWaitHook()) hook();
        lock.lock();
    }
    puttingBack = true;
    auto r = services_.files.recoverInterruptedRestore();
    puttingBack = false;
    // Put back, every file holds the settings from before the restore again, as the models do
    // (they were never reloaded): reads and writes go on as usual.
    if (r) heldWrites_ = {};
    return r;
}

void BackupController::holdWritesUntilSettled() {
    std::lock_guard lock(settleLock_);
    if (heldWrites_ || !support::files::exists(services_.files.journal)) return;
    std::vector<std::filesystem::path> paths;
    for (const auto& [component, url] : services_.files.urls) paths.push_back(url);
    std::weak_ptr<BackupController> weak = weak_from_this();
    heldWrites_ = support::files::WriteCheck(paths, [weak] {
        if (puttingBack) return 0;
        auto self = weak.lock();
        if (!self) return 0;
        auto settled = self->settleJournal();
        if (settled) return 0;
        // Refused with what stopped the putting back (a full disk refuses it as it refuses this).
        return settled.error().code != 0 ? settled.error().code : EIO;
    });
}

void BackupController::removeUnfinishedPoints() {
    services_.pointQueue->post([store = services_.points] { (void)store.removeUnfinished(); });
}

void BackupController::holdPointsBeforeNow() {
    const quendalkit::Date now{runtime::clock().now()};
    services_.pointQueue->post([store = services_.points, now] { (void)store.holdPointsBefore(now); });
}

void BackupController::before(Reason reason) {
    if (services_.syncPluginStates) services_.syncPluginStates();
    std::optional<PointError> failed;
    if (services_.flush && !services_.flush()) {
        failed = PointError{PointError::Kind::pendingEdits, 0, "pending edits could not be saved"};
    } else if (auto shot = snapshot(); !shot) {
        failed = captureError(shot.error());
    } else if (keepPoint(*shot, reason)) {
        return;
    } else {
        return; // keepPoint reported it with the snapshot
    }
    // Reported without a snapshot, unless a failure text is already showing.
    if (pointFailure.get()) return;
    reportPointFailure(*failed, nullptr, reason);
}

std::expected<void, BackupController::PointError> BackupController::keepPoint(const QuendalBackup& backup,
                                                                              Reason reason) {
    const auto calendar = services_.calendar ? *services_.calendar : quendalkit::RecipeWording::Calendar::current();
    std::expected<bool, RestorePointStore::Error> kept = false;
    const RestorePointStore& store = services_.points;
    runtime::runOnQueueAndWait(*services_.pointQueue,
                               [&] { kept = store.keep(backup, reason, backup.createdAt, calendar); });
    if (!kept) {
        const PointError error = storeError(kept.error());
        reportPointFailure(error, &backup, reason);
        return std::unexpected(error);
    }
    pointFailure.set(std::nullopt);
    failedPoint_.reset();
    return {};
}

void BackupController::reportPointFailure(const PointError& error, const QuendalBackup* backup, Reason reason) {
    // A full disk (or a used-up quota) gets its own text.
    const bool full = error.code == ENOSPC || error.code == EDQUOT;
    pointFailure.set(std::string(full ? diskFullText : pointFailedText));
    if (backup) failedPoint_ = FailedPoint{*backup, reason};
    else failedPoint_.reset();
}

void BackupController::beginEditingVisit() {
    if (visitStart_) return;
    auto shot = snapshot();
    if (shot) visitStart_ = std::move(*shot);
}

void BackupController::endEditingVisit() {
    if (!visitStart_) return;
    const QuendalBackup start = std::move(*visitStart_);
    visitStart_.reset();
    if (services_.syncPluginStates) services_.syncPluginStates();
    if (services_.flush && !services_.flush()) return; // silent: the save bar shows its own failure
    auto end = snapshot();
    if (!end) {
        reportPointFailure(captureError(end.error()), nullptr, Reason::editing);
        return;
    }
    if (end->hasSameSettings(start)) return;
    const auto calendar = services_.calendar ? *services_.calendar : quendalkit::RecipeWording::Calendar::current();
    std::weak_ptr<BackupController> weak = weak_from_this();
    services_.pointQueue->post([weak, store = services_.points, backup = std::move(*end), calendar] {
        auto kept = store.keep(backup, Reason::editing, backup.createdAt, calendar);
        if (kept) return;
        runtime::mainQueue().post([weak, error = storeError(kept.error()), backup] {
            if (auto self = weak.lock()) self->reportPointFailure(error, &backup, Reason::editing);
        });
    });
}

runtime::Task<BackupController::ListResult> BackupController::listPoints() {
    auto queue = services_.pointQueue;
    auto start = [queue, store = services_.points](std::function<void(ListResult)> resume) {
        queue->post([store, resume = std::move(resume)] { resume(store.list()); });
    };
    auto awaiter = runtime::awaitCallback<ListResult>(start);
    co_return co_await awaiter;
}

void BackupController::drainPointQueue() {
    runtime::runOnQueueAndWait(*services_.pointQueue, [] {});
}

} // namespace backupsapp
