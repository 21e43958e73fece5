#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <algorithm>
#include <variant>
#include <utility>

namespace quendalkit {

// What the switch journal keeps: recipes.json's state and the parts a switch writes, both as
// they were before it began.
struct RecipeSwitchJournal {
    RecipeFile file;
    PartMap before;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::RecipeSwitchJournal> {
    using T = quendalkit::RecipeSwitchJournal;
    static constexpr auto fields = std::make_tuple(required("file", &T::file), required("before", &T::before));
};

namespace quendalkit {

namespace {

// Callbacks are copied before they are called, so one may replace itself while it runs.
template <class F, class... Args> auto call(const F& callback, Args&&... args) {
    F copy = callback;
    return copy(std::forward<Args>(args)...);
}

std::string joined(const RecipeStore::Failures& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text;
}

std::string appliedNotice(const std::string& name, const RecipeStore::Failures& failures) {
    std::string text = "Applied \u201C" + name + "\u201D";
    if (failures.empty()) return text;
    return text + ", except " + joined(failures);
}

// Holds the capture counter up for as long as it lives.
struct Capturing {
    int& count;
    explicit Capturing(int& c) : count(c) { ++count; }
    ~Capturing() { --count; }
    Capturing(const Capturing&) = delete;
    Capturing& operator=(const Capturing&) = delete;
};

} // namespace

bool keepOldParts(Recipe& recipe, PartMap parts, Date now) {
    if (parts == recipe.sections) return false;
    recipe.previous = RecipeVersion{std::move(recipe.sections), recipe.updatedAt, now, false};
    recipe.sections = std::move(parts);
    recipe.updatedAt = now;
    return true;
}

PartKeys keysOf(const PartMap& parts) {
    PartKeys keys;
    for (const auto& entry : parts) keys.insert(keys.end(), entry.first);
    return keys;
}

// ---- Creation and reload ----

RecipeStore::RecipeStore(std::optional<std::filesystem::path> url, Clock now)
    : fileStore_(url ? std::move(*url) : JSONStore<RecipeFile>::directory() / "recipes.json"),
      now_(now ? std::move(now) : Clock([] { return Date{runtime::clock().now()}; })) {
    setState(fileStore_.load());
}

void RecipeStore::setState(RecipeFileStore::Loaded loaded) {
    recipes_.set(std::move(loaded.file.recipes));
    activeID_.set(loaded.file.activeID);
    applied_ = std::move(loaded.file.appliedSections);
    loadOutcome_.set(std::move(loaded.outcome));
}

void RecipeStore::reloadAfterBackup() {
    setState(fileStore_.load());
    pendingSwitch_.set(std::nullopt);
    displacedRecipeID_.set(std::nullopt);
    notice_.set(std::nullopt);
}

// ---- Registry ----

void RecipeStore::registerSurface(std::shared_ptr<RecipeSurface> s) {
    if (!s) return;
    std::string key = s->recipeKey();
    surfaces_[std::move(key)] = std::move(s);
}

std::vector<RecipeStore::SurfaceEntry> RecipeStore::surfaceList() const {
    std::vector<SurfaceEntry> list;
    list.reserve(surfaces_.size());
    for (const auto& [key, s] : surfaces_) list.push_back({key, s->recipeTitle()});
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    return list;
}

PartKeys RecipeStore::surfaceKeys() const {
    PartKeys keys;
    for (const auto& entry : surfaces_) keys.insert(keys.end(), entry.first);
    return keys;
}

std::shared_ptr<RecipeSurface> RecipeStore::surface(std::string_view key) const {
    auto it = surfaces_.find(std::string(key));
    return it == surfaces_.end() ? nullptr : it->second;
}

std::string RecipeStore::title(std::string_view partKey) const {
    if (auto s = surface(partKey)) return s->recipeTitle();
    return std::string(kOtherSettings);
}

Data RecipeStore::canonical(const std::string& key, const Data& data) const {
    if (auto s = surface(key)) return s->canonicalRecipeData(data);
    return data;
}

// ---- Lookups ----

const Recipe* RecipeStore::find(const UUID& id) const {
    for (const auto& r : recipes_.get())
        if (r.id == id) return &r;
    return nullptr;
}

std::optional<std::size_t> RecipeStore::indexOf(const UUID& id) const {
    const auto& list = recipes_.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return std::nullopt;
}

std::optional<Recipe> RecipeStore::recipe(const UUID& id) const {
    if (const Recipe* r = find(id)) return *r;
    return std::nullopt;
}

std::optional<Recipe> RecipeStore::active() const {
    if (!activeID_.get()) return std::nullopt;
    return recipe(*activeID_.get());
}

// ---- Writing ----

RecipeFile RecipeStore::fileOf(std::vector<Recipe> recipes, std::optional<UUID> activeID,
                               PartMap appliedSections) const {
    RecipeFile file;
    file.formatVersion = RecipeFile::kCurrentFormat;
    file.recipes = std::move(recipes);
    file.activeID = std::move(activeID);
    file.appliedSections = std::move(appliedSections);
    return file; // no change date, no legacy record
}

void RecipeStore::writePlain() {
    if (!loadOutcome_.get().allowsWrites()) return;
    if (journaling_ > 0) {
        deferredWrite_ = true; // the journaled operation writes once, strictly, at its end
        return;
    }
    // A failed write is not reported: the change is published and reaches the file
    // with the next successful write.
    (void)fileStore_.store.save(fileOf(recipes_.get(), activeID_.get(), applied_));
}

bool RecipeStore::writeStrict(const RecipeFile& candidate) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    return fileStore_.store.save(candidate);
}

void RecipeStore::tellChange() {
    if (journaling_ > 0) {
        deferredTell_ = true;
        return;
    }
    if (onChange) call(onChange);
}

// ---- Switch journal ----

bool RecipeStore::journaled(const PartKeys& keys, const std::function<void()>& work) {
    // With recipes.json read-only nothing of the state reaches the file, so there is nothing
    // for a later launch to put back.
    if (journaling_ > 0 || !loadOutcome_.get().allowsWrites()) {
        work();
        return true;
    }
    RecipeSwitchJournal journal{fileOf(recipes_.get(), activeID_.get(), applied_), snapshot(keys, true)};
    // A part whose full capture says nothing (a display with no preset on) is kept as it shows.
    PartKeys uncaptured;
    for (const auto& key : keys)
        if (!journal.before.contains(key)) uncaptured.insert(key);
    if (!uncaptured.empty()) journal.before.merge(snapshot(uncaptured, false));
    const JSONStore<RecipeSwitchJournal> store(switchJournalURL());
    if (!store.save(journal)) return false; // nothing has changed yet

    const auto displaced = displacedRecipeID_.get();
    const auto pending = pendingSwitch_.get();
    deferredWrite_ = false;
    deferredTell_ = false;
    ++journaling_;
    try {
        work();
    } catch (...) {
        // The journal stays: the next launch puts the state from before back.
        --journaling_;
        deferredWrite_ = deferredTell_ = false;
        throw;
    }
    --journaling_;
    const bool wrote = !std::exchange(deferredWrite_, false) ||
                       fileStore_.store.save(fileOf(recipes_.get(), activeID_.get(), applied_));
    const bool told = std::exchange(deferredTell_, false);
    if (wrote) {
        (void)support::files::removeFile(store.url());
        if (told) tellChange();
        return true;
    }
    // recipes.json could not take the change: the parts and the state go back as they were.
    (void)restore(journal.before);
    recipes_.set(journal.file.recipes);
    activeID_.set(journal.file.activeID);
    applied_ = journal.file.appliedSections;
    displacedRecipeID_.set(displaced);
    pendingSwitch_.set(pending);
    // Only once the file holds the state from before may the journal go.
    if (fileStore_.store.save(journal.file)) (void)support::files::removeFile(store.url());
    if (told) tellChange();
    return false;
}

bool RecipeStore::recoverInterruptedSwitch() {
    const auto url = switchJournalURL();
    if (!support::files::exists(url)) return true;
    RecipeSwitchJournal unread;
    unread.file.formatVersion = std::nullopt; // every journal written holds its format
    const auto journal = JSONStore<RecipeSwitchJournal>(url).load(unread);
    if (!journal.file.formatVersion) return true; // unreadable: set aside by the load
    (void)restore(journal.before);
    if (loadOutcome_.get().allowsWrites()) {
        // This run goes on from the state from before even when the file cannot take it yet;
        // the journal then stays for the next launch.
        const bool wrote = fileStore_.store.save(journal.file);
        recipes_.set(journal.file.recipes);
        activeID_.set(journal.file.activeID);
        applied_ = journal.file.appliedSections;
        if (!wrote) return false;
    }
    (void)support::files::removeFile(url);
    return true;
}

void RecipeStore::tellAfterReplacing() {
    if (afterReplacingSettings) call(afterReplacingSettings);
}

// ---- Capture and apply ----

bool RecipeStore::replaceLiveSettings(const std::function<void()>& work) {
    if (replacing_) {
        work();
        return true;
    }
    if (beforeReplacingSettings && !call(beforeReplacingSettings)) return false;
    replacing_ = true;
    try {
        work();
    } catch (...) {
        replacing_ = false;
        tellAfterReplacing();
        throw;
    }
    replacing_ = false;
    tellAfterReplacing();
    return true;
}

PartMap RecipeStore::snapshot(const PartKeys& keys, bool sync) {
    Capturing guard(capturing_);
    PartMap parts;
    for (const auto& key : keys) {
        auto s = surface(key);
        if (!s) continue;
        auto data = sync ? s->captureRecipeData() : s->captureLiveRecipeData();
        if (data) parts.emplace_hint(parts.end(), key, std::move(*data));
    }
    return parts;
}

RecipeStore::Failures RecipeStore::restore(PartMap parts) {
    // The map is ordered by key, so the failures come in part-key order whatever
    // order the parts were gathered in.
    Failures failures;
    for (const auto& [key, data] : parts) {
        if (auto s = surface(key)) {
            if (!s->applyRecipeData(data)) failures.push_back(s->recipeTitle());
        } else if (std::find(failures.begin(), failures.end(), kUnavailableSection) == failures.end()) {
            failures.emplace_back(kUnavailableSection);
        }
    }
    return failures;
}

RecipeStore::Failures RecipeStore::applySections(const Recipe& recipe) { return restore(recipe.sections); }

RecipeStore::Failures RecipeStore::apply(const UUID& id, bool automatic) {
    if (!find(id)) return {};
    Failures failures;
    bool ran = replaceLiveSettings([&] {
        // The before callback may have saved into the recipes; look the recipe up again.
        const Recipe* found = find(id);
        if (!found) return;
        Recipe recipe = *found;
        const bool switched = journaled(keysOf(recipe.sections), [&] {
        bool hadActiveRecipe = activeID_.get().has_value();
        failures = applySections(recipe);
        activeID_.set(recipe.id);
        pendingSwitch_.set(std::nullopt);
        displacedRecipeID_.set(std::nullopt);
        // The baseline is what the surfaces report after applying, not the recipe's bytes.
        applied_ = snapshot(keysOf(recipe.sections), true);
        if (!failures.empty() || !automatic) {
            notice_.set(appliedNotice(recipe.name, failures));
        } else {
            notice_.set(std::nullopt);
        }
        if (onApplyRecipe) call(onApplyRecipe, recipe, automatic, hadActiveRecipe);
        writePlain();
        tellChange();
        });
        if (!switched) {
            failures = {std::string(kRefusedToReplace)};
            notice_.set(std::string(kRefusedToReplace));
        }
    });
    if (!ran) return {std::string(kRefusedToReplace)};
    return failures;
}

// ---- Saving and creating ----

Recipe RecipeStore::create(std::string name, std::string symbol, const PartKeys& includes,
                           std::vector<DeviceSignature> devices, bool autoApply) {
    // The save bar uses the call to save pending edits into the recipe that is still
    // active; its answer does not stop the new recipe.
    if (!replacing_ && beforeReplacingSettings) (void)call(beforeReplacingSettings);
    PartMap parts = snapshot(includes, true);
    Recipe made = Recipe::make(std::move(name), std::move(symbol), std::move(devices), parts, autoApply, now_());
    auto list = recipes_.get();
    list.push_back(made);
    recipes_.set(std::move(list));
    activeID_.set(made.id);
    applied_ = std::move(parts);
    writePlain();
    tellChange();
    if (!replacing_) tellAfterReplacing();
    return made;
}

bool RecipeStore::save(const UUID& id, std::optional<std::vector<DeviceSignature>> devices,
                       const PartKeys& including) {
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

void RecipeStore::updateFromCurrent(const UUID& id, std::optional<std::vector<DeviceSignature>> devices) {
    (void)save(id, std::move(devices), {});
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
    return StarterRecipes::uniqueName(r ? r->name : std::string("Recipe"), names);
}

std::optional<Recipe> RecipeStore::saveAsNew(std::optional<UUID> from, std::string name, const PartKeys& including,
                                             std::vector<DeviceSignature> devices,
                                             const std::optional<Recipe>& restoringOriginal) {
    if (!loadOutcome_.get().allowsWrites()) return std::nullopt;
    std::optional<Recipe> source;
    if (from) {
        source = recipe(*from);
        if (!source) return std::nullopt;
    }

    PartKeys keys = source ? keysOf(source->sections) : PartKeys{};
    keys.insert(including.begin(), including.end());
    std::string symbol = source ? source->symbol : std::string("fork.knife");
    std::vector<DeviceSignature> gear = source ? source->devices : std::move(devices);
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
    tellChange();
    return made;
}

RecipeStore::Failures RecipeStore::putBack(const UUID& id) {
    if (!find(id)) return {};
    Failures failures;
    bool ran = replaceLiveSettings([&] {
        const Recipe* found = find(id);
        if (!found) return;
        Recipe recipe = *found;
        const bool done = journaled(keysOf(recipe.sections), [&] {
            failures = applySections(recipe);
            if (activeID_.get() == recipe.id) applied_ = snapshot(keysOf(recipe.sections), true);
            writePlain();
            tellChange();
        });
        if (!done) failures = {std::string(kRefusedToReplace)};
    });
    if (!ran) return {std::string(kRefusedToReplace)};
    return failures;
}

void RecipeStore::deleteRecipe(const UUID& id) {
    bool wasActive = activeID_.get() == id;
    auto list = recipes_.get();
    std::erase_if(list, [&](const Recipe& r) { return r.id == id; });
    recipes_.set(std::move(list));
    if (wasActive) {
        activeID_.set(std::nullopt);
        applied_.clear();
    }
    if (displacedRecipeID_.get() == id) displacedRecipeID_.set(std::nullopt);
    if (const auto& pending = pendingSwitch_.get(); pending && (pending->currentID == id || pending->candidateID == id))
        pendingSwitch_.set(std::nullopt);
    writePlain();
    tellChange();
    if (wasActive && !replacing_) tellAfterReplacing();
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

bool RecipeStore::isModified(const UUID& id) {
    return activeID_.get() == id && active() && !changedParts().empty();
}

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
    recipes_.set(std::move(list));
    return true;
}

void RecipeStore::rename(const UUID& id, std::string name, std::optional<std::string> symbol) {
    if (!edit(id, [&](Recipe& r) { r.name = std::move(name); })) return;
    if (symbol) edit(id, [&](Recipe& r) { r.symbol = std::move(*symbol); });
    writePlain();
}

void RecipeStore::setAutoApply(const UUID& id, bool autoApply) {
    if (edit(id, [&](Recipe& r) { r.autoApply = autoApply; })) writePlain();
}

void RecipeStore::setDevices(const UUID& id, std::vector<DeviceSignature> devices) {
    if (edit(id, [&](Recipe& r) { r.devices = std::move(devices); })) writePlain();
}

void RecipeStore::setInputSource(const UUID& id, std::optional<std::string> sourceID,
                                 std::optional<std::string> name) {
    if (!loadOutcome_.get().allowsWrites()) return;
    bool tied = sourceID.has_value();
    if (!edit(id, [&](Recipe& r) { r.inputSourceID = std::move(sourceID); })) return;
    // A name without an id is never kept.
    edit(id, [&](Recipe& r) { r.inputSourceName = tied ? std::move(name) : std::nullopt; });
    writePlain();
}

void RecipeStore::move(const std::set<std::size_t>& from, std::size_t to) {
    auto copy = recipes_.get();
    if (!from.empty() && *from.rbegin() >= copy.size()) return; // a position outside the list
    std::vector<Recipe> moving;
    moving.reserve(from.size());
    for (std::size_t position : from) moving.push_back(std::move(copy[position]));
    for (auto it = from.rbegin(); it != from.rend(); ++it) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(*it));
    std::size_t lower = static_cast<std::size_t>(std::count_if(from.begin(), from.end(), [&](std::size_t p) { return p < to; }));
    std::size_t insertAt = std::min(to - lower, copy.size());
    copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moving.begin()),
                std::make_move_iterator(moving.end()));
    recipes_.set(std::move(copy));
    writePlain();
}

// ---- Taken recipes ----

std::optional<Recipe> RecipeStore::addTaken(Recipe recipe) {
    recipe.autoApply = false;
    recipe.createdAt = now_();
    recipe.updatedAt = recipe.createdAt;
    auto list = recipes_.get();
    list.push_back(recipe);
    // A taken recipe that lived only in memory would be applied and lost at quit.
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeStrict(candidate)) return std::nullopt;
    recipes_.set(std::move(candidate.recipes));
    tellChange();
    return recipe;
}

bool RecipeStore::replaceTaken(const Recipe& recipe) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    auto index = indexOf(recipe.id);
    if (!index) return false;
    auto list = recipes_.get();
    list[*index] = recipe;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeStrict(candidate)) return false;
    recipes_.set(std::move(candidate.recipes));
    tellChange();
    return true;
}

bool RecipeStore::saveInactiveSection(std::optional<Data> data, const std::string& key, const UUID& recipeID,
                                      const std::optional<Data>& expected) {
    // The active recipe's parts are written through the save bar, never here.
    if (activeID_.get() == recipeID) return false;
    const Recipe* stored = find(recipeID);
    if (!stored) return false;
    auto it = stored->sections.find(key);
    std::optional<Data> current = it == stored->sections.end() ? std::nullopt : std::optional<Data>(it->second);
    if (current != expected) return false; // changed since the caller read it

    Recipe copy = *stored;
    PartMap parts = copy.sections;
    if (data) {
        parts[key] = std::move(*data);
    } else {
        parts.erase(key);
    }
    keepOldParts(copy, std::move(parts), now_());
    return replaceTaken(copy);
}

PartMap RecipeStore::canonicalSnapshot(const PartMap& parts) const {
    PartMap out;
    for (const auto& [key, data] : parts) out.emplace_hint(out.end(), key, canonical(key, data));
    return out;
}

bool RecipeStore::hasChangedTakenCopy(const UUID& id) {
    const Recipe* stored = find(id);
    if (!stored || !stored->authorsOriginal) return false;
    if (canonicalSnapshot(stored->sections) != canonicalSnapshot(stored->authorsOriginal->fittedSections)) return true;
    if (activeID_.get() != id) return false;
    PartMap live = snapshot(keysOf(stored->sections), false);
    return !changedParts(live).empty();
}

bool RecipeStore::restoreBeforeTake(const PartMap& parts, std::optional<UUID> removing,
                                    const std::function<void()>& beforeRestore, std::optional<UUID> reactivating) {
    bool done = false;
    const bool ran = replaceLiveSettings([&] {
        done = journaled(keysOf(parts), [&] {
        if (beforeRestore) beforeRestore();
        Failures failures = restore(parts);
        // Inside the guard a deletion of the active recipe leaves telling the save bar to the guard.
        if (removing && find(*removing)) deleteRecipe(*removing);
        if (auto current = active(); current && !parts.empty()) {
            PartMap live = canonicalSnapshot(snapshot(keysOf(current->sections), false));
            if (live != canonicalSnapshot(current->sections) && live != canonicalSnapshot(applied_)) {
                // The live settings match neither the recipe nor its baseline: it is no longer active.
                displacedRecipeID_.set(current->id);
                activeID_.set(std::nullopt);
                applied_.clear();
                writePlain();
                tellChange();
            }
        }
        if (reactivating && !activeID_.get()) {
            // The recipe that was active before the take, when the settings are its own again.
            if (const Recipe* earlier = find(*reactivating)) {
                const PartKeys keys = keysOf(earlier->sections);
                if (canonicalSnapshot(snapshot(keys, false)) == canonicalSnapshot(earlier->sections)) {
                    activeID_.set(earlier->id);
                    applied_ = snapshot(keys, true);
                    if (displacedRecipeID_.get() == earlier->id) displacedRecipeID_.set(std::nullopt);
                    writePlain();
                    tellChange();
                }
            }
        }
        if (!failures.empty()) notice_.set("Could not put back " + joined(failures) + ".");
        });
    });
    return ran && done;
}

// ---- Preset link ----

bool RecipeStore::hasPresetVersion(const Recipe& version) const {
    const Recipe* stored = find(version.id);
    if (!stored) return false;
    return stored->sections == version.sections && stored->updatedAt == version.updatedAt &&
           stored->previous == version.previous;
}

std::optional<PresetRecipeEdit> RecipeStore::presetSave(const Recipe& recipe, const std::optional<std::string>& part,
                                                        const PartMerge& merge) {
    PartMap parts;
    if (merge) {
        if (!part) return std::nullopt;
        auto stored = recipe.sections.find(*part);
        if (stored == recipe.sections.end()) return std::nullopt;
        PartMap captured = snapshot({*part}, true);
        auto live = captured.find(*part);
        if (live == captured.end()) return std::nullopt;
        auto merged = merge(live->second, stored->second);
        if (!merged) return std::nullopt;
        parts = recipe.sections;
        parts[*part] = std::move(*merged);
    } else {
        // Without a merge every part the recipe holds is recaptured; the key adds nothing.
        parts = snapshot(keysOf(recipe.sections), true);
    }
    Recipe after = recipe;
    if (!keepOldParts(after, std::move(parts), now_())) return std::nullopt;
    return PresetRecipeEdit{recipe, std::move(after)};
}

std::optional<PresetRecipeEdit> RecipeStore::presetUndo(const PresetRecipeEdit& edit) {
    if (!hasPresetVersion(edit.after)) return std::nullopt; // the recipe has changed since
    auto stored = recipe(edit.after.id);
    if (!stored) return std::nullopt;
    auto swapped = swappedVersion(*stored);
    if (!swapped) return std::nullopt;
    return PresetRecipeEdit{std::move(*stored), std::move(*swapped)};
}

bool RecipeStore::commitPresetEdit(const PresetRecipeEdit& edit, bool apply, const std::optional<PartMap>& baseline) {
    if (apply && !replacing_ && activeID_.get() == edit.before.id) {
        bool committed = false;
        if (!replaceLiveSettings([&] { committed = commitPresetEditNow(edit, apply, baseline); })) return false;
        return committed;
    }
    return commitPresetEditNow(edit, apply, baseline);
}

bool RecipeStore::commitPresetEditNow(const PresetRecipeEdit& edit, bool apply, const std::optional<PartMap>& baseline) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    // An edit whose two sides are different recipes would put one recipe in another's place.
    if (edit.after.id != edit.before.id) return false;
    // The stored recipe must still be the version the change was computed from.
    if (!hasPresetVersion(edit.before)) return false;
    auto index = indexOf(edit.before.id);
    if (!index) return false;
    bool isActive = activeID_.get() == edit.before.id;

    auto list = recipes_.get();
    list[*index] = edit.after;
    PartMap written = isActive ? baseline.value_or(edit.after.sections) : applied_;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), std::move(written));
    if (!writeStrict(candidate)) return false;

    recipes_.set(std::move(candidate.recipes));
    if (isActive) {
        PartMap fresh = candidate.appliedSections;
        if (apply) {
            (void)applySections(edit.after);
            fresh = snapshot(keysOf(edit.after.sections), true);
        }
        bool differs = fresh != candidate.appliedSections;
        applied_ = std::move(fresh);
        // The commit has gone through; a failure of this write is not reported.
        if (differs) writePlain();
    }
    tellChange();
    return true;
}

// ---- History ----

bool RecipeStore::canGoBack(const UUID& id) const {
    const Recipe* r = find(id);
    return r && r->previous.has_value();
}

bool RecipeStore::canGoToAuthorsOriginal(const UUID& id) const {
    const Recipe* r = find(id);
    return r && r->authorsOriginal && !r->authorsOriginal->fittedSections.empty();
}

std::optional<Recipe> RecipeStore::swappedVersion(const Recipe& recipe) const {
    if (!recipe.previous) return std::nullopt;
    Recipe out = recipe;
    const RecipeVersion& stored = *recipe.previous;
    RecipeVersion replaced{recipe.sections, recipe.updatedAt, now_(), !stored.isNewer};
    out.sections = stored.sections;
    out.updatedAt = stored.savedAt;
    out.previous = std::move(replaced);
    return out;
}

std::optional<RecipeStore::Failures>
RecipeStore::guardedHistory(const UUID& id, bool can, const std::function<std::optional<Failures>()>& work) {
    if (activeID_.get() != id || replacing_) return work();
    if (!can) return std::nullopt;
    std::optional<Failures> result;
    if (!replaceLiveSettings([&] { result = work(); })) return Failures{std::string(kRefusedToReplace)};
    return result;
}

RecipeStore::Failures RecipeStore::finishHistory(const Recipe& changed) {
    Failures failures;
    if (activeID_.get() == changed.id) {
        failures = applySections(changed);
        applied_ = snapshot(keysOf(changed.sections), true);
    }
    writePlain();
    tellChange();
    return failures;
}

std::optional<RecipeStore::Failures> RecipeStore::goBack(const UUID& id) {
    return guardedHistory(id, canGoBack(id), [&]() -> std::optional<Failures> {
        // The save bar may have saved into the recipe: look it up again.
        auto index = indexOf(id);
        if (!index) return std::nullopt;
        auto list = recipes_.get();
        auto swapped = swappedVersion(list[*index]);
        if (!swapped) return std::nullopt;
        list[*index] = *swapped;
        recipes_.set(std::move(list));
        return finishHistory(*swapped);
    });
}

std::optional<RecipeStore::Failures> RecipeStore::goToAuthorsOriginal(const UUID& id) {
    return guardedHistory(id, canGoToAuthorsOriginal(id), [&]() -> std::optional<Failures> {
        auto index = indexOf(id);
        if (!index) return std::nullopt;
        Recipe recipe = recipes_.get()[*index];
        if (!recipe.authorsOriginal || recipe.authorsOriginal->fittedSections.empty()) return std::nullopt;
        // The author's parts replace the recipe's; parts the author's version lacks stay.
        PartMap merged = recipe.sections;
        for (const auto& [key, data] : recipe.authorsOriginal->fittedSections) merged[key] = data;
        // A recipe that already holds the author's parts keeps its other version: replacing
        // it with a copy of the current parts would lose the user's own version.
        if (merged != recipe.sections) {
            Date now = now_();
            recipe.previous = RecipeVersion{std::move(recipe.sections), recipe.updatedAt, now, true};
            recipe.sections = std::move(merged);
            recipe.updatedAt = recipe.authorsOriginal->takenAt;
            auto list = recipes_.get();
            list[*index] = recipe;
            recipes_.set(std::move(list));
        }
        return finishHistory(recipe);
    });
}

// ---- Automatic switching ----

std::optional<Recipe> RecipeStore::autoApplyCandidate(const std::vector<DeviceSignature>& connected) const {
    const Recipe* best = nullptr;
    for (const auto& r : recipes_.get()) {
        if (!r.autoApply || !r.isComplete(connected)) continue;
        // A later recipe wins only with strictly more devices.
        if (!best || r.devices.size() > best->devices.size()) best = &r;
    }
    if (!best || activeID_.get() == best->id) return std::nullopt;
    return *best;
}

PartKeys RecipeStore::draftSectionsOverwritten(const Recipe& candidate, const Recipe& leaving) {
    PartKeys keys;
    if (unaddedParts) {
        for (const auto& key : call(unaddedParts))
            if (!leaving.sections.contains(key)) keys.insert(key);
    }
    if (protectedStartupParts) {
        PartKeys protectedParts = call(protectedStartupParts);
        keys.insert(protectedParts.begin(), protectedParts.end());
    }
    // Only a part the candidate would replace is lost by switching.
    std::erase_if(keys, [&](const std::string& key) { return !candidate.sections.contains(key); });
    return keys;
}

AutoSwitchDecision RecipeStore::autoSwitchDecision(const std::vector<DeviceSignature>& connected) {
    auto candidate = autoApplyCandidate(connected);
    if (!candidate) return {AutoSwitchDecision::None{}};
    auto current = active();
    if (!current) return {AutoSwitchDecision::SwitchNow{candidate->id}};

    std::vector<std::string> titles;
    for (const auto& key : draftSectionsOverwritten(*candidate, *current)) titles.push_back(title(key));
    if (titles.empty()) return {AutoSwitchDecision::SwitchNow{candidate->id}};
    std::sort(titles.begin(), titles.end()); // plain text order, not locale-aware
    PendingSwitch pending{candidate->id, candidate->name, current->id, current->name, std::move(titles)};
    return {AutoSwitchDecision::Ask{std::move(pending)}};
}

AutoSwitchDecision RecipeStore::considerAutoSwitch(const std::vector<DeviceSignature>& connected) {
    AutoSwitchDecision decision = autoSwitchDecision(connected);
    if (const auto* now = std::get_if<AutoSwitchDecision::SwitchNow>(&decision.value)) {
        pendingSwitch_.set(std::nullopt);
        (void)apply(now->recipeID, true);
    } else if (const auto* ask = std::get_if<AutoSwitchDecision::Ask>(&decision.value)) {
        pendingSwitch_.set(ask->pending); // published every time, also when an equal question stands
    } else {
        pendingSwitch_.set(std::nullopt);
    }
    return decision;
}

void RecipeStore::resolveSwitch(AutoSwitchChoice choice) {
    std::optional<PendingSwitch> pending = pendingSwitch_.get();
    if (!pending) return;
    pendingSwitch_.set(std::nullopt);
    if (choice == AutoSwitchChoice::stay) return;

    // The question must still fit the store.
    auto current = active();
    if (!current || current->id != pending->currentID) return;
    auto candidate = recipe(pending->candidateID);
    if (!candidate) return;

    if (choice == AutoSwitchChoice::saveThenSwitch) {
        PartKeys keys = draftSectionsOverwritten(*candidate, *current);
        if (!keys.empty()) {
            if (!addParts) return;
            if (!call(addParts, keys)) return;
        }
    }
    (void)apply(pending->candidateID, true);
}

std::vector<Recipe> RecipeStore::ranked(const std::vector<DeviceSignature>& connected) const {
    const auto& list = recipes_.get();
    std::vector<std::pair<double, std::size_t>> scores;
    scores.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Recipe& r = list[i];
        double score = 0;
        if (!r.devices.empty()) {
            auto split = r.gear(connected);
            score = static_cast<double>(split.present.size()) / static_cast<double>(r.devices.size()) +
                    (split.missing.empty() ? 1.0 : 0.0);
        }
        scores.emplace_back(score, i);
    }
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Recipe> out;
    out.reserve(list.size());
    for (const auto& entry : scores) out.push_back(list[entry.second]);
    return out;
}

} // namespace quendalkit
