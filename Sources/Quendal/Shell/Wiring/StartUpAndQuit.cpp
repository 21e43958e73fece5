// The whole start-up in its order, and the quit path in its order.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Shell/Wiring/VenueWiring.h"
#include "Quendal/TV/AddTVView.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "QuendalKit/OutsideWrites.h"
#include "QuendalKit/Recipes/AutoSwitchTimer.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"
#include "ViewKit/Host.h"

namespace shell {

namespace {

// Whether this launch moved a file it could not read aside (the models made so far).
bool movedAsideAtLaunch(const Shared::Models& s) {
    if (s.recipeStore && s.recipeStore->loadOutcome().kind == quendalkit::RecipeLoadOutcome::Kind::recovered)
        return true;
    return (s.audio && s.audio->setAsideFile.get()) || (s.input && s.input->setAsideFile.get()) ||
           (s.clipboard && s.clipboard->setAsideFile.get()) || (s.vennick && s.vennick->setAsideFile.get());
}

} // namespace

bool Run::launch() {
    auto& s = state();
    if (s.launched) return s.recovered.value_or(true);
    s.launched = true;
    note("launch");
    // 1. The interrupted-restore journal of the backups is replayed first of all, before any
    //    model reads its settings; when that fails the user is asked to check the data folder
    //    and the application quits without starting anything.
    if (!recoverInterruptedRestore()) return false;
    // What a write killed on the way left goes, now that recovery has read what it needs and
    // before any model writes again.
    clearWriteTemporaries();
    // 2. The application runs as a menu-bar item: windows open only when asked for (the app
    //    keeps running with every window closed).
    startRecipes();
    clearTVWorkingFolders();
    clearUnfinishedRestorePoints();
    if (!s.env.noStart) {
        updates().start();
        note("updates.start");
    }
    startFeatures();
    // The restore points from before a file was moved aside hold what it held: pruning keeps them.
    if (movedAsideAtLaunch(s)) backups().holdPointsBeforeNow();
    startSetup();
    if (s.env.debugWindow || setupHasStepsToShow()) {
        const auto page = s.env.page;
        s.windowTimer =
            runtime::mainQueue().postAfter(runtime::seconds(windowDelaySeconds), [weak = weak_from_this(), page] {
                const auto run = weak.lock();
                if (!run || !run->live() || run->live()->quitting) return;
                run->note("window.open");
                run->showWindow(page, true);
            });
    }
    return true;
}

void Run::clearWriteTemporaries() {
    namespace files = support::files;
    const auto any = [this](std::string_view) { return true; };
    const auto& data = dataDirectory();
    files::removeWriteTemporaries(data, any);
    // A restore's recovery copies, and what the writes into folders the person chose left there.
    files::removeWriteTemporaries(data / quendalkit::QuendalBackupFiles::recoveryFolderName, any);
    quendalkit::outsidewrites::sweep(data);
    // The folder shared-setup files are saved in.
    if (const auto shares = vennickapp::ShareSession::filesFolder(wiring::shareServices(*this)))
        vennickapp::ShareSession::removeUnfinishedFiles(*shares);
    // The clipboard's folder and the folders of its images.
    std::error_code ec;
    const auto clips = data / "Clipboard";
    files::removeWriteTemporaries(clips, any);
    for (std::filesystem::directory_iterator it(clips, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) files::removeWriteTemporaries(it->path(), any);
    // The display files' folder may stand beside the data folder: only its JSON files are ours.
    const auto displays = displayDirectory();
    if (displays != data)
        files::removeWriteTemporaries(displays, [this](std::string_view name) { return name.ends_with(".json"); });
}

void Run::endPendingKeyEdits() { viewkit::Host::endEveryKeyEdit(); }

void Run::requestQuit() {
    auto& s = state();
    if (s.setup.requestQuit) s.setup.requestQuit();
}

void Run::quit() {
    if (!state_ || state_->quitting) return;
    auto& s = *state_;
    // First of all, a value stepped with keys less than a pause ago ends its edit, as the pause
    // would end it, so that its page saves it; what that writes to a display reaches it here.
    endPendingKeyEdits();
    if (s.model) s.model->finishWrites();
    s.quitting = true;
    note("quit.begin");
    if (s.addTVSheets) s.addTVSheets->closeAll(); // no TV is looked for or dialled after quit
    tv::TVProcessRunner::endAll();                // no outside tool outlives the app
    s.windowTimer.cancel();
    // No venue call outlives the app: the daily job and its timers end here.
    if (s.vennick) s.vennick->stop();
    if (s.autoSwitch) s.autoSwitch->stop();
    // The system-output engine stops, the save bar ends the editing visit and its restore
    // point is written here; a restore point is kept first when an update installs on quit,
    // and the restore-point queue is drained. What was edited in an effect's window goes into
    // the settings first, while its unit still runs: the file, the recipe and the point keep it.
    if (s.audio) s.audio->syncPluginStates();
    // Their windows close here, on the main thread: a rack may be let go on its own queue.
    if (s.audio) s.audio->closePluginEditors();
    if (s.audio) s.audio->stopEQ();
    // A settings change still waiting in the audio model's write window goes to disk now.
    if (s.audio) s.audio->flushSettings();
    note("audio.stopOutput");
    if (s.saveBar) s.saveBar->flush();
    // A way back the store could not write yet is tried once more (a pending edit's save above
    // tried it first), and so is a refused take that waits to be taken back.
    if (s.recipeStore) (void)s.recipeStore->settlePending();
    if (s.vennick) s.vennick->retryTakeBacks();
    if (s.saveBar) s.saveBar->noteLeaving();
    note("saveBar.leave");
    // A saved copy whose last write failed still has its pending edit in presets.json.
    if (s.presets) (void)s.presets->retryFinalWrite();
    // After a failed recovery nothing was started, so no point may be kept over the journal's
    // settings.
    const bool recoveredAtLaunch = s.recovered.value_or(true);
    if (s.backups && recoveredAtLaunch) {
        s.backups->endEditingVisit();
        note("backups.endVisit");
    }
    if (s.updates && s.updates->willInstallOnQuit() && recoveredAtLaunch) {
        note("quit.updateInstalls");
        backups().before(backupsapp::BackupController::Reason::update);
    }
    // Every point scheduled so far is written before the process ends.
    if (s.backups) {
        s.backups->drainPointQueue();
        note("backups.drain");
    }
    // Every engine that runs is stopped (the event tap, the Logitech hub and the hidutil
    // mappings among them are restored by their engines). The input controller's quit step
    // comes first: it waits, bounded, until the Logitech devices have every control back.
    if (s.input && !s.env.noStart) s.input->stopForQuit();
    s.featuresWatch.reset();
    s.setupWatch.reset();
    for (auto& [feature, on] : s.engineOn) {
        if (!on) continue;
        on = false;
        if (auto& engine = s.engines[feature]) engine(false);
    }
    // The output and microphone engines have stopped, after what they were building, and their
    // queues are idle before anything they use is let go (bounded: a stuck engine delays the
    // quit by that much at most).
    if (s.audio) static_cast<void>(s.audio->stopEnginesAndWait(runtime::seconds(engineStopSeconds)));
    note("features.stop");
    if (s.updates) s.updates->stop();
    note("updates.stop");
    if (s.drawer) s.drawer->hide();
    if (s.window) s.window->hide();
    note("windows.close");
    end();
    note("shared.release");
}

} // namespace shell
