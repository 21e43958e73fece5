// The sharing venue's controller and what it asks of the app: its transport and passes, the
// app's events, this Mac as a shared setup reads it, and the steps of a take.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Keychain/Keychain.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/FitSender.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Recipes/PresetSurfaces.h"
#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/PermissionChecking.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/Vennick/ServiceAddress.h"
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"
#include "QuendalKit/Vennick/VenuePassSource.h"
#include "Runtime/Runtime.h"

namespace shell {

namespace {

// This Mac as fitting a shared setup reads it.
quendalkit::ReceiverEnvironment vennickMac(Run& run) {
    // Each call reads everything afresh into a new value, so the caller gets a snapshot that does
    // not follow later changes.
    auto& world = run.demoMac();
    quendalkit::ReceiverEnvironment mac;
    mac.gear = run.gear();
    for (const auto& c : world.audioUnits->components({}))
        mac.plugins.push_back(
            {c.name, c.manufacturerName, c.description.type, c.description.subtype, c.description.manufacturer});
    mac.macOS = world.system->osVersion().string();
    // The checker is built for this one call over the same permissions, system and pasteboard the
    // rest of the app uses. The loop asks it about each entry of allPermissions.
    const quendalkit::LivePermissionChecker grants(world.permissions, world.system, world.pasteboard);
    for (auto p : quendalkit::allPermissions) mac.permissions[p] = grants.status(p);
    auto& store = run.recipes();
    mac.sections = store.snapshot(store.surfaceKeys(), true);
    auto& typing = run.typingLanguage();
    // The refresh has to come before the three reads below, which would otherwise answer from
    // whatever the controller last held.
    typing.refresh();
    mac.installedInputSources = typing.installedIDs();
    mac.enabledInputSources = typing.enabledIDs();
    mac.currentInputSource = typing.currentID();
    // Without a live run or a display model the two display fields keep their defaults, and the
    // rest of the snapshot is still returned. The model is looked up, not asked for through
    // displayModel().
    if (auto* st = run.live(); st && st->model) {
        auto& model = *st->model;
        mac.unreachableDisplayKeys = model.unreachableDisplayKeys();
        // What the selected monitor last showed, so the review can say what a take writes to it.
        if (const auto shown = model.selected()) {
            // The entry is taken before the loop, so a selected monitor none of whose controls
            // holds a value still gets an empty one. Controls of another kind are left out, as
            // they have no current value to compare with.
            auto& read = mac.displayValues[displayapp::AppModel::displayKey(*shown)];
            for (const auto& [control, state] : model.states.get())
                if (state.kind == displayapp::AppModel::ControlState::Kind::value)
                    read[control.key()] = state.value.current;
        }
    }
    return mac;
}

// The run's display model, none before it is made or once the run has ended.
displayapp::AppModel* displayModelIfMade(Run& run) {
    auto* st = run.live();
    return st ? st->model.get() : nullptr;
}

} // namespace

namespace wiring {

// Nullopt when there is no display model. The id comes from the caller, so whoever placed the
// preset can later name exactly that one to removeVennickDisplayPreset.
std::optional<std::string> addVennickDisplayPreset(Run& run, const std::string& name, const std::string& displayKey,
                                                   const std::map<std::string, std::int64_t>& values,
                                                   const support::UUID& id) {
    auto* model = displayModelIfMade(run);
    if (!model) return std::nullopt;
    return model->addSharedPreset(name, displayKey, values, id);
}

// An id decides alone when there is one. Name and display key are the fallback for a record
// without an id. False also covers the case of no display model, where nothing was removed.
bool removeVennickDisplayPreset(Run& run, const vennickapp::PlacedDisplayPreset& preset) {
    auto* model = displayModelIfMade(run);
    if (!model) return false;
    if (preset.id) return model->removePreset(*preset.id);
    return model->removeSharedPreset(preset.name, preset.displayKey);
}

} // namespace wiring

// Hands out the shared pointer as it stands, null until makeVennick has filled it. Unlike
// vennick(), it does not go through made(), so asking has no effect on the stages.
std::shared_ptr<vennickapp::VennickController> Run::vennickIfMade() { return state().vennick; }

// The result is dereferenced unchecked, so makeVennick must leave s.vennick set.
vennickapp::VennickController& Run::vennick() { return *made(Stage::vennick).vennick; }

// Fills the services, then the options, then makes the controller and connects it to the pages.
// Most callbacks capture only this run and look up the part they need when called. The data
// folder, the version and the recipe store's address are taken here and now.
void Run::makeVennick(State& s) {
    vennickapp::VennickController::Services v;
    v.dataFolder = s.dataDir;
    auto address = quendalkit::ServiceAddress::parse(
        quendalkit::ServiceAddress::configuredText(s.env.serviceURL, seams::AppInfo::serviceURL));
    // A configured text that does not parse falls back to the built-in address. The next line
    // dereferences the result, so AppInfo::serviceURL has to be a text that parse accepts.
    if (!address) address = quendalkit::ServiceAddress::parse(seams::AppInfo::serviceURL);
    auto transport = std::make_shared<quendalkit::URLSessionShelfTransport>(*address, 10.0, demoMac().session);
    v.transport = transport;
    // The passes go over the same transport as the shelf calls. The time is handed over as a
    // function, so the pass source reads the runtime's clock at each use and not once at wiring.
    v.passes = std::make_shared<quendalkit::VenuePassSource>(transport, demoMac().keychain,
                                                             [] { return runtime::clock().now(); });
    v.events.windowOpen = [this](std::function<void(const bool&)> fn) {
        return nav().observeWindowOpen(std::move(fn));
    };
    // After the run has ended, or without a windows object in the setup, the subscription returned
    // is empty and fn is registered nowhere.
    v.events.becameActive = [this](std::function<void()> fn) -> runtime::Subscription {
        auto* st = live();
        if (!st || !st->setup.windows) return {};
        return st->setup.windows->observeActivation(std::move(fn));
    };
    // One sleep-and-wake source for the app: the display service's.
    v.events.didWake = [this](std::function<void()> fn) {
        return demoMac().displays->addPowerObserver(platform::displays::PowerEvent::didWake, std::move(fn));
    };
    // The gear as gear() reads it: the audio devices, the displays and the Logitech
    // devices the input controller's hub finds (a moment after the start).
    v.events.gearChanged = [this](std::function<void()> fn) {
        // Several sources stand behind the one subscription the caller gets. They are kept in a
        // shared vector that the returned closure owns, and clearing it drops them together: three
        // with a display registry, two without.
        auto held = std::make_shared<std::vector<runtime::Subscription>>();
        held->push_back(input().logiDevices.subscribe([fn](const auto&) { fn(); }));
        held->push_back(audio().devices.subscribe([fn](const auto&) { fn(); }));
        // With no registry, display changes are not reported through this subscription, while the
        // input and audio sources still are.
        if (const auto& registry = displayModel().registry())
            held->push_back(registry->displays.subscribe([fn](const auto&) { fn(); }));
        return runtime::Subscription([held] { held->clear(); });
    };
    // Answers from the environment kept in the run's state, not from the process. Three names are
    // known and any other gives nullopt, even if the process has it set. noStart is a flag, so it
    // is turned into the text "1" or no value.
    v.environment = [this](const std::string& name) -> std::optional<std::string> {
        auto* st = live();
        if (!st) return std::nullopt;
        const auto& env = st->env;
        if (name == "QUENDAL_NO_START") return env.noStart ? std::optional<std::string>("1") : std::nullopt;
        if (name == "NORVANE_DAILY_TIMER") return env.dailyTimer;
        if (name == "NORVANE_DAILY_TIMER_FIRST") return env.dailyTimerFirst;
        return std::nullopt;
    };
    // A plain pointer is stored, so the recipe store must outlive the controller's use of it.
    v.recipes = &recipes();
    v.gear = [this] { return gear(); };
    v.showVenue = [this] { showWindow(seams::AppPage::vennick(), true); };
    v.drawerOpen = [this] { return nav().drawerOpen(); };
    v.showVenueInDrawer = [this] { nav().openDrawerSection(seams::AppPage::vennick()); };
    // No display model gives an empty list here, the same as a model with no presets. Code that
    // must tell the two apart uses takes.sharedPresets below.
    v.displayPresets = [this] {
        std::vector<vennickapp::VennickController::DisplayPreset> out;
        auto* model = displayModelIfMade(*this);
        if (!model) return out;
        for (const auto& p : model->presets.get()) out.push_back({p.name, p.identity.productName, p.values});
        return out;
    };
    v.mac = [this] { return vennickMac(*this); };
    v.takes.showWindow = [this](std::optional<seams::AppPage> page, bool activate) { showWindow(page, activate); };
    v.takes.appVersion = s.appVersion.version;
    v.takes.flushSaveBar = [this] { return saveBar().flush(); };
    v.takes.keepRestorePoint = [this] { backups().before(backupsapp::BackupController::Reason::vennick); };
    // Goes through the wiring function, which looks for the model at each call, so a take made
    // without a display model gets nullopt and no preset.
    v.takes.addSharedPreset = [this](const std::string& name, const std::string& displayKey,
                                     const std::map<std::string, std::int64_t>& values, const support::UUID& id) {
        return wiring::addVennickDisplayPreset(*this, name, displayKey, values, id);
    };
    v.takes.removeSharedPreset = [this](const vennickapp::PlacedDisplayPreset& preset) {
        return wiring::removeVennickDisplayPreset(*this, preset);
    };
    // Nullopt means not known, an empty list means none are left. Returning an empty list for a
    // missing model would make placed presets look deleted.
    v.takes.sharedPresets = [this]() -> std::optional<std::vector<vennickapp::PlacedDisplayPreset>> {
        // A presets file that could not be read lists nothing, and proves nothing gone.
        auto* model = displayModelIfMade(*this);
        if (!model || model->presetError.get()) return std::nullopt;
        std::vector<vennickapp::PlacedDisplayPreset> out;
        // A preset counts as shared by its notes alone, so one whose notes were changed is no
        // longer listed. The display key is left empty, which means that removing a listed preset
        // rests on its id.
        for (const auto& p : model->presets.get())
            if (p.notes == displayapp::AppModel::sharedNotes) out.push_back({p.name, std::string(), p.id});
        return out;
    };
    v.takes.reveal = [this](const std::string& key) { nav().scrollTo(key); };
    v.takes.featureEnabled = [this](quendalkit::Feature f) { return features().isEnabled(f); };
    v.takes.currentInputSource = [this] { return typingLanguage().currentID(); };
    v.takes.typingNote = [this] { return typingLanguage().note(); };
    v.takes.saveBar = [this]() -> std::shared_ptr<quendalkit::SaveBarController> {
        // Called for its effect: the save bar has to be there before the shared pointer is read
        // from the state. The pointer lets the caller share ownership, which the reference from
        // saveBar() would not.
        saveBar();
        return state().saveBar;
    };
    // Builds the question for the "input" section only. The shelf stands in as a source of kind
    // recipe, so the sentence is made by the same code that words a reuse between recipes. An
    // empty text means no reuse could be made for the section.
    v.takes.keysConfirmation = [this](const std::string& sourceName, const std::string& recipeName,
                                      const std::optional<support::Data>& current,
                                      const std::optional<support::Data>& candidate) {
        const auto reuse = recipesapp::SectionReuse::make("input", reuseModels());
        if (!reuse) return std::string();
        recipesapp::SectionReuse::Source source;
        source.id = "shelf";
        source.name = sourceName;
        source.kind = recipesapp::SectionReuse::Source::Kind::recipe;
        return reuse->confirmation(source, recipeName, true, current, candidate);
    };
    v.takes.undoTypingTake = [this](const std::string& before, const std::string& after) {
        typingLanguage().undoTake(before, after);
    };
    v.takes.presets = [this]() -> quendalkit::PresetLibrary* { return &presets(); };
    // Nullopt for an unknown key, a surface that has no apply function, or an apply that refused
    // the data. The location is built from the surface found, not from the key passed in, and
    // carries its device.
    v.takes.applyCopy = [this](const std::string& key,
                               const support::Data& data) -> std::optional<quendalkit::PresetLocation> {
        const auto surface = recipesapp::PresetSurfaces::surface(key, presetModels());
        if (!surface || !surface->apply || !surface->apply(data)) return std::nullopt;
        return quendalkit::PresetLocation(surface->key, surface->device);
    };
    // Applies to the selected monitor only and does not change the selection. If monitor A is
    // selected and displayKey names B, the answer is false and nothing is applied. Among presets
    // of the same name the first in the model's order is used, and its result is returned.
    v.takes.applyDisplayPreset = [this](const std::string& name, const std::string& displayKey) {
        auto* found = displayModelIfMade(*this);
        if (!found) return false;
        auto& model = *found;
        const auto shown = model.selected();
        if (!shown || displayapp::AppModel::displayKey(*shown) != displayKey) return false;
        for (const auto& p : model.presetsForSelected())
            if (p.name == name) return model.applyPreset(p, p.name);
        return false;
    };
    v.takes.scanGear = [this] {
        return onboarding::GearScanner::current(wiring::onboardingMac(*this), wiring::onboardingShell(*this));
    };
    v.takes.sendFit = [this](std::string body) {
        return onboarding::FitSender::send(environment().serviceURL, demoMac().session, std::move(body));
    };
    // Set apart from the services because it decides when a take opens, not what the take reaches.
    vennickapp::VennickController::Options options;
    // A take opened while the first-run setup stands in the main window (where the venue page
    // cannot be seen) waits on the setup, which says so, and opens when the setup ends. Its file
    // is kept with the setup's progress, for a run after a restart to open it.
    options.holdUntilSeen = [this](const std::string& name, const std::optional<std::filesystem::path>& file,
                                   std::function<void()> open) {
        // False means the setup is not showing and the take was not held, so open has not been
        // stored and stays with the caller. True means the setup now owns open.
        auto& setup = setupController();
        if (!setup.showsSetup()) return false;
        std::optional<std::filesystem::path> kept;
        if (file) {
            std::error_code ec;
            // A relative path would point elsewhere if the next run starts in another folder:
            // "a/b" from /x has to be kept as /x/a/b. If the current folder cannot be read, the
            // path is kept as given.
            kept = std::filesystem::absolute(*file, ec);
            if (ec) kept = file;
        }
        setup.holdUntilSetupEnds(name, std::move(open), std::move(kept));
        // Brings the main window forward so that the setup, which the take now waits on, is what
        // the person sees.
        showWindow(std::nullopt, true);
        return true;
    };
    // The services and options are moved from here, so anything added to them has to be set above.
    s.vennick = vennickapp::VennickController::make(std::move(v), std::move(options));

    // Comes after s.vennick is set, because connectVenue takes its weak pointer from it and
    // observes its state at once.
    wiring::connectVenue(*this, s);
}

} // namespace shell
