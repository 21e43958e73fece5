#pragma once
// The main window's content: the page list beside the current page, which scrolls. The same
// view runs in the menu-bar drawer (inDrawer), where it shows the drawer's page under a
// compact header. Both carry the save mark and present WindowNav's user sheet and the
// automatic-switch question.

#include "Quendal/Seams/WindowNav.h"
#include "ViewKit/View.h"

namespace shell {

class MainWindowView final : public viewkit::View {
  public:
    explicit MainWindowView(bool inDrawer = false) : inDrawer_(inDrawer) {}
    viewkit::Element body() const override;
    bool inDrawer() const { return inDrawer_; }

    viewkit::Environment<WindowNav> nav{this};

    static constexpr double sidebarWidth = 196;
    static constexpr double pagePadding = 24;
    static constexpr double drawerWidth = 380;

  private:
    viewkit::Element sidebar() const;
    // `inFront`: the window the user sees now (its save mark speaks its announcements).
    viewkit::Element drawerHeader(bool inFront) const;
    viewkit::Element titleStrip(bool inFront) const;
    bool inDrawer_;
};

}  // namespace shell
