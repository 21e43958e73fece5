/*
 * Applies changes to the saved presets copy-first: a method edits a copy of the published catalog,
 * commit writes that copy to disk, and subscribers see it only after the write has succeeded. When
 * a recipe must change too, the file carries the old catalog and the recipe edit until both sides
 * are done, and loading settles whatever an interruption left behind. Two flags steer this: one
 * blocks changes after an unreadable load, the other remembers that a pending edit must still be
 * cleared from the file. The undo methods compare the stored state with the one their change left
 * and refuse when it differs.
 */
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "Support/Unicode.h"

#include "QuendalKit/JSONStore.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

namespace quendalkit {

namespace fs = std::filesystem;
namespace files = support::files;

namespace {

// "2026-12-17T01-02-03Z": ISO 8601 in UTC to the second, with "-" in place of ":".
std::string fileTimeStamp(Date now) {
    double unix = now.unix();
    // floor rounds times before 1970 down as well: -0.5 becomes -1, where a plain cast would give
    // 0. A time that is not finite becomes 0 and prints as 1970-01-01T00-00-00Z, because
    // converting it to an integer is undefined.
    std::time_t t = std::isfinite(unix) ? static_cast<std::time_t>(std::floor(unix)) : 0;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &tm);
    return text;
}

// Copies an unreadable presets.json (or the link standing in its place) beside it, under the
// first free "<name>.unreadable-<time>", "-2", "-3", ... A failed copy is not reported.
void copyAside(const fs::path& url, Date now) {
    std::string base = url.filename().string() + ".unreadable-" + fileTimeStamp(now);
    fs::path target = url.parent_path() / base;
    // Two copies within one second get the same base name, so the second ends in "-2" and earlier
    // copies are kept.
    for (int n = 2; files::exists(target); ++n) target = url.parent_path() / (base + "-" + std::to_string(n));
    std::error_code ec;
    // copy_file would follow a link and fail on one whose target is gone, so the link itself is
    // copied. The error_code overloads keep a failed copy from throwing out of the load.
    if (fs::is_symlink(fs::symlink_status(url, ec))) fs::copy_symlink(url, target, ec);
    else fs::copy_file(url, target, fs::copy_options::none, ec);
}

} // namespace

// An empty Clock is replaced here because calling one would throw, and the load in the body
// already needs the time.
PresetLibrary::PresetLibrary(std::optional<fs::path> url, PresetRecipeLink* recipes, Clock now,
                             RecipeWording::Locale locale)
    : url_(url ? std::move(*url) : dataDirectory() / "presets.json"),
      now_(now ? std::move(now) : Clock([] { return Date{runtime::clock().now()}; })), locale_(std::move(locale)) {
    reloadAfterBackup(recipes);
}

Date PresetLibrary::now() const { return now_(); }

std::pair<PresetFile, bool> PresetLibrary::load(const fs::path& url, Date now) {
    auto bytes = files::read(url);
    if (bytes) {
        // Bytes that do not decode fall through to the copy below, just like a read that failed
        // for a reason other than a missing file.
        if (auto file = support::decodeJSON<PresetFile>(*bytes)) return {std::move(*file), false};
    } else if (bytes.error().code == ENOENT) {
        std::error_code ec;
        // A link with a missing target also reads as ENOENT. Something does stand at the path
        // then, so it counts as unreadable and not as a first run.
        if (!fs::is_symlink(fs::symlink_status(url, ec))) return {PresetFile{}, false};
    }
    copyAside(url, now);
    return {PresetFile{}, true};
}

void PresetLibrary::reloadAfterBackup(PresetRecipeLink* recipes) {
    auto [file, unreadable] = load(url_, now());
    // Set afresh by every load, so one good read allows changes again.
    preservesUnreadableFile_ = unreadable;
    catalog_.set(file.catalog);
    // Any write still owed concerned the document held before this load.
    finalWriteOwed_ = false;
    // Without a link to the recipes nobody can tell whether the recipe change landed, so the
    // file's new catalog stays published and nothing is written here.
    if (!file.pending || !recipes) return;
    // The recipe change landed unless the recipe is still exactly the version it was made
    // from. (Asking for the after-version instead would take a recipe saved again since, with
    // the change in it, for one that never changed, and roll the saved copies back.)
    if (recipes->hasPresetVersion(file.pending->recipe.before)) catalog_.set(file.pending->previous);
    // A failed write leaves the pending edit in the file; it is tried again at the next change
    // and at quit, and otherwise resolved again at the next load.
    finalWriteOwed_ = !write(PresetFile{catalog(), std::nullopt});
}

bool PresetLibrary::retryFinalWrite() {
    if (!finalWriteOwed_ || preservesUnreadableFile_) return !finalWriteOwed_;
    finalWriteOwed_ = !write(PresetFile{catalog(), std::nullopt});
    return !finalWriteOwed_;
}

bool PresetLibrary::hasPersonalPresets() const {
    // A control can be present with an empty list, so a non-empty map alone proves nothing.
    for (const auto& [control, list] : catalog().yours)
        if (!list.empty()) return true;
    return false;
}

bool PresetLibrary::write(const PresetFile& file) const { return JSONStore<PresetFile>(url_).save(file).has_value(); }

// With a recipe edit the order is: write `next` plus the pending edit, commit the recipe, publish,
// write `next` alone. A stop after the first step leaves the recipe at `before`, and the next load
// goes back to `previous`; a stop after the second finds the recipe moved on, and the load keeps
// `next`.
bool PresetLibrary::commit(PresetCatalog next, PresetRecipeLink* recipes, const std::optional<PresetRecipeEdit>& edit,
                           bool apply) {
    if (preservesUnreadableFile_) return false;
    (void)retryFinalWrite();
    // A failed retry above does not stop the change, since each write below stores a whole
    // document and so replaces the old pending edit too.
    if (recipes && edit) {
        PresetCatalog current = catalog();
        if (!write(PresetFile{next, PresetFile::Pending{current, *edit}})) return false;
        if (!recipes->commitPresetEdit(*edit, apply)) {
            // Until this write goes through the file holds the pending edit, which the next
            // load resolves to the current catalog as well (the recipe is still `before`).
            finalWriteOwed_ = !write(PresetFile{std::move(current), std::nullopt});
            return false;
        }
        // Published before the closing write because the recipe has already changed; holding the
        // catalog back now would leave the two out of step.
        catalog_.set(next);
        // A failure here is not the change's: it stands. The write is owed and tried again.
        finalWriteOwed_ = !write(PresetFile{std::move(next), std::nullopt});
        return true;
    }
    if (!write(PresetFile{next, std::nullopt})) return false;
    // The document just written has no pending edit, so an earlier debt is settled with it.
    finalWriteOwed_ = false;
    catalog_.set(std::move(next));
    return true;
}

// `body` works on a copy, so a failed write leaves the published catalog as it was. The file is
// written even if `body` changes nothing; callers that want to avoid that must check first, as
// rename does.
bool PresetLibrary::change(const std::function<void(PresetCatalog&)>& body) {
    if (preservesUnreadableFile_) return false;
    PresetCatalog copy = catalog();
    body(copy);
    return commit(std::move(copy), nullptr, std::nullopt, false);
}

std::optional<PresetID> PresetLibrary::selectedID(const PresetLocation& location) const {
    auto it = catalog().selections.find(location);
    if (it == catalog().selections.end()) return std::nullopt;
    // The id is returned as stored, without checking that its preset still exists.
    return it->second;
}

bool PresetLibrary::select(const std::optional<PresetID>& id, const PresetLocation& location) {
    return change([&](PresetCatalog& c) {
        if (id) c.selections[location] = *id;
        else c.selections.erase(location);
    });
}

std::optional<SavedPreset> PresetLibrary::save(std::string name, Data data, const std::string& control) {
    std::optional<SavedPreset> saved;
    // Replacing keeps the id of a preset with the same name, so selections of it still hold.
    // `saved` is filled before the write, hence the check of `ok` before it is returned.
    bool ok = change([&](PresetCatalog& c) { saved = c.save(std::move(name), std::move(data), control, true, now()); });
    if (!ok) return std::nullopt;
    return saved;
}

bool PresetLibrary::saveCopy(std::string name, Data data, const std::string& control) {
    // Without replacing, a name already in use gives a second preset of that name.
    return change([&](PresetCatalog& c) { c.save(std::move(name), std::move(data), control, false, now()); });
}

bool PresetLibrary::saveNew(std::string name, Data data, const PresetLocation& location) {
    return change([&](PresetCatalog& c) {
        // Preset and selection go into one change, so the file cannot end up with one and not the
        // other.
        SavedPreset p = c.save(std::move(name), std::move(data), location.control, false, now());
        c.selections[location] = PresetID::personal(p.id);
    });
}

bool PresetLibrary::rename(const PresetID& id, std::string name, const std::string& control) {
    const UUID* uuid = id.personalID();
    // Checked before change, which would otherwise write the file for an id that matches nothing.
    if (!uuid || !catalog().record(id, control)) return false;
    return change([&](PresetCatalog& c) {
        for (auto& p : c.yours[control]) {
            if (p.id == *uuid) {
                p.name = std::move(name);
                return;
            }
        }
    });
}

bool PresetLibrary::duplicate(const PresetEntry& entry, std::string name, const std::string& control) {
    // The data comes from the entry passed in, so duplicating a built-in yields an ordinary saved
    // preset.
    return change([&](PresetCatalog& c) { c.save(std::move(name), entry.data, control, false, now()); });
}

bool PresetLibrary::remove(const UUID& id, const std::string& control) {
    return change([&](PresetCatalog& c) { c.remove(id, control); });
}

bool PresetLibrary::setHidden(bool hidden, const std::string& id, const std::string& control) {
    return change([&](PresetCatalog& c) { c.setHidden(hidden, id, control); });
}

bool PresetLibrary::restoreFactory(const std::string& id, const std::string& control) {
    return change([&](PresetCatalog& c) { c.restoreFactory(id, control); });
}

std::optional<PresetLibrary::Creation> PresetLibrary::create(std::string name, Data data,
                                                             const PresetLocation& location,
                                                             const std::optional<std::string>& recipePart,
                                                             PresetRecipeLink* recipes, const PartMerge& merge) {
    if (preservesUnreadableFile_) return std::nullopt;
    // The selection is read before the copy is changed, because undoCreation puts it back.
    Creation creation{SavedPreset::make(std::move(name), std::move(data), now()), location, selectedID(location),
                      std::nullopt};
    PresetCatalog copy = catalog();
    copy.yours[location.control].push_back(creation.preset);
    copy.selections[location] = PresetID::personal(creation.preset.id);
    if (recipes)
        if (auto active = recipes->active()) creation.recipeEdit = recipes->presetSave(*active, recipePart, merge);
    if (!commit(std::move(copy), recipes, creation.recipeEdit, false)) return std::nullopt;
    return creation;
}

bool PresetLibrary::undoCreation(const Creation& creation, PresetRecipeLink* recipes) {
    PresetID id = PresetID::personal(creation.preset.id);
    const std::string& control = creation.location.control;
    // The whole preset is compared, so a rename or new data since the creation makes the undo
    // refuse instead of discarding that work.
    if (catalog().record(id, control) != std::optional<PresetCatalog::Record>(creation.preset)) return false;
    if (selectedID(creation.location) != id) return false;
    std::optional<PresetRecipeEdit> recipeUndo;
    if (creation.recipeEdit) {
        if (!recipes) return false;
        recipeUndo = recipes->presetUndo(*creation.recipeEdit);
        // If the recipe side cannot be undone, the preset stays too; the two are taken back
        // together or not at all.
        if (!recipeUndo) return false;
    }
    PresetCatalog copy = catalog();
    copy.remove(creation.preset.id, control);
    // No previous selection means the location had no entry, so it is erased.
    if (creation.previous) copy.selections[creation.location] = *creation.previous;
    else copy.selections.erase(creation.location);
    return commit(std::move(copy), recipeUndo ? recipes : nullptr, recipeUndo, false);
}

std::optional<PresetLibrary::Update> PresetLibrary::update(const PresetEntry& entry, Data data,
                                                           const PresetLocation& location, bool allowEditedFactory,
                                                           const std::optional<std::string>& recipePart,
                                                           PresetRecipeLink* recipes, const PartMerge& merge) {
    const std::string& control = location.control;
    auto before = catalog().record(entry.id, control);
    if (!before) return std::nullopt;

    // The entry must still describe what is stored.
    if (const auto* saved = std::get_if<SavedPreset>(&*before)) {
        if (saved->name != entry.name || saved->data != entry.data) return std::nullopt;
    } else {
        const auto& o = std::get<std::optional<PresetCatalog::Override>>(*before);
        // An override may hold only a name. There is then no stored data to compare with the
        // entry, and only differing override data causes a refusal.
        if (!allowEditedFactory || !entry.changed || !o || (o->data && *o->data != entry.data)) return std::nullopt;
    }

    PresetCatalog copy = catalog();
    if (const UUID* uuid = entry.id.personalID()) {
        for (auto& p : copy.yours[control]) {
            if (p.id == *uuid) {
                p.data = data;
                // The date moves with the data while id and name stay, so selections remain valid.
                p.date = now();
                break;
            }
        }
    } else {
        copy.overrides[control][*entry.id.factoryID()].data = data;
    }
    // Taken from the edited copy, this is the state undo expects to find.
    auto after = copy.record(entry.id, control);

    std::optional<Recipe> recipe;
    // The recipe is touched only if this location uses the entry and the active recipe already
    // contains the part; otherwise the preset changes alone.
    if (selectedID(location) == entry.id && recipes && recipePart)
        if (auto active = recipes->active(); active && active->sections.contains(*recipePart)) recipe = active;
    std::optional<PresetRecipeEdit> recipeEdit;
    if (recipe) recipeEdit = recipes->presetSave(*recipe, recipePart, merge);

    if (!commit(std::move(copy), recipes, recipeEdit, false)) return std::nullopt;
    std::string message = "“" + support::unicode::isolated(entry.name) + "” updated" +
                          (recipe ? " and saved to " + support::unicode::isolated(recipe->name) : "") + ".";
    return Update{std::move(message), entry.id, control, *before, *after, std::move(recipeEdit)};
}

bool PresetLibrary::undo(const Update& update, PresetRecipeLink* recipes, bool applyRecipe) {
    // Updates are undone newest first: after A and then B on one preset, undoing A is refused
    // while B's result is stored, and works once undoing B has brought back A's `after`.
    if (catalog().record(update.id, update.control) != std::optional<PresetCatalog::Record>(update.after)) return false;
    std::optional<PresetRecipeEdit> recipeUndo;
    if (update.recipeEdit) {
        if (!recipes) return false;
        recipeUndo = recipes->presetUndo(*update.recipeEdit);
        if (!recipeUndo) return false;
    }
    PresetCatalog copy = catalog();
    copy.restore(update.before, update.id, update.control);
    // The caller's choice reaches commitPresetEdit here, whereas create, undoCreation and update
    // pass false.
    return commit(std::move(copy), recipeUndo ? recipes : nullptr, recipeUndo, applyRecipe);
}

} // namespace quendalkit
