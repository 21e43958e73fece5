// The user-facing half of the backup controller: export and open with their review, the one
// guarded restore every way of putting settings back goes through, its undo, and the
// comparison of a restore point with the live settings.
#include "Quendal/Backups/BackupController.h"

#include "QuendalKit/OutsideWrites.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"
#include "ViewKit/Presenter.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace backupsapp {

using quendalkit::BackupContents;
using quendalkit::QuendalBackup;
using BackupProblem = BackupController::Problem;

namespace {

// Every backup error as one of the two problem forms the main window shows.
BackupProblem problemOfBackup(const QuendalBackup::Problem& p) {
    switch (p.kind) {
    case QuendalBackup::Problem::Kind::newerVersion: return BackupProblem::newer();
    case QuendalBackup::Problem::Kind::unreadable:
        return BackupProblem::message(std::string(BackupController::unreadableText));
    case QuendalBackup::Problem::Kind::other: break;
    }
    return BackupProblem::message(std::string(BackupController::generalText));
}

BackupProblem problemOfContents(const quendalkit::BackupContentsError& e) {
    if (const auto* p = std::get_if<QuendalBackup::Problem>(&e.cause)) return problemOfBackup(*p);
    if (std::holds_alternative<quendalkit::BackupContentsError::DisplayVersion>(e.cause)) return BackupProblem::newer();
    return BackupProblem::message(std::string(BackupController::generalText));
}

template <class Error> BackupProblem problemOfFileStep(const Error& e) {
    if (e.problem) return problemOfBackup(*e.problem);
    return BackupProblem::message(std::string(BackupController::generalText));
}

bool diskFull(int code) { return code == ENOSPC || code == EDQUOT; }

// A restore's file step that failed with nothing changed: a full disk says so, as the backup
// file itself is fine.
template <class Error> BackupProblem problemOfRestoreStep(const Error& e) {
    if (!e.problem && diskFull(e.code))
        return BackupProblem::message(std::string(BackupController::restoreDiskFullText));
    return problemOfFileStep(e);
}

// "Norvane backup 2026-03-05.norvane-backup": the date is the UTC one.
std::string exportName(support::Date createdAt) {
    const std::time_t t = static_cast<std::time_t>(std::floor(createdAt.unix()));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
    return "Norvane backup " + std::string(day) + "." + std::string(QuendalBackup::fileExtension);
}

} // namespace

quendalkit::RecipeWording::Calendar BackupController::calendar() const {
    return services_.calendar ? *services_.calendar : quendalkit::RecipeWording::Calendar::current();
}

quendalkit::RecipeWording::Locale BackupController::locale() const {
    return services_.locale ? services_.locale() : quendalkit::RecipeWording::Locale{};
}

std::string BackupController::problemTitle() const {
    const auto& p = problem.get();
    if (p && p->kind == BackupProblem::Kind::newer) return "Update Norvane to open this file";
    return "Norvane backup";
}

void BackupController::fail(Problem p) {
    status.set(std::nullopt);
    problem.set(std::move(p));
}

void BackupController::succeed(std::string text) {
    problem.set(std::nullopt);
    status.set(std::move(text));
}

// ---- Export ----

void BackupController::prepareExport() {
    showBackups();
    if (services_.syncPluginStates) services_.syncPluginStates();
    if (services_.settingsDidChange) services_.settingsDidChange();
    auto shot = capture(std::string(exportKeyID));
    if (!shot) {
        fail(problemOfFileStep(shot.error()));
        return;
    }
    const std::string name = exportName(shot->createdAt);
    auto contents = BackupContents::make(std::move(*shot));
    if (!contents) {
        fail(problemOfContents(contents.error()));
        return;
    }
    review.set(Review{support::UUID::random(), Action::exportBackup, name, std::move(*contents), std::nullopt});
}

void BackupController::save(const Review& shown) {
    const Review item = shown;
    showBackups();
    viewkit::Presenter* presenter = services_.presenter ? services_.presenter() : nullptr;
    if (!presenter) return;
    viewkit::SavePanelRequest request;
    request.allowedContentTypes = {std::string(fileType)};
    request.nameFieldStringValue = item.fileName;
    if (services_.documentsFolder) {
        if (auto folder = services_.documentsFolder()) request.directory = folder->string();
    }
    if (services_.homeFolder) {
        if (auto home = services_.homeFolder()) request.home = home->string();
    }
    std::weak_ptr<BackupController> weak = weak_from_this();
    presenter->runSavePanel(std::move(request), [weak, item](std::optional<std::string> chosen) {
        auto self = weak.lock();
        if (!self || !chosen || chosen->empty()) return; // cancelled: the review stays
        auto bytes = item.contents.backup.encoded();
        // The chosen folder is the person's: the data folder notes the write, so that the next
        // launch removes what a killed write leaves there.
        const bool written = bytes && quendalkit::outsidewrites::write(self->services_.files.journal.parent_path(),
                                                                       *chosen, *bytes, 0644)
                                          .has_value();
        self->review.set(std::nullopt);
        if (!written) {
            self->fail(bytes ? BackupProblem::message(std::string(generalText)) : problemOfBackup(bytes.error()));
            return;
        }
        self->succeed(std::string(savedText));
    });
}

// ---- Open ----

void BackupController::chooseFile() {
    showBackups();
    viewkit::Presenter* presenter = services_.presenter ? services_.presenter() : nullptr;
    if (!presenter) return;
    viewkit::OpenPanelRequest request;
    request.allowedContentTypes = {std::string(fileType)};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    // Where backups are saved.
    if (services_.documentsFolder) {
        if (auto folder = services_.documentsFolder()) request.directory = folder->string();
    }
    if (services_.homeFolder) {
        if (auto home = services_.homeFolder()) request.home = home->string();
    }
    std::weak_ptr<BackupController> weak = weak_from_this();
    presenter->runOpenPanel(std::move(request), [weak](std::optional<std::vector<std::string>> chosen) {
        auto self = weak.lock();
        if (!self || !chosen || chosen->empty()) return;
        self->open(chosen->front());
    });
}

void BackupController::open(const std::filesystem::path& url) {
    showBackups();
    review.set(std::nullopt);
    before(Reason::opening);
    // A plain read: a file that changes or shrinks while it is read gives an unreadable text,
    // where a mapping of it could stop the process. A file larger than any real backup is
    // refused by its size before it is read, and so is any component larger than a real one.
    auto bytes = support::files::read(url, QuendalBackup::maxOpenedFileBytes);
    if (!bytes) {
        fail(BackupProblem::message(std::string(bytes.error().code == EFBIG ? unreadableText : generalText)));
        return;
    }
    auto backup = QuendalBackup::decode(*bytes, QuendalBackup::maxOpenedComponentBytes);
    if (!backup) {
        fail(problemOfBackup(backup.error()));
        return;
    }
    auto contents = BackupContents::make(std::move(*backup));
    if (!contents) {
        fail(problemOfContents(contents.error()));
        return;
    }
    std::optional<quendalkit::BackupSummary> current;
    if (auto shot = snapshot()) {
        if (auto now = BackupContents::make(std::move(*shot))) current = now->summary;
    }
    review.set(
        Review{support::UUID::random(), Action::restore, url.filename().string(), std::move(*contents), current});
}

// ---- Restore ----

void BackupController::reloadChanged(const QuendalBackup& incoming, const QuendalBackup& current) {
    using C = QuendalBackup::Component;
    const auto changed = [&](C c) { return incoming[c] != current[c]; };
    const auto& r = services_.reloads;
    // An exported file keeps this Mac's verified-permission flag; the system's own snapshots
    // put back exactly what they hold.
    if (changed(C::audio) && r.audio) r.audio(incoming.madeWithKeyID != QuendalBackup::localKeyID);
    if (changed(C::input) && r.input) r.input();
    if (changed(C::windows) && r.windows) r.windows();
    if (changed(C::clipboard) && r.clipboard) r.clipboard();
    if ((changed(C::displayPresets) || changed(C::displayLearned)) && r.display) r.display();
    if (changed(C::recipes) && r.recipes) r.recipes();
    if (changed(C::presets) && r.presets) r.presets();
}

bool BackupController::applyRestore(const Target& target) {
    if (services_.syncPluginStates) services_.syncPluginStates();
    std::optional<BackupProblem> failed;
    std::optional<QuendalBackup> previous;
    bool notPutBack = false;
    // A file step failed with the journal left on disk: the settings from before are not all back.
    // They go back before any settings file is written again (or at the next launch): the hold
    // begins at once, before the save bar measures the live settings again.
    const auto journalLeft = [&](const quendalkit::QuendalBackupFiles::Error& e) {
        if (e.problem || !support::files::exists(services_.files.journal)) return false;
        holdWritesUntilSettled();
        return true;
    };
    const auto work = [&] {
        if (auto recovered = settleJournal(); !recovered) {
            failed = problemOfFileStep(recovered.error());
            notPutBack = journalLeft(recovered.error());
            return;
        }
        auto current = snapshot();
        if (!current) {
            failed = problemOfFileStep(current.error());
            return;
        }
        auto incoming = target(*current);
        if (!incoming) {
            failed = incoming.error();
            return;
        }
        if (auto contents = BackupContents::make(*incoming); !contents) {
            failed = problemOfContents(contents.error());
            return;
        }
        if (auto kept = keepPoint(*current, Reason::restore); !kept) {
            failed =
                BackupProblem::message(std::string(diskFull(kept.error().code) ? restoreDiskFullText : generalText));
            return;
        }
        const auto copy = quendalkit::QuendalBackupFiles::recoveryCopy(
            services_.files.journal.parent_path(), support::Date{runtime::clock().now()}, support::UUID::random());
        if (auto restored = services_.files.restore(*incoming, *current, copy, std::string(exportKeyID)); !restored) {
            // Unless the journal stays (below), the settings from before are in place again.
            failed = problemOfRestoreStep(restored.error());
            notPutBack = journalLeft(restored.error());
            return;
        }
        reloadChanged(*incoming, *current);
        previous = std::move(*current);
    };
    bool ran = false;
    if (services_.replaceLiveSettings) {
        ran = services_.replaceLiveSettings(work);
    } else if (!services_.flush || services_.flush()) {
        work();
        ran = true;
    }
    if (!ran) {
        fail(BackupProblem::message(std::string(pendingEditsText)));
        return false;
    }
    if (failed || !previous) {
        if (notPutBack) failed = BackupProblem::message(std::string(notPutBackText));
        fail(failed ? *failed : BackupProblem::message(std::string(generalText)));
        return false;
    }
    undoBackup.set(std::move(*previous));
    if (services_.recomputeNotices) services_.recomputeNotices();
    return true;
}

bool BackupController::restore(const Review& shown) {
    // A copy first: the review given may be the one published, which clearing ends.
    const Review item = shown;
    review.set(std::nullopt);
    const QuendalBackup& backup = item.contents.backup;
    if (!applyRestore([&](const QuendalBackup&) -> std::expected<QuendalBackup, BackupProblem> { return backup; }))
        return false;
    succeed("Restored " + item.contents.summary.description() + ".");
    return true;
}

bool BackupController::undoRestore() {
    if (!undoBackup.get()) return false;
    const QuendalBackup saved = *undoBackup.get();
    if (!applyRestore([&](const QuendalBackup&) -> std::expected<QuendalBackup, BackupProblem> { return saved; }))
        return false;
    undoBackup.set(std::nullopt);
    succeed(std::string(undoneText));
    return true;
}

// ---- Restore points ----

std::expected<std::optional<BackupController::PointReview>, BackupProblem>
BackupController::compare(const Point& point) {
    const QuendalBackup* target = point.backup();
    if (!target) return std::optional<PointReview>();
    if (services_.syncPluginStates) services_.syncPluginStates();
    if (services_.flush && !services_.flush())
        return std::unexpected(BackupProblem::message(std::string(pendingEditsText)));
    auto current = snapshot();
    if (!current) return std::unexpected(problemOfFileStep(current.error()));
    if (auto contents = BackupContents::make(*current); !contents)
        return std::unexpected(problemOfContents(contents.error()));
    const auto defaults = services_.defaults ? *services_.defaults : quendalkit::BackupComparison::standardDefaults();
    auto comparison = quendalkit::BackupComparison::make(*current, *target, defaults, locale());
    if (!comparison) return std::unexpected(problemOfBackup(comparison.error()));
    return std::optional<PointReview>(PointReview{
        point, std::move(*current), std::make_shared<const quendalkit::BackupComparison>(std::move(*comparison))});
}

bool BackupController::restore(const PointReview& item, const std::set<std::int64_t>& picked) {
    if (picked.empty() || !item.comparison) return false;
    const auto build = [&](const QuendalBackup& live) -> std::expected<QuendalBackup, BackupProblem> {
        // Checked before the point is kept: a refused restore leaves none.
        if (!live.hasSameSettings(item.current))
            return std::unexpected(BackupProblem::message(std::string(changedText)));
        return item.comparison->restoring(picked, support::Date{runtime::clock().now()});
    };
    if (!applyRestore(build)) return false;
    const support::Date now{runtime::clock().now()};
    succeed("Restored " + std::to_string(picked.size()) + " of " + std::to_string(item.comparison->lines().size()) +
            " changes from " + quendalkit::RecipeWording::restorePointDate(item.point.date, now, calendar(), locale()) +
            ".");
    return true;
}

} // namespace backupsapp
