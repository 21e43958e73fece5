// The recipe store's construction and reload, its surface registry and lookups, its writes of
// recipes.json and the switch journal. Its other jobs stand beside it in RecipeStore*.cpp.
#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <algorithm>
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
    if (onChange) storeparts::call(onChange);
}

void RecipeStore::tellAfterReplacing() {
    if (afterReplacingSettings) storeparts::call(afterReplacingSettings);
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

} // namespace quendalkit
