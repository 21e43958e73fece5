#pragma once
// The main window's content: the page list beside the current page, which scrolls. The same
// view runs in the menu-bar drawer (inDrawer), where it shows the drawer's page under a
// compact header. Both carry the save mark and present WindowNav's user sheet and the
// automatic-switch question. While the setup has steps to show, the main window shows the
// setup window and the drawer its setup card; the drawer's header carries the quick-view notes
// (blocked grants, parked grants, the check after an update).

#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "ViewKit/View.h"

#include <set>
#include <string>
#include <vector>

namespace shell {

class Run;

class MainWindowView final : public viewkit::View {
  public:
    // Over `run`'s models and windows.
    explicit MainWindowView(Run& run, bool inDrawer = false);
    viewkit::Element body() const override;
    bool inDrawer() const { return inDrawer_; }

    viewkit::Environment<seams::WindowNav> nav{this};
    viewkit::Observed<onboarding::SetupController> setup;
    // The running app's version, shown in the sidebar and the drawer's note after an update.
    viewkit::EnvironmentValue<seams::AppVersion> appVersion{this, seams::appVersionKey};

    // The drawer header's notes, in order: the grants the enabled features need that are
    // blocked, the parked grants ("Finish setup · …"), and the note after an update.
    static std::vector<std::string> quickViewNotes(const onboarding::SetupController& setup,
                                                   const std::set<quendalkit::Feature>& enabled, support::Date now,
                                                   const std::string& version);
    // One note and whether it tells of something that went well (the check after an update
    // found everything working): drawn with the good mark, the others with the warning mark.
    struct QuickViewNote {
        std::string text;
        bool good = false;
        bool operator==(const QuickViewNote&) const = default;
    };
    static std::vector<QuickViewNote> quickViewNoteItems(const onboarding::SetupController& setup,
                                                         const std::set<quendalkit::Feature>& enabled,
                                                         support::Date now, const std::string& version);
    // The notes as the drawer's header draws them.
    static viewkit::Element quickViewNoteList(const std::vector<QuickViewNote>& notes);

    static constexpr double sidebarWidth = 196;
    static constexpr double pagePadding = 24;
    static constexpr double drawerWidth = 380;

  private:
    viewkit::Element sidebar() const;
    // `inFront`: the window the user sees now (its save mark speaks its announcements).
    viewkit::Element drawerHeader(bool inFront) const;
    viewkit::Element titleStrip(bool inFront) const;
    Run& run_;
    bool inDrawer_;
};

} // namespace shell
