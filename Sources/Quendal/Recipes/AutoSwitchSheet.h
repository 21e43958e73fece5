#pragma once
// The question an automatic switch asks when it would overwrite live settings that the
// current recipe does not hold: add them to the current recipe and then switch, switch
// without them, or stay. Escape stays, Return adds and then switches. The sheet cannot be
// dismissed by the window's own means; the store clears the question with every answer.
//
// AutoSwitchPresenter shows the sheet for the store's open question wherever the window
// that hosts it decides (`hosts`); a dismissal that came from none of the buttons while the
// question stands answers "stay".

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/View.h"

namespace recipesapp {

class AutoSwitchSheet final : public viewkit::View {
  public:
    static constexpr double width = 560;

    explicit AutoSwitchSheet(quendalkit::PendingSwitch pending) : pending_(std::move(pending)) {}

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};

    viewkit::Element body() const override;
    const quendalkit::PendingSwitch& pending() const { return pending_; }

  private:
    viewkit::Element choices() const;
    quendalkit::PendingSwitch pending_;
};

class AutoSwitchPresenter final : public viewkit::View {
  public:
    explicit AutoSwitchPresenter(bool hosts) : hosts_(hosts) {}

    viewkit::Environment<quendalkit::RecipeStore> recipes{this};

    viewkit::Element body() const override;

  private:
    bool hosts_;
};

} // namespace recipesapp
