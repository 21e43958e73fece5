#pragma once
// The row the feature pages place under each section that takes part in recipes: whether
// the active recipe holds the section (and whether its last edits reached it), a "Copy from" menu with every source of
// the section, the share button where the section can be shared, and a menu of further actions (save a copy, update or
// replace a saved copy, make a recipe). Picking a source asks on the main window and then copies through the save bar.
// Also the save-a-copy sheet and the share button. Main queue only.
//
//     make<SectionControls>(*SectionReuse::make("clipboard", models), SharedSection::clipboard)

#include "Quendal/Recipes/SectionReuse.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

#include <functional>
#include <optional>
#include <string>

namespace recipesapp {

// The sections the sharing venue takes (the kit's, with their titles).
using quendalkit::SharedSection;
std::string rawValue(SharedSection section);

// The shell fills these two seams: the venue's shelf, and the share flow once it is part of the
// app. While a seam is empty its control ("Browse Vennick", the share button) shows disabled.
// Starts sharing one live section in the chosen mode (publicly on the venue, or as a file).
inline const viewkit::EnvironmentKey<std::function<void(SharedSection, const ShareMode&)>> shareSectionKey{
    "recipes.shareSection", std::function<void(SharedSection, const ShareMode&)>{}};
// Opens the shelf filtered to a kind of section (none: every kind).
inline const viewkit::EnvironmentKey<std::function<void(std::optional<SharedSection>)>> browseShelfKey{
    "recipes.browseShelf", std::function<void(std::optional<SharedSection>)>{}};

// The shared section of a save-bar section's row, by the section id; none where it has none.
std::optional<SharedSection> sharedSection(std::string_view sectionID);

// The row for a section id, with its shared section; Empty for an id that names no section
// (ids may come from elsewhere) and for "features", which has no row.
viewkit::Element sectionControls(const std::string& sectionID, ReuseModels models);

class SectionControls final : public viewkit::View {
  public:
    struct CopyRequest {
        SectionReuse::Source source;
        std::optional<support::UUID> recipeID; // the active recipe when the question was asked
        std::string title;
        std::string message;
        std::optional<std::string> device; // the equalizer device when the question was asked
    };

    SectionControls(SectionReuse reuse, std::optional<SharedSection> shared);

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::Environment<quendalkit::PresetLibrary> library{this};
    viewkit::Environment<quendalkit::SaveBarController> bar{this};
    // The display feature, when there is one: the row follows it, as its lock depends on it.
    viewkit::Observed<runtime::ObservableObject> display;
    viewkit::EnvironmentValue<std::function<void(std::optional<SharedSection>)>> browseShelf;
    // The shell's actions: questions and sheets on the main window, a new recipe.
    seams::ShellActionsValue shell;

    viewkit::Element body() const override;

    // Whether the section's last edits could not be saved into the active recipe, or its part
    // already differed from the recipe when the app opened: its row then says "Not saved in"
    // where it would say "Saved in".
    bool unsaved() const;
    // Whether the copy and save actions are held back: the display section while its controls
    // are not ready (or there is no display feature).
    bool locked() const;
    viewkit::Element choices(const std::string& title, const std::vector<SectionReuse::Source>& sources) const;
    void prepare(const SectionReuse::Source& source) const;
    void apply(const CopyRequest& request) const;
    void confirmReplacement(const SectionReuse::Source& source) const;

    const SectionReuse& reuse() const { return reuse_; }

  private:
    SectionReuse reuse_;
    std::optional<SharedSection> shared_;
};

// The sheet that saves the live section as a reusable copy under a new name.
class SaveSectionCopy final : public viewkit::View {
  public:
    explicit SaveSectionCopy(SectionReuse reuse);

    viewkit::Environment<quendalkit::PresetLibrary> library{this};
    viewkit::Environment<quendalkit::SaveBarController> bar{this};
    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss;
    viewkit::State<std::string> name{this};
    viewkit::State<std::string> notes{this};

    viewkit::Element body() const override;

    // Whether the trimmed name is already a copy's or a built-in's, letter case ignored.
    bool nameTaken() const;
    void save() const;

  private:
    SectionReuse reuse_;
};

// The "Share" menu of one section: publicly on the venue or as a file.
class ShareSectionButton final : public viewkit::View {
  public:
    explicit ShareSectionButton(SharedSection section);

    viewkit::EnvironmentValue<std::function<void(SharedSection, const ShareMode&)>> share;

    viewkit::Element body() const override;

  private:
    SharedSection section_;
};

// Text without white space and line breaks at either end.
std::string trimmedText(std::string_view text);

} // namespace recipesapp
