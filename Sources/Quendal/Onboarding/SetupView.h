#pragma once
// The setup window: the main window's content while the setup has steps to show. A step rail
// on the left shows where the flow stands; the column on the right shows the section of the
// current step (gear, recipe, permissions, optional checks, order up) or, after an update, the
// renewal. The view keeps no setup state: it reads the setup controller and every control calls
// one of its actions. Only the skip question and the report card's opening are its own.
//
// A snapshot run (KVT_SNAPSHOT in the setup's environment) draws the column without its scroll
// view at full height, so that a picture of the window shows all of it.

#include "Quendal/Onboarding/SetupController.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/StatusChip.h"
#include "ViewKit/View.h"

#include <optional>
#include <set>
#include <string>

namespace onboarding {

class SetupView final : public viewkit::View {
  public:
    explicit SetupView(SetupController& setup);
    viewkit::Element body() const override;

    viewkit::Observed<SetupController> setup;
    // The grant whose skipping the user is asked to confirm.
    viewkit::State<std::optional<quendalkit::Permission>> skipGrant{this};
    // The order-up section shows the gear report in place of its buttons.
    viewkit::State<bool> sharing{this, false};
    // The problem card whose diagnostics were copied (its feature and finding), which says so
    // for a moment.
    viewkit::State<std::optional<std::string>> copiedDiagnostics{this};
    static constexpr double copiedShownSeconds = 2;

    static constexpr double railWidth = 232;
    static constexpr double minWidth = 860, minHeight = 620;
    static constexpr double columnMaxWidth = 680;

    bool rendersSnapshot() const;

    enum class Section { none, renewal, gear, recipe, grants, taste, orderUp };
    // The section the column shows now (the renewal's own faces included).
    Section section() const;

    enum class RailStatus { paused, current, done, toDo };
    // The step the rail marks as current, and each row's status.
    quendalkit::SetupStep railStep() const;
    RailStatus railStatus(quendalkit::SetupStep step) const;

    // The main button's label for a due grant: "Resume…", "Repair…" or "Set up…".
    std::string grantAction(quendalkit::Permission permission) const;
    // The skip question's first button: "Park " and the features that use the grant, or
    // "Skip grant" when none does.
    std::string skipLabel(quendalkit::Permission permission) const;

    // One status row of the setup window: the title with an optional detail below it, and the
    // chip at the trailing edge. An empty detail shows no second line.
    static viewkit::Element setupRow(const std::string& title, const std::optional<std::string>& detail,
                                     const std::string& chip, viewkit::StatusChip::Tone tone);

  private:
    // A section: what it shows, and its row of buttons (kept in view below the column).
    struct Built {
        viewkit::Element content;
        viewkit::Element buttons;
    };
    viewkit::Element rail() const;
    Built chosenSection() const;
    viewkit::Element setupContent(Built chosen, bool withButtons) const;
    // What was handed to the app while the setup stands, and where it opens when setup is done.
    viewkit::Element waitingFiles() const;
    viewkit::Element footer(viewkit::Element buttons) const;
    Built renewal() const;
    Built gear() const;
    Built recipe() const;
    Built grants() const;
    viewkit::Element grantRows() const;
    Built taste() const;
    viewkit::Element tasteRows(const std::set<quendalkit::Feature>& targets) const;
    Built orderUp() const;
    viewkit::Element scanButton(const char* idle, int kind) const;
    void setUpByHand() const;
};

} // namespace onboarding
