#pragma once
// The navigation state every page reads: the main window's page, whether the window is open,
// the sheet the window presents for any page, and the menu-bar drawer's page and state. The
// shell owns it and puts it in every page's environment.

#include <functional>
#include <optional>

#include "Quendal/Seams/AppPage.h"
#include "Runtime/Published.h"
#include "Support/UUID.h"
#include "ViewKit/Element.h"

namespace seams {

class WindowNav : public runtime::ObservableObject {
  public:
    struct UserSheet {
        support::UUID id;         // fresh per sheet
        viewkit::Element content; // what the sheet shows
        friend bool operator==(const UserSheet& a, const UserSheet& b) { return a.id == b.id; }
    };

    WindowNav();

    const AppPage& page() const { return page_.get(); }
    // Switches the main window's page; leaving the recipes page forgets the selected recipe.
    void setPage(AppPage page);

    // True while the main window is open; observers get the current value at once.
    bool windowOpen() const { return windowOpen_.get(); }
    void setWindowOpen(bool open) { windowOpen_.setIfChanged(open); }
    [[nodiscard]] runtime::Subscription observeWindowOpen(std::function<void(const bool&)> fn) {
        return windowOpen_.observe(std::move(fn));
    }

    // The recipe the recipes page shows in details; none shows the list.
    const std::optional<support::UUID>& selectedRecipe() const { return selectedRecipe_.get(); }
    void setSelectedRecipe(std::optional<support::UUID> id) { selectedRecipe_.setIfChanged(std::move(id)); }

    const std::optional<UserSheet>& userSheet() const { return userSheet_.get(); }
    void setUserSheet(std::optional<UserSheet> sheet) { userSheet_.set(std::move(sheet)); }

    // The drawer: whether it is open and which page it shows.
    bool drawerOpen() const { return drawerOpen_.get(); }
    void setDrawerOpen(bool open) { drawerOpen_.setIfChanged(open); }
    const AppPage& drawerPage() const { return drawerPage_.get(); }
    void setDrawerPage(AppPage page) { drawerPage_.setIfChanged(page); }
    // How often the application became active (pages that reread state on activation follow it).
    int activations() const { return activations_.get(); }
    void noteActivated() { activations_.set(activations_.get() + 1); }
    // Shows `page` inside the drawer: sets the main page (with its rule), then the drawer's.
    void openDrawerSection(AppPage page);
    // The view (by its key) the main window's page scrolls into view: a failure a page just
    // showed. Each new key scrolls once.
    const std::optional<std::string>& scrollTarget() const { return scrollTarget_.get(); }
    void scrollTo(std::string key) { scrollTarget_.set(std::move(key)); }

  private:
    runtime::Published<AppPage> page_;
    runtime::Published<bool> windowOpen_;
    runtime::Published<std::optional<UserSheet>> userSheet_;
    runtime::Published<std::optional<support::UUID>> selectedRecipe_;
    runtime::Published<bool> drawerOpen_;
    runtime::Published<AppPage> drawerPage_;
    runtime::Published<int> activations_{this, 0};
    runtime::Published<std::optional<std::string>> scrollTarget_{this, std::nullopt};
};

} // namespace seams
