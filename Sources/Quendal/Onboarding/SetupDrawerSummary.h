#pragma once
// The setup card of the menu-bar drawer, shown in place of the setup window's steps while the
// setup has steps to show: where the setup stands, one sentence, the grants still to handle
// with their state, and one button for the next thing ("Later" too while the renewal after an
// update shows). SetupDrawerSummary works out the wording from the setup controller;
// SetupDrawerCard only draws it.

#include "Quendal/Onboarding/SetupController.h"
#include "ViewKit/View.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace onboarding {

class SetupDrawerCard final : public viewkit::View {
  public:
    struct Grant {
        std::string name;
        bool granted = false;
    };
    SetupDrawerCard(std::string title, std::string detail, std::string primaryTitle, std::vector<Grant> permissions,
                    std::function<void()> primary, std::function<void()> later)
        : title_(std::move(title)), detail_(std::move(detail)), primaryTitle_(std::move(primaryTitle)),
          permissions_(std::move(permissions)), primary_(std::move(primary)), later_(std::move(later)) {}
    viewkit::Element body() const override;

  private:
    std::string title_, detail_, primaryTitle_;
    std::vector<Grant> permissions_;
    std::function<void()> primary_, later_;
};

class SetupDrawerSummary final : public viewkit::View {
  public:
    explicit SetupDrawerSummary(SetupController& setup) : setup(this, setup) {}
    viewkit::Element body() const override;

    viewkit::Observed<SetupController> setup;

    // The card's wording for the controller's state now.
    struct Wording {
        std::string title, detail, primaryTitle;
        bool later = false;
    };
    Wording wording() const;

  private:
    std::function<void()> primaryAction() const;
};

} // namespace onboarding
