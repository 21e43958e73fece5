// The save bar controller's section actions: putting one section back to its checkpoint and
// copying a value into one section, each with its undo.
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Unicode.h"

#include "QuendalKit/SaveBar/SaveBarControllerParts.h"

#include <algorithm>
#include <utility>

namespace quendalkit {

namespace {

template <class Set> Set without(Set set, const std::string& key) {
    set.erase(key);
    return set;
}

} // namespace

// ---- Put back and copy ----

bool SaveBarController::setSection(const SaveBarSection& section, const Data& from) {
    PartMap live = liveSnapshot();
    bool ok = false;
    if (const Data* current = savebarparts::find(live, section.recipePart)) {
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

SaveBarController::Marks SaveBarController::marks() const {
    return Marks{edits_, explicitParts_, versionTaken_, startupParts(), lastLive_, saveFailed()};
}

bool SaveBarController::setAndSave(const SaveBarSection& section, const Data& from, const std::function<void()>& before,
                                   const std::function<void()>& after) {
    const Marks was = marks();
    const auto failuresBefore = store_.writeFailures();
    bool set = false;
    const bool done = store_.journaledChange(PartKeys{section.recipePart}, [&] {
        if (before) before();
        if (!setSection(section, from)) return false;
        set = true;
        if (after) after();
        // The recipe usually still holds the edited value: the change is itself an edit to save.
        return edits_.empty() || save();
    });
    if (done) return true;
    // The section and the recipe went back together: so does what tracking noted on the way.
    edits_ = was.edits;
    explicitParts_ = was.explicitParts;
    versionTaken_ = was.versionTaken;
    startupParts_.setIfChanged(was.startup);
    lastLive_ = was.lastLive;
    saveFailed_.setIfChanged(was.saveFailed);
    dismissConfirmation();
    track(true);
    if (set || store_.writeFailures() != failuresBefore) {
        // A write that failed on the way says why; a refusal without one reads as before.
        const auto cause = store_.writeFailures() != failuresBefore ? store_.writeFailureCause() : std::nullopt;
        problem_.set("Could not put back " + section.title + ". " + std::string(RecipeStore::kCouldNotSave) +
                     (cause ? " " + *cause : std::string()));
    }
    return false;
}

void SaveBarController::putBack(const std::string& sectionID) {
    track(true);
    auto edited = editedSections();
    auto it = std::find_if(edited.begin(), edited.end(), [&](const SaveBarSection& s) { return s.id == sectionID; });
    if (it == edited.end()) return;
    const SaveBarSection section = *it;
    const Data* cp = savebarparts::find(checkpoint_, section.recipePart);
    const Data* lv = savebarparts::find(lastLive_, section.recipePart);
    if (!cp || !lv) return;
    const Data before = *cp;
    const Data editedValue = *lv;
    const bool wasStartup = startupParts().contains(section.recipePart);

    const bool done = setAndSave(section, before, {}, [&] {
        auto stillEdited = editedSections();
        if (std::none_of(stillEdited.begin(), stillEdited.end(),
                         [&](const SaveBarSection& s) { return s.recipePart == section.recipePart; })) {
            startupParts_.setIfChanged(without(startupParts(), section.recipePart));
        }
    });
    if (!done) return;

    std::weak_ptr<SaveBarController> weak = weak_from_this();
    Undo undo = [weak, section, editedValue, wasStartup] {
        auto self = weak.lock();
        if (!self) return false;
        return self->setAndSave(section, editedValue,
                                [&] {
                                    if (!wasStartup) return;
                                    auto startup = self->startupParts();
                                    startup.insert(section.recipePart);
                                    self->startupParts_.setIfChanged(std::move(startup));
                                },
                                {});
    };
    confirm(section.title + " put back", "Undo", std::move(undo), false);
}

std::string SaveBarController::copyChangedSinceText(const std::string& sectionTitle) {
    return std::string(kCouldNotUndo) + " " + sectionTitle +
           " changed after it was copied in, and putting the copy back would lose that change. To go back, use “Put back” beside " +
           sectionTitle + " in the recipe’s list of changes.";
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
    if (const Data* stored = savebarparts::find(sectionsOut, part)) {
        auto newRecipe = section.copying(live, *stored);
        const Data* appliedBlob = savebarparts::find(appliedOut, part);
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
    const bool versionTakenAtCopy = versionTaken_;

    PartMap full = store_.snapshot(PartKeys{part}, true);
    // A part whose full capture is only its recipe value (the display, with no saved copy
    // applied by name) still has a live value: the copy starts from it and puts it back.
    if (!savebarparts::find(full, part)) full = store_.snapshot(PartKeys{part}, false);
    const Data* currentBlob = savebarparts::find(full, part);
    if (!currentBlob) return false;
    const Data current = *currentBlob;
    auto next = replacing(current);
    if (!next) return false;

    if (fingerprint(section, current) == fingerprint(section, *next)) {
        if (!recipe || recipe->sections.contains(part)) return true; // nothing to do
    }

    // The live part and the recipe change together under the store's journal: a part or a write
    // that fails on the way puts the part back as it was, and the recipe stays.
    PartMap live;
    Data after;
    const bool copied = store_.journaledChange(PartKeys{part}, [&] {
        if (!store_.restore(PartMap{{part, *next}}).empty()) return false;
        live = liveSnapshot();
        const Data* liveBlob = savebarparts::find(live, part);
        if (!liveBlob) return false;
        after = *liveBlob;
        return saveCopy(section, after, recipe, applied);
    });
    if (!copied) {
        versionTaken_ = versionTakenAtCopy;
        return false;
    }

    lastLive_ = std::move(live);
    startupParts_.setIfChanged(without(startupParts(), part));
    refreshRows();

    std::weak_ptr<SaveBarController> weak = weak_from_this();
    const bool versionTakenBefore = versionTakenAtCopy;
    Undo undo = [weak, expectedRecipe, section, current, after, recipe, applied, versionTakenBefore] {
        auto self = weak.lock();
        if (!self || expectedRecipe != self->store_.activeID()) return false;
        if (!self->flush()) return false;
        const std::string& part = section.recipePart;
        PartMap live = self->liveSnapshot();
        const Data* liveBlob = savebarparts::find(live, part);
        if (!liveBlob) return false;
        // The user changed the section since the copy: nothing is undone, so that the change
        // is not lost; the section's own "Put back" still goes back to the checkpoint.
        if (self->fingerprint(section, *liveBlob) != self->fingerprint(section, after)) {
            self->undoRefusal_ = copyChangedSinceText(section.title);
            return false;
        }
        auto restored = section.copying(current, *liveBlob);
        if (!restored) return false;
        // The live part and the recipe go back together under the store's journal, so that a
        // failed write or a crash on the way leaves the copy or its undo whole.
        bool reverted = false;
        const bool undone = self->store_.journaledChange(PartKeys{part}, [&] {
            if (!self->store_.restore(PartMap{{part, *restored}}).empty()) return false;
            auto active = self->store_.active();
            if (!active) return true;
            PartMap sectionsOut = active->sections;
            PartMap appliedOut = self->store_.applied();
            const Data* wasStored = recipe ? savebarparts::find(recipe->sections, part) : nullptr;
            const Data* nowStored = savebarparts::find(active->sections, part);
            if (wasStored && nowStored) {
                if (auto r = section.copying(*wasStored, *nowStored)) {
                    sectionsOut[part] = std::move(*r);
                } else {
                    sectionsOut.erase(part);
                }
                const Data* wasApplied = savebarparts::find(applied, part);
                const Data* nowApplied = savebarparts::find(self->store_.applied(), part);
                if (auto a =
                        section.copying(wasApplied ? *wasApplied : *wasStored, nowApplied ? *nowApplied : *nowStored)) {
                    appliedOut[part] = std::move(*a);
                } else {
                    appliedOut.erase(part);
                }
            } else {
                // The copy added the part: it goes again.
                sectionsOut.erase(part);
                appliedOut.erase(part);
            }
            // The recipe as it was before the copy, its earlier version included, when nothing
            // else of it changed since; otherwise the section alone goes back.
            if (recipe && recipe->id == active->id && sectionsOut == recipe->sections) {
                reverted = self->store_.revertRecipe(*recipe, active->sections, appliedOut);
                return reverted;
            }
            return self->store_.saveSections(std::move(sectionsOut), std::move(appliedOut), true);
        });
        if (!undone) return false;
        if (reverted) self->versionTaken_ = versionTakenBefore;
        self->lastLive_ = self->liveSnapshot();
        self->refreshRows();
        return true;
    };
    confirm(recipe ? "Saved to " + support::unicode::isolated(recipe->name) : "Copied " + section.title, "Put back",
            std::move(undo), false);
    return true;
}

} // namespace quendalkit
