#pragma once
// The recipes page of the main window: the list of saved recipes (the active one first, the
// others in a group that opens), the notice row with the store's one-line results, and the
// details of one recipe (gear, automatic switching, typing language, sharing, earlier version,
// waiting lines of a taken setup). Which of the two it shows follows WindowNav's selected
// recipe alone.

#include <functional>
#include <optional>
#include <vector>

#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "ViewKit/View.h"

namespace recipesapp {

// The store refused the change whole ("Could not save the current recipe."): nothing of it happened.
bool refusedWhole(const quendalkit::RecipeStore::Failures& failures);

// The gear connected now, read again on every call: the shell hands it to the page in its
// environment. A page shown on its own and handed none sees no gear connected.
using GearReader = std::function<std::vector<quendalkit::DeviceSignature>()>;
inline const viewkit::EnvironmentKey<GearReader> gearKey{"recipes.gear", GearReader{}};

class RecipesView final : public viewkit::View {
  public:
    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::Environment<seams::WindowNav> nav{this};
    viewkit::Environment<quendalkit::SaveBarController> bar{this};
    viewkit::State<bool> othersExpanded{this, false};
    viewkit::State<std::vector<quendalkit::DeviceSignature>> scannedGear{this};
    // The recipe as stored right after the last go-back from this page: Undo is offered
    // while the stored recipe still equals it.
    viewkit::State<std::optional<quendalkit::Recipe>> backUndo{this};
    // The venue's records and calls: where a recipe came from, its shared copy, flags.
    viewkit::Environment<VenueState> vennick{this};
    // The shell's actions (new recipe, sheets and questions on the main window), when handed.
    seams::ShellActionsValue shell{this};
    viewkit::EnvironmentValue<GearReader> gear{this, gearKey};
    // The order of names and the form of dates (the run's Mac's).
    viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};

    static constexpr double gearRefreshSeconds = 3.0;

    viewkit::Element body() const override;

    viewkit::Element details(const quendalkit::Recipe& recipe) const;
    void goBack(const quendalkit::Recipe& recipe) const;
    void goToOriginal(const quendalkit::Recipe& recipe) const;

    // Sharing card and waiting-lines card (SharingCard.cpp).
    viewkit::Element provenance(const quendalkit::Recipe& recipe) const;
    void confirmFlag(const quendalkit::Recipe& recipe) const;
    void flag(const quendalkit::Recipe& recipe) const;
    void switchOn(const quendalkit::SkippedLine& line, const quendalkit::Recipe& recipe) const;

  private:
    viewkit::Element listHeader() const;
    viewkit::Element detailsHeader(const quendalkit::Recipe& recipe) const;
    viewkit::Element noticeRow(const std::string& notice) const;
    viewkit::Element recipeList() const;
    viewkit::Element emptyState() const;
    viewkit::Element setAsideRow() const;
    viewkit::Element row(const quendalkit::Recipe& recipe, bool active) const;
    viewkit::Element gearCard(const quendalkit::Recipe& recipe) const;
    viewkit::Element historyCard(const quendalkit::Recipe& recipe) const;
    // Absent when it would hold nothing but its label.
    viewkit::Element sharingCard(const quendalkit::Recipe& recipe) const;
    // Absent when the recipe has no waiting lines.
    viewkit::Element waitingLinesCard(const quendalkit::Recipe& recipe) const;
    void openShare(const quendalkit::Recipe& recipe, const ShareMode& mode) const;
    void confirmDelete(const quendalkit::Recipe& recipe) const;
    void undoGoBack() const;
    void refreshGear() const;
};

} // namespace recipesapp
