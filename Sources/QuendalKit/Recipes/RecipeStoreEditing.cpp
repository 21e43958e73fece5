// The recipe store's edits of the list: creating and saving recipes, saving as a new one,
// deleting, the parts changed since the last apply or save, and the list edits.
#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"
#include "QuendalKit/Recipes/RecipeWording.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quendalkit {

// ---- Saving and creating ----

std::optional<Recipe> RecipeStore::create(std::string name, std::string symbol, const PartKeys& includes,
                                          std::vector<DeviceSignature> devices, bool autoApply) {
    // The save bar uses the call to save pending edits into the recipe that is still
    // active; its answer does not stop the new recipe.
    if (!replacing_ && beforeReplacingSettings) (void)storeparts::call(beforeReplacingSettings);
    // Parts a taken-back switch left holding the other recipe's settings go back first: the new
    // recipe is made of the settings in use, which the put-back would otherwise change under it.
    if (!settleBeforeCapture()) {
        setNotice(notPutBackRefusal(), true);
        return std::nullopt;
    }
    PartMap parts = snapshot(includes, true);
    Recipe made = Recipe::make(std::move(name), std::move(symbol), std::move(devices), parts, autoApply, now_());
    auto list = recipes_.get();
    list.push_back(made);
    // A recipe that lived only in memory would be listed and active until the next launch.
    RecipeFile candidate = fileOf(std::move(list), made.id, std::move(parts));
    if (!writeOrRefuse(candidate)) return std::nullopt;
    recipes_.set(std::move(candidate.recipes));
    activeID_.set(made.id);
    applied_ = std::move(candidate.appliedSections);
    tellChange();
    if (!replacing_) tellAfterReplacing();
    return made;
}

bool RecipeStore::save(const UUID& id, std::optional<std::vector<DeviceSignature>> devices, const PartKeys& including) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    const Recipe* stored = find(id);
    if (!stored) return false;
    PartKeys keys = keysOf(stored->sections);
    keys.insert(including.begin(), including.end());
    PartMap fresh = snapshot(keys, true);

    auto index = indexOf(id); // the capture ran feature code; find the recipe again
    if (!index) return false;
    auto list = recipes_.get();
    Recipe& copy = list[*index];
    bool changed = keepOldParts(copy, std::move(fresh), now_());
    if (devices) copy.devices = std::move(*devices);

    bool isActive = activeID_.get() == id;
    PartMap baseline = isActive ? copy.sections : applied_;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), std::move(baseline));
    if (!writeStrict(candidate)) return false;

    recipes_.set(std::move(candidate.recipes));
    if (isActive) applied_ = std::move(candidate.appliedSections);
    tellChange();
    return changed;
}

bool RecipeStore::saveSections(PartMap sections, PartMap baseline, bool keepingPrevious) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    if (!activeID_.get()) return false;
    auto index = indexOf(*activeID_.get());
    if (!index) return false;

    auto list = recipes_.get();
    Recipe& copy = list[*index];
    std::optional<RecipeVersion> storedPrevious = copy.previous;
    keepOldParts(copy, std::move(sections), now_());
    if (keepingPrevious) copy.previous = std::move(storedPrevious);

    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), std::move(baseline));
    if (!writeStrict(candidate)) return false;

    recipes_.set(std::move(candidate.recipes));
    applied_ = std::move(candidate.appliedSections);
    tellChange();
    return true;
}

std::string RecipeStore::suggestedCopyName(const UUID& id) const {
    const Recipe* r = find(id);
    std::vector<std::string> names;
    names.reserve(recipes_.get().size());
    for (const auto& each : recipes_.get()) names.push_back(each.name);
    return RecipeWording::uniqueName(r ? r->name : std::string("Recipe"), names);
}

std::optional<Recipe> RecipeStore::saveAsNew(std::optional<UUID> from, std::string name, const PartKeys& including,
                                             std::vector<DeviceSignature> devices,
                                             const std::optional<Recipe>& restoring) {
    if (!loadOutcome_.get().allowsWrites()) return std::nullopt;
    // A copy: the caller's may be the save bar's checkpoint, which a put-back below takes again.
    const std::optional<Recipe> restoringOriginal = restoring;
    std::optional<Recipe> source;
    if (from) {
        source = recipe(*from);
        if (!source) return std::nullopt;
    }

    PartKeys keys = source ? keysOf(source->sections) : PartKeys{};
    keys.insert(including.begin(), including.end());
    std::string symbol = source ? source->symbol : std::string("fork.knife");
    std::vector<DeviceSignature> gear = source ? source->devices : std::move(devices);
    // As for create: what is left to put back goes back before the capture, or nothing is made.
    if (!settleBeforeCapture()) return std::nullopt;
    PartMap parts = snapshot(keys, true);

    Recipe made = Recipe::make(std::move(name), std::move(symbol), std::move(gear), parts, false, now_());
    if (source) {
        made.inputSourceID = source->inputSourceID;
        made.inputSourceName = source->inputSourceName;
    }

    auto list = recipes_.get();
    std::size_t insertAt = list.size();
    if (source) {
        auto index = indexOf(source->id); // the capture ran feature code; find the source again
        if (!index) return std::nullopt;
        if (restoringOriginal && restoringOriginal->id == source->id) {
            // Takes the edits the save bar already wrote into the source back out of
            // it, so that they live only in the new recipe.
            Recipe& entry = list[*index];
            entry.sections = restoringOriginal->sections;
            entry.previous = restoringOriginal->previous;
            entry.updatedAt = restoringOriginal->updatedAt;
        }
        insertAt = *index + 1;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(insertAt), made);

    RecipeFile candidate = fileOf(std::move(list), made.id, std::move(parts));
    if (!writeStrict(candidate)) return std::nullopt;

    recipes_.set(std::move(candidate.recipes));
    activeID_.set(made.id);
    applied_ = std::move(candidate.appliedSections);
    clearRefusal();
    tellChange();
    return made;
}

bool RecipeStore::deleteRecipe(const UUID& id) {
    if (!find(id)) return true;
    const bool wasActive = activeID_.get() == id;
    auto list = recipes_.get();
    std::erase_if(list, [&](const Recipe& r) { return r.id == id; });
    RecipeFile candidate =
        wasActive ? fileOf(std::move(list), std::nullopt, {}) : fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeOrRefuse(candidate)) return false;
    recipes_.set(std::move(candidate.recipes));
    forgetDeleted(id, wasActive);
    tellChange();
    if (wasActive && !replacing_) tellAfterReplacing();
    return true;
}

void RecipeStore::forgetDeleted(const UUID& id, bool wasActive) {
    if (wasActive) {
        activeID_.set(std::nullopt);
        applied_.clear();
    }
    if (displacedRecipeID_.get() == id) displacedRecipeID_.set(std::nullopt);
    if (const auto& pending = pendingSwitch_.get(); pending && (pending->currentID == id || pending->candidateID == id))
        pendingSwitch_.set(std::nullopt);
}

std::vector<std::string> RecipeStore::changedParts(const std::optional<PartMap>& live) {
    const Recipe* current = activeID_.get() ? find(*activeID_.get()) : nullptr;
    if (!current) return {};
    PartMap captured;
    if (!live) captured = snapshot(keysOf(current->sections), true);
    const PartMap& L = live ? *live : captured;
    const PartMap& B = applied_;

    std::vector<std::pair<std::string, std::string>> changed; // (title, key)
    auto note = [&](const std::string& key) { changed.emplace_back(title(key), key); };
    // Both maps are ordered by key: walk them together.
    auto l = L.begin();
    auto b = B.begin();
    while (l != L.end() || b != B.end()) {
        if (b == B.end() || (l != L.end() && l->first < b->first)) {
            note((l++)->first);
        } else if (l == L.end() || b->first < l->first) {
            note((b++)->first);
        } else {
            const std::string& key = l->first;
            if (l->second != b->second && canonical(key, l->second) != canonical(key, b->second)) note(key);
            ++l;
            ++b;
        }
    }
    std::sort(changed.begin(), changed.end());
    std::vector<std::string> keys;
    keys.reserve(changed.size());
    for (auto& entry : changed) keys.push_back(std::move(entry.second));
    return keys;
}

std::vector<std::string> RecipeStore::changedPartTitles(const std::optional<PartMap>& live) {
    std::vector<std::string> titles;
    for (const auto& key : changedParts(live)) titles.push_back(title(key));
    return titles;
}

bool RecipeStore::isModified(const UUID& id) { return activeID_.get() == id && active() && !changedParts().empty(); }

std::optional<PartMap> RecipeStore::liveSnapshot() {
    const Recipe* current = activeID_.get() ? find(*activeID_.get()) : nullptr;
    if (!current) return std::nullopt;
    return snapshot(keysOf(current->sections), true);
}

// ---- List edits ----

bool RecipeStore::edit(const UUID& id, const std::function<void(Recipe&)>& change) {
    auto index = indexOf(id);
    if (!index) return false;
    auto list = recipes_.get();
    change(list[*index]);
    return commitList(std::move(list));
}

bool RecipeStore::rename(const UUID& id, std::string name, std::optional<std::string> symbol) {
    auto index = indexOf(id);
    if (!index) return false;
    auto list = recipes_.get();
    list[*index].name = std::move(name);
    auto named = list;
    if (symbol) list[*index].symbol = std::move(*symbol);
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeOrRefuse(candidate)) return false;
    // Observers see the name change first, then the symbol's, as two changes.
    if (symbol) recipes_.set(std::move(named));
    recipes_.set(std::move(candidate.recipes));
    return true;
}

bool RecipeStore::setAutoApply(const UUID& id, bool autoApply) {
    return edit(id, [&](Recipe& r) { r.autoApply = autoApply; });
}

bool RecipeStore::setDevices(const UUID& id, std::vector<DeviceSignature> devices) {
    return edit(id, [&](Recipe& r) { r.devices = std::move(devices); });
}

bool RecipeStore::setInputSource(const UUID& id, std::optional<std::string> sourceID, std::optional<std::string> name) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    const bool tied = sourceID.has_value();
    return edit(id, [&](Recipe& r) {
        r.inputSourceID = std::move(sourceID);
        // A name without an id is never kept.
        r.inputSourceName = tied ? std::move(name) : std::nullopt;
    });
}

bool RecipeStore::move(const std::set<std::size_t>& from, std::size_t to) {
    auto copy = recipes_.get();
    if (!from.empty() && *from.rbegin() >= copy.size()) return false; // a position outside the list
    std::vector<Recipe> moving;
    moving.reserve(from.size());
    for (std::size_t position : from) moving.push_back(std::move(copy[position]));
    for (auto it = from.rbegin(); it != from.rend(); ++it) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(*it));
    std::size_t lower =
        static_cast<std::size_t>(std::count_if(from.begin(), from.end(), [&](std::size_t p) { return p < to; }));
    std::size_t insertAt = std::min(to - lower, copy.size());
    copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moving.begin()),
                std::make_move_iterator(moving.end()));
    return commitList(std::move(copy));
}

} // namespace quendalkit
