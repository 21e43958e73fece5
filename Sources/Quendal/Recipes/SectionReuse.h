#pragma once
// Reusing one save-bar section somewhere else: where it can be copied from (other recipes,
// the user's saved copies, built-in curves and example rule sets), the sentence shown before
// a copy, how a chosen source becomes the section's new live part, and how saved copies of
// the section are written. A plain value holding its section and the models it reads; every
// operation reads the stores it is given at the moment it is called. Main queue only.
//
//     auto reuse = SectionReuse::make("audio.eq", models); // none for an id that names no section
//     for (const auto& s : reuse->savedCopies(library)) ...

#include "DisplayCore/Preset.h"
#include "InputCore/Rule.h"
#include "Quendal/Recipes/FeatureAccess.h"
#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/SaveBar/SaveBarSection.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {
class PresetLibrary;
class RecipeStore;
class SaveBarController;
} // namespace quendalkit

namespace recipesapp {

using quendalkit::Data;

// What section reuse reads of the app: live parts through the recipe store, the equalizer
// device of the audio feature, and the display feature's saved copies. A missing one reads as
// nothing there (no live part, no device, no display copies).
struct ReuseModels {
    quendalkit::RecipeStore* recipes = nullptr;
    // The order of names the lists are in (the run's Mac's).
    quendalkit::RecipeWording::Locale locale = {};
    std::shared_ptr<AudioAccess> audio = nullptr;
    std::shared_ptr<DisplayAccess> display = nullptr;
};

class SectionReuse {
  public:
    struct Source {
        enum class Kind { recipe, savedCopy, curve, example };

        std::string id;   // unique within one list
        std::string name; // what the user sees
        Data data;        // what a copy applies
        Kind kind = Kind::recipe;
        std::optional<quendalkit::PresetEntry> entry;     // saved copies only
        bool legacyMix = false;                           // the mixer of an older combined equalizer-and-mixer copy
        bool legacyRouting = false;                       // an older combined input-pin and keep-awake copy
        std::optional<displaycore::Preset> displayPreset; // display saved copies only

        bool operator==(const Source&) const = default;
    };

    // The reuse of the save-bar section with that id; none when no section has it (ids may come
    // from files written elsewhere).
    static std::optional<SectionReuse> make(std::string_view id, ReuseModels models);

    const quendalkit::SaveBarSection& section() const { return section_; }
    const ReuseModels& models() const { return models_; }

    // ---- sources
    // Every other recipe holding the section's part, by name.
    std::vector<Source> otherRecipes(const quendalkit::RecipeStore& store) const;
    // The user's copies and edited built-ins (and older combined copies that hold this
    // section), by name; for the display, the selected display's copies in their own order.
    std::vector<Source> savedCopies(const quendalkit::PresetLibrary& library) const;
    // Unedited, shown built-ins: curves, or for keys and mouse the example rule sets.
    std::vector<Source> builtIns(const quendalkit::PresetLibrary& library) const;

    // ---- wording
    // "Replaces the … on this Mac." and its forms with the active recipe's name; for keys and
    // mouse followed by the summary of rule changes between `current` and `candidate`.
    std::string confirmation(const Source& source, const std::optional<std::string>& recipeName, bool alreadySaved,
                             const std::optional<Data>& current, const std::optional<Data>& candidate) const;
    // "2 rules change and 1 rule is added."; empty when nothing changed.
    static std::string describeRules(const std::vector<inputcore::Rule>& before,
                                     const std::vector<inputcore::Rule>& after);

    // ---- applying and saving
    // The section's live part with `source` applied; none when it cannot be applied.
    // `equalizerDevice` is the output device whose profile a curve replaces.
    std::optional<Data> replacing(const Data& current, const Source& source,
                                  const std::optional<std::string>& equalizerDevice) const;
    // The data of a saved copy of this section, cut from a recipe part.
    std::optional<Data> personalData(const Data& part) const;
    // Whether `source` is the copy picked for this section and the section changed since.
    bool canUpdate(const Source& source, const quendalkit::PresetLibrary& library) const;
    // Saves the live section as a new copy (the name already trimmed); notes are kept for
    // display copies only.
    bool saveCopy(const std::string& name, const std::string& notes, quendalkit::PresetLibrary& library) const;
    // Overwrites `source` with the live settings; failures go to the save bar's problem.
    void replaceCopy(const Source& source, quendalkit::PresetLibrary& library,
                     quendalkit::SaveBarController& bar) const;
    // An older combined routing copy with this section's member taken from the live part.
    std::optional<Data> updatingLegacyRouting(const Data& stored, const Data& live) const;
    // The output device whose profile a curve replaces: the audio feature's equalizer device.
    std::optional<std::string> equalizerDevice() const;

  private:
    SectionReuse(quendalkit::SaveBarSection section, ReuseModels models)
        : section_(std::move(section)), models_(models) {}
    std::vector<quendalkit::FactoryPreset> factoryList() const;
    std::optional<Data> livePart(bool sync) const;

    quendalkit::SaveBarSection section_;
    ReuseModels models_;
};

// The text form of a preset id, unique in the library: "personal:<UUID>" or "factory:<id>".
std::string presetIDText(const quendalkit::PresetID& id);

} // namespace recipesapp
