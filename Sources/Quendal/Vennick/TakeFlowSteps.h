#pragma once
// The steps of a take after the detail: matching the gear, the section's destination and
// its result, the cook-in, the done step and the part picker. Each follows its session; the
// review step is in TakeReviewStep.h.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

namespace vennickapp {

// The busy label of the recipe pages ("Cookin'…" with a detail), which the shell hands to the
// take flow; none: a plain text with the same words.
using CookinLabelBuilder = std::function<viewkit::Element(std::optional<std::string> detail)>;
inline const viewkit::EnvironmentKey<CookinLabelBuilder> cookinLabelKey{"cookinLabel", {}};

class MatchStep final : public viewkit::View {
  public:
    explicit MatchStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::Element body() const override;
};

class SectionDestinationStep final : public viewkit::View {
  public:
    explicit SectionDestinationStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::Environment<quendalkit::RecipeStore> recipes{this};
    viewkit::Environment<seams::WindowNav> nav{this};
    viewkit::State<std::optional<std::string>> selected{this, std::nullopt}; // a recipe id
    seams::ShellActionsValue shell{this};                                    // where "Make a recipe" goes
    viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};
    viewkit::Element body() const override;

    // The active recipe first, then the others in the order of names of `locale`.
    static std::vector<quendalkit::Recipe> choices(const quendalkit::RecipeStore& store,
                                                   const quendalkit::RecipeWording::Locale& locale);
};

class SectionTakenStep final : public viewkit::View {
  public:
    SectionTakenStep(std::shared_ptr<TakeSession> session, std::string recipeName)
        : s(this, std::move(session)), recipeName_(std::move(recipeName)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::Environment<seams::WindowNav> nav{this};
    seams::ShellActionsValue shell{this}; // opens the main window on the recipes
    viewkit::Element body() const override;

  private:
    std::string recipeName_;
};

class CookinStep final : public viewkit::View {
  public:
    explicit CookinStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::EnvironmentValue<CookinLabelBuilder> cookinLabel{this, cookinLabelKey};
    viewkit::Element body() const override;

    // "k of m" for `done` beats of `parts` parts.
    static std::string counter(std::size_t parts, int done);
};

class DoneStep final : public viewkit::View {
  public:
    explicit DoneStep(std::shared_ptr<TakeSession> session);
    viewkit::Observed<TakeSession> s;
    viewkit::Environment<seams::WindowNav> nav{this};
    viewkit::EnvironmentValue<bool> isMainWindow;
    viewkit::Element body() const override;

    static std::string title(const TakeSession::Applied& a);
    static std::string subtitle(const TakeSession& s);

  private:
    viewkit::Element didItWork() const;
};

class PartStep final : public viewkit::View {
  public:
    explicit PartStep(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    viewkit::State<std::optional<std::string>> chosen{this, std::nullopt};
    viewkit::Element body() const override;

    // Whether some line of the plan in `part` is not off.
    static bool canTake(const quendalkit::FitPlan& plan, const std::string& part);

  private:
    viewkit::Element buttons() const;
};

} // namespace vennickapp
