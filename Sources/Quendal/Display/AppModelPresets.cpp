// Saved copies of a display, the copies shared setups bring, applying and undoing them, and
// the display checkpoint of recipes.
#include "Quendal/Display/AppModel.h"
#include "Support/Unicode.h"

#include "Runtime/Runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace displayapp {

using namespace displaycore;

namespace {
support::Date now() { return support::Date{runtime::clock().now()}; }
} // namespace

// The methods here that change the store call this afterwards, so the list is taken from the file
// and not edited in memory. A good load clears presetError, so a caller with an error of its own
// must set it after this call, as deletePreset does.
void AppModel::loadPresets() {
    auto loaded = store_->load();
    if (!loaded) {
        presetError.set("Presets file: " + describe(loaded.error()));
        // The file system refused to let it be read now (held back until a restore's settings
        // from before are put back over it): the list stays as it was last read, which is what
        // goes back. A file that is there and cannot be used lists nothing.
        if (std::holds_alternative<support::files::FileError>(loaded.error())) return;
        presets.set({});
        dropSavedLineOfGoneCopy();
        return;
    }
    presets.set(std::move(*loaded));
    presetError.set(std::nullopt);
    dropSavedLineOfGoneCopy();
}

// savedLine_ pairs the id of the copy saved last with the exact status text shown for it. The
// status is blanked only while it still equals that text, so a newer message survives.
void AppModel::dropSavedLineOfGoneCopy() {
    if (!savedLine_) return;
    const auto& all = presets.get();
    if (std::any_of(all.begin(), all.end(), [&](const Preset& p) { return p.id == savedLine_->first; })) return;
    // Deleted, or put back by a restore that did not hold it: the line would speak of a copy
    // that is not there.
    if (status.get() == savedLine_->second) status.set("");
    savedLine_.reset();
}

// Brings the lists in line with files that were replaced underneath the model. Learned settings
// follow the bound display, then the merely selected one, and are emptied when there is neither.
// The last saved id and name are cleared because they may speak of copies the new files do not
// hold.
void AppModel::reloadAfterBackup() {
    loadPresets();
    if (const auto& t = target.get()) learned.set(learnedStore_->settings(t->identity));
    else if (auto s = selected()) learned.set(learnedStore_->settings(s->identity));
    else learned.set({});
    lastSavedCopyID.set(std::nullopt);
    lastPresetName.set(std::nullopt);
}

// The bound display takes precedence over the selected one, and without either the result is
// empty.
std::vector<Preset> AppModel::presetsForSelected() const {
    std::optional<DisplayIdentity> identity;
    if (const auto& t = target.get()) identity = t->identity;
    else if (auto s = selected()) identity = s->identity;
    std::vector<Preset> out;
    if (!identity) return out;
    for (const auto& p : presets.get())
        if (p.identity.matches(*identity)) out.push_back(p);
    return out;
}

void AppModel::savePreset(std::string name, std::string notes) {
    if (!target.get() || !controlsEnabled()) return;
    hold();
    // The target is copied into the task, so the snapshot is taken from the display bound at the
    // time of the call even if the binding changes later.
    spawnMain(savePresetTask(std::move(name), std::move(notes), *target.get()));
}

runtime::Task<void> AppModel::savePresetTask(std::string name, std::string notes, DisplayTarget t) {
    // Learned codes are outside the built-in controls, so they are passed to the snapshot
    // explicitly.
    std::vector<Control> extra;
    for (const auto& s : learned.get()) extra.push_back(s.control());
    const PresetReading reading = co_await controller_->snapshot(t, extra);
    const Preset copy = Preset::fromControls(support::UUID::random(), name, now(), t.identity, reading.values,
                                             reading.maximums, std::move(notes));
    if (auto saved = store_->save(copy)) {
        loadPresets();
        // This follows the reload on purpose: loadPresets checks the previous savedLine_ against
        // the new list, and the new pair must not be judged before its copy is listed.
        lastSavedCopyID.set(copy.id);
        savedLine_.emplace(copy.id, "Saved “" + support::unicode::isolated(name) + "” (" +
                                        std::to_string(copy.values.size()) + " values).");
        // The status gets the very string kept in savedLine_, since dropSavedLineOfGoneCopy later
        // compares the two.
        status.set(savedLine_->second);
    } else {
        presetError.set("Could not save: " + describe(saved.error()));
    }
    release();
}

// Refuses a copy that belongs to another display, because its values would be overwritten with
// those of the bound one.
void AppModel::replaceSavedCopy(Preset preset, std::shared_ptr<SaveBar> bar) {
    const auto& t = target.get();
    if (!t || !bar || !preset.identity.matches(t->identity) || !controlsEnabled() || busy.get()) return;
    hold();
    spawnMain(replaceTask(std::move(preset), std::move(bar), *t));
}

runtime::Task<void> AppModel::replaceTask(Preset preset, std::shared_ptr<SaveBar> bar, DisplayTarget t) {
    std::vector<Control> extra;
    for (const auto& s : learned.get()) extra.push_back(s.control());
    const PresetReading reading = co_await controller_->snapshot(t, extra);
    const auto& bound = target.get();
    // The display may have been unplugged or bound anew while the snapshot was awaited, so the
    // target is looked at again. An empty reading is refused too, as it would replace the saved
    // values with nothing.
    if (!bound || !(bound->identity == t.identity) || reading.values.empty()) {
        bar->setProblem("Could not read the display settings.");
        release();
        co_return;
    }
    // Id, name, creation time, identity and notes are carried over, so it stays the same copy with
    // new values and maximums.
    const Preset replacement = Preset::fromControls(preset.id, preset.name, preset.createdAt, preset.identity,
                                                    reading.values, reading.maximums, preset.notes);
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The save bar receives an action that does the replacement and returns its own undo, or a
    // null function if nothing was replaced. Both closures hold the model weakly, so they give up
    // if it is gone.
    auto write = [weak, preset, replacement]() -> std::function<bool()> {
        auto self = weak.lock();
        if (!self) return nullptr;
        auto replaced = self->store_->replace(preset, replacement);
        // An error and a plain false both count as not replaced.
        if (!replaced || !*replaced) return nullptr;
        self->loadPresets();
        return [weak, preset, replacement] {
            auto model = weak.lock();
            if (!model) return false;
            // Undo is the same replacement with the arguments swapped, using the full earlier copy
            // captured by the closure.
            auto undone = model->store_->replace(replacement, preset);
            if (!undone || !*undone) return false;
            model->loadPresets();
            return true;
        };
    };
    if (!bar->savePreset(preset.name, false, write)) bar->setProblem("Could not update the saved copy.");
    release();
}

// Returns the name the copy was really stored under, which removeSharedPreset needs later. Nothing
// is returned if no listed display fits the key or the save fails.
std::optional<std::string> AppModel::addSharedPreset(const std::string& name, const std::string& key,
                                                     const std::map<std::string, std::int64_t>& values,
                                                     const support::UUID& id) {
    const auto& displays = registry_->displays.get();
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&](const DisplayDescriptor& d) { return displayKeyMatches(d, key); });
    if (display == displays.end()) return std::nullopt;
    std::set<std::string> used;
    for (const auto& p : presets.get())
        if (p.identity.matches(display->identity)) used.insert(p.name);
    std::string chosen = name;
    // Only names used for this display count. If "Movie" and "Movie 2" are taken, n runs from 2 to
    // 3 and the copy becomes "Movie 3".
    for (int n = 2; used.contains(chosen); ++n) chosen = name + " " + std::to_string(n);
    const Preset copy = Preset::fromKeys(id, chosen, now(), display->identity, values, std::string(sharedNotes));
    if (auto saved = store_->save(copy); !saved) {
        presetError.set("Could not save: " + describe(saved.error()));
        return std::nullopt;
    }
    loadPresets();
    return chosen;
}

// True means no such copy is left, including when there was none. An absent display gives false,
// because its copies cannot be told apart by key.
bool AppModel::removeSharedPreset(const std::string& named, const std::string& key) {
    const auto& displays = registry_->displays.get();
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&](const DisplayDescriptor& d) { return displayKeyMatches(d, key); });
    if (display == displays.end()) return false;
    // Returns straight from the loop, since removePreset reloads the list being walked.
    for (const auto& p : presets.get())
        if (p.name == named && p.identity.matches(display->identity)) return removePreset(p.id);
    return true;
}

bool AppModel::removePreset(const support::UUID& id) {
    const auto& all = presets.get();
    if (std::none_of(all.begin(), all.end(), [&](const Preset& p) { return p.id == id; })) return true;
    // The id may be a reference into the presets list, as it is when removeSharedPreset calls, and
    // loadPresets replaces that list. It must not be used after the reload.
    const bool removed = store_->remove(id).has_value();
    loadPresets();
    return removed;
}

void AppModel::deletePreset(const Preset& preset) {
    auto removed = store_->remove(preset.id);
    loadPresets();
    // A file that cannot be read says so already, in place of the list.
    if (!removed && !presetError.get())
        presetError.set("Could not delete “" + support::unicode::isolated(preset.name) +
                        "”: " + notWritten(removed.error(), "presets.json"));
}

// Turns a store error into the end of a sentence. ENOSPC and EDQUOT, a full disk and an exhausted
// quota, share one wording; other file errors name the file and the system's reason.
std::string AppModel::notWritten(const StoreError& error, std::string_view file) {
    const auto* failed = std::get_if<support::files::FileError>(&error);
    if (!failed) return describe(error);
    if (failed->code == ENOSPC || failed->code == EDQUOT) return "the disk is full.";
    return std::string(file) + " could not be written (" + std::strerror(failed->code) + ").";
}

// True means the work was started, not that the values arrived; applyTask reports that later.
// Without a selected name the preset is a passing one, and the last name and saved id are cleared.
bool AppModel::applyPreset(Preset preset, std::optional<std::string> selectedName) {
    if (!controlsEnabled() || !target.get()) return false;
    hold();
    lastRestore.set(std::nullopt);
    lastPresetName.set(selectedName);
    // The id has to be read before the preset is moved into the task below.
    lastSavedCopyID.set(selectedName ? std::optional<support::UUID>(preset.id) : std::nullopt);
    spawnMain(applyTask(std::move(preset), *target.get()));
    return true;
}

runtime::Task<void> AppModel::applyTask(Preset preset, DisplayTarget t) {
    auto report = co_await controller_->apply(preset, t);
    if (report) {
        // Only a report replaces the previous one. If applying fails as a whole, Undo still refers
        // to the earlier change.
        lastReport.set(*report);
        reportOfMatch_ = false;
        status.set("Applied “" + support::unicode::isolated(preset.name) + "”: see per-field results.");
    } else {
        status.set("Preset not applied: " + report.error().description());
    }
    co_await refreshStates();
    release();
}

// The report is copied into the task and stays in lastReport, so the same values can be restored
// again.
void AppModel::restoreLast() {
    if (!lastReport.get()) return;
    hold();
    spawnMain(restoreTask(*lastReport.get()));
}

runtime::Task<void> AppModel::restoreTask(ApplyReport report) {
    auto results = co_await controller_->restore(std::move(report));
    std::vector<std::string> missed;
    for (const auto& r : results)
        if (!r.isAccepted()) missed.push_back(r.control.label());
    std::string said = "Restored the earlier values.";
    if (!missed.empty()) {
        said = "Could not restore every earlier value: ";
        // The separator is left out before the first label, so two missed controls read as "A,
        // B.".
        for (std::size_t i = 0; i < missed.size(); ++i) said += (i ? ", " : "") + missed[i];
        said += ".";
    }
    // The match's closing line and its Undo no longer hold once its values are back.
    if (reportOfMatch_ && !matchLog.get().empty()) {
        auto log = matchLog.get();
        log.push_back(said);
        matchLog.set(std::move(log));
    }
    status.set(said);
    // The results are moved away here, so the loop that collects the missed labels has to come
    // first.
    lastRestore.set(std::move(results));
    co_await refreshStates();
    release();
}

// Takes the values already held in states and does not ask the display again. Controls without a
// value are left out, and without a bound display the identity stays empty, which
// restoreDisplayCheckpoint refuses.
AppModel::DisplayCheckpoint AppModel::displayCheckpoint() const {
    DisplayCheckpoint checkpoint;
    if (const auto& t = target.get()) checkpoint.identity = t->identity;
    for (const auto& [control, state] : states.get())
        if (state.kind == ControlState::Kind::value) checkpoint.values[control.key()] = state.value.current;
    return checkpoint;
}

bool AppModel::restoreDisplayCheckpoint(const DisplayCheckpoint& checkpoint) {
    const auto& t = target.get();
    if (!checkpoint.identity || !t || !checkpoint.identity->matches(t->identity) || checkpoint.values.empty())
        return false;
    // The checkpoint is dressed as a preset that is never stored, so it takes the same path as a
    // saved copy and leaves a report that restoreLast can undo.
    Preset transient = Preset::fromKeys(support::UUID::random(), "Previous display settings", now(),
                                        *checkpoint.identity, checkpoint.values, "");
    return applyPreset(std::move(transient), std::nullopt);
}

} // namespace displayapp
