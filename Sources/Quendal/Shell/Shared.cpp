// The Shared face: each call forwards to the current run (Run.h); configure makes a run the face
// owns until the next configure.
#include "Quendal/Shell/Shared.h"

#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "QuendalKit/JSONStore.h"
#include "Support/Paths.h"

namespace shell {

namespace {

// The run the face made, kept until the next configure (a run main or a fixture owns is theirs).
std::shared_ptr<Run>& ownRun() {
    // A local static is built on the first call, so it needs no place in the start-up order of
    // other globals. It starts empty and is returned by reference, which lets configure release
    // and refill the same slot.
    static std::shared_ptr<Run> run;
    return run;
}

// The current run, or the ended one: with no run every call answers as after an end.
Run& face() { return Run::face(); }

} // namespace

// Three steps in a fixed order: end whatever run is current, let go of the run this face owns,
// then build the new one. The setup is taken by value and moved on, so the caller's own copy stays
// as it was.
void Shared::configure(Setup setup) {
    reset();
    // The run made before goes first, so that its end never follows the new run's making.
    ownRun().reset();
    // The right side is evaluated before the assignment, so the slot is still empty while the Run
    // constructor works. Code that runs in there can't reach the new run through ownRun().
    ownRun() = std::make_shared<Run>(std::move(setup));
}

// Ends the current run whoever owns it, one from main or a fixture included, and does nothing when
// there is none. It doesn't release the pointer in ownRun(); only configure does that.
void Shared::reset() {
    if (Run* run = Run::current()) run->end();
}

// Read straight from the wiring's list and not through a run, so it can be asked with no run
// current.
const std::vector<std::string>& Shared::endings() { return wiring::endings(); }

// Asks the current run directly instead of going through face(): with none current the answer is
// an empty list, not what an ended run had made. The list is returned by value, so the caller's
// copy outlives the run.
std::vector<std::string> Shared::made() {
    if (Run* run = Run::current()) return run->made();
    return {};
}

// Works from its two arguments alone and needs no current run. The setup's folder wins; otherwise
// the choice is made from the environment record's three optional paths.
std::filesystem::path Shared::dataDirectoryOf(const Setup& setup, const seams::ShellEnvironment& env) {
    // An empty path in the setup means "not given". A given one is returned as it stands, and
    // nothing from the environment record is mixed in.
    if (!setup.dataDirectory.empty()) return setup.dataDirectory;
    // QUENDAL_DATA_DIR, else the standard folder, as the record says: the process's environment
    // is not read again.
    auto path = [](const std::optional<std::string>& v) {
        // Absent stays absent instead of turning into an empty path, so the callee can tell an
        // unset value from a set one. The type is spelled out because both branches of the
        // conditional must agree.
        return v ? std::optional<std::filesystem::path>(*v) : std::nullopt;
    };
    return support::dataDirectory(path(env.dataDirectory), path(env.dataHome), path(env.home));
}

// Three choices in order: the setup's root, the record's root, then a folder inside the data
// directory. With neither root given and a setup data directory of /tmp/a, the result is
// "/tmp/a/Simulated Mac".
std::filesystem::path Shared::macRootOf(const Setup& setup, const seams::ShellEnvironment& env) {
    if (!setup.macRoot.empty()) return setup.macRoot;
    if (env.macRoot) return std::filesystem::path(*env.macRoot);
    // Goes through dataDirectoryOf with the same arguments, so a changed data directory moves the
    // simulated Mac along with it.
    return dataDirectoryOf(setup, env) / "Simulated Mac";
}

// ---- forwarded to the current run

const seams::ShellEnvironment& Shared::environment() { return face().environment(); }
// The reference comes from the run that answers. After a configure another run answers, so ask
// again here instead of keeping a reference across it; the same goes for the other reference
// getters below.
const std::filesystem::path& Shared::dataDirectory() { return face().dataDirectory(); }
void Shared::addTV() { face().addTV(); }
std::filesystem::path Shared::displayDirectory() { return face().displayDirectory(); }
DemoMac& Shared::demoMac() { return face().demoMac(); }
std::filesystem::path Shared::macRoot() { return face().macRoot(); }
std::filesystem::path Shared::personHome() { return face().personHome(); }
std::filesystem::path Shared::personFolder(const std::filesystem::path& relative) {
    return face().personFolder(relative);
}
std::optional<std::filesystem::path> Shared::openPanelNow(viewkit::OpenPanelRequest request) {
    return face().openPanelNow(std::move(request));
}
std::optional<std::filesystem::path> Shared::savePanelNow(viewkit::SavePanelRequest request) {
    return face().savePanelNow(std::move(request));
}
quendalkit::FeatureStore& Shared::features() { return face().features(); }
seams::WindowNav& Shared::nav() { return face().nav(); }
const std::optional<quendalkit::RecipeFileStore::Loaded>& Shared::recipesLoad() { return face().recipesLoad(); }
quendalkit::RecipeStore& Shared::recipes() { return face().recipes(); }
quendalkit::SaveBarController& Shared::saveBar() { return face().saveBar(); }
quendalkit::PresetLibrary& Shared::presets() { return face().presets(); }
recipesapp::TypingLanguageController& Shared::typingLanguage() { return face().typingLanguage(); }
recipesapp::VenueState& Shared::venue() { return face().venue(); }
vennickapp::VennickController& Shared::vennick() { return face().vennick(); }
// Hands out a shared pointer where vennick() gives a reference: the caller must check it for
// empty, and holding it keeps the controller alive.
std::shared_ptr<vennickapp::VennickController> Shared::vennickIfMade() { return face().vennickIfMade(); }
onboarding::UpdateController& Shared::updates() { return face().updates(); }
onboarding::SetupController& Shared::setupController() { return face().setupController(); }
// A plain pointer that carries no ownership; check it for null before use, unlike the reference
// from setupController().
onboarding::SetupController* Shared::setupControllerIfMade() { return face().setupControllerIfMade(); }
std::shared_ptr<onboarding::SetupChecks> Shared::setupChecks() { return face().setupChecks(); }
backupsapp::BackupController& Shared::backups() { return face().backups(); }
backupsapp::ConnectedGear& Shared::connectedGear() { return face().connectedGear(); }
backupsapp::BackupUpdates& Shared::backupUpdates() { return face().backupUpdates(); }
void Shared::openDocuments(const std::vector<std::filesystem::path>& files) { face().openDocuments(files); }
void Shared::setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener) {
    face().setSharedSetupOpener(opener);
}
displayapp::AppModel& Shared::displayModel() { return face().displayModel(); }
input::InputController& Shared::input() { return face().input(); }
audioapp::AudioModel& Shared::audio() { return face().audio(); }
windows::WindowModel& Shared::windowModel() { return face().windowModel(); }
clipboardapp::ClipboardController& Shared::clipboard() { return face().clipboard(); }
recipesapp::ReuseModels Shared::reuseModels() { return face().reuseModels(); }
recipesapp::PresetModels Shared::presetModels() { return face().presetModels(); }
seams::ShellWindow* Shared::window() { return face().window(); }
std::optional<viewkit::Rect> Shared::beginPermissionGuide() { return face().beginPermissionGuide(); }
void Shared::endPermissionGuide(bool returnToApp) { face().endPermissionGuide(returnToApp); }
bool Shared::inPermissionGuide() { return face().inPermissionGuide(); }
bool Shared::regularActivation() { return face().regularActivation(); }
seams::WindowSystem* Shared::windowSystem() { return face().windowSystem(); }
void Shared::showWindow(std::optional<seams::AppPage> page, bool activate) { face().showWindow(page, activate); }
void Shared::newRecipe() { face().newRecipe(); }
// Returned by value, so the caller holds a snapshot that doesn't follow later changes.
std::vector<quendalkit::DeviceSignature> Shared::gear() { return face().gear(); }
void Shared::confirm(std::string title, std::string message, std::string action, std::function<void()> perform) {
    face().confirm(std::move(title), std::move(message), std::move(action), std::move(perform));
}
void Shared::showDesk() { face().showDesk(); }
std::shared_ptr<desk::DeskModel> Shared::deskModel() { return face().deskModel(); }
seams::ShellWindow* Shared::desk() { return face().desk(); }
void Shared::openURL(const std::string& url) { face().openURL(url); }
seams::ShellWindow* Shared::systemSettingsWindow() { return face().systemSettingsWindow(); }
desk::SimulatedSystemSettings* Shared::systemSettings() { return face().systemSettings(); }
seams::ScreenMapping Shared::screenMapping() { return face().screenMapping(); }
// The caller owns the window through the unique pointer, and dropping that pointer destroys it.
// The plain ShellWindow pointers from window(), desk() and drawer() must not be deleted by the
// caller.
std::unique_ptr<seams::ShellWindow> Shared::makeListedWindow(seams::WindowRequest request, int pid,
                                                             std::int64_t layer) {
    return face().makeListedWindow(std::move(request), pid, layer);
}
void Shared::revealAppBundle() { face().revealAppBundle(); }
void Shared::revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered) {
    face().revealFile(file, std::move(answered));
}
seams::ShellWindow* Shared::drawer() { return face().drawer(); }
void Shared::openDrawer() { face().openDrawer(); }
void Shared::closeDrawer() { face().closeDrawer(); }
void Shared::toggleDrawer() { face().toggleDrawer(); }
// A weak pointer doesn't keep the reader alive: lock it for each use and allow for an empty
// result.
std::weak_ptr<DrawerWindowReader::Reader> Shared::drawerReader() { return face().drawerReader(); }
viewkit::Element Shared::mainWindowContent() { return face().mainWindowContent(); }
viewkit::Element Shared::drawerContent() { return face().drawerContent(); }
viewkit::Size Shared::mainWindowSize() { return face().mainWindowSize(); }
bool Shared::launch() { return face().launch(); }
bool Shared::recoverInterruptedRestore() { return face().recoverInterruptedRestore(); }
void Shared::startRecipes() { face().startRecipes(); }
void Shared::clearTVWorkingFolders() { face().clearTVWorkingFolders(); }
void Shared::clearUnfinishedRestorePoints() { face().clearUnfinishedRestorePoints(); }
void Shared::clearWriteTemporaries() { face().clearWriteTemporaries(); }
void Shared::startFeatures() { face().startFeatures(); }
void Shared::startSetup() { face().startSetup(); }
void Shared::requestQuit() { face().requestQuit(); }
void Shared::quit() { face().quit(); }
void Shared::endPendingKeyEdits() { face().endPendingKeyEdits(); }
// Unlike made(), this gives a reference and not a copy; copy the list to keep it past a configure.
const std::vector<std::string>& Shared::trace() { return face().trace(); }
// The engine is moved through to the run and this face keeps no copy, so an engine set on one run
// isn't carried over by configure.
void Shared::setFeatureEngine(quendalkit::Feature feature, std::function<void(bool on)> engine) {
    face().setFeatureEngine(feature, std::move(engine));
}
bool Shared::featureAllowed(quendalkit::Feature feature) { return face().featureAllowed(feature); }
void Shared::watchSettings() { face().watchSettings(); }
void Shared::noteLeaving() { face().noteLeaving(); }
bool Shared::setupHasStepsToShow() { return face().setupHasStepsToShow(); }

} // namespace shell
