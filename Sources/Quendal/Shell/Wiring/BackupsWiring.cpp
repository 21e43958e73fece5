// The backups over every model's settings files, the gear and update check their pages ask for,
// and the launch's recovery of an interrupted restore with its alert.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <cstdio>

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Paths.h"
#include "ViewKit/Presenter.h"

namespace shell {

backupsapp::BackupController& Run::backups() { return *made(Stage::backups).backups; }

// Most hooks look up state_ and its models when they run, not now. That lets the controller be
// made before the models, and the null checks keep a backup from creating a model just to ask it
// something.
void Run::makeBackups(State& s) {
    backupsapp::BackupController::Services services;
    services.files = quendalkit::QuendalBackupFiles::standard(s.dataDir, displayDirectory() / "presets.json");
    services.points = backupsapp::BackupController::pointsIn(s.dataDir);
    services.appVersion = s.appVersion.version;
    // The lambda shares the system object and works out the locale at each call, so a locale
    // changed later is picked up.
    services.locale = [system = s.world->system] { return quendalkit::RecipeWording::Locale::of(*system); };
    // Only what exists is asked: a model not made has no plugin state and no pending edit.
    // The audio model coalesces its writes: what is still waiting goes to audio.json before
    // the files are read.
    services.syncPluginStates = [this] {
        // The sync comes before the flush, so that settings it changes can still be written to the
        // file.
        if (!state_ || !state_->audio) return;
        state_->audio->syncPluginStates();
        state_->audio->flushSettings();
    };
    // Without a save bar there is nothing pending, which counts as success. Otherwise the save
    // bar's own result is passed on, so a failed flush reaches the caller.
    services.flush = [this] { return !state_ || !state_->saveBar || state_->saveBar->flush(); };
    // A restore replaces the live settings through the recipe store: the save bar's flush
    // first, its checkpoint reset after.
    services.replaceLiveSettings = [this](const std::function<void()>& work) {
        // Called for its effect alone: the save bar has to exist before the recipe store replaces
        // the settings.
        if (!state_ || !state_->saveBar) saveBar();
        return recipes().replaceLiveSettings(work);
    };
    services.settingsDidChange = [this] {
        if (state_ && state_->saveBar) state_->saveBar->settingsDidChange();
    };
    // Only models that exist read again; one made later reads the restored file anyway.
    services.reloads.audio = [this](bool keep) {
        if (state_ && state_->audio) state_->audio->reloadAfterBackup(keep);
    };
    services.reloads.input = [this] {
        if (state_ && state_->input) state_->input->reloadAfterBackup();
    };
    services.reloads.windows = [this] {
        if (state_ && state_->windowModel) state_->windowModel->reloadAfterBackup();
    };
    services.reloads.clipboard = [this] {
        if (state_ && state_->clipboard) state_->clipboard->reloadAfterBackup();
    };
    services.reloads.display = [this] {
        if (state_ && state_->model) state_->model->reloadAfterBackup();
    };
    services.reloads.recipes = [this] {
        if (state_ && state_->recipeStore) state_->recipeStore->reloadAfterBackup();
    };
    services.reloads.presets = [this] {
        // The presets are reloaded against the recipe store. The check covers only the presets,
        // and recipes() is asked for when they exist.
        if (state_ && state_->presets) state_->presets->reloadAfterBackup(&recipes());
    };
    services.recomputeNotices = [this] { venue().recomputeNotices(); };
    services.showBackups = [this] { showWindow(seams::AppPage::backups(), true); };
    // The window is looked up at each call, so no presenter is kept past its window. Callers get
    // null while there is no window.
    services.presenter = [this]() -> viewkit::Presenter* {
        seams::ShellWindow* w = window();
        return w ? &w->presenter() : nullptr;
    };
    // The demo Mac's person's Documents folder, else their home: never the process's folders.
    services.documentsFolder = [this]() -> std::optional<std::filesystem::path> { return personFolder("Documents"); };
    services.homeFolder = [this]() -> std::optional<std::filesystem::path> { return personHome(); };
    s.backups = backupsapp::BackupController::make(std::move(services));
}

backupsapp::ConnectedGear& Run::connectedGear() { return *made(Stage::connectedGear).gear; }

// Mirrors the connected audio devices and displays into two lists of text keys. The observers hold
// the gear weakly, so they don't keep it alive and do nothing once it is gone. The subscriptions
// are kept in gearWatch.
void Run::makeConnectedGear(State& s) {
    s.gear = std::make_shared<backupsapp::ConnectedGear>();
    std::weak_ptr<backupsapp::ConnectedGear> weak = s.gear;
    // Asking for audio() here, and displayModel() below, brings those models in, so the gear
    // depends on both.
    s.gearWatch.push_back(audio().devices.observe([weak](const std::vector<audiocore::AudioDeviceInfo>& devices) {
        auto gear = weak.lock();
        if (!gear) return;
        std::vector<std::string> uids;
        for (const auto& d : devices) uids.push_back(d.uid);
        // The list is rebuilt whole from the devices reported, so an unplugged device drops out
        // without a removal step.
        gear->audioUIDs.setIfChanged(std::move(uids));
    }));
    s.gearWatch.push_back(displayModel().registry()->displays.observe(
        [weak](const std::vector<displaycore::DisplayDescriptor>& displays) {
            auto gear = weak.lock();
            if (!gear) return;
            std::vector<std::string> keys;
            // Vendor 10, model 20 and serial 7 give "display:10:20:7". With an alphanumeric serial
            // of "AB3" the key is "display:10:20:AB3", as that serial wins over the numeric one.
            // Keys compared with these must be built the same way, or the display will not match.
            for (const auto& d : displays)
                keys.push_back("display:" + std::to_string(d.identity.vendor) + ":" + std::to_string(d.identity.model) +
                               ":" +
                               (d.identity.alphaSerial ? *d.identity.alphaSerial : std::to_string(d.identity.serial)));
            gear->displayKeys.setIfChanged(std::move(keys));
        }));
}

backupsapp::BackupUpdates& Run::backupUpdates() { return *made(Stage::backupUpdates).backupUpdates; }

void Run::makeBackupUpdates(State& s) {
    s.backupUpdates = std::make_shared<backupsapp::BackupUpdates>();
    std::weak_ptr<backupsapp::BackupUpdates> weak = s.backupUpdates;
    // Carries the updater's canCheck over to the object the backup pages watch, through a weak
    // pointer so that the observer does not own it.
    s.backupUpdatesWatch = updates().canCheck.observe([weak](const bool& can) {
        if (auto u = weak.lock()) u->canCheck.setIfChanged(can);
    });
    // The main window comes forward before the check begins. canCheck is not tested here, so a
    // caller that cares has to look at it first.
    s.backupUpdates->checkForUpdates = [this] {
        showWindow(std::nullopt, true);
        updates().controller().checkForUpdates();
    };
}

void Run::clearUnfinishedRestorePoints() { backups().removeUnfinishedPoints(); }

// Runs the recovery at most once per state and remembers the outcome. Later calls return the
// stored answer without a second try or a second alert, and openDocuments reads the same value to
// refuse files after a failure.
bool Run::recoverInterruptedRestore() {
    auto& s = state();
    if (s.recovered) return *s.recovered;
    auto r = backups().files().recoverInterruptedRestore();
    // Stored before the alert goes up, so a call arriving while the modal alert is open gets the
    // answer instead of starting the recovery again.
    s.recovered = r.has_value();
    if (r) {
        note("backups.recover");
        return true;
    }
    note("backups.recoveryFailed");
    viewkit::AlertRequest alert;
    alert.style = viewkit::AlertRequest::Style::critical;
    alert.messageText = recoveryFailedTitle;
    alert.informativeText =
        std::string(
            "A restore of your settings was interrupted, and putting back the settings from before it did not finish (") +
        r.error().message + "). Check that the data folder " + s.dataDir.string() + " can be written to, then open " +
        seams::AppInfo::name +
        " again. A copy of your settings from before the restore is in the folder “Backup Recovery” in the data folder.";
    alert.buttons = {viewkit::AlertButton("Quit")};
    // The text goes to stderr before the alert takes it by move. In a run without windows this is
    // the only place the user's message appears.
    std::fprintf(stderr, "%s: %s\n%s\n", seams::AppInfo::name, recoveryFailedTitle, alert.informativeText.c_str());
    if (s.setup.windows) s.setup.windows->runModalAlert(std::move(alert));
    return false;
}

} // namespace shell
