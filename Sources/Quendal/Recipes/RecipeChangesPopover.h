#pragma once
// The changes popover the save mark opens: the sections whose live settings differ from the
// save bar's checkpoint, each with its way back ("Put back") and, for a part the active
// recipe lacks or one that already differed at launch, a way into the recipe; for all of them
// "Keep changes" and "Make this a new recipe"; a failed save with "Try again"; an undoable
// confirmation with its undo. Every operation goes to the shared save bar. The popover keeps
// within the screen: taller content scrolls.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Layout.h"
#include "ViewKit/View.h"

namespace recipesapp {

// One child, measured and placed against a fixed height whatever height it is offered, so a
// first-that-fits container inside measures its choices against that height.
class PopoverHeightLimit final : public viewkit::Layout {
  public:
    explicit PopoverHeightLimit(double height) : height_(height) {}
    viewkit::Size sizeThatFits(viewkit::ProposedSize proposal, const viewkit::LayoutSubviews& subviews) const override;
    void placeSubviews(viewkit::Rect bounds, viewkit::ProposedSize proposal,
                       const viewkit::LayoutSubviews& subviews) const override;
    std::string describe() const override;
    double height() const { return height_; }

  private:
    double height_;
};

// The visible height of the key window's screen, none without a key window on a screen. Unset,
// the host's desktop tells it (env::desktop).
using ScreenHeightSource = std::function<std::optional<double>()>;
inline const viewkit::EnvironmentKey<ScreenHeightSource> screenHeightKey{"recipesapp.screenHeight",
                                                                         ScreenHeightSource{}};

class RecipeChangesPopover final : public viewkit::View {
  public:
    static constexpr double width = 360;
    static constexpr double tallestHeight = 430;
    static constexpr double screenMargin = 60;
    // The height the popover keeps within: 430 points, less on a screen whose visible height
    // minus 60 points is smaller.
    static double heightCap(std::optional<double> visibleHeight);

    explicit RecipeChangesPopover(std::optional<std::string> name = std::nullopt);

    viewkit::Environment<quendalkit::SaveBarController> bar{this};
    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss;
    viewkit::State<std::optional<std::string>> name;
    viewkit::State<std::optional<std::string>> problem{this};
    viewkit::EnvironmentValue<ScreenHeightSource> screenHeight;
    viewkit::EnvironmentValue<std::shared_ptr<viewkit::Desktop>> desktop;

    viewkit::Element body() const override;

  private:
    viewkit::Element content() const;
    viewkit::Element saveError(const quendalkit::Recipe& recipe) const;
    // The parts a switch left that the recipe store could not put back yet, and a way to retry.
    viewkit::Element notPutBack(const quendalkit::Recipe& recipe) const;
    viewkit::Element undoable(const quendalkit::SaveBarController::Confirmation& c) const;
    viewkit::Element changes(const quendalkit::Recipe& recipe) const;
    viewkit::Element rows(const quendalkit::Recipe& recipe) const;
    viewkit::Element rowActions(const quendalkit::SaveBarSection& section, bool add, bool review,
                                const std::string& part, const std::string& recipe) const;
    viewkit::Element closingButtons() const;
    viewkit::Element newRecipeForm() const;

    void keepChanges() const;
    void saveNew() const;
};

} // namespace recipesapp
