#include "QuendalKit/SaveBar/SaveBarController.h"

#include <algorithm>

namespace quendalkit {

namespace {

const Data* find(const PartMap& parts, const std::string& key) {
    auto it = parts.find(key);
    return it == parts.end() ? nullptr : &it->second;
}

template <class Set> Set without(Set set, const std::string& key) {
    set.erase(key);
    return set;
}

} // namespace

// ---- Creation ----

std::shared_ptr<SaveBarController> SaveBarController::make(RecipeStore& store,
                                                           std::shared_ptr<RecipeScheduler> scheduler,
                                                           std::optional<std::filesystem::path> draftURL) {
    if (!scheduler) scheduler = std::make_shared<MainQueueScheduler>();
    std::shared_ptr<SaveBarController> made(
        new SaveBarController(store, std::move(scheduler), draftURL ? std::move(*draftURL) : defaultSaveDraftURL()));
    made->installHooks();
    return made;
}

SaveBarController::SaveBarController(RecipeStore& store, std::shared_ptr<RecipeScheduler> scheduler,
                                     std::filesystem::path draftURL)
    : store_(store), scheduler_(std::move(scheduler)), drafts_(std::move(draftURL)) {}

SaveBarController::~SaveBarController() {
    if (cancelSave_) cancelSave_();
    if (cancelConfirmation_) cancelConfirmation_();
}

void SaveBarController::installHooks() {
    std::weak_ptr<SaveBarController> weak = weak_from_this();
    store_.beforeReplacingSettings = [weak] {
        auto self = weak.lock();
        return self ? self->flush() : true;
    };
    store_.afterReplacingSettings = [weak] {
        if (auto self = weak.lock()) self->resetCheckpoint();
    };
    store_.unaddedParts = [weak] {
        PartKeys parts;
        auto self = weak.lock();
        if (!self) return parts;
        self->track(true);
        for (const auto& s : self->unaddedSections()) parts.insert(s.recipePart);
        return parts;
    };
    store_.addParts = [weak](const PartKeys& parts) {
        auto self = weak.lock();
        return self ? self->keepParts(parts) : false;
    };
    store_.protectedStartupParts = [weak] {
        auto self = weak.lock();
        return self ? PartKeys(self->startupParts().begin(), self->startupParts().end()) : PartKeys{};
    };
}

// ---- Derived lists ----

std::vector<SaveBarSection> SaveBarController::sections() const {
    if (!definitions_.empty()) return definitions_;
    std::vector<SaveBarSection> plain;
    for (const auto& entry : store_.surfaceList()) plain.emplace_back(entry.key, entry.title);
    return plain;
}

std::vector<SaveBarSection> SaveBarController::editedSections() const {
    std::vector<SaveBarSection> out;
    const auto& changed = changedSections();
    for (auto& s : sections())
        if (std::find(changed.begin(), changed.end(), s.id) != changed.end()) out.push_back(std::move(s));
    return out;
}

std::vector<SaveBarSection> SaveBarController::unaddedSections() const {
    auto edited = editedSections();
    auto active = store_.active();
    if (!active) return edited;
    std::erase_if(edited, [&](const SaveBarSection& s) { return active->sections.contains(s.recipePart); });
    return edited;
}

std::vector<SaveBarSection> SaveBarController::savedEditedSections() const {
    auto active = store_.active();
    if (!active) return {};
    auto edited = editedSections();
    std::erase_if(edited, [&](const SaveBarSection& s) {
        return !active->sections.contains(s.recipePart) || startupParts().contains(s.recipePart);
    });
    return edited;
}

bool SaveBarController::hasSavedChanges() const {
    return !pending() && !saveFailed() && !savedEditedSections().empty();
}

std::vector<std::string> SaveBarController::changedTitles() const {
    std::vector<std::string> titles;
    for (const auto& s : editedSections()) titles.push_back(s.title);
    return titles;
}

// ---- Comparing ----

PartMap SaveBarController::canonical(const PartMap& parts) const {
    PartMap out;
    for (const auto& [key, data] : parts) {
        auto& memo = canonicalMemo_[key];
        auto hit = std::find_if(memo.begin(), memo.end(), [&](const auto& e) { return e.first == data; });
        if (hit == memo.end()) {
            PartMap one = store_.canonicalSnapshot(PartMap{{key, data}});
            if (memo.size() == kCanonicalMemo) memo.pop_back();
            memo.emplace(memo.begin(), data, one.begin()->second);
            hit = memo.begin();
        } else if (hit != memo.begin()) {
            std::rotate(memo.begin(), hit, hit + 1); // most recently used first
            hit = memo.begin();
        }
        out.emplace_hint(out.end(), key, hit->second);
    }
    return out;
}

std::vector<SaveBarSection> SaveBarController::differences(const PartMap& older, const PartMap& newer) const {
    PartMap a = canonical(older);
    PartMap b = canonical(newer);
    std::vector<SaveBarSection> out;
    for (auto& s : sections()) {
        const Data* pa = find(a, s.recipePart);
        const Data* pb = find(b, s.recipePart);
        if (!pa || !pb) continue;
        auto fa = s.fingerprint(*pa);
        auto fb = s.fingerprint(*pb);
        if (!fa || !fb) continue;
        if (*fa != *fb) out.push_back(std::move(s));
    }
    return out;
}

std::optional<Data> SaveBarController::fingerprint(const SaveBarSection& section, const Data& part) const {
    PartMap canon = store_.canonicalSnapshot(PartMap{{section.recipePart, part}});
    const Data* c = find(canon, section.recipePart);
    if (!c) return std::nullopt;
    return section.fingerprint(*c);
}

PartMap SaveBarController::liveSnapshot() { return store_.snapshot(store_.surfaceKeys(), false); }

void SaveBarController::refreshRows() {
    std::vector<std::string> ids;
    if (store_.activeID()) {
        for (const auto& s : differences(checkpoint_, lastLive_)) ids.push_back(s.id);
    }
    changedSections_.setIfChanged(std::move(ids));
}

// ---- Checkpoints ----

void SaveBarController::cancelPendingSave() {
    if (auto cancel = std::exchange(cancelSave_, nullptr)) cancel();
}

void SaveBarController::dismissConfirmation() {
    if (auto cancel = std::exchange(cancelConfirmation_, nullptr)) cancel();
    undo_.reset();
    confirmation_.setIfChanged(std::nullopt);
}

void SaveBarController::resetCheckpoint() {
    cancelPendingSave();
    dismissConfirmation();
    canonicalMemo_.clear(); // surfaces may have been registered since
    hasStarted_ = true;
    PartMap live = liveSnapshot();
    lastLive_ = live;
    checkpoint_ = std::move(live);
    checkpointRecipe_ = store_.active();
    versionTaken_ = false;
    edits_.clear();
    explicitParts_.clear();
    pending_.setIfChanged(false);
    saveFailed_.setIfChanged(false);
    startupParts_.setIfChanged({});
    changedSections_.setIfChanged({});
}

void SaveBarController::start(std::vector<SaveBarSection> given) {
    if (!given.empty()) definitions_ = std::move(given);
    if (hasStarted_) return;
    resetCheckpoint();
    if (!store_.activeID()) return;

    PartMap baseline = store_.applied();
    if (auto draft = drafts_.load(std::nullopt)) {
        if (draft->recipeID && draft->recipeID == store_.activeID()) {
            // The store's applied value wins where both hold a part.
            for (const auto& [key, data] : draft->baseline) baseline.emplace(key, data);
        }
        // The draft is consumed whether it matched or not; a failed write leaves it for next time.
        (void)drafts_.save(std::nullopt);
    }

    std::set<std::string> startup;
    for (const auto& s : differences(baseline, lastLive_)) {
        const Data* live = find(lastLive_, s.recipePart);
        if (live && s.isRecipeValue(*live)) startup.insert(s.recipePart);
    }
    for (const auto& part : startup) {
        if (const Data* base = find(baseline, part)) {
            checkpoint_[part] = *base;
        } else {
            checkpoint_.erase(part);
        }
    }
    startupParts_.setIfChanged(std::move(startup));
    refreshRows();
}

void SaveBarController::settingsDidChange() { track(false); }

void SaveBarController::track(bool dismissAlways) {
    if (store_.isReplacingSettings()) return;
    if (!hasStarted_) {
        start({});
        return;
    }

    PartMap live = liveSnapshot();
    std::vector<SaveBarSection> changed = differences(lastLive_, live);
    lastLive_ = live;
    for (const auto& [key, data] : live) checkpoint_.emplace(key, data);

    // Late baseline: a checkpoint that is no usable baseline follows a live value that is
    // no recipe value (display readings that arrive after the checkpoint was taken).
    for (const auto& s : sections()) {
        auto cp = checkpoint_.find(s.recipePart);
        const Data* now = find(live, s.recipePart);
        if (cp == checkpoint_.end() || !now) continue;
        if (!s.hasCheckpointValue(cp->second) && !s.isRecipeValue(*now)) cp->second = *now;
    }

    auto active = store_.active();
    if (!active) return;

    refreshRows();

    // A startup part whose sections were all changed back stops being one.
    std::set<std::string> editedParts;
    for (const auto& s : editedSections()) editedParts.insert(s.recipePart);
    std::set<std::string> startup = startupParts();
    for (const auto& s : changed)
        if (!editedParts.contains(s.recipePart)) startup.erase(s.recipePart);
    startupParts_.setIfChanged(startup);

    // A change takes the banner away, and so does every action of the controller. A look from
    // outside that finds nothing new (the shell's watch noting, a turn later, a change this
    // controller made itself) leaves the banner and its Undo in place.
    if (!changed.empty() || dismissAlways) dismissConfirmation();

    PartMap base = store_.applied();
    for (const auto& [key, data] : active->sections) base.emplace(key, data);
    std::set<std::string> differs;
    for (const auto& s : differences(base, live)) differs.insert(s.id);

    for (const auto& s : changed)
        if (active->sections.contains(s.recipePart) && !startup.contains(s.recipePart)) edits_.insert(s.id);

    const auto all = sections();
    std::erase_if(edits_, [&](const std::string& id) {
        if (differs.contains(id)) return false;
        bool partIsLive = std::any_of(all.begin(), all.end(),
                                      [&](const SaveBarSection& s) { return s.id == id && live.contains(s.recipePart); });
        return partIsLive;
    });

    cancelPendingSave();
    bool waiting = !edits_.empty() || !explicitParts_.empty();
    pending_.setIfChanged(waiting);
    if (waiting) {
        std::weak_ptr<SaveBarController> weak = weak_from_this();
        cancelSave_ = scheduler_->schedule(kSaveDelay, [weak] {
            if (auto self = weak.lock()) self->delayedSave();
        });
    } else {
        saveFailed_.setIfChanged(false);
    }
}

void SaveBarController::noteLeaving() {
    if (!flush()) return;
    std::set<std::string> startup = startupParts();
    PartMap remembered = checkpoint_;
    resetCheckpoint();
    for (const auto& part : startup) {
        if (const Data* blob = find(remembered, part)) {
            checkpoint_[part] = *blob;
        } else {
            checkpoint_.erase(part);
        }
    }
    startupParts_.setIfChanged(std::move(startup));
    refreshRows();
}

// ---- Saving ----

void SaveBarController::delayedSave() {
    cancelSave_ = nullptr; // it is running now
    track(true);
    if (!edits_.empty() || !explicitParts_.empty()) write(explicitParts_);
}

bool SaveBarController::write(PartKeys adding) {
    auto active = store_.active();
    if (!active) return false;
    cancelPendingSave();
    pending_.setIfChanged(false);

    auto fail = [this] {
        saveFailed_.setIfChanged(true);
        return false;
    };

    PartMap sectionsOut = active->sections;
    PartMap appliedOut = store_.applied();
    const PartMap& remembered = active->sections;

    for (const auto& key : adding) {
        const Data* live = find(lastLive_, key);
        if (!live) return fail();
        sectionsOut[key] = *live;
        appliedOut[key] = *live;
    }

    for (const auto& s : sections()) {
        if (!edits_.contains(s.id) || adding.contains(s.recipePart)) continue;
        const Data* live = find(lastLive_, s.recipePart);
        if (live && !s.isRecipeValue(*live)) {
            // A live value that may not be stored (a display without a preset): the recipe stops holding the part.
            sectionsOut.erase(s.recipePart);
            appliedOut.erase(s.recipePart);
            continue;
        }
        auto recipeBlob = sectionsOut.find(s.recipePart);
        if (!live || recipeBlob == sectionsOut.end()) return fail();
        auto newRecipe = s.copying(*live, recipeBlob->second);
        if (!newRecipe) return fail();
        const Data* appliedBlob = find(appliedOut, s.recipePart);
        auto newApplied = s.copying(*live, appliedBlob ? *appliedBlob : recipeBlob->second);
        if (!newApplied) return fail();
        recipeBlob->second = std::move(*newRecipe);
        appliedOut[s.recipePart] = std::move(*newApplied);
    }

    bool changedRecipe = sectionsOut != remembered;
    if (!store_.saveSections(sectionsOut, std::move(appliedOut), versionTaken_)) return fail();
    versionTaken_ = versionTaken_ || changedRecipe;

    edits_.clear();
    explicitParts_.clear();
    std::set<std::string> startup = startupParts();
    for (const auto& key : adding) startup.erase(key);
    startupParts_.setIfChanged(std::move(startup));
    saveFailed_.setIfChanged(false);
    confirm("Saved to " + active->name, "Undo", std::nullopt, true);
    return true;
}

bool SaveBarController::save() {
    track(true);
    if (edits_.empty() && explicitParts_.empty()) return false;
    return write(explicitParts_);
}

bool SaveBarController::flush() {
    track(true);
    if (edits_.empty() && explicitParts_.empty()) return !saveFailed();
    return save();
}

bool SaveBarController::keepPart(const std::string& part) { return keepParts(PartKeys{part}); }

bool SaveBarController::keepParts(const PartKeys& parts) {
    track(true);
    if (parts.empty()) return false;
    const auto all = sections();
    for (const auto& part : parts) {
        const Data* live = find(lastLive_, part);
        if (!live) return false;
        for (const auto& s : all)
            if (s.recipePart == part && !s.isRecipeValue(*live)) return false;
    }
    explicitParts_.insert(parts.begin(), parts.end());
    return write(explicitParts_);
}

bool SaveBarController::keepChanges() {
    if (!flush()) return false;
    auto saved = savedEditedSections();
    if (saved.empty()) return false;
    PartMap moved = checkpoint_;
    for (const auto& s : saved) {
        const Data* live = find(lastLive_, s.recipePart);
        auto cp = moved.find(s.recipePart);
        if (!live || cp == moved.end()) return false;
        auto next = s.copying(*live, cp->second);
        if (!next) return false;
        cp->second = std::move(*next);
    }
    checkpoint_ = std::move(moved);
    checkpointRecipe_ = store_.active();
    dismissConfirmation();
    refreshRows();
    return true;
}

void SaveBarController::confirm(std::string message, std::string undoTitle, std::optional<Undo> undo, bool expires) {
    dismissConfirmation();
    bool canUndo = undo.has_value();
    undo_ = std::move(undo);
    confirmation_.set(Confirmation{UUID::random(), std::move(message), canUndo, std::move(undoTitle)});
    if (expires) {
        std::weak_ptr<SaveBarController> weak = weak_from_this();
        cancelConfirmation_ = scheduler_->schedule(kConfirmationExpiry, [weak] {
            if (auto self = weak.lock()) self->dismissConfirmation();
        });
    }
}

bool SaveBarController::undoSave() {
    if (!undo_) return false;
    Undo undo = std::move(*undo_);
    dismissConfirmation(); // an undo runs at most once
    if (undo()) return true;
    problem_.set(std::string("Could not undo the changes."));
    return false;
}

bool SaveBarController::saveAsNew(std::string name, std::vector<DeviceSignature> devices) {
    track(true);
    auto made = store_.saveAsNew(store_.activeID(), name, store_.surfaceKeys(), std::move(devices), checkpointRecipe_);
    if (!made) {
        problem_.set(std::string("Could not save the recipe."));
        return false;
    }
    resetCheckpoint();
    confirm("Saved to " + name, "Undo", std::nullopt, true);
    return true;
}

bool SaveBarController::savePreset(const std::string& name, bool expires,
                                   const std::function<std::optional<Undo>()>& write) {
    track(true);
    auto undo = write();
    if (!undo) return false;
    confirm("Saved to preset " + name, "Undo", std::move(*undo), expires);
    return true;
}

// ---- Put back and copy ----

bool SaveBarController::setSection(const SaveBarSection& section, const Data& from) {
    PartMap live = liveSnapshot();
    bool ok = false;
    if (const Data* current = find(live, section.recipePart)) {
        if (auto next = section.copying(from, *current)) {
            ok = store_.restore(PartMap{{section.recipePart, std::move(*next)}}).empty();
        }
    }
    if (!ok) {
        problem_.set("Could not put back " + section.title + ".");
        return false;
    }
    track(true);
    return true;
}

void SaveBarController::putBack(const std::string& sectionID) {
    track(true);
    auto edited = editedSections();
    auto it = std::find_if(edited.begin(), edited.end(), [&](const SaveBarSection& s) { return s.id == sectionID; });
    if (it == edited.end()) return;
    const SaveBarSection section = *it;
    const Data* cp = find(checkpoint_, section.recipePart);
    const Data* lv = find(lastLive_, section.recipePart);
    if (!cp || !lv) return;
    const Data before = *cp;
    const Data editedValue = *lv;
    const bool wasStartup = startupParts().contains(section.recipePart);

    if (!setSection(section, before)) return;

    auto stillEdited = editedSections();
    if (std::none_of(stillEdited.begin(), stillEdited.end(),
                     [&](const SaveBarSection& s) { return s.recipePart == section.recipePart; })) {
        startupParts_.setIfChanged(without(startupParts(), section.recipePart));
    }
    if (!edits_.empty() && !save()) return;

    std::weak_ptr<SaveBarController> weak = weak_from_this();
    Undo undo = [weak, section, editedValue, wasStartup] {
        auto self = weak.lock();
        if (!self) return false;
        if (wasStartup) {
            auto startup = self->startupParts();
            startup.insert(section.recipePart);
            self->startupParts_.setIfChanged(std::move(startup));
        }
        if (!self->setSection(section, editedValue)) return false;
        if (!self->edits_.empty()) (void)self->save();
        return true;
    };
    confirm(section.title + " put back", "Undo", std::move(undo), false);
}

bool SaveBarController::copySection(const std::string& sectionID, const std::optional<UUID>& expectedRecipe,
                                    const Replacing& replacing) {
    for (const auto& s : sections())
        if (s.id == sectionID) return copySection(s, expectedRecipe, replacing);
    return false;
}

bool SaveBarController::saveCopy(const SaveBarSection& section, const Data& live, const std::optional<Recipe>& recipe,
                                 const PartMap& baseline) {
    if (!recipe) return true;
    PartMap sectionsOut = recipe->sections;
    PartMap appliedOut = baseline;
    const std::string& part = section.recipePart;
    if (const Data* stored = find(sectionsOut, part)) {
        auto newRecipe = section.copying(live, *stored);
        const Data* appliedBlob = find(appliedOut, part);
        auto newApplied = section.copying(live, appliedBlob ? *appliedBlob : *stored);
        if (!newRecipe || !newApplied) return false;
        sectionsOut[part] = std::move(*newRecipe);
        appliedOut[part] = std::move(*newApplied);
    } else {
        if (!section.isRecipeValue(live)) return false;
        sectionsOut[part] = live;
        appliedOut[part] = live;
    }
    bool changedRecipe = sectionsOut != recipe->sections;
    if (!store_.saveSections(std::move(sectionsOut), std::move(appliedOut), versionTaken_)) return false;
    versionTaken_ = versionTaken_ || changedRecipe;
    return true;
}

bool SaveBarController::copySection(const SaveBarSection& section, const std::optional<UUID>& expectedRecipe,
                                    const Replacing& replacing) {
    if (expectedRecipe != store_.activeID()) return false;
    if (!flush()) return false;

    const std::optional<Recipe> recipe = store_.active();
    const PartMap applied = store_.applied();
    const std::string& part = section.recipePart;

    PartMap full = store_.snapshot(PartKeys{part}, true);
    // A part whose full capture is only its recipe value (the display, with no saved copy
    // applied by name) still has a live value: the copy starts from it and puts it back.
    if (!find(full, part)) full = store_.snapshot(PartKeys{part}, false);
    const Data* currentBlob = find(full, part);
    if (!currentBlob) return false;
    const Data current = *currentBlob;
    auto next = replacing(current);
    if (!next) return false;

    if (fingerprint(section, current) == fingerprint(section, *next)) {
        if (!recipe || recipe->sections.contains(part)) return true; // nothing to do
    }

    auto putCurrentBack = [&] { (void)store_.restore(PartMap{{part, current}}); };
    if (!store_.restore(PartMap{{part, *next}}).empty()) return false;
    PartMap live = liveSnapshot();
    const Data* liveBlob = find(live, part);
    if (!liveBlob) {
        putCurrentBack();
        return false;
    }
    const Data after = *liveBlob;
    if (!saveCopy(section, after, recipe, applied)) {
        putCurrentBack();
        return false;
    }

    lastLive_ = std::move(live);
    startupParts_.setIfChanged(without(startupParts(), part));
    refreshRows();

    std::weak_ptr<SaveBarController> weak = weak_from_this();
    Undo undo = [weak, expectedRecipe, section, current, after, recipe, applied] {
        auto self = weak.lock();
        if (!self || expectedRecipe != self->store_.activeID()) return false;
        if (!self->flush()) return false;
        const std::string& part = section.recipePart;
        PartMap live = self->liveSnapshot();
        const Data* liveBlob = find(live, part);
        if (!liveBlob) return false;
        // The user changed the section since the copy: nothing is undone.
        if (self->fingerprint(section, *liveBlob) != self->fingerprint(section, after)) return false;
        auto restored = section.copying(current, *liveBlob);
        if (!restored) return false;
        if (!self->store_.restore(PartMap{{part, *restored}}).empty()) return false;
        PartMap again = self->liveSnapshot();

        if (auto active = self->store_.active()) {
            PartMap sectionsOut = active->sections;
            PartMap appliedOut = self->store_.applied();
            const Data* wasStored = recipe ? find(recipe->sections, part) : nullptr;
            const Data* nowStored = find(active->sections, part);
            if (wasStored && nowStored) {
                if (auto r = section.copying(*wasStored, *nowStored)) {
                    sectionsOut[part] = std::move(*r);
                } else {
                    sectionsOut.erase(part);
                }
                const Data* wasApplied = find(applied, part);
                const Data* nowApplied = find(self->store_.applied(), part);
                if (auto a = section.copying(wasApplied ? *wasApplied : *wasStored, nowApplied ? *nowApplied : *nowStored)) {
                    appliedOut[part] = std::move(*a);
                } else {
                    appliedOut.erase(part);
                }
            } else {
                // The copy added the part: it goes again.
                sectionsOut.erase(part);
                appliedOut.erase(part);
            }
            if (!self->store_.saveSections(std::move(sectionsOut), std::move(appliedOut), true)) {
                (void)self->store_.restore(PartMap{{part, *liveBlob}});
                return false;
            }
        }
        self->lastLive_ = std::move(again);
        self->refreshRows();
        return true;
    };
    confirm(recipe ? "Saved to " + recipe->name : "Copied " + section.title, "Put back", std::move(undo), false);
    return true;
}

} // namespace quendalkit
