#pragma once
// The save mark: a small capsule naming the active recipe and what the save bar is doing with
// the live settings (nothing to save, edits counted, a save waiting, a confirmation, a failed
// save, parts the recipe does not hold). While there is something to review it is a button
// that opens the changes popover. It only reads the shared save bar and recipe store, found in
// the view environment; the host chooses the edge of the mark the popover's arrow sits on.

#include <cstddef>
#include <optional>
#include <string>

#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "ViewKit/Color.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Geometry.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

namespace recipesapp {

// What the mark is drawn from, read off the save bar and the recipe store.
struct SaveMarkFacts {
    bool saveFailed = false;
    bool pending = false;
    std::optional<quendalkit::SaveBarController::Confirmation> confirmation;
    bool hasStartupParts = false;
    // The recipe store could not put back parts a switch left (they hold another recipe's settings).
    bool notPutBack = false;
    // The part title of the first edited section the active recipe lacks.
    std::optional<std::string> firstUnaddedPart;
    std::size_t changedCount = 0;
    std::string activeName = "No recipe";

    static SaveMarkFacts of(const quendalkit::SaveBarController& bar, const quendalkit::RecipeStore& recipes);
};

struct SaveMarkLook {
    enum class Tone { failed, busy, confirmed, review, quiet };
    std::string label;
    Tone tone = Tone::quiet;
    bool hasDetails = false;     // a button that opens the changes popover
    bool showsIndicator = false; // the pulsing dot in place of the plain one
    friend bool operator==(const SaveMarkLook&, const SaveMarkLook&) = default;

    static SaveMarkLook of(const SaveMarkFacts& facts);
    static viewkit::Color color(Tone tone);
};

// Whether the marks below speak their announcements: a window shows one mark, but a hidden
// window's mark follows the save bar too and must stay quiet.
inline const viewkit::EnvironmentKey<bool> saveMarkAnnouncesKey{"recipesapp.saveMarkAnnounces", true};

class RecipeSaveMark final : public viewkit::View {
  public:
    explicit RecipeSaveMark(viewkit::Edge arrowEdge) : arrowEdge_(arrowEdge) {}

    viewkit::Environment<quendalkit::SaveBarController> bar{this};
    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::State<bool> showing{this, false};
    viewkit::Environment<viewkit::Presenter> presenter{this};
    viewkit::EnvironmentValue<bool> announces{this, saveMarkAnnouncesKey};

    viewkit::Element body() const override;
    viewkit::Edge arrowEdge() const { return arrowEdge_; }

    static constexpr const char* notSaved = "Not saved";
    static constexpr const char* notPutBack = "Not put back";
    static constexpr const char* hint = "Show recipe changes";

  private:
    viewkit::Element contents(const SaveMarkLook& look) const;
    viewkit::Edge arrowEdge_;
};

// Placed in the main window: the save bar's last problem (a copy or a saved copy that could
// not be made, a put back that failed) as an alert with "OK", which clears it, so that it
// shows where the person is working and not only in the changes popover.
class SaveBarProblemPresenter final : public viewkit::View {
  public:
    viewkit::Environment<quendalkit::SaveBarController> bar{this};

    viewkit::Element body() const override;
};

} // namespace recipesapp
