// Construction, snapshot handling, probing, automatic and manual selection, binding.
#include "Quendal/Display/AppModel.h"
#include "Support/Unicode.h"

#include "DisplayCore/DisplayFiles.h"
#include "DisplayCore/HardwareTransport.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Runtime/Runtime.h"
#include "Support/ShownText.h"

#include <algorithm>
#include <cstdlib>

namespace displayapp {

using namespace displaycore;

// Only the external display is given control values. The flags after each identity mark the first
// display as built-in without an endpoint and the second as external with one, so probing picks up
// just the second.
std::shared_ptr<FakeTransport> AppModel::fakeTransport() {
    DisplayDescriptor builtIn{"FAKE-BI", std::nullopt, 1, DisplayIdentity(1552, 1, 2, std::nullopt, "Color LCD"),
                              true,      false};
    DisplayDescriptor external{"FAKE-EXT", std::nullopt,
                               2,          DisplayIdentity(19501, 29455, 1, "FAKE0001", "S34CG50 (fake)", "SAM"),
                               false,      true};
    auto fake = std::make_shared<FakeTransport>(std::vector{builtIn, external});
    // The loop gives each listed control the same pair first. The lines after it replace that pair
    // for the colour preset and the input, so they have to follow the loop.
    for (const Control c : Control::allCases()) fake->setValue({60, 100}, c, external.uuid);
    fake->setValue({5, 4}, Control::colorPreset, external.uuid);
    fake->setValue({15, 18}, Control::input, external.uuid);
    fake->setValue({1, 255}, Control(0xE0), external.uuid);
    return fake;
}

// Subscribing is a separate step because weak_from_this() yields an empty pointer until a
// shared_ptr owns the model, which is not yet so inside the constructor.
std::shared_ptr<AppModel> AppModel::create(Setup setup) {
    std::shared_ptr<AppModel> model(new AppModel(std::move(setup)));
    model->subscribe();
    return model;
}

// Empty services are filled in first, since the windows, the registry and later calls use
// setup_.displays and setup_.defaults without checking them again.
AppModel::AppModel(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.displays) setup_.displays = std::make_shared<platform::displays::SimulatedDisplays>();
    if (!setup_.defaults) setup_.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
    if (!setup_.system) setup_.system = platform::system::SimulatedSystem::demo();
    windows_ = setup_.windows ? setup_.windows : std::make_shared<SimulatedDisplayWindows>(setup_.displays);
    camera_ = CameraSource::create(setup_.cameras ? setup_.cameras
                                                  : std::make_shared<platform::camera::SimulatedCaptureDevices>(),
                                   setup_.showWindow);

    // A transport passed in wins over useFake, and the hardware is used only when neither is
    // given.
    if (setup_.transport) transport_ = setup_.transport;
    else if (setup_.useFake) transport_ = fakeTransport();
    else transport_ = std::make_shared<HardwareTransport>(50000, 4);

    controller_ = DisplayController::create(transport_, std::make_shared<ConnectionGeneration>(),
                                            std::make_shared<DiagnosticsLog>());
    registry_ = DisplayRegistry::create(controller_, setup_.displays);

    const std::filesystem::path folder =
        setup_.displayFolder.empty() ? files::displayDataDirectory() : setup_.displayFolder;
    store_ = std::make_unique<PresetStore>(folder / "presets.json");
    learnedStore_ = std::make_unique<LearnedStore>(folder / "learned.json");
    loadPresets();
}

// The callbacks hold the model weakly because the model itself owns the subscriptions in bag_; a
// strong pointer there would keep it alive for good. The snapshot is copied into the posted block,
// which locks the model again when it runs. The binding is brought up to date before probing,
// which may go on to select a display.
void AppModel::subscribe() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    bag_.push_back(registry_->snapshot.observe([weak](const DisplayController::Snapshot& snapshot) {
        runtime::mainQueue().post([weak, snapshot] {
            if (auto self = weak.lock()) {
                self->snapshotChanged(snapshot);
                self->probeDisplays(snapshot);
            }
        });
    }));
    bag_.push_back(registry_->objectChanged.connect([weak] {
        if (auto self = weak.lock()) self->objectChanged.emit();
    }));
}

// The tasks are coroutines of this object, so the completion callback carries a shared_ptr that
// keeps the model alive until the task has ended.
void AppModel::spawnMain(runtime::Task<void> task) {
    runtime::spawn(runtime::mainQueue(), std::move(task),
                   [self = shared_from_this()](std::expected<void, std::exception_ptr>) {});
}

// Observers hear only of the change from idle to busy, not of each further holder.
void AppModel::hold() {
    ++busyHolders_;
    if (!busy.get()) busy.set(true);
}

// With two holders, the first release leaves the count at 1 and busy stays true; the second clears
// it. A release at zero changes nothing.
void AppModel::release() {
    if (busyHolders_ > 0) --busyHolders_;
    if (busyHolders_ == 0 && busy.get()) busy.set(false);
}

// The map is copied, changed and set as a whole, because a change goes out to observers through
// set(). setState and setDraft work the same way.
void AppModel::setReach(const std::string& uuid, Reach r) {
    auto m = reach.get();
    m[uuid] = r;
    reach.set(std::move(m));
}

void AppModel::setState(Control c, ControlState s) {
    auto m = states.get();
    m[c] = std::move(s);
    states.set(std::move(m));
}

void AppModel::setDraft(Control c, double v) {
    auto m = drafts.get();
    m[c] = v;
    drafts.set(std::move(m));
}

// ---- derived

std::optional<DisplayDescriptor> AppModel::selected() const {
    if (!selectedUUID.get()) return std::nullopt;
    for (const auto& d : registry_->displays.get())
        if (d.uuid == *selectedUUID.get()) return d;
    return std::nullopt;
}

// A target counts only while its generation is still the controller's current one, so a reconnect
// disables the controls until the display is bound again. A successful brightness read stands for
// a display that answers.
bool AppModel::controlsEnabled() const {
    const auto& t = target.get();
    if (!t || !registry_->snapshotIsCurrent() || t->generation != controller_->generation()->current()) return false;
    auto it = states.get().find(Control::brightness);
    return it != states.get().end() && it->second.kind == ControlState::Kind::value;
}

std::optional<ControlValue> AppModel::value(Control control) const {
    auto it = states.get().find(control);
    if (it == states.get().end() || it->second.kind != ControlState::Kind::value) return std::nullopt;
    return it->second.value;
}

std::vector<DisplayDescriptor> AppModel::externals() const {
    std::vector<DisplayDescriptor> out;
    for (const auto& d : registry_->displays.get())
        if (!d.isBuiltIn) out.push_back(d);
    return out;
}

// A display still being checked, or not probed yet, is not listed. While the registry's snapshot
// is out of date the set is empty rather than a guess.
std::set<std::string> AppModel::unreachableDisplayKeys() const {
    std::set<std::string> out;
    if (!registry_->snapshotIsCurrent()) return out;
    for (const auto& d : externals()) {
        auto it = reach.get().find(d.uuid);
        if (!d.hasEndpoint || (it != reach.get().end() && it->second == Reach::silent)) out.insert(displayKey(d));
    }
    return out;
}

std::string AppModel::displayKey(const DisplayDescriptor& display) { return displaycore::displayKey(display); }

// ---- snapshots

void AppModel::clearBinding() {
    // The selection is kept, so snapshotChanged can bind the same display again after a reconnect.
    target.set(std::nullopt);
    states.set({});
    lastOutcomes.set({});
}

void AppModel::snapshotChanged(const DisplayController::Snapshot& snapshot) {
    if (!selectedUUID.get()) return;
    // The old target is taken before clearBinding() erases it; its identity is what tells below
    // whether the same display is still there.
    const auto previous = target.get();
    clearBinding();
    const std::string uuid = *selectedUUID.get();
    auto it = std::find_if(snapshot.displays.begin(), snapshot.displays.end(),
                           [&](const DisplayDescriptor& d) { return d.uuid == uuid; });
    // A matching uuid is not enough: if a different identity now sits behind it, the search goes
    // on by identity below.
    if (it != snapshot.displays.end() && !it->isBuiltIn && (!previous || previous->identity == it->identity)) {
        bind(*it);
        return;
    }
    if (!previous) return;
    auto resolved = DisplayController::resolve(previous->identity, snapshot);
    if (!resolved) {
        status.set("Display changed or went away.");
        return;
    }
    // The same display came back under another uuid, so the selection follows it. Setting the
    // field directly avoids select(), which would store the remembered display again.
    selectedUUID.set(resolved->uuid);
    auto found = std::find_if(snapshot.displays.begin(), snapshot.displays.end(),
                              [&](const DisplayDescriptor& d) { return d.uuid == resolved->uuid; });
    if (found != snapshot.displays.end()) bind(*found);
}

// ---- probing

void AppModel::probeDisplays(const DisplayController::Snapshot& snapshot) {
    // reachGeneration_ starts at the highest 64-bit value, so the first snapshot normally counts
    // as a new generation too.
    if (snapshot.generation != reachGeneration_) {
        reach.set({});
        reachGeneration_ = snapshot.generation;
    }
    std::vector<DisplayDescriptor> candidates;
    for (const auto& d : snapshot.displays)
        if (!d.isBuiltIn && d.hasEndpoint) candidates.push_back(d);
    // One run at a time: the running one looks for unprobed displays when it ends, so nothing new
    // is started here.
    if (probing_) {
        autoSelect();
        return;
    }
    // This also holds when there are no candidates at all, and autoSelect() then sets the fitting
    // status line.
    if (std::all_of(candidates.begin(), candidates.end(),
                    [&](const DisplayDescriptor& d) { return reach.get().contains(d.uuid); })) {
        autoSelect();
        return;
    }
    // Set before the task is spawned, so a snapshot arriving before it first runs cannot start a
    // second one.
    probing_ = true;
    spawnMain(probeRun(std::move(candidates), snapshot));
}

runtime::Task<void> AppModel::probeRun(std::vector<DisplayDescriptor> candidates,
                                       DisplayController::Snapshot snapshot) {
    // A run belongs to the generation it started in: once a newer generation has emptied
    // `reach`, what this run learns is about the old connection and is dropped.
    const std::uint64_t generation = snapshot.generation;
    for (const auto& candidate : candidates) {
        if (reachGeneration_ != generation) break;
        if (reach.get().contains(candidate.uuid)) continue;
        setReach(candidate.uuid, Reach::checking);
        auto t = DisplayController::target(candidate, snapshot);
        if (!t) {
            setReach(candidate.uuid, Reach::silent);
            continue;
        }
        auto read = co_await controller_->read(Control::brightness, *t, false);
        // Other main queue work can run during the read, so the generation is compared again
        // before the result is stored.
        if (reachGeneration_ != generation) break;
        setReach(candidate.uuid, read ? Reach::responds : Reach::silent);
    }
    // Cleared before the calls below: probeDisplays() would otherwise return early, and
    // autoSelect() would hold back its "no answer" status.
    probing_ = false;
    // Probe again when the current picture has candidates this run did not reach.
    const auto current = registry_->snapshot.get();
    // Say generation 8 arrives while a run of 7 is reading. probeDisplays() empties reach but
    // starts nothing, the old run breaks off, and here the displays of 8 are found unprobed and
    // get a new run. A snapshot newer than reachGeneration_ is left to its own posted call.
    if (current.generation == reachGeneration_) {
        const bool unprobed =
            std::any_of(current.displays.begin(), current.displays.end(), [&](const DisplayDescriptor& d) {
                return !d.isBuiltIn && d.hasEndpoint && !reach.get().contains(d.uuid);
            });
        if (unprobed) {
            probeDisplays(current);
            co_return;
        }
    }
    autoSelect();
}

// An existing selection is never replaced. One responder is taken even if another display is
// remembered; with two or more, only a remembered one that answered is taken, otherwise the user
// has to choose.
void AppModel::autoSelect() {
    if (selectedUUID.get()) return;
    const auto ext = externals();
    std::vector<DisplayDescriptor> responders;
    for (const auto& d : ext) {
        auto it = reach.get().find(d.uuid);
        if (it != reach.get().end() && it->second == Reach::responds) responders.push_back(d);
    }
    std::optional<std::string> remembered;
    if (auto r = setup_.defaults->string(kLastDisplayKey)) remembered = *r;
    auto rememberedResponder = [&]() -> std::optional<DisplayDescriptor> {
        if (!remembered) return std::nullopt;
        for (const auto& d : responders)
            if (displayKeyMatches(d, *remembered)) return d;
        return std::nullopt;
    }();

    // These lines come before the selection, so the status set by select() replaces them when a
    // display is chosen.
    if (ext.empty()) status.set("No external display found.");
    else if (responders.empty() && !probing_) status.set("No connected display answered a brightness read.");
    else if (responders.size() >= 2 && !rememberedResponder) status.set("Choose which display to control.");

    if (responders.size() == 1) select(responders.front().uuid);
    else if (rememberedResponder) select(rememberedResponder->uuid);
}

// ---- selection and binding

void AppModel::select(std::optional<std::string> uuid) {
    selectedUUID.set(uuid);
    const auto& displays = registry_->displays.get();
    auto it = uuid ? std::find_if(displays.begin(), displays.end(),
                                  [&](const DisplayDescriptor& d) { return d.uuid == *uuid; })
                   : displays.end();
    // Only an external display is remembered; clearing the selection or picking the built-in one
    // leaves the stored key as it was.
    if (it != displays.end() && !it->isBuiltIn)
        setup_.defaults->set(kLastDisplayKey, support::JSONValue(displayKey(*it)));
    // Done before the early returns, so no target of the previous display remains when nothing, or
    // the built-in display, is selected.
    clearBinding();
    if (it == displays.end()) return;
    if (it->isBuiltIn) {
        status.set("Built-in display is the comparison reference. It is never written.");
        return;
    }
    bind(*it);
}

// The set is built from the defaults each time, so codes learned for the previously bound display
// do not stay writable on the next one.
void AppModel::rebuildWritable() {
    std::set<Control> writable = Control::defaultWritable();
    for (const auto& s : learned.get()) writable.insert(s.control());
    controller_->setWritableControls(std::move(writable));
}

// Both callers clear the binding first, so when no target can be made the model stays unbound and
// shows only the error.
void AppModel::bind(const DisplayDescriptor& display) {
    auto t = DisplayController::target(display, registry_->snapshot.get());
    if (!t) {
        status.set(t.error().description());
        return;
    }
    target.set(*t);
    // Rebinding the same display, as after a reconnect, keeps what was observed of its steps and
    // ends; another identity starts afresh.
    if (observedFor_ != display.identity) {
        observedSteps_.clear();
        observedTops_.clear();
        observedBottoms_.clear();
        observedFor_ = display.identity;
    }
    // The learned list has to be set first, because rebuildWritable() reads it.
    learned.set(learnedStore_->settings(display.identity));
    rebuildWritable();
    // Scans taken under an earlier binding are dropped, so a later comparison cannot mix two
    // displays.
    fullScan.set(std::nullopt);
    beforeScan.set(std::nullopt);
    diff.set(std::nullopt);
    status.set("Reading " + support::shown::name(display.identity.productName) + "…");
    spawnMain(readAll());
}

} // namespace displayapp
