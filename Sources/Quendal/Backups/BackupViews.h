#pragma once
// The backup pages: the Backups page (export, open, the restore-point failure with "Try
// again", the last outcome with Undo), its restore points list with the comparison view whose
// picked lines are restored, and the review sheet the main window shows before an export is
// written or an opened file is restored. Everything they do goes through the backup controller.
// What they need of the shell comes through two small seams: which gear is connected, and the
// update check.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Quendal/Backups/BackupController.h"
#include "Quendal/Seams/RunInfo.h"
#include "Runtime/Published.h"
#include "ViewKit/View.h"

namespace backupsapp {

// Which gear is connected now: audio devices by UID, displays by identity. Publishes when
// either list changes.
class ConnectedGear : public runtime::ObservableObject {
  public:
    runtime::Published<std::vector<std::string>> audioUIDs{this, {}};
    // "display:<vendor>:<model>:<serial>" of each attached display.
    runtime::Published<std::vector<std::string>> displayKeys{this, {}};

    // Whether the device key names connected gear: "audio:" keys only among the audio
    // devices, every other key among the displays; exact text.
    bool connected(std::string_view key) const;
};

// The update check as the backup pages use it.
class BackupUpdates : public runtime::ObservableObject {
  public:
    // True when a user-initiated update check may start now.
    runtime::Published<bool> canCheck{this, false};
    // Brings the window forward and starts the user-initiated check.
    std::function<void()> checkForUpdates;
};

// Whether the Mac holds anything worth backing up: recipes, saved copies of the user, or
// saved display presets, asked in that order.
struct SavedSettings {
    std::function<bool()> hasRecipes, hasPersonalPresets, hasDisplayPresets;
    // The models they read, followed so that the page changes with them (none: nothing).
    runtime::ObservableObject* recipes = nullptr;
    runtime::ObservableObject* presets = nullptr;
    runtime::ObservableObject* display = nullptr;
    bool any() const {
        return (hasRecipes && hasRecipes()) || (hasPersonalPresets && hasPersonalPresets()) ||
               (hasDisplayPresets && hasDisplayPresets());
    }
    // A recipes file the launch could not read and kept aside, while its note is not put away:
    // what it names ("the recipes file"), where it went, and how the note is put away.
    struct SetAside {
        std::string what;
        std::filesystem::path kept;
        std::function<void()> dismiss;
    };
    std::function<std::optional<SetAside>()> recipesSetAside;
};

class RestorePointsView final : public viewkit::View {
  public:
    // `onlyWhenAny`: the section shows only once the points are read and there is one at least.
    RestorePointsView(BackupController& controller, BackupUpdates& updates, bool onlyWhenAny = false)
        : controller(this, controller), updates(this, updates), onlyWhenAny_(onlyWhenAny) {}

    viewkit::Observed<BackupController> controller;
    viewkit::Observed<BackupUpdates> updates;
    viewkit::Environment<ConnectedGear> gear{this};
    // The form of the points' dates (the run's Mac's).
    viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};
    // Held by pointer: a new read or comparison is a new value.
    viewkit::State<std::shared_ptr<const std::vector<BackupController::Point>>> points{this};
    viewkit::State<std::shared_ptr<const BackupController::PointReview>> review{this};
    viewkit::State<std::set<std::int64_t>> picked{this};
    viewkit::State<std::optional<std::string>> failure{this};

    static constexpr std::string_view emptyText =
        "No restore points yet. Norvane saves one when you finish an editing visit.";
    static constexpr std::string_view loadFailedText = "Could not open restore points.";
    static constexpr std::string_view disconnectedText =
        "This gear is disconnected. Its settings will be available when it reconnects.";

    viewkit::Element body() const override;
    // "Restore 3 of 5".
    static std::string restoreTitle(std::size_t picked, std::size_t lines);

  private:
    viewkit::Element list() const;
    viewkit::Element pointRow(const BackupController::Point& point) const;
    viewkit::Element comparison(const BackupController::PointReview& r) const;
    void seeChanges(const BackupController::Point& point) const;
    bool onlyWhenAny_ = false;
};

class BackupsView final : public viewkit::View {
  public:
    BackupsView(BackupController& controller, BackupUpdates& updates, SavedSettings saved)
        : controller(this, controller), recipes(this, followed(saved.recipes)), presets(this, followed(saved.presets)),
          display(this, followed(saved.display)), updates_(&updates), saved_(std::move(saved)) {}

    viewkit::Observed<BackupController> controller;
    // Followed so that a new recipe or saved copy shows the export button at once.
    viewkit::Observed<runtime::ObservableObject> recipes, presets, display;

    viewkit::Element body() const override;
    bool hasSavedSettings() const { return saved_.any(); }

    // The success green: #0F7D37 light, #4ADE80 dark.
    static constexpr std::uint32_t statusLight = 0x0F7D37, statusDark = 0x4ADE80;

  private:
    static runtime::ObservableObject& followed(runtime::ObservableObject* model);
    BackupUpdates* updates_;
    SavedSettings saved_;
};

class BackupReviewSheet final : public viewkit::View {
  public:
    BackupReviewSheet(BackupController& controller, BackupController::Review item)
        : controller(this, controller), item_(std::move(item)) {}

    viewkit::Observed<BackupController> controller;
    // The form of the counts and the date (the run's Mac's).
    viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};

    viewkit::Element body() const override;
    const BackupController::Review& item() const { return item_; }

    // The sentence about the settings this Mac holds now, for a restore.
    static std::string replacesText(const std::optional<quendalkit::BackupSummary>& current);
    // A count in the locale's number format, with its grouping ("1,234" in English).
    static std::string grouped(std::size_t n, const quendalkit::RecipeWording::Locale& locale);
    // The date in the locale's abbreviated style, without the time, in the system's time zone
    // ("Mar 5, 2026" in en_US, "5. März 2026" in de_DE).
    static std::string abbreviatedDate(support::Date date, const quendalkit::RecipeWording::Locale& locale);

    static constexpr double width = 460;

  private:
    viewkit::Element summary(const quendalkit::BackupSummary& s) const;
    void proceed() const;
    BackupController::Review item_;
};

// Placed in the main window: presents the review sheet while the controller holds a review,
// and its problem as an alert titled problemTitle() ("OK"; for a newer backup "Check for
// Updates", which does nothing while the updater cannot check, and "Cancel"). Closing either
// clears what it showed.
class BackupPresenter final : public viewkit::View {
  public:
    BackupPresenter(BackupController& controller, BackupUpdates& updates)
        : controller(this, controller), updates(this, updates) {}

    viewkit::Observed<BackupController> controller;
    viewkit::Observed<BackupUpdates> updates;

    viewkit::Element body() const override;
};

} // namespace backupsapp
