// The recipe store's construction and reload, its surface registry and lookups, its writes of
// recipes.json and the switch journal. Its other jobs stand beside it in RecipeStore*.cpp.
#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <algorithm>
#include <utility>

namespace quendalkit {

// What the switch journal keeps: recipes.json's state (its sequence number with it) and the parts
// a switch writes, both as they were before it began.
struct RecipeSwitchJournal {
    static constexpr std::size_t maxStoredBytes = support::storebounds::switchJournalBytes;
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
    sequence_ = loaded.file.sequence;
    loadOutcome_.set(std::move(loaded.outcome));
    setAsideNoticeDismissed_.setIfChanged(false);
}

void RecipeStore::reloadAfterBackup() {
    setState(fileStore_.load());
    pendingSwitch_.set(std::nullopt);
    displacedRecipeID_.set(std::nullopt);
    setNotice(std::nullopt);
    // The restored files are newer than any switch left to put back.
    unsettled_.reset();
    fileBehind_ = false;
    writesFailing_.setIfChanged(false);
    if (support::files::exists(switchJournalURL())) dropJournal();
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
    // The file's number as it stands (0 for a file written before numbers were kept); a save
    // carries the next one.
    file.sequence = sequence_.value_or(0);
    return file; // no change date, no legacy record
}

void RecipeStore::noteFailedWrite(std::optional<WriteProblem> problem) {
    ++writeFailures_;
    if (problem) writeProblem_ = std::move(problem);
    writesFailing_.setIfChanged(true);
}

std::optional<std::string> RecipeStore::writeFailureCause() const {
    if (!writeProblem_) return std::nullopt;
    return support::describe(writeProblem_->failure, writeProblem_->file);
}

void RecipeStore::refuse(std::string text, std::uint64_t failuresBefore) {
    noticeOf_.reset();
    noticeCause_ = writeFailures_ > failuresBefore ? writeFailureCause() : std::nullopt;
    noticeFailure_.set(true);
    notice_.set(std::move(text));
}

bool RecipeStore::saveFile(RecipeFile file) {
    file.sequence = sequence_.value_or(0) + 1;
    if (auto saved = fileStore_.store.save(file); !saved) {
        noteFailedWrite(WriteProblem{saved.error(), std::string(kRecipesFileWords)});
        return false;
    }
    sequence_ = file.sequence;
    if (!unsettled_) {
        writesFailing_.setIfChanged(false);
        writeProblem_.reset();
    }
    return true;
}

void RecipeStore::writePlain() {
    if (!loadOutcome_.get().allowsWrites()) return;
    if (journaling_ > 0) {
        deferredWrite_ = true; // the journaled operation writes once, at its end
        return;
    }
    if (!settle()) {
        // A taken-back switch still waits to be put back: nothing goes on top of it.
        fileBehind_ = true;
        setNotice(std::string(kRefusedToReplace), true);
        return;
    }
    // A failed write is not reported: the change is published and reaches the file
    // with the next successful write.
    fileBehind_ = !saveFile(fileOf(recipes_.get(), activeID_.get(), applied_));
}

bool RecipeStore::writeStrict(const RecipeFile& candidate) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    if (journaling_ > 0) {
        // The caller publishes the candidate; the journaled operation's closing write lands it
        // with the rest of the operation, or the whole operation goes back.
        deferredWrite_ = true;
        return true;
    }
    if (!settle()) return false;
    if (!saveFile(candidate)) return false;
    // Every strict write holds the whole state its operation then publishes.
    fileBehind_ = false;
    return true;
}

bool RecipeStore::writeOrRefuse(const RecipeFile& candidate) {
    if (!loadOutcome_.get().allowsWrites()) return true; // never written in this run: memory only
    const std::uint64_t failuresBefore = writeFailures_;
    if (writeStrict(candidate)) {
        clearRefusal();
        return true;
    }
    refuse(std::string(kCouldNotSave), failuresBefore);
    return false;
}

void RecipeStore::clearRefusal() {
    // An earlier refusal's words no longer hold once a later edit lands.
    const auto& shown = notice_.get();
    if (shown && noticeFailure_.get() && (shown->starts_with(kCouldNotSave) || shown->starts_with(kRefusedToReplace)))
        setNotice(std::nullopt);
}

bool RecipeStore::commitList(std::vector<Recipe> list) {
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeOrRefuse(candidate)) return false;
    recipes_.set(std::move(candidate.recipes));
    return true;
}

void RecipeStore::tellChange() {
    // "Applied “…”" stops being true once another recipe (or none) is active.
    if (noticeOf_ && activeID_.get() != noticeOf_) setNotice(std::nullopt);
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

bool RecipeStore::journaledChange(const PartKeys& keys, const std::function<bool()>& work) {
    // The save bar's changes of one section measure and put back the live captures it works with.
    return journaled(keys, work, false);
}

bool RecipeStore::journaled(const PartKeys& keys, const std::function<bool()>& work, bool fullCapture) {
    if (journaling_ > 0) return work();
    if (!settle()) return false;
    const bool writable = loadOutcome_.get().allowsWrites();
    // The journal holds the state recipes.json holds, so that at launch a file that differs
    // from it tells that the operation's own write landed (or something later did).
    if (writable && fileBehind_ && !writeStrict(fileOf(recipes_.get(), activeID_.get(), applied_))) return false;
    RecipeSwitchJournal journal{fileOf(recipes_.get(), activeID_.get(), applied_), snapshot(keys, fullCapture)};
    // A part whose full capture says nothing (a display with no preset on) is kept as it shows.
    PartKeys uncaptured;
    for (const auto& key : keys)
        if (!journal.before.contains(key)) uncaptured.insert(key);
    if (!uncaptured.empty()) journal.before.merge(snapshot(uncaptured, false));
    // Without parts nothing needs putting back at a launch; the state goes back in memory alone.
    // With recipes.json read-only nothing of the state reaches the file either.
    const JSONStore<RecipeSwitchJournal> store(switchJournalURL());
    const bool onDisk = writable && !keys.empty();
    if (auto saved = onDisk ? store.save(journal) : support::WriteResult{}; !saved) {
        noteFailedWrite(WriteProblem{saved.error(), std::string(kRecipesFileWords)});
        return false; // nothing has changed yet
    }

    const auto displaced = displacedRecipeID_.get();
    const auto pending = pendingSwitch_.get();
    deferredWrite_ = false;
    deferredTell_ = false;
    notSaved_.clear();
    ++journaling_;
    bool done = false;
    try {
        done = work();
    } catch (...) {
        // The journal stays: the next launch puts the state from before back.
        --journaling_;
        deferredWrite_ = deferredTell_ = false;
        throw;
    }
    --journaling_;
    const bool saved = done && notSaved_.empty();
    const bool wanted = std::exchange(deferredWrite_, false);
    const bool closes = writable && wanted;
    const bool wrote = saved && (!closes || saveFile(fileOf(recipes_.get(), activeID_.get(), applied_)));
    const bool told = std::exchange(deferredTell_, false);
    if (wrote) {
        if (closes) fileBehind_ = false;
        // After the closing write a journal left behind is older than the file by its sequence
        // number; with no closing write, one that cannot be deleted is made older by a write.
        if (onDisk && closes) (void)support::files::removeFile(store.url());
        else if (onDisk) dropJournal();
        if (told) tellChange();
        return true;
    }
    // The work, a part or recipes.json could not take the change: the parts and the state go back
    // as they were. recipes.json still holds the journal's state (the closing write is the
    // operation's only write).
    if (!notSaved_.empty()) noteFailedWrite(); // a part's own file could not be written
    notSaved_.clear();
    (void)restore(journal.before);
    recipes_.set(journal.file.recipes);
    activeID_.set(journal.file.activeID);
    applied_ = journal.file.appliedSections;
    displacedRecipeID_.set(displaced);
    pendingSwitch_.set(pending);
    if (!notSaved_.empty()) {
        // Some parts could not even be put back: the journal stays for the next launch and the
        // store retries before its next write.
        holdUnsettled(journal.before);
    } else if (onDisk) {
        dropJournal();
    }
    if (told) tellChange();
    return false;
}

void RecipeStore::dropJournal() {
    if (support::files::removeFile(switchJournalURL())) return;
    // Left behind, it must not put its parts back over what comes later: a file one number on
    // tells the next launch that it is older.
    if (loadOutcome_.get().allowsWrites() && saveFile(fileOf(recipes_.get(), activeID_.get(), applied_)))
        fileBehind_ = false;
}

void RecipeStore::holdUnsettled(const PartMap& before) {
    PartMap left;
    for (const auto& key : notSaved_)
        if (auto it = before.find(key); it != before.end()) left.insert(*it);
    notSaved_.clear();
    unsettled_ = std::move(left);
    noteFailedWrite();
}

const PartMap& RecipeStore::unsettledParts() const {
    static const PartMap none;
    return unsettled_ ? *unsettled_ : none;
}

bool RecipeStore::settle() {
    if (!unsettled_) return true;
    if (journaling_ > 0) return false;
    auto& left = *unsettled_;
    // The store's own values go back, also over a part changed since the failed put-back: what
    // was live there was the other recipe's settings, and an edit of them is not this recipe's.
    for (auto it = left.begin(); it != left.end();) {
        const std::string key = it->first;
        notSaved_.clear();
        (void)restore(PartMap{*it});
        const bool stuck = notSaved_.contains(key);
        notSaved_.clear();
        if (stuck) {
            noteFailedWrite();
            return false;
        }
        it = left.erase(it);
    }
    unsettled_.reset();
    dropJournal();
    writesFailing_.setIfChanged(false);
    writeProblem_.reset();
    return true;
}

bool RecipeStore::settleBeforeCapture() {
    if (!unsettled_) return true;
    if (replacing_) return settle();
    bool settled = false;
    storeparts::whileSet(
        replacing_, [&] { settled = settle(); }, [this] { tellAfterReplacing(); });
    return settled;
}

std::string RecipeStore::notPutBackRefusal() const {
    std::string text(kCouldNotSave);
    const PartMap& held = unsettledParts();
    if (held.empty()) return text;
    std::string parts;
    std::size_t i = 0;
    for (const auto& entry : held) {
        parts += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + title(entry.first);
        ++i;
    }
    const auto current = active();
    return text + " " + parts + (held.size() == 1 ? " is" : " are") + " not put back to " +
           (current ? current->name + "’s settings" : std::string("the recipe’s settings")) + " yet.";
}

bool RecipeStore::settlePending() {
    if (!unsettled_) {
        // A plain write that failed is tried again (the quit path asks before the app ends).
        if (fileBehind_) writePlain();
        return !fileBehind_;
    }
    if (replacing_) return settle();
    bool settled = false;
    // What goes back replaces live settings: the save bar measures from them again.
    storeparts::whileSet(
        replacing_, [&] { settled = settle(); }, [this] { tellAfterReplacing(); });
    if (settled && fileBehind_) writePlain();
    return settled;
}

bool RecipeStore::recoverInterruptedSwitch() {
    const auto url = switchJournalURL();
    if (!support::files::exists(url)) return true;
    RecipeSwitchJournal unread;
    unread.file.formatVersion = std::nullopt; // every journal written holds its format
    const auto journal = JSONStore<RecipeSwitchJournal>(url).load(unread);
    if (!journal.file.formatVersion) return true; // unreadable: set aside by the load
    if (!loadOutcome_.get().allowsWrites()) {
        // recipes.json is never written in this run: the state from before lives in memory.
        (void)restore(journal.before);
        recipes_.set(journal.file.recipes);
        activeID_.set(journal.file.activeID);
        applied_ = journal.file.appliedSections;
        (void)support::files::removeFile(url);
        return true;
    }
    // A journal written with a sequence number belongs to the file of that number only; one
    // from before the numbers were kept is judged by the state alone.
    const bool olderNumber = journal.file.sequence && *journal.file.sequence != sequence_.value_or(0);
    if (olderNumber || recipes_.get() != journal.file.recipes || activeID_.get() != journal.file.activeID ||
        applied_ != journal.file.appliedSections) {
        // recipes.json has moved past the journal (the switch's own write landed, or a later
        // one did): the live settings are those of the state it holds, and the journal is stale.
        (void)support::files::removeFile(url);
        return true;
    }
    // recipes.json holds the state from before: only the parts may have moved on.
    notSaved_.clear();
    (void)restore(journal.before);
    if (!notSaved_.empty()) {
        // The journal stays for the next launch; this run retries before its first write.
        holdUnsettled(journal.before);
        return false;
    }
    dropJournal();
    return true;
}

} // namespace quendalkit
