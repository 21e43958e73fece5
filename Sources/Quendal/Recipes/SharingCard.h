#pragma once
// The texts of the recipe details' sharing card, and the "Share" menu through which a share
// of a recipe or a section starts. The cards themselves are RecipesView's (SharingCard.cpp).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Quendal/Recipes/VenueState.h"
#include "ViewKit/StatusChip.h"
#include "ViewKit/View.h"

namespace recipesapp {

struct SharedChip {
    std::string text;
    viewkit::StatusChip::Tone tone;
    bool operator==(const SharedChip&) const = default;
};

// The chip of the user's shared copy, by the venue's state text: "Shared" once public, "Not
// accepted", "Taken down", and "Being checked" for every other text.
SharedChip sharedChip(std::string_view state);

// Where a recipe came from: the venue (with the author's handle, and whether the user changed
// the copy since), a shared-setup file (an author's original without a take record), or none.
std::optional<std::string> provenanceText(const std::optional<TakeRecord>& take, bool hasAuthorsOriginal,
                                          bool changedByYou);

// A menu "Share" at its natural size: "Publicly on Vennick" and "As a file", each handing its
// mode to `start`. Updates never start here.
class ShareChoices final : public viewkit::View {
  public:
    explicit ShareChoices(std::function<void(const ShareMode&)> start) : start_(std::move(start)) {}
    viewkit::Element body() const override;

  private:
    std::function<void(const ShareMode&)> start_;
};

} // namespace recipesapp
