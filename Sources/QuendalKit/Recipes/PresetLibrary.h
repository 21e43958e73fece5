#pragma once
// The one owner of the saved copies: holds the catalog, publishes it to the pages and is the
// only writer of presets.json. Every change reaches the file before it is published. A change
// that also rewrites a part of a recipe is written in two phases (see PresetRecipeLink.h), so a
// crash leaves both files old or both new. A presets.json that cannot be read is copied aside
// ("presets.json.unreadable-<UTC time>") and left in place, and every change is refused until a
// later load reads the file. Main queue only.

#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/Recipes/PresetRecipeLink.h"
#include "Runtime/Published.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendalkit {

class PresetLibrary : public runtime::ObservableObject {
  public:
    using Clock = std::function<Date()>;
    using PartMerge = PresetRecipeLink::PartMerge;

    // The result of `update`, kept by the caller for `undo`.
    struct Update {
        std::string message;
        PresetID id;
        std::string control;
        PresetCatalog::Record before;
        PresetCatalog::Record after;
        std::optional<PresetRecipeEdit> recipeEdit;
    };
    // The result of `create`, kept by the caller for `undoCreation`.
    struct Creation {
        SavedPreset preset;
        PresetLocation location;
        std::optional<PresetID> previous;
        std::optional<PresetRecipeEdit> recipeEdit;
    };

    // On `url`, or presets.json in the data folder; reads the file at once, resolving a pending
    // edit against `recipes` when given. `now` defaults to the runtime's clock. Saved presets
    // are listed in the order of names of `locale`.
    explicit PresetLibrary(std::optional<std::filesystem::path> url = std::nullopt, PresetRecipeLink* recipes = nullptr,
                           Clock now = {}, RecipeWording::Locale locale = {});

    const std::filesystem::path& url() const { return url_; }
    // Reads the file again (after a backup restore put another in place).
    void reloadAfterBackup(PresetRecipeLink* recipes);
    bool hasPersonalPresets() const;
    // True while the file cannot be read: nothing is written until a load reads it.
    bool preservesUnreadableFile() const { return preservesUnreadableFile_; }
    const PresetCatalog& catalog() const { return catalog_.get(); }
    [[nodiscard]] runtime::Subscription subscribeCatalog(std::function<void(const PresetCatalog&)> fn) {
        return catalog_.subscribe(std::move(fn));
    }

    // ---- reading
    PresetGroups groups(const PresetLocation& location, const std::vector<FactoryPreset>& factory,
                        const std::optional<Data>& live, const PresetCatalog::Matches& matches) const {
        return catalog().groups(location, factory, live, matches, locale_);
    }
    std::vector<SavedPreset> presets(const std::string& control) const {
        return catalog().sortedYours(control, locale_);
    }
    const RecipeWording::Locale& locale() const { return locale_; }
    std::optional<PresetID> selectedID(const PresetLocation& location) const;

    // ---- plain changes: written, then published; false or none when refused or not written
    bool select(const std::optional<PresetID>& id, const PresetLocation& location);
    std::optional<SavedPreset> save(std::string name, Data data, const std::string& control);
    bool saveCopy(std::string name, Data data, const std::string& control);
    bool saveNew(std::string name, Data data, const PresetLocation& location);
    // Built-ins cannot be renamed; an id that is no longer stored renames nothing and writes nothing.
    bool rename(const PresetID& id, std::string name, const std::string& control);
    bool duplicate(const PresetEntry& entry, std::string name, const std::string& control);
    bool remove(const UUID& id, const std::string& control);
    bool setHidden(bool hidden, const std::string& id, const std::string& control);
    bool restoreFactory(const std::string& id, const std::string& control);

    // ---- changes with undo
    std::optional<Creation> create(std::string name, Data data, const PresetLocation& location,
                                   const std::optional<std::string>& recipePart, PresetRecipeLink* recipes,
                                   const PartMerge& merge = {});
    bool undoCreation(const Creation& creation, PresetRecipeLink* recipes);
    std::optional<Update> update(const PresetEntry& entry, Data data, const PresetLocation& location,
                                 bool allowEditedFactory, const std::optional<std::string>& recipePart,
                                 PresetRecipeLink* recipes, const PartMerge& merge = {});
    bool undo(const Update& update, PresetRecipeLink* recipes, bool applyRecipe);

    // ---- the two write paths
    // Reads a presets.json: the document, and whether the file was unreadable (then it has been
    // copied aside and the document is empty). A missing file is an empty document.
    static std::pair<PresetFile, bool> load(const std::filesystem::path& url, Date now);
    // Writes `next` (two-phase with `recipes` and `edit` when both are given) and publishes it.
    bool commit(PresetCatalog next, PresetRecipeLink* recipes, const std::optional<PresetRecipeEdit>& edit, bool apply);
    // Changes a copy of the catalog with `body`, writes it and publishes it.
    bool change(const std::function<void(PresetCatalog&)>& body);
    // When the last write of a two-phase commit (or of resolving a pending edit at load) failed,
    // the file still holds the pending edit: writes the published catalog without it. Runs at
    // every change and at quit. True when nothing is owed any more.
    bool retryFinalWrite();
    bool finalWriteOwed() const { return finalWriteOwed_; }

  private:
    bool write(const PresetFile& file) const;
    Date now() const;

    std::filesystem::path url_;
    Clock now_;
    RecipeWording::Locale locale_;
    bool preservesUnreadableFile_ = false;
    bool finalWriteOwed_ = false;
    runtime::Published<PresetCatalog> catalog_{this, PresetCatalog{}};
};

} // namespace quendalkit
